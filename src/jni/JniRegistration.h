// The native method tables of the Java classes, one per class, each in the
// order of the class's natives. JNI_OnLoad registers them in its steps.
#pragma once

#include <jni.h>

#include <vector>

// One record of a native table: the Java name, its JNI signature and the function.
#define QEL_JNI_NATIVE(name, sig) \
  { const_cast<char*>(#name), const_cast<char*>(sig), reinterpret_cast<void*>(&name) }

namespace qel::jni {

struct NativeTable {
  const char* classPath;
  const JNINativeMethod* methods;
  int count;
};

NativeTable qelMapNatives();
NativeTable mapEngineNatives();
NativeTable mapViewSettingsNatives();
NativeTable coordinatesNatives();
NativeTable tileLoaderNatives();
NativeTable tileDataNatives();
NativeTable mapRendererNatives();
NativeTable screenEngineNatives();
NativeTable mmRendererNatives();
// The 13 marker classes, in their registration order.
NativeTable markerManagerNatives();
NativeTable markerBaseNatives();
NativeTable markerPointNatives();
NativeTable markerGroundNatives();
NativeTable markerCircleNatives();
NativeTable markerPolygonNatives();
NativeTable markerPolylineNatives();
NativeTable markerRouteLineNatives();
NativeTable markerLocationNatives();
NativeTable markerPopupNatives();
NativeTable markerMaskNatives();
NativeTable polygonMaskNatives();
NativeTable circleMaskNatives();
// ConfigurationData, ConfigurationLoader, ResourceItem, ResourceLoader,
// ResourcePackage, ConfigurationDataManager, in that order.
constexpr int kConfigurationClassCount = 6;
const NativeTable* configurationNatives();

// Member look-ups of the registration steps; false (logged) when one is missing.
bool cacheSharedMembers(JNIEnv* env);
bool cacheQELMapMembers(JNIEnv* env);
bool cacheMapEngineMembers(JNIEnv* env);
bool cacheMapViewSettingsMembers(JNIEnv* env);
bool cacheCoordinatesMembers(JNIEnv* env);
bool cacheConfigurationMembers(JNIEnv* env);
bool cacheTileLoaderMembers(JNIEnv* env);
bool cacheMapRendererMembers(JNIEnv* env);
bool cacheMMRendererMembers(JNIEnv* env);
bool cacheMarkerMembers(JNIEnv* env);

// One step of the load after the shared members: its look-ups (none when
// null), then its classes' natives in order.
struct RegistrationStep {
  bool (*cacheMembers)(JNIEnv* env);
  std::vector<NativeTable> tables;
};
// The steps in the order JNI_OnLoad runs them. The same tables are checked
// against the Java classes' native declarations by the JNI tests.
const std::vector<RegistrationStep>& registrationSteps();

}  // namespace qel::jni
