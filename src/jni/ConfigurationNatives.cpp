// Natives of the configuration classes (com/hux/zarn/qel/config/): loads,
// resource downloads, staging and the active configuration.
#include <memory>
#include <string>

#include "MCL/ConfigurationLoader.h"
#include "MCL/ConfigurationRoot.h"
#include "MCL/ResourceLoaderImpl.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "jni/ConfigurationChangedJavaCallback.h"
#include "jni/ConfigurationLoaderJavaCallback.h"
#include "jni/ConfigurationMirror.h"
#include "jni/JniCache.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "jni/ResourceLoaderJavaListener.h"

namespace qel::jni {
namespace {

// What a Java ConfigurationLoader's mNativeClass holds.
struct ConfigurationLoaderHolder {
  // Passed dereferenced to ConfigurationRoot, whereas ResourceLoaderHolder passes its shared
  // pointer as it is.
  std::shared_ptr<ConfigurationLoader> loader;
  // Kept beside the loader so that configurationLoaderDestroy can still call release() on it after
  // the cancel.
  std::shared_ptr<ConfigurationLoaderJavaCallback> callback;
};

// What a Java ResourceLoader's mNativeClass holds.
struct ResourceLoaderHolder {
  std::shared_ptr<ResourceLoaderImpl> loader;
  std::shared_ptr<ResourceLoaderJavaListener> listener;
};

// Runs a native body so that no C++ exception reaches the VM.
template <typename F>
void guarded(F&& body) {
  // The exception ends here with no result for the caller, so a body must leave things consistent
  // wherever it throws. The create natives manage this by keeping their parts in a unique_ptr
  // until the Java field is set.
  try {
    body();
  } catch (...) {
    // Allocation failures leave the Java object without its native part.
  }
}

// The result is a native copy, so it stays usable after the local reference to the Java string is
// gone.
std::string stringField(JNIEnv* env, jobject object, jfieldID field) {
  LocalRef value(env, env->GetObjectField(object, field));
  return jstringToString(env, static_cast<jstring>(value.get()));
}

// Ends a mirror's share in its native object. A second call finds a null handle and returns, so
// nothing is freed twice.
template <typename T>
void deleteSharedHandle(JNIEnv* env, jobject thiz, jfieldID field) {
  std::shared_ptr<T>* handle = sharedHandle<T>(env, thiz, field);
  if (!handle) return;
  // Cleared first: a later native on this object finds no native part.
  setNativePointerField(env, thiz, field, nullptr);
  // Frees the heap-held shared pointer, not necessarily the object: that lives on while another
  // shared pointer holds it.
  delete handle;
}

void configurationDataCommit(JNIEnv* env, jobject thiz) {
  auto* handle = sharedHandle<ConfigurationData>(env, thiz, jniCache().configurationDataNativeClass);
  // Two tests are needed: the handle is null when the mirror has no native part, and an existing
  // handle may still hold an empty shared pointer.
  if (handle && *handle) (*handle)->commit();
}

void configurationDataDestroy(JNIEnv* env, jobject thiz) {
  deleteSharedHandle<ConfigurationData>(env, thiz, jniCache().configurationDataNativeClass);
}

// Copies the Java options into ConfigurationLoaderParams, builds the loader with its callback and
// stores both in mNativeClass. When there are no options or something throws, the field stays
// unset and a later load or destroy does nothing.
void configurationLoaderCreate(JNIEnv* env, jobject thiz) {
  const JniCache& c = jniCache();
  // A second create keeps the first holder; overwriting the field would leak it and leave its
  // loader with no way to be cancelled.
  if (nativePointerField<ConfigurationLoaderHolder>(env, thiz, c.configurationLoaderNativeClass)) return;
  guarded([&] {
    LocalRef options(env, env->GetObjectField(thiz, c.configurationLoaderOptions));
    if (!options) return;  // nothing to load
    const jint id = env->GetIntField(thiz, c.configurationLoaderId);
    ConfigurationLoaderParams params;
    jobject o = options.get();
    params.configUrl = stringField(env, o, c.optionsConfigUrl);
    params.baseUrlPrefix = stringField(env, o, c.optionsBaseUrlPrefix);
    params.caCertFile = stringField(env, o, c.optionsCaCertFile);
    params.rootDir = stringField(env, o, c.optionsRootDir);
    params.dataDir = stringField(env, o, c.optionsDataDir);
    params.cacheDir = stringField(env, o, c.optionsCacheDir);
    params.fullMapDir = stringField(env, o, c.optionsFullMapDir);
    params.landmarkFile = stringField(env, o, c.optionsLandmarkFile);
    params.sslVerifyPeer = env->GetBooleanField(o, c.optionsSslVerifyPeer) ? 1 : 0;
    params.sslVerifyHost = env->GetBooleanField(o, c.optionsSslVerifyHost) ? 1 : 0;
    params.resourceVersion = env->GetIntField(o, c.optionsResourceVersion);
    // Java ints are signed, but the cast keeps the bits: -1 arrives as 0xFFFFFFFF.
    params.flags = static_cast<uint32_t>(env->GetIntField(o, c.optionsFlags));
    // An identifier set in the options wins. Otherwise the Java class makes one from the URL, and
    // if that throws or gives null, params.identifier keeps its initial value.
    LocalRef identifier(env, env->GetObjectField(o, c.optionsIdentifier));
    if (identifier) {
      params.identifier = jstringToString(env, static_cast<jstring>(identifier.get()));
    } else {
      // Read again as a Java string because stringField gave only a native copy. It may be null
      // and is then passed on as null.
      LocalRef url(env, env->GetObjectField(o, c.optionsConfigUrl));
      LocalRef made(env, env->CallStaticObjectMethod(c.loaderOptionsClass, c.optionsCreateIdentifier, url.get()));
      // The clearing comes first in the condition so that it runs even when the result is null;
      // most JNI functions must not be called with an exception pending.
      if (!clearPendingJavaException(env) && made) {
        params.identifier = jstringToString(env, static_cast<jstring>(made.get()));
      }
    }
    // The unique_ptr owns the holder until the last step, so a throw from any allocation in
    // between frees what was already built.
    auto holder = std::make_unique<ConfigurationLoaderHolder>();
    holder->loader = std::make_shared<ConfigurationLoader>(static_cast<uint32_t>(id), params);
    // The listener is set before the field below, and nativeLoad reaches the loader only through
    // that field, so no load from Java starts without a listener.
    holder->callback = std::make_shared<ConfigurationLoaderJavaCallback>(env, thiz);
    (*holder->loader)->setListener(holder->callback);
    // From here the Java field is the owner, and only configurationLoaderDestroy frees the holder.
    setNativePointerField(env, thiz, c.configurationLoaderNativeClass, holder.release());
  });
}

// The order matters: take the holder, clear the field, cancel the task, release the callback. The
// holder itself is freed on return, so loader and callback both outlive the cancel.
void configurationLoaderDestroy(JNIEnv* env, jobject thiz) {
  const jfieldID field = jniCache().configurationLoaderNativeClass;
  std::unique_ptr<ConfigurationLoaderHolder> holder(nativePointerField<ConfigurationLoaderHolder>(env, thiz, field));
  if (!holder) return;
  // A second nativeDestroy now returns above, and a later nativeLoad finds no holder.
  setNativePointerField(env, thiz, field, nullptr);
  // Returns after a running load has ended: no callback follows.
  ConfigurationRoot::cancelTask(*holder->loader);
  // Only after the cancel, because until then a running load may still need the callback.
  holder->callback->release();
}

// Without a holder this does nothing and Java gets no report, for example when create found no
// options.
void configurationLoaderLoad(JNIEnv* env, jobject thiz) {
  auto* holder = nativePointerField<ConfigurationLoaderHolder>(env, thiz, jniCache().configurationLoaderNativeClass);
  if (holder) guarded([&] { ConfigurationRoot::loadTask(*holder->loader); });
}

jboolean resourceItemDownloaded(JNIEnv* env, jobject thiz) {
  auto* handle = sharedHandle<ResourceItem>(env, thiz, jniCache().resourceItemNativeClass);
  // The conditional binds more loosely than &&, so a missing handle, an empty one and an
  // unavailable item all give JNI_FALSE.
  return handle && *handle && (*handle)->isAvailable() ? JNI_TRUE : JNI_FALSE;
}

void resourceItemDestroy(JNIEnv* env, jobject thiz) {
  deleteSharedHandle<ResourceItem>(env, thiz, jniCache().resourceItemNativeClass);
}

// Works only once the Java ConfigurationData in the loader's field has its native part; otherwise
// the loader stays without one, and adding items or loading is silently skipped.
void resourceLoaderCreate(JNIEnv* env, jobject thiz) {
  const JniCache& c = jniCache();
  if (nativePointerField<ResourceLoaderHolder>(env, thiz, c.resourceLoaderNativeClass)) return;
  guarded([&] {
    LocalRef data(env, env->GetObjectField(thiz, c.resourceLoaderConfigurationData));
    // A null data object is fine here: sharedHandle answers null for it.
    auto* handle = sharedHandle<ConfigurationData>(env, data.get(), c.configurationDataNativeClass);
    if (!handle || !*handle) return;  // no configuration to download for
    const auto flags = static_cast<uint32_t>(env->GetIntField(thiz, c.resourceLoaderFlags));
    auto holder = std::make_unique<ResourceLoaderHolder>();
    // The factory may return null, which is tested before a listener is made for it.
    holder->loader = ResourceLoaderImpl::create(*handle, flags);
    if (!holder->loader) return;
    holder->listener = std::make_shared<ResourceLoaderJavaListener>(env, thiz);
    holder->loader->setListener(holder->listener);
    setNativePointerField(env, thiz, c.resourceLoaderNativeClass, holder.release());
  });
}

// Keeps the order of configurationLoaderDestroy: clear the field, cancel, release the listener,
// then free the holder on return.
void resourceLoaderDestroy(JNIEnv* env, jobject thiz) {
  const jfieldID field = jniCache().resourceLoaderNativeClass;
  std::unique_ptr<ResourceLoaderHolder> holder(nativePointerField<ResourceLoaderHolder>(env, thiz, field));
  if (!holder) return;
  setNativePointerField(env, thiz, field, nullptr);
  ConfigurationRoot::cancelTask(holder->loader);
  holder->listener->release();
}

void resourceLoaderAddItem(JNIEnv* env, jobject thiz, jobject item) {
  auto* holder = nativePointerField<ResourceLoaderHolder>(env, thiz, jniCache().resourceLoaderNativeClass);
  auto* handle = sharedHandle<ResourceItem>(env, item, jniCache().resourceItemNativeClass);
  // Covers a null item as well, since sharedHandle then gives null. The item is dropped without a
  // report to Java.
  if (!holder || !handle || !*handle) return;
  guarded([&] { holder->loader->addItem(*handle); });
}

void resourceLoaderLoad(JNIEnv* env, jobject thiz) {
  auto* holder = nativePointerField<ResourceLoaderHolder>(env, thiz, jniCache().resourceLoaderNativeClass);
  if (holder) guarded([&] { ConfigurationRoot::loadTask(holder->loader); });
}

void resourcePackageDestroy(JNIEnv* env, jobject thiz) {
  deleteSharedHandle<ResourcePackage>(env, thiz, jniCache().resourcePackageNativeClass);
}

jboolean resourcePackageAvailable(JNIEnv* env, jobject thiz) {
  auto* handle = sharedHandle<ResourcePackage>(env, thiz, jniCache().resourcePackageNativeClass);
  return handle && *handle && (*handle)->isReady() ? JNI_TRUE : JNI_FALSE;
}

// A null object or a mirror without a native part is ignored, here and in
// unstageConfigurationData.
void stageConfigurationData(JNIEnv* env, jobject, jobject data) {
  auto* handle = sharedHandle<ConfigurationData>(env, data, jniCache().configurationDataNativeClass);
  if (handle && *handle) guarded([&] { ConfigurationRoot::get()->stageConfigurationData(*handle); });
}

void unstageConfigurationData(JNIEnv* env, jobject, jobject data) {
  auto* handle = sharedHandle<ConfigurationData>(env, data, jniCache().configurationDataNativeClass);
  if (handle && *handle) guarded([&] { ConfigurationRoot::get()->unstageConfigurationData(*handle); });
}

// Makes the data active and lets the listener observe just this one change: it is added as an
// observer before the call and removed after it, whether the call returns or throws.
void setActiveConfigurationData(JNIEnv* env, jobject, jobject data, jobject listener) {
  std::shared_ptr<ConfigurationData> active;
  if (data) {
    auto* handle = sharedHandle<ConfigurationData>(env, data, jniCache().configurationDataNativeClass);
    // Data without a native part changes nothing, unlike null data, which goes on with an empty
    // shared pointer.
    if (!handle) return;
    active = *handle;
  }
  guarded([&] {
    // Held for the whole body, so the observer is removed from the same root that it was added to.
    std::shared_ptr<ConfigurationRoot> root = ConfigurationRoot::get();
    std::unique_ptr<ConfigurationChangedJavaCallback> callback;
    if (listener) {
      // The root gets a raw pointer while this unique_ptr keeps ownership, so the observer must be
      // removed before the body ends.
      callback = std::make_unique<ConfigurationChangedJavaCallback>(env, listener, data);
      root->addObserver(callback.get());
    }
    try {
      root->setActiveConfigurationData(active);
    } catch (...) {
      // Unwinding destroys the callback, so without this step the root would keep a dangling
      // pointer. The rethrow then ends in guarded.
      if (callback) root->removeObserver(callback.get());
      throw;
    }
    if (callback) root->removeObserver(callback.get());
  });
}

// Names and signatures must match the Java declarations exactly, or RegisterNatives fails. The
// casts are there because some jni.h headers declare these members as plain char pointers.
const JNINativeMethod kConfigurationDataMethods[] = {
    {const_cast<char*>("nativeCommitData"), const_cast<char*>("()V"),
     reinterpret_cast<void*>(&configurationDataCommit)},
    {const_cast<char*>("nativeDestroy"), const_cast<char*>("()V"), reinterpret_cast<void*>(&configurationDataDestroy)},
};
const JNINativeMethod kConfigurationLoaderMethods[] = {
    {const_cast<char*>("nativeCreate"), const_cast<char*>("()V"), reinterpret_cast<void*>(&configurationLoaderCreate)},
    {const_cast<char*>("nativeDestroy"), const_cast<char*>("()V"),
     reinterpret_cast<void*>(&configurationLoaderDestroy)},
    {const_cast<char*>("nativeLoad"), const_cast<char*>("()V"), reinterpret_cast<void*>(&configurationLoaderLoad)},
};
// Z is boolean and V is void in a signature, so a function behind Z must return jboolean.
const JNINativeMethod kResourceItemMethods[] = {
    {const_cast<char*>("nativeDownloaded"), const_cast<char*>("()Z"), reinterpret_cast<void*>(&resourceItemDownloaded)},
    {const_cast<char*>("nativeDestroy"), const_cast<char*>("()V"), reinterpret_cast<void*>(&resourceItemDestroy)},
};
const JNINativeMethod kResourceLoaderMethods[] = {
    {const_cast<char*>("nativeCreate"), const_cast<char*>("()V"), reinterpret_cast<void*>(&resourceLoaderCreate)},
    {const_cast<char*>("nativeDestroy"), const_cast<char*>("()V"), reinterpret_cast<void*>(&resourceLoaderDestroy)},
    {const_cast<char*>("nativeAddItem"), const_cast<char*>("(Lcom/hux/zarn/qel/config/ResourceItem;)V"),
     reinterpret_cast<void*>(&resourceLoaderAddItem)},
    {const_cast<char*>("nativeLoad"), const_cast<char*>("()V"), reinterpret_cast<void*>(&resourceLoaderLoad)},
};
const JNINativeMethod kResourcePackageMethods[] = {
    {const_cast<char*>("nativeDestroy"), const_cast<char*>("()V"), reinterpret_cast<void*>(&resourcePackageDestroy)},
    {const_cast<char*>("nativeAvailable"), const_cast<char*>("()Z"),
     reinterpret_cast<void*>(&resourcePackageAvailable)},
};
// The $ names a type nested in ConfigurationDataManager, and the two adjacent literals form a
// single signature string.
const JNINativeMethod kConfigurationDataManagerMethods[] = {
    {const_cast<char*>("nativeStageConfigurationData"),
     const_cast<char*>("(Lcom/hux/zarn/qel/config/ConfigurationData;)V"),
     reinterpret_cast<void*>(&stageConfigurationData)},
    {const_cast<char*>("nativeUnstageConfigurationData"),
     const_cast<char*>("(Lcom/hux/zarn/qel/config/ConfigurationData;)V"),
     reinterpret_cast<void*>(&unstageConfigurationData)},
    {const_cast<char*>("nativeSetActiveConfigurationData"),
     const_cast<char*>("(Lcom/hux/zarn/qel/config/ConfigurationData;"
                       "Lcom/hux/zarn/qel/config/ConfigurationDataManager$OnConfigurationDataChangeListener;)V"),
     reinterpret_cast<void*>(&setActiveConfigurationData)},
};

// Taking the array by reference lets N be deduced, so a pointer would not compile. For
// kConfigurationLoaderMethods it gives 3.
template <size_t N>
constexpr int countOf(const JNINativeMethod (&)[N]) {
  return static_cast<int>(N);
}

// Keep the rows and kConfigurationClassCount in step: too many rows do not compile, while too few
// leave zeroed entries at the end.
const NativeTable kTables[kConfigurationClassCount] = {
    {"com/hux/zarn/qel/config/ConfigurationData", kConfigurationDataMethods, countOf(kConfigurationDataMethods)},
    {"com/hux/zarn/qel/config/ConfigurationLoader", kConfigurationLoaderMethods, countOf(kConfigurationLoaderMethods)},
    {"com/hux/zarn/qel/config/ResourceItem", kResourceItemMethods, countOf(kResourceItemMethods)},
    {"com/hux/zarn/qel/config/ResourceLoader", kResourceLoaderMethods, countOf(kResourceLoaderMethods)},
    {"com/hux/zarn/qel/config/ResourcePackage", kResourcePackageMethods, countOf(kResourcePackageMethods)},
    {"com/hux/zarn/qel/config/ConfigurationDataManager", kConfigurationDataManagerMethods,
     countOf(kConfigurationDataManagerMethods)},
};

}  // namespace

// Points at the first row of a static table. The caller takes the length from
// kConfigurationClassCount and frees nothing.
const NativeTable* configurationNatives() { return kTables; }

}  // namespace qel::jni
