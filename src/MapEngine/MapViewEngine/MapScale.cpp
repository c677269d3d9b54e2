/*
 * Reads a JSON level table and converts between a level with thousandths and a map scale by linear
 * interpolation. parse accepts only a gap-free run of levels from minLevel to at least maxLevel,
 * which lets the conversions index levels_ by level minus minLevel_ after clamping. Scales are
 * expected to fall as levels rise, and levelForScale undoes what scaleForLevel computes, up to
 * rounding.
 */
#include "MapEngine/MapViewEngine/MapScale.h"

#include <algorithm>
#include <cmath>

#include "MCL/parser/SettingConfiguration.h"
#include "base/Log.h"

namespace qel {

namespace {

const char* const kTag = "MapScale";

const rapidjson::Value* member(const rapidjson::Value& obj, const char* name) {
  // FindMember needs an object, so other values are answered with null like a missing name.
  if (!obj.IsObject()) return nullptr;
  auto it = obj.FindMember(name);  // the first member of that name
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

bool readUint(const rapidjson::Value& obj, const char* name, uint32_t& out) {
  const rapidjson::Value* v = member(obj, name);
  // Negative numbers and ones written with a fraction, such as 3.0, fail IsUint; out then keeps
  // its value.
  if (!v || !v->IsUint()) return false;
  out = v->GetUint();
  return true;
}

// Truncation toward zero into an unsigned 32-bit value, saturating instead of
// leaving out-of-range conversions undefined.
uint32_t truncU32(double v) {
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

// The products of scale gaps and thousandths exceed 32 bits for the low levels.
uint64_t truncU64(double v) {
  if (!(v > 0.0)) return 0;
  // The limit lies just below 2^64, so the cast that follows is defined.
  if (v >= 1.8e19) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

}  // namespace

std::shared_ptr<MapScale> MapScale::parse(const rapidjson::Value& root) {
  if (!root.IsObject()) return nullptr;
  uint32_t minRaw = 0, maxRaw = 0;
  if (!readUint(root, "minLevel", minRaw) || !readUint(root, "maxLevel", maxRaw)) return nullptr;
  // Checked before the cast to eight bits, where 260 would turn into 4.
  if (maxRaw > kMaxViewLevel) {
    logError(kTag, "level table refused: maxLevel %u is above %u", maxRaw, kMaxViewLevel);
    return nullptr;
  }
  const uint8_t minLevel = static_cast<uint8_t>(minRaw);
  const uint8_t maxLevel = static_cast<uint8_t>(maxRaw);
  if (minLevel > maxLevel) return nullptr;

  const rapidjson::Value* vec = member(root, "vector");
  if (!vec || !vec->IsObject()) return nullptr;
  const rapidjson::Value* levels = member(*vec, "levels");
  if (!levels || !levels->IsArray()) return nullptr;

  std::shared_ptr<MapScale> table(new MapScale());
  table->minLevel_ = minLevel;
  table->maxLevel_ = maxLevel;
  table->levels_.reserve(size_t(maxLevel) - minLevel + 1);

  uint8_t expected = minLevel;  // held in 8 bits like the stored levels
  for (const rapidjson::Value& el : levels->GetArray()) {
    if (!el.IsObject()) return nullptr;
    uint32_t view = 0, zoom = 0;
    if (!readUint(el, "view", view)) return nullptr;
    const rapidjson::Value* scale = member(el, "scale");
    if (!scale || !scale->IsNumber()) return nullptr;
    if (!readUint(el, "zoom", zoom)) return nullptr;
    // Views must come in order without gaps: with minLevel 3, a list starting 3, 5 is refused.
    if (view != expected) return nullptr;
    const double s = scale->GetDouble();
    if (!std::isfinite(s) || s < 0.0 || s > 4294967295.0) {
      logError(kTag, "level table refused: scale %f of view %u is out of range", s, view);
      return nullptr;
    }
    if (zoom > kMaxZoom) {
      logError(kTag, "level table refused: zoom %u of view %u is above %u", zoom, view, kMaxZoom);
      return nullptr;
    }
    table->levels_.push_back({static_cast<uint8_t>(view), static_cast<uint8_t>(zoom), s});
    ++expected;
  }
  // Too short a list is refused; entries past maxLevel are kept, but the conversions never reach
  // them.
  if (expected <= maxLevel || table->levels_.size() < size_t(maxLevel) - minLevel + 1) return nullptr;

  table->rasterOffset_ = 0.0f;
  const rapidjson::Value* raster = member(root, "raster");
  if (raster && raster->IsObject()) {
    const rapidjson::Value* off = member(*raster, "offset");
    if (off && off->IsNumber()) table->rasterOffset_ = static_cast<float>(off->GetDouble());
  }
  return table;
}

std::shared_ptr<MapScale> MapScale::fromSettings(const SettingConfiguration& settings) {
  const rapidjson::Value* body = settings.findSetting("MAP_LEVEL_CONFIG");
  return body ? parse(*body) : nullptr;
}

const MapScale::LevelEntry& MapScale::entryFor(uint8_t level) const {
  const uint8_t l = std::min(std::max(level, minLevel_), maxLevel_);
  return levels_[l - minLevel_];
}

uint32_t MapScale::scaleForLevel(ViewLevel& v) const {
  const uint8_t l = std::min(std::max(v.level, minLevel_), maxLevel_);
  const size_t i = l - minLevel_;
  if (l >= maxLevel_) {
    // Written back to the caller: no next level exists to interpolate toward.
    v.subLevel = 0;
    return truncU32(levels_[i].scale);
  }
  const double s0 = levels_[i].scale;
  const double s1 = levels_[i + 1].scale;
  const uint32_t f = std::min<uint32_t>(v.subLevel, 999);
  // With scales 2000 and 1000 and subLevel 250, d is 250 and the result 1750.
  const uint64_t d = truncU64((s0 - s1) * f) / 1000;
  return truncU32(s0 - double(d));
}

ViewLevel MapScale::levelForScale(uint32_t scale) const {
  const double x = scale;
  if (levels_[0].scale < x) return {minLevel_, 0};
  if (levels_[maxLevel_ - minLevel_].scale > x) return {maxLevel_, 0};
  for (size_t i = 0; i + minLevel_ <= maxLevel_; ++i) {
    const double si = levels_[i].scale;
    // The first entry not above x ends the search, which relies on falling scales.
    if (si > x) continue;
    const uint8_t level = static_cast<uint8_t>(minLevel_ + i);
    if (si == x || i == 0) return {level, 0};
    const double prev = levels_[i - 1].scale;
    // The inverse step: scale 1750 between 2000 and 1000 gives q 750, hence sub 250 on the level
    // before.
    const double q = std::trunc(double(truncU64((x - si) * 1000.0)) / (prev - si));
    const int sub = 1000 - static_cast<int>(std::min(std::max(q, 0.0), 1000.0));
    // Less than a thousandth above the next level's scale: that level itself.
    if (sub >= 1000) return {level, 0};
    return {static_cast<uint8_t>(level - 1), static_cast<uint32_t>(sub)};
  }
  return {maxLevel_, 0};
}

int MapScale::rasterLevel(const ViewLevel& v) const {
  // Level 7, subLevel 250 and offset 0.8 add up to 8.05, which the cast cuts to 8 if the table
  // reaches that far.
  double x = v.subLevel / 1000.0 + v.level + double(rasterOffset_);
  x = std::min(std::max(x, double(minLevel_)), double(maxLevel_));
  return static_cast<int>(x);
}

}  // namespace qel
