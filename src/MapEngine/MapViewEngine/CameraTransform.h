// The camera of one view: owns the live camera state, keeps it within the level,
// scale and tilt limits, fits bounds, and runs one animation per component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/FitLevelTable.h"
#include "MapEngine/MapViewEngine/MapScale.h"
#include "qel/CameraConfig.h"
#include "qel/CameraOptions.h"
#include "qel/SkyBoxConfig.h"

namespace qel {

class AnimationEvaluator;
class CameraObserver;

class CameraTransform {
 public:
  // A step moves one component for the time given and returns true on its last frame.
  using Step = std::function<bool(uint64_t)>;

  enum eRotationMode : int32_t {
    kRotateAtOnce = 0,
    kRotateShorter = 1,
    kRotateRising = 2,
    kRotateFalling = 3,
  };

  enum AnimationFlags : uint32_t {
    kAnimLevel = 1,
    kAnimCenter = 2,
    kAnimRotation = 4,
    kAnimTilt = 8,
    kAnimAll = 15,
  };

  explicit CameraTransform(CameraObserver* observer);
  // A throw-away copy of a camera (for fitting bounds) whose events go nowhere.
  explicit CameraTransform(const CameraState& state);
  ~CameraTransform();
  CameraTransform(const CameraTransform&) = delete;
  CameraTransform& operator=(const CameraTransform&) = delete;

  void setLevelTable(std::shared_ptr<const MapScale> table);
  const std::shared_ptr<const MapScale>& getLevelTable() const { return levelTable_; }
  uint8_t getMinLevel() const;
  uint8_t getMaxLevel() const;

  void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  void setScreenCenter(int32_t x, int32_t y) { state_.setScreenCenter(x, y); }
  void setEyeOffset(float fx, float fy) { state_.setEyeOffset(fx, fy); }
  // A value above 0 is used as it is; otherwise one is derived from the viewport.
  void setFovy(float degrees);
  void setCameraConfig(const CameraConfig& config);
  const CameraConfig& getCameraConfig() const { return cameraConfig_; }
  void setSkyBoxConfig(const SkyBoxConfig& config) { skyBoxConfig_ = config; }
  const SkyBoxConfig& getSkyBoxConfig() const { return skyBoxConfig_; }

  void setCenter(const Vector2<double>& p, CameraUpdateAnimation animation, uint32_t duration);
  void setViewLevel(ViewLevel v, CameraUpdateAnimation animation, uint32_t duration);
  void setAngle(float degrees, CameraUpdateAnimation animation, uint32_t duration, int32_t mode);
  void setTiltAngle(float degrees, CameraUpdateAnimation animation, uint32_t duration);
  // Zoom by a factor (new scale = scale / factor); animated ones take 800 ms.
  void setScale(float factor, bool animated);
  void setCenterAndScale(const Vector2<double>& offset, float factor, bool animated);
  // A 700 ms bounce of the centre out to the overshoot and back to the final offset.
  void setCenterWithRebound(const Vector2<double>& overshoot, const Vector2<double>& finalOffset);

  void setCenter(const Vector2<double>& p, bool animated);
  void setViewLevel(ViewLevel v, bool animated);
  void setTiltAngle(float degrees, bool animated);
  void setAngle(int32_t mode, float degrees);

  void applyOptions(const CameraOptions& options);
  // Evaluators in the order centre, level, tilt, rotation.
  void animateTo(const CameraOptions& options, int64_t duration, std::shared_ptr<AnimationEvaluator> center,
                 std::shared_ptr<AnimationEvaluator> level, std::shared_ptr<AnimationEvaluator> tilt,
                 std::shared_ptr<AnimationEvaluator> rotation);

  void stopAnimations(uint32_t flags);
  bool isAnimating() const;
  // The per-frame driver: runs every step and reports the start and end of a run.
  void update(uint64_t now);
  void stepCenterAnimation(uint64_t now) { runSlot(centerStep_, now); }
  void stepLevelAnimation(uint64_t now) { runSlot(levelStep_, now); }
  void stepRotationAnimation(uint64_t now) { runSlot(rotationStep_, now); }
  void stepTiltAnimation(uint64_t now) { runSlot(tiltStep_, now); }

  CameraOptions getCameraPosition() const { return state_.toCameraOptions(); }
  bool screenToWorld(int32_t x, int32_t y, Vector2<double>& world) { return state_.screenToWorld(x, y, world); }
  // Points above the sky box's horizon line are moved down onto it first.
  bool screenToWorldBelowHorizon(int32_t x, int32_t y, Vector2<double>& world);
  bool worldToScreen(const Vector2<double>& world, Vector2<float>& screen) {
    return state_.worldToScreen(world, screen);
  }
  bool fitBounds(int32_t x, int32_t y, int32_t width, int32_t height, const Vector2<double>& min,
                 const Vector2<double>& max, Vector2<double>* center, ViewLevel* level);

  CameraState& getState() { return state_; }
  const CameraState& getState() const { return state_; }

  // Used by the animation steps as well as the setters.
  void applyLevelCode(uint32_t code);
  void applyScale(float scale);
  float clampTilt(float tilt) const;
  float maxTiltAt(uint8_t level, uint32_t subLevel) const { return cameraConfig_.max3dAngleAt(level, subLevel); }
  void dropCenterStep() { centerStep_ = nullptr; }
  bool hasCenterStep() const { return bool(centerStep_); }
  bool hasLevelStep() const { return bool(levelStep_); }
  bool hasRotationStep() const { return bool(rotationStep_); }
  bool hasTiltStep() const { return bool(tiltStep_); }

 private:
  static void runSlot(Step& slot, uint64_t now);
  uint32_t scaleTarget(float factor) const;
  void markMotionForScale(uint32_t from, uint32_t to);

  CameraObserver* observer_;
  std::shared_ptr<const MapScale> levelTable_;
  std::unique_ptr<FitLevelTable> fitTable_;
  CameraState state_;
  CameraConfig cameraConfig_;
  SkyBoxConfig skyBoxConfig_;
  Step centerStep_;
  Vector2<double> pendingCenter_;
  Step levelStep_;
  uint32_t pendingLevel_ = 0;
  Step rotationStep_;
  float pendingRotation_ = 0.0f;
  Step tiltStep_;
  float pendingTilt_ = 0.0f;
  bool animating_ = false;
  bool fitDirty_ = true;
};

}  // namespace qel
