// The rotated, scaled world-to-screen transform of the integer converter world.
#pragma once

#include <cstdint>

#include "base/coord/CCoordBase.h"
#include "qel/Point2d.h"

namespace qel {

class CCoordSystem : public CCoordBase {
 public:
  CCoordSystem(int32_t centreX, int32_t centreY);
  ~CCoordSystem() override;

  bool setLevel(int32_t level) override;
  bool setTile(const Vector2<int32_t>& tile) override;
  bool setTile(int32_t x, int32_t y) override;

  void InitScale(const Vector2<int16_t>& screenPoint, const Point2d& centre, int32_t angle, int32_t scale);
  void InitScale(const Vector2<int16_t>& screenPoint, const Vector2<int32_t>& centre, int32_t angle,
                 int32_t scale);
  void setAngle(int32_t angle);
  void setScale(int32_t scale);
  // Pixel extents; the transform is not recomputed.
  void setExtents(int32_t m, int32_t f);
  // Metres per world unit from the scale tables at the latitude of y.
  void setUnitScales(int32_t y);
  void setUnitScales(const Point2d& p);

  int32_t getAngle() const { return angle_; }
  int32_t getScale() const { return l_; }
  Vector2<int16_t> getScreenPoint() const { return screen_; }
  Vector2<int32_t> getCentre() const { return {centreX_, centreY_}; }
  double getUnitScaleX() const { return sx_; }
  double getUnitScaleY() const { return sy_; }

  void worldToScreen(double x, double y, double* outX, double* outY) const;
  // The world offset from the centre of a screen point.
  void screenToWorld(double X, double Y, double* outX, double* outY) const;
  // Coefficients v, w, D, E times the level's unit and the tile-relative translations,
  // in 16.16 fixed point.
  const int32_t* fixedCoefficients() const { return fixed_; }
  // Translations relative to the tile origin.
  double tileTranslationX() const { return tileTx_; }
  double tileTranslationY() const { return tileTy_; }

 private:
  void recompute();
  void recomputeTranslations();
  void store(const Vector2<int16_t>& screenPoint, int32_t cx, int32_t cy, int32_t angle, int32_t scale);

  Vector2<int16_t> screen_{0, 0};
  int32_t centreX_ = 0;
  int32_t centreY_ = 0;
  int32_t angle_ = -1;
  int32_t l_ = 2500;
  int32_t m_ = 4000;
  int32_t f_ = 4000;
  double sx_ = 0.16979999840259552;
  double sy_ = 0.21170000731945038;
  double v_ = 0, w_ = 0, d_ = 0, e_ = 0;
  double tx_ = 0, ty_ = 0;
  double tileTx_ = 0, tileTy_ = 0;
  int32_t fixed_[6] = {};
};

}  // namespace qel
