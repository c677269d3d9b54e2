// Natives of com/hux/zarn/qel/map/QELMapViewSettings: the display settings of
// one view, whose handle each native receives as a long.
#include <android/log.h>

#include <algorithm>
#include <string>

#include "jni/JniCache.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "qel/QELSettingAPI.h"
#include "qel/QELUtilAPI.h"

namespace qel::jni {
namespace {

// Both the shortest array accepted and the number of floats copied. With a Java array of 30
// floats, a read ignores elements 25 to 29 and a write leaves them as they were.
constexpr jsize kLevels = 25;

// A handle of a destroyed view (or none) takes the null-view path.
void* view(jlong handle) { return liveViewHandle(handle); }
jboolean toJ(bool b) { return b ? JNI_TRUE : JNI_FALSE; }
// Compares with JNI_FALSE instead of JNI_TRUE because a jboolean is a whole byte: a value of 2
// must still count as true.
bool fromJ(jboolean b) { return b != JNI_FALSE; }

// Generated setters and getters of the plain settings.
#define QEL_BOOL_SETTING(Name)                                                      \
  jboolean nativeSet##Name(JNIEnv*, jobject, jlong handle, jboolean v) {            \
    return toJ(QELMap_Setting_Set##Name(view(handle), fromJ(v)));                   \
  }                                                                                 \
  jboolean nativeGet##Name(JNIEnv*, jobject, jlong handle) {                        \
    bool v = false;                                                                 \
    QELMap_Setting_Get##Name(view(handle), v);                                      \
    return toJ(v);                                                                  \
  }
// As with the boolean pair, the getter's local starts at zero and is returned whatever the call
// does, so Java reads 0.0 if nothing was written to it.
#define QEL_FLOAT_SETTING(Name)                                                     \
  jboolean nativeSet##Name(JNIEnv*, jobject, jlong handle, jfloat v) {              \
    return toJ(QELMap_Setting_Set##Name(view(handle), v));                          \
  }                                                                                 \
  jfloat nativeGet##Name(JNIEnv*, jobject, jlong handle) {                          \
    float v = 0.0f;                                                                 \
    QELMap_Setting_Get##Name(view(handle), v);                                      \
    return v;                                                                       \
  }
// The settings whose natives return nothing from the setter.
#define QEL_BOOL_SETTING_VOID(Name)                                                 \
  void nativeSet##Name(JNIEnv*, jobject, jlong handle, jboolean v) {                \
    QELMap_Setting_Set##Name(view(handle), fromJ(v));                               \
  }                                                                                 \
  jboolean nativeGet##Name(JNIEnv*, jobject, jlong handle) {                        \
    bool v = false;                                                                 \
    QELMap_Setting_Get##Name(view(handle), v);                                      \
    return toJ(v);                                                                  \
  }

// A line here defines two functions: ShowPOI gives nativeSetShowPOI and nativeGetShowPOI, which
// forward to QELMap_Setting_SetShowPOI and QELMap_Setting_GetShowPOI. Both must also be entered by
// hand in kMethods with a signature that fits the macro: (JZ)Z for a boolean setter, (JF)Z for a
// float one, (JZ)V for the void form. Moving a setting from one macro to another therefore means
// changing its rows there too.
QEL_BOOL_SETTING(EnableBuildingPattern)
QEL_BOOL_SETTING(ShowPOI)
QEL_BOOL_SETTING(ShowPOIBBox)
QEL_BOOL_SETTING(ShouldRenderSubwayLines)
QEL_BOOL_SETTING(ShouldRenderRailroads)
QEL_BOOL_SETTING(ShowRoadOnly)
QEL_BOOL_SETTING(ShowRoadOutline)
QEL_BOOL_SETTING(ShowRoadName)
QEL_BOOL_SETTING(ShowRoadNameOnRoute)
QEL_BOOL_SETTING(ShowRoadNetworkLine)
QEL_FLOAT_SETTING(BuildingHeight)
QEL_FLOAT_SETTING(POICaptionScale)
QEL_FLOAT_SETTING(POIIconScale)
QEL_BOOL_SETTING_VOID(ShowDebugGui)
QEL_BOOL_SETTING_VOID(ShowLandmark)

#undef QEL_BOOL_SETTING
#undef QEL_FLOAT_SETTING
#undef QEL_BOOL_SETTING_VOID

jboolean nativeSetDensityDpi(JNIEnv*, jobject, jlong handle, jint dpi) {
  // Only the low 16 bits reach the view: 480 stays 480, while 65536 becomes 0 and -1 becomes
  // 65535.
  return toJ(QELMap_Setting_SetDensityDpi(view(handle), static_cast<unsigned short>(dpi & 0xFFFF)));
}
jint nativeGetDensityDpi(JNIEnv*, jobject, jlong handle) {
  // The local has the exact type the reference parameter needs. Widening it on return gives Java a
  // value from 0 to 65535, so it cannot turn negative.
  unsigned short dpi = 0;
  QELMap_Setting_GetDensityDpi(view(handle), dpi);
  return dpi;
}

jboolean nativeSetBuildingFilterMode(JNIEnv*, jobject, jlong handle, jint mode) {
  // The Java int crosses as the enum's number, so the constants on the Java side must keep the
  // same numbering as BuildingFilterMode.
  return toJ(QELMap_Setting_SetBuildingFilterMode(view(handle), static_cast<BuildingFilterMode>(mode)));
}
jint nativeGetBuildingFilterMode(JNIEnv*, jobject, jlong handle) {
  // Starts from the enumerator value 0, which is what Java receives if the call leaves the
  // variable unwritten.
  BuildingFilterMode mode = static_cast<BuildingFilterMode>(0);
  QELMap_Setting_GetBuildingFilterMode(view(handle), mode);
  return mode;
}

// Can only be written from Java: kMethods registers no getter for the margin.
jboolean nativeSetPOICollisionMargin(JNIEnv*, jobject, jlong handle, jfloat margin) {
  return toJ(QELMap_Setting_SetPOICollisionMargin(view(handle), margin));
}

jboolean nativeSetUserOilType(JNIEnv*, jobject, jlong handle, jint type) {
  // Relies on Java and UserOilType using the same numbers, as the building filter mode does with
  // its own enum.
  return toJ(QELMap_Setting_SetUserOilType(view(handle), static_cast<UserOilType>(type)));
}
jint nativeGetUserOilType(JNIEnv*, jobject, jlong handle) {
  UserOilType type = static_cast<UserOilType>(0);
  QELMap_Setting_GetUserOilType(view(handle), type);
  return type;
}

jboolean nativeSetShowBuildingType(JNIEnv*, jobject, jlong handle, jint type) {
  // This setting is a plain int in the engine call, so no enum cast is needed in either direction.
  return toJ(QELMap_Setting_SetShowBuildingType(view(handle), type));
}
jint nativeGetShowBuildingType(JNIEnv*, jobject, jlong handle) {
  int type = 0;
  QELMap_Setting_GetShowBuildingType(view(handle), type);
  return type;
}

// A null key or value sets nothing.
void nativeSetProperty(JNIEnv* env, jobject, jlong handle, jstring key, jstring value) {
  // Building the two strings allocates and can throw. The body runs inside guardNative because a
  // C++ exception must not unwind into Java frames.
  guardNative([&] {
    if (!key || !value) return;
    // The two strings own the characters handed over below and are destroyed when the lambda ends,
    // so those pointers are good only for the duration of the call.
    const std::string k = jstringToString(env, key);
    const std::string v = jstringToString(env, value);
    QELMap_Setting_SetProperty(view(handle), k.c_str(), v.c_str());
  });
}

// An index outside 0..31 gives false.
jboolean nativeSetShowRoadCategory(JNIEnv*, jobject, jlong handle, jint index, jboolean show) {
  // The index is passed on unchecked and the range rule is applied by the callee, whose false goes
  // straight back to Java. One call switches one category, so hiding categories 3 and 5 takes two
  // calls.
  return toJ(QELMap_Setting_SetShowRoadCategory(view(handle), index, fromJ(show)));
}
jboolean nativeSetShowLinkCategory(JNIEnv*, jobject, jlong handle, jint index, jboolean show) {
  return toJ(QELMap_Setting_SetShowLinkCategory(view(handle), index, fromJ(show)));
}
jboolean nativeSetShowLinkFacility(JNIEnv*, jobject, jlong handle, jint index, jboolean show) {
  return toJ(QELMap_Setting_SetShowLinkFacility(view(handle), index, fromJ(show)));
}

// The float array of a field when it holds at least the 25 levels; null otherwise.
jfloatArray levelArray(JNIEnv* env, jobject object, jfieldID field) {
  // A field that holds null and an array that is too short end in the same null result, so callers
  // test one thing. An array of 24 floats is refused, while 25 or more are accepted. On success
  // the caller owns the local reference and has to delete it.
  auto array = static_cast<jfloatArray>(env->GetObjectField(object, field));
  if (array && env->GetArrayLength(array) < kLevels) {
    // The caller only sees null here and could not release the reference itself.
    env->DeleteLocalRef(array);
    return nullptr;
  }
  return array;
}

// Writes the table into the object's array field; an array too short or
// missing is left alone.
void writeLevels(JNIEnv* env, jobject object, jfieldID field, const PerLevelTable& table) {
  if (jfloatArray array = levelArray(env, object, field)) {
    // The length was checked in levelArray, so this copy cannot run past the end and raise an
    // ArrayIndexOutOfBoundsException that would stay pending.
    env->SetFloatArrayRegion(array, 0, kLevels, table.data());
    env->DeleteLocalRef(array);
  }
}

// Reads the first 25 floats of the object's array field; false when it has fewer.
bool readLevels(JNIEnv* env, jobject object, jfieldID field, PerLevelTable& table) {
  // The table is written only after the array has been accepted, so a false result leaves it as
  // the caller passed it.
  jfloatArray array = levelArray(env, object, field);
  if (!array) return false;
  env->GetFloatArrayRegion(array, 0, kLevels, table.data());
  // Released at once because the sky box setter calls this in a loop, and the local references
  // would otherwise pile up until the native returns.
  env->DeleteLocalRef(array);
  return true;
}

// Runs the constructor given by init, which must take no arguments. If construction throws, the
// exception is cleared, since few JNI calls are allowed while one is pending, and the Java caller
// of the getter sees null instead of the exception.
jobject newObject(JNIEnv* env, jclass cls, jmethodID init) {
  jobject out = env->NewObject(cls, init);
  if (clearPendingJavaException(env)) return nullptr;
  return out;
}

// Null without a live view.
jobject nativeGetCameraConfig(JNIEnv* env, jobject, jlong handle) {
  // The lambda spells out its return type because it returns both nullptr and a jobject, from
  // which no single type could be deduced.
  return guardNative<jobject>(nullptr, [&]() -> jobject {
    CameraConfig config;
    // The view is asked before anything is created, so a failed query costs no Java object.
    if (!QELMap_Setting_GetCameraConfig(view(handle), config)) return nullptr;
    const JniCache& c = jniCache();
    jobject out = newObject(env, c.cameraConfigClass, c.cameraConfigInit);
    // writeLevels fills the array that the Java constructor made and does not create one. If that
    // array is missing or holds fewer than 25 floats, the object is still returned, but without
    // the view's angles.
    if (out) writeLevels(env, out, c.cameraConfigMax3dAngles, config.getMax3dAngles());
    return out;
  });
}

// A null record, or an array of fewer than 25 levels, changes nothing; a table
// the view refuses (no view, or a value that is not a finite number) is logged.
void nativeSetCameraConfig(JNIEnv* env, jobject, jlong handle, jobject record) {
  guardNative([&] {
    if (!record) return;
    PerLevelTable table;
    // The table is read completely before the view is touched, so a rejected record cannot leave a
    // half-applied configuration.
    if (!readLevels(env, record, jniCache().cameraConfigMax3dAngles, table)) return;
    CameraConfig config;
    config.setMax3dAngles(table);
    // The native returns void, so this log line is the only trace of a refusal; Java is not told.
    if (!QELMap_Setting_SetCameraConfig(view(handle), config)) {
      __android_log_print(ANDROID_LOG_ERROR, kJniLogTag,
                          "nativeSetCameraConfig: refused (no view, or a tilt limit that is not a finite number)");
    }
  });
}

jobject nativeGetSkyBoxConfig(JNIEnv* env, jobject, jlong handle) {
  return guardNative<jobject>(nullptr, [&]() -> jobject {
    SkyBoxConfig config;
    if (!QELMap_Setting_GetSkyboxConfig(view(handle), config)) return nullptr;
    const JniCache& c = jniCache();
    jobject out = newObject(env, c.skyBoxConfigClass, c.skyBoxConfigInit);
    if (!out) return nullptr;
    env->SetBooleanField(out, c.skyBoxConfigVisible, toJ(config.isVisible()));
    env->SetBooleanField(out, c.skyBoxConfigSmoothMode, toJ(config.getSmoothMode()));
    // The position in skyBoxConfigTables is also the value of SkyBoxConfig::Table, so the cached
    // field IDs must be stored in the enum's order. A different order would put one table's values
    // into another table's array.
    for (uint32_t t = 0; t < SkyBoxConfig::kTableCount; ++t) {
      writeLevels(env, out, c.skyBoxConfigTables[t], *config.table(SkyBoxConfig::Table(t)));
    }
    return out;
  });
}

// Every table must hold 25 levels; otherwise nothing changes.
void nativeSetSkyBoxConfig(JNIEnv* env, jobject, jlong handle, jobject record) {
  guardNative([&] {
    if (!record) return;
    const JniCache& c = jniCache();
    // Everything is gathered in this local first. If the third table is too short, the two already
    // read are dropped with it and the view keeps its old sky box.
    SkyBoxConfig config;
    config.setVisible(fromJ(env->GetBooleanField(record, c.skyBoxConfigVisible)));
    config.setSmoothMode(fromJ(env->GetBooleanField(record, c.skyBoxConfigSmoothMode)));
    for (uint32_t t = 0; t < SkyBoxConfig::kTableCount; ++t) {
      // table() gives a pointer into config, so readLevels fills the configuration in place.
      if (!readLevels(env, record, c.skyBoxConfigTables[t], *config.table(SkyBoxConfig::Table(t)))) return;
    }
    QELMap_Setting_SetSkyboxConfig(view(handle), config);
  });
}

// Unlike the float settings generated above, this setter returns nothing, so Java cannot tell
// whether the value was taken.
void nativeSetFov(JNIEnv*, jobject, jlong handle, jfloat degrees) { QELMap_Setting_SetFovy(view(handle), degrees); }
jfloat nativeGetFov(JNIEnv*, jobject, jlong handle) {
  float degrees = 0.0f;
  QELMap_Setting_GetFovy(view(handle), degrees);
  return degrees;
}

// Switches only the display; the rectangle itself is set by nativeSetMapValidArea. Neither has a
// getter in kMethods.
void nativeSetShowMapValidArea(JNIEnv*, jobject, jlong handle, jboolean show) {
  QELMap_Setting_SetShowMapValidArea(view(handle), fromJ(show));
}

// The first point is the south-west corner, the second the north-east one; a
// null point sets nothing.
void nativeSetMapValidArea(JNIEnv* env, jobject, jlong handle, jobject first, jobject second) {
  // Must come before the field reads, since JNI does not allow GetDoubleField on a null object.
  if (!first || !second) return;
  const JniCache& c = jniCache();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // X holds the longitude and Y the latitude, the argument order the conversion expects.
  QELMap_Util_LonLatToMeters(env->GetDoubleField(first, c.mapPointX), env->GetDoubleField(first, c.mapPointY), x1, y1);
  QELMap_Util_LonLatToMeters(env->GetDoubleField(second, c.mapPointX), env->GetDoubleField(second, c.mapPointY), x2,
                             y2);
  // Rect takes an origin and a size, not two corners. Corners at (100, 200) and (400, 600) metres
  // give Rect(100, 200, 300, 400). The order of the points matters: swapping them would make both
  // sizes negative.
  QELMap_Setting_SetMapValidArea(view(handle), Rect<double>(x1, y1, x2 - x1, y2 - y1));
}

const JNINativeMethod kMethods[] = {
    QEL_JNI_NATIVE(nativeSetDensityDpi, "(JI)Z"),
    QEL_JNI_NATIVE(nativeGetDensityDpi, "(J)I"),
    QEL_JNI_NATIVE(nativeSetBuildingFilterMode, "(JI)Z"),
    QEL_JNI_NATIVE(nativeGetBuildingFilterMode, "(J)I"),
    QEL_JNI_NATIVE(nativeSetBuildingHeight, "(JF)Z"),
    QEL_JNI_NATIVE(nativeGetBuildingHeight, "(J)F"),
    QEL_JNI_NATIVE(nativeSetEnableBuildingPattern, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetEnableBuildingPattern, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShowPOI, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShowPOI, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShowPOIBBox, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShowPOIBBox, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShouldRenderSubwayLines, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShouldRenderSubwayLines, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShouldRenderRailroads, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShouldRenderRailroads, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShowRoadOnly, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShowRoadOnly, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetPOICollisionMargin, "(JF)Z"),
    QEL_JNI_NATIVE(nativeSetPOICaptionScale, "(JF)Z"),
    QEL_JNI_NATIVE(nativeGetPOICaptionScale, "(J)F"),
    QEL_JNI_NATIVE(nativeSetPOIIconScale, "(JF)Z"),
    QEL_JNI_NATIVE(nativeGetPOIIconScale, "(J)F"),
    QEL_JNI_NATIVE(nativeSetShowRoadOutline, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShowRoadOutline, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShowRoadName, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShowRoadName, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShowRoadNameOnRoute, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShowRoadNameOnRoute, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShowRoadNetworkLine, "(JZ)Z"),
    QEL_JNI_NATIVE(nativeGetShowRoadNetworkLine, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetUserOilType, "(JI)Z"),
    QEL_JNI_NATIVE(nativeGetUserOilType, "(J)I"),
    QEL_JNI_NATIVE(nativeSetShowBuildingType, "(JI)Z"),
    QEL_JNI_NATIVE(nativeGetShowBuildingType, "(J)I"),
    QEL_JNI_NATIVE(nativeSetProperty, "(JLjava/lang/String;Ljava/lang/String;)V"),
    QEL_JNI_NATIVE(nativeSetShowRoadCategory, "(JIZ)Z"),
    QEL_JNI_NATIVE(nativeSetShowLinkCategory, "(JIZ)Z"),
    QEL_JNI_NATIVE(nativeSetShowLinkFacility, "(JIZ)Z"),
    QEL_JNI_NATIVE(nativeGetCameraConfig, "(J)Lcom/hux/zarn/qel/map/CameraConfig;"),
    QEL_JNI_NATIVE(nativeSetCameraConfig, "(JLcom/hux/zarn/qel/map/CameraConfig;)V"),
    QEL_JNI_NATIVE(nativeGetSkyBoxConfig, "(J)Lcom/hux/zarn/qel/map/SkyBoxConfig;"),
    QEL_JNI_NATIVE(nativeSetSkyBoxConfig, "(JLcom/hux/zarn/qel/map/SkyBoxConfig;)V"),
    QEL_JNI_NATIVE(nativeSetShowDebugGui, "(JZ)V"),
    QEL_JNI_NATIVE(nativeGetShowDebugGui, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetShowLandmark, "(JZ)V"),
    QEL_JNI_NATIVE(nativeGetShowLandmark, "(J)Z"),
    QEL_JNI_NATIVE(nativeSetFov, "(JF)V"),
    QEL_JNI_NATIVE(nativeGetFov, "(J)F"),
    QEL_JNI_NATIVE(nativeSetShowMapValidArea, "(JZ)V"),
    QEL_JNI_NATIVE(nativeSetMapValidArea,
                   "(JLcom/hux/zarn/qel/data/QELMapPoint;Lcom/hux/zarn/qel/data/QELMapPoint;)V"),
};

}  // namespace

// The table refers to kMethods, which has static storage and so outlives this call. The count is
// computed from the array size, so a new row needs no change here.
NativeTable mapViewSettingsNatives() {
  return {"com/hux/zarn/qel/map/QELMapViewSettings", kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0])};
}

}  // namespace qel::jni
