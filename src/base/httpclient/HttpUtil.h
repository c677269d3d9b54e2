// Helpers around HTTP transfers: zlib inflation of bodies and URL joining.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/httpclient/SslSettings.h"

class HttpUtil {
 public:
  // Largest output inflate produces unless told otherwise: a small corrupt or
  // hostile stream must not be able to exhaust memory.
  static constexpr size_t kDefaultInflateLimit = size_t(256) << 20;

  // Inflates a zlib stream (zlib header, no gzip framing) into out. False
  // when the stream is corrupt, truncated, or would produce more than
  // maxOutput bytes; out then keeps what was produced within the limit.
  static bool inflate(const uint8_t* data, int32_t length, std::vector<uint8_t>& out,
                      size_t maxOutput = kDefaultInflateLimit);

  // A path that is already an absolute http(s) URL is returned unchanged;
  // otherwise it is appended to the base URL's path.
  static std::string joinUrl(const std::string& base, const std::string& path);

  // The TLS fields of the configuration's loader options.
  static qel::SslSettings getSslSettings(const qel::ConfigurationData& configuration);
};
