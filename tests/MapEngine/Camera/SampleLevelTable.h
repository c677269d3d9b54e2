// A small level table for camera tests: levels 4..19, scale 1000 x 2^(19 - level),
// tile zoom equal to the level.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "MapEngine/MapViewEngine/MapScale.h"

namespace qel::test {

// Writes a level table as JSON text and parses it into a MapScale, so camera tests need no data
// file. The `extra` text is pasted in after the vector object, so it must begin with its own
// comma, and malformed JSON gives a null pointer.
inline std::string sampleLevelTableJson(int minLevel = 4, int maxLevel = 19, const std::string& extra = "") {
  std::string levels;
  for (int l = minLevel; l <= maxLevel; ++l) {
    if (!levels.empty()) levels += ",";
    // ldexp(1000, 19 - l) is exact: level 19 gives 1000, level 4 gives 1000 x 2^15 = 32768000.
    levels += "{\"view\":" + std::to_string(l) + ",\"scale\":" + std::to_string(std::ldexp(1000.0, 19 - l)) +
              ",\"zoom\":" + std::to_string(l) + "}";
  }
  return "{\"minLevel\":" + std::to_string(minLevel) + ",\"maxLevel\":" + std::to_string(maxLevel) +
         ",\"vector\":{\"levels\":[" + levels + "]}" + extra + "}";
}

inline std::shared_ptr<MapScale> parseLevelTable(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  if (doc.HasParseError()) return nullptr;
  return MapScale::parse(doc);
}

inline std::shared_ptr<MapScale> sampleLevelTable() { return parseLevelTable(sampleLevelTableJson()); }

}  // namespace qel::test
