// The instance natives of the marker classes and the two mask item classes:
// each reads its object's marker handle (a mask item's is its owner's),
// converts its arguments and calls one marker function. The C results are
// not reported to Java; a native on a marker that is not added does nothing.
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "jni/JniCache.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "jni/MarkerJni.h"
#include "qel/QELMarkerAPI.h"

namespace qel::jni {
namespace {

// Reads the field that finishAdd fills and nativeRemove clears, so null means the marker is not on
// a map. Most setters pass the result straight on; the ones that test it first do so to skip work
// or to avoid clearing a field for nothing.
void* handleOf(JNIEnv* env, jobject marker) {
  return nativePointerField<void>(env, marker, markerCache().baseNativeClass);
}

// A mask item's owner handle and its id.
struct MaskItemTarget {
  // Stays null while the item has no owner, or while its owner has not been added.
  void* handle = nullptr;
  std::string id;
};
// A mask item has no handle of its own, so it is addressed by two values: the mask marker it
// belongs to and its id within that marker. The id is read even without an owner, so the result is
// filled the same way in both cases.
MaskItemTarget maskItemTarget(JNIEnv* env, jobject item) {
  const MarkerJniCache& m = markerCache();
  MaskItemTarget t;
  LocalRef owner(env, env->GetObjectField(item, m.maskBaseMarker));
  if (owner) t.handle = handleOf(env, owner.get());
  t.id = jstringToString(env, static_cast<jstring>(LocalRef(env, env->GetObjectField(item, m.maskBaseId)).get()));
  return t;
}

// The point is returned by value, so success has to travel separately in ok, which is written on
// each call. When ok is false the returned point means nothing, and callers must not pass it on.
Vector2<double> meters(JNIEnv* env, jobject point, bool& ok) {
  Vector2<double> p;
  ok = mapPointToMeters(env, point, p);
  return p;
}

// A null image gives an empty string, which lets locationSetIcon and popupAddPlacement call this
// without a test of their own. It reads only the identifier and leaves the bitmap alone.
std::string reuseIdentifierOf(JNIEnv* env, jobject markerImage) {
  if (markerImage == nullptr) return std::string();
  return jstringToString(
      env, static_cast<jstring>(LocalRef(env, env->GetObjectField(markerImage, markerCache().imageReuseIdentifier)).get()));
}

// An image with a bitmap: nothing for a null image, a 0 handle or a null
// bitmap; otherwise set(handle, identifier, lock) with a lock the engine
// takes only when its cache lacks the identifier.
template <typename Set>
void imageWithBitmap(JNIEnv* env, jobject thiz, jobject markerImage, Set&& set) {
  // Read first, so that a marker that is not added returns before its strings and bitmap are
  // fetched.
  void* handle = handleOf(env, thiz);
  if (markerImage == nullptr || handle == nullptr) return;
  const std::string identifier = reuseIdentifierOf(env, markerImage);
  LocalRef bitmap(env, env->GetObjectField(markerImage, markerCache().imageBitmap));
  if (!bitmap) return;
  // The lock lives in this frame, so set has to finish with the pointer before it returns and must
  // not store it. Locals are destroyed in reverse order: the lock goes first, while the bitmap
  // reference it was built on is still valid.
  BitmapLock lock(env, bitmap.get());
  set(handle, identifier, &lock);
}

// QELMarkerBase.

jint nativeGetId(JNIEnv* env, jobject thiz) {
  // A failed lookup and a marker that is not added both report 0. The unsigned id is cast to a
  // signed Java int, so one above 2,147,483,647 shows up negative: 4,294,967,295 becomes -1.
  return guardNative(jint(0), [&] {
    unsigned int id = 0;
    return QELMap_Marker_GetID(handleOf(env, thiz), id) ? static_cast<jint>(id) : jint(0);
  });
}
// The plain-value setters follow this shape. The handle is read afresh on each call and not kept,
// so a setter called after nativeRemove gets null and not the old pointer.
void baseSetVisible(JNIEnv* env, jobject thiz, jboolean v) { QELMap_Marker_SetVisible(handleOf(env, thiz), v); }
void baseSetTouchable(JNIEnv* env, jobject thiz, jboolean v) { QELMap_Marker_SetTouchable(handleOf(env, thiz), v); }
void baseSetShowPriority(JNIEnv* env, jobject thiz, jfloat v) {
  QELMap_Marker_SetShowPriority(handleOf(env, thiz), v);
}
// The null test makes a second remove harmless: the first one cleared the field, so the next
// returns at once.
void nativeRemove(JNIEnv* env, jobject thiz) {
  void* handle = handleOf(env, thiz);
  if (handle == nullptr) return;
  QELMap_Marker_Remove(handle);
  // Without this, later setters would pass on the handle of a marker that is gone, and claim would
  // refuse the object for good, since it accepts only objects whose field is 0.
  setNativePointerField(env, thiz, markerCache().baseNativeClass, nullptr);
}
void baseSetRenderOrder(JNIEnv* env, jobject thiz, jint v) { QELMap_Marker_SetRenderOrder(handleOf(env, thiz), v); }
// Narrows both levels to a byte just as readHeader does for an add, so the two ways of setting
// them agree; 256 would turn into 0.
void baseSetViewLevel(JNIEnv* env, jobject thiz, jint minLevel, jint maxLevel) {
  QELMap_Marker_SetViewLevel(handleOf(env, thiz), static_cast<unsigned char>(minLevel),
                             static_cast<unsigned char>(maxLevel));
}

// QELMarkerPoint.

void pointSetPosition(JNIEnv* env, jobject thiz, jobject position) {
  bool ok = false;
  const Vector2<double> p = meters(env, position, ok);
  if (ok) QELMap_MarkerPoint_SetPosition(handleOf(env, thiz), p);
}
// The text goes over as a pointer and a byte count, not as a character count: a letter that takes
// three bytes counts as three. bytes is a local, so the pointer is good only during the call.
void pointSetText(JNIEnv* env, jobject thiz, jstring text) {
  guardNative([&] {
    const std::string bytes = jstringToString(env, text);
    QELMap_MarkerPoint_SetText(handleOf(env, thiz), bytes.data(), static_cast<unsigned int>(bytes.size()));
  });
}
// Null, or an image without a bitmap, keeps the current icon; this setter can't remove one. The
// identifier and the unopened lock go to the engine together, so pixels are touched only if the
// identifier is not cached yet.
void pointSetIcon(JNIEnv* env, jobject thiz, jobject icon) {
  guardNative([&] {
    imageWithBitmap(env, thiz, icon, [](void* h, const std::string& id, BitmapLock* lock) {
      QELMap_MarkerPoint_SetReuseIdentifierAndImage(h, id, lock, lockBitmapProvider);
    });
  });
}
void pointSetIconSize(JNIEnv* env, jobject thiz, jfloat w, jfloat h) {
  QELMap_MarkerPoint_SetIconSize(handleOf(env, thiz), w, h);
}
void pointSetAnchor(JNIEnv* env, jobject thiz, jfloat x, jfloat y) {
  QELMap_MarkerPoint_SetIconAnchor(handleOf(env, thiz), x, y);
}
// Uses the same unchecked cast as nativeAddPoint, so the Java constants and the enum have to
// change together.
void pointSetRenderType(JNIEnv* env, jobject thiz, jint type) {
  QELMap_MarkerPoint_SetRenderType(handleOf(env, thiz), static_cast<PointMarkerRenderType>(type));
}
// Colors arrive as one packed Java int, with alpha in the top byte, and go through argbToColor
// just as in the add.
void pointSetFillColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerPoint_SetFillColor(handleOf(env, thiz), argbToColor(c));
}
void pointSetStrokeColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerPoint_SetStrokeColor(handleOf(env, thiz), argbToColor(c));
}
void pointSetStrokeWidth(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerPoint_SetStrokeWidth(handleOf(env, thiz), v); }
void pointSetFontSize(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerPoint_SetFontSize(handleOf(env, thiz), v); }
void pointSetRotation(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerPoint_SetRotation(handleOf(env, thiz), v); }
void pointSetTextOffset(JNIEnv* env, jobject thiz, jfloat x, jfloat y) {
  QELMap_MarkerPoint_SetTextOffset(handleOf(env, thiz), x, y);
}
void pointSetAnimationEnabled(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPoint_SetAnimationEnabled(handleOf(env, thiz), v);
}
void pointSetGrade(JNIEnv* env, jobject thiz, jint v) { QELMap_MarkerPoint_SetGrade(handleOf(env, thiz), v); }
void pointSetCoverPoi(JNIEnv* env, jobject thiz, jboolean v) { QELMap_MarkerPoint_SetCoverPoi(handleOf(env, thiz), v); }
void pointSetOverlapTestEnabled(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPoint_SetOverlapTestEnabled(handleOf(env, thiz), v);
}
void pointSetOverlapAllowOption(JNIEnv* env, jobject thiz, jint v) {
  QELMap_MarkerPoint_SetOverlapAllowOption(handleOf(env, thiz), v);
}
void pointSetBlockIconScale(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPoint_SetBlockIconScale(handleOf(env, thiz), v);
}
void pointSetBlockLabelScale(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPoint_SetBlockLabelScale(handleOf(env, thiz), v);
}

// QELMarkerGround.

void groundSetBounds(JNIEnv* env, jobject thiz, jobject bounds) {
  Vector2<double> corners[2];
  if (mapBoundsToMeters(env, bounds, corners)) QELMap_MarkerGround_SetBounds(handleOf(env, thiz), corners);
}
// Has the same rule as pointSetIcon: an image without a bitmap leaves the shown one in place.
void groundSetImage(JNIEnv* env, jobject thiz, jobject image) {
  guardNative([&] {
    imageWithBitmap(env, thiz, image, [](void* h, const std::string& id, BitmapLock* lock) {
      QELMap_MarkerGround_SetReuseIdentifierAndImage(h, id, lock, lockBitmapProvider);
    });
  });
}

// QELMarkerCircle.

void circleSetPosition(JNIEnv* env, jobject thiz, jobject position) {
  bool ok = false;
  const Vector2<double> p = meters(env, position, ok);
  if (ok) QELMap_MarkerCircle_SetPosition(handleOf(env, thiz), p);
}
// The radius is passed on unchanged, as in nativeAddCircle; negative values are not filtered out
// here.
void circleSetRadius(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerCircle_SetRadius(handleOf(env, thiz), v); }
void circleSetVisibleRadius(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerCircle_SetVisibleRadius(handleOf(env, thiz), v);
}
void circleSetFillColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerCircle_SetFillColor(handleOf(env, thiz), argbToColor(c));
}
void circleSetStrokeColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerCircle_SetStrokeColor(handleOf(env, thiz), argbToColor(c));
}
void circleSetStrokeWidth(JNIEnv* env, jobject thiz, jfloat v) {
  QELMap_MarkerCircle_SetStrokeWidth(handleOf(env, thiz), v);
}

// QELMarkerPolygon.

void polygonSetPoints(JNIEnv* env, jobject thiz, jobject list) {
  guardNative([&] {
    std::vector<Vector2<double>> points;
    if (!mapPointList(env, list, points) || points.empty()) return;
    QELMap_MarkerPolygon_SetPoints(handleOf(env, thiz), points.data(), static_cast<unsigned short>(points.size()));
  });
}
void polygonSetFillColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerPolygon_SetFillColor(handleOf(env, thiz), argbToColor(c));
}
void polygonSetStrokeColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerPolygon_SetStrokeColor(handleOf(env, thiz), argbToColor(c));
}
void polygonSetStrokeWidth(JNIEnv* env, jobject thiz, jfloat v) {
  QELMap_MarkerPolygon_SetStrokeWidth(handleOf(env, thiz), v);
}

// QELMarkerPolyline.

void polylineSetPoints(JNIEnv* env, jobject thiz, jobject list) {
  guardNative([&] {
    std::vector<Vector2<double>> points;
    if (!mapPointList(env, list, points) || points.empty()) return;
    QELMap_MarkerPolyline_SetPoints(handleOf(env, thiz), points.data(), static_cast<unsigned short>(points.size()));
  });
}
// Differs from the other single-image setters in that null has a meaning. Three cases follow: null
// clears the pattern, an image with a bitmap replaces it, and an image whose bitmap is null
// changes nothing.
void polylineSetIcon(JNIEnv* env, jobject thiz, jobject icon) {
  guardNative([&] {
    // A null image clears the pattern.
    if (icon == nullptr) {
      // Clearing can't go through imageWithBitmap, which returns early on a null image, so the
      // call is made here with an empty identifier and no lock.
      QELMap_MarkerPolyline_SetReuseIdentifierAndImage(handleOf(env, thiz), std::string(), nullptr,
                                                       lockBitmapProvider);
      return;
    }
    imageWithBitmap(env, thiz, icon, [](void* h, const std::string& id, BitmapLock* lock) {
      QELMap_MarkerPolyline_SetReuseIdentifierAndImage(h, id, lock, lockBitmapProvider);
    });
  });
}
void polylineSetFillColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerPolyline_SetFillColor(handleOf(env, thiz), argbToColor(c));
}
void polylineSetStrokeColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerPolyline_SetStrokeColor(handleOf(env, thiz), argbToColor(c));
}
void polylineSetStrokeWidth(JNIEnv* env, jobject thiz, jfloat v) {
  QELMap_MarkerPolyline_SetStrokeWidth(handleOf(env, thiz), v);
}
void polylineSetLineWidth(JNIEnv* env, jobject thiz, jfloat v) {
  QELMap_MarkerPolyline_SetLineWidth(handleOf(env, thiz), v);
}
// A null array keeps the present dash style; to change it, Java has to pass an array.
void polylineLineDashStyle(JNIEnv* env, jobject thiz, jintArray dash) {
  if (dash == nullptr) return;
  jint values[4];
  readFourInts(env, dash, values);
  // Keeps the low 8 bits of each value, as nativeAddPolyline does, so 260 gives 4 on both paths.
  const unsigned char bytes[4] = {static_cast<unsigned char>(values[0]), static_cast<unsigned char>(values[1]),
                                  static_cast<unsigned char>(values[2]), static_cast<unsigned char>(values[3])};
  QELMap_MarkerPolyline_SetLineDashStyle(handleOf(env, thiz), bytes);
}

// QELMarkerRouteLine.

void routeSetRouteData(JNIEnv* env, jobject thiz, jobject points, jobject links, jobject maneuvers, jint opposite) {
  guardNative([&] {
    RouteLists lists;
    if (!readRouteLists(env, points, links, maneuvers, lists)) return;
    // The record borrows from lists, which lives until the lambda ends; its pointers must not be
    // used after the call below.
    QELMarkerRouteLineOptions::RouteData data;
    data.points = lists.points.data();
    data.pointCount = static_cast<uint16_t>(lists.points.size());
    data.links = lists.links.data();
    data.linkCount = static_cast<uint16_t>(lists.links.size());
    data.maneuvers = lists.maneuvers.data();
    data.maneuverCount = static_cast<uint16_t>(lists.maneuvers.size());
    data.oppositePointIndex = opposite;
    QELMap_MarkerRouteLine_SetRouteData(handleOf(env, thiz), data);
  });
}
void routeSetShowTurnArrow(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerRouteLine_ShowTurnArrow(handleOf(env, thiz), v);
}
void routeSetDirectionIndicator(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerRouteLine_ShowDirectionIndicator(handleOf(env, thiz), v);
}
void routeSetTraffic(JNIEnv* env, jobject thiz, jboolean v) { QELMap_MarkerRouteLine_ShowTraffic(handleOf(env, thiz), v); }
// Java's passing position is the same value that nativeAddRouteLine stores as progressPos, under
// another name.
void routeSetPassingPosition(JNIEnv* env, jobject thiz, jfloat v) {
  QELMap_MarkerRouteLine_SetProgressPos(handleOf(env, thiz), v);
}
// Null is turned away here so that a style holding only its constructed values can't overwrite the
// one in use. A style that is given replaces the old one as a whole, not field by field.
void routeSetLineStyle(JNIEnv* env, jobject thiz, jobject style) {
  if (style == nullptr) return;
  QELMarkerRouteLineOptions::LineStyle s;
  readLineStyle(env, style, s);
  QELMap_MarkerRouteLine_SetLineStyle(handleOf(env, thiz), s);
}
// Ignores null for the same reason as routeSetLineStyle.
void routeSetTurnArrowStyle(JNIEnv* env, jobject thiz, jobject style) {
  if (style == nullptr) return;
  QELMarkerRouteLineOptions::TurnArrowStyle s;
  readTurnArrowStyle(env, style, s);
  QELMap_MarkerRouteLine_SetTurnArrowStyle(handleOf(env, thiz), s);
}
// The style is sent from inside imageWithBitmap, so a new size, interval or alpha takes effect
// only if the style also carries an image with a bitmap. With a null image or bitmap the whole
// change is dropped, although nativeAddRouteLine accepts such a style.
void routeSetDirectionIndicatorStyle(JNIEnv* env, jobject thiz, jobject style) {
  guardNative([&] {
    if (style == nullptr) return;
    const MarkerJniCache& m = markerCache();
    LocalRef image(env, env->GetObjectField(style, m.directionImage));
    QELMarkerRouteLineOptions::DirectionIndicatorStyle s;
    s.size = env->GetFloatField(style, m.directionSize);
    s.interval = env->GetFloatField(style, m.directionInterval);
    s.alpha = env->GetFloatField(style, m.directionAlpha);
    // Capturing s by reference works because the callback runs before imageWithBitmap returns.
    // Only the identifier is put into s; the pixels travel separately through the lock.
    imageWithBitmap(env, thiz, image.get(), [&](void* h, const std::string& id, BitmapLock* lock) {
      s.reuseIdentifier = id;
      QELMap_MarkerRouteLine_SetDirectionIndicatorStyle(h, s, lock, lockBitmapProvider);
    });
  });
}

// QELMarkerLocation.

void locationSetPosition(JNIEnv* env, jobject thiz, jobject position) {
  bool ok = false;
  const Vector2<double> p = meters(env, position, ok);
  if (ok) QELMap_MarkerLocation_SetPosition(handleOf(env, thiz), p);
}
// Does not use imageWithBitmap, because either image may be missing without stopping the other.
// The engine is told about both sides each time: an absent one arrives as an empty identifier with
// a null lock, so Java has to pass both images even when it changes one.
void locationSetIcon(JNIEnv* env, jobject thiz, jobject icon, jobject icon3D) {
  guardNative([&] {
    void* handle = handleOf(env, thiz);
    if (handle == nullptr) return;
    const jfieldID bitmapField = markerCache().imageBitmap;
    LocalRef bitmap(env, icon ? env->GetObjectField(icon, bitmapField) : nullptr);
    LocalRef bitmap3D(env, icon3D ? env->GetObjectField(icon3D, bitmapField) : nullptr);
    // The lock exists only if there is a bitmap to lock. Both locks are declared after the bitmap
    // references and are therefore destroyed before them.
    std::unique_ptr<BitmapLock> lock = bitmap ? std::make_unique<BitmapLock>(env, bitmap.get()) : nullptr;
    std::unique_ptr<BitmapLock> lock3D = bitmap3D ? std::make_unique<BitmapLock>(env, bitmap3D.get()) : nullptr;
    // The two identifier strings are temporaries that last until this call has returned.
    QELMap_MarkerLocation_SetReuseIdentifierAndImage(handle, reuseIdentifierOf(env, icon),
                                                     reuseIdentifierOf(env, icon3D), lock.get(), lock3D.get(),
                                                     lockBitmapProvider);
  });
}
// A null model is not ignored: the engine is still called, with an info record whose fields were
// left as constructed. With a model, both paths are copied into strings, so the Java references
// can go before the call.
void locationSet3DModelIcon(JNIEnv* env, jobject thiz, jobject model) {
  guardNative([&] {
    QELObect3DInfo info;
    if (model != nullptr) {
      const MarkerJniCache& m = markerCache();
      info.path = jstringToString(env, static_cast<jstring>(LocalRef(env, env->GetObjectField(model, m.modelPath)).get()));
      info.texturePath =
          jstringToString(env, static_cast<jstring>(LocalRef(env, env->GetObjectField(model, m.modelTexturePath)).get()));
    }
    QELMap_MarkerLocation_SetObect3D(handleOf(env, thiz), info);
  });
}
void locationSetIconSize(JNIEnv* env, jobject thiz, jfloat w, jfloat h) {
  QELMap_MarkerLocation_SetIconSize(handleOf(env, thiz), w, h);
}
void locationSetBearing(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerLocation_SetBearing(handleOf(env, thiz), v); }
void locationSetShowGuide(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerLocation_SetShowGuide(handleOf(env, thiz), v);
}
// Null keeps the present guide style; as with the route styles, a given one replaces all of its
// values.
void locationSetGuideStyle(JNIEnv* env, jobject thiz, jobject style) {
  if (style == nullptr) return;
  QELMarkerLocationOptions::LocationGuideStyle s;
  readGuideStyle(env, style, s);
  QELMap_MarkerLocation_SetGuideStyle(handleOf(env, thiz), s);
}
// Shares the unchecked enum cast with nativeAddLocation, so a new Java mode needs its enumerator
// on this side.
void locationSetRenderMode(JNIEnv* env, jobject thiz, jint v) {
  QELMap_MarkerLocation_SetRenderMode(handleOf(env, thiz), static_cast<eMarkerLocationRenderMode>(v));
}

// QELMarkerPopup.

void popupSetPosition(JNIEnv* env, jobject thiz, jobject position) {
  bool ok = false;
  const Vector2<double> p = meters(env, position, ok);
  if (ok) QELMap_MarkerPopup_SetPosition(handleOf(env, thiz), p);
}
// Adds one placement to a popup that is already on the map, reading the fields that nativeAddPopup
// reads for each list element. Here the placement is added even without an image or a bitmap; only
// a null placement is dropped.
void popupAddPlacement(JNIEnv* env, jobject thiz, jobject placement) {
  guardNative([&] {
    if (placement == nullptr) return;
    void* handle = handleOf(env, thiz);
    const MarkerJniCache& m = markerCache();
    QELPopupPlacement p;
    p.viewDisplayWidth = env->GetFloatField(placement, m.placementWidth);
    p.viewDisplayHeight = env->GetFloatField(placement, m.placementHeight);
    p.viewAnchorX = env->GetFloatField(placement, m.placementAnchorX);
    p.viewAnchorY = env->GetFloatField(placement, m.placementAnchorY);
    p.viewOffsetX = env->GetFloatField(placement, m.placementOffsetX);
    p.viewOffsetY = env->GetFloatField(placement, m.placementOffsetY);
    LocalRef image(env, env->GetObjectField(placement, m.placementViewImage));
    p.reuseIdentifier = reuseIdentifierOf(env, image.get());
    // Asks the engine first whether it already stores a bitmap under this identifier. If it does,
    // the costly pixel conversion is skipped and viewImage stays null, leaving the identifier to
    // name the image.
    if (image && !QELMap_MarkerImageCache_IsBitmapStoredByMarkerHandle(handle, p.reuseIdentifier)) {
      LocalRef bitmap(env, env->GetObjectField(image.get(), m.imageBitmap));
      // bitmapToImage hands over sole ownership; release passes it to the shared_ptr, which has to
      // be given the matching ImageDeleter by hand.
      if (bitmap) p.viewImage = std::shared_ptr<Image>(bitmapToImage(env, bitmap.get()).release(), ImageDeleter());
    }
    QELMap_MarkerPopup_AddPlacement(handle, p);
  });
}
// Null or an image without a bitmap leaves the popup's view as it is.
void popupSetViewImage(JNIEnv* env, jobject thiz, jobject image) {
  guardNative([&] {
    imageWithBitmap(env, thiz, image, [](void* h, const std::string& id, BitmapLock* lock) {
      QELMap_MarkerPopup_ReuseIdentifierAndViewImage(h, id, lock, lockBitmapProvider);
    });
  });
}
void popupSetViewAnchor(JNIEnv* env, jobject thiz, jfloat x, jfloat y) {
  QELMap_MarkerPopup_SetViewAnchor(handleOf(env, thiz), x, y);
}
void popupSetViewSize(JNIEnv* env, jobject thiz, jfloat w, jfloat h) {
  QELMap_MarkerPopup_SetViewSize(handleOf(env, thiz), w, h);
}
void popupSetViewOffset(JNIEnv* env, jobject thiz, jfloat x, jfloat y) {
  QELMap_MarkerPopup_SetViewOffset(handleOf(env, thiz), x, y);
}
void popupSetOverlapTestEnabled(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPopup_SetOverlapTestEnabled(handleOf(env, thiz), v);
}
void popupSetAnimationEnabled(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPopup_SetAnimationEnabled(handleOf(env, thiz), v);
}
void popupSetPerspectiveEnabled(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPopup_SetPerspectiveEnabled(handleOf(env, thiz), v);
}
void popupSetAltitude(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerPopup_SetAltitude(handleOf(env, thiz), v); }
void popupSetScale(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerPopup_SetScale(handleOf(env, thiz), v); }
void popupSetAlpha(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerPopup_SetAlpha(handleOf(env, thiz), v); }
void popupSetRotation(JNIEnv* env, jobject thiz, jfloat v) { QELMap_MarkerPopup_SetRotation(handleOf(env, thiz), v); }
// Both flags are set by one call, so Java has to send the current value of the one it does not
// want to change.
void popupSetInsideScreen(JNIEnv* env, jobject thiz, jboolean inside, jboolean once) {
  QELMap_MarkerPopup_SetInsideScreen(handleOf(env, thiz), inside, once);
}
void popupSetGrade(JNIEnv* env, jobject thiz, jint v) { QELMap_MarkerPopup_SetGrade(handleOf(env, thiz), v); }
void popupSetCoverPoi(JNIEnv* env, jobject thiz, jboolean v) { QELMap_MarkerPopup_SetCoverPoi(handleOf(env, thiz), v); }
void popupSetBlockViewBitmapScale(JNIEnv* env, jobject thiz, jboolean v) {
  QELMap_MarkerPopup_SetBlockViewBitmapScale(handleOf(env, thiz), v);
}

// QELMarkerMask.

void maskSetOutsideColor(JNIEnv* env, jobject thiz, jint c) {
  QELMap_MarkerMask_SetOutsideColor(handleOf(env, thiz), argbToColor(c));
}
// An item that can't be converted is skipped silently, just as in nativeAddMask. The record is
// passed by reference and freed when the lambda ends, so a pointer to it must not be kept past the
// call.
void maskAddMask(JNIEnv* env, jobject thiz, jobject item) {
  guardNative([&] {
    std::unique_ptr<QELMaskOptions> record = convertMaskItem(env, item);
    if (record) QELMap_MarkerMask_AddMask(handleOf(env, thiz), *record);
  });
}
// The mask is named by its id string alone, the same id that the setters of the mask items use to
// reach it.
void maskRemoveMask(JNIEnv* env, jobject thiz, jstring id) {
  guardNative([&] { QELMap_MarkerMask_RemoveMask(handleOf(env, thiz), jstringToString(env, id)); });
}

// PolygonMask and CircleMask: the owner's handle and the item's id.

template <typename F>
void onMaskItem(JNIEnv* env, jobject item, F&& call) {
  // Keeps the lookup of owner and id in one place for all mask item setters and runs them under
  // guardNative, which they need because the id is a string built on each call. call has to do its
  // work at once: the id it gets is a reference into t, which ends with this lambda.
  guardNative([&] {
    const MaskItemTarget t = maskItemTarget(env, item);
    call(t.handle, t.id);
  });
}

// An empty list is let through here, whereas polygonSetPoints refuses one. The vector is moved
// into the call, so no separate count has to be narrowed to 16 bits.
void polygonMaskSetPoints(JNIEnv* env, jobject thiz, jobject list) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) {
    std::vector<Vector2<double>> points;
    if (mapPointList(env, list, points)) QELMap_MarkerMaskPolygon_SetPoints(h, id, std::move(points));
  });
}
void polygonMaskSetStrokeColor(JNIEnv* env, jobject thiz, jint c) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) { QELMap_MarkerMaskPolygon_SetStrokeColor(h, id, argbToColor(c)); });
}
void polygonMaskSetStrokeWidth(JNIEnv* env, jobject thiz, jfloat v) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) { QELMap_MarkerMaskPolygon_SetStrokeWidth(h, id, v); });
}
void polygonMaskSetWithSpline(JNIEnv* env, jobject thiz, jboolean v) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) { QELMap_MarkerMaskPolygon_SetWithSpline(h, id, v); });
}
void polygonMaskSetInnerGlowColor(JNIEnv* env, jobject thiz, jint c) {
  onMaskItem(env, thiz,
             [&](void* h, const std::string& id) { QELMap_MarkerMaskPolygon_SetInnerGlowColor(h, id, argbToColor(c)); });
}
void polygonMaskSetInnerGlowSizeDp(JNIEnv* env, jobject thiz, jfloat v) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) { QELMap_MarkerMaskPolygon_SetInnerGlowSizeDp(h, id, v); });
}
void polygonMaskSetInnerGlowSizeMeter(JNIEnv* env, jobject thiz, jfloat v) {
  onMaskItem(env, thiz,
             [&](void* h, const std::string& id) { QELMap_MarkerMaskPolygon_SetInnerGlowSizeMeter(h, id, v); });
}
// Start and end alpha are set as a pair; Java has to pass both even when only one changes.
void polygonMaskSetInnerGlowAlpha(JNIEnv* env, jobject thiz, jfloat start, jfloat end) {
  onMaskItem(env, thiz,
             [&](void* h, const std::string& id) { QELMap_MarkerMaskPolygon_SetInnerGlowAlpha(h, id, start, end); });
}
// An unusable position leaves the circle where it is, although owner and id have been looked up by
// then.
void circleMaskSetPosition(JNIEnv* env, jobject thiz, jobject position) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) {
    bool ok = false;
    const Vector2<double> p = meters(env, position, ok);
    if (ok) QELMap_MarkerMaskCircle_SetPosition(h, id, p);
  });
}
void circleMaskSetRadius(JNIEnv* env, jobject thiz, jfloat v) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) { QELMap_MarkerMaskCircle_SetRadius(h, id, v); });
}
void circleMaskSetFillColor(JNIEnv* env, jobject thiz, jint c) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) { QELMap_MarkerMaskCircle_SetFillColor(h, id, argbToColor(c)); });
}
// Replaces the whole gradient or nothing: one null stop ends the walk, and the old gradient stays.
// Stops keep the order of the Java list, as nothing here sorts them or checks their positions.
void circleMaskSetFillGradient(JNIEnv* env, jobject thiz, jobject list) {
  onMaskItem(env, thiz, [&](void* h, const std::string& id) {
    const MarkerJniCache& m = markerCache();
    std::vector<QELGradientStop> stops;
    const bool ok = forEachListElement(env, list, kMaxMarkerListSize, [&](jobject stop) {
      if (stop == nullptr) return false;
      // Braces fill the stop in order, position first and color second, so the order of the fields
      // in QELGradientStop matters here.
      stops.push_back({env->GetFloatField(stop, m.gradientPosition), argbToColor(env->GetIntField(stop, m.gradientColor))});
      return true;
    });
    if (ok) QELMap_MarkerMaskCircle_SetFillGradient(h, id, std::move(stops));
  });
}

// Takes the Java name apart from the C++ name because several classes declare the same native,
// such as nativeSetPosition, while the functions here share one namespace. The cast to void* hides
// the parameter types from the compiler, so nobody checks that function and signature agree: an
// (F)V entry on a function taking jint would compile and then read a wrong value.
#define QEL_MARKER_NATIVE(javaName, function, sig) \
  { const_cast<char*>(javaName), const_cast<char*>(sig), reinterpret_cast<void*>(&function) }

// The count comes from the array's type, so it can't drift from the entries. The table keeps only
// a pointer, which is why each caller's array is static.
template <size_t N>
NativeTable table(const char* classPath, const JNINativeMethod (&methods)[N]) {
  return {classPath, methods, static_cast<int>(N)};
}

// Signatures used by more than one native. All three return void, in line with results not being
// reported to Java.
constexpr const char* kPoint = "(Lcom/hux/zarn/qel/data/QELMapPoint;)V";
constexpr const char* kImage = "(Lcom/hux/zarn/qel/map/marker/MarkerImage;)V";
constexpr const char* kList = "(Ljava/util/List;)V";

}  // namespace

// Registered on the base class, so these natives serve all marker kinds through inheritance and
// are left out of the tables below.
NativeTable markerBaseNatives() {
  static const JNINativeMethod methods[] = {
      QEL_JNI_NATIVE(nativeGetId, "()I"),
      QEL_MARKER_NATIVE("nativeSetVisible", baseSetVisible, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetTouchable", baseSetTouchable, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetShowPriority", baseSetShowPriority, "(F)V"),
      QEL_JNI_NATIVE(nativeRemove, "()V"),
      QEL_MARKER_NATIVE("nativeSetRenderOrder", baseSetRenderOrder, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetViewLevel", baseSetViewLevel, "(II)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerBase", methods);
}

// Entries are matched by name and signature, so their order is free. The two-float setters all
// share (FF)V, and a swapped function among them would go unnoticed until it ran.
NativeTable markerPointNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPosition", pointSetPosition, kPoint),
      QEL_MARKER_NATIVE("nativeSetText", pointSetText, "(Ljava/lang/String;)V"),
      QEL_MARKER_NATIVE("nativeSetIcon", pointSetIcon, kImage),
      QEL_MARKER_NATIVE("nativeSetIconSize", pointSetIconSize, "(FF)V"),
      QEL_MARKER_NATIVE("nativeSetAnchor", pointSetAnchor, "(FF)V"),
      QEL_MARKER_NATIVE("nativeSetRenderType", pointSetRenderType, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetFillColor", pointSetFillColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeColor", pointSetStrokeColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeWidth", pointSetStrokeWidth, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetFontSize", pointSetFontSize, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetRotation", pointSetRotation, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetTextOffset", pointSetTextOffset, "(FF)V"),
      QEL_MARKER_NATIVE("nativeSetAnimationEnabled", pointSetAnimationEnabled, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetGrade", pointSetGrade, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetCoverPoi", pointSetCoverPoi, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetOverlapTestEnabled", pointSetOverlapTestEnabled, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetOverlapAllowOption", pointSetOverlapAllowOption, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetBlockIconScale", pointSetBlockIconScale, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetBlockLabelScale", pointSetBlockLabelScale, "(Z)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerPoint", methods);
}

NativeTable markerGroundNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetBounds", groundSetBounds, "(Lcom/hux/zarn/qel/data/QELMapBounds;)V"),
      QEL_MARKER_NATIVE("nativeSetImage", groundSetImage, kImage),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerGround", methods);
}

NativeTable markerCircleNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPosition", circleSetPosition, kPoint),
      QEL_MARKER_NATIVE("nativeSetRadius", circleSetRadius, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetVisibleRadius", circleSetVisibleRadius, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetFillColor", circleSetFillColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeColor", circleSetStrokeColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeWidth", circleSetStrokeWidth, "(F)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerCircle", methods);
}

NativeTable markerPolygonNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPoints", polygonSetPoints, kList),
      QEL_MARKER_NATIVE("nativeSetFillColor", polygonSetFillColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeColor", polygonSetStrokeColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeWidth", polygonSetStrokeWidth, "(F)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerPolygon", methods);
}

NativeTable markerPolylineNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPoints", polylineSetPoints, kList),
      QEL_MARKER_NATIVE("nativeSetIcon", polylineSetIcon, kImage),
      QEL_MARKER_NATIVE("nativeSetFillColor", polylineSetFillColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeColor", polylineSetStrokeColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeWidth", polylineSetStrokeWidth, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetLineWidth", polylineSetLineWidth, "(F)V"),
      QEL_MARKER_NATIVE("nativeLineDashStyle", polylineLineDashStyle, "([I)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerPolyline", methods);
}

// The style classes are nested in the marker class, so their signatures join the names with $ and
// not with a slash. Route data takes three lists and an int, in the order points, links,
// maneuvers, opposite index.
NativeTable markerRouteLineNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetRouteData", routeSetRouteData, "(Ljava/util/List;Ljava/util/List;Ljava/util/List;I)V"),
      QEL_MARKER_NATIVE("nativeSetShowTurnArrow", routeSetShowTurnArrow, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetDirectionIndicator", routeSetDirectionIndicator, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetTraffic", routeSetTraffic, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetPassingPosition", routeSetPassingPosition, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetLineStyle", routeSetLineStyle,
                        "(Lcom/hux/zarn/qel/map/marker/QELMarkerRouteLine$LineStyle;)V"),
      QEL_MARKER_NATIVE("nativeSetTurnArrowStyle", routeSetTurnArrowStyle,
                        "(Lcom/hux/zarn/qel/map/marker/QELMarkerRouteLine$TurnArrowStyle;)V"),
      QEL_MARKER_NATIVE("nativeSetDirectionIndicatorStyle", routeSetDirectionIndicatorStyle,
                        "(Lcom/hux/zarn/qel/map/marker/QELMarkerRouteLine$DirectionIndicatorStyle;)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerRouteLine", methods);
}

// The icon native takes two images, so it needs its own signature and can't use kImage.
NativeTable markerLocationNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPosition", locationSetPosition, kPoint),
      QEL_MARKER_NATIVE("nativeSetIcon", locationSetIcon,
                        "(Lcom/hux/zarn/qel/map/marker/MarkerImage;Lcom/hux/zarn/qel/map/marker/MarkerImage;)V"),
      QEL_MARKER_NATIVE("nativeSet3DModelIcon", locationSet3DModelIcon, "(Lcom/hux/zarn/qel/map/marker/Marker3DModel;)V"),
      QEL_MARKER_NATIVE("nativeSetIconSize", locationSetIconSize, "(FF)V"),
      QEL_MARKER_NATIVE("nativeSetBearing", locationSetBearing, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetShowGuide", locationSetShowGuide, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetGuideStyle", locationSetGuideStyle,
                        "(Lcom/hux/zarn/qel/map/marker/QELMarkerLocation$LocationGuideStyle;)V"),
      QEL_MARKER_NATIVE("nativeSetRenderMode", locationSetRenderMode, "(I)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerLocation", methods);
}

// The (ZZ)V entry maps to the inside and once flags in that order; as both are booleans, a swap on
// either side would give no error.
NativeTable markerPopupNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPosition", popupSetPosition, kPoint),
      QEL_MARKER_NATIVE("nativeAddPlacement", popupAddPlacement,
                        "(Lcom/hux/zarn/qel/map/marker/QELMarkerPopup$PopupPlacement;)V"),
      QEL_MARKER_NATIVE("nativeSetViewImage", popupSetViewImage, kImage),
      QEL_MARKER_NATIVE("nativeSetViewAnchor", popupSetViewAnchor, "(FF)V"),
      QEL_MARKER_NATIVE("nativeSetViewSize", popupSetViewSize, "(FF)V"),
      QEL_MARKER_NATIVE("nativeSetViewOffset", popupSetViewOffset, "(FF)V"),
      QEL_MARKER_NATIVE("nativeSetOverlapTestEnabled", popupSetOverlapTestEnabled, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetAnimationEnabled", popupSetAnimationEnabled, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetPerspectiveEnabled", popupSetPerspectiveEnabled, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetAltitude", popupSetAltitude, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetScale", popupSetScale, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetAlpha", popupSetAlpha, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetRotation", popupSetRotation, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetInsideScreen", popupSetInsideScreen, "(ZZ)V"),
      QEL_MARKER_NATIVE("nativeSetGrade", popupSetGrade, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetCoverPoi", popupSetCoverPoi, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetBlockViewBitmapScale", popupSetBlockViewBitmapScale, "(Z)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerPopup", methods);
}

// nativeAddMask is declared with the common base class, so polygon and circle items share one
// entry, and convertMaskItem turns either into a record.
NativeTable markerMaskNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetOutsideColor", maskSetOutsideColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeAddMask", maskAddMask, "(Lcom/hux/zarn/qel/map/marker/MaskBase;)V"),
      QEL_MARKER_NATIVE("nativeRemoveMask", maskRemoveMask, "(Ljava/lang/String;)V"),
  };
  return table("com/hux/zarn/qel/map/marker/QELMarkerMask", methods);
}

// The receiver of these natives is a mask item, not a marker. They therefore have to go through
// onMaskItem: reading the marker's handle field on an item would use a field ID of a class the
// item does not belong to, which JNI does not allow.
NativeTable polygonMaskNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPoints", polygonMaskSetPoints, kList),
      QEL_MARKER_NATIVE("nativeSetStrokeColor", polygonMaskSetStrokeColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetStrokeWidth", polygonMaskSetStrokeWidth, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetWithSpline", polygonMaskSetWithSpline, "(Z)V"),
      QEL_MARKER_NATIVE("nativeSetInnerGlowColor", polygonMaskSetInnerGlowColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetInnerGlowSizeDp", polygonMaskSetInnerGlowSizeDp, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetInnerGlowSizeMeter", polygonMaskSetInnerGlowSizeMeter, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetInnerGlowAlpha", polygonMaskSetInnerGlowAlpha, "(FF)V"),
  };
  return table("com/hux/zarn/qel/map/marker/PolygonMask", methods);
}

// As with the polygon items, these belong to the item's class and reach the engine through the
// owner. The gradient takes a plain List, so its element type is not checked by the signature and
// the code relies on Java to fill it with stops.
NativeTable circleMaskNatives() {
  static const JNINativeMethod methods[] = {
      QEL_MARKER_NATIVE("nativeSetPosition", circleMaskSetPosition, kPoint),
      QEL_MARKER_NATIVE("nativeSetRadius", circleMaskSetRadius, "(F)V"),
      QEL_MARKER_NATIVE("nativeSetFillColor", circleMaskSetFillColor, "(I)V"),
      QEL_MARKER_NATIVE("nativeSetFillGradient", circleMaskSetFillGradient, kList),
  };
  return table("com/hux/zarn/qel/map/marker/CircleMask", methods);
}

}  // namespace qel::jni
