// Java classes, constructors, methods and fields that the natives and the
// callbacks use: looked up once by JNI_OnLoad on the loading thread and only
// read afterwards, so no lock guards them.
#pragma once

#include <jni.h>

namespace qel::jni {

// A jclass kept here must be a global reference, because a local one dies when JNI_OnLoad returns.
// Method and field IDs are not references and are never deleted, but they hold only while their
// class stays loaded.
struct JniCache {
  // The VM pointer can be shared between threads, whereas a JNIEnv belongs to a single one and
  // must not be cached.
  JavaVM* vm = nullptr;

  // Shared members.
  jclass stringClass = nullptr;
  jmethodID stringInitBytesCharset = nullptr;
  // No class is kept beside these: a call on an existing object needs only the method ID.
  // NewObject needs the class as well, which is why constructors below come with their jclass.
  jmethodID listSize = nullptr;
  jmethodID listGet = nullptr;
  jmethodID listAdd = nullptr;
  jmethodID mapPut = nullptr;
  jmethodID bitmapIsPremultiplied = nullptr;
  jclass bundleClass = nullptr;
  jmethodID bundleInit = nullptr;
  jmethodID bundlePutBoolean = nullptr;
  jmethodID bundlePutDouble = nullptr;
  jmethodID bundlePutInt = nullptr;
  jmethodID bundlePutString = nullptr;
  jclass mapPointClass = nullptr;
  jmethodID mapPointInit = nullptr;
  jfieldID mapPointX = nullptr;
  jfieldID mapPointY = nullptr;
  jmethodID mapPointIsValid = nullptr;
  jclass mapBoundsClass = nullptr;
  jmethodID mapBoundsInit = nullptr;
  jfieldID mapBoundsWest = nullptr;
  jfieldID mapBoundsSouth = nullptr;
  jfieldID mapBoundsEast = nullptr;
  jfieldID mapBoundsNorth = nullptr;
  jmethodID mapBoundsIsValid = nullptr;
  // With no class or constructor beside them, these IDs serve to read existing points, not to
  // create new ones.
  jfieldID meterPointX = nullptr;
  jfieldID meterPointY = nullptr;
  jmethodID meterPointIsValid = nullptr;

  // QELMap.
  jfieldID qelMapNativeClass = nullptr;

  // MapEngine and the records its natives build or read.
  jfieldID locationLongitude = nullptr;
  jfieldID locationLatitude = nullptr;
  jfieldID locationBearing = nullptr;
  jfieldID locationAccuracy = nullptr;
  jclass cameraPositionClass = nullptr;
  jmethodID cameraPositionInit = nullptr;
  // JavaAnimationEvaluator::evaluate calls it with three doubles and expects a double. While it is
  // null, every evaluation gives 0.0.
  jmethodID evaluatorEvaluate = nullptr;
  jclass renderDataInfoClass = nullptr;
  jmethodID renderDataInfoInit = nullptr;
  jfieldID renderDataInfoMap = nullptr;
  jfieldID renderDataInfoBuilding = nullptr;
  jfieldID renderDataInfoPoi = nullptr;
  jfieldID renderRecordVertex = nullptr;
  jfieldID renderRecordTri = nullptr;
  jfieldID renderRecordDraw = nullptr;
  jfieldID renderRecordTile = nullptr;
  jfieldID renderRecordStack = nullptr;
  jfieldID mapEngineNativeView = nullptr;

  // QELMapViewSettings: the camera and sky box records.
  jclass cameraConfigClass = nullptr;
  jmethodID cameraConfigInit = nullptr;
  jfieldID cameraConfigMax3dAngles = nullptr;
  jclass skyBoxConfigClass = nullptr;
  jmethodID skyBoxConfigInit = nullptr;
  jfieldID skyBoxConfigVisible = nullptr;
  jfieldID skyBoxConfigSmoothMode = nullptr;
  // skyWidthWeight, horizonAngle, fogHeight, poiClipY, buildingClipY, landmarkClipY.
  jfieldID skyBoxConfigTables[6] = {};

  // QELCoordinates: the records it creates.
  jclass tileIdClass = nullptr;
  // nativeTileId passes three ints in the order tile level, x, y. NewObject does not check its
  // variable arguments, so the looked-up constructor must take exactly these.
  jmethodID tileIdInit = nullptr;
  jclass coordinatesMapPointClass = nullptr;
  // nativeTileCenter passes two doubles, longitude then latitude, and the constructor must match
  // for the same reason.
  jmethodID coordinatesMapPointInit = nullptr;

  // QELTileLoader and QELTileData.
  jfieldID tileLoaderNativeClass = nullptr;
  jclass tileDataClass = nullptr;
  jmethodID tileDataInit = nullptr;
  jfieldID tileDataNativeClass = nullptr;

  // QELMMRenderer and its records.
  jfieldID lonLatBoundsSouthwest = nullptr;
  jfieldID lonLatBoundsNortheast = nullptr;
  jfieldID mmrPointPos = nullptr;
  jfieldID mmrPointAngle = nullptr;
  jfieldID mmrPointRadius = nullptr;
  jfieldID mmrPointColorType = nullptr;
  jfieldID mmrPointValid = nullptr;
  jfieldID mmrRectRect = nullptr;
  jfieldID mmrRectColorType = nullptr;
  jfieldID mmrRectValid = nullptr;
  jfieldID mmrLinkId = nullptr;
  jfieldID mmrLinkVertices = nullptr;
  jfieldID mmrLinkExtent = nullptr;
  jfieldID mmrLinkColorType = nullptr;
  jfieldID mmrNetworkId = nullptr;
  jfieldID mmrNetworkLinks = nullptr;
  jfieldID mmrNetworkExtent = nullptr;
  jfieldID mmRendererNativeView = nullptr;

  // MapRenderer.
  jfieldID mapRendererNativePtr = nullptr;
  jmethodID mapRendererRequestRender = nullptr;

  // Configuration classes.
  jclass configurationDataClass = nullptr;
  jmethodID configurationDataInit = nullptr;
  // A Java long with the address of a heap-held shared pointer, or 0 for none. It is read with
  // GetLongField, so the field must have type J.
  jfieldID configurationDataNativeClass = nullptr;
  jfieldID configurationDataId = nullptr;
  jfieldID configurationDataFlags = nullptr;
  jfieldID configurationDataVersion = nullptr;
  jfieldID configurationDataResPackages = nullptr;
  jfieldID configurationDataLayers = nullptr;
  jfieldID configurationDataStyles = nullptr;
  jclass loaderOptionsClass = nullptr;
  // This and the option fields after it are read once, in configurationLoaderCreate; later changes
  // to the Java options do not reach a loader that already exists.
  jfieldID optionsConfigUrl = nullptr;
  jfieldID optionsBaseUrlPrefix = nullptr;
  jfieldID optionsCaCertFile = nullptr;
  jfieldID optionsRootDir = nullptr;
  jfieldID optionsDataDir = nullptr;
  jfieldID optionsCacheDir = nullptr;
  jfieldID optionsFullMapDir = nullptr;
  jfieldID optionsLandmarkFile = nullptr;
  // May be null in Java, in which case optionsCreateIdentifier supplies the value.
  jfieldID optionsIdentifier = nullptr;
  // Read with GetBooleanField, as is the next one, so both must be boolean fields; resourceVersion
  // and flags are read as ints.
  jfieldID optionsSslVerifyPeer = nullptr;
  jfieldID optionsSslVerifyHost = nullptr;
  jfieldID optionsResourceVersion = nullptr;
  jfieldID optionsFlags = nullptr;
  // A static method: it needs GetStaticMethodID for the look-up and loaderOptionsClass for the
  // call.
  jmethodID optionsCreateIdentifier = nullptr;
  // Holds a plain pointer to a ConfigurationLoaderHolder, not a shared pointer, so sharedHandle
  // must not be used on it.
  jfieldID configurationLoaderNativeClass = nullptr;
  jfieldID configurationLoaderId = nullptr;
  jfieldID configurationLoaderOptions = nullptr;
  jclass resourceItemClass = nullptr;
  jmethodID resourceItemInit = nullptr;
  // A shared-pointer handle like configurationDataNativeClass, here to a ResourceItem.
  jfieldID resourceItemNativeClass = nullptr;
  jfieldID resourceItemFileName = nullptr;
  jfieldID resourceItemFullPath = nullptr;
  jfieldID resourceItemCode = nullptr;
  jfieldID resourceItemFileId = nullptr;
  jfieldID resourceItemUri = nullptr;
  jfieldID resourceItemOptional = nullptr;
  jfieldID resourceItemOfflineOnly = nullptr;
  jfieldID resourceItemUpdated = nullptr;
  jfieldID resourceItemFileSize = nullptr;
  jfieldID resourceItemProperties = nullptr;
  // A plain pointer to a ResourceLoaderHolder, as with the configuration loader.
  jfieldID resourceLoaderNativeClass = nullptr;
  // Read when the native loader is created; the object must have its native part by then.
  jfieldID resourceLoaderConfigurationData = nullptr;
  jfieldID resourceLoaderFlags = nullptr;
  jfieldID resourceLoaderItems = nullptr;
  jclass resourcePackageClass = nullptr;
  jmethodID resourcePackageInit = nullptr;
  // A shared-pointer handle again, to a ResourcePackage.
  jfieldID resourcePackageNativeClass = nullptr;
  jfieldID resourcePackageRootDir = nullptr;
  jfieldID resourcePackageCode = nullptr;
  jfieldID resourcePackageName = nullptr;
  jfieldID resourcePackageVersion = nullptr;
  jfieldID resourcePackageId = nullptr;
  jfieldID resourcePackageType = nullptr;
  jfieldID resourcePackageItems = nullptr;
  jclass rawBundlePackageClass = nullptr;
  jmethodID rawBundlePackageInit = nullptr;
  jfieldID rawBundlePackageImageItems = nullptr;
  jclass rawBundleItemClass = nullptr;
  jmethodID rawBundleItemInit = nullptr;
  jfieldID rawBundleItemCode = nullptr;
  jfieldID rawBundleItemOffset = nullptr;
  jfieldID rawBundleItemSize = nullptr;
  jfieldID rawBundleItemWidth = nullptr;
  jfieldID rawBundleItemHeight = nullptr;
  // A class, its constructor and its field IDs together let native code make such an object and
  // then fill it member by member.
  jclass layerItemClass = nullptr;
  jmethodID layerItemInit = nullptr;
  jfieldID layerItemId = nullptr;
  jfieldID layerItemType = nullptr;
  jfieldID layerItemName = nullptr;
  jfieldID layerItemVersion = nullptr;
  jfieldID layerItemTilePath = nullptr;
  jfieldID layerItemDbUri = nullptr;
  jfieldID layerItemStacks = nullptr;
  jfieldID layerItemProperties = nullptr;
  jclass stackItemClass = nullptr;
  jmethodID stackItemInit = nullptr;
  jfieldID stackItemId = nullptr;
  jfieldID stackItemCode = nullptr;
  jclass styleItemClass = nullptr;
  jmethodID styleItemInit = nullptr;
  jfieldID styleItemId = nullptr;
  jfieldID styleItemGroup = nullptr;
  jfieldID styleItemTypes = nullptr;
  jfieldID styleItemCanonicalNames = nullptr;
  jmethodID configChangeWillChange = nullptr;
  jmethodID configChangeDidChange = nullptr;
};

// The process-wide cache (filled by JNI_OnLoad).
JniCache& jniCache();

}  // namespace qel::jni
