/*
 * Copies an Android bitmap into a heap image that no longer depends on Java memory. The bitmap is
 * pinned by a global reference, checked, asked for its alpha mode and then locked for the copy.
 * Guards undo the lock and the reference on every return.
 */
#include "jni/BitmapImage.h"

#include <android/bitmap.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "jni/JniCache.h"
#include "jni/JniUtil.h"

namespace qel::jni {

void ImageDeleter::operator()(Image* image) const {
  if (image == nullptr) return;
  // Freed first, because the pointer to the pixels lives in the record.
  delete[] image->pixels;
  delete image;
}

namespace {

// A global reference held for the length of the conversion.
class GlobalRef {
 public:
  GlobalRef(JNIEnv* env, jobject object) : mEnv(env), mRef(env->NewGlobalRef(object)) {}
  ~GlobalRef() {
    if (mRef) mEnv->DeleteGlobalRef(mRef);
  }
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;
  jobject get() const { return mRef; }

 private:
  JNIEnv* mEnv;
  jobject mRef;
};

// Unlocks the pixels on every path out.
class LockedPixels {
 public:
  LockedPixels(JNIEnv* env, jobject bitmap) : mEnv(env), mBitmap(bitmap) {
    // A null pointer doubles as the mark for "not locked", so the destructor unlocks only after a
    // successful lock.
    if (AndroidBitmap_lockPixels(env, bitmap, &mPixels) != ANDROID_BITMAP_RESULT_SUCCESS) mPixels = nullptr;
  }
  ~LockedPixels() {
    if (mPixels) AndroidBitmap_unlockPixels(mEnv, mBitmap);
  }
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;
  const uint8_t* get() const { return static_cast<const uint8_t*>(mPixels); }

 private:
  JNIEnv* mEnv;
  jobject mBitmap;
  void* mPixels = nullptr;
};

// Falls back to true when the method is missing or throws; the exception is cleared so that later
// JNI calls stay legal.
bool isPremultiplied(JNIEnv* env, jobject bitmap) {
  const jmethodID method = jniCache().bitmapIsPremultiplied;
  if (!method) return true;
  const jboolean premultiplied = env->CallBooleanMethod(bitmap, method);
  if (clearPendingJavaException(env)) return true;
  return premultiplied != JNI_FALSE;
}

}  // namespace

OwnedImage bitmapToImage(JNIEnv* env, jobject bitmap) {
  if (!env || !bitmap) return nullptr;
  GlobalRef held(env, bitmap);
  if (!held.get()) return nullptr;
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(env, held.get(), &info) != ANDROID_BITMAP_RESULT_SUCCESS) return nullptr;
  if (info.format != ANDROID_BITMAP_FORMAT_RGBA_8888) return nullptr;
  // The record keeps 16-bit sizes and a 32-bit byte count; a row must hold its
  // pixels, so that readers of width x 4 bytes per row stay inside it.
  const uint64_t bytes = uint64_t(info.height) * info.stride;
  // A 100 pixel wide bitmap needs a stride of at least 400. At 65535 x 65535 with stride 262140
  // the product is 17179344900, which the 64-bit arithmetic keeps whole and the last test refuses.
  if (info.width == 0 || info.height == 0 || info.width > UINT16_MAX || info.height > UINT16_MAX ||
      info.stride < uint64_t(info.width) * 4 || bytes > UINT32_MAX) {
    return nullptr;
  }
  const bool premultiplied = isPremultiplied(env, held.get());
  // Declared after the global reference, so it is destroyed first and unlocks while the bitmap is
  // still held.
  LockedPixels locked(env, held.get());
  if (!locked.get()) return nullptr;
  OwnedImage image(new (std::nothrow) Image);
  if (!image) return nullptr;
  image->pixels = new (std::nothrow) uint8_t[bytes];
  // The deleter then frees the record alone, as delete[] on null does nothing.
  if (!image->pixels) return nullptr;
  // Copies whole rows, padding included, which is why the bitmap's stride is kept below.
  std::memcpy(image->pixels, locked.get(), bytes);
  image->width = static_cast<uint16_t>(info.width);
  image->height = static_cast<uint16_t>(info.height);
  image->stride = info.stride;
  image->bitsPerPixel = 32;
  image->size = static_cast<uint32_t>(bytes);
  image->premultiplied = premultiplied ? 1 : 0;
  return image;
}

}  // namespace qel::jni
