/*
 * Builds a Java copy of a native configuration, from the top object down to packages, items,
 * layers, stacks and styles. Each builder creates an object, fills its fields through cached ids
 * and returns a local reference that the caller must release. Children go into the lists and maps
 * already present in their Java owner. Configurations, packages and resource items also carry a
 * native handle that shares ownership of their source. An element that cannot be created is left
 * out and the rest is still built.
 */
#include "jni/ConfigurationMirror.h"

#include <string>
#include <vector>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ApplicationStyleItem.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/RawImageBundleResourcePackage.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "MCL/parser/StackInfo.h"
#include "jni/JniCache.h"
#include "jni/JniUtil.h"

namespace qel::jni {
namespace {

// Returns null with no exception pending, so a caller can skip this element and go on making JNI
// calls.
jobject newObject(JNIEnv* env, jclass cls, jmethodID init) {
  if (!cls || !init) return nullptr;
  jobject out = env->NewObject(cls, init);
  if (clearPendingJavaException(env)) return nullptr;
  return out;
}

// The field keeps the string reachable, so the local reference is dropped at once. Each resource
// item sets five strings; 200 items would otherwise pile up 1000 local references.
void setString(JNIEnv* env, jobject object, jfieldID field, const std::string& value) {
  LocalRef text(env, utf8ToJstring(env, value));
  env->SetObjectField(object, field, text.get());
}

// Adds to the list the Java object already holds, and does nothing when that field is null. The
// element stays owned by the caller.
void addToList(JNIEnv* env, jobject owner, jfieldID listField, jobject element) {
  LocalRef list(env, env->GetObjectField(owner, listField));
  if (!list) return;
  env->CallBooleanMethod(list.get(), jniCache().listAdd, element);
  clearPendingJavaException(env);
}

void putIntoMap(JNIEnv* env, jobject owner, jfieldID mapField, const std::string& key, jobject value) {
  LocalRef map(env, env->GetObjectField(owner, mapField));
  if (!map) return;
  LocalRef jkey(env, utf8ToJstring(env, key));
  // Map.put returns the value it replaced as a new local reference, which has to be released too,
  // even though its content is not used.
  LocalRef previous(env, env->CallObjectMethod(map.get(), jniCache().mapPut, jkey.get(), value));
  clearPendingJavaException(env);
}

// Stores a heap-allocated shared_ptr in the Java object, not the raw target. The native object
// therefore lives at least until that shared_ptr is deleted, even if the configuration it came
// from is dropped earlier.
template <typename T>
void giveSharedHandle(JNIEnv* env, jobject object, jfieldID field, const std::shared_ptr<T>& target) {
  setNativePointerField(env, object, field, new std::shared_ptr<T>(target));
}

// Picks the Bundle method by the variant's index, so the case numbers must follow the order of its
// alternatives. Index 0 and unlisted indexes put nothing.
void fillProperties(JNIEnv* env, jobject bundle, const std::map<std::string, ResourcePropertyValue>& properties) {
  const JniCache& c = jniCache();
  for (const auto& [key, value] : properties) {
    LocalRef jkey(env, utf8ToJstring(env, key));
    switch (value.value.index()) {
      case 1:
        env->CallVoidMethod(bundle, c.bundlePutInt, jkey.get(), static_cast<jint>(std::get<int32_t>(value.value)));
        break;
      case 2:
        // Java has no unsigned int, so the same 32 bits are passed on: 4294967295 arrives as -1.
        env->CallVoidMethod(bundle, c.bundlePutInt, jkey.get(), static_cast<jint>(std::get<uint32_t>(value.value)));
        break;
      case 3:
        env->CallVoidMethod(bundle, c.bundlePutBoolean, jkey.get(), std::get<bool>(value.value) ? JNI_TRUE : JNI_FALSE);
        break;
      case 4:
        env->CallVoidMethod(bundle, c.bundlePutDouble, jkey.get(), std::get<double>(value.value));
        break;
      case 5: {
        LocalRef text(env, utf8ToJstring(env, std::get<std::string>(value.value)));
        env->CallVoidMethod(bundle, c.bundlePutString, jkey.get(), text.get());
        break;
      }
      default:
        break;
    }
    // Cleared for each entry, so that one failed put does not leave an exception pending for the
    // next JNI call.
    clearPendingJavaException(env);
  }
}

// The single early return comes before the handle is allocated, so a failed construction leaks
// nothing.
jobject newResourceItem(JNIEnv* env, const std::shared_ptr<ResourceItem>& item) {
  const JniCache& c = jniCache();
  jobject out = newObject(env, c.resourceItemClass, c.resourceItemInit);
  if (!out) return nullptr;
  setString(env, out, c.resourceItemFileName, item->getFileName());
  setString(env, out, c.resourceItemFullPath, item->getFullPath());
  setString(env, out, c.resourceItemCode, item->getCode());
  setString(env, out, c.resourceItemFileId, item->getFileId());
  setString(env, out, c.resourceItemUri, item->getUri());
  env->SetBooleanField(out, c.resourceItemOptional, item->isOptional() ? JNI_TRUE : JNI_FALSE);
  env->SetLongField(out, c.resourceItemFileSize, static_cast<jlong>(item->getFileSize()));
  env->SetBooleanField(out, c.resourceItemOfflineOnly, item->isOfflineOnly() ? JNI_TRUE : JNI_FALSE);
  env->SetBooleanField(out, c.resourceItemUpdated, item->isUpdated() ? JNI_TRUE : JNI_FALSE);
  // The bundle comes from the Java object itself; when it is null the properties are skipped and
  // the item is still returned.
  LocalRef bundle(env, env->GetObjectField(out, c.resourceItemProperties));
  if (bundle) fillProperties(env, bundle.get(), item->getProperties());
  giveSharedHandle(env, out, c.resourceItemNativeClass, item);
  return out;
}

jobject newResourcePackage(JNIEnv* env, const std::shared_ptr<ResourcePackage>& package) {
  const JniCache& c = jniCache();
  // Both the type value and the actual class must match. If the cast fails, a plain package is
  // built that still reports its original type.
  auto raw = package->getBundleType() == kPackageRawImageBundle
                 ? std::dynamic_pointer_cast<RawImageBundleResourcePackage>(package)
                 : nullptr;
  jobject out = raw ? newObject(env, c.rawBundlePackageClass, c.rawBundlePackageInit)
                    : newObject(env, c.resourcePackageClass, c.resourcePackageInit);
  if (!out) return nullptr;
  setString(env, out, c.resourcePackageRootDir, package->getRootDir());
  env->SetIntField(out, c.resourcePackageId, static_cast<jint>(package->getId()));
  setString(env, out, c.resourcePackageCode, package->getCode());
  env->SetIntField(out, c.resourcePackageType, static_cast<jint>(package->getBundleType()));
  setString(env, out, c.resourcePackageName, package->getName());
  setString(env, out, c.resourcePackageVersion, package->getVersion());
  for (const auto& item : package->getResources()) {
    if (!item) continue;
    LocalRef jitem(env, newResourceItem(env, item));
    // Keyed by the item's own code, so of two items with equal codes the later one replaces the
    // earlier.
    if (jitem) putIntoMap(env, out, c.resourcePackageItems, item->getCode(), jitem.get());
  }
  if (raw) {
    for (const auto& [code, image] : raw->getImageItems()) {
      if (!image) continue;
      LocalRef jimage(env, newObject(env, c.rawBundleItemClass, c.rawBundleItemInit));
      if (!jimage) continue;
      setString(env, jimage.get(), c.rawBundleItemCode, image->getCode());
      env->SetIntField(jimage.get(), c.rawBundleItemOffset, image->getOffset());
      env->SetIntField(jimage.get(), c.rawBundleItemSize, image->getSize());
      env->SetIntField(jimage.get(), c.rawBundleItemWidth, image->getWidth());
      env->SetIntField(jimage.get(), c.rawBundleItemHeight, image->getHeight());
      // The key is the image's own code, not the key of the native map being walked.
      putIntoMap(env, out, c.rawBundlePackageImageItems, image->getCode(), jimage.get());
    }
  }
  // Both Java package classes take their handle through the same field, holding the base
  // ResourcePackage pointer.
  giveSharedHandle(env, out, c.resourcePackageNativeClass, package);
  return out;
}

// Layers get values only and no native handle, so the Java object does not depend on the lifetime
// of the layer passed in.
jobject newLayerItem(JNIEnv* env, const LayerInfo& layer) {
  const JniCache& c = jniCache();
  jobject out = newObject(env, c.layerItemClass, c.layerItemInit);
  if (!out) return nullptr;
  env->SetIntField(out, c.layerItemId, static_cast<jint>(layer.getId()));
  setString(env, out, c.layerItemName, layer.getName());
  env->SetIntField(out, c.layerItemType, static_cast<jint>(layer.getType()));
  setString(env, out, c.layerItemVersion, layer.getVersion());
  setString(env, out, c.layerItemTilePath, layer.getTilePath());
  setString(env, out, c.layerItemDbUri, layer.getDbUri());
  for (size_t i = 0; i < layer.getStackCount(); ++i) {
    std::shared_ptr<StackInfo> stack = layer.getStackAt(i);
    if (!stack) continue;
    LocalRef jstack(env, newObject(env, c.stackItemClass, c.stackItemInit));
    if (!jstack) continue;
    env->SetIntField(jstack.get(), c.stackItemId, static_cast<jint>(stack->getId()));
    // The native stack's name becomes the Java item's code.
    setString(env, jstack.get(), c.stackItemCode, stack->getName());
    addToList(env, out, c.layerItemStacks, jstack.get());
  }
  for (const auto& [key, value] : layer.getProperties()) {
    LocalRef jvalue(env, utf8ToJstring(env, value));
    putIntoMap(env, out, c.layerItemProperties, key, jvalue.get());
  }
  return out;
}

// Keeps the order of the values, and duplicates too, since each one is appended.
void addStrings(JNIEnv* env, jobject owner, jfieldID listField, const std::vector<std::string>& values) {
  for (const auto& value : values) {
    LocalRef text(env, utf8ToJstring(env, value));
    addToList(env, owner, listField, text.get());
  }
}

}  // namespace

// Returns a local reference owned by the caller, or null when the input is null or the top object
// cannot be created. Missing parts are tolerated: without resources or layers those collections
// get no entries.
jobject newJavaConfigurationData(JNIEnv* env, const std::shared_ptr<ConfigurationData>& data) {
  if (!env || !data) return nullptr;
  const JniCache& c = jniCache();
  jobject out = newObject(env, c.configurationDataClass, c.configurationDataInit);
  if (!out) return nullptr;
  env->SetIntField(out, c.configurationDataId, static_cast<jint>(data->getId()));
  env->SetIntField(out, c.configurationDataFlags, static_cast<jint>(data->getFlags()));
  // Fetched once and used twice, for the version here and for the styles further down. Without it
  // the version field keeps what the Java constructor gave it.
  std::shared_ptr<ApplicationConfiguration> app = data->getApplicationConfiguration();
  if (app) setString(env, out, c.configurationDataVersion, app->getVersion());
  if (std::shared_ptr<ResourceConfiguration> resources = data->getResourceConfiguration()) {
    for (const auto& [code, package] : resources->getPackages()) {
      if (!package) continue;
      // Released at the end of each pass, once the map holds the package, so the number of live
      // local references does not grow with the number of packages.
      LocalRef jpackage(env, newResourcePackage(env, package));
      if (jpackage) putIntoMap(env, out, c.configurationDataResPackages, package->getCode(), jpackage.get());
    }
  }
  if (std::shared_ptr<LayerConfiguration> layers = data->getLayerConfiguration()) {
    for (size_t i = 0; i < layers->getLayerCount(); ++i) {
      LocalRef jlayer(env, newLayerItem(env, layers->getLayerAt(i)));
      if (jlayer) addToList(env, out, c.configurationDataLayers, jlayer.get());
    }
  }
  if (app) {
    for (const auto& style : app->getStyleItems()) {
      if (!style) continue;
      LocalRef jstyle(env, newObject(env, c.styleItemClass, c.styleItemInit));
      if (!jstyle) continue;
      env->SetIntField(jstyle.get(), c.styleItemId, static_cast<jint>(style->getId()));
      // The native style's code fills the group field, and its layers fill the canonical names
      // below.
      setString(env, jstyle.get(), c.styleItemGroup, style->getCode());
      addStrings(env, jstyle.get(), c.styleItemTypes, style->getTypes());
      addStrings(env, jstyle.get(), c.styleItemCanonicalNames, style->getLayers());
      addToList(env, out, c.configurationDataStyles, jstyle.get());
    }
  }
  // Attached last, when the object is filled. Unlike the copied fields, it refers to the live
  // native configuration and keeps it alive.
  giveSharedHandle(env, out, c.configurationDataNativeClass, data);
  return out;
}

}  // namespace qel::jni
