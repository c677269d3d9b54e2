/*
 * Turns the bodies of the accident and CCTV feeds into maps of records, and settings objects into
 * icon-table entries. The binary accident list is walked with a running offset, each length being
 * checked before the bytes behind it are read, while the JSON readers leave a field at its default
 * when its member is missing or of the wrong type. Both lists pass their positions through
 * projectToWorld, so the records carry world metres. A null result means an unusable body; an
 * empty map is a valid list without entries.
 */
#include "MapEngine/Traffic/TrafficFeedParsers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "MCL/parser/JsonReader.h"
#include "base/Log.h"
#include "base/coord/DatumTransform.h"

namespace qel {

namespace {

// Equals pi times kEarthRadius, so longitude 180 lands exactly on the edge and both axes share one
// square.
constexpr double kHalfWorld = 20037508.342789244;
constexpr double kEarthRadius = 6378137.0;

uint16_t readU16(const uint8_t* p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }
// Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would not
// fit after a shift by 24. The bytes 00 01 02 03 give 66051.
uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The bytes of a fixed field up to its first zero byte.
std::string fixedText(const uint8_t* p, size_t size) {
  const void* zero = std::memchr(p, 0, size);
  const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : size;
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool readInt32(const rapidjson::Value& object, const char* key, int* out) {
  auto it = object.FindMember(key);
  // IsInt refuses 5.0 and values outside 32 bits; out is then left alone, so the caller's default
  // stands.
  if (it == object.MemberEnd() || !it->value.IsInt()) return false;
  *out = it->value.GetInt();
  return true;
}

bool readNonNegative32(const rapidjson::Value& v, uint32_t* out) {
  if (!v.IsUint()) return false;
  *out = v.GetUint();
  return true;
}

void readString(const rapidjson::Value& object, const char* key, std::string* out) {
  auto it = object.FindMember(key);
  if (it != object.MemberEnd() && it->value.IsString())
    out->assign(it->value.GetString(), it->value.GetStringLength());
}

// Any JSON number is a coordinate: integer literals such as 37 are as good as 37.0.
double readDegrees(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsNumber()) return 0.0;
  return it->value.GetDouble();
}

// Stream addresses go to the host only over TLS.
void keepHttpsOnly(std::string* url, const char* key, int id) {
  if (url->empty() || url->compare(0, 8, "https://") == 0) return;
  logError("CctvDataParser", "camera %d: %s dropped, not an https address", id, key);
  url->clear();
}

void splitIcon(const rapidjson::Value& object, const char* key, std::string* package, std::string* image) {
  std::string text;
  readString(object, key, &text);
  if (text.empty()) return;
  // The first colon splits: "PKG:a:b" gives the package PKG and the image a:b. Without a colon
  // both names stay empty.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  *package = text.substr(0, colon);
  *image = text.substr(colon + 1);
}

TrafficIconInfo readIconInfo(const rapidjson::Value& object) {
  TrafficIconInfo info;
  if (!object.IsObject()) return info;
  readString(object, "name", &info.name);
  auto priority = object.FindMember("priority");
  uint32_t value = 0;
  if (priority != object.MemberEnd() && readNonNegative32(priority->value, &value) && value <= INT32_MAX)
    info.priority = static_cast<int>(value);
  auto level = object.FindMember("level");
  if (level != object.MemberEnd() && level->value.IsArray() && level->value.Size() >= 2) {
    uint32_t lo = 0, hi = 0;
    // Both ends of the range must be valid, or neither is taken.
    if (readNonNegative32(level->value[0], &lo) && readNonNegative32(level->value[1], &hi)) {
      info.minLevel = static_cast<uint8_t>(lo);
      info.maxLevel = static_cast<uint8_t>(hi);
    }
  }
  splitIcon(object, "icon", &info.iconPackage, &info.iconImage);
  splitIcon(object, "icon_big", &info.bigIconPackage, &info.bigIconImage);
  return info;
}

}  // namespace

void projectToWorld(double longitude, double latitude, double* x, double* y) {
  // A longitude from the feed far outside the world would give an infinite x.
  const double mx = longitude * kHalfWorld / 180.0;
  *x = std::isnan(mx) ? 0.0 : std::clamp(mx, -kHalfWorld, kHalfWorld);
  // At latitude 0 the tangent is 1 and y is about 0. At -90 the logarithm is minus infinity, which
  // the clamp turns into the lower edge. Just beyond a pole the tangent is negative and the
  // logarithm NaN, which becomes 0.
  const double my = std::log(std::tan((latitude + 90.0) * M_PI / 360.0)) * kEarthRadius;
  *y = std::isnan(my) ? 0.0 : std::clamp(my, -kHalfWorld, kHalfWorld);
}

std::shared_ptr<AccidentDataMap> parseAccidentList(const uint8_t* body, size_t length) {
  if (!body || length < 2) return nullptr;
  const uint16_t count = readU16(body);
  auto result = std::make_shared<AccidentDataMap>();
  size_t at = 2;
  for (uint32_t r = 0; r < count; ++r) {
    // Offsets are checked against what remains, never formed past the end.
    if (at >= length || length - at < 184) {
      logError("AccidentDataRequest", "accident list truncated in record %u of %u", r + 1, count);
      return nullptr;
    }
    // In the fixed part the key is at 0, the source at 13, the kind at 59, the text length t at
    // 182 and the text at 184. The rest shifts with the text: x at 216 + t, y at 220 + t, and at
    // 234 + t a count k of 4-byte units that are skipped. With t = 10 and k = 2 the record takes
    // 236 + 10 + 8 = 254 bytes.
    const uint8_t* rec = body + at;
    const uint16_t t = readU16(rec + 182);
    if (t > kMaxAccidentTextLength) {
      logError("AccidentDataRequest", "accident record %u: text of %u bytes refused", r + 1, t);
      return nullptr;
    }
    // Covers everything up to and including k, which may be read only after this check.
    if (length - at < size_t(236) + t) {
      logError("AccidentDataRequest", "accident list truncated in record %u of %u", r + 1, count);
      return nullptr;
    }
    const uint16_t k = readU16(rec + 234 + t);
    const size_t recordSize = size_t(236) + t + size_t(4) * k;
    if (length - at < recordSize) {
      logError("AccidentDataRequest", "accident list truncated in record %u of %u", r + 1, count);
      return nullptr;
    }
    const uint32_t rawX = readU32(rec + 216 + t);
    const uint32_t rawY = readU32(rec + 220 + t);
    // The scale is told from x alone and used for both axes: 4572000 / 36000 and 45720000 / 360000
    // are both 127 degrees.
    const double d = rawX <= 9999999u ? 36000.0 : 360000.0;
    double lon = 0.0, lat = 0.0;
    besselToWgs84(&lon, &lat, rawX / d, rawY / d);
    auto info = std::make_shared<stAccidentInfo>();
    info->kind = rec[59];
    info->source = fixedText(rec + 13, 45);
    info->contents = fixedText(rec + 184, t);
    projectToWorld(lon, lat, &info->x, &info->y);
    result->emplace(fixedText(rec, 13), std::move(info));
    at += recordSize;
  }
  return result;
}

std::shared_ptr<CctvDataMap> CctvDataParser::parse(const uint8_t* body, size_t length) const {
  if (!body) return nullptr;
  if (length >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
    body += 3;
    length -= 3;
  }
  rapidjson::Document doc;
  doc.Parse<kJsonParseFlags>(reinterpret_cast<const char*>(body), length);
  if (doc.HasParseError() || !doc.IsObject()) {
    logError("CctvDataParser", "CCTV list dropped: not a JSON object");
    return nullptr;
  }
  auto result = std::make_shared<CctvDataMap>();
  auto cctvs = doc.FindMember("cctvs");
  // An object without the list counts as a feed with no cameras, not as a failure.
  if (cctvs == doc.MemberEnd() || !cctvs->value.IsArray()) return result;
  for (const rapidjson::Value& element : cctvs->value.GetArray()) {
    if (!element.IsObject()) continue;
    auto info = parseCctvInfo(element);
    const int id = info->id;
    // As in the accident list, the first record of a key wins; elements without an integer id
    // carry 0 and so share one place.
    result->emplace(id, std::move(info));
  }
  return result;
}

std::shared_ptr<stCctvInfo> parseCctvInfo(const rapidjson::Value& object) {
  auto info = std::make_shared<stCctvInfo>();
  if (!object.IsObject()) return info;
  readInt32(object, "id", &info->id);
  std::string roadCate;
  auto cate = object.FindMember("roadCate");
  if (cate != object.MemberEnd() && cate->value.IsString()) {
    roadCate = cate->value.GetString();
    // The category arrives as text: "103" gives 103, and text that does not start with a number
    // gives 0.
    info->roadCate = static_cast<int>(std::strtol(roadCate.c_str(), nullptr, 10));
  }
  int level = 0;
  if (readInt32(object, "minLevel", &level)) info->minLevel = static_cast<uint8_t>(level);
  if (readInt32(object, "maxLevel", &level)) info->maxLevel = static_cast<uint8_t>(level);
  readString(object, "road", &info->road);
  readString(object, "location", &info->location);
  readString(object, "direction", &info->direction);
  readString(object, "offer", &info->offer);
  readString(object, "liveUrl", &info->liveUrl);
  readString(object, "vodUrl", &info->vodUrl);
  readString(object, "lastCctvTime", &info->lastCctvTime);
  // Needs the id read above for its log line. A dropped address leaves the camera itself in the
  // list.
  keepHttpsOnly(&info->liveUrl, "liveUrl", info->id);
  keepHttpsOnly(&info->vodUrl, "vodUrl", info->id);
  projectToWorld(readDegrees(object, "longitude"), readDegrees(object, "latitude"), &info->x, &info->y);
  return info;
}

TrafficIconInfo readAccidentIconInfo(const rapidjson::Value& object) { return readIconInfo(object); }
TrafficIconInfo readCctvIconInfo(const rapidjson::Value& object) { return readIconInfo(object); }

}  // namespace qel
