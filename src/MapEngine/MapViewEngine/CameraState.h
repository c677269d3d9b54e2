// Where a view's camera is and how it looks, with the matrices derived from it.
// World points are spherical Mercator metres (doubles); local points are floats
// relative to a tile corner near the centre; screen points are pixels, y down.
#pragma once

#include <array>
#include <cstdint>

#include "base/math/MatrixMath.h"
#include "qel/Vector2.h"
#include "base/math/Vector3.h"
#include "MapEngine/MapViewEngine/MapScale.h"

namespace qel {

struct CameraOptions;

class CameraState {
 public:
  using Matrix4d = std::array<double, 16>;

  static constexpr double kHalfWorld = 20037508.342789244;
  static constexpr uint8_t kTileLevelCount = 24;

  CameraState();

  void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  void setScreenCenter(int32_t x, int32_t y);
  void setEyeOffset(float fx, float fy);
  void setFovy(float fovy);
  void setCenter(const Vector2<double>& centre);
  void setLevel(const ViewLevel& v, uint32_t scale, uint32_t scaleAtLevel);
  // Tile levels index a table of 24 sizes; larger values are held at 23.
  void setTileLevel(uint8_t level);
  void setRasterLevel(uint8_t level) { rasterLevel_ = level; }
  void setRotation(float degrees);
  void setTilt(float degrees);
  void setInMotion(bool v) { inMotion_ = v; }

  const int32_t* getViewport() const { return viewport_; }
  int32_t getViewportWidth() const { return viewport_[2]; }
  int32_t getViewportHeight() const { return viewport_[3]; }
  const int32_t* getScreenCenter() const { return screenCentre_; }
  const float* getEyeOffset() const { return eyeOffset_; }
  float getFovy() const { return fovy_; }
  const Vector2<double>& getCenter() const { return centre_; }
  uint8_t getTileLevel() const { return tileLevel_; }
  uint8_t getRasterLevel() const { return rasterLevel_; }
  uint8_t getLevel() const { return level_; }
  uint32_t getSubLevel() const { return subLevel_; }
  ViewLevel getViewLevel() const { return {level_, subLevel_}; }
  uint32_t getScale() const { return scale_; }
  uint32_t getScaleAtLevel() const { return scaleAtLevel_; }
  float getRotation() const { return rotation_; }
  float getTilt() const { return tilt_; }
  bool isInMotion() const { return inMotion_; }
  bool isMatricesDirty() const { return matricesDirty_; }
  bool isOriginDirty() const { return originDirty_; }
  bool isSizeDirty() const { return sizeDirty_; }

  // Recomputes the matrices when a setter changed them and the viewport is not empty.
  void refresh();
  void computeProjection();
  void computeView();
  const math::Matrix4& getProjection();
  const math::Matrix4& getView();
  const math::Matrix4& getViewProjection();
  const Matrix4d& getInverseViewProjection();

  void updateOrigin();
  Vector2<double> getOrigin();

  Vector2<float> worldToLocal(const Vector2<double>& world);
  Vector2<double> localToWorld(const Vector2<float>& local);

  // The point of the map plane seen at a screen pixel; false above the horizon.
  bool screenToWorld(int32_t x, int32_t y, Vector2<double>& world);
  bool _screenToWorld(int32_t x, int32_t y, Vector2<double>& local);
  // Screen x, y (y up) and depth 0..1 back to a local 3D point.
  bool unproject(double x, double y, double depth, Vector3<double>& local);

  bool worldToScreen(const Vector2<double>& world, Vector2<float>& screen);
  // Screen x, y (y down) and depth; false behind the camera or outside the depth range.
  bool project(float x, float y, float z, Vector3<float>& screen);
  bool projectLocal(float x, float y, Vector2<float>& screen);

  // World metres per pixel at the current scale and at the whole level's scale.
  float getPixelWorldSizeX();
  float getPixelWorldSizeY();
  void updatePixelWorldSizes();

  // Screen row at which a direction x degrees from straight down is seen, 0 when
  // the direction is outside the vertical field of view.
  int32_t angleToScreenRow(float x) const;

  bool equals(const CameraState& o) const;
  CameraOptions toCameraOptions() const;

  // Edge length in metres of a tile of level 0..23.
  static double tileSize(uint8_t level);

 private:
  int32_t viewport_[4] = {0, 0, 0, 0};
  int32_t screenCentre_[2] = {0, 0};
  float eyeOffset_[2] = {0.5f, 0.5f};
  float fovy_ = 30.0f;
  Vector2<double> centre_;
  uint8_t tileLevel_ = 0;
  uint8_t rasterLevel_ = 0;
  uint8_t level_ = 0;
  uint32_t subLevel_ = 0;
  uint32_t scale_ = 0;
  uint32_t scaleAtLevel_ = 0;
  float rotation_ = 0.0f;
  float tilt_ = 0.0f;
  bool inMotion_ = false;
  math::Matrix4 projection_;
  math::Matrix4 view_;
  math::Matrix4 viewProjection_;
  Matrix4d inverseViewProjection_;
  Vector2<double> origin_;
  float pixelWorldSize_ = 0.0f;
  float levelPixelWorldSize_ = 0.0f;
  bool matricesDirty_ = false;
  bool originDirty_ = false;
  bool sizeDirty_ = false;
};

}  // namespace qel
