/*
 * Holds the camera's settings and works out the matrices, a local origin and the pixel sizes from
 * them on demand. Setters store a value and raise dirty flags; getters and conversions bring stale
 * results up to date before they answer. World positions stay in doubles, and the origin, a corner
 * of the tile under the centre, is subtracted before they are narrowed to float. Conversions run
 * from world to local to clip to screen, or back through a double-precision inverse onto the plane
 * z = 0. A local point holds good until a new centre or tile level moves the origin.
 */
#include "MapEngine/MapViewEngine/CameraState.h"

#include <algorithm>
#include <cmath>

#include "qel/CameraOptions.h"
#include "base/Log.h"

namespace qel {

namespace {

constexpr float kPiF = 3.14159265358979323846f;
constexpr double kPi = 3.14159265358979323846;

// A x B for column-major matrices.
math::Matrix4 mul(const math::Matrix4& a, const math::Matrix4& b) { return math::multiplyMatrix4(b, a); }

math::Matrix4 translation(float x, float y, float z) {
  math::Matrix4 m = math::identityMatrix4();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// Column-major, so m[5] and m[6] are the image of the y axis: a positive angle turns y towards z.
math::Matrix4 rotationX(float degrees) {
  const float a = degrees * kPiF / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  math::Matrix4 m = math::identityMatrix4();
  m[5] = c;
  m[6] = s;
  m[9] = -s;
  m[10] = c;
  return m;
}

// A positive angle turns x towards y, which is anticlockwise with y up.
math::Matrix4 rotationZ(float degrees) {
  const float a = degrees * kPiF / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  math::Matrix4 m = math::identityMatrix4();
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  return m;
}

CameraState::Matrix4d identity4d() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Inverse by cofactors in double precision; the identity when m is singular.
CameraState::Matrix4d invert4d(const CameraState::Matrix4d& m) {
  CameraState::Matrix4d inv;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Row 0 of the cofactor matrix times column 0 of m gives the determinant, so no further products
  // are needed.
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0 || !std::isfinite(det)) return identity4d();
  const double invDet = 1.0 / det;
  for (double& v : inv) v *= invDet;
  return inv;
}

// Whole tiles from the west or north edge, as an unsigned count (negative gives 0).
uint32_t tileIndex(double v) {
  const double f = std::floor(v);
  // Written as a negation so that NaN also gives 0. Values too large are held below, because
  // casting them to uint32_t would be undefined.
  if (!(f > 0.0)) return 0;
  if (f >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(f);
}

}  // namespace

// The sizes halve from level to level: level 0 is the whole world, 40075016.69 m, level 1 is
// 20037508.34 m and level 23 about 4.78 m. The table is filled on the first call, and a level past
// the end reads the last entry.
double CameraState::tileSize(uint8_t level) {
  static const std::array<double, kTileLevelCount> sizes = [] {
    std::array<double, kTileLevelCount> s{};
    for (int l = 0; l < kTileLevelCount; ++l) s[l] = kHalfWorld / std::pow(2.0, l - 1);
    return s;
  }();
  return sizes[std::min<uint8_t>(level, kTileLevelCount - 1)];
}

CameraState::CameraState()
    : projection_(math::identityMatrix4()),
      view_(math::identityMatrix4()),
      viewProjection_(math::identityMatrix4()),
      inverseViewProjection_(identity4d()) {}

// The pixel sizes depend on width and height as well as the matrices, so both flags are raised.
// The origin does not depend on the viewport.
void CameraState::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (viewport_[0] == x && viewport_[1] == y && viewport_[2] == width && viewport_[3] == height) return;
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = width;
  viewport_[3] = height;
  matricesDirty_ = sizeDirty_ = true;
}

void CameraState::setScreenCenter(int32_t x, int32_t y) {
  if (screenCentre_[0] == x && screenCentre_[1] == y) return;
  screenCentre_[0] = x;
  screenCentre_[1] = y;
  matricesDirty_ = true;
}

// Fractions of the viewport at which the optical axis meets the screen, y counted from the top;
// 0.5, 0.5 is the middle. Both the projection and the view use them.
void CameraState::setEyeOffset(float fx, float fy) {
  if (eyeOffset_[0] == fx && eyeOffset_[1] == fy) return;
  eyeOffset_[0] = fx;
  eyeOffset_[1] = fy;
  matricesDirty_ = true;
}

void CameraState::setFovy(float fovy) {
  if (fovy_ == fovy) return;
  fovy_ = fovy;
  matricesDirty_ = sizeDirty_ = true;
}

void CameraState::setCenter(const Vector2<double>& centre) {
  if (centre_ == centre) return;
  centre_ = centre;
  matricesDirty_ = originDirty_ = true;
}

// Level and sub-level are stored before the early return, since the matrices and pixel sizes
// depend on the scales and not on these two numbers.
void CameraState::setLevel(const ViewLevel& v, uint32_t scale, uint32_t scaleAtLevel) {
  level_ = v.level;
  subLevel_ = v.subLevel;
  if (scale_ == scale) return;
  scale_ = scale;
  scaleAtLevel_ = scaleAtLevel;
  matricesDirty_ = sizeDirty_ = true;
}

void CameraState::setTileLevel(uint8_t level) {
  // Limited before the comparison, so that asking for 30 while 23 is set counts as no change.
  level = std::min<uint8_t>(level, kTileLevelCount - 1);
  if (tileLevel_ == level) return;
  tileLevel_ = level;
  matricesDirty_ = originDirty_ = true;
}

void CameraState::setRotation(float degrees) {
  if (rotation_ == degrees) return;
  rotation_ = degrees;
  matricesDirty_ = true;
}

void CameraState::setTilt(float degrees) {
  if (tilt_ == degrees) return;
  tilt_ = degrees;
  matricesDirty_ = true;
}

void CameraState::refresh() {
  // An empty viewport or a zero scale would give infinite matrices: keep the old ones.
  if (!matricesDirty_ || viewport_[2] <= 0 || viewport_[3] <= 0 || scale_ == 0) return;
  // The product needs both matrices, and computeView also brings the origin up to date. On the
  // early return above the dirty flag stays set, so the work is done once the viewport and scale
  // are usable.
  computeProjection();
  computeView();
  viewProjection_ = mul(projection_, view_);
  // The inverse is taken in doubles because the near and far planes lie a factor of 500000 apart,
  // which would cost a float inverse much of its precision.
  Matrix4d vp;
  for (size_t i = 0; i < 16; ++i) vp[i] = viewProjection_[i];
  inverseViewProjection_ = invert4d(vp);
  matricesDirty_ = false;
}

// Builds an off-centre perspective frustum looking down negative z. Near and far grow with the
// scale, so their ratio stays the same at each zoom. With an eye offset of 0.75 in x, sx is half
// of w2, the frustum spans -1.5 w2 to 0.5 w2, and the optical axis lands at three quarters of the
// width.
void CameraState::computeProjection() {
  const float width = float(viewport_[2]);
  const float height = float(viewport_[3]);
  const float n = float(scale_) / 50.0f;
  const float f = float(scale_) * 10000.0f;
  const float t = std::tan(fovy_ / 2.0f * kPiF / 180.0f);
  const float h2 = n * t;
  const float w2 = (width / height) * h2;
  const float sx = w2 * (2.0f * eyeOffset_[0] - 1.0f);
  const float sy = h2 * (2.0f * eyeOffset_[1] - 1.0f);
  // The signs differ because the x offset counts from the left and the y offset from the top,
  // while eye space has y up.
  const float right = w2 - sx, left = -w2 - sx;
  const float upper = h2 + sy, lower = sy - h2;
  math::Matrix4 m{};
  m[0] = 2.0f * n / (right - left);
  m[5] = 2.0f * n / (upper - lower);
  m[8] = (right + left) / (right - left);
  m[9] = (upper + lower) / (upper - lower);
  m[10] = -(f + n) / (f - n);
  m[11] = -1.0f;
  m[14] = -2.0f * f * n / (f - n);
  projection_ = m;
}

// Places the eye so that the map centre appears at the screen centre pixel. The matrix applies to
// a point from right to left: move the centre to 0, turn about z, tilt about x, then push away
// from the eye. Changing that order would make the map turn or tilt about another point.
void CameraState::computeView() {
  const int32_t w = viewport_[2];
  const int32_t h = viewport_[3];
  const float width = float(w), height = float(h);
  // The eye moves nearer as the map tilts: the distance is the full scale at tilt 0, 0.8 of it at
  // 60 and 0.7 at 90.
  const float r = float(scale_) * (0.7f + 0.3f * (90.0f - tilt_) / 90.0f);
  const float k = w > h ? -1.6666666f : -0.6f;
  // Turns pixels into eye-space units at distance r. The view there is 2 x tan(half angle) x r
  // high; the aspect term alters the 2 slightly, for example to about 2.0033 for a 1000 x 500
  // viewport.
  const float c = ((width / height + k) / 100.0f + 2.0f) * std::tan(fovy_ / 2.0f * kPiF / 180.0f) * r;
  // Pixel distance of the screen centre from the optical axis. With both in the middle it is 0; a
  // screen centre 240 pixels below the axis makes ey stand for -240 pixels, as eye-space y points
  // up.
  const float ex = (float(screenCentre_[0] - w / 2) - (eyeOffset_[0] - 0.5f) * width) * c / height;
  const float ey = ((eyeOffset_[1] - 0.5f) * height + float(h / 2 - screenCentre_[1])) * c / height;
  // Must come before dx and dy, which are measured from the origin. The subtraction is done in
  // doubles, because near 20000000 a float can step only by 2 m.
  updateOrigin();
  const float dx = static_cast<float>(centre_.x - origin_.x);
  const float dy = static_cast<float>(centre_.y - origin_.y);
  math::Matrix4 m = translation(ex, ey, -r);
  m = mul(m, rotationX(-tilt_));
  m = mul(m, rotationZ(rotation_));
  m = mul(m, translation(-dx, -dy, 0.0f));
  view_ = m;
}

// The reference is to a member that a later refresh overwrites, so copy the matrix to keep it
// across changes.
const math::Matrix4& CameraState::getProjection() {
  refresh();
  return projection_;
}

const math::Matrix4& CameraState::getView() {
  refresh();
  return view_;
}

const math::Matrix4& CameraState::getViewProjection() {
  refresh();
  return viewProjection_;
}

const CameraState::Matrix4d& CameraState::getInverseViewProjection() {
  refresh();
  return inverseViewProjection_;
}

// Puts the origin at the south-west corner of the tile under the centre. Rows count from the north
// edge, so one is added to reach the southern side. For tile level 2 (10018754.17 m) and centre
// (15000000, 5000000), column 3 and row 1 give the origin (10018754.17, 0).
void CameraState::updateOrigin() {
  if (!originDirty_) return;
  const double s = tileSize(tileLevel_);
  origin_.x = s * tileIndex((centre_.x + kHalfWorld) / s) - kHalfWorld;
  origin_.y = kHalfWorld - s * (double(tileIndex((kHalfWorld - centre_.y) / s)) + 1.0);
  originDirty_ = false;
}

Vector2<double> CameraState::getOrigin() {
  updateOrigin();
  return origin_;
}

// Subtracts in doubles and narrows afterwards, so points near the centre keep their precision.
Vector2<float> CameraState::worldToLocal(const Vector2<double>& world) {
  updateOrigin();
  return {static_cast<float>(world.x - origin_.x), static_cast<float>(world.y - origin_.y)};
}

Vector2<double> CameraState::localToWorld(const Vector2<float>& local) {
  updateOrigin();
  return {origin_.x + double(local.x), origin_.y + double(local.y)};
}

// Maps the pixel and depth to clip space -1..1, applies the inverse matrix and divides by w. It
// returns false when w is 0 and then leaves local untouched.
bool CameraState::unproject(double x, double y, double depth, Vector3<double>& local) {
  refresh();
  // A zero-sized viewport normalises by 1 so the identity still gives finite points.
  const double w = viewport_[2] != 0 ? double(viewport_[2]) : 1.0;
  const double h = viewport_[3] != 0 ? double(viewport_[3]) : 1.0;
  const double in[4] = {(x - viewport_[0]) / w * 2.0 - 1.0, (y - viewport_[1]) / h * 2.0 - 1.0,
                        depth * 2.0 - 1.0, 1.0};
  const Matrix4d& m = inverseViewProjection_;
  double out[4];
  for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
  if (out[3] == 0.0) return false;
  local = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
  return true;
}

// Takes two points on the ray through the pixel and finds where the line between them crosses z =
// 0.
bool CameraState::_screenToWorld(int32_t px, int32_t py, Vector2<double>& local) {
  // Rows count down but unproject wants y up: in a viewport 600 high, row 0 becomes 600.
  const double yy = double(viewport_[3]) - double(py);
  Vector3<double> a, b;
  if (!unproject(px, yy, 1.0, a)) {
    logAssertion("CameraState", "_screenToWorld", 117);
    a = {};
  }
  // Depth -1 becomes -3 in clip space, a point about half the near distance from the eye. It need
  // not be on the near plane, since it serves to fix the ray.
  if (!unproject(px, yy, -1.0, b)) {
    logAssertion("CameraState", "_screenToWorld", 120);
    b = {};
  }
  // Both points on the same side of the plane mean that the ray does not meet the map between
  // them, as when it looks into the sky.
  if ((a.z < 0.0 && b.z < 0.0) || (a.z > 0.0 && b.z > 0.0)) return false;
  const double dz = b.z - a.z;
  if (dz == 0.0) return false;
  // Share of the way from a to b at which z is 0: with a.z = -30 and b.z = 10 it is 30 / 40 =
  // 0.75.
  const double u = -a.z / dz;
  local.x = a.x == b.x ? a.x : a.x + u * (b.x - a.x);
  local.y = a.y == b.y ? a.y : a.y + u * (b.y - a.y);
  return true;
}

bool CameraState::screenToWorld(int32_t x, int32_t y, Vector2<double>& world) {
  Vector2<double> local;
  if (!_screenToWorld(x, y, local)) return false;
  updateOrigin();
  // The local point goes through float first, so the result matches what localToWorld gives for
  // the same float point.
  world.x = origin_.x + double(static_cast<float>(local.x));
  world.y = origin_.y + double(static_cast<float>(local.y));
  return true;
}

// Takes a local point through the combined matrix. The screen y is flipped to count down, the
// counterpart of the flip in _screenToWorld.
bool CameraState::project(float x, float y, float z, Vector3<float>& screen) {
  refresh();
  const math::Matrix4& m = viewProjection_;
  float clip[4];
  for (int r = 0; r < 4; ++r) clip[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
  if (clip[3] == 0.0f) return false;
  const float depth = clip[2] / clip[3] * 0.5f + 0.5f;
  // A point behind the eye has a negative w, which brings its depth above 1, so it is refused here
  // too. The negated test also refuses NaN.
  if (!(depth >= 0.0f && depth <= 1.0f)) return false;
  const float w = float(viewport_[2]), h = float(viewport_[3]);
  screen.x = (clip[0] / clip[3] * 0.5f + 0.5f) * w + float(viewport_[0]);
  screen.y = h - ((clip[1] / clip[3] * 0.5f + 0.5f) * h + float(viewport_[1]));
  screen.z = depth;
  return true;
}

bool CameraState::projectLocal(float x, float y, Vector2<float>& screen) {
  Vector3<float> s;
  if (!project(x, y, 0.0f, s)) return false;
  screen = {s.x, s.y};
  return true;
}

bool CameraState::worldToScreen(const Vector2<double>& world, Vector2<float>& screen) {
  // The origin must be current before the subtraction, so that the local point and the view matrix
  // refer to the same corner.
  updateOrigin();
  return projectLocal(static_cast<float>(world.x - origin_.x), static_cast<float>(world.y - origin_.y), screen);
}

void CameraState::updatePixelWorldSizes() {
  if (!sizeDirty_) return;
  const float half = fovy_ / 2.0f;
  const double t = std::tan(double(half) * kPi / 180.0);
  const double a = viewport_[3] != 0 ? t * (double(viewport_[2]) / double(viewport_[3])) : t;
  const double perPixel = viewport_[2] != 0 ? a * 2.0 / double(viewport_[2]) : 0.0;
  pixelWorldSize_ = static_cast<float>(perPixel * scale_);
  levelPixelWorldSize_ = static_cast<float>(perPixel * scaleAtLevel_);
  sizeDirty_ = false;
}

float CameraState::getPixelWorldSizeX() {
  updatePixelWorldSizes();
  return pixelWorldSize_;
}

// Despite the Y this is not a vertical size but the size at the scale of the whole level.
float CameraState::getPixelWorldSizeY() {
  updatePixelWorldSizes();
  return levelPixelWorldSize_;
}

// Measures from the middle row, where the direction equals the tilt. With a field of 30, tilt 40,
// x 50 and height 1000, the row is 500 - 0.1763 x 1000 / 0.5359, about 170.97, cut to 170.
int32_t CameraState::angleToScreenRow(float x) const {
  const float halfFov = fovy_ / 2.0f;
  if (x < tilt_ - halfFov || x > tilt_ + halfFov) return 0;
  const double tanHalf = std::fabs(double(std::tan(halfFov * kPiF / 180.0f)));
  if (tanHalf == 0.0) return 0;
  const double height = viewport_[3];
  const double row =
      height / 2.0 - std::fabs(std::tan((double(x) - double(tilt_)) * kPi / 180.0)) * height / (2.0 * tanHalf);
  return static_cast<int32_t>(static_cast<float>(row));
}

// The matrices and the origin are left out because they follow from values compared here. The
// pixel sizes are compared as last computed.
bool CameraState::equals(const CameraState& o) const {
  return centre_ == o.centre_ && scale_ == o.scale_ && rotation_ == o.rotation_ && tilt_ == o.tilt_ &&
         level_ == o.level_ && subLevel_ == o.subLevel_ && tileLevel_ == o.tileLevel_ &&
         rasterLevel_ == o.rasterLevel_ && std::equal(viewport_, viewport_ + 4, o.viewport_) &&
         screenCentre_[0] == o.screenCentre_[0] && screenCentre_[1] == o.screenCentre_[1] &&
         eyeOffset_[0] == o.eyeOffset_[0] && eyeOffset_[1] == o.eyeOffset_[1] && fovy_ == o.fovy_ &&
         pixelWorldSize_ == o.pixelWorldSize_ && levelPixelWorldSize_ == o.levelPixelWorldSize_ &&
         inMotion_ == o.inMotion_;
}

CameraOptions CameraState::toCameraOptions() const {
  CameraOptions o;
  o.hasCenter = o.hasLevel = o.hasRotation = o.hasTilt = true;
  o.center = centre_;
  // Sub-levels are thousandths, so level 12 with sub-level 500 becomes 12.5; applyOptions splits
  // it again.
  o.level = subLevel_ / 1000.0 + level_;
  o.rotation = rotation_;
  o.tilt = tilt_;
  return o;
}

}  // namespace qel
