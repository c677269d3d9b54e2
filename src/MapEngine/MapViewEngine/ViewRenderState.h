// The GL-thread copy of a view's settings. Each apply operation stores a changed
// value and tells its sink (the view's engine) what the change costs (redraw, tile reload, GL
// rebuild, style lookup).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "MapEngine/MapViewEngine/BuildingSettings.h"
#include "MapEngine/MapViewEngine/MapValidArea.h"
#include "MapEngine/MapViewEngine/RenderStateSink.h"
#include "MapEngine/MapViewEngine/ViewSettingFields.h"
#include "qel/CameraConfig.h"
#include "qel/SkyBoxConfig.h"

namespace qel {

class ViewRenderState {
 public:
  using PropertyMap = ViewPropertyMap;

  explicit ViewRenderState(RenderStateSink* sink);

  void applyDensityDpi(uint32_t value);
  void applyFovy(float value);
  void applyPOICollisionMargin(float value);
  void applyPOICaptionScale(float value);
  void applyPOIIconScale(float value);
  void applyShowRoadOnly(bool value);
  void applyRenderSubwayLines(bool value);
  void applyShowPOI(bool value);
  void applyShowPOIBBox(bool value);
  void applyShowLandmark(bool value);
  void applyBuildingSettings(const BuildingSettings& value);
  void applyCameraConfig(const CameraConfig& value);
  void applySkyBoxConfig(const SkyBoxConfig& value);
  void applyUserOilType(int32_t value);
  void applyPOIOcclusion(bool value);
  void applyTileDBMode(int32_t value);
  void applyShowDebugGui(bool value);
  void applyShowRoadName(bool value);
  void applyShowRoadNetworkLine(bool value);
  void applyShowRoadOutline(bool value);
  void applyRenderRailroads(bool value);
  void applyProperties(const PropertyMap& value);
  void applyRoadCategories(uint64_t value);
  void applyLinkCategories(uint64_t value);
  void applyLinkFacilities(uint64_t value);
  void applyShowRoadNameOnRoute(bool value);
  void applyMapValidArea(const MapValidArea& value);
  void applyShowMapValidArea(bool value);
  void applySpareFlag(bool value);

  // The property's value, empty when absent.
  std::string getProperty(const std::string& key) const;

  RenderStateSink* sink;
  uint32_t dpi = 326;
  // The view draws at scale 1.0 until the host sets a dpi other than the
  // reported default of 326.
  float densityScale = 1.0f;
  QEL_VIEW_SETTING_FIELDS(QEL_VIEW_SETTING_MEMBER)
  MapValidArea mapValidArea;

 private:
  void requestRedraw();
  void reloadLayers();
  void invalidateGL();
  void invalidateStyle();
};

}  // namespace qel
