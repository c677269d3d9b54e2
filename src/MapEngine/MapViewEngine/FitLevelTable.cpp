/*
 * Turns the scale of each level into the world width and height the screen covers, then finds the
 * zoom at which given bounds fill a rectangle of that screen. build() has to run again when the
 * field of view, screen size or level table changes, because pick() reads only the stored extents.
 */
#include "MapEngine/MapViewEngine/FitLevelTable.h"

#include <cmath>

#include "MapEngine/MapViewEngine/MapScale.h"

namespace qel {

namespace {

uint32_t truncU32(double v) {
  // The negated test also sends NaN to 0.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

}  // namespace

void FitLevelTable::build(float fovy, int32_t width, int32_t height, const MapScale& table) {
  const float half = fovy / 2.0f;
  const double t = std::tan(double(half) * M_PI / 180.0);
  const double aspect = height != 0 ? double(width) / double(height) : 1.0;
  const double k = width > height ? double(-1.6666666f) : double(-0.6f);
  const double fx = 2.0 * t * aspect;
  // The correction vanishes at 5:3 and 3:5: a 1000 x 600 screen gives 1.667 - 1.667 = 0, leaving 2
  // * t.
  const double fy = t * ((aspect + k) / 100.0 + 2.0);

  minLevel_ = table.getMinLevel();
  maxLevel_ = table.getMaxLevel();
  count_ = static_cast<uint8_t>(maxLevel_ - minLevel_ + 1);
  extentX_.clear();
  extentY_.clear();
  for (const MapScale::LevelEntry& e : table.getLevels()) {
    extentX_.push_back(truncU32(fx * e.scale));
    extentY_.push_back(truncU32(fy * e.scale));
  }
  screenWidth_ = static_cast<uint16_t>(width);
  screenHeight_ = static_cast<uint16_t>(height);
}

void FitLevelTable::pick(uint16_t w, uint16_t h, double bw, double bh, uint8_t* level,
                         uint32_t* subLevel, float* pixelAcross, float* pixelDown) const {
  if (count_ == 0 || extentX_.size() < count_ || extentY_.size() < count_) return;
  // The tighter axis decides: a 400 x 300 rectangle with 2000 x 1000 bounds compares 1.33 < 2, so
  // width counts.
  const bool across = float(w) / float(h) < float(bw) / float(bh);
  const std::vector<uint32_t>& extent = across ? extentX_ : extentY_;
  const uint16_t screen = across ? screenWidth_ : screenHeight_;
  const uint16_t g = across ? w : h;
  const double e = across ? bw : bh;
  const float s = float(g) / float(screen);

  int i = count_ - 1;
  uint32_t f = 0;
  double o = 0.0;
  bool fits = false;
  // Walks from the highest level down to the first extent larger than the bounds; o keeps the last
  // one that was too small.
  for (; i >= 0; --i) {
    const double t = double(s * float(extent[i]));
    if (e >= t) {
      o = t;
      continue;
    }
    if (i != count_ - 1) {
      // Thousandths of the way to the next higher level: t = 200, o = 100 and e = 150 give 500.
      const double share = (t - e) / (t - o) * 1000.0;
      f = std::isfinite(share) && share > 0.0 ? static_cast<uint32_t>(std::fmin(share, 1000.0)) : 0;
    }
    fits = true;
    break;
  }
  if (!fits) {
    i = 0;
    f = 0;
  }
  if (level) *level = static_cast<uint8_t>(minLevel_ + i);
  if (subLevel) *subLevel = f;

  auto pixelSize = [&](const std::vector<uint32_t>& ext, uint16_t screenExtent) {
    float v = float(ext[i]);
    // A nonzero f implies i is below the last index, so ext[i + 1] exists.
    if (f != 0) v = v - float(ext[i] - ext[i + 1]) * float(f) / 1000.0f;
    return v / float(screenExtent);
  };
  if (pixelAcross) *pixelAcross = pixelSize(extentX_, screenWidth_);
  if (pixelDown) *pixelDown = pixelSize(extentY_, screenHeight_);
}

}  // namespace qel
