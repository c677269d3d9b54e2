// Natives of com/hux/zarn/qel/coordinates/QELCoordinates: the coordinate
// utilities, the area-name look-up and the reverse-geocoding service.
#include <string>

#include "jni/JniCache.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "qel/QELEngineAPI.h"
#include "qel/QELSettingAPI.h"
#include "qel/QELUtilAPI.h"

namespace qel::jni {
namespace {

// In bytes, with the ending zero included, so a name or address from the engine has room for 255
// bytes of text.
constexpr unsigned int kTextBuffer = 256;

// Packs a point as a new Java array {x, y}. Callers return it directly, so null means the same to
// Java whether the conversion or the allocation failed.
jdoubleArray pair(JNIEnv* env, const Point2d& p) {
  jdoubleArray out = env->NewDoubleArray(2);
  if (!out) {
    // A failed NewDoubleArray leaves an OutOfMemoryError pending; clearing it lets Java see a
    // plain null.
    clearPendingJavaException(env);
    return nullptr;
  }
  const jdouble values[2] = {p.x, p.y};
  env->SetDoubleArrayRegion(out, 0, 2, values);
  return out;
}

// One conversion, or two through world units; null when a step fails.
jdoubleArray toWorld(JNIEnv* env, double x, double y, Coordinate from) {
  Point2d out{};
  if (!QELMap_Util_ConvertToWorld(Point2d{x, y}, from, out)) return nullptr;
  return pair(env, out);
}
jdoubleArray fromWorld(JNIEnv* env, double x, double y, Coordinate to) {
  Point2d out{};
  if (!QELMap_Util_ConvertWorldTo(Point2d{x, y}, to, out)) return nullptr;
  return pair(env, out);
}
// World units are the hub, so each system needs just one step to them and one from them. WGS84 to
// Bessel, for instance, runs WGS84 to world and then world to Bessel.
jdoubleArray through(JNIEnv* env, double x, double y, Coordinate from, Coordinate to) {
  Point2d world{}, out{};
  if (!QELMap_Util_ConvertToWorld(Point2d{x, y}, from, world)) return nullptr;
  // Reached only with a filled world point, since a failed first step has already returned.
  if (!QELMap_Util_ConvertWorldTo(world, to, out)) return nullptr;
  return pair(env, out);
}

// Both points must be in the system that kind names. A failure gives 0.0, which Java cannot tell
// from two equal points.
jdouble distance(double x1, double y1, double x2, double y2, Coordinate kind) {
  double metres = 0.0;
  return QELMap_Util_Distance(Point2d{x1, y1}, Point2d{x2, y2}, kind, metres) ? metres : 0.0;
}
// A bearing of exactly 0 comes back as 0.0 like a failure.
jdouble angle(double x1, double y1, double x2, double y2, Coordinate kind) {
  double degrees = 0.0;
  return QELMap_Util_Angle(Point2d{x1, y1}, Point2d{x2, y2}, kind, degrees) ? degrees : 0.0;
}

// Native text may hold bytes that are not modified UTF-8.
jstring text(JNIEnv* env, const char* buffer) {
  // The std::string ends at the first zero byte, so callers must end their buffer before they come
  // here. If building a string throws, guardNative turns that into null.
  return guardNative<jstring>(nullptr, [&] { return utf8ToJstring(env, std::string(buffer)); });
}

jstring nativeGetAreaName(JNIEnv* env, jclass, jdouble x, jdouble y) {
  char buffer[kTextBuffer] = {};
  if (!QELMap_GetAreaName(x, y, buffer, sizeof buffer)) return nullptr;
  // Text that fills the whole buffer might lack its ending zero. Forcing the last byte bounds the
  // read in text(), at the cost of cutting the text to 255 bytes.
  buffer[sizeof buffer - 1] = '\0';
  return text(env, buffer);
}

// The World and WGS84 forms differ only in the constant they pass; the arguments are not converted
// first.
jdouble nativeGetDistanceWorld(JNIEnv*, jclass, jdouble x1, jdouble y1, jdouble x2, jdouble y2) {
  return distance(x1, y1, x2, y2, COORDINATE_WORLD);
}
jdouble nativeGetDistanceWGS84(JNIEnv*, jclass, jdouble x1, jdouble y1, jdouble x2, jdouble y2) {
  return distance(x1, y1, x2, y2, COORDINATE_WGS84);
}
jdouble nativeGetAngleWorld(JNIEnv*, jclass, jdouble x1, jdouble y1, jdouble x2, jdouble y2) {
  return angle(x1, y1, x2, y2, COORDINATE_WORLD);
}
jdouble nativeGetAngleWGS84(JNIEnv*, jclass, jdouble x1, jdouble y1, jdouble x2, jdouble y2) {
  return angle(x1, y1, x2, y2, COORDINATE_WGS84);
}

jdoubleArray nativeWGS84ToWorld(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return toWorld(env, x, y, COORDINATE_WGS84);
}
jdoubleArray nativeWorldToWGS84(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return fromWorld(env, x, y, COORDINATE_WGS84);
}

// Longitude comes before latitude. Any nonzero jboolean counts as a request for detail.
jstring nativeConvertGpsToAddressAt(JNIEnv* env, jclass, jdouble lon, jdouble lat, jboolean detailed) {
  char buffer[kTextBuffer] = {};
  if (!QELMap_Util_ConvertGpsToAddressAt(lon, lat, detailed != JNI_FALSE, buffer, sizeof buffer)) return nullptr;
  buffer[sizeof buffer - 1] = '\0';
  return text(env, buffer);
}

// The https address of the reverse-geocoding service from its server setting;
// null while no server is set.
jstring nativeGetVexReverseGeocodingURI(JNIEnv* env, jclass) {
  // The lambda states its return type because nullptr and a jstring would otherwise deduce two
  // different types.
  return guardNative<jstring>(nullptr, [&]() -> jstring {
    char host[kTextBuffer] = {};
    unsigned short port = 0;
    if (!QELMap_Setting_GetReverseGeocodingServer(host, sizeof host, port)) return nullptr;
    const std::string name(host);
    // A colon in the name marks an IPv6 literal, which needs brackets so that its colons are not
    // confused with the one before the port. With port 443, a::b becomes [a::b]:443, while maps
    // becomes maps:443.
    const std::string authority = name.find(':') != std::string::npos ? "[" + name + "]" : name;
    return stringToJstring(env, "https://" + authority + ":" + std::to_string(port) + "/zarnv20/geo/reversegeocoding",
                           true);
  });
}

// Null when the engine has no level table for the level, or for a tile level
// without tile sizes.
jobject nativeTileId(JNIEnv* env, jclass, jint level, jdouble lon, jdouble lat) {
  unsigned char tileLevel = 0;
  unsigned int x = 0, y = 0;
  // Only the low eight bits of the level are used: 300 becomes 44 and -1 becomes 255.
  if (!QELMap_Util_TileId(static_cast<unsigned char>(level & 0xFF), lon, lat, tileLevel, x, y)) return nullptr;
  const JniCache& c = jniCache();
  jobject out = env->NewObject(c.tileIdClass, c.tileIdInit, static_cast<jint>(tileLevel), static_cast<jint>(x),
                               static_cast<jint>(y));
  // A constructor that throws gives null too, with the exception cleared, so Java sees one kind of
  // failure.
  return clearPendingJavaException(env) ? nullptr : out;
}

jobject nativeTileCenter(JNIEnv* env, jclass, jint level, jint x, jint y) {
  double lon = 0.0, lat = 0.0;
  // The casts undo those in nativeTileId: an x above the jint range reaches Java as a negative
  // number and turns back into the same unsigned value here.
  if (!QELMap_Util_TileCenter(static_cast<unsigned char>(level & 0xFF), static_cast<unsigned int>(x),
                              static_cast<unsigned int>(y), lon, lat)) {
    return nullptr;
  }
  const JniCache& c = jniCache();
  // The constructor gets longitude first, then latitude.
  jobject out = env->NewObject(c.coordinatesMapPointClass, c.coordinatesMapPointInit, lon, lat);
  return clearPendingJavaException(env) ? nullptr : out;
}

// Neither side is world units, so this takes the two steps of through().
jdoubleArray nativeWGS84ToBessel(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return through(env, x, y, COORDINATE_WGS84, COORDINATE_BESSEL);
}
jdoubleArray nativeWGS84ToHX(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return through(env, x, y, COORDINATE_WGS84, COORDINATE_HX);
}
// The source is already in world units, so a single step is enough.
jdoubleArray nativeWorldToBessel(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return fromWorld(env, x, y, COORDINATE_BESSEL);
}
jdoubleArray nativeWorldToHX(JNIEnv* env, jclass, jdouble x, jdouble y) { return fromWorld(env, x, y, COORDINATE_HX); }
jdoubleArray nativeBesselToWGS84(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return through(env, x, y, COORDINATE_BESSEL, COORDINATE_WGS84);
}
jdoubleArray nativeBesselToWorld(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return toWorld(env, x, y, COORDINATE_BESSEL);
}
jdoubleArray nativeBesselToHX(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return through(env, x, y, COORDINATE_BESSEL, COORDINATE_HX);
}
jdoubleArray nativeHXToWGS84(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return through(env, x, y, COORDINATE_HX, COORDINATE_WGS84);
}
jdoubleArray nativeHXToWorld(JNIEnv* env, jclass, jdouble x, jdouble y) { return toWorld(env, x, y, COORDINATE_HX); }
jdoubleArray nativeHXToBessel(JNIEnv* env, jclass, jdouble x, jdouble y) {
  return through(env, x, y, COORDINATE_HX, COORDINATE_BESSEL);
}

// In these signatures D is double and [D an array of doubles: (DD)[D takes two doubles and returns
// an array. A signature that differs from the Java declaration makes the registration fail.
const JNINativeMethod kMethods[] = {
    QEL_JNI_NATIVE(nativeGetAreaName, "(DD)Ljava/lang/String;"),
    QEL_JNI_NATIVE(nativeGetDistanceWorld, "(DDDD)D"),
    QEL_JNI_NATIVE(nativeGetDistanceWGS84, "(DDDD)D"),
    QEL_JNI_NATIVE(nativeGetAngleWorld, "(DDDD)D"),
    QEL_JNI_NATIVE(nativeGetAngleWGS84, "(DDDD)D"),
    QEL_JNI_NATIVE(nativeWGS84ToWorld, "(DD)[D"),
    QEL_JNI_NATIVE(nativeWorldToWGS84, "(DD)[D"),
    QEL_JNI_NATIVE(nativeConvertGpsToAddressAt, "(DDZ)Ljava/lang/String;"),
    QEL_JNI_NATIVE(nativeGetVexReverseGeocodingURI, "()Ljava/lang/String;"),
    QEL_JNI_NATIVE(nativeTileId, "(IDD)Lcom/hux/zarn/qel/data/QELTileId;"),
    QEL_JNI_NATIVE(nativeTileCenter, "(III)Lcom/hux/zarn/qel/data/QELMapPoint;"),
    QEL_JNI_NATIVE(nativeWGS84ToBessel, "(DD)[D"),
    QEL_JNI_NATIVE(nativeWGS84ToHX, "(DD)[D"),
    QEL_JNI_NATIVE(nativeWorldToBessel, "(DD)[D"),
    QEL_JNI_NATIVE(nativeWorldToHX, "(DD)[D"),
    QEL_JNI_NATIVE(nativeBesselToWGS84, "(DD)[D"),
    QEL_JNI_NATIVE(nativeBesselToWorld, "(DD)[D"),
    QEL_JNI_NATIVE(nativeBesselToHX, "(DD)[D"),
    QEL_JNI_NATIVE(nativeHXToWGS84, "(DD)[D"),
    QEL_JNI_NATIVE(nativeHXToWorld, "(DD)[D"),
    QEL_JNI_NATIVE(nativeHXToBessel, "(DD)[D"),
};

}  // namespace

// Returned by value, but it points at the static kMethods and so stays valid after the call.
NativeTable coordinatesNatives() {
  return {"com/hux/zarn/qel/coordinates/QELCoordinates", kMethods,
          static_cast<int>(sizeof kMethods / sizeof kMethods[0])};
}

}  // namespace qel::jni
