// Natives of com/hux/zarn/qel/map/QELMap: engine start and stop, tile disk
// cache, offline map and versions.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "jni/EmbeddedMapCallbackTarget.h"
#include "jni/JniCache.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "qel/QELEngineAPI.h"

namespace qel::jni {
namespace {

// Targets replaced by a repeated nativeInitEngine stay alive: an offline map
// pass started with one may still report to it, also while the exit handlers run.
std::mutex& gRetiredMutex = *new std::mutex();
// Bound to a heap object that is never deleted, so no static destructor frees these targets at
// process exit, as one would for a plain global vector. Hold gRetiredMutex for every change to the
// list.
std::vector<std::unique_ptr<EmbeddedMapCallbackTarget>>& gRetiredTargets =
    *new std::vector<std::unique_ptr<EmbeddedMapCallbackTarget>>();

// Borrows the pointer kept in the Java object's native field. Ownership stays with that field, and
// the result is null once nativeDestroyEngine has cleared it, so callers test it before use.
EmbeddedMapCallbackTarget* target(JNIEnv* env, jobject thiz) {
  return nativePointerField<EmbeddedMapCallbackTarget>(env, thiz, jniCache().qelMapNativeClass);
}

jboolean nativeInitEngine(JNIEnv* env, jobject thiz) {
  return guardNative(JNI_FALSE, [&] {
    // Built before the old target is touched: if construction throws, the field still holds the
    // previous target and nothing has been retired.
    auto made = std::make_unique<EmbeddedMapCallbackTarget>(env, thiz);
    if (EmbeddedMapCallbackTarget* old = target(env, thiz)) {
      std::lock_guard<std::mutex> lock(gRetiredMutex);
      gRetiredTargets.emplace_back(old);
    }
    // The field now owns the new target as a raw pointer until nativeDestroyEngine or a repeated
    // init takes it back. It is stored before QEL_InitEngine runs, so it stays in place even when
    // that returns false, and nativeDestroyEngine can still free it.
    setNativePointerField(env, thiz, jniCache().qelMapNativeClass, made.release());
    return QEL_InitEngine() ? JNI_TRUE : JNI_FALSE;
  });
}

// A non-null target doubles as the mark that init has run, so a second call in a row finds null
// and returns without touching the engine.
void nativeDestroyEngine(JNIEnv* env, jobject thiz) {
  std::unique_ptr<EmbeddedMapCallbackTarget> owned(target(env, thiz));
  if (!owned) return;
  // Views left alive must not be used once the engine services are gone.
  if (QEL_IsInit()) JniHandleRegistry::instance().removeAllViews();
  // The engine joins its offline map threads, so no report follows.
  QEL_Destroy();
  // Freed only after QEL_Destroy, because the engine was given this raw address for its progress
  // reports. Targets in gRetiredTargets are not freed here.
  owned.reset();
  setNativePointerField(env, thiz, jniCache().qelMapNativeClass, nullptr);
}

jstring nativeGetMapVersion(JNIEnv* env, jobject) {
  char buffer[256] = {};
  // Failure gives Java null, unlike nativeGetEmbeddedMapLocalVersion, which gives an empty string.
  if (!QELMap_GetMapVersion(buffer, sizeof buffer)) return nullptr;
  return stringToJstring(env, buffer, true);
}

void nativeSetTileDiskCachingMode(JNIEnv*, jobject, jint mode) {
  // The number passes through unmapped, so the Java constants must equal the TileDBMode values.
  QEL_SetTileDiskCacheMode(static_cast<TileDBMode>(mode));
}

jint nativeGetTileDiskCachingMode(JNIEnv*, jobject) {
  // The starting value matches the fallback returned on failure; change both together.
  TileDBMode mode = static_cast<TileDBMode>(1);
  if (!QEL_GetTileDiskCacheMode(mode)) return 1;
  return static_cast<jint>(mode);
}

jboolean nativeCleanUpDiskCache(JNIEnv*, jobject) { return QEL_CleanUpDiskCache() ? JNI_TRUE : JNI_FALSE; }

void nativeSetDiskCacheSizeLimit(JNIEnv*, jobject, jlong bytes) {
  QEL_SetDiskCacheSizeLimit(static_cast<unsigned long>(bytes));
}

jlong nativeGetDiskCacheSizeLimit(JNIEnv*, jobject) {
  unsigned long bytes = 0;
  if (!QEL_GetDiskCacheSizeLimit(bytes)) return 0;
  return static_cast<jlong>(bytes);
}

jlong nativeGetDiskCache(JNIEnv*, jobject) {
  unsigned long bytes = 0;
  // A failed query also reads as 0, so Java cannot tell it from an empty cache.
  if (!QEL_GetDiskCacheSize(bytes)) return 0;
  return static_cast<jlong>(bytes);
}

void nativeCheckNewEmbeddedMap(JNIEnv* env, jobject thiz) {
  // The engine keeps t as the context for embeddedMapProgressBridge, which is why a replaced
  // target is retired instead of deleted. Without a target the check is skipped silently.
  if (EmbeddedMapCallbackTarget* t = target(env, thiz)) QEL_CheckNewEmbeddedMap(embeddedMapProgressBridge, t);
}

jboolean nativeStartEmbeddedMapDownload(JNIEnv* env, jobject thiz) {
  EmbeddedMapCallbackTarget* t = target(env, thiz);
  // Java sees the same JNI_FALSE here as when the engine declines to start.
  if (!t) return JNI_FALSE;
  return QEL_StartEmbeddedMapDownload(embeddedMapProgressBridge, t) ? JNI_TRUE : JNI_FALSE;
}

jboolean nativeStopEmbeddedMapDownload(JNIEnv*, jobject) {
  return QEL_StopEmbeddedMapDownload() ? JNI_TRUE : JNI_FALSE;
}
jboolean nativeDeleteEmbeddedMap(JNIEnv*, jobject) { return QEL_DeleteEmbeddedMap() ? JNI_TRUE : JNI_FALSE; }
jboolean nativeGetEmbeddedMapAvailable(JNIEnv*, jobject) {
  return QEL_GetEmbeddedMapAvailable() ? JNI_TRUE : JNI_FALSE;
}
jboolean nativeGetMapUpdateAvailable(JNIEnv*, jobject) {
  return QEL_GetEmbeddedMapUpdateAvailable() ? JNI_TRUE : JNI_FALSE;
}
jboolean nativeGetMapContinuousDownloadAvailable(JNIEnv*, jobject) {
  return QEL_GetEmbeddedMapContinuousDownloadAvailable() ? JNI_TRUE : JNI_FALSE;
}
jlong nativeGetMapTotalDownloadSize(JNIEnv*, jobject) {
  return static_cast<jlong>(QEL_GetEmbeddedMapTotalDownloadSize());
}
jlong nativeGetMapDownloadedSize(JNIEnv*, jobject) { return static_cast<jlong>(QEL_GetEmbeddedMapDownloadedSize()); }

jstring nativeGetEmbeddedMapLocalVersion(JNIEnv* env, jobject) {
  char buffer[64] = {};
  // Drops anything a failed call may have written, so Java gets an empty string.
  if (!QEL_GetEmbeddedMapLocalVersion(buffer, sizeof buffer)) buffer[0] = '\0';
  // Ends the text at index 63 even if the engine filled all 64 bytes, so at most 63 characters are
  // read.
  buffer[sizeof buffer - 1] = '\0';
  return stringToJstring(env, buffer, true);
}

// A constant that needs no engine call, so it can be read before nativeInitEngine.
jstring nativeGetEngineVersion(JNIEnv* env, jobject) { return stringToJstring(env, "1.6.61", true); }

// Debugging aids: a release build keeps both registered so Java callers link,
// but neither ends the process nor hands out a code address.
void forceNativeCrash(JNIEnv*, jobject) {
#ifndef NDEBUG
  std::abort();
#endif
}

jlong getNativeAddress(JNIEnv*, jobject) {
#ifndef NDEBUG
  // A function pointer cannot be static_cast to an integer, hence the step through intptr_t.
  return static_cast<jlong>(reinterpret_cast<intptr_t>(&nativeInitEngine));
#else
  return 0;
#endif
}

void setResourceCacheSize(JNIEnv*, jobject, jlong bytes) {
  QEL_SetResourceCacheSize(static_cast<unsigned long>(bytes));
}

void nativeSetAppIdentifier(JNIEnv* env, jobject, jstring identifier) {
  guardNative([&] { QEL_SetAppIdentifier(jstringToString(env, identifier)); });
}

// Each signature must match both the Java declaration and the C++ parameters after JNIEnv and
// jobject: "(J)V" takes one jlong and returns nothing. A new native needs an entry here to be
// registered.
const JNINativeMethod kMethods[] = {
    QEL_JNI_NATIVE(nativeInitEngine, "()Z"),
    QEL_JNI_NATIVE(nativeDestroyEngine, "()V"),
    QEL_JNI_NATIVE(nativeGetMapVersion, "()Ljava/lang/String;"),
    QEL_JNI_NATIVE(nativeSetTileDiskCachingMode, "(I)V"),
    QEL_JNI_NATIVE(nativeGetTileDiskCachingMode, "()I"),
    QEL_JNI_NATIVE(nativeCleanUpDiskCache, "()Z"),
    QEL_JNI_NATIVE(nativeSetDiskCacheSizeLimit, "(J)V"),
    QEL_JNI_NATIVE(nativeGetDiskCacheSizeLimit, "()J"),
    QEL_JNI_NATIVE(nativeGetDiskCache, "()J"),
    QEL_JNI_NATIVE(nativeCheckNewEmbeddedMap, "()V"),
    QEL_JNI_NATIVE(nativeStartEmbeddedMapDownload, "()Z"),
    QEL_JNI_NATIVE(nativeStopEmbeddedMapDownload, "()Z"),
    QEL_JNI_NATIVE(nativeDeleteEmbeddedMap, "()Z"),
    QEL_JNI_NATIVE(nativeGetEmbeddedMapAvailable, "()Z"),
    QEL_JNI_NATIVE(nativeGetMapUpdateAvailable, "()Z"),
    QEL_JNI_NATIVE(nativeGetMapContinuousDownloadAvailable, "()Z"),
    QEL_JNI_NATIVE(nativeGetMapTotalDownloadSize, "()J"),
    QEL_JNI_NATIVE(nativeGetMapDownloadedSize, "()J"),
    QEL_JNI_NATIVE(nativeGetEmbeddedMapLocalVersion, "()Ljava/lang/String;"),
    QEL_JNI_NATIVE(nativeGetEngineVersion, "()Ljava/lang/String;"),
    QEL_JNI_NATIVE(forceNativeCrash, "()V"),
    QEL_JNI_NATIVE(getNativeAddress, "()J"),
    QEL_JNI_NATIVE(setResourceCacheSize, "(J)V"),
    QEL_JNI_NATIVE(nativeSetAppIdentifier, "(Ljava/lang/String;)V"),
};

}  // namespace

NativeTable qelMapNatives() {
  // The count comes from the array itself, 24 entries at present, so adding a row needs no change
  // here.
  return {"com/hux/zarn/qel/map/QELMap", kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0])};
}

}  // namespace qel::jni
