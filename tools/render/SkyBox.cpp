/*
 * Derives a sky line for each level from the view's camera tilt limits, then hands it with the fog
 * heights to the settings API as one sky box config.
 */
#include "render/SkyBox.h"

#include <algorithm>

#include "qel/CameraConfig.h"
#include "qel/QELSettingAPI.h"
#include "qel/SkyBoxConfig.h"

namespace qel::tools {

bool showSky(void* view, const PerLevelTable& horizon, const PerLevelTable& fog) {
  SkyBoxConfig sky;
  sky.setVisible(true);
  sky.setHorizonAngle(horizon);
  sky.setFogHeight(fog);
  PerLevelTable buildings{};
  for (size_t i = 0; i < fog.size(); ++i) buildings[i] = fog[i] * 0.5f;
  sky.setBuildingClipY(buildings);
  return QELMap_Setting_SetSkyboxConfig(view, sky);
}

bool showDefaultSky(void* view) {
  CameraConfig camera;
  // A failed read returns before showSky runs, so no sky config is sent.
  if (!QELMap_Setting_GetCameraConfig(view, camera)) return false;
  // Levels that cannot tilt keep the default sky line, just under 90 degrees.
  PerLevelTable horizon = SkyBoxConfig().getHorizonAngle(), fog{};
  for (uint32_t i = 0; i < horizon.size(); ++i) {
    const float limit = camera.getEntry(i);
    // The cap matters near upright: a limit of 60 gives 67, but 85 would give 92, so the default
    // stays.
    if (limit > 0.0f) horizon[i] = std::min(limit + kSkyBeyondTiltLimit, horizon[i]);
  }
  fog.fill(kFogHeight);
  return showSky(view, horizon, fog);
}

}  // namespace qel::tools
