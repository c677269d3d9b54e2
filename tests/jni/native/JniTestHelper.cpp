// Natives of the Java test program that stand in for the host and the engine
// threads: a headless EGL context for the GL thread, frame requests and map
// events raised on native threads the VM does not know.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <jni.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerMask.h"
#include "MapEngine/Marker/MarkerPolyline.h"
#include "MapEngine/Marker/MarkerRouteLine.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Marker/MarkerPopup.h"
#include "qel/HitRecord.h"
#include "android/bitmap.h"
#include "qel/MapClient.h"
#include "qel/QELMapAPI.h"
#include "qel/QELSettingAPI.h"
#include "qel/QELUtilAPI.h"

namespace {

// Owns the EGL handles of one headless context. Each field starts at EGL's "none" value, so the
// destructor can tell how far makeGLContext got: an early return there drops the unique_ptr, and
// just what exists by then is released.
struct GLContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  ~GLContext() {
    if (display == EGL_NO_DISPLAY) return;
    // Unbinding comes first because EGL puts off destroying a surface or context that is still
    // current. It acts on the calling thread alone, so the struct has to be deleted on the thread
    // that made the context.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    eglTerminate(display);
  }
};

// Builds an off-screen ES 2 context of width by height pixels, makes it current on the calling
// thread and returns its address as a handle for destroyGLContext. Any failing step returns 0, and
// the Java side then has nothing to destroy.
jlong makeGLContext(JNIEnv*, jclass, jint width, jint height) {
  auto gl = std::make_unique<GLContext>();
  gl->display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (gl->display == EGL_NO_DISPLAY || !eglInitialize(gl->display, nullptr, nullptr)) return 0;
  // The colour, depth and stencil sizes are minimums. The pbuffer bit is needed for the surface
  // made below, as there is no window.
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_ES2_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_ALPHA_SIZE,
                                  8,
                                  EGL_DEPTH_SIZE,
                                  16,
                                  EGL_STENCIL_SIZE,
                                  8,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig also succeeds when no config matches, and then just sets count to 0, so both
  // are checked before config is used.
  if (!eglChooseConfig(gl->display, configAttribs, &config, 1, &count) || count < 1) return 0;
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  gl->context = eglCreateContext(gl->display, config, EGL_NO_CONTEXT, contextAttribs);
  if (gl->context == EGL_NO_CONTEXT) return 0;
  const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  gl->surface = eglCreatePbufferSurface(gl->display, config, surfaceAttribs);
  if (gl->surface == EGL_NO_SURFACE) return 0;
  if (!eglMakeCurrent(gl->display, gl->surface, gl->surface, gl->context)) return 0;
  return static_cast<jlong>(reinterpret_cast<intptr_t>(gl.release()));
}

// A handle of 0 becomes a null pointer, which delete ignores. Any other handle may be passed once
// only, since the delete ends its life.
void destroyGLContext(JNIEnv*, jclass, jlong handle) {
  delete reinterpret_cast<GLContext*>(static_cast<intptr_t>(handle));
}

// RGBA of one pixel of the current framebuffer (GL origin at the bottom left).
jint readPixel(JNIEnv*, jclass, jint x, jint y) {
  unsigned char rgba[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Red ends up in the top byte and alpha in the lowest: opaque red 255, 0, 0, 255 gives
  // 0xFF0000FF, a negative int in Java. Widening to uint32_t first keeps the shift by 24 off a
  // signed int's sign bit.
  return static_cast<jint>((uint32_t(rgba[0]) << 24) | (uint32_t(rgba[1]) << 16) | (uint32_t(rgba[2]) << 8) |
                           uint32_t(rgba[3]));
}

// Fills a bitmap through the bitmap library calls: info, lock, write, unlock.
// Returns the first failing result code, or the stride on success.
jint fillBitmap(JNIEnv* env, jclass, jobject bitmap, jint r, jint g, jint b, jint a) {
  AndroidBitmapInfo info{};
  int rc = AndroidBitmap_getInfo(env, bitmap, &info);
  if (rc != ANDROID_BITMAP_RESULT_SUCCESS) return rc;
  // The loop below writes four bytes a pixel, so another format is turned away before anything is
  // locked. -100 and the -101 further down are this function's own codes, distinct from the
  // library's.
  if (info.format != ANDROID_BITMAP_FORMAT_RGBA_8888) return -100;
  void* pixels = nullptr;
  rc = AndroidBitmap_lockPixels(env, bitmap, &pixels);
  if (rc != ANDROID_BITMAP_RESULT_SUCCESS) return rc;
  for (uint32_t y = 0; y < info.height; ++y) {
    // stride is the row length in bytes and may exceed width * 4, so rows are found by stride and
    // padding bytes stay as they were. With width 3 and stride 16, row 2 starts at byte 32 and 12
    // of its bytes are written.
    auto* row = static_cast<unsigned char*>(pixels) + y * info.stride;
    for (uint32_t x = 0; x < info.width; ++x) {
      row[x * 4 + 0] = static_cast<unsigned char>(r);
      row[x * 4 + 1] = static_cast<unsigned char>(g);
      row[x * 4 + 2] = static_cast<unsigned char>(b);
      row[x * 4 + 3] = static_cast<unsigned char>(a);
    }
  }
  rc = AndroidBitmap_unlockPixels(env, bitmap);
  if (rc != ANDROID_BITMAP_RESULT_SUCCESS) return rc;
  // A second unlock finds nothing locked.
  if (AndroidBitmap_unlockPixels(env, bitmap) != ANDROID_BITMAP_RESULT_BAD_PARAMETER) return -101;
  return static_cast<jint>(info.stride);
}

// Asks the view for frames from `threads` native threads, `perThread` times each.
void requestRenderFromThreads(JNIEnv*, jclass, jlong view, jint threads, jint perThread) {
  void* v = reinterpret_cast<void*>(static_cast<intptr_t>(view));
  std::vector<std::thread> workers;
  for (jint t = 0; t < threads; ++t) {
    workers.emplace_back([v, perThread] {
      for (jint i = 0; i < perThread; ++i) qel::QELMap_SetNeedUpdate(v);
    });
  }
  // Returning before the joins would destroy running std::thread objects, which ends the process.
  // Waiting also means that these threads have made their last request by the time Java goes on.
  for (auto& w : workers) w.join();
}

// Copies the bytes as they are, so zero bytes and text that is not valid UTF-8 reach the record
// unchanged. A null array gives an empty string, and as the region is copied there is nothing to
// release.
std::string bytesOf(JNIEnv* env, jbyteArray bytes) {
  if (!bytes) return std::string();
  const jsize n = env->GetArrayLength(bytes);
  std::string out(static_cast<size_t>(n), '\0');
  env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(out.data()));
  return out;
}

// Properties from parallel Java arrays: Integer -> int32, Long -> uint32,
// Double, Boolean, String.
qel::HitRecord makeRecord(JNIEnv* env, jint type, jbyteArray text, jobjectArray keys, jobjectArray values) {
  qel::HitRecord record;
  record.text = bytesOf(env, text);
  record.objectType = type;
  // Null keys mean no properties, and values is then not looked at. Otherwise values must have an
  // entry for every key.
  const jsize n = keys ? env->GetArrayLength(keys) : 0;
  jclass integerClass = env->FindClass("java/lang/Integer");
  jclass longClass = env->FindClass("java/lang/Long");
  jclass doubleClass = env->FindClass("java/lang/Double");
  jclass booleanClass = env->FindClass("java/lang/Boolean");
  jmethodID intValue = env->GetMethodID(integerClass, "intValue", "()I");
  jmethodID longValue = env->GetMethodID(longClass, "longValue", "()J");
  jmethodID doubleValue = env->GetMethodID(doubleClass, "doubleValue", "()D");
  jmethodID booleanValue = env->GetMethodID(booleanClass, "booleanValue", "()Z");
  for (jsize i = 0; i < n; ++i) {
    auto key = static_cast<jstring>(env->GetObjectArrayElement(keys, i));
    jobject value = env->GetObjectArrayElement(values, i);
    const char* k = env->GetStringUTFChars(key, nullptr);
    std::string name(k);
    env->ReleaseStringUTFChars(key, k);
    // JNI counts a null reference as an instance of any class, so a null value would land in this
    // first branch; the values must be non-null. What is none of the four classes is read as a
    // String, without a test.
    if (env->IsInstanceOf(value, integerClass)) {
      record.properties[name] = static_cast<int32_t>(env->CallIntMethod(value, intValue));
    } else if (env->IsInstanceOf(value, longClass)) {
      // Java has no unsigned int, so a Long carries the values above 2147483647. The cast keeps
      // the low 32 bits: 4294967295 arrives whole, 4294967296 as 0.
      record.properties[name] = static_cast<uint32_t>(env->CallLongMethod(value, longValue));
    } else if (env->IsInstanceOf(value, doubleClass)) {
      record.properties[name] = env->CallDoubleMethod(value, doubleValue);
    } else if (env->IsInstanceOf(value, booleanClass)) {
      record.properties[name] = env->CallBooleanMethod(value, booleanValue) != JNI_FALSE;
    } else {
      const char* s = env->GetStringUTFChars(static_cast<jstring>(value), nullptr);
      record.properties[name] = std::string(s);
      env->ReleaseStringUTFChars(static_cast<jstring>(value), s);
    }
    env->ExceptionCheck();
    env->DeleteLocalRef(key);
    env->DeleteLocalRef(value);
  }
  env->DeleteLocalRef(integerClass);
  env->DeleteLocalRef(longClass);
  env->DeleteLocalRef(doubleClass);
  env->DeleteLocalRef(booleanClass);
  return record;
}

// Delivers a hit (popup false) or a popup hit to the map client, on this
// thread or on a new native thread; returns the handled flag, which starts true.
jboolean fireHit(JNIEnv* env, jclass, jlong client, jboolean popup, jint type, jint id, jbyteArray text,
                 jobjectArray keys, jobjectArray values, jdouble x, jdouble y, jboolean onNativeThread) {
  auto* c = reinterpret_cast<qel::MapClient*>(static_cast<intptr_t>(client));
  // The record is built here and not in deliver, because env is valid on the calling thread only
  // and the new thread has none.
  const qel::HitRecord record = makeRecord(env, type, text, keys, values);
  bool handled = true;
  // Capturing by reference works because the thread is joined before this frame ends. The popup
  // call has no flag to pass, so a popup hit reports true whatever its receiver does.
  auto deliver = [&] {
    if (popup) {
      c->hitCalloutPopup(type, id, record, x, y);
    } else {
      c->hitObject(type, id, record, &handled, x, y);
    }
  };
  if (onNativeThread) {
    std::thread(deliver).join();
  } else {
    deliver();
  }
  return handled ? JNI_TRUE : JNI_FALSE;
}

// The C coordinate utilities called directly, for comparison with the Java
// natives: {x, y} or null.
jdoubleArray pairOrNull(JNIEnv* env, bool ok, double x, double y) {
  if (!ok) return nullptr;
  jdoubleArray out = env->NewDoubleArray(2);
  const jdouble values[2] = {x, y};
  env->SetDoubleArrayRegion(out, 0, 2, values);
  return out;
}

// from or to 3 (world) is one conversion; otherwise through world units.
jdoubleArray utilConvert(JNIEnv* env, jclass, jint from, jint to, jdouble x, jdouble y) {
  qel::Point2d out{}, world{};
  const qel::Point2d in{x, y};
  bool ok = false;
  // World to world, 3 to 3, also takes this branch. For 0 to 1 the last branch runs: the input
  // goes from 0 to world, then from world to 1, and && skips the second step if the first fails.
  if (from == 3) {
    ok = qel::QELMap_Util_ConvertWorldTo(in, qel::Coordinate(to), out);
  } else if (to == 3) {
    ok = qel::QELMap_Util_ConvertToWorld(in, qel::Coordinate(from), out);
  } else {
    ok = qel::QELMap_Util_ConvertToWorld(in, qel::Coordinate(from), world) &&
         qel::QELMap_Util_ConvertWorldTo(world, qel::Coordinate(to), out);
  }
  return pairOrNull(env, ok, out.x, out.y);
}

// {result (0 or 1), value}.
jdoubleArray utilMeasure(JNIEnv* env, jclass, jboolean angle, jint kind, jdouble x1, jdouble y1, jdouble x2,
                         jdouble y2) {
  double value = 0.0;
  const qel::Point2d a{x1, y1}, b{x2, y2};
  const bool ok = angle ? qel::QELMap_Util_Angle(a, b, qel::Coordinate(kind), value)
                        : qel::QELMap_Util_Distance(a, b, qel::Coordinate(kind), value);
  // Passing true keeps the array non-null on failure, so the caller gets the result flag and the
  // value side by side; a failed call shows 0.0 first, then whatever value holds.
  return pairOrNull(env, true, ok ? 1.0 : 0.0, value);
}

// {tile level, x, y} or null.
jintArray utilTileId(JNIEnv* env, jclass, jint level, jdouble lon, jdouble lat) {
  unsigned char tileLevel = 0;
  unsigned int x = 0, y = 0;
  // level is cut to 8 bits, so 256 would ask for level 0. The utility reports a tile level of its
  // own, which goes back with the two ids.
  if (!qel::QELMap_Util_TileId(static_cast<unsigned char>(level), lon, lat, tileLevel, x, y)) return nullptr;
  jintArray out = env->NewIntArray(3);
  const jint values[3] = {tileLevel, static_cast<jint>(x), static_cast<jint>(y)};
  env->SetIntArrayRegion(out, 0, 3, values);
  return out;
}

jdoubleArray utilTileCenter(JNIEnv* env, jclass, jint level, jint x, jint y) {
  double lon = 0, lat = 0;
  const bool ok = qel::QELMap_Util_TileCenter(static_cast<unsigned char>(level), static_cast<unsigned int>(x),
                                              static_cast<unsigned int>(y), lon, lat);
  return pairOrNull(env, ok, lon, lat);
}

// The reverse-geocoding server, which hosts set through the C settings.
jboolean setGeocodingServer(JNIEnv* env, jclass, jstring host, jint port) {
  const char* chars = env->GetStringUTFChars(host, nullptr);
  // The port is cut to 16 bits, so 65536 becomes 0. The result is kept in ok because chars has to
  // stay valid through the call and be released before returning.
  const bool ok = qel::QELMap_Setting_SetReverseGeocodingServer(chars, static_cast<unsigned short>(port));
  env->ReleaseStringUTFChars(host, chars);
  return ok ? JNI_TRUE : JNI_FALSE;
}

// What the engine keeps of the marker behind a Java marker's handle, as text,
// read through the inline accessors of the marker classes (the library keeps
// their type information to itself, so this file is built without the
// sanitizer's type checks).
jstring markerState(JNIEnv* env, jclass, jlong handle) {
  auto* weak = reinterpret_cast<std::weak_ptr<qel::Marker>*>(static_cast<intptr_t>(handle));
  // The handle is the address of a weak_ptr, not of the marker. Locking it holds the marker for
  // the whole read, even if its other owners let go meanwhile; a zero handle and a marker already
  // gone both give "none".
  std::shared_ptr<qel::Marker> marker = weak ? weak->lock() : nullptr;
  if (!marker) return env->NewStringUTF("none");
  // An unsigned char would be streamed as a character, so to_string, and int() for the levels and
  // dashes, turn the numbers into digits: opaque red reads 255,0,0,255.
  auto color = [](const qel::Color<unsigned char>& c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
  };
  const qel::MarkerOptions& o = marker->getOptions();
  std::ostringstream out;
  out << "kind=" << marker->getKind() << " id=" << marker->getId() << " levels=" << int(o.minViewLevel) << ","
      << int(o.maxViewLevel);
  // The kind alone decides the static_cast, so each branch must name the class that belongs to its
  // constant. A kind without a branch yields the common fields only.
  if (marker->getKind() == qel::Marker::kPoint) {
    const auto& p = static_cast<qel::MarkerPoint&>(*marker).pointOptions();
    out << " text=" << p.text << " fill=" << color(p.textFillColor) << " ident=" << p.reuseIdentifier
        << " image=" << (p.image ? std::to_string(p.image->width) + "x" + std::to_string(p.image->height) : "none");
  } else if (marker->getKind() == qel::Marker::kPopup) {
    const auto& p = static_cast<qel::MarkerPopup&>(*marker).popupOptions();
    out << " placements=" << p.placements.size();
  } else if (marker->getKind() == qel::Marker::kCircle) {
    const auto& c = static_cast<qel::MarkerCircle&>(*marker).circleOptions();
    out << " fill=" << color(c.fillColor) << " radius=" << c.radius;
  } else if (marker->getKind() == qel::Marker::kPolyline) {
    const auto& l = static_cast<qel::MarkerPolyline&>(*marker).polylineOptions();
    out << " points=" << l.points.size() << " dash=" << int(l.dashStyle[0]) << "," << int(l.dashStyle[1]) << ","
        << int(l.dashStyle[2]) << "," << int(l.dashStyle[3]);
  } else if (marker->getKind() == qel::Marker::kRouteLine) {
    const auto& r = static_cast<qel::MarkerRouteLine&>(*marker).routeOptions().routeData;
    out << " points=" << r.points.size() << " links=" << r.links.size() << " maneuvers=" << r.maneuvers.size();
    if (!r.links.empty()) out << " congestion=" << r.links[0].congestion;
  } else if (marker->getKind() == qel::Marker::kMask) {
    const auto& m = static_cast<qel::MarkerMask&>(*marker);
    out << " items=" << m.getMaskItems().size();
    for (const auto& item : m.getMaskItems()) out << " item=" << item.first;
  }
  return env->NewStringUTF(out.str().c_str());
}

jdoubleArray metersToLonLat(JNIEnv* env, jclass, jdouble x, jdouble y) {
  double lon = 0, lat = 0;
  const bool ok = qel::QELMap_Util_MetersToLonLat(x, y, lon, lat);
  return pairOrNull(env, ok, lon, lat);
}

}  // namespace

// Binds the natives above to qeltest.NativeHelper when the VM loads the library. They have
// internal linkage, so the VM could not find them by name. Returning -1 makes the load fail, which
// reports a missing class or a mismatch at once and not at the first call.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return -1;
  jclass cls = env->FindClass("qeltest/NativeHelper");
  if (!cls) return -1;
  // Each signature must match both the Java declaration and the C++ function, which the compiler
  // cannot check through void*. For example, (II)J is two ints in and one long out.
  const JNINativeMethod methods[] = {
      {const_cast<char*>("makeGLContext"), const_cast<char*>("(II)J"), reinterpret_cast<void*>(&makeGLContext)},
      {const_cast<char*>("destroyGLContext"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&destroyGLContext)},
      {const_cast<char*>("fillBitmap"), const_cast<char*>("(Landroid/graphics/Bitmap;IIII)I"),
       reinterpret_cast<void*>(&fillBitmap)},
      {const_cast<char*>("readPixel"), const_cast<char*>("(II)I"), reinterpret_cast<void*>(&readPixel)},
      {const_cast<char*>("requestRenderFromThreads"), const_cast<char*>("(JII)V"),
       reinterpret_cast<void*>(&requestRenderFromThreads)},
      {const_cast<char*>("utilConvert"), const_cast<char*>("(IIDD)[D"), reinterpret_cast<void*>(&utilConvert)},
      {const_cast<char*>("utilMeasure"), const_cast<char*>("(ZIDDDD)[D"), reinterpret_cast<void*>(&utilMeasure)},
      {const_cast<char*>("utilTileId"), const_cast<char*>("(IDD)[I"), reinterpret_cast<void*>(&utilTileId)},
      {const_cast<char*>("utilTileCenter"), const_cast<char*>("(III)[D"), reinterpret_cast<void*>(&utilTileCenter)},
      {const_cast<char*>("setGeocodingServer"), const_cast<char*>("(Ljava/lang/String;I)Z"),
       reinterpret_cast<void*>(&setGeocodingServer)},
      {const_cast<char*>("markerState"), const_cast<char*>("(J)Ljava/lang/String;"),
       reinterpret_cast<void*>(&markerState)},
      {const_cast<char*>("metersToLonLat"), const_cast<char*>("(DD)[D"), reinterpret_cast<void*>(&metersToLonLat)},
      {const_cast<char*>("fireHit"), const_cast<char*>("(JZII[B[Ljava/lang/String;[Ljava/lang/Object;DDZ)Z"),
       reinterpret_cast<void*>(&fireHit)},
  };
  const jint rc = env->RegisterNatives(cls, methods, sizeof methods / sizeof methods[0]);
  env->DeleteLocalRef(cls);
  return rc == JNI_OK ? JNI_VERSION_1_6 : -1;
}
