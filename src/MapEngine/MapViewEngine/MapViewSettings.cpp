/*
 * Collects setting changes between frames and replays them on a ViewRenderState in one pass. A
 * setter locks, stores, ORs its bit into dirty and calls one observer hook; many setters skip all
 * of that when the new value equals the old. applyTo walks the bits in a fixed order, pushes the
 * current value of each marked setting and then zeroes dirty, so several writes to one setting
 * between frames cost one push of the last value. The mutex is recursive because hooks run while
 * it is held and may come back into a getter or setter.
 */
#include "MapEngine/MapViewEngine/MapViewSettings.h"

#include "MapEngine/MapViewEngine/ViewRenderState.h"

namespace qel {

// The mutex is borrowed: it must be non-null and outlive this object, since the locked methods
// dereference it unchecked. The observer starts as the built-in one, so setters can call a hook
// without a null test.
MapViewSettings::MapViewSettings(std::recursive_mutex* settingsMutex) : mutex(settingsMutex), observer(&builtInObserver) {
  properties.max_load_factor(1.0f);
}

void MapViewSettings::setObserver(MapViewSettingsObserver* o) { observer = o ? o : &builtInObserver; }

// A plain setting: an equal value is not a change. Floats compare with != so a
// NaN always counts as one.
#define QEL_SETTING(Name, field, type, bit)      \
  void MapViewSettings::set##Name(type v) {      \
    Lock lock(*mutex);                           \
    if (!(v != field)) return;                   \
    field = v;                                   \
    dirty |= bit;                                \
    observer->onSettingsChanged();               \
  }                                              \
  type MapViewSettings::get##Name() const {      \
    Lock lock(*mutex);                           \
    return field;                                \
  }

// Settings that store, mark and notify even when the value did not change.
#define QEL_SETTING_ALWAYS(Name, Getter, field, type, bit) \
  void MapViewSettings::set##Name(type v) {                \
    Lock lock(*mutex);                                     \
    field = v;                                             \
    dirty |= bit;                                          \
    observer->onSettingsChanged();                         \
  }                                                        \
  type MapViewSettings::Getter() const {                   \
    Lock lock(*mutex);                                     \
    return field;                                          \
  }

// Only applyTo clears bits, so changing 326 to 400 and back before a frame still leaves kDirtyDpi
// set. The two POI scales share kDirtyPOIScale, so a change of one makes applyTo push both.
QEL_SETTING(DensityDpi, densityDpi, uint32_t, kDirtyDpi)
QEL_SETTING(POICollisionMargin, poiCollisionMargin, float, kDirtyCollisionMargin)
QEL_SETTING(POICaptionScale, poiCaptionScale, float, kDirtyPOIScale)
QEL_SETTING(POIIconScale, poiIconScale, float, kDirtyPOIScale)
QEL_SETTING(ShowRoadOnly, showRoadOnly, bool, kDirtyShowRoadOnly)
QEL_SETTING(RenderSubwayLines, renderSubwayLines, bool, kDirtySubway)
QEL_SETTING(RenderRailroads, renderRailroads, bool, kDirtyRailroads)
QEL_SETTING(ShowPOI, showPOI, bool, kDirtyShowPOI)
QEL_SETTING(ShowPOIBBox, showPOIBBox, bool, kDirtyShowPOIBBox)
QEL_SETTING(ShowLandmark, showLandmark, bool, kDirtyLandmark)
QEL_SETTING(ShowDebugGui, showDebugGui, bool, kDirtyDebugGui)
QEL_SETTING(ShowRoadName, showRoadName, bool, kDirtyRoadName)
QEL_SETTING(ShowRoadNetworkLine, showRoadNetworkLine, bool, kDirtyRoadNetworkLine)
QEL_SETTING(ShowRoadOutline, showRoadOutline, bool, kDirtyRoadOutline)
QEL_SETTING(UserOilType, userOilType, int32_t, kDirtyOilType)
QEL_SETTING(POIOcclusion, poiOcclusion, bool, kDirtyPOIOcclusion)
QEL_SETTING(TileDBMode, tileDBMode, int32_t, kDirtyTileDBMode)
QEL_SETTING_ALWAYS(ShowMapValidArea, getShowMapValidArea, showMapValidArea, bool, kDirtyShowValidArea)
QEL_SETTING_ALWAYS(SpareFlag, getSpareFlag, spareFlag, bool, kDirtySpare)
QEL_SETTING_ALWAYS(ShowRoadNameOnRoute, getShowRoadNameOnRoute, showRoadNameOnRoute, bool, kDirtyRoadNameOnRoute)

#undef QEL_SETTING
#undef QEL_SETTING_ALWAYS

void MapViewSettings::setFovy(float v) {
  Lock lock(*mutex);
  if (!(v != fovy)) return;
  fovy = v;
  dirty |= kDirtyFovy;
  // This setting has its own hook in place of onSettingsChanged, so an observer that overrides
  // only the latter does not hear of it.
  observer->onFovyChanged(v);
}
float MapViewSettings::getFovy() const {
  Lock lock(*mutex);
  return fovy;
}

void MapViewSettings::setMapValidArea(const MapValidArea& v) {
  Lock lock(*mutex);
  // There is no comparison here: storing an equal area again still marks the bit and notifies.
  mapValidArea = v;
  dirty |= kDirtyValidArea;
  observer->onSettingsChanged();
}
MapValidArea MapViewSettings::getValidAreaRect() const {
  Lock lock(*mutex);
  return mapValidArea;
}

void MapViewSettings::setBuildingSettings(const BuildingSettings& v) {
  Lock lock(*mutex);
  // What counts as a change is decided by BuildingSettings::equals. editBuildingSettings gets here
  // while already holding the mutex, which only a recursive mutex permits.
  if (v.equals(buildingSettings)) return;
  buildingSettings = v;
  dirty |= kDirtyBuilding;
  observer->onSettingsChanged();
}
BuildingSettings MapViewSettings::getBuildingSettings() const {
  Lock lock(*mutex);
  return buildingSettings;
}

void MapViewSettings::setCameraConfig(const CameraConfig& v) {
  Lock lock(*mutex);
  if (v.equals(cameraConfig)) return;
  cameraConfig = v;
  dirty |= kDirtyCameraConfig;
  // The hook gets a reference to the stored record, not to the caller's argument. If the hook sets
  // the camera again, the record it is reading changes under it.
  observer->onCameraConfigChanged(cameraConfig);
}
CameraConfig MapViewSettings::getCameraConfig() const {
  Lock lock(*mutex);
  return cameraConfig;
}

void MapViewSettings::setSkyBoxConfig(const SkyBoxConfig& v) {
  Lock lock(*mutex);
  if (v.equals(skyBoxConfig)) return;
  skyBoxConfig = v;
  dirty |= kDirtySkyBox;
  observer->onSkyBoxConfigChanged(skyBoxConfig);
}
SkyBoxConfig MapViewSettings::getSkyBoxConfig() const {
  Lock lock(*mutex);
  return skyBoxConfig;
}

void MapViewSettings::setBit(uint64_t& set, uint64_t dirtyBit, uint32_t index, bool show) {
  Lock lock(*mutex);
  if (index > 31) return;
  // With index 5 the mask is 0x20. Hiding it in a set of 0x21 leaves 0x01 and notifies; hiding it
  // once more finds the bit already clear and returns without marking anything.
  const uint64_t mask = uint64_t(1) << index;
  if (((set & mask) != 0) == show) return;
  set = show ? (set | mask) : (set & ~mask);
  dirty |= dirtyBit;
  observer->onSettingsChanged();
}

void MapViewSettings::setShowRoadCategory(uint32_t index, bool show) {
  setBit(roadCategories, kDirtyRoadCategory, index, show);
}
void MapViewSettings::setShowLinkCategory(uint32_t index, bool show) {
  setBit(linkCategories, kDirtyLinkSets, index, show);
}
void MapViewSettings::setShowLinkFacility(uint32_t index, bool show) {
  setBit(linkFacilities, kDirtyLinkSets, index, show);
}
bool MapViewSettings::getShowRoadCategory(uint32_t index) const {
  Lock lock(*mutex);
  // The & binds tighter than &&, so the range test runs first and the shifted bit is taken second.
  // That order keeps an oversized index away from the shift, which is undefined from 64 up.
  return index < 32 && (roadCategories >> index) & 1u;
}
bool MapViewSettings::getShowLinkCategory(uint32_t index) const {
  Lock lock(*mutex);
  return index < 32 && (linkCategories >> index) & 1u;
}
bool MapViewSettings::getShowLinkFacility(uint32_t index) const {
  Lock lock(*mutex);
  return index < 32 && (linkFacilities >> index) & 1u;
}

void MapViewSettings::setProperty(const char* key, const char* value) {
  if (key == nullptr) return;
  Lock lock(*mutex);
  // An existing key is overwritten, and an unchanged value still marks and notifies.
  properties[key] = value ? value : "";
  dirty |= kDirtyProperties;
  observer->onSettingsChanged();
}

std::string MapViewSettings::getProperty(const std::string& key) const {
  Lock lock(*mutex);
  auto it = properties.find(key);
  // A missing key and a key stored with empty text both give an empty string, so callers cannot
  // tell them apart. Using find also avoids adding the key, as operator[] would.
  return it == properties.end() ? std::string() : it->second;
}

uint64_t MapViewSettings::getDirty() const {
  Lock lock(*mutex);
  return dirty;
}

bool MapViewSettings::applyTo(ViewRenderState& rs, bool all) {
  Lock lock(*mutex);
  if (all) {
    // Setting the whole word makes each test below pass, so a full push returns true even when
    // nothing had changed.
    dirty = ~uint64_t(0);
  } else if (dirty == 0) {
    return false;
  }
  // The word is read again before each step: an apply hook may mark more.
  auto is = [this](uint64_t bit) { return (dirty & bit) != 0; };
  if (is(kDirtyDpi)) rs.applyDensityDpi(densityDpi);
  if (is(kDirtyFovy)) rs.applyFovy(fovy);
  if (is(kDirtyCollisionMargin)) rs.applyPOICollisionMargin(poiCollisionMargin);
  if (is(kDirtyPOIScale)) {
    rs.applyPOICaptionScale(poiCaptionScale);
    rs.applyPOIIconScale(poiIconScale);
  }
  if (is(kDirtyShowRoadOnly)) rs.applyShowRoadOnly(showRoadOnly);
  if (is(kDirtySubway)) rs.applyRenderSubwayLines(renderSubwayLines);
  if (is(kDirtyShowPOI)) rs.applyShowPOI(showPOI);
  if (is(kDirtyShowPOIBBox)) rs.applyShowPOIBBox(showPOIBBox);
  if (is(kDirtyLandmark)) rs.applyShowLandmark(showLandmark);
  if (is(kDirtyBuilding)) rs.applyBuildingSettings(buildingSettings);
  if (is(kDirtyCameraConfig)) rs.applyCameraConfig(cameraConfig);
  if (is(kDirtySkyBox)) rs.applySkyBoxConfig(skyBoxConfig);
  if (is(kDirtyOilType)) rs.applyUserOilType(userOilType);
  if (is(kDirtyPOIOcclusion)) rs.applyPOIOcclusion(poiOcclusion);
  if (is(kDirtyTileDBMode)) rs.applyTileDBMode(tileDBMode);
  if (is(kDirtyDebugGui)) rs.applyShowDebugGui(showDebugGui);
  if (is(kDirtyRoadName)) rs.applyShowRoadName(showRoadName);
  if (is(kDirtyRoadNetworkLine)) rs.applyShowRoadNetworkLine(showRoadNetworkLine);
  if (is(kDirtyRoadOutline)) rs.applyShowRoadOutline(showRoadOutline);
  if (is(kDirtyRailroads)) rs.applyRenderRailroads(renderRailroads);
  if (is(kDirtyProperties)) rs.applyProperties(properties);
  if (is(kDirtyRoadCategory)) rs.applyRoadCategories(roadCategories);
  if (is(kDirtyLinkSets)) {
    rs.applyLinkCategories(linkCategories);
    rs.applyLinkFacilities(linkFacilities);
  }
  if (is(kDirtyRoadNameOnRoute)) rs.applyShowRoadNameOnRoute(showRoadNameOnRoute);
  if (is(kDirtyValidArea)) rs.applyMapValidArea(mapValidArea);
  if (is(kDirtyShowValidArea)) rs.applyShowMapValidArea(showMapValidArea);
  if (is(kDirtySpare)) rs.applySpareFlag(spareFlag);
  // Cleared last because is() reads dirty at each step; zeroing it earlier would skip the
  // remaining pushes. A word of 0x101, for instance, pushes the density and the showPOI flag
  // before it is reset here.
  dirty = 0;
  return true;
}

}  // namespace qel
