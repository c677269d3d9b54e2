// Natives of com/hux/zarn/qel/map/QELTileLoader and QELTileData: one tile's
// raw bytes for Java, delivered on the tile streaming thread and handed out as
// a direct byte buffer over the native bytes.
#include <cstdint>
#include <memory>
#include <new>

#include "jni/JavaWeakTarget.h"
#include "jni/JniCache.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "jni/ScopedJniEnv.h"
#include "qel/QELTileAPI.h"

namespace qel::jni {
namespace {

// What QELTileLoader.mNativeClass holds: the Java loader, weakly, its native
// loader (null when it could not be made) and its two callbacks.
struct TileLoaderHolder {
  TileLoaderHolder(JNIEnv* env, jobject loaderObject) : target(env, loaderObject) {}
  JavaWeakTarget target;
  void* loader = nullptr;
  jmethodID loaderSuccess = nullptr;
  jmethodID loaderError = nullptr;
};

TileLoaderHolder* holderOf(JNIEnv* env, jobject thiz) {
  return nativePointerField<TileLoaderHolder>(env, thiz, jniCache().tileLoaderNativeClass);
}

jmethodID methodOf(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  jmethodID id = cls ? env->GetMethodID(cls, name, sig) : nullptr;
  if (!id) clearPendingJavaException(env);
  return id;
}

// A QELTileData owning a copy of the delivered tile (sharing its bytes).
jobject newJavaTile(JNIEnv* env, const QELTileData& tile) {
  const JniCache& c = jniCache();
  jobject out = env->NewObject(c.tileDataClass, c.tileDataInit);
  if (clearPendingJavaException(env) || !out) return nullptr;
  auto* copy = new (std::nothrow) QELTileData(tile);
  if (!copy) {
    env->DeleteLocalRef(out);
    return nullptr;
  }
  setNativePointerField(env, out, c.tileDataNativeClass, copy);
  return out;
}

// Runs on the tile streaming thread with the native loader's lock held.
void onTileEvent(TileLoaderEvent event, void* tile, void* user) {
  auto* holder = static_cast<TileLoaderHolder*>(user);
  if (!holder) return;
  ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  LocalRef loader(env, holder->target.acquire(env));
  if (!loader) return;
  if (event == kTileLoaderFailed) {
    if (!holder->loaderError) return;
    env->CallVoidMethod(loader.get(), holder->loaderError, static_cast<jint>(reinterpret_cast<intptr_t>(tile)));
    clearPendingJavaException(env);
  } else if (event == kTileLoaderLoaded && tile && holder->loaderSuccess) {
    LocalRef data(env, newJavaTile(env, *static_cast<const QELTileData*>(tile)));
    if (!data) return;
    env->CallVoidMethod(loader.get(), holder->loaderSuccess, data.get());
    clearPendingJavaException(env);
  }
}

// The loader, its callback target and its handle field go together; the field
// is cleared so that a second destroy finds nothing.
void destroyHolder(JNIEnv* env, jobject thiz) {
  std::unique_ptr<TileLoaderHolder> holder(holderOf(env, thiz));
  if (!holder) return;
  setNativePointerField(env, thiz, jniCache().tileLoaderNativeClass, nullptr);
  // Waits for a running callback; no event follows.
  if (holder->loader) QELTile_DestroyLoader(holder->loader);
  holder->target.release();
}

void nativeCreate(JNIEnv* env, jobject thiz, jint layerId, jint level, jint x, jint y, jboolean compressed,
                  jint source) {
  guardNative([&] {
    destroyHolder(env, thiz);
    auto holder = std::make_unique<TileLoaderHolder>(env, thiz);
    if (jclass cls = env->GetObjectClass(thiz)) {
      holder->loaderSuccess = methodOf(env, cls, "loaderSuccess", "(Lcom/hux/zarn/qel/map/QELTileData;)V");
      holder->loaderError = methodOf(env, cls, "loaderError", "(I)V");
      env->DeleteLocalRef(cls);
    }
    // Without an engine the holder keeps no loader and nativeLoad answers false.
    void* loader = nullptr;
    if (QELTile_CreateLoader(static_cast<unsigned int>(layerId), static_cast<unsigned char>(level & 0xFF),
                             static_cast<unsigned int>(x), static_cast<unsigned int>(y), compressed != JNI_FALSE,
                             static_cast<TileLoaderSource>(source), loader)) {
      holder->loader = loader;
      QELTile_SetLoaderCallback(loader, onTileEvent, holder.get());
    }
    setNativePointerField(env, thiz, jniCache().tileLoaderNativeClass, holder.release());
  });
}

void nativeDestroy(JNIEnv* env, jobject thiz) {
  guardNative([&] { destroyHolder(env, thiz); });
}

jboolean nativeLoad(JNIEnv* env, jobject thiz) {
  TileLoaderHolder* holder = holderOf(env, thiz);
  if (!holder || !holder->loader) return JNI_FALSE;
  return QELTile_Load(holder->loader) ? JNI_TRUE : JNI_FALSE;
}

QELTileData* tileOf(JNIEnv* env, jobject thiz) {
  return nativePointerField<QELTileData>(env, thiz, jniCache().tileDataNativeClass);
}

// A new buffer object over the same bytes on each call; null without a tile.
jobject nativeGetBuffer(JNIEnv* env, jobject thiz) {
  QELTileData* tile = tileOf(env, thiz);
  if (!tile) return nullptr;
  // An empty tile still gets a buffer, of capacity 0.
  static uint8_t noBytes = 0;
  void* address = tile->data() ? const_cast<uint8_t*>(tile->data()) : &noBytes;
  jobject buffer = env->NewDirectByteBuffer(address, static_cast<jlong>(tile->dataSize()));
  return clearPendingJavaException(env) ? nullptr : buffer;
}

void nativeDestroyTile(JNIEnv* env, jobject thiz) {
  QELTileData* tile = tileOf(env, thiz);
  if (!tile) return;
  setNativePointerField(env, thiz, jniCache().tileDataNativeClass, nullptr);
  delete tile;
}

const JNINativeMethod kLoaderMethods[] = {
    QEL_JNI_NATIVE(nativeCreate, "(IIIIZI)V"),
    QEL_JNI_NATIVE(nativeDestroy, "()V"),
    QEL_JNI_NATIVE(nativeLoad, "()Z"),
};

const JNINativeMethod kTileMethods[] = {
    QEL_JNI_NATIVE(nativeGetBuffer, "()Ljava/nio/ByteBuffer;"),
    {const_cast<char*>("nativeDestroy"), const_cast<char*>("()V"), reinterpret_cast<void*>(&nativeDestroyTile)},
};

}  // namespace

NativeTable tileLoaderNatives() {
  return {"com/hux/zarn/qel/map/QELTileLoader", kLoaderMethods,
          static_cast<int>(sizeof kLoaderMethods / sizeof kLoaderMethods[0])};
}

NativeTable tileDataNatives() {
  return {"com/hux/zarn/qel/map/QELTileData", kTileMethods, static_cast<int>(sizeof kTileMethods / sizeof kTileMethods[0])};
}

}  // namespace qel::jni
