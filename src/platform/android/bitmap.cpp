/*
 * Reads a Java bitmap's size, format and pixels by calling its methods through JNI. Locking
 * fetches the byte array's elements and records them in a mutex-guarded list, where unlocking
 * finds them again by object identity. Each lock therefore needs its own unlock, which writes the
 * pixels back and drops the references. Java exceptions met on the way are cleared and reported as
 * result codes or replaced by defaults.
 */
#include "android/bitmap.h"

#include <mutex>
#include <vector>

namespace {

// One locked bitmap: global references to it and its pixel array, and the
// elements handed out.
struct LockedBitmap {
  jobject bitmap;
  jbyteArray pixels;
  jbyte* elements;
};

// Neither is destroyed by the exit handlers: workers may still lock bitmaps.
std::mutex& gLockedMutex = *new std::mutex();
std::vector<LockedBitmap>& gLocked = *new std::vector<LockedBitmap>();

bool callInt(JNIEnv* env, jobject bitmap, const char* name, jint& out) {
  jclass cls = env->GetObjectClass(bitmap);
  jmethodID method = cls ? env->GetMethodID(cls, name, "()I") : nullptr;
  if (cls) env->DeleteLocalRef(cls);
  if (!method) {
    // A failed lookup leaves an exception pending, which must be cleared before further ordinary
    // JNI calls.
    env->ExceptionClear();
    return false;
  }
  // This writes out even if the method throws, so a caller with a default has to set it again on
  // false, as is done for the format.
  out = env->CallIntMethod(bitmap, method);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return false;
  }
  return true;
}

// Returns a local reference that the caller must delete, or null on an exception or when Java
// itself returns null.
jbyteArray pixelArray(JNIEnv* env, jobject bitmap) {
  jclass cls = env->GetObjectClass(bitmap);
  jmethodID method = cls ? env->GetMethodID(cls, "getPixels", "()[B") : nullptr;
  if (cls) env->DeleteLocalRef(cls);
  if (!method) {
    env->ExceptionClear();
    return nullptr;
  }
  auto array = static_cast<jbyteArray>(env->CallObjectMethod(bitmap, method));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return array;
}

}  // namespace

extern "C" {

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  if (!env || !bitmap || !info) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  jint width = 0, height = 0, stride = 0, format = ANDROID_BITMAP_FORMAT_RGBA_8888;
  if (!callInt(env, bitmap, "getWidth", width) || !callInt(env, bitmap, "getHeight", height) ||
      !callInt(env, bitmap, "getRowBytes", stride)) {
    return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  }
  // A bitmap class without a format is RGBA_8888.
  if (!callInt(env, bitmap, "getFormat", format)) format = ANDROID_BITMAP_FORMAT_RGBA_8888;
  jboolean premultiplied = JNI_TRUE;
  jclass cls = env->GetObjectClass(bitmap);
  jmethodID method = cls ? env->GetMethodID(cls, "isPremultiplied", "()Z") : nullptr;
  if (cls) env->DeleteLocalRef(cls);
  if (method) premultiplied = env->CallBooleanMethod(bitmap, method);
  // Also clears the error left by the lookup when the class has no isPremultiplied; the default,
  // premultiplied, then stands.
  if (env->ExceptionCheck()) env->ExceptionClear();
  // Negative values become 0 first, as -1 cast to unsigned would be 4294967295.
  info->width = static_cast<uint32_t>(width < 0 ? 0 : width);
  info->height = static_cast<uint32_t>(height < 0 ? 0 : height);
  info->stride = static_cast<uint32_t>(stride < 0 ? 0 : stride);
  info->format = format;
  info->flags = premultiplied ? ANDROID_BITMAP_FLAGS_ALPHA_PREMUL : ANDROID_BITMAP_FLAGS_ALPHA_UNPREMUL;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  jbyteArray array = pixelArray(env, bitmap);
  if (!array) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  jbyte* elements = env->GetByteArrayElements(array, nullptr);
  if (!elements) {
    env->ExceptionClear();
    env->DeleteLocalRef(array);
    return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  }
  // Local references end with the native call, so global ones keep both objects reachable until
  // the unlock.
  LockedBitmap locked{env->NewGlobalRef(bitmap), static_cast<jbyteArray>(env->NewGlobalRef(array)), elements};
  env->DeleteLocalRef(array);
  {
    std::lock_guard<std::mutex> lock(gLockedMutex);
    gLocked.push_back(locked);
  }
  if (pixels) *pixels = elements;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  LockedBitmap found{nullptr, nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(gLockedMutex);
    for (auto it = gLocked.begin(); it != gLocked.end(); ++it) {
      // Two references to one object can differ in value, so they are compared through JNI. If a
      // bitmap is locked twice, the older entry goes first.
      if (env->IsSameObject(it->bitmap, bitmap)) {
        found = *it;
        gLocked.erase(it);
        break;
      }
    }
  }
  if (!found.bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  // Mode 0 copies the elements back and frees them; it needs the array, so the global references
  // are deleted afterwards.
  env->ReleaseByteArrayElements(found.pixels, found.elements, 0);
  env->DeleteGlobalRef(found.pixels);
  env->DeleteGlobalRef(found.bitmap);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

}  // extern "C"
