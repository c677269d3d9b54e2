/*
 * Changes the camera state at once or over time. Centre, level, rotation and tilt each have a slot
 * for one step function; an animated request puts a step there and update runs the slots each
 * frame until the steps report that they are done. The pending values remember where a running
 * step is heading, so that repeating a request does not restart it. Scale changes go through the
 * level table, and those applied directly also choose the tile level and limit the tilt again. The
 * observer hears of a whole run of animations, not of single steps.
 */
#include "MapEngine/MapViewEngine/CameraTransform.h"

#include <algorithm>
#include <cmath>

#include "qel/AnimationEvaluator.h"
#include "MapEngine/MapViewEngine/CameraAnimation.h"
#include "MapEngine/MapViewEngine/CameraObserver.h"
#include "base/TimeUtil.h"
#include "base/math/MatrixMath.h"

namespace qel {

namespace anim = camera_animation;

namespace {

// Gives the start time of the steps. The time passed to update must come from the same clock in
// milliseconds, or their progress would be wrong.
uint64_t nowMs() {
  const int64_t t = getElapsedMilliseconds();
  return t > 0 ? uint64_t(t) : 0;
}

CameraObserver* silentObserver() {
  static CameraObserver* observer = new CameraObserver();  // outlives the exit handlers
  return observer;
}

// NaN and negative values give 0 and large ones the maximum, since a plain cast of them would be
// undefined. scaleTarget relies on this for a factor of 0, which divides to infinity.
uint32_t truncU32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// The observer may be null; update checks it before each call.
CameraTransform::CameraTransform(CameraObserver* observer) : observer_(observer) {}

CameraTransform::CameraTransform(const CameraState& state) : observer_(silentObserver()), state_(state) {}

CameraTransform::~CameraTransform() = default;

// The new table reads the current scale as a level, and applying that level's code takes the
// scale, tile level and tilt limit from the new table. The fit table was built from the old one
// and must be rebuilt.
void CameraTransform::setLevelTable(std::shared_ptr<const MapScale> table) {
  levelTable_ = std::move(table);
  if (levelTable_) applyLevelCode(levelTable_->levelForScale(state_.getScale()).levelCode());
  fitDirty_ = true;
}

uint8_t CameraTransform::getMinLevel() const { return levelTable_ ? levelTable_->getMinLevel() : 0; }

uint8_t CameraTransform::getMaxLevel() const { return levelTable_ ? levelTable_->getMaxLevel() : 0; }

void CameraTransform::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  state_.setViewport(x, y, width, height);
  fitDirty_ = true;
}

// A value that is zero, negative or NaN asks for an angle chosen from the viewport, so set the
// viewport first. A 1080 x 1920 portrait view gets 30 x 1920 / 1080 = 53.3 degrees, and 1080 x
// 2400 would get 66.7 but is held at 60. A wide 1000 x 400 view gets 30 x 0.4 / 0.473 = 25.4.
void CameraTransform::setFovy(float degrees) {
  float fovy = degrees;
  if (!(degrees > 0.0f)) {
    const float w = float(state_.getViewportWidth()), h = float(state_.getViewportHeight());
    if (w == 0.0f) {
      fovy = 30.0f;
    } else if (w < h) {
      fovy = 30.0f * h / w;
    } else {
      const float ratio = h / w;
      fovy = ratio < 0.473f ? 30.0f * ratio / 0.473f : 30.0f;
    }
    fovy = std::min(fovy, 60.0f);
  }
  state_.setFovy(fovy);
  fitDirty_ = true;
}

void CameraTransform::setCameraConfig(const CameraConfig& config) {
  cameraConfig_ = config;
  // A new config can lower the limit for the present level, so the tilt is limited again unless a
  // tilt step is in charge of it.
  if (!tiltStep_) state_.setTilt(clampTilt(state_.getTilt()));
}

// The limit belongs to the level now in the state, so the level must be stored before this is
// called. NaN gives 0.
float CameraTransform::clampTilt(float tilt) const {
  if (!(tilt > 0.0f)) return 0.0f;
  return std::min(tilt, maxTiltAt(state_.getLevel(), state_.getSubLevel()));
}

// Sets the level from a code of level x 1000 + sub-level, so 12500 is level 12 with sub-level 500.
// The scale comes from the table, as does that of the whole level, 12000 here.
void CameraTransform::applyLevelCode(uint32_t code) {
  if (!levelTable_) return;
  ViewLevel v{static_cast<uint8_t>(std::min<uint32_t>(code / 1000, 255)), code % 1000};
  const uint32_t scale = levelTable_->scaleForLevel(v);
  ViewLevel whole{v.level, 0};
  const uint32_t wholeScale = levelTable_->scaleForLevel(whole);
  state_.setLevel(v, scale, wholeScale);
  state_.setTileLevel(levelTable_->entryFor(v.level).zoom);
  state_.setRasterLevel(static_cast<uint8_t>(levelTable_->rasterLevel(v)));
  // Comes last because clampTilt reads the level stored above.
  state_.setTilt(clampTilt(state_.getTilt()));
}

// The reverse of applyLevelCode: the scale is kept as given, without its fraction, and the level
// is looked up from it.
void CameraTransform::applyScale(float s) {
  if (!levelTable_) return;
  const uint32_t scale = truncU32(s);
  const ViewLevel v = levelTable_->levelForScale(scale);
  ViewLevel whole{v.level, 0};
  const uint32_t wholeScale = levelTable_->scaleForLevel(whole);
  state_.setLevel(v, scale, wholeScale);
  state_.setTileLevel(levelTable_->entryFor(v.level).zoom);
  state_.setRasterLevel(static_cast<uint8_t>(levelTable_->rasterLevel(v)));
  state_.setTilt(clampTilt(state_.getTilt()));
}

void CameraTransform::setCenter(const Vector2<double>& p, CameraUpdateAnimation animation, uint32_t duration) {
  if (animation == 0) {
    state_.setCenter(p);
    centerStep_ = nullptr;
    return;
  }
  // While a step runs, compare with its target rather than the moving centre, so that the same
  // request made each frame does not restart the curve.
  if (centerStep_ ? pendingCenter_ == p : state_.getCenter() == p) return;
  pendingCenter_ = p;
  // A new target during a move starts from where the centre is now, so there is no jump.
  centerStep_ = anim::centerStep(*this, state_.getCenter(), p, animation, duration, nowMs());
}

void CameraTransform::setViewLevel(ViewLevel v, CameraUpdateAnimation animation, uint32_t duration) {
  if (!levelTable_) return;
  if (v.level < levelTable_->getMinLevel()) {
    v = {levelTable_->getMinLevel(), 0};
  } else if (v.level >= levelTable_->getMaxLevel()) {
    // The top level has no sub-levels: with a maximum of 20, a request for 20 and 500 becomes 20
    // and 0. Lower levels keep a sub-level of up to 999, as 1000 would spill into the next level's
    // code.
    v = {levelTable_->getMaxLevel(), 0};
  } else {
    v.subLevel = std::min<uint32_t>(v.subLevel, 999);
  }
  const uint32_t c = v.levelCode();
  if (animation == 0) {
    applyLevelCode(c);
    levelStep_ = nullptr;
    return;
  }
  const uint32_t e = state_.getViewLevel().levelCode();
  if (levelStep_ ? pendingLevel_ == c : e == c) return;
  // A jump of four whole levels or more counts as motion: 10000 to 14000 does, 10000 to 13999 does
  // not. The mark is cleared by update when no step is left.
  if ((e > c ? e - c : c - e) >= 4000) state_.setInMotion(true);
  pendingLevel_ = c;
  levelStep_ = anim::levelStep(*this, e, c, animation, duration, nowMs());
}

// The mode, not the animation type, decides whether the turn happens at once. Otherwise it also
// chooses the direction of the turn.
void CameraTransform::setAngle(float degrees, CameraUpdateAnimation animation, uint32_t duration, int32_t mode) {
  const float x = math::normalizeDegrees(degrees);
  if (mode == kRotateAtOnce) {
    state_.setRotation(x);
    rotationStep_ = nullptr;
    return;
  }
  const float r = state_.getRotation();
  if (rotationStep_ ? pendingRotation_ == x : r == x) return;
  const float rad = 3.14159265358979323846f / 180.0f;
  // Treating both headings as unit vectors gives the shorter signed turn across the 0/360 seam.
  // From 350 to 10 it is +20; kRotateFalling takes off a full circle and makes it -340.
  float a[3] = {std::sin(r * rad), std::cos(r * rad), 0.0f};
  float b[3] = {std::sin(x * rad), std::cos(x * rad), 0.0f};
  const float axis[3] = {0.0f, 0.0f, 1.0f};
  double d = -double(math::signedAngleBetween(a, b, axis));
  if (mode == kRotateFalling && d > 0.0) d -= kTwoPi;
  if (mode == kRotateRising && d < 0.0) d += kTwoPi;
  pendingRotation_ = x;
  // The target goes along beside the turn because start plus turn can leave the normal range, as
  // 350 + 20 = 370 does.
  rotationStep_ = anim::rotationStep(*this, r, static_cast<float>(d * 180.0 / 3.14159265358979323846), x,
                                     animation, duration, nowMs());
}

void CameraTransform::setTiltAngle(float degrees, CameraUpdateAnimation animation, uint32_t duration) {
  // Limited first, so that repeated requests above the limit compare equal to the pending or
  // current tilt.
  const float x = clampTilt(degrees);
  if (animation == 0) {
    state_.setTilt(x);
    tiltStep_ = nullptr;
    return;
  }
  if (tiltStep_ ? pendingTilt_ == x : state_.getTilt() == x) return;
  pendingTilt_ = x;
  tiltStep_ = anim::tiltStep(*this, state_.getTilt(), x, animation, duration, nowMs());
}

// Dividing means that a factor above 1 zooms in: scale 10000 with factor 2 gives 5000. The result
// is held between the scales of the highest and lowest level. Callers must check levelTable_
// first.
uint32_t CameraTransform::scaleTarget(float factor) const {
  const uint32_t target = truncU32(float(state_.getScale()) / factor);
  ViewLevel lo{levelTable_->getMaxLevel(), 0}, hi{levelTable_->getMinLevel(), 0};
  const uint32_t minScale = levelTable_->scaleForLevel(lo);
  const uint32_t maxScale = levelTable_->scaleForLevel(hi);
  // The upper bound is made at least as large as the lower one, so the limits cannot cross.
  return std::min(std::max(target, minScale), std::max(minScale, maxScale));
}

// The integer division makes this a change of four times or more: 1000 to 3999 gives 3 and is not
// marked, 1000 to 4000 is. A scale of 0 is tested first to avoid dividing by it.
void CameraTransform::markMotionForScale(uint32_t from, uint32_t to) {
  const uint32_t larger = std::max(from, to), smaller = std::min(from, to);
  if (smaller == 0 ? larger > 0 : larger / smaller > 3) state_.setInMotion(true);
}

void CameraTransform::setScale(float factor, bool animated) {
  if (!levelTable_) return;
  const uint32_t target = scaleTarget(factor);
  if (!animated) {
    applyScale(float(target));
    centerStep_ = nullptr;
    levelStep_ = nullptr;
    return;
  }
  if (levelStep_ ? pendingLevel_ == target : state_.getScale() == target) return;
  markMotionForScale(state_.getScale(), target);
  // Here pendingLevel_ holds a scale, not a level code as in setViewLevel.
  pendingLevel_ = target;
  levelStep_ = anim::scaleStep(*this, state_.getScale(), target, nowMs());
}

// The offset is added to the centre as it is now, even in the middle of a move.
void CameraTransform::setCenterAndScale(const Vector2<double>& offset, float factor, bool animated) {
  if (!levelTable_) return;
  const Vector2<double> targetCenter = state_.getCenter() + offset;
  const uint32_t target = scaleTarget(factor);
  if (!animated) {
    state_.setCenter(targetCenter);
    applyScale(float(target));
    centerStep_ = nullptr;
    levelStep_ = nullptr;
    return;
  }
  // Only a move that changes neither the centre nor the scale is skipped.
  const bool sameCenter = centerStep_ ? pendingCenter_ == targetCenter : state_.getCenter() == targetCenter;
  const bool sameScale = levelStep_ ? pendingLevel_ == target : state_.getScale() == target;
  if (sameCenter && sameScale) return;
  markMotionForScale(state_.getScale(), target);
  pendingLevel_ = target;
  pendingCenter_ = targetCenter;
  // A single step in the level slot moves both the centre and the scale, so stopping kAnimLevel
  // stops the move as well.
  levelStep_ = anim::centerAndScaleStep(*this, state_.getCenter(), targetCenter, state_.getScale(), target, nowMs());
}

void CameraTransform::setCenterWithRebound(const Vector2<double>& overshoot, const Vector2<double>& finalOffset) {
  if (centerStep_ || (overshoot.x == 0.0 && overshoot.y == 0.0)) return;
  centerStep_ = anim::reboundStep(*this, state_.getCenter(), overshoot, finalOffset, nowMs());
}

void CameraTransform::setCenter(const Vector2<double>& p, bool animated) {
  setCenter(p, animated ? 4u : 0u, 1000);
}

void CameraTransform::setViewLevel(ViewLevel v, bool animated) { setViewLevel(v, animated ? 1u : 0u, 800); }

void CameraTransform::setTiltAngle(float degrees, bool animated) { setTiltAngle(degrees, animated ? 1u : 0u, 800); }

void CameraTransform::setAngle(int32_t mode, float degrees) { setAngle(degrees, 1, 300, mode); }

// Stopping the old steps first makes the setters compare with the actual camera and not with the
// targets of dropped steps.
void CameraTransform::applyOptions(const CameraOptions& o) {
  stopAnimations(kAnimAll);
  if (o.hasCenter) setCenter(o.center, o.animation, o.duration);
  // A level that is not a number is no level (std::max would pass NaN on).
  if (o.hasLevel && std::isfinite(o.level)) {
    // Splits the level into its whole part and thousandths, so 12.5 becomes 12 and 500. The whole
    // part is held to 0..255 before the cast to uint8_t.
    const double whole = std::trunc(o.level);
    ViewLevel v{static_cast<uint8_t>(std::min(std::max(whole, 0.0), 255.0)),
                truncU32((o.level - whole) * 1000.0)};
    setViewLevel(v, o.animation, o.duration);
  }
  if (o.hasRotation) setAngle(o.rotation, o.animation, o.duration, o.animation != 0 ? kRotateShorter : kRotateAtOnce);
  // Comes after the level because the tilt limit depends on it; with animation 0 the new level is
  // already in the state.
  if (o.hasTilt) setTiltAngle(o.tilt, o.animation, o.duration);
}

// Runs the given components on the caller's evaluators. Without a positive duration it falls back
// to applyOptions, which uses the animation and duration inside o.
void CameraTransform::animateTo(const CameraOptions& o, int64_t duration, std::shared_ptr<AnimationEvaluator> center,
                                std::shared_ptr<AnimationEvaluator> level, std::shared_ptr<AnimationEvaluator> tilt,
                                std::shared_ptr<AnimationEvaluator> rotation) {
  if (duration <= 0) {
    applyOptions(o);
    return;
  }
  // One start time is shared by the four steps, so they stay in time with each other.
  const uint64_t start = nowMs();
  stopAnimations(kAnimAll);
  if (o.hasCenter || o.hasLevel) state_.setInMotion(true);
  if (o.hasCenter) {
    pendingCenter_ = o.center;
    centerStep_ = anim::evaluatedCenterStep(*this, state_.getCenter(), o.center, std::move(center), duration, start);
  }
  if (o.hasLevel && levelTable_) {
    const double clamped = std::min(std::max(o.level, double(levelTable_->getMinLevel())),
                                    double(levelTable_->getMaxLevel()));
    // The pending code is limited to the table's range, while the step gets the requested level
    // together with the range.
    pendingLevel_ = anim::levelCodeOf(clamped);
    const double current = state_.getSubLevel() / 1000.0 + state_.getLevel();
    levelStep_ = anim::evaluatedLevelStep(*this, current, o.level, levelTable_->getMinLevel(),
                                          levelTable_->getMaxLevel(), std::move(level), duration, start);
  }
  if (o.hasRotation) {
    pendingRotation_ = o.rotation;
    // Gets the plain start and end angles; unlike setAngle, nothing here picks a direction of
    // turn.
    rotationStep_ =
        anim::evaluatedRotationStep(*this, state_.getRotation(), o.rotation, std::move(rotation), duration, start);
  }
  if (o.hasTilt) {
    pendingTilt_ = o.tilt;
    tiltStep_ = anim::evaluatedTiltStep(*this, state_.getTilt(), o.tilt, std::move(tilt), duration, start);
  }
}

// Emptying a slot leaves the camera where the last frame put it. If no step is left, the next
// update reports the end of the run.
void CameraTransform::stopAnimations(uint32_t flags) {
  if (flags & kAnimLevel) levelStep_ = nullptr;
  if (flags & kAnimCenter) centerStep_ = nullptr;
  if (flags & kAnimRotation) rotationStep_ = nullptr;
  if (flags & kAnimTilt) tiltStep_ = nullptr;
}

bool CameraTransform::isAnimating() const { return centerStep_ || levelStep_ || rotationStep_ || tiltStep_; }

// Runs one step, which returns true when it is finished. It goes back into the slot if it has more
// to do and the slot is still empty, so a step that was put there during the call wins.
void CameraTransform::runSlot(Step& slot, uint64_t now) {
  if (!slot) return;
  // The step may not outlive its own call: move it out while it runs.
  Step step = std::move(slot);
  // A moved-from slot is not certain to be empty, and the test below depends on it being so.
  slot = nullptr;
  if (!step(now) && !slot) slot = std::move(step);
}

// The start is reported before the first step runs and the end once the four slots are empty. A
// step that begins while others are still running joins the same run.
void CameraTransform::update(uint64_t now) {
  if (!animating_ && isAnimating()) {
    animating_ = true;
    if (observer_) observer_->onCameraAnimationBegan();
  }
  runSlot(centerStep_, now);
  runSlot(levelStep_, now);
  runSlot(rotationStep_, now);
  runSlot(tiltStep_, now);
  if (animating_ && !isAnimating()) {
    // Both flags are cleared before the observer is told, so an animation begun inside the
    // callback keeps its motion mark and is reported as a new run by the next update.
    animating_ = false;
    state_.setInMotion(false);
    if (observer_) observer_->onCameraAnimationEnded();
  }
}

bool CameraTransform::screenToWorldBelowHorizon(int32_t x, int32_t y, Vector2<double>& world) {
  if (skyBoxConfig_.isVisible()) {
    const float angle = skyBoxConfig_.horizonAngleAt(state_.getLevel(), state_.getSubLevel());
    // Rows count down, so taking the larger one moves a pixel in the sky onto the horizon. The row
    // is 0 when the horizon is out of view, which leaves pixels on the screen as they are.
    y = std::max(y, state_.angleToScreenRow(angle));
  }
  return state_.screenToWorld(x, y, world);
}

// Finds the centre and level at which the bounds fill a rectangle of the screen. The fit table is
// rebuilt here when the viewport, field of view or level table has changed. Either output may be
// null, and both stay untouched on failure.
bool CameraTransform::fitBounds(int32_t x, int32_t y, int32_t width, int32_t height, const Vector2<double>& min,
                                const Vector2<double>& max, Vector2<double>* center, ViewLevel* level) {
  if (fitDirty_) {
    if (!levelTable_) return false;
    auto table = std::make_unique<FitLevelTable>();
    table->build(state_.getFovy(), state_.getViewportWidth(), state_.getViewportHeight(), *levelTable_);
    fitTable_ = std::move(table);
    fitDirty_ = false;
  }
  if (!fitTable_ || !fitTable_->hasLevels()) return false;
  // The rectangle must be a real one that the fit table's 16-bit sizes can hold.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  uint8_t lvl = 0;
  uint32_t sub = 0;
  float px = 0.0f, py = 0.0f;
  fitTable_->pick(static_cast<uint16_t>(width), static_cast<uint16_t>(height), max.x - min.x, max.y - min.y, &lvl,
                  &sub, &px, &py);
  if (center) {
    const Vector2<double> c = (max - min) * 0.5 + min;
    const int32_t* sc = state_.getScreenCenter();
    // The camera looks at the screen centre, not at the middle of the rectangle, so the pixels
    // between them are turned into world distance. With the screen centre at 540 and a rectangle
    // from 0 to 800, the centre lies 140 pixels east of the middle of the bounds. World y points
    // up, so dy is subtracted.
    const float dx = px * (float(sc[0]) - (float(width) * 0.5f + float(x)));
    const float dy = py * (float(sc[1]) - (float(height) * 0.5f + float(y)));
    *center = {c.x + dx, c.y - dy};
  }
  if (level) *level = {lvl, sub};
  return true;
}

}  // namespace qel
