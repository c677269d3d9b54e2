// Display settings of one view: density, buildings, POIs, roads, categories,
// camera tilt limits, sky box, field of view, debug switches, string
// properties and the valid area; and the reverse-geocoding server.
//
// Every view function returns false for a null view handle (nothing is read
// or written, an output is left as it was) and for a value the settings refuse
// (an index outside 0..31, a building filter mode above 2); otherwise true.
// They need neither the engine nor the GL thread and may be called from any
// thread between view creation and destruction. A change is applied by the
// next frame; field of view, camera and sky box configurations at once.
#pragma once

#include <cstdint>

#include "qel/CameraConfig.h"
#include "qel/QELExport.h"
#include "qel/Rect.h"
#include "qel/SkyBoxConfig.h"

namespace qel {

// Which buildings are shown: 0, 1 or 2 (what each selects is up to the layers).
enum BuildingFilterMode : int32_t {};
// The user's fuel type, stored as given.
enum UserOilType : int32_t {};

// Density in dots per inch (default 326; the view draws at scale dpi / 160 once
// a dpi other than 326 has been set).
QEL_API bool QELMap_Setting_SetDensityDpi(void* view, unsigned short dpi);
QEL_API bool QELMap_Setting_GetDensityDpi(void* view, unsigned short& dpi);

// Buildings.
QEL_API bool QELMap_Setting_SetBuildingFilterMode(void* view, BuildingFilterMode mode);
// False also when the stored mode is not 0, 1 or 2.
QEL_API bool QELMap_Setting_GetBuildingFilterMode(void* view, BuildingFilterMode& mode);
QEL_API bool QELMap_Setting_SetBuildingHeight(void* view, float factor);
QEL_API bool QELMap_Setting_GetBuildingHeight(void* view, float& factor);
QEL_API bool QELMap_Setting_SetEnableBuildingPattern(void* view, bool enable);
QEL_API bool QELMap_Setting_GetEnableBuildingPattern(void* view, bool& enable);
QEL_API bool QELMap_Setting_SetShowBuildingOutline2D(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowBuildingOutline2D(void* view, bool& show);
QEL_API bool QELMap_Setting_SetShowBuildingOutline3D(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowBuildingOutline3D(void* view, bool& show);
QEL_API bool QELMap_Setting_SetShowBuildingType(void* view, int type);
QEL_API bool QELMap_Setting_GetShowBuildingType(void* view, int& type);
QEL_API bool QELMap_Setting_SetShowBuilding2DOnly(void* view, bool only2D);
QEL_API bool QELMap_Setting_GetShowBuilding2DOnly(void* view, bool& only2D);

// Sky box, copied whole.
QEL_API bool QELMap_Setting_SetSkyboxConfig(void* view, const SkyBoxConfig& config);
QEL_API bool QELMap_Setting_GetSkyboxConfig(void* view, SkyBoxConfig& config);
// Camera tilt limits: each entry is clamped to 0-90 degrees; a table with a value
// that is not a finite number is refused (false) and changes nothing.
QEL_API bool QELMap_Setting_SetCameraConfig(void* view, const CameraConfig& config);
QEL_API bool QELMap_Setting_GetCameraConfig(void* view, CameraConfig& config);
// Vertical field of view in degrees; 0 or less lets the camera choose (default -1).
QEL_API bool QELMap_Setting_SetFovy(void* view, float degrees);
QEL_API bool QELMap_Setting_GetFovy(void* view, float& degrees);
QEL_API bool QELMap_Setting_SetUserOilType(void* view, UserOilType type);
QEL_API bool QELMap_Setting_GetUserOilType(void* view, UserOilType& type);

// POIs.
QEL_API bool QELMap_Setting_SetShowPOI(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowPOI(void* view, bool& show);
// Both spellings reach the same setting.
QEL_API bool QELMap_Setting_SetShowPOIBBox(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowPOIBBox(void* view, bool& show);
QEL_API bool QELMap_Setting_SetShowPoiBBox(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowPoiBBox(void* view, bool& show);
QEL_API bool QELMap_Setting_SetPOICollisionMargin(void* view, float margin);
QEL_API bool QELMap_Setting_SetPOICaptionScale(void* view, float scale);
QEL_API bool QELMap_Setting_GetPOICaptionScale(void* view, float& scale);
QEL_API bool QELMap_Setting_SetPOIIconScale(void* view, float scale);
QEL_API bool QELMap_Setting_GetPOIIconScale(void* view, float& scale);
QEL_API bool QELMap_Setting_SetPOIOcclusion(void* view, bool occlusion);
QEL_API bool QELMap_Setting_GetPOIOcclusion(void* view, bool& occlusion);

// Roads, lines and switches.
QEL_API bool QELMap_Setting_SetShouldRenderSubwayLines(void* view, bool render);
QEL_API bool QELMap_Setting_GetShouldRenderSubwayLines(void* view, bool& render);
QEL_API bool QELMap_Setting_SetShouldRenderRailroads(void* view, bool render);
QEL_API bool QELMap_Setting_GetShouldRenderRailroads(void* view, bool& render);
QEL_API bool QELMap_Setting_SetShowRoadOnly(void* view, bool only);
QEL_API bool QELMap_Setting_GetShowRoadOnly(void* view, bool& only);
QEL_API bool QELMap_Setting_SetShowDebugGui(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowDebugGui(void* view, bool& show);
QEL_API bool QELMap_Setting_SetShowLandmark(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowLandmark(void* view, bool& show);
QEL_API bool QELMap_Setting_SetShowRoadName(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowRoadName(void* view, bool& show);
// Every call counts as a change.
QEL_API bool QELMap_Setting_SetShowRoadNameOnRoute(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowRoadNameOnRoute(void* view, bool& show);
QEL_API bool QELMap_Setting_SetShowRoadNetworkLine(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowRoadNetworkLine(void* view, bool& show);
QEL_API bool QELMap_Setting_SetShowRoadOutline(void* view, bool show);
QEL_API bool QELMap_Setting_GetShowRoadOutline(void* view, bool& show);

// A string property ("debug.showTileGrid", "profile.renderTime", ...); every
// call counts as a change. False for a null key or value.
QEL_API bool QELMap_Setting_SetProperty(void* view, const char* key, const char* value);

// Category sets of 32 flags each (all shown at first); index 0..31.
QEL_API bool QELMap_Setting_SetShowRoadCategory(void* view, int index, bool show);
QEL_API bool QELMap_Setting_GetShowRoadCategory(void* view, int index, bool& show);
QEL_API bool QELMap_Setting_SetShowLinkCategory(void* view, int index, bool show);
QEL_API bool QELMap_Setting_GetShowLinkCategory(void* view, int index, bool& show);
QEL_API bool QELMap_Setting_SetShowLinkFacility(void* view, int index, bool show);
QEL_API bool QELMap_Setting_GetShowLinkFacility(void* view, int index, bool& show);

// The valid area in map metres {x, y (south-west corner), width, height},
// stored as given; when shown the frame draws its rectangle. Every call counts
// as a change.
QEL_API bool QELMap_Setting_SetShowMapValidArea(void* view, bool show);
QEL_API bool QELMap_Setting_SetMapValidArea(void* view, Rect<double> area);

// Engine-wide: the reverse-geocoding server, reached over https at host:port.
// The host is a DNS name, an IPv4 address or an IPv6 address (without
// brackets); false, and the setting kept, for an empty or malformed host or
// port 0. Needs no engine.
QEL_API bool QELMap_Setting_SetReverseGeocodingServer(const char* host, unsigned short port);
// The host as a NUL-terminated string and the port; false when none is set or
// the host does not fit the buffer (outputs untouched).
QEL_API bool QELMap_Setting_GetReverseGeocodingServer(char* host, unsigned int size, unsigned short& port);

}  // namespace qel
