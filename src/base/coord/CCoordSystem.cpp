/*
 * Keeps a linear map from world units to pixels and a 16.16 copy of it relative to the current
 * tile. Angle, scale, extents and unit scales feed recompute, which derives the four coefficients,
 * then the centre translation, then the tile-relative values. A tile change redoes just that last
 * step, because the coefficients don't depend on the tile. screenToWorld starts from the same
 * inputs instead of the stored coefficients.
 */
#include "base/coord/CCoordSystem.h"

#include <cmath>
#include <limits>

#include "base/Log.h"
#include "base/coord/MapBounds.h"
#include "base/math/qel_degmath.h"

namespace qel {
namespace {

// Moves a value half a unit away from zero without truncating it: 2.3 becomes 2.8 and -2.3 becomes
// -2.8.
double awayFromZero(double v) { return v < 0 ? v - 0.5 : v + 0.5; }

// 16.16 fixed point, truncated; values beyond the 32-bit range saturate.
int32_t toFixed(double v) {
  double f = std::trunc(v * 65536.0);
  // NaN has to leave here: both range tests below are false for it, and the cast would be
  // undefined.
  if (!(f == f)) return 0;
  // For example 1.5 gives 98304, while 32768.0 scales to 2^31 and saturates at 2147483647.
  if (f >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (f <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

}  // namespace

CCoordSystem::CCoordSystem(int32_t centreX, int32_t centreY) : CCoordBase(4), centreX_(centreX), centreY_(centreY) {
  recompute();
}

CCoordSystem::~CCoordSystem() = default;

void CCoordSystem::recompute() {
  double c = cosDeg(angle_);
  double s = sinDeg(angle_);
  double l = static_cast<double>(l_);
  // At angle 0 the cross terms vanish and e_ is negative, so screen y falls as world y grows. l_
  // must not be zero.
  v_ = c * sx_ * m_ / l;
  w_ = -s * sy_ * m_ / l;
  d_ = -s * sx_ * f_ / l;
  e_ = -c * sy_ * f_ / l;
  tx_ = awayFromZero(-(v_ * centreX_ + w_ * centreY_));
  ty_ = awayFromZero(-(d_ * centreX_ + e_ * centreY_));
  fixed_[0] = toFixed(v_ * unit_);
  fixed_[1] = toFixed(w_ * unit_);
  fixed_[2] = toFixed(d_ * unit_);
  fixed_[3] = toFixed(e_ * unit_);
  recomputeTranslations();
}

void CCoordSystem::recomputeTranslations() {
  tileTx_ = tx_ + v_ * originX_ + w_ * originY_;
  tileTy_ = ty_ + d_ * originX_ + e_ * originY_;
  fixed_[4] = toFixed(tileTx_);
  fixed_[5] = toFixed(tileTy_);
}

bool CCoordSystem::setLevel(int32_t level) {
  int32_t before = level_;
  if (!CCoordBase::setLevel(level)) return false;
  // unit_ scales the first four fixed-point values, so a new level needs the full recompute.
  if (before != level_) recompute();
  return true;
}

bool CCoordSystem::setTile(const Vector2<int32_t>& tile) { return setTile(tile.x, tile.y); }

bool CCoordSystem::setTile(int32_t x, int32_t y) {
  bool changed = x != tileX_ || y != tileY_;
  if (!CCoordBase::setTile(x, y)) return false;
  if (changed) recomputeTranslations();
  return true;
}

void CCoordSystem::store(const Vector2<int16_t>& screenPoint, int32_t cx, int32_t cy, int32_t angle,
                         int32_t scale) {
  // A repeated call returns before the unit scales are read again, so values put in by
  // setUnitScales survive it.
  if (screenPoint == screen_ && cx == centreX_ && cy == centreY_ && angle == angle_ && scale == l_) return;
  screen_ = screenPoint;
  centreX_ = cx;
  centreY_ = cy;
  angle_ = angle;
  l_ = scale;
  sx_ = getLongitudeScale(cy, cy) / 10000.0;
  sy_ = getLatitudeScale(cy, cy) / 10000.0;
  recompute();
}

void CCoordSystem::InitScale(const Vector2<int16_t>& screenPoint, const Point2d& centre, int32_t angle,
                             int32_t scale) {
  QEL_ASSERT(isInsideMapBounds(centre));
  if (centre.x == 0 || centre.y == 0) return;
  // Infinities and NaN fail this too, which keeps the casts to int32_t defined.
  if (!(std::fabs(centre.x) < 2147483647.0) || !(std::fabs(centre.y) < 2147483647.0)) return;
  store(screenPoint, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y), angle, scale);
}

void CCoordSystem::InitScale(const Vector2<int16_t>& screenPoint, const Vector2<int32_t>& centre, int32_t angle,
                             int32_t scale) {
  QEL_ASSERT(isInsideMapBounds(centre));
  if (centre.x == 0 || centre.y == 0) return;
  store(screenPoint, centre.x, centre.y, angle, scale);
}

void CCoordSystem::setAngle(int32_t angle) {
  if (angle == angle_) return;
  angle_ = angle;
  recompute();
}

void CCoordSystem::setScale(int32_t scale) {
  if (scale == l_) return;
  l_ = scale;
  recompute();
}

// worldToScreen keeps the old extents until the next recompute, while screenToWorld reads m_ and
// f_ at once.
void CCoordSystem::setExtents(int32_t m, int32_t f) {
  m_ = m;
  f_ = f;
}

void CCoordSystem::setUnitScales(int32_t y) {
  sx_ = getLongitudeScale(y, y) / 10000.0;
  sy_ = getLatitudeScale(y, y) / 10000.0;
}

void CCoordSystem::setUnitScales(const Point2d& p) {
  if (!(std::fabs(p.y) < 2147483647.0)) return;
  setUnitScales(static_cast<int32_t>(p.y));
}

void CCoordSystem::worldToScreen(double x, double y, double* outX, double* outY) const {
  *outX = v_ * x + w_ * y + tx_;
  *outY = d_ * x + e_ * y + ty_;
}

void CCoordSystem::screenToWorld(double X, double Y, double* outX, double* outY) const {
  double c = cosDeg(angle_);
  double s = sinDeg(angle_);
  // With this k, c * sy_ * k / m_ reduces to c * l_ / (sx_ * m_), the inverse of the coefficients
  // in recompute.
  double k = l_ / (sx_ * sy_);
  double dx = X - screen_.x;
  double dy = Y - screen_.y;
  *outX = (c * sy_ * k / m_) * dx - (s * sy_ * k / f_) * dy;
  *outY = -(s * sx_ * k / m_) * dx - (c * sx_ * k / f_) * dy;
}

}  // namespace qel
