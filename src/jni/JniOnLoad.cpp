// Library load: keeps the VM, fills the member cache and registers the natives
// of every class. Any missing class or member makes the load fail cleanly.
#include <android/log.h>
#include <jni.h>

#include <cstddef>
#include <vector>

#include "jni/JniCache.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"

namespace qel::jni {
namespace {

// Look-ups of one registration step; the first failure is logged and sticks.
class Lookup {
 public:
  explicit Lookup(JNIEnv* env) : mEnv(env) {}
  ~Lookup() { setClass(nullptr); }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  bool ok() const { return mOk; }

  // Makes the class current; with keepGlobal also returns a global reference.
  jclass useClass(const char* path, bool keepGlobal = false) {
    setClass(nullptr);
    mPath = path;
    if (!mOk) return nullptr;
    jclass cls = mEnv->FindClass(path);
    if (!cls) return fail("class", path);
    setClass(cls);
    if (!keepGlobal) return nullptr;
    auto global = static_cast<jclass>(mEnv->NewGlobalRef(cls));
    if (!global) return fail("global reference of", path);
    return global;
  }
  jfieldID field(const char* name, const char* sig) {
    if (!mOk || !mClass) return nullptr;
    jfieldID id = mEnv->GetFieldID(mClass, name, sig);
    return id ? id : fail("field", name);
  }
  jmethodID method(const char* name, const char* sig) {
    if (!mOk || !mClass) return nullptr;
    jmethodID id = mEnv->GetMethodID(mClass, name, sig);
    return id ? id : fail("method", name);
  }
  jmethodID staticMethod(const char* name, const char* sig) {
    if (!mOk || !mClass) return nullptr;
    jmethodID id = mEnv->GetStaticMethodID(mClass, name, sig);
    return id ? id : fail("static method", name);
  }

 private:
  std::nullptr_t fail(const char* what, const char* name) {
    clearPendingJavaException(mEnv);
    __android_log_print(ANDROID_LOG_ERROR, kJniLogTag, "JNI_OnLoad: %s %s of %s not found", what, name,
                        mPath ? mPath : "?");
    mOk = false;
    return nullptr;
  }
  void setClass(jclass cls) {
    if (mClass) mEnv->DeleteLocalRef(mClass);
    mClass = cls;
  }

  JNIEnv* mEnv;
  jclass mClass = nullptr;
  const char* mPath = nullptr;
  bool mOk = true;
};

}  // namespace

bool cacheSharedMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  c.stringClass = l.useClass("java/lang/String", true);
  c.stringInitBytesCharset = l.method("<init>", "([BLjava/lang/String;)V");
  l.useClass("java/util/List");
  c.listSize = l.method("size", "()I");
  c.listGet = l.method("get", "(I)Ljava/lang/Object;");
  c.listAdd = l.method("add", "(Ljava/lang/Object;)Z");
  l.useClass("java/util/Map");
  c.mapPut = l.method("put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  l.useClass("android/graphics/Bitmap");
  c.bitmapIsPremultiplied = l.method("isPremultiplied", "()Z");
  c.bundleClass = l.useClass("android/os/Bundle", true);
  c.bundleInit = l.method("<init>", "()V");
  c.bundlePutBoolean = l.method("putBoolean", "(Ljava/lang/String;Z)V");
  c.bundlePutDouble = l.method("putDouble", "(Ljava/lang/String;D)V");
  c.bundlePutInt = l.method("putInt", "(Ljava/lang/String;I)V");
  c.bundlePutString = l.method("putString", "(Ljava/lang/String;Ljava/lang/String;)V");
  c.mapPointClass = l.useClass("com/hux/zarn/qel/data/QELMapPoint", true);
  c.mapPointInit = l.method("<init>", "(DD)V");
  c.mapPointX = l.field("x", "D");
  c.mapPointY = l.field("y", "D");
  c.mapPointIsValid = l.method("isValid", "()Z");
  c.mapBoundsClass = l.useClass("com/hux/zarn/qel/data/QELMapBounds", true);
  c.mapBoundsInit = l.method("<init>", "(DDDD)V");
  c.mapBoundsWest = l.field("mLngWest", "D");
  c.mapBoundsSouth = l.field("mLatSouth", "D");
  c.mapBoundsEast = l.field("mLngEast", "D");
  c.mapBoundsNorth = l.field("mLatNorth", "D");
  c.mapBoundsIsValid = l.method("isValid", "()Z");
  l.useClass("com/hux/zarn/qel/internal/MeterPoint");
  c.meterPointX = l.field("x", "D");
  c.meterPointY = l.field("y", "D");
  c.meterPointIsValid = l.method("isValid", "()Z");
  return l.ok();
}

bool cacheQELMapMembers(JNIEnv* env) {
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/map/QELMap");
  jniCache().qelMapNativeClass = l.field("mNativeClass", "J");
  return l.ok();
}

bool cacheMapEngineMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/location/QELLocationData");
  c.locationLongitude = l.field("longitude", "D");
  c.locationLatitude = l.field("latitude", "D");
  c.locationBearing = l.field("bearing", "F");
  c.locationAccuracy = l.field("accuracy", "F");
  c.cameraPositionClass = l.useClass("com/hux/zarn/qel/camera/CameraPosition", true);
  c.cameraPositionInit = l.method("<init>", "(Lcom/hux/zarn/qel/data/QELMapPoint;DFF)V");
  l.useClass("com/hux/zarn/qel/camera/CameraAnimator$Evaluator");
  c.evaluatorEvaluate = l.method("evaluate", "(DDD)D");
  c.renderDataInfoClass = l.useClass("com/hux/zarn/qel/internal/RenderDataInfo", true);
  c.renderDataInfoInit = l.method("<init>", "()V");
  const char* record = "Lcom/hux/zarn/qel/internal/RenderDataInfo$RenderDataRecord;";
  c.renderDataInfoMap = l.field("map", record);
  c.renderDataInfoBuilding = l.field("building", record);
  c.renderDataInfoPoi = l.field("poi", record);
  l.useClass("com/hux/zarn/qel/internal/RenderDataInfo$RenderDataRecord");
  c.renderRecordVertex = l.field("countVertex", "I");
  c.renderRecordTri = l.field("countTri", "I");
  c.renderRecordDraw = l.field("countDraw", "I");
  c.renderRecordTile = l.field("countTile", "I");
  c.renderRecordStack = l.field("countStack", "I");
  l.useClass("com/hux/zarn/qel/map/MapEngine");
  c.mapEngineNativeView = l.field("mNativeView", "J");
  return l.ok();
}

bool cacheMapViewSettingsMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  c.cameraConfigClass = l.useClass("com/hux/zarn/qel/map/CameraConfig", true);
  c.cameraConfigInit = l.method("<init>", "()V");
  c.cameraConfigMax3dAngles = l.field("max3dAngles", "[F");
  c.skyBoxConfigClass = l.useClass("com/hux/zarn/qel/map/SkyBoxConfig", true);
  c.skyBoxConfigInit = l.method("<init>", "()V");
  c.skyBoxConfigVisible = l.field("visible", "Z");
  c.skyBoxConfigSmoothMode = l.field("smoothMode", "Z");
  const char* tables[] = {"skyWidthWeight", "horizonAngle", "fogHeight", "poiClipY", "buildingClipY", "landmarkClipY"};
  for (int i = 0; i < 6; ++i) c.skyBoxConfigTables[i] = l.field(tables[i], "[F");
  return l.ok();
}

bool cacheCoordinatesMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  c.tileIdClass = l.useClass("com/hux/zarn/qel/data/QELTileId", true);
  c.tileIdInit = l.method("<init>", "(III)V");
  c.coordinatesMapPointClass = l.useClass("com/hux/zarn/qel/data/QELMapPoint", true);
  c.coordinatesMapPointInit = l.method("<init>", "(DD)V");
  return l.ok();
}

bool cacheTileLoaderMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/map/QELTileLoader");
  c.tileLoaderNativeClass = l.field("mNativeClass", "J");
  c.tileDataClass = l.useClass("com/hux/zarn/qel/map/QELTileData", true);
  c.tileDataInit = l.method("<init>", "()V");
  c.tileDataNativeClass = l.field("mNativeClass", "J");
  return l.ok();
}

bool cacheMMRendererMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  const char* point = "Lcom/hux/zarn/qel/data/QELMapPoint;";
  const char* bounds = "Lcom/hux/zarn/qel/map/QELMMRenderer$LonLatBounds;";
  const char* list = "Ljava/util/List;";
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$LonLatBounds");
  c.lonLatBoundsSouthwest = l.field("southwest", point);
  c.lonLatBoundsNortheast = l.field("northeast", point);
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Point");
  c.mmrPointPos = l.field("pos", point);
  c.mmrPointAngle = l.field("angle", "F");
  c.mmrPointRadius = l.field("radius", "I");
  c.mmrPointColorType = l.field("colorType", "I");
  c.mmrPointValid = l.field("valid", "Z");
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Rect");
  c.mmrRectRect = l.field("rect", bounds);
  c.mmrRectColorType = l.field("colorType", "I");
  c.mmrRectValid = l.field("valid", "Z");
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Link");
  c.mmrLinkId = l.field("id", "I");
  c.mmrLinkVertices = l.field("vertices", list);
  c.mmrLinkExtent = l.field("extent", bounds);
  c.mmrLinkColorType = l.field("colorType", "I");
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Network");
  c.mmrNetworkId = l.field("id", "I");
  c.mmrNetworkLinks = l.field("links", list);
  c.mmrNetworkExtent = l.field("extent", bounds);
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer");
  c.mmRendererNativeView = l.field("mNativeView", "J");
  return l.ok();
}

bool cacheMapRendererMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/map/MapRenderer");
  c.mapRendererNativePtr = l.field("mNativePtr", "J");
  c.mapRendererRequestRender = l.method("requestRender", "()V");
  return l.ok();
}

bool cacheConfigurationMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  const char* str = "Ljava/lang/String;";
  const char* list = "Ljava/util/List;";
  const char* map = "Ljava/util/Map;";
  c.configurationDataClass = l.useClass("com/hux/zarn/qel/config/ConfigurationData", true);
  c.configurationDataInit = l.method("<init>", "()V");
  c.configurationDataNativeClass = l.field("mNativeClass", "J");
  c.configurationDataId = l.field("mId", "I");
  c.configurationDataFlags = l.field("mFlags", "I");
  c.configurationDataVersion = l.field("mVersion", str);
  c.configurationDataResPackages = l.field("mResPackages", map);
  c.configurationDataLayers = l.field("mLayers", list);
  c.configurationDataStyles = l.field("mStyles", list);
  c.loaderOptionsClass = l.useClass("com/hux/zarn/qel/config/LoaderOptions", true);
  c.optionsConfigUrl = l.field("configUrl", str);
  c.optionsBaseUrlPrefix = l.field("baseUrlPrefix", str);
  c.optionsCaCertFile = l.field("caCertFile", str);
  c.optionsRootDir = l.field("rootDir", str);
  c.optionsDataDir = l.field("dataDir", str);
  c.optionsCacheDir = l.field("cacheDir", str);
  c.optionsFullMapDir = l.field("fullMapDir", str);
  c.optionsLandmarkFile = l.field("landmarkFile", str);
  c.optionsIdentifier = l.field("identifier", str);
  c.optionsSslVerifyPeer = l.field("sslVerifyPeer", "Z");
  c.optionsSslVerifyHost = l.field("sslVerifyHost", "Z");
  c.optionsResourceVersion = l.field("resourceVersion", "I");
  c.optionsFlags = l.field("flags", "I");
  c.optionsCreateIdentifier = l.staticMethod("createIdentifier", "(Ljava/lang/String;)Ljava/lang/String;");
  l.useClass("com/hux/zarn/qel/config/ConfigurationLoader");
  c.configurationLoaderNativeClass = l.field("mNativeClass", "J");
  c.configurationLoaderId = l.field("mId", "I");
  c.configurationLoaderOptions = l.field("mOptions", "Lcom/hux/zarn/qel/config/LoaderOptions;");
  c.resourceItemClass = l.useClass("com/hux/zarn/qel/config/ResourceItem", true);
  c.resourceItemInit = l.method("<init>", "()V");
  c.resourceItemNativeClass = l.field("mNativeClass", "J");
  c.resourceItemFileName = l.field("mFileName", str);
  c.resourceItemFullPath = l.field("mFullPath", str);
  c.resourceItemCode = l.field("mCode", str);
  c.resourceItemFileId = l.field("mFileId", str);
  c.resourceItemUri = l.field("mUri", str);
  c.resourceItemOptional = l.field("mOptional", "Z");
  c.resourceItemOfflineOnly = l.field("mOfflineOnly", "Z");
  c.resourceItemUpdated = l.field("mUpdated", "Z");
  c.resourceItemFileSize = l.field("mFileSize", "J");
  c.resourceItemProperties = l.field("mProperties", "Landroid/os/Bundle;");
  l.useClass("com/hux/zarn/qel/config/ResourceLoader");
  c.resourceLoaderNativeClass = l.field("mNativeClass", "J");
  c.resourceLoaderConfigurationData = l.field("mConfigurationData", "Lcom/hux/zarn/qel/config/ConfigurationData;");
  c.resourceLoaderFlags = l.field("mFlags", "I");
  c.resourceLoaderItems = l.field("mItems", list);
  c.resourcePackageClass = l.useClass("com/hux/zarn/qel/config/ResourcePackage", true);
  c.resourcePackageInit = l.method("<init>", "()V");
  c.resourcePackageNativeClass = l.field("mNativeClass", "J");
  c.resourcePackageRootDir = l.field("mRootDir", str);
  c.resourcePackageCode = l.field("mCode", str);
  c.resourcePackageName = l.field("mName", str);
  c.resourcePackageVersion = l.field("mVersion", str);
  c.resourcePackageId = l.field("mId", "I");
  c.resourcePackageType = l.field("mPackageType", "I");
  c.resourcePackageItems = l.field("mItems", map);
  c.rawBundlePackageClass = l.useClass("com/hux/zarn/qel/config/RawImageBundleResourcePackage", true);
  c.rawBundlePackageInit = l.method("<init>", "()V");
  c.rawBundlePackageImageItems = l.field("mImageItems", map);
  c.rawBundleItemClass = l.useClass("com/hux/zarn/qel/config/RawImageBundleResourceItem", true);
  c.rawBundleItemInit = l.method("<init>", "()V");
  c.rawBundleItemCode = l.field("mItemCode", str);
  c.rawBundleItemOffset = l.field("mFileOffset", "I");
  c.rawBundleItemSize = l.field("mItemSize", "I");
  c.rawBundleItemWidth = l.field("mWidth", "I");
  c.rawBundleItemHeight = l.field("mHeight", "I");
  c.layerItemClass = l.useClass("com/hux/zarn/qel/config/LayerItem", true);
  c.layerItemInit = l.method("<init>", "()V");
  c.layerItemId = l.field("mId", "I");
  c.layerItemType = l.field("mType", "I");
  c.layerItemName = l.field("mName", str);
  c.layerItemVersion = l.field("mVersion", str);
  c.layerItemTilePath = l.field("mTilePath", str);
  c.layerItemDbUri = l.field("mDbUri", str);
  c.layerItemStacks = l.field("mStacks", list);
  c.layerItemProperties = l.field("mProperties", map);
  c.stackItemClass = l.useClass("com/hux/zarn/qel/config/StackItem", true);
  c.stackItemInit = l.method("<init>", "()V");
  c.stackItemId = l.field("mId", "I");
  c.stackItemCode = l.field("mCode", str);
  c.styleItemClass = l.useClass("com/hux/zarn/qel/config/StyleItem", true);
  c.styleItemInit = l.method("<init>", "()V");
  c.styleItemId = l.field("mId", "I");
  c.styleItemGroup = l.field("mGroup", str);
  c.styleItemTypes = l.field("mTypes", list);
  c.styleItemCanonicalNames = l.field("mCanonicalNames", list);
  l.useClass("com/hux/zarn/qel/config/ConfigurationDataManager$OnConfigurationDataChangeListener");
  c.configChangeWillChange = l.method("onConfigurationDataWillChange", "()V");
  c.configChangeDidChange = l.method("onConfigurationDataDidChange", "(Lcom/hux/zarn/qel/config/ConfigurationData;)V");
  return l.ok();
}

namespace {

// Registered classes, so that a failed load can take its natives back.
class Registrar {
 public:
  explicit Registrar(JNIEnv* env) : mEnv(env) {}
  bool add(const NativeTable& table) {
    if (!registerNativeMethods(mEnv, table.classPath, table.methods, table.count)) return false;
    mDone.push_back(table.classPath);
    return true;
  }
  void undo() {
    for (const char* path : mDone) {
      if (jclass cls = mEnv->FindClass(path)) {
        mEnv->UnregisterNatives(cls);
        mEnv->DeleteLocalRef(cls);
      }
      clearPendingJavaException(mEnv);
    }
    mDone.clear();
  }

 private:
  JNIEnv* mEnv;
  std::vector<const char*> mDone;
};

bool registerAll(JNIEnv* env, Registrar& r) {
  if (!cacheSharedMembers(env)) return false;
  for (const RegistrationStep& step : registrationSteps()) {
    if (step.cacheMembers && !step.cacheMembers(env)) return false;
    for (const NativeTable& table : step.tables) {
      if (!r.add(table)) return false;
    }
  }
  return true;
}

}  // namespace

const std::vector<RegistrationStep>& registrationSteps() {
  static const std::vector<RegistrationStep> steps = [] {
    std::vector<RegistrationStep> out;
    out.push_back({cacheQELMapMembers, {qelMapNatives()}});
    out.push_back({cacheMapEngineMembers, {mapEngineNatives()}});
    out.push_back({cacheMapViewSettingsMembers, {mapViewSettingsNatives()}});
    out.push_back({cacheCoordinatesMembers, {coordinatesNatives()}});
    const NativeTable* config = configurationNatives();
    out.push_back({cacheConfigurationMembers, std::vector<NativeTable>(config, config + kConfigurationClassCount)});
    out.push_back({cacheTileLoaderMembers, {tileLoaderNatives(), tileDataNatives()}});
    out.push_back({cacheMapRendererMembers, {mapRendererNatives()}});
    out.push_back({nullptr, {screenEngineNatives()}});
    out.push_back({cacheMMRendererMembers, {mmRendererNatives()}});
    return out;
  }();
  return steps;
}

}  // namespace qel::jni

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  using namespace qel::jni;
  jniCache().vm = vm;
  void* envp = nullptr;
  if (vm->GetEnv(&envp, JNI_VERSION_1_6) != JNI_OK) return -1;
  auto* env = static_cast<JNIEnv*>(envp);
  Registrar registrar(env);
  bool ok = false;
  try {
    ok = registerAll(env, registrar);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    registrar.undo();
    __android_log_print(ANDROID_LOG_ERROR, kJniLogTag, "JNI_OnLoad: native registration failed");
    return -1;
  }
  return JNI_VERSION_1_6;
}
