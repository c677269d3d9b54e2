/*
 * Turns Java marker objects into engine records, reading their fields through IDs held in two
 * shared caches that must be filled before the first conversion. Lists go through
 * forEachListElement, which relies on listSize and listElement and stops at the first element its
 * callback rejects; converters pass that failure up as false or null. Style readers instead fall
 * back to default values when given null. Bitmaps take one of two routes: convertMarkerImage
 * obtains an image up front unless the view has it cached, while BitmapLock and lockBitmapProvider
 * expose the pixels only on request.
 */
#include <android/bitmap.h>

#include <algorithm>
#include <cstdint>

#include "jni/JniCache.h"
#include "jni/JniUtil.h"
#include "jni/MarkerJni.h"
#include "qel/QELMarkerAPI.h"
#include "qel/QELUtilAPI.h"

namespace qel::jni {

// All callers share this one instance. It starts zeroed, so the class references are null until
// they are filled, which convertMaskItem tests for. The field IDs are used without such a test.
MarkerJniCache& markerCache() {
  static MarkerJniCache cache{};
  return cache;
}

// Writes nothing to out for a null point; otherwise the result is that of the conversion itself,
// so a refused coordinate also gives false.
bool mapPointToMeters(JNIEnv* env, jobject point, Vector2<double>& out) {
  if (point == nullptr) return false;
  const JniCache& c = jniCache();
  const double lon = env->GetDoubleField(point, c.mapPointX);
  const double lat = env->GetDoubleField(point, c.mapPointY);
  return QELMap_Util_LonLatToMeters(lon, lat, out.x, out.y);
}

bool mapBoundsToMeters(JNIEnv* env, jobject bounds, Vector2<double> out[2]) {
  if (bounds == nullptr) return false;
  const JniCache& c = jniCache();
  // The arguments go in as west, south, east, north, and the two corners come back in the order
  // the callers expect.
  const auto corners = QELMap_Util_LonLatBoundsToMeterBounds(
      env->GetDoubleField(bounds, c.mapBoundsWest), env->GetDoubleField(bounds, c.mapBoundsSouth),
      env->GetDoubleField(bounds, c.mapBoundsEast), env->GetDoubleField(bounds, c.mapBoundsNorth));
  out[0] = corners[0];
  out[1] = corners[1];
  return true;
}

// Gives -1 when the Java call throws, which forEachListElement treats as a failure, not as an
// empty list. The list must not be null.
jint listSize(JNIEnv* env, jobject list) {
  const jint size = env->CallIntMethod(list, jniCache().listSize);
  return clearPendingJavaException(env) ? -1 : size;
}

// A get that throws and an element that is null both give null. The callbacks in this file reject
// null, so either one ends the walk. The caller deletes the returned local reference.
jobject listElement(JNIEnv* env, jobject list, jint index) {
  jobject element = env->CallObjectMethod(list, jniCache().listGet, index);
  if (clearPendingJavaException(env)) return nullptr;
  return element;
}

// Replaces the previous contents of out. After a false result it may still hold the points
// converted before the bad one, so callers must not use it then.
bool mapPointList(JNIEnv* env, jobject list, std::vector<Vector2<double>>& out) {
  out.clear();
  return forEachListElement(env, list, kMaxMarkerListSize, [&](jobject point) {
    Vector2<double> p;
    if (!mapPointToMeters(env, point, p)) return false;
    out.push_back(p);
    return true;
  });
}

void readFourInts(JNIEnv* env, jintArray array, jint out[4]) {
  // Zeroing first covers both the null array and the tail of a short one: {7, 9} gives 7, 9, 0, 0.
  // Elements after the fourth are ignored.
  std::fill(out, out + 4, 0);
  if (array == nullptr) return;
  const jsize n = std::min<jsize>(env->GetArrayLength(array), 4);
  if (n > 0) env->GetIntArrayRegion(array, 0, n, out);
  clearPendingJavaException(env);
}

ConvertedImage convertMarkerImage(JNIEnv* env, void* view, jobject markerImage) {
  ConvertedImage out;
  if (markerImage == nullptr) return out;
  const MarkerJniCache& m = markerCache();
  {
    // Called once per element of long lists (popup placements): no local
    // reference may outlive its read.
    LocalRef identifier(env, env->GetObjectField(markerImage, m.imageReuseIdentifier));
    out.reuseIdentifier = jstringToString(env, static_cast<jstring>(identifier.get()));
  }
  // A cached identifier costs no bitmap access: Add takes the cached image.
  if (QELMap_MarkerImageCache_IsBitmapStored(view, out.reuseIdentifier)) return out;
  LocalRef bitmap(env, env->GetObjectField(markerImage, m.imageBitmap));
  if (bitmap) out.image = bitmapToImage(env, bitmap.get());
  return out;
}

// A global reference keeps the bitmap alive until the destructor runs. The JNIEnv is stored as
// well and belongs to one thread, so lock() and the destructor must run on the thread that
// constructed the object.
BitmapLock::BitmapLock(JNIEnv* env, jobject bitmap) : mEnv(env), mBitmap(bitmap ? env->NewGlobalRef(bitmap) : nullptr) {}

BitmapLock::~BitmapLock() {
  // Unlocking needs the reference, so it comes before the delete. It happens only after a
  // successful lock(), because mLocked is set nowhere else.
  if (mLocked) AndroidBitmap_unlockPixels(mEnv, mBitmap);
  if (mBitmap) mEnv->DeleteGlobalRef(mBitmap);
}

bool BitmapLock::lock() {
  // Repeated calls reuse the first lock, so the single unlock in the destructor stays balanced.
  if (mLocked) return true;
  if (mBitmap == nullptr) return false;
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(mEnv, mBitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return false;
  if (info.format != ANDROID_BITMAP_FORMAT_RGBA_8888) return false;
  // The record's sizes are 16 and 32 bits; rows must hold their pixels.
  const uint64_t bytes = uint64_t(info.height) * info.stride;
  // The byte count is computed in 64 bits so that this test sees the true value: 65535 rows of
  // 262140 bytes are about 17 billion, which would wrap in 32 bits. A width of 100 needs a stride
  // of at least 400.
  if (info.width == 0 || info.height == 0 || info.width > UINT16_MAX || info.height > UINT16_MAX ||
      info.stride < uint64_t(info.width) * 4 || bytes > UINT32_MAX) {
    return false;
  }
  // True is the answer both when the method ID is absent and when the call throws. It is queried
  // before the pixels are locked, so no Java call runs during the lock.
  bool premultiplied = true;
  if (jniCache().bitmapIsPremultiplied) {
    premultiplied = mEnv->CallBooleanMethod(mBitmap, jniCache().bitmapIsPremultiplied) != JNI_FALSE;
    if (clearPendingJavaException(mEnv)) premultiplied = true;
  }
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(mEnv, mBitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS || pixels == nullptr) {
    return false;
  }
  // Set only now, after every early return, so a failed attempt leaves nothing to unlock and can
  // be repeated.
  mLocked = true;
  // The casts lose nothing because the limits were checked above. The size counts row padding: 100
  // by 50 pixels with a stride of 448 gives 22400 bytes, not 20000.
  mImage.width = static_cast<uint16_t>(info.width);
  mImage.height = static_cast<uint16_t>(info.height);
  mImage.stride = info.stride;
  mImage.bitsPerPixel = 32;
  mImage.pixels = static_cast<uint8_t*>(pixels);
  mImage.size = static_cast<uint32_t>(bytes);
  mImage.premultiplied = premultiplied ? 1 : 0;
  return true;
}

std::shared_ptr<Image> lockBitmapProvider(void* userData) {
  auto* lock = static_cast<BitmapLock*>(userData);
  // Null user data, a missing bitmap and an unsupported format all give a null image. The
  // BitmapLock must outlive the use of the returned image, whose pixel pointer is valid only while
  // the lock is held.
  if (lock == nullptr || !lock->lock()) return nullptr;
  // Describes the locked pixels; the engine copies them before the lock goes.
  return std::make_shared<Image>(lock->image());
}

std::unique_ptr<QELMaskOptions> convertMaskItem(JNIEnv* env, jobject item) {
  if (item == nullptr) return nullptr;
  const MarkerJniCache& m = markerCache();
  // The temporary LocalRef lives until the end of this full statement, so the string reference is
  // still valid while its characters are copied.
  const std::string id =
      jstringToString(env, static_cast<jstring>(LocalRef(env, env->GetObjectField(item, m.maskBaseId)).get()));
  // The class reference is tested first because IsInstanceOf needs a real class; without one, this
  // kind is skipped.
  if (m.polygonMaskClass && env->IsInstanceOf(item, m.polygonMaskClass)) {
    LocalRef data(env, env->GetObjectField(item, m.polygonMaskData));
    if (!data) return nullptr;
    auto out = std::make_unique<QELMaskPolygonOptions>(id);
    LocalRef points(env, env->GetObjectField(data.get(), m.polygonMaskPoints));
    // One bad point discards the whole mask. A null list counts as empty and is accepted, leaving
    // the polygon without points.
    if (!mapPointList(env, points.get(), out->points)) return nullptr;
    // The alpha byte moves from the front to the end: 0x80FF0000 becomes {255, 0, 0, 128}.
    out->strokeColor = argbToColor(env->GetIntField(data.get(), m.polygonMaskStrokeColor));
    out->strokeWidth = env->GetFloatField(data.get(), m.polygonMaskStrokeWidth);
    out->withSpline = env->GetBooleanField(data.get(), m.polygonMaskWithSpline) != JNI_FALSE;
    out->innerGlowColor = argbToColor(env->GetIntField(data.get(), m.polygonMaskInnerGlowColor));
    out->innerGlowSizeDp = env->GetFloatField(data.get(), m.polygonMaskInnerGlowSizeDp);
    out->innerGlowSizeMeter = env->GetFloatField(data.get(), m.polygonMaskInnerGlowSizeMeter);
    out->innerGlowStartAlpha = env->GetFloatField(data.get(), m.polygonMaskInnerGlowStartAlpha);
    out->innerGlowEndAlpha = env->GetFloatField(data.get(), m.polygonMaskInnerGlowEndAlpha);
    return out;
  }
  if (m.circleMaskClass && env->IsInstanceOf(item, m.circleMaskClass)) {
    LocalRef data(env, env->GetObjectField(item, m.circleMaskData));
    if (!data) return nullptr;
    auto out = std::make_unique<QELMaskCircleOptions>(id);
    LocalRef position(env, env->GetObjectField(data.get(), m.circleMaskPosition));
    if (!mapPointToMeters(env, position.get(), out->center)) return nullptr;
    out->radius = env->GetFloatField(data.get(), m.circleMaskRadius);
    out->fillColor = argbToColor(env->GetIntField(data.get(), m.circleMaskFillColor));
    LocalRef gradient(env, env->GetObjectField(data.get(), m.circleMaskFillGradient));
    // Stops are kept in list order. A null gradient list is accepted and leaves only the fill
    // colour, while a null stop rejects the mask.
    const bool ok = forEachListElement(env, gradient.get(), kMaxMarkerListSize, [&](jobject stop) {
      if (stop == nullptr) return false;
      out->fillGradient.push_back(
          {env->GetFloatField(stop, m.gradientPosition), argbToColor(env->GetIntField(stop, m.gradientColor))});
      return true;
    });
    if (!ok) return nullptr;
    return out;
  }
  return nullptr;
}

void readLineStyle(JNIEnv* env, jobject style, QELMarkerRouteLineOptions::LineStyle& out) {
  // Resetting first means a reused record keeps nothing from an earlier style, and a null style
  // yields the defaults.
  out = {};
  if (style == nullptr) return;
  const MarkerJniCache& m = markerCache();
  out.width = env->GetFloatField(style, m.lineWidth);
  out.outlineWidth = env->GetFloatField(style, m.lineOutlineWidth);
  out.height = env->GetFloatField(style, m.lineHeight);
  out.colorBasic = argbToColor(env->GetIntField(style, m.lineColorBasic));
  out.colorPassed = argbToColor(env->GetIntField(style, m.lineColorPassed));
  out.oppositeColor = argbToColor(env->GetIntField(style, m.lineOppositeColor));
  out.outlineColorBasic = argbToColor(env->GetIntField(style, m.lineOutlineColorBasic));
  out.outlineColorPassed = argbToColor(env->GetIntField(style, m.lineOutlineColorPassed));
  out.oppositeOutlineColor = argbToColor(env->GetIntField(style, m.lineOppositeOutLineColor));
  out.shadowColor = argbToColor(env->GetIntField(style, m.lineShadowColor));
  out.hasGlowEffect = env->GetBooleanField(style, m.lineHasGlowEffect) != JNI_FALSE;
  out.hasGradientEffect = env->GetBooleanField(style, m.lineHasGradientEffect) != JNI_FALSE;
  jint colors[4];
  LocalRef congestion(env, env->GetObjectField(style, m.lineColorCongestion));
  // The buffer is used twice, which works because readFourInts clears it on entry. A two-colour
  // array leaves the last two entries at 0, which argbToColor turns into fully transparent black.
  readFourInts(env, static_cast<jintArray>(congestion.get()), colors);
  for (int i = 0; i < 4; ++i) out.colorCongestion[i] = argbToColor(colors[i]);
  LocalRef outline(env, env->GetObjectField(style, m.lineOutlineColorCongestion));
  readFourInts(env, static_cast<jintArray>(outline.get()), colors);
  for (int i = 0; i < 4; ++i) out.outlineColorCongestion[i] = argbToColor(colors[i]);
}

void readTurnArrowStyle(JNIEnv* env, jobject style, QELMarkerRouteLineOptions::TurnArrowStyle& out) {
  out = {};
  if (style == nullptr) return;
  const MarkerJniCache& m = markerCache();
  out.width = env->GetFloatField(style, m.arrowWidth);
  out.outlineWidth = env->GetFloatField(style, m.arrowOutlineWidth);
  out.length = env->GetFloatField(style, m.arrowLength);
  out.headSize = env->GetFloatField(style, m.arrowHeadSize);
  out.color = argbToColor(env->GetIntField(style, m.arrowColor));
  out.outlineColor = argbToColor(env->GetIntField(style, m.arrowOutlineColor));
  // The record keeps 16 bits, so counts from 0 to 65535 pass unchanged.
  out.maxCountShow = static_cast<uint16_t>(env->GetIntField(style, m.arrowMaxCountShow));
}

void readGuideStyle(JNIEnv* env, jobject style, QELMarkerLocationOptions::LocationGuideStyle& out) {
  out = {};
  if (style == nullptr) return;
  const MarkerJniCache& m = markerCache();
  out.fillColor = argbToColor(env->GetIntField(style, m.guideFillColor));
  out.strokeColor = argbToColor(env->GetIntField(style, m.guideStrokeColor));
  out.strokeWidth = env->GetFloatField(style, m.guideStrokeWidth);
  out.lineWidth = env->GetFloatField(style, m.guideLineWidth);
  jint dash[4];
  LocalRef array(env, env->GetObjectField(style, m.guideLineDash));
  readFourInts(env, static_cast<jintArray>(array.get()), dash);
  // Each dash entry is stored in one byte, so values from 0 to 255 pass unchanged and missing ones
  // stay 0.
  for (int i = 0; i < 4; ++i) out.lineDash[i] = static_cast<uint8_t>(dash[i]);
}

// Appends to out without clearing it, so callers should pass an empty record. The lists are read
// in the order points, links, maneuvers, and a failure skips those that remain, leaving out partly
// filled.
bool readRouteLists(JNIEnv* env, jobject points, jobject links, jobject maneuvers, RouteLists& out) {
  const MarkerJniCache& m = markerCache();
  const JniCache& c = jniCache();
  const bool pointsOk = forEachListElement(env, points, kMaxMarkerListSize, [&](jobject p) {
    if (p == nullptr) return false;
    out.points.emplace_back(env->GetDoubleField(p, c.meterPointX), env->GetDoubleField(p, c.meterPointY));
    return true;
  });
  const bool linksOk = pointsOk && forEachListElement(env, links, kMaxMarkerListSize, [&](jobject l) {
    if (l == nullptr) return false;
    QELRouteLink link;
    link.startIndex = env->GetIntField(l, m.linkStartIndex);
    link.endIndex = env->GetIntField(l, m.linkEndIndex);
    // Java has no unsigned int, so the bits are reinterpreted: -1 arrives as 4294967295.
    link.krvLinkId = static_cast<uint32_t>(env->GetIntField(l, m.linkKrvLinkId));
    link.congestion = static_cast<uint16_t>(env->GetIntField(l, m.linkCongestion));
    out.links.push_back(link);
    return true;
  });
  return linksOk && forEachListElement(env, maneuvers, kMaxMarkerListSize, [&](jobject v) {
           if (v == nullptr) return false;
           QELRouteManeuver maneuver;
           maneuver.pointIndex = env->GetIntField(v, m.maneuverPointIndex);
           maneuver.code = static_cast<uint16_t>(env->GetIntField(v, m.maneuverCode));
           out.maneuvers.push_back(maneuver);
           return true;
         });
}

}  // namespace qel::jni
