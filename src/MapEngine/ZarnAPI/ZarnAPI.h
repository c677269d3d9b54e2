// Reverse geocoding: a WGS84 position to its postal address through the web API.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qel {

class ConfigurationData;

// Host and port of the reverse-geocoding server (empty until set).
void setZarnAPIServer(const std::string& hostAndPort);
std::string getZarnAPIServer();

// The configuration whose TLS settings the requests take; null: verify peer
// and host, no CA file.
void setZarnAPIRequestSettings(std::shared_ptr<ConfigurationData> configuration);

// Fetches the address of the position (blocking, at most 5 s) into out,
// NUL-terminated; false when it cannot be had or does not fit.
bool convertGpsToAddress(bool option, char* out, uint32_t outSize, double longitude, double latitude);

// Copies addressInfo.fullAddress of the JSON reply into out when it fits with
// its terminator; out is untouched otherwise.
bool parsingJsonFullAddress(const char* body, char* out, uint32_t outSize);

}  // namespace qel
