// Natives of com/hux/zarn/qel/map/MapEngine: one map view, its camera, traffic
// layers, hits, popups and map client.
#include <android/log.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "jni/JavaAnimationEvaluator.h"
#include "jni/JniCache.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "jni/MapClientAndroid.h"
#include "jni/MarkerJni.h"
#include "qel/QELMapAPI.h"
#include "qel/QELMarkerAPI.h"
#include "qel/QELUtilAPI.h"

namespace qel::jni {
namespace {

// Looks the view up again on every native call, so no native keeps a view pointer from one call to
// the next. The result can be null, which nativeDestroyViewHandle tests for before it destroys
// anything.
void* view(JNIEnv* env, jobject thiz) { return liveMapEngineView(env, thiz); }

jboolean toJ(bool b) { return b ? JNI_TRUE : JNI_FALSE; }

// Turns the loose Java arguments into a camera request in which a part counts only if its has flag
// is set. A null centre or a negative number means "not given", while zero is a real value: (null,
// 12.5, 0, -1) sets level 12.5 and tilt 0 and leaves out centre and rotation. A NaN fails the >=
// tests too and is left out. An angle of -90 is read as absent, so the same direction has to
// arrive as 270.
CameraOptions cameraOptions(JNIEnv* env, jobject center, jdouble level, jfloat tilt, jfloat rotation) {
  CameraOptions options;
  if (center) {
    options.hasCenter = true;
    // The field ids belong to MeterPoint, and using them on an object of another class is
    // undefined in JNI. The signatures in kMethods are what keep other classes out.
    options.center.x = env->GetDoubleField(center, jniCache().meterPointX);
    options.center.y = env->GetDoubleField(center, jniCache().meterPointY);
  }
  if (level >= 0.0) {
    options.hasLevel = true;
    options.level = level;
  }
  if (tilt >= 0.0f) {
    options.hasTilt = true;
    options.tilt = tilt;
  }
  if (rotation >= 0.0f) {
    options.hasRotation = true;
    options.rotation = rotation;
  }
  return options;
}

// The way back from cameraOptions: a part without its has flag becomes a null target or -1, the
// same marks that cameraOptions reads as "not given". The centre changes unit on the way, from
// metres to longitude and latitude. Returns a local reference, or null if the Java object could
// not be made, with the exception cleared.
jobject cameraPosition(JNIEnv* env, const CameraOptions& options) {
  const JniCache& c = jniCache();
  jobject target = nullptr;
  if (options.hasCenter) {
    double lon = 0.0, lat = 0.0;
    // Longitude comes before latitude both here and in the MapPoint constructor call; swapping
    // them in one place would mirror the position without any error.
    QELMap_Util_MetersToLonLat(options.center.x, options.center.y, lon, lat);
    target = env->NewObject(c.mapPointClass, c.mapPointInit, lon, lat);
    // The exception has to be cleared before the next NewObject, because JNI forbids most calls
    // while one is pending. The position is then still built, only without a target.
    if (clearPendingJavaException(env)) target = nullptr;
  }
  // NewObject takes C varargs, so nothing converts the arguments to what the constructor expects.
  // The casts pin each type to the Java one; the floats travel as doubles, which JNI allows for.
  jobject out = env->NewObject(c.cameraPositionClass, c.cameraPositionInit, target,
                               static_cast<jdouble>(options.hasLevel ? options.level : -1.0),
                               static_cast<jfloat>(options.hasTilt ? options.tilt : -1.0f),
                               static_cast<jfloat>(options.hasRotation ? options.rotation : -1.0f));
  if (clearPendingJavaException(env)) out = nullptr;
  if (target) env->DeleteLocalRef(target);
  return out;
}

// Registers the new view before its pointer is stored in the Java field, so whoever reads a
// non-null handle from the field finds it already known to the registry.
void nativeCreateViewHandle(JNIEnv* env, jobject thiz) {
  void* made = nullptr;
  // On failure whatever was written to the out pointer is dropped, so nothing is registered and
  // the Java field gets null.
  if (!QELMap_CreateView(0, 0, made)) made = nullptr;
  if (made) JniHandleRegistry::instance().addView(made);
  setNativePointerField(env, thiz, jniCache().mapEngineNativeView, made);
}

// Looks at the handle twice: the raw field tells whether there is anything to clear, and view()
// tells whether that view may still be used. A handle that fails the second test is only wiped
// from the field. A repeated call finds null and returns at once.
void nativeDestroyViewHandle(JNIEnv* env, jobject thiz) {
  void* handle = nativePointerField<void>(env, thiz, jniCache().mapEngineNativeView);
  if (!handle) return;
  // A view left behind by a stopped engine is not touched again.
  if (void* v = view(env, thiz)) {
    // Renderers bound to the view stop using it from here on.
    JniHandleRegistry::instance().removeView(v);
    QELMap_DestroyView(v);
  }
  setNativePointerField(env, thiz, jniCache().mapEngineNativeView, nullptr);
}

// The Java int becomes a MoveMode with no range check, so the Java constants and the enum must use
// the same numbers.
jboolean nativeSetTrackMode(JNIEnv* env, jobject thiz, jint mode) {
  return toJ(QELMap_SetMapMoveMode(view(env, thiz), static_cast<MoveMode>(mode)));
}

// The flag is compared with JNI_FALSE, so any non-zero jboolean animates; the other jboolean flags
// in these natives are read the same way.
jboolean nativeMapMoveTo(JNIEnv* env, jobject thiz, jdouble x, jdouble y, jboolean animate) {
  return toJ(QELMap_MapMoveTo(view(env, thiz), x, y, animate != JNI_FALSE));
}

// Keeps the low 16 bits of each coordinate as a signed short. 540 stays 540 and -10 stays -10, but
// 40000 would arrive as -25536, so callers must stay within -32768 to 32767.
jboolean nativeSetScreenCenter(JNIEnv* env, jobject thiz, jint x, jint y) {
  return toJ(QELMap_SetScreenCenter(view(env, thiz), static_cast<short>(x & 0xFFFF), static_cast<short>(y & 0xFFFF)));
}

jboolean nativeSetEyeOffset(JNIEnv* env, jobject thiz, jfloat x, jfloat y) {
  return toJ(QELMap_SetEyeOffset(view(env, thiz), x, y));
}

jboolean nativeSetTiltAngle(JNIEnv* env, jobject thiz, jfloat degrees, jboolean animate) {
  return toJ(QELMap_SetTiltAngle(view(env, thiz), degrees, animate != JNI_FALSE));
}

jboolean nativeSetRotationAngle(JNIEnv* env, jobject thiz, jfloat degrees, jboolean animate) {
  return toJ(QELMap_SetRotationAngle(view(env, thiz), degrees, animate != JNI_FALSE));
}

jboolean nativeSetRotationAngleWithRotationMode(JNIEnv* env, jobject thiz, jfloat degrees, jint mode) {
  return toJ(QELMap_SetRotationAngleEx(view(env, thiz), degrees, mode));
}

jboolean nativeSetMapCenterAndScale(JNIEnv* env, jobject thiz, jfloat scale, jdouble x, jdouble y, jboolean animate) {
  return toJ(QELMap_SetMapCenterAndScale(view(env, thiz), scale, x, y, animate != JNI_FALSE));
}

// Only the low 8 bits of the level survive: 14 stays 14, 256 becomes 0 and -1 becomes 255. The
// fraction is reinterpreted as unsigned, so -1 would arrive as 4294967295. Callers must pass a
// level from 0 to 255 and a fraction that is not negative.
jboolean nativeSetViewLevel(JNIEnv* env, jobject thiz, jint level, jint fraction, jboolean animate) {
  return toJ(QELMap_SetViewLevel(view(env, thiz), static_cast<unsigned char>(level & 0xFF),
                                 static_cast<unsigned int>(fraction), animate != JNI_FALSE));
}

// A failed read gives a literal 0, not the MOVE_MODE_FREE that mode starts with.
jint nativeGetTrackMode(JNIEnv* env, jobject thiz) {
  MoveMode mode = MOVE_MODE_FREE;
  if (!QELMap_GetMapMoveMode(view(env, thiz), mode)) return 0;
  return static_cast<jint>(mode);
}

// Hands back a pair even when the centre cannot be read, so Java can index it without a null test
// but cannot tell a failure from a centre at (0, 0). Null comes back only if the array could not
// be allocated; the OutOfMemoryError is then still pending and is thrown in Java on return.
jdoubleArray nativeGetMapCenter(JNIEnv* env, jobject thiz) {
  double xy[2] = {0.0, 0.0};
  // Both values are zeroed again on failure, so a half-written pair cannot reach Java.
  if (!QELMap_GetMapCenter(view(env, thiz), xy[0], xy[1])) xy[0] = xy[1] = 0.0;
  jdoubleArray out = env->NewDoubleArray(2);
  if (out) env->SetDoubleArrayRegion(out, 0, 2, xy);
  return out;
}

// 0 stands both for a map without tilt and for a failed read; nativeGetRotationAngle has the same
// double meaning.
jfloat nativeGetTiltAngle(JNIEnv* env, jobject thiz) {
  float degrees = 0.0f;
  return QELMap_GetTiltAngle(view(env, thiz), degrees) ? degrees : 0.0f;
}

jfloat nativeGetRotationAngle(JNIEnv* env, jobject thiz) {
  float degrees = 0.0f;
  return QELMap_GetRotationAngle(view(env, thiz), degrees) ? degrees : 0.0f;
}

// The engine reports level and fraction together, but Java fetches them through two natives. If
// the camera moves between this call and nativeGetViewSubLevel, the two halves belong to different
// moments.
jint nativeGetViewLevel(JNIEnv* env, jobject thiz) {
  unsigned char level = 0;
  unsigned int fraction = 0;
  return QELMap_GetViewLevel(view(env, thiz), level, fraction) ? static_cast<jint>(level) : 0;
}

jint nativeGetViewSubLevel(JNIEnv* env, jobject thiz) {
  unsigned char level = 0;
  unsigned int fraction = 0;
  return QELMap_GetViewLevel(view(env, thiz), level, fraction) ? static_cast<jint>(fraction) : 0;
}

// A point that cannot be converted gives null, so it stays distinct from the valid pixel (0, 0).
// Java callers must test for null, unlike with nativeGetMapCenter.
jintArray nativeWorldToScreen(JNIEnv* env, jobject thiz, jdouble x, jdouble y) {
  int sx = 0, sy = 0;
  if (!QELMap_WorldToScreen(view(env, thiz), x, y, sx, sy)) return nullptr;
  const jint xy[2] = {sx, sy};
  jintArray out = env->NewIntArray(2);
  if (out) env->SetIntArrayRegion(out, 0, 2, xy);
  return out;
}

// The reverse of nativeWorldToScreen, with the same null result when the conversion fails.
jdoubleArray nativeScreenToWorld(JNIEnv* env, jobject thiz, jint x, jint y) {
  double xy[2] = {0.0, 0.0};
  if (!QELMap_ScreenToWorld(view(env, thiz), x, y, xy[0], xy[1])) return nullptr;
  jdoubleArray out = env->NewDoubleArray(2);
  if (out) env->SetDoubleArrayRegion(out, 0, 2, xy);
  return out;
}

jint nativeGetMaxZoomLevel(JNIEnv* env, jobject thiz) {
  unsigned char level = 0;
  return QELMap_GetMaxZoomLevel(view(env, thiz), level) ? static_cast<jint>(level) : 0;
}

jint nativeGetMinZoomLevel(JNIEnv* env, jobject thiz) {
  unsigned char level = 0;
  return QELMap_GetMinZoomLevel(view(env, thiz), level) ? static_cast<jint>(level) : 0;
}

// The type is cast to HitTestType unchecked, so the Java constants must follow the numbering of
// that enum.
jboolean nativeHitObject(JNIEnv* env, jobject thiz, jfloat x, jfloat y, jint type) {
  return toJ(QELMap_HitObject(view(env, thiz), x, y, static_cast<HitTestType>(type)));
}

void nativeSetShowTrafficInfoOnMap(JNIEnv* env, jobject thiz, jboolean show) {
  QELMap_SetShowTrafficInfoOnMap(view(env, thiz), show != JNI_FALSE);
}

// False means either that the layer is off or that its state could not be read.
jboolean nativeGetShowTrafficInfoOnMap(JNIEnv* env, jobject thiz) {
  bool show = false;
  return QELMap_GetShowTrafficInfoOnMap(view(env, thiz), show) ? toJ(show) : JNI_FALSE;
}

// The first int from Java is not passed on; the engine gets 99 in its place, so changing that
// argument in Java has no effect. A null text, or one that yields no UTF-8 characters, is logged
// and gives false before the engine is called.
jboolean nativeShowCalloutPopup(JNIEnv* env, jobject thiz, jint, jint id, jdouble x, jdouble y, jstring text) {
  Utf8Chars chars(env, text);
  if (!chars.get()) {
    __android_log_print(ANDROID_LOG_ERROR, kJniLogTag, "nativeShowCalloutPopup:: strText is NULL");
    return JNI_FALSE;
  }
  return toJ(QELMap_ShowCalloutPopup(view(env, thiz), 99, static_cast<unsigned int>(id), x, y, chars.get()));
}

jboolean nativeRemoveCalloutPopup(JNIEnv* env, jobject thiz, jboolean all) {
  return toJ(QELMap_RemoveCalloutPopup(view(env, thiz), all != JNI_FALSE));
}

// Makes the client, registers it and attaches it to the view. The unique_ptr owns it until
// release(); from then on the returned jlong is the only owner, and Java has to give it back to
// nativeDestroyMapClient. The value 0 stands for "no client" and is accepted by
// nativeDispatchEvent and nativeDestroyMapClient.
jlong nativeCreateMapClient(JNIEnv* env, jobject thiz) {
  return guardNative(jlong{0}, [&] {
    auto client = std::make_unique<MapClientAndroid>(env, thiz);
    JniHandleRegistry::instance().addMapClient(client.get());
    QELMap_SetMapClient(view(env, thiz), client.get());
    // The cast goes through intptr_t because a pointer may be narrower than a jlong. In a 32-bit
    // process the value is widened here, and the matching casts in the other two natives cut it
    // back to the same address.
    return static_cast<jlong>(reinterpret_cast<intptr_t>(client.release()));
  });
}

// Detaches the view's client first, so the engine no longer holds the pointer when the object is
// deleted. The detaching does not depend on the argument: a call with 0 still leaves the view
// without a client.
void nativeDestroyMapClient(JNIEnv* env, jobject thiz, jlong pointer) {
  QELMap_SetMapClient(view(env, thiz), nullptr);
  auto* client = reinterpret_cast<MapClientAndroid*>(static_cast<intptr_t>(pointer));
  // Only a client made here and not yet destroyed is deleted.
  if (client && JniHandleRegistry::instance().removeMapClient(client)) delete client;
}

void nativeOnLowMemory(JNIEnv* env, jobject thiz) { QELMap_OnLowMemory(view(env, thiz)); }

// A null name, or one that cannot be converted, leaves the current style as it is.
void nativeSetMapStyle(JNIEnv* env, jobject thiz, jstring name) {
  if (!name) return;
  Utf8Chars chars(env, name);
  if (chars.get()) QELMap_SetMapStyle(view(env, thiz), chars.get());
}

// Sends gesture events from Java straight to the client without passing through the view. The
// pointer is looked up in the registry before it is dereferenced, so a value kept after
// nativeDestroyMapClient is ignored. Event 0 starts a gesture and event 1 ends it, with the flag
// saying whether the map moved: (p, 1, 1) calls userGestureEnded(true). Other event numbers do
// nothing.
void nativeDispatchEvent(JNIEnv*, jobject, jlong pointer, jint event, jint flag) {
  auto* client = reinterpret_cast<MapClientAndroid*>(static_cast<intptr_t>(pointer));
  if (!client || !JniHandleRegistry::instance().isLiveMapClient(client)) return;
  if (event == 0) {
    client->userGestureBegan();
  } else if (event == 1) {
    client->userGestureEnded(flag != 0);
  }
}

jboolean nativeDrawMBRAll(JNIEnv* env, jobject thiz, jint x, jint y, jint width, jint height, jdouble x1, jdouble y1,
                          jdouble x2, jdouble y2, jboolean animate) {
  return toJ(QELMap_DrawMBRAll(view(env, thiz), x, y, width, height, x1, y1, x2, y2, animate != JNI_FALSE));
}

void nativeSetShowCctv(JNIEnv* env, jobject thiz, jboolean show) {
  QELMap_SetShowCctv(view(env, thiz), show != JNI_FALSE);
}

jboolean nativeGetShowCctv(JNIEnv* env, jobject thiz) {
  bool show = false;
  return QELMap_GetShowCctv(view(env, thiz), show) ? toJ(show) : JNI_FALSE;
}

void nativeSetCctvScale(JNIEnv* env, jobject thiz, jfloat scale) { QELMap_SetCctvScale(view(env, thiz), scale); }

// Falls back to 1, the neutral factor, where the other numeric getters fall back to 0;
// nativeGetAccidentInfoScale does the same.
jfloat nativeGetCctvScale(JNIEnv* env, jobject thiz) {
  float scale = 1.0f;
  return QELMap_GetCctvScale(view(env, thiz), scale) ? scale : 1.0f;
}

void nativeSetShowAccidentInfo(JNIEnv* env, jobject thiz, jboolean show) {
  QELMap_SetShowAccidentInfo(view(env, thiz), show != JNI_FALSE);
}

jboolean nativeGetShowAccidentInfo(JNIEnv* env, jobject thiz) {
  bool show = false;
  return QELMap_GetShowAccidentInfo(view(env, thiz), show) ? toJ(show) : JNI_FALSE;
}

void nativeSetAccidentInfoScale(JNIEnv* env, jobject thiz, jfloat scale) {
  QELMap_SetAccidentInfoScale(view(env, thiz), scale);
}

jfloat nativeGetAccidentInfoScale(JNIEnv* env, jobject thiz) {
  float scale = 1.0f;
  return QELMap_GetAccidentInfoScale(view(env, thiz), scale) ? scale : 1.0f;
}

void nativeResumeTrafficUpdates(JNIEnv* env, jobject thiz) { QELMap_ResumeTrafficUpdates(view(env, thiz)); }
void nativePauseTrafficUpdates(JNIEnv* env, jobject thiz) { QELMap_PauseTrafficUpdates(view(env, thiz)); }

// Converts a Java location to the metre coordinates of the map; bearing and accuracy are copied
// unchanged. A null location is ignored, so the engine keeps the last one it was given.
void nativeUpdateLocation(JNIEnv* env, jobject thiz, jobject location) {
  if (!location) return;
  const JniCache& c = jniCache();
  const double lon = env->GetDoubleField(location, c.locationLongitude);
  const double lat = env->GetDoubleField(location, c.locationLatitude);
  QELLocationData data;
  QELMap_Util_LonLatToMeters(lon, lat, data.x, data.y);
  data.bearing = env->GetFloatField(location, c.locationBearing);
  data.accuracy = env->GetFloatField(location, c.locationAccuracy);
  QELMap_UpdateLocation(view(env, thiz), data);
}

// A null group or a failed conversion changes nothing, and the same holds for
// nativeSetPOICategoryGroupVisibility.
void nativeSetStackGroupVisibility(JNIEnv* env, jobject thiz, jstring group, jboolean visible) {
  if (!group) return;
  Utf8Chars chars(env, group);
  if (chars.get()) QELMap_SetStackGroupVisibility(view(env, thiz), chars.get(), visible != JNI_FALSE);
}

void nativeSetPOICategoryGroupVisibility(JNIEnv* env, jobject thiz, jstring group, jboolean visible) {
  if (!group) return;
  Utf8Chars chars(env, group);
  if (chars.get()) QELMap_SetPOICategoryGroupVisibility(view(env, thiz), chars.get(), visible != JNI_FALSE);
}

// Hands the engine a complete set on each call. A null or empty array gives an empty set, and
// duplicates collapse: {7, 7, 9} becomes {7, 9}.
void nativeSetTrafficInfoFilterOut(JNIEnv* env, jobject thiz, jlongArray linkIds) {
  guardNative([&] {
    std::set<unsigned int> ids;
    if (linkIds) {
      const jsize n = env->GetArrayLength(linkIds);
      if (jlong* values = env->GetLongArrayElements(linkIds, nullptr)) {
        // Java has no unsigned int, so ids travel as longs and only the low 32 bits are kept.
        // 4294967295 arrives intact, while 4294967297 becomes 1, so two longs that differ only in
        // the upper half count as one id.
        for (jsize i = 0; i < n; ++i) ids.insert(static_cast<unsigned int>(static_cast<uint64_t>(values[i])));
        // JNI_ABORT frees the elements without copying them back, which is enough because they
        // were only read.
        env->ReleaseLongArrayElements(linkIds, values, JNI_ABORT);
      } else {
        // A failed GetLongArrayElements leaves an exception pending, which must be gone before
        // view() makes further JNI calls.
        clearPendingJavaException(env);
      }
    }
    QELMap_SetTrafficInfoFilterOut(view(env, thiz), std::move(ids));
  });
}

void nativeSetMapEffectiveRegion(JNIEnv* env, jobject thiz, jint x, jint y, jint width, jint height) {
  QELMap_SetMapEffectiveRegion(view(env, thiz), x, y, width, height);
}

// Takes the marker's rectangle on the screen at this moment and moves the map so that it shows.
// The marker's own handle is read from its Java field; if no rectangle can be had for it, the map
// stays where it is.
jboolean nativeMoveMarkerIntoEffectiveRegion(JNIEnv* env, jobject thiz, jobject marker, jboolean animate) {
  if (!marker) return JNI_FALSE;
  void* handle = nativePointerField<void>(env, marker, markerCache().baseNativeClass);
  Rect<float> rect;
  if (!QELMap_Marker_GetScreenRect(handle, rect)) return JNI_FALSE;
  return toJ(QELMap_MoveMapToShowRectIntoER(view(env, thiz), rect, animate != JNI_FALSE));
}

// Does the same by id, leaving it to the engine to find the rectangle. The type is checked before
// the cast, so only the two accepted values ever become an eObjectType.
jboolean nativeMoveIntoEffectiveRegion(JNIEnv* env, jobject thiz, jint objectId, jint objectType, jboolean animate) {
  if (objectType != OBJECT_TYPE_MARKER && objectType != OBJECT_TYPE_OTHER) return JNI_FALSE;
  return toJ(QELMap_MoveMapToShowRectIntoER(view(env, thiz), static_cast<unsigned int>(objectId),
                                            static_cast<eObjectType>(objectType), animate != JNI_FALSE));
}

// Copies the route into a vector in its original order and moves it to the engine. Skipped
// elements close up, so {A, null, B} is passed as A, B. An empty route, or one made of nulls only,
// starts nothing.
void startRouteTileDownload(JNIEnv* env, jobject thiz, jobjectArray route) {
  if (!route) return;
  guardNative([&] {
    const jsize n = env->GetArrayLength(route);
    if (n <= 0) return;
    std::vector<Vector2<double>> points;
    points.reserve(static_cast<size_t>(n));
    for (jsize i = 0; i < n; ++i) {
      // Each element read creates a local reference that would otherwise last until the native
      // returns; a long route could fill the reference table. LocalRef limits it to one pass of
      // the loop.
      LocalRef point(env, env->GetObjectArrayElement(route, i));
      if (!point) continue;  // a null element is skipped
      points.push_back({env->GetDoubleField(point.get(), jniCache().meterPointX),
                        env->GetDoubleField(point.get(), jniCache().meterPointY)});
    }
    if (points.empty()) return;
    QELMap_StartRouteTileDownload(view(env, thiz), std::move(points));
  });
}

void stopRouteTileDownload(JNIEnv* env, jobject thiz) { QELMap_StopRouteTileDownload(view(env, thiz)); }

void setSkyType(JNIEnv* env, jobject thiz, jint type) { QELMap_SetSkyType(view(env, thiz), type); }

jint getSkyType(JNIEnv* env, jobject thiz) {
  int type = 0;
  return QELMap_GetSkyType(view(env, thiz), type) ? type : 0;
}

// Unpacks a Java ARGB int, with alpha in the top byte. 0x80FF4000 gives a = 128, r = 255, g = 64,
// b = 0. The cast to unsigned comes first because a colour with alpha of 128 or more is a negative
// jint.
void nativeSetFillColorOnMap(JNIEnv* env, jobject thiz, jint argb) {
  const auto v = static_cast<uint32_t>(argb);
  Color<unsigned char> color;
  color.r = static_cast<unsigned char>((v >> 16) & 0xFF);
  color.g = static_cast<unsigned char>((v >> 8) & 0xFF);
  color.b = static_cast<unsigned char>(v & 0xFF);
  color.a = static_cast<unsigned char>((v >> 24) & 0xFF);
  QELMap_SetFillColorOnMap(view(env, thiz), color);
}

// Fills a record that the RenderDataInfo object already holds. The record is changed in place, so
// the field need not be written back; if it is null, that group of counters is skipped.
void writeCounters(JNIEnv* env, jobject info, jfieldID recordField, const QELRenderCounters& counters) {
  const JniCache& c = jniCache();
  LocalRef record(env, env->GetObjectField(info, recordField));
  if (!record) return;
  env->SetIntField(record.get(), c.renderRecordVertex, counters.vertices);
  env->SetIntField(record.get(), c.renderRecordTri, counters.triangles);
  env->SetIntField(record.get(), c.renderRecordDraw, counters.drawCalls);
  env->SetIntField(record.get(), c.renderRecordTile, counters.tiles);
  env->SetIntField(record.get(), c.renderRecordStack, counters.stacks);
}

jobject nativeRenderDataInfo(JNIEnv* env, jobject thiz) {
  const JniCache& c = jniCache();
  jobject info = env->NewObject(c.renderDataInfoClass, c.renderDataInfoInit);
  // The clearing call stands first so that it always runs. A failed NewObject returns null and
  // leaves an exception pending, and testing info first would skip the clearing.
  if (clearPendingJavaException(env) || !info) return nullptr;
  QELRenderData data;
  QELMap_GetRenderData(view(env, thiz), data);
  writeCounters(env, info, c.renderDataInfoMap, data.map);
  writeCounters(env, info, c.renderDataInfoBuilding, data.building);
  writeCounters(env, info, c.renderDataInfoPoi, data.poi);
  return info;
}

// Parts that the engine does not flag reach Java as a null target or -1.
jobject nativeGetCameraPosition(JNIEnv* env, jobject thiz) {
  CameraOptions options;
  QELMap_GetCameraPosition(view(env, thiz), options);
  return cameraPosition(env, options);
}

// Java passes the bounds first and the screen rectangle second; the engine call wants them the
// other way round, as nativeDrawMBRAll does. Tilt and rotation go through as they are, without the
// negative-means-absent rule of cameraOptions.
jobject nativeGetCameraForBounds(JNIEnv* env, jobject thiz, jdouble x1, jdouble y1, jdouble x2, jdouble y2, jint x,
                                 jint y, jint width, jint height, jfloat tilt, jfloat rotation) {
  CameraOptions options;
  QELMap_GetCameraPositionForBounds(view(env, thiz), x, y, width, height, x1, y1, x2, y2, tilt, rotation, options);
  return cameraPosition(env, options);
}

void nativeMoveCamera(JNIEnv* env, jobject thiz, jobject center, jdouble level, jfloat tilt, jfloat rotation) {
  QELMap_MoveCamera(view(env, thiz), cameraOptions(env, center, level, tilt, rotation));
}

// Wraps the Java evaluators in shared pointers, so the engine can keep them after this native has
// returned. Their order decides which part of the camera each one drives. Elements beyond the
// fourth are not looked at.
void nativeAnimateCamera(JNIEnv* env, jobject thiz, jobject center, jdouble level, jfloat tilt, jfloat rotation,
                         jint durationMs, jobjectArray evaluators) {
  // Four evaluators (centre, level, tilt, rotation) are needed; anything less
  // ignores the animation.
  if (!evaluators || env->GetArrayLength(evaluators) < 4) return;
  guardNative([&] {
    std::shared_ptr<AnimationEvaluator> made[4];
    for (jsize i = 0; i < 4; ++i) {
      LocalRef element(env, env->GetObjectArrayElement(evaluators, i));
      // One null among the four cancels the whole animation; the wrappers already made are freed
      // as the lambda ends.
      if (!element) return;
      made[i] = std::make_shared<JavaAnimationEvaluator>(env, element.get());
    }
    QELMap_AnimateCamera(view(env, thiz), cameraOptions(env, center, level, tilt, rotation), durationMs,
                         std::move(made[0]), std::move(made[1]), std::move(made[2]), std::move(made[3]));
  });
}

// Each signature must agree with the Java declaration and with the C++ parameters after env and
// thiz: "(DDZ)Z" is two doubles and a boolean, returning a boolean. Registration catches a
// mismatch with Java, but nothing checks the C++ side, where wrong types would garble the
// arguments. The dollar sign in the last entry is the JNI form of a nested class.
const JNINativeMethod kMethods[] = {
    QEL_JNI_NATIVE(nativeCreateViewHandle, "()V"),
    QEL_JNI_NATIVE(nativeDestroyViewHandle, "()V"),
    QEL_JNI_NATIVE(nativeSetTrackMode, "(I)Z"),
    QEL_JNI_NATIVE(nativeMapMoveTo, "(DDZ)Z"),
    QEL_JNI_NATIVE(nativeSetScreenCenter, "(II)Z"),
    QEL_JNI_NATIVE(nativeSetEyeOffset, "(FF)Z"),
    QEL_JNI_NATIVE(nativeSetTiltAngle, "(FZ)Z"),
    QEL_JNI_NATIVE(nativeSetRotationAngle, "(FZ)Z"),
    QEL_JNI_NATIVE(nativeSetRotationAngleWithRotationMode, "(FI)Z"),
    QEL_JNI_NATIVE(nativeSetMapCenterAndScale, "(FDDZ)Z"),
    QEL_JNI_NATIVE(nativeSetViewLevel, "(IIZ)Z"),
    QEL_JNI_NATIVE(nativeGetTrackMode, "()I"),
    QEL_JNI_NATIVE(nativeGetMapCenter, "()[D"),
    QEL_JNI_NATIVE(nativeGetTiltAngle, "()F"),
    QEL_JNI_NATIVE(nativeGetRotationAngle, "()F"),
    QEL_JNI_NATIVE(nativeGetViewLevel, "()I"),
    QEL_JNI_NATIVE(nativeGetViewSubLevel, "()I"),
    QEL_JNI_NATIVE(nativeWorldToScreen, "(DD)[I"),
    QEL_JNI_NATIVE(nativeScreenToWorld, "(II)[D"),
    QEL_JNI_NATIVE(nativeGetMaxZoomLevel, "()I"),
    QEL_JNI_NATIVE(nativeGetMinZoomLevel, "()I"),
    QEL_JNI_NATIVE(nativeHitObject, "(FFI)Z"),
    QEL_JNI_NATIVE(nativeSetShowTrafficInfoOnMap, "(Z)V"),
    QEL_JNI_NATIVE(nativeGetShowTrafficInfoOnMap, "()Z"),
    QEL_JNI_NATIVE(nativeShowCalloutPopup, "(IIDDLjava/lang/String;)Z"),
    QEL_JNI_NATIVE(nativeRemoveCalloutPopup, "(Z)Z"),
    QEL_JNI_NATIVE(nativeCreateMapClient, "()J"),
    QEL_JNI_NATIVE(nativeDestroyMapClient, "(J)V"),
    QEL_JNI_NATIVE(nativeOnLowMemory, "()V"),
    QEL_JNI_NATIVE(nativeSetMapStyle, "(Ljava/lang/String;)V"),
    QEL_JNI_NATIVE(nativeDispatchEvent, "(JII)V"),
    QEL_JNI_NATIVE(nativeDrawMBRAll, "(IIIIDDDDZ)Z"),
    QEL_JNI_NATIVE(nativeSetShowCctv, "(Z)V"),
    QEL_JNI_NATIVE(nativeGetShowCctv, "()Z"),
    QEL_JNI_NATIVE(nativeSetCctvScale, "(F)V"),
    QEL_JNI_NATIVE(nativeGetCctvScale, "()F"),
    QEL_JNI_NATIVE(nativeSetShowAccidentInfo, "(Z)V"),
    QEL_JNI_NATIVE(nativeGetShowAccidentInfo, "()Z"),
    QEL_JNI_NATIVE(nativeSetAccidentInfoScale, "(F)V"),
    QEL_JNI_NATIVE(nativeGetAccidentInfoScale, "()F"),
    QEL_JNI_NATIVE(nativeResumeTrafficUpdates, "()V"),
    QEL_JNI_NATIVE(nativePauseTrafficUpdates, "()V"),
    QEL_JNI_NATIVE(nativeUpdateLocation, "(Lcom/hux/zarn/qel/location/QELLocationData;)V"),
    QEL_JNI_NATIVE(nativeSetStackGroupVisibility, "(Ljava/lang/String;Z)V"),
    QEL_JNI_NATIVE(nativeSetPOICategoryGroupVisibility, "(Ljava/lang/String;Z)V"),
    QEL_JNI_NATIVE(nativeSetTrafficInfoFilterOut, "([J)V"),
    QEL_JNI_NATIVE(nativeSetMapEffectiveRegion, "(IIII)V"),
    QEL_JNI_NATIVE(nativeMoveMarkerIntoEffectiveRegion, "(Lcom/hux/zarn/qel/map/marker/QELMarkerBase;Z)Z"),
    QEL_JNI_NATIVE(nativeMoveIntoEffectiveRegion, "(IIZ)Z"),
    QEL_JNI_NATIVE(startRouteTileDownload, "([Lcom/hux/zarn/qel/internal/MeterPoint;)V"),
    QEL_JNI_NATIVE(stopRouteTileDownload, "()V"),
    QEL_JNI_NATIVE(setSkyType, "(I)V"),
    QEL_JNI_NATIVE(getSkyType, "()I"),
    QEL_JNI_NATIVE(nativeSetFillColorOnMap, "(I)V"),
    QEL_JNI_NATIVE(nativeRenderDataInfo, "()Lcom/hux/zarn/qel/internal/RenderDataInfo;"),
    QEL_JNI_NATIVE(nativeGetCameraPosition, "()Lcom/hux/zarn/qel/camera/CameraPosition;"),
    QEL_JNI_NATIVE(nativeGetCameraForBounds, "(DDDDIIIIFF)Lcom/hux/zarn/qel/camera/CameraPosition;"),
    QEL_JNI_NATIVE(nativeMoveCamera, "(Lcom/hux/zarn/qel/internal/MeterPoint;DFF)V"),
    QEL_JNI_NATIVE(nativeAnimateCamera,
                   "(Lcom/hux/zarn/qel/internal/MeterPoint;DFFI[Lcom/hux/zarn/qel/camera/CameraAnimator$Evaluator;)V"),
};

}  // namespace

// The returned table points into kMethods, which has static storage and so outlives the call. The
// count follows from the array size, so a new native needs only its entry above.
NativeTable mapEngineNatives() {
  return {"com/hux/zarn/qel/map/MapEngine", kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0])};
}

}  // namespace qel::jni
