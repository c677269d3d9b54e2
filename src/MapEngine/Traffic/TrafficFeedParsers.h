// Readers of the CCTV list (JSON), the accident list (binary, big-endian) and
// the icon-table entries. Every read is checked against the end of the body;
// a list that is truncated anywhere gives no result at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <rapidjson/document.h>

#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "MapEngine/Traffic/TrafficFeedRecords.h"

namespace qel {

// Longest accepted notice text of an accident record.
constexpr uint16_t kMaxAccidentTextLength = 768;

std::shared_ptr<AccidentDataMap> parseAccidentList(const uint8_t* body, size_t length);

class CctvDataParser {
 public:
  std::shared_ptr<CctvDataMap> parse(const uint8_t* body, size_t length) const;
};

std::shared_ptr<stCctvInfo> parseCctvInfo(const rapidjson::Value& object);

TrafficIconInfo readAccidentIconInfo(const rapidjson::Value& object);
TrafficIconInfo readCctvIconInfo(const rapidjson::Value& object);

// World metres (Web Mercator) of a WGS84 / GRS80 position in degrees.
void projectToWorld(double longitude, double latitude, double* x, double* y);

}  // namespace qel
