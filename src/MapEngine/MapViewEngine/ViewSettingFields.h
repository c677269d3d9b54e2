// The display settings that a view keeps twice under the same names and
// defaults: as the API threads write them (MapViewSettings) and as the GL
// thread draws them (ViewRenderState). Each entry is X(type, name, initializer);
// an empty initializer leaves the member to its type's default constructor.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "MapEngine/MapViewEngine/BuildingSettings.h"
#include "qel/CameraConfig.h"
#include "qel/SkyBoxConfig.h"

namespace qel {

using ViewPropertyMap = std::unordered_map<std::string, std::string>;

}  // namespace qel

#define QEL_VIEW_SETTING_FIELDS(X)             \
  X(float, fovy, = -1.0f)                      \
  X(float, poiCollisionMargin, = 0.0f)         \
  X(float, poiCaptionScale, = 1.0f)            \
  X(float, poiIconScale, = 1.0f)               \
  X(bool, showRoadOnly, = false)               \
  X(bool, renderSubwayLines, = true)           \
  X(bool, renderRailroads, = true)             \
  X(bool, showPOI, = true)                     \
  X(bool, showPOIBBox, = false)                \
  X(bool, showLandmark, = false)               \
  X(bool, showDebugGui, = false)               \
  X(bool, showRoadName, = true)                \
  X(bool, showRoadNetworkLine, = false)        \
  X(bool, showRoadOutline, = true)             \
  X(bool, showMapValidArea, = false)           \
  X(bool, spareFlag, = false)                  \
  X(BuildingSettings, buildingSettings, )      \
  X(CameraConfig, cameraConfig, )              \
  X(SkyBoxConfig, skyBoxConfig, )              \
  X(int32_t, userOilType, = 0)                 \
  X(bool, poiOcclusion, = true)                \
  X(bool, showRoadNameOnRoute, = false)        \
  X(int32_t, tileDBMode, = 1)                  \
  X(uint64_t, roadCategories, = 0xFFFFFFFFull) \
  X(uint64_t, linkCategories, = 0xFFFFFFFFull) \
  X(uint64_t, linkFacilities, = 0xFFFFFFFFull) \
  X(ViewPropertyMap, properties, )

// Declares one entry of the list as a data member.
#define QEL_VIEW_SETTING_MEMBER(type, name, init) type name init;
