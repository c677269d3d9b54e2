// Told about changes of a view's settings; runs under the settings lock.
#pragma once

namespace qel {

class CameraConfig;
class SkyBoxConfig;

class MapViewSettingsObserver {
 public:
  virtual ~MapViewSettingsObserver() = default;
  virtual void onSettingsChanged() {}
  virtual void onFovyChanged(float /*fovy*/) {}
  virtual void onCameraConfigChanged(const CameraConfig& /*config*/) {}
  virtual void onSkyBoxConfigChanged(const SkyBoxConfig& /*config*/) {}
};

}  // namespace qel
