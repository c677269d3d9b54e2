#include "MapEngine/Tile/TilePropertyDecoder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "base/TimeUtil.h"

namespace qel {
namespace {

void store(const std::string& key, PropertyValue v, PropertyMap& map) { map.try_emplace(key, std::move(v)); }

void decodeInt(const std::string& key, const std::string& value, PropertyMap& map) {
  long v = std::strtol(value.c_str(), nullptr, 10);
  store(key, static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(v))), map);
}

void decodeUnsigned(const std::string& key, const std::string& value, PropertyMap& map) {
  unsigned long v = std::strtoul(value.c_str(), nullptr, 10);
  store(key, static_cast<uint32_t>(v), map);
}

void decodeUnsignedFromDecimal(const std::string& key, const std::string& value, PropertyMap& map) {
  double d = std::strtod(value.c_str(), nullptr);
  uint32_t v;
  if (std::isnan(d) || d <= 0)
    v = 0;
  else if (d >= 4294967296.0)
    v = 4294967295u;
  else
    v = static_cast<uint32_t>(d);
  store(key, v, map);
}

void decodeReal(const std::string& key, const std::string& value, PropertyMap& map) {
  store(key, std::strtod(value.c_str(), nullptr), map);
}

void decodeText(const std::string& key, const std::string& value, PropertyMap& map) { store(key, value, map); }

void decodeDate(const std::string& key, const std::string& value, PropertyMap& map) {
  if (auto t = parseDateText(value)) store(key, *t, map);
}

void decodeIgnore(const std::string&, const std::string&, PropertyMap&) {}

const std::unordered_map<std::string, PropertyFn>& decoderTable() {
  static const std::unordered_map<std::string, PropertyFn> table = [] {
    std::unordered_map<std::string, PropertyFn> t;
    for (const char* k : {"bd_floor", "code", "subCode", "categoryLargeId", "categoryMediumId", "categorySmallId",
                          "categoryDetailId", "dir", "type", "ROAD_CATE", "LINK_CATE", "LINK_FACIL", "999", "3d",
                          "touch"})
      t.emplace(k, &decodeInt);
    for (const char* k : {"id", "grade", "krvlink", "ol_type", "style_code", "minLevel", "maxLevel"})
      t.emplace(k, &decodeUnsigned);
    t.emplace("pos_id", &decodeUnsignedFromDecimal);
    for (const char* k : {"angle", "scaleX", "scaleY", "scaleZ"}) t.emplace(k, &decodeReal);
    for (const char* k : {"name", "text", "context", "style", "resource", "poi_icon", "landmark_icon", "name1",
                          "name2", "model", "group", "p_code", "do_name", "gu_name", "pid", "pkey"})
      t.emplace(k, &decodeText);
    for (const char* k : {"start_date", "end_date"}) t.emplace(k, &decodeDate);
    return t;
  }();
  return table;
}

}  // namespace

PropertyFn getPropertyFn(const std::string& key) {
  const auto& t = decoderTable();
  auto it = t.find(key);
  return it == t.end() ? &decodeIgnore : it->second;
}

void getPropertyValue(const std::string& key, const std::string& value, PropertyMap& map) {
  if (map.find(key) != map.end()) return;
  getPropertyFn(key)(key, value, map);
}

}  // namespace qel
