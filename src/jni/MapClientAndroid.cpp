/*
 * Carries map events from the engine to callbacks on the Java engine object. The method ids are
 * looked up once, by the first client built, and then shared by all clients; each client adds its
 * own weak reference to its Java object. An event method picks the id and hands callEngine a
 * lambda, which runs at once on the calling thread with an environment and a live object. Hit
 * events also turn the HitRecord into Java strings and a Bundle, and hitObject brings the Java
 * answer back through handled.
 */
#include "jni/MapClientAndroid.h"

#include <cmath>
#include <mutex>
#include <string>

#include "MapEngine/MapViewEngine/HitObjectType.h"
#include "jni/JniCache.h"
#include "jni/JniUtil.h"
#include "jni/ScopedJniEnv.h"
#include "qel/HitRecord.h"

namespace qel {

using jni::clearPendingJavaException;
using jni::jniCache;
using jni::LocalRef;

namespace {

// Written once under gMethodsOnce and only read afterwards, so events can use it without a lock.
MapClientAndroid::Methods gMethods;
std::once_flag gMethodsOnce;

jmethodID lookUp(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  jmethodID id = env->GetMethodID(cls, name, sig);
  // A missing method leaves an exception pending, which has to go before the next look-up. The id
  // stays null, and callEngine later skips that one callback while the others keep working.
  clearPendingJavaException(env);
  return id;
}

// The signatures must agree with the arguments passed further down, since the variadic JNI calls
// are not checked by the compiler. "(DD)Z" means two doubles in and a boolean back. The ids come
// from the class of the first object and serve later ones too.
void fillMethods(JNIEnv* env, jobject javaEngine) {
  jclass cls = env->GetObjectClass(javaEngine);
  // Leaves all ids null, so events go nowhere; call_once does not try again.
  if (!cls) return;
  MapClientAndroid::Methods& m = gMethods;
  m.changeMyPosition = lookUp(env, cls, "changeMyPositionCallback", "(DD)V");
  m.changeViewLevel = lookUp(env, cls, "changeViewLevelCallback", "(II)V");
  m.changeTiltAngle = lookUp(env, cls, "changeTiltAngleCallback", "(F)V");
  m.changeRotationAngle = lookUp(env, cls, "changeRotationAngleCallback", "(F)V");
  m.hitObjectNone = lookUp(env, cls, "hitObjectNoneCallback", "(DD)Z");
  m.hitObjectPOI = lookUp(env, cls, "hitObjectPOICallback", "(Ljava/lang/String;IDDLandroid/os/Bundle;)Z");
  m.hitObjectMarker = lookUp(env, cls, "hitObjectMarkerCallback", "(IDDLandroid/os/Bundle;)Z");
  m.hitObjectOilInfo = lookUp(env, cls, "hitObjectOilInfoCallback", "(Ljava/lang/String;IDD)Z");
  m.hitObjectTraffic = lookUp(env, cls, "hitObjectTrafficCallback",
                              "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;DD)Z");
  m.hitObjectAlternativeRoute = lookUp(env, cls, "hitObjectAlternativeRouteCallback", "(Ljava/lang/String;DD)Z");
  m.hitObjectRouteFlag = lookUp(env, cls, "hitObjectRouteFlagCallback", "(Ljava/lang/String;IDD)Z");
  m.hitObjectRouteLine = lookUp(env, cls, "hitObjectRouteLineCallback", "(Ljava/lang/String;IDD)Z");
  m.hitObjectCctv = lookUp(env, cls, "hitObjectCctvCallback", "(Ljava/lang/String;IDDLandroid/os/Bundle;)Z");
  m.hitCalloutPopupPOI = lookUp(env, cls, "hitCalloutPopupPOICallback", "(Ljava/lang/String;IDDLandroid/os/Bundle;)V");
  m.hitCalloutPopupMarker = lookUp(env, cls, "hitCalloutPopupMarkerCallback", "(IDD)V");
  m.hitCalloutPopupTraffic = lookUp(env, cls, "hitCalloutPopupTrafficCallback",
                                    "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;DD)V");
  m.hitCalloutPopupUserDefine = lookUp(env, cls, "hitCalloutPopupUserDefineCallback", "(Ljava/lang/String;IDD)V");
  m.hitCalloutPopupCctv =
      lookUp(env, cls, "hitCalloutPopupCctvCallback", "(Ljava/lang/String;IDDLandroid/os/Bundle;)V");
  m.userGestureBegan = lookUp(env, cls, "userGestureBeganCallback", "()V");
  m.userGestureEnded = lookUp(env, cls, "userGestureEndedCallback", "(Z)V");
  m.cameraAnimationBegan = lookUp(env, cls, "cameraAnimationBeganCallback", "()V");
  m.cameraAnimationEnded = lookUp(env, cls, "cameraAnimationEndedCallback", "()V");
  env->DeleteLocalRef(cls);
}

// Runs one call on the Java engine by the callback protocol; nothing happens
// without a method, an environment or a live Java object.
template <typename F>
void callEngine(jweak javaEngine, jmethodID method, F&& call) {
  // Tested first, so an event without a callback costs no thread attachment and builds no Java
  // objects.
  if (!method || !javaEngine) return;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  // The local reference keeps the object from being collected during the call; it is null when the
  // object is already gone.
  LocalRef engine(env, env->NewLocalRef(javaEngine));
  if (!engine) return;
  try {
    call(env, engine.get());
  } catch (...) {
    // Nothing may unwind into the engine thread that raised the event.
  }
  // Covers the void callbacks and whatever a lambda left pending, so the thread goes back to the
  // engine without an exception.
  clearPendingJavaException(env);
}

// Oil info text is decoded as EUC-KR, other text as UTF-8. Empty text gives an empty Java string
// on both paths; null means that a conversion failed. The caller owns the local reference.
jstring hitText(JNIEnv* env, const HitRecord& record, int32_t type) {
  if (type != kHitObjectOilInfo) return jni::utf8ToJstring(env, record.text);
  jbyteArray bytes = jni::bytesToJavaByteArray(env, record.text.data(), record.text.size());
  if (!bytes) return nullptr;
  jstring out = jni::newJavaStringWithCharset(env, bytes, "euc-kr");
  env->DeleteLocalRef(bytes);
  return out;
}

// Copies the record's properties into a new Bundle under the same keys. Null means the Bundle
// could not be made; a single property that fails is left out or cleared and the rest still go in.
// The caller owns the returned reference.
jobject makeBundle(JNIEnv* env, const HitRecord& record) {
  const jni::JniCache& c = jniCache();
  if (!c.bundleClass || !c.bundleInit) return nullptr;
  jobject bundle = env->NewObject(c.bundleClass, c.bundleInit);
  if (clearPendingJavaException(env) || !bundle) return nullptr;
  for (const auto& [key, value] : record.properties) {
    jstring jkey = env->NewStringUTF(key.c_str());
    // A key that cannot be made into a string costs only its own property.
    if (clearPendingJavaException(env) || !jkey) continue;
    switch (value.index()) {
      case kPropertyInt32:
        env->CallVoidMethod(bundle, c.bundlePutInt, jkey, static_cast<jint>(std::get<int32_t>(value)));
        break;
      case kPropertyUInt32:
        // The value goes in as a signed int with the same bits, so 4294967295 reads as -1 in Java.
        env->CallVoidMethod(bundle, c.bundlePutInt, jkey, static_cast<jint>(std::get<uint32_t>(value)));
        break;
      case kPropertyBool:
        env->CallVoidMethod(bundle, c.bundlePutBoolean, jkey, std::get<bool>(value) ? JNI_TRUE : JNI_FALSE);
        break;
      case kPropertyDouble:
        env->CallVoidMethod(bundle, c.bundlePutDouble, jkey, static_cast<jdouble>(std::get<double>(value)));
        break;
      case kPropertyString: {
        jstring text = jni::utf8ToJstring(env, std::get<std::string>(value));
        // A failed conversion stores the key with a null string.
        env->CallVoidMethod(bundle, c.bundlePutString, jkey, text);
        if (text) env->DeleteLocalRef(text);
        break;
      }
      default:
        break;
    }
    // An exception from one put must be gone before the next JNI call.
    clearPendingJavaException(env);
    // Deleted in each round, so the number of local references does not grow with the number of
    // properties.
    env->DeleteLocalRef(jkey);
  }
  return bundle;
}

// The pointer leads into the record's own map and is valid only while the record lives unchanged.
const PropertyValue* findProperty(const HitRecord& record, const char* key) {
  auto it = record.properties.find(key);
  return it == record.properties.end() ? nullptr : &it->second;
}

// An object id property as a 32-bit value: integers as they are, a bool as 0
// or 1, a double cut toward zero (negative gives 0), anything else 0.
uint32_t objectIdOf(const PropertyValue& value) {
  switch (value.index()) {
    case kPropertyInt32:
      // A negative id wraps, -1 to 4294967295, and the cast to jint in hitObject turns it back
      // into -1.
      return static_cast<uint32_t>(std::get<int32_t>(value));
    case kPropertyUInt32:
      return std::get<uint32_t>(value);
    case kPropertyBool:
      return std::get<bool>(value) ? 1u : 0u;
    case kPropertyDouble: {
      const double d = std::get<double>(value);
      // Written as a negation so that NaN, which fails every comparison, also gives 0.
      if (!(d > 0.0)) return 0;
      // Converting a double outside the range of uint32_t is undefined, so 5000000000.0 is held at
      // the maximum. In range, 7.9 gives 7.
      if (d >= 4294967295.0) return 4294967295u;
      return static_cast<uint32_t>(std::trunc(d));
    }
    default:
      return 0;
  }
}

// Null tells Java that the property is absent or not a string; an empty string property arrives as
// "".
jstring stringProperty(JNIEnv* env, const HitRecord& record, const char* key) {
  const PropertyValue* v = findProperty(record, key);
  if (!v || v->index() != kPropertyString) return nullptr;
  return jni::utf8ToJstring(env, std::get<std::string>(*v));
}

jint cctvKey(const HitRecord& record) {
  const PropertyValue* v = findProperty(record, "pkey");
  // Only an unsigned value counts as a key; a missing one or another type gives 0.
  if (!v || v->index() != kPropertyUInt32) return 0;
  return static_cast<jint>(std::get<uint32_t>(*v));
}

}  // namespace

MapClientAndroid::MapClientAndroid(JNIEnv* env, jobject javaEngine) {
  // The first client fills the shared ids; a client built at the same time on another thread waits
  // here until they are complete.
  std::call_once(gMethodsOnce, [&] { fillMethods(env, javaEngine); });
  mMethods = &gMethods;
  // Weak, so that this client does not keep the Java engine from being collected.
  mJavaEngine = env->NewWeakGlobalRef(javaEngine);
}

// The destructor may run on a thread without an environment of its own, so it gets one through the
// scope to delete the weak reference.
MapClientAndroid::~MapClientAndroid() {
  jni::ScopedJniEnv scope;
  if (scope.get() && mJavaEngine) scope.get()->DeleteWeakGlobalRef(mJavaEngine);
  mJavaEngine = nullptr;
}

void MapClientAndroid::changeMyPosition(double x, double y) {
  callEngine(mJavaEngine, mMethods->changeMyPosition,
             [&](JNIEnv* env, jobject o) { env->CallVoidMethod(o, mMethods->changeMyPosition, x, y); });
}

void MapClientAndroid::changeViewLevel(uint8_t level, uint32_t fraction) {
  callEngine(mJavaEngine, mMethods->changeViewLevel, [&](JNIEnv* env, jobject o) {
    // Variadic calls do not convert to the Java parameter types, so both values are made jint to
    // match "(II)V".
    env->CallVoidMethod(o, mMethods->changeViewLevel, static_cast<jint>(level), static_cast<jint>(fraction));
  });
}

void MapClientAndroid::changeRotationAngle(float degrees) {
  callEngine(mJavaEngine, mMethods->changeRotationAngle, [&](JNIEnv* env, jobject o) {
    env->CallVoidMethod(o, mMethods->changeRotationAngle, static_cast<jfloat>(degrees));
  });
}

void MapClientAndroid::changeTiltAngle(float degrees) {
  callEngine(mJavaEngine, mMethods->changeTiltAngle, [&](JNIEnv* env, jobject o) {
    env->CallVoidMethod(o, mMethods->changeTiltAngle, static_cast<jfloat>(degrees));
  });
}

// Picks the callback by type, then builds the arguments in that callback's own order. The call is
// finished on return, so handled and the record need to live no longer than this. handled may be
// null when the caller does not need the answer, and it is written only if Java answered without
// an exception.
void MapClientAndroid::hitObject(int32_t type, int32_t id, const HitRecord& record, bool* handled, double x, double y) {
  // Types outside the range are dropped here, so the default branches below see only the remaining
  // types within it, which are reported as POI hits.
  if (type < kHitObjectNone || type > kHitObjectRouteLine) return;
  const Methods& m = *mMethods;
  jmethodID method = nullptr;
  switch (type) {
    case kHitObjectNone:
      method = m.hitObjectNone;
      break;
    case kHitObjectMarker:
      method = m.hitObjectMarker;
      break;
    case kHitObjectOilInfo:
      method = m.hitObjectOilInfo;
      break;
    case kHitObjectTraffic:
      method = m.hitObjectTraffic;
      break;
    case kHitObjectCctv:
      method = m.hitObjectCctv;
      break;
    case kHitObjectAlternativeRoute:
      method = m.hitObjectAlternativeRoute;
      break;
    case kHitObjectRouteFlag:
      method = m.hitObjectRouteFlag;
      break;
    case kHitObjectRouteLine:
      method = m.hitObjectRouteLine;
      break;
    default:
      method = m.hitObjectPOI;
      break;
  }
  const PropertyValue* objectId = findProperty(record, "objectId");
  // A marker is known to Java only by its objectId, so a hit without one is not reported. This
  // also makes the dereference in the marker case valid.
  if (type == kHitObjectMarker && !objectId) return;
  callEngine(mJavaEngine, method, [&](JNIEnv* env, jobject o) {
    jboolean result = JNI_TRUE;
    switch (type) {
      case kHitObjectNone:
        result = env->CallBooleanMethod(o, method, x, y);
        break;
      case kHitObjectMarker: {
        LocalRef bundle(env, makeBundle(env, record));
        // objectIdOf accepts several property types here, while hitCalloutPopup takes only an
        // unsigned id.
        result = env->CallBooleanMethod(o, method, static_cast<jint>(objectIdOf(*objectId)), x, y, bundle.get());
        break;
      }
      case kHitObjectOilInfo: {
        LocalRef text(env, hitText(env, record, type));
        result = env->CallBooleanMethod(o, method, text.get(), static_cast<jint>(id), x, y);
        break;
      }
      case kHitObjectTraffic: {
        LocalRef text(env, hitText(env, record, type));
        LocalRef contents(env, stringProperty(env, record, "contents"));
        LocalRef imagePath(env, stringProperty(env, record, "imagePath"));
        LocalRef source(env, stringProperty(env, record, "source"));
        // The objectId property wins over the id argument: with property 12 and id 3, Java gets
        // 12; without the property it gets 3.
        const jint trafficId = objectId ? static_cast<jint>(objectIdOf(*objectId)) : static_cast<jint>(id);
        result = env->CallBooleanMethod(o, method, text.get(), trafficId, contents.get(), imagePath.get(), source.get(),
                                        x, y);
        break;
      }
      case kHitObjectCctv: {
        LocalRef text(env, hitText(env, record, type));
        LocalRef bundle(env, makeBundle(env, record));
        // The number passed is the record's "pkey", not the id argument.
        result = env->CallBooleanMethod(o, method, text.get(), cctvKey(record), x, y, bundle.get());
        break;
      }
      case kHitObjectAlternativeRoute: {
        LocalRef text(env, hitText(env, record, type));
        result = env->CallBooleanMethod(o, method, text.get(), x, y);
        break;
      }
      case kHitObjectRouteFlag:
      case kHitObjectRouteLine: {
        LocalRef text(env, hitText(env, record, type));
        result = env->CallBooleanMethod(o, method, text.get(), static_cast<jint>(id), x, y);
        break;
      }
      default: {
        LocalRef text(env, hitText(env, record, type));
        LocalRef bundle(env, makeBundle(env, record));
        result = env->CallBooleanMethod(o, method, text.get(), static_cast<jint>(id), x, y, bundle.get());
        break;
      }
    }
    // After an exception the result has no meaning, so handled keeps the value the caller gave it.
    // It also keeps it when the method is missing or the Java object is gone.
    if (clearPendingJavaException(env)) return;
    if (handled) *handled = result != JNI_FALSE;
  });
}

// Works like hitObject, but the callbacks return nothing, so there is no answer to pass back. The
// callout numbers listed here are the accepted ones, and 0 and 5 share the POI callback.
void MapClientAndroid::hitCalloutPopup(int32_t type, int32_t id, const HitRecord& record, double x, double y) {
  const Methods& m = *mMethods;
  jmethodID method = nullptr;
  const PropertyValue* objectId = findProperty(record, "objectId");
  switch (type) {
    case 0:
    case 5:
      method = m.hitCalloutPopupPOI;
      break;
    case 1:
      // Checked before the call so that the std::get on this property in the lambda cannot throw.
      if (!objectId || objectId->index() != kPropertyUInt32) return;
      method = m.hitCalloutPopupMarker;
      break;
    case 3:
      method = m.hitCalloutPopupTraffic;
      break;
    case 4:
      method = m.hitCalloutPopupCctv;
      break;
    case 99:
      method = m.hitCalloutPopupUserDefine;
      break;
    default:
      // An unlisted callout type is ignored without touching the VM.
      return;
  }
  callEngine(mJavaEngine, method, [&](JNIEnv* env, jobject o) {
    switch (type) {
      case 1:
        env->CallVoidMethod(o, method, static_cast<jint>(std::get<uint32_t>(*objectId)), x, y);
        break;
      case 3: {
        LocalRef text(env, hitText(env, record, type));
        LocalRef contents(env, stringProperty(env, record, "contents"));
        LocalRef imagePath(env, stringProperty(env, record, "imagePath"));
        LocalRef source(env, stringProperty(env, record, "source"));
        // Traffic callouts pass the id argument itself, whereas hitObject prefers the objectId
        // property.
        env->CallVoidMethod(o, method, text.get(), static_cast<jint>(id), contents.get(), imagePath.get(), source.get(),
                            x, y);
        break;
      }
      case 4: {
        LocalRef text(env, hitText(env, record, type));
        LocalRef bundle(env, makeBundle(env, record));
        env->CallVoidMethod(o, method, text.get(), cctvKey(record), x, y, bundle.get());
        break;
      }
      case 99: {
        LocalRef text(env, hitText(env, record, type));
        env->CallVoidMethod(o, method, text.get(), static_cast<jint>(id), x, y);
        break;
      }
      // Reached by 0 and 5 only, as other numbers have already returned above.
      default: {
        LocalRef text(env, hitText(env, record, type));
        LocalRef bundle(env, makeBundle(env, record));
        env->CallVoidMethod(o, method, text.get(), static_cast<jint>(id), x, y, bundle.get());
        break;
      }
    }
  });
}

void MapClientAndroid::cameraAnimationBegan() {
  callEngine(mJavaEngine, mMethods->cameraAnimationBegan,
             [&](JNIEnv* env, jobject o) { env->CallVoidMethod(o, mMethods->cameraAnimationBegan); });
}

void MapClientAndroid::cameraAnimationEnded() {
  callEngine(mJavaEngine, mMethods->cameraAnimationEnded,
             [&](JNIEnv* env, jobject o) { env->CallVoidMethod(o, mMethods->cameraAnimationEnded); });
}

void MapClientAndroid::userGestureBegan() {
  callEngine(mJavaEngine, mMethods->userGestureBegan,
             [&](JNIEnv* env, jobject o) { env->CallVoidMethod(o, mMethods->userGestureBegan); });
}

void MapClientAndroid::userGestureEnded(bool moved) {
  callEngine(mJavaEngine, mMethods->userGestureEnded, [&](JNIEnv* env, jobject o) {
    // The bool is passed as a JNI boolean constant to match the "(Z)V" signature.
    env->CallVoidMethod(o, mMethods->userGestureEnded, moved ? JNI_TRUE : JNI_FALSE);
  });
}

}  // namespace qel
