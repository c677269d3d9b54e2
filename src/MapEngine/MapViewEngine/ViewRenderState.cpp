/*
 * Holds a view's render settings and tells a sink what each change requires: a redraw, a layer
 * reload, a GL rebuild or a style switch. Most apply methods follow one pattern: return if the
 * value is unchanged, store it, then send the notices. The heavier notices are sent in addition to
 * the redraw, not in its place. Without a sink the values are still stored and the notices are
 * dropped.
 */
#include "MapEngine/MapViewEngine/ViewRenderState.h"

namespace qel {

// The sink is kept as a plain pointer and called on later changes, so it must stay alive as long
// as this object can be changed.
ViewRenderState::ViewRenderState(RenderStateSink* owner) : sink(owner) { properties.max_load_factor(1.0f); }

void ViewRenderState::requestRedraw() {
  if (sink) sink->renderStateChanged(RenderStateChange::Redraw);
}
void ViewRenderState::reloadLayers() {
  if (sink) sink->renderStateChanged(RenderStateChange::ReloadLayers);
}
void ViewRenderState::invalidateGL() {
  if (sink) sink->renderStateChanged(RenderStateChange::RebuildGL);
}
void ViewRenderState::invalidateStyle() {
  if (sink) sink->renderStateChanged(RenderStateChange::SwitchStyle);
}

// Density affects everything drawn, so this sends all the notices except a layer reload. Both
// fields are set before the first notice, so the sink finds them in agreement: 320 dpi goes with a
// scale of 2.
void ViewRenderState::applyDensityDpi(uint32_t value) {
  if (value == dpi) return;
  dpi = value;
  densityScale = static_cast<float>(value) / 160.0f;
  if (sink) sink->renderStateChanged(RenderStateChange::DensityDpi);
  requestRedraw();
  invalidateGL();
  invalidateStyle();
}

// Generates the setters whose change needs nothing but a redraw. A setting that also needs a
// reload or a rebuild is written out by hand.
#define QEL_APPLY_REDRAW(name, field, type) \
  void ViewRenderState::name(type value) {  \
    if (value == field) return;             \
    field = value;                          \
    requestRedraw();                        \
  }

// Floats compare with != so that a NaN always counts as a change.
void ViewRenderState::applyFovy(float value) {
  if (!(value != fovy)) return;
  fovy = value;
  requestRedraw();
}
void ViewRenderState::applyPOICollisionMargin(float value) {
  if (!(value != poiCollisionMargin)) return;
  poiCollisionMargin = value;
  requestRedraw();
}
void ViewRenderState::applyPOICaptionScale(float value) {
  if (!(value != poiCaptionScale)) return;
  poiCaptionScale = value;
  // A new caption scale needs the GL rebuild as well as the redraw; the icon scale below does the
  // same.
  requestRedraw();
  invalidateGL();
}
void ViewRenderState::applyPOIIconScale(float value) {
  if (!(value != poiIconScale)) return;
  poiIconScale = value;
  requestRedraw();
  invalidateGL();
}
// Sends a layer reload too, since a redraw alone would reuse the layers already loaded.
void ViewRenderState::applyShowRoadOnly(bool value) {
  if (value == showRoadOnly) return;
  showRoadOnly = value;
  requestRedraw();
  reloadLayers();
}
QEL_APPLY_REDRAW(applyRenderSubwayLines, renderSubwayLines, bool)
QEL_APPLY_REDRAW(applyShowPOI, showPOI, bool)
QEL_APPLY_REDRAW(applyShowPOIBBox, showPOIBBox, bool)
void ViewRenderState::applyShowLandmark(bool value) {
  if (value == showLandmark) return;
  showLandmark = value;
  requestRedraw();
  reloadLayers();
}
void ViewRenderState::applyBuildingSettings(const BuildingSettings& value) {
  if (value.equals(buildingSettings)) return;
  // Only the filter mode, height and tile flag call for a layer reload; other building changes
  // just redraw. The test must come before the assignment, which overwrites the old values it
  // compares with.
  if (value.getFilterMode() != buildingSettings.getFilterMode() || value.getHeight() != buildingSettings.getHeight() ||
      value.getTileFlag() != buildingSettings.getTileFlag()) {
    reloadLayers();
  }
  buildingSettings = value;
  requestRedraw();
}
void ViewRenderState::applyCameraConfig(const CameraConfig& value) {
  if (value.equals(cameraConfig)) return;
  cameraConfig = value;
  requestRedraw();
}
void ViewRenderState::applySkyBoxConfig(const SkyBoxConfig& value) {
  if (value.equals(skyBoxConfig)) return;
  skyBoxConfig = value;
  requestRedraw();
}
QEL_APPLY_REDRAW(applyUserOilType, userOilType, int32_t)
QEL_APPLY_REDRAW(applyPOIOcclusion, poiOcclusion, bool)
void ViewRenderState::applyTileDBMode(int32_t value) {
  if (value == tileDBMode) return;
  tileDBMode = value;
  requestRedraw();
  reloadLayers();
}
QEL_APPLY_REDRAW(applyShowDebugGui, showDebugGui, bool)
QEL_APPLY_REDRAW(applyShowRoadName, showRoadName, bool)
QEL_APPLY_REDRAW(applyShowRoadNetworkLine, showRoadNetworkLine, bool)
QEL_APPLY_REDRAW(applyShowRoadOutline, showRoadOutline, bool)
QEL_APPLY_REDRAW(applyRenderRailroads, renderRailroads, bool)

void ViewRenderState::applyProperties(const PropertyMap& value) {
  // Copied out before the map is replaced, since the comparisons below need the old texts. A
  // missing key reads as empty, so adding a key with an empty value is no change.
  const std::string oldGrid = getProperty("debug.showTileGrid");
  const std::string oldPoi = getProperty("debug.debugPoi");
  properties = value;
  // Set again because assigning a hash map can bring along the load factor of the source.
  properties.max_load_factor(1.0f);
  if (getProperty("debug.showTileGrid") != oldGrid) invalidateGL();
  if (getProperty("debug.debugPoi") != oldPoi) invalidateGL();
  // Sent even when the new map equals the old one; there is no comparison of the whole map.
  requestRedraw();
}

// The sets compare on their low 32 bits.
void ViewRenderState::applyRoadCategories(uint64_t value) {
  if (uint32_t(value) == uint32_t(roadCategories)) return;
  roadCategories = value;
  requestRedraw();
}
void ViewRenderState::applyLinkCategories(uint64_t value) {
  if (uint32_t(value) == uint32_t(linkCategories)) return;
  linkCategories = value;
  requestRedraw();
}
void ViewRenderState::applyLinkFacilities(uint64_t value) {
  if (uint32_t(value) == uint32_t(linkFacilities)) return;
  linkFacilities = value;
  requestRedraw();
}

// Stored without comparison and without a redraw.
void ViewRenderState::applyShowRoadNameOnRoute(bool value) { showRoadNameOnRoute = value; }

void ViewRenderState::applyMapValidArea(const MapValidArea& value) {
  if (value == mapValidArea) return;
  mapValidArea = value;
  requestRedraw();
}
QEL_APPLY_REDRAW(applyShowMapValidArea, showMapValidArea, bool)
QEL_APPLY_REDRAW(applySpareFlag, spareFlag, bool)

#undef QEL_APPLY_REDRAW

std::string ViewRenderState::getProperty(const std::string& key) const {
  // Looks the key up without inserting it and returns a copy, so the result outlives a later
  // applyProperties.
  auto it = properties.find(key);
  return it == properties.end() ? std::string() : it->second;
}

}  // namespace qel
