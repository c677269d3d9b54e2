#include "MapEngine/Tile/TilePropertyDecoder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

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
  if (auto t = parsePropertyDate(value)) store(key, *t, map);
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

// Reads exactly `width` digits (or 1..width when minWidth is smaller).
bool readDigits(const char*& p, int minWidth, int maxWidth, int& out) {
  int n = 0, v = 0;
  while (n < maxWidth && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    ++p;
    ++n;
  }
  if (n < minWidth) return false;
  out = v;
  return true;
}

bool readDate(const char*& p, int& year, int& month, int& day) {
  if (!readDigits(p, 4, 4, year) || *p++ != '-') return false;
  if (!readDigits(p, 1, 2, month) || *p++ != '-') return false;
  if (!readDigits(p, 1, 2, day)) return false;
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

PropertyTime fromSeconds(int64_t seconds) {
  return PropertyTime(std::chrono::microseconds(seconds * 1000000));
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

std::optional<PropertyTime> parsePropertyDate(const std::string& text) {
  const char* p = text.c_str();
  int year, month, day;
  if (!readDate(p, year, month, day)) return std::nullopt;

  // Date and time with an offset: an exact instant.
  const char* q = p;
  int hour, minute, second;
  if (*q == 'T' && (++q, readDigits(q, 2, 2, hour)) && *q++ == ':' && readDigits(q, 2, 2, minute) &&
      *q++ == ':' && readDigits(q, 2, 2, second) && hour <= 23 && minute <= 59 && second <= 60) {
    int offsetSeconds = 0;
    bool haveOffset = false;
    if (*q == 'Z') {
      haveOffset = true;
    } else if (*q == '+' || *q == '-') {
      const int sign = *q == '-' ? -1 : 1;
      ++q;
      int oh, om = 0;
      if (readDigits(q, 2, 2, oh)) {
        if (*q == ':') ++q;
        if (*q < '0' || *q > '9' || readDigits(q, 2, 2, om)) {
          if (oh <= 23 && om <= 59) {
            haveOffset = true;
            offsetSeconds = sign * (oh * 3600 + om * 60);
          }
        }
      }
    }
    if (haveOffset) {
      int64_t secs = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 +
                     second - offsetSeconds;
      return fromSeconds(secs);
    }
  }

  // A bare date: local midnight.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = 0;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return fromSeconds(static_cast<int64_t>(t));
}

}  // namespace qel
