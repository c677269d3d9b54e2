/*
 * Reads and writes the settings of a map view, and also the reverse geocoding server, which
 * belongs to no view. Most calls pass a pointer to a MapViewSettings member to a small template,
 * which finds the view, calls the member and reports success. Building settings take one more
 * step: writes go through editBuildingSettings with a lambda, and reads through
 * getBuildingSettings. Arguments that need checking are checked before the view is looked up.
 * Getters write their outputs only when they succeed, so a caller's default survives a false
 * result.
 */
#include "qel/QELSettingAPI.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapViewSettings.h"
#include "MapEngine/ZarnAPI/ZarnAPI.h"
#include "api/ViewCall.h"

namespace qel {

namespace {

// Valid indexes are 0 to 31. Road categories, link categories and link facilities share this
// limit, so raising it affects all three.
constexpr uint32_t kCategoryCount = 32;
constexpr float kMaxTiltDegrees = 90.0f;

// The bool from call becomes the result, so a lambda can still report failure after the view was
// found. The settings reference must not be kept beyond the call.
template <typename F>
bool withSettings(void* view, F&& call) {
  return api::withView(view, false, [&](Interface_map& v) { return call(v.getSettings()); });
}

// A plain setting: the value goes to the settings object's setter.
template <typename T, typename Setter>
bool set(void* view, T value, Setter setter) {
  // The types of value and setter are deduced separately, so the value is converted to the
  // setter's parameter type by the usual rules. Whatever the setter returns is ignored.
  return withSettings(view, [&](MapViewSettings& s) {
    (s.*setter)(value);
    return true;
  });
}

// A plain getter: the output is written only for a live view.
template <typename T, typename Getter>
bool get(void* view, T& out, Getter getter) {
  return withSettings(view, [&](MapViewSettings& s) {
    // The cast brings the stored type back to the caller's, such as a stored integer to an enum.
    // It does no range check, so a setting whose stored value may be invalid needs its own getter,
    // as the building filter mode has.
    out = static_cast<T>((s.*getter)());
    return true;
  });
}

// The result is that of editBuildingSettings and not a fixed true. Each edit lambda must return a
// bool: the result of the setter where it has one, otherwise true.
template <typename F>
bool editBuilding(void* view, F&& edit) {
  return withSettings(view, [&](MapViewSettings& s) { return s.editBuildingSettings(edit); });
}

template <typename T, typename Getter>
bool getBuilding(void* view, T& out, Getter getter) {
  // Reads go straight to the building settings and need no edit step.
  return withSettings(view, [&](MapViewSettings& s) {
    out = static_cast<T>((s.getBuildingSettings().*getter)());
    return true;
  });
}

// Category indexes are taken unsigned: a negative one is out of range too.
template <typename Setter>
bool setCategory(void* view, int index, bool show, Setter setter) {
  // Index 31 passes and 32 is refused; -1 turns into 4294967295 and is refused by the same
  // comparison. One test covers both ends.
  if (static_cast<uint32_t>(index) >= kCategoryCount) return false;
  return withSettings(view, [&](MapViewSettings& s) {
    (s.*setter)(static_cast<uint32_t>(index), show);
    return true;
  });
}

template <typename Getter>
bool getCategory(void* view, int index, bool& show, Getter getter) {
  // The same limit as for writing; on refusal show keeps its old value.
  if (static_cast<uint32_t>(index) >= kCategoryCount) return false;
  return withSettings(view, [&](MapViewSettings& s) {
    show = (s.*getter)(static_cast<uint32_t>(index));
    return true;
  });
}

// A DNS name or an IPv4 address: letters, digits, '-' and '.'; an IPv6
// address: hex digits, ':' and '.'. Anything else could change what the
// request URL names (a path, a user, a query) and is refused.
bool validHost(const char* host, bool* ipv6) {
  // A null host counts as length 0 and is refused along with the empty string, so strlen never
  // sees null. Lengths from 1 to 253 go on, and ipv6 is written only for those.
  const size_t n = host ? std::strlen(host) : 0;
  if (n == 0 || n > 253) return false;
  *ipv6 = std::strchr(host, ':') != nullptr;
  // One colon anywhere puts the whole string under the IPv6 set. "map.local:80" therefore fails at
  // its first letter, since 'm' is no hex digit, and a port cannot be passed as part of the host.
  // Only the characters are checked; the address is not parsed.
  for (size_t i = 0; i < n; ++i) {
    // The cast is needed because isxdigit and isalnum are undefined for negative values, which a
    // plain char can hold for bytes above 127.
    const unsigned char c = static_cast<unsigned char>(host[i]);
    const bool ok = *ipv6 ? (std::isxdigit(c) || c == ':' || c == '.') : (std::isalnum(c) || c == '-' || c == '.');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool QELMap_Setting_SetDensityDpi(void* view, unsigned short dpi) {
  // The 16-bit value is widened for the setter, and the getter below narrows it back.
  return set(view, static_cast<uint32_t>(dpi), &MapViewSettings::setDensityDpi);
}
bool QELMap_Setting_GetDensityDpi(void* view, unsigned short& dpi) {
  return get(view, dpi, &MapViewSettings::getDensityDpi);
}

bool QELMap_Setting_SetBuildingFilterMode(void* view, BuildingFilterMode mode) {
  // Modes 0, 1 and 2 are accepted; the unsigned cast makes a negative one large, so it fails too.
  if (static_cast<uint32_t>(mode) > 2) return false;
  // Here the setter's own result is passed on, unlike the other building setters, whose lambdas
  // return a fixed true.
  return editBuilding(view, [&](BuildingSettings& b) { return b.setFilterMode(mode); });
}
bool QELMap_Setting_GetBuildingFilterMode(void* view, BuildingFilterMode& mode) {
  // Does not use getBuilding, because the stored number is checked before it becomes an enum. A
  // value outside 0 to 2 gives false and leaves mode as it was.
  return withSettings(view, [&](MapViewSettings& s) {
    const int32_t stored = s.getBuildingSettings().getFilterMode();
    if (stored < 0 || stored > 2) return false;
    mode = static_cast<BuildingFilterMode>(stored);
    return true;
  });
}
bool QELMap_Setting_SetBuildingHeight(void* view, float factor) {
  // A factor that is not finite is refused before any settings are touched.
  if (!api::finite(factor)) return false;
  // setHeight gives no result to pass on, so the lambda returns true itself. The building setters
  // below follow the same pattern.
  return editBuilding(view, [&](BuildingSettings& b) {
    b.setHeight(factor);
    return true;
  });
}
bool QELMap_Setting_GetBuildingHeight(void* view, float& factor) {
  return getBuilding(view, factor, &BuildingSettings::getHeight);
}
bool QELMap_Setting_SetEnableBuildingPattern(void* view, bool enable) {
  return editBuilding(view, [&](BuildingSettings& b) {
    b.setEnablePattern(enable);
    return true;
  });
}
bool QELMap_Setting_GetEnableBuildingPattern(void* view, bool& enable) {
  return getBuilding(view, enable, &BuildingSettings::getEnablePattern);
}
bool QELMap_Setting_SetShowBuildingOutline2D(void* view, bool show) {
  return editBuilding(view, [&](BuildingSettings& b) {
    b.setShowOutline2D(show);
    return true;
  });
}
bool QELMap_Setting_GetShowBuildingOutline2D(void* view, bool& show) {
  return getBuilding(view, show, &BuildingSettings::getShowOutline2D);
}
bool QELMap_Setting_SetShowBuildingOutline3D(void* view, bool show) {
  return editBuilding(view, [&](BuildingSettings& b) {
    b.setShowOutline3D(show);
    return true;
  });
}
bool QELMap_Setting_GetShowBuildingOutline3D(void* view, bool& show) {
  return getBuilding(view, show, &BuildingSettings::getShowOutline3D);
}
// The type is passed on as a plain integer, with no range check like that of the filter mode.
bool QELMap_Setting_SetShowBuildingType(void* view, int type) {
  return editBuilding(view, [&](BuildingSettings& b) {
    b.setShowType(type);
    return true;
  });
}
bool QELMap_Setting_GetShowBuildingType(void* view, int& type) {
  return getBuilding(view, type, &BuildingSettings::getShowType);
}
bool QELMap_Setting_SetShowBuilding2DOnly(void* view, bool only2D) {
  return editBuilding(view, [&](BuildingSettings& b) {
    b.setShow2DOnly(only2D);
    return true;
  });
}
bool QELMap_Setting_GetShowBuilding2DOnly(void* view, bool& only2D) {
  return getBuilding(view, only2D, &BuildingSettings::getShow2DOnly);
}

// The configuration is replaced as a whole. To change one field, read it with the getter, edit it
// and set it again.
bool QELMap_Setting_SetSkyboxConfig(void* view, const SkyBoxConfig& config) {
  return withSettings(view, [&](MapViewSettings& s) {
    s.setSkyBoxConfig(config);
    return true;
  });
}
bool QELMap_Setting_GetSkyboxConfig(void* view, SkyBoxConfig& config) {
  return withSettings(view, [&](MapViewSettings& s) {
    config = s.getSkyBoxConfig();
    return true;
  });
}
// Tilt limits are angles from looking straight down to looking at the horizon:
// each entry is clamped to 0..90 degrees, and a table with an entry that is not
// a number is refused.
bool QELMap_Setting_SetCameraConfig(void* view, const CameraConfig& config) {
  // The caller's configuration is const, so the clamping works on a copy of its table.
  PerLevelTable limits = config.getMax3dAngles();
  for (float& degrees : limits) {
    // This has to come before the clamp: comparisons with NaN are false, so min and max would let
    // it through unchanged. One bad entry refuses the whole table, and the view keeps its old
    // limits.
    if (!api::finite(degrees)) return false;
    // For example -5 becomes 0, 45 stays and 120 becomes 90.
    degrees = std::min(std::max(degrees, 0.0f), kMaxTiltDegrees);
  }
  // Starts from a default CameraConfig and carries over the angle table alone. A field added to
  // CameraConfig has to be copied here as well, or it is lost on the way to the settings.
  CameraConfig clamped;
  clamped.setMax3dAngles(limits);
  return withSettings(view, [&](MapViewSettings& s) {
    s.setCameraConfig(clamped);
    return true;
  });
}
// Gives back the limits as stored, so a caller that set 120 reads 90.
bool QELMap_Setting_GetCameraConfig(void* view, CameraConfig& config) {
  return withSettings(view, [&](MapViewSettings& s) {
    config = s.getCameraConfig();
    return true;
  });
}
bool QELMap_Setting_SetFovy(void* view, float degrees) { return set(view, degrees, &MapViewSettings::setFovy); }
bool QELMap_Setting_GetFovy(void* view, float& degrees) { return get(view, degrees, &MapViewSettings::getFovy); }
// The setter works on an integer, so the enum is cast on the way in, and get() casts it back on
// the way out.
bool QELMap_Setting_SetUserOilType(void* view, UserOilType type) {
  return set(view, static_cast<int32_t>(type), &MapViewSettings::setUserOilType);
}
bool QELMap_Setting_GetUserOilType(void* view, UserOilType& type) {
  return get(view, type, &MapViewSettings::getUserOilType);
}

bool QELMap_Setting_SetShowPOI(void* view, bool show) { return set(view, show, &MapViewSettings::setShowPOI); }
bool QELMap_Setting_GetShowPOI(void* view, bool& show) { return get(view, show, &MapViewSettings::getShowPOI); }
bool QELMap_Setting_SetShowPOIBBox(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowPOIBBox);
}
bool QELMap_Setting_GetShowPOIBBox(void* view, bool& show) {
  return get(view, show, &MapViewSettings::getShowPOIBBox);
}
// A second spelling of the same setting. Both names end in the same functions, so a value set
// through one is seen through the other.
bool QELMap_Setting_SetShowPoiBBox(void* view, bool show) { return QELMap_Setting_SetShowPOIBBox(view, show); }
bool QELMap_Setting_GetShowPoiBBox(void* view, bool& show) { return QELMap_Setting_GetShowPOIBBox(view, show); }
bool QELMap_Setting_SetPOICollisionMargin(void* view, float margin) {
  return set(view, margin, &MapViewSettings::setPOICollisionMargin);
}
bool QELMap_Setting_SetPOICaptionScale(void* view, float scale) {
  return set(view, scale, &MapViewSettings::setPOICaptionScale);
}
bool QELMap_Setting_GetPOICaptionScale(void* view, float& scale) {
  return get(view, scale, &MapViewSettings::getPOICaptionScale);
}
bool QELMap_Setting_SetPOIIconScale(void* view, float scale) {
  return set(view, scale, &MapViewSettings::setPOIIconScale);
}
bool QELMap_Setting_GetPOIIconScale(void* view, float& scale) {
  return get(view, scale, &MapViewSettings::getPOIIconScale);
}
bool QELMap_Setting_SetPOIOcclusion(void* view, bool occlusion) {
  return set(view, occlusion, &MapViewSettings::setPOIOcclusion);
}
bool QELMap_Setting_GetPOIOcclusion(void* view, bool& occlusion) {
  return get(view, occlusion, &MapViewSettings::getPOIOcclusion);
}

bool QELMap_Setting_SetShouldRenderSubwayLines(void* view, bool render) {
  return set(view, render, &MapViewSettings::setRenderSubwayLines);
}
bool QELMap_Setting_GetShouldRenderSubwayLines(void* view, bool& render) {
  return get(view, render, &MapViewSettings::getRenderSubwayLines);
}
bool QELMap_Setting_SetShouldRenderRailroads(void* view, bool render) {
  return set(view, render, &MapViewSettings::setRenderRailroads);
}
bool QELMap_Setting_GetShouldRenderRailroads(void* view, bool& render) {
  return get(view, render, &MapViewSettings::getRenderRailroads);
}
bool QELMap_Setting_SetShowRoadOnly(void* view, bool only) {
  return set(view, only, &MapViewSettings::setShowRoadOnly);
}
bool QELMap_Setting_GetShowRoadOnly(void* view, bool& only) {
  return get(view, only, &MapViewSettings::getShowRoadOnly);
}
bool QELMap_Setting_SetShowDebugGui(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowDebugGui);
}
bool QELMap_Setting_GetShowDebugGui(void* view, bool& show) {
  return get(view, show, &MapViewSettings::getShowDebugGui);
}
bool QELMap_Setting_SetShowLandmark(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowLandmark);
}
bool QELMap_Setting_GetShowLandmark(void* view, bool& show) {
  return get(view, show, &MapViewSettings::getShowLandmark);
}
bool QELMap_Setting_SetShowRoadName(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowRoadName);
}
bool QELMap_Setting_GetShowRoadName(void* view, bool& show) {
  return get(view, show, &MapViewSettings::getShowRoadName);
}
bool QELMap_Setting_SetShowRoadNameOnRoute(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowRoadNameOnRoute);
}
bool QELMap_Setting_GetShowRoadNameOnRoute(void* view, bool& show) {
  return get(view, show, &MapViewSettings::getShowRoadNameOnRoute);
}
bool QELMap_Setting_SetShowRoadNetworkLine(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowRoadNetworkLine);
}
bool QELMap_Setting_GetShowRoadNetworkLine(void* view, bool& show) {
  return get(view, show, &MapViewSettings::getShowRoadNetworkLine);
}
bool QELMap_Setting_SetShowRoadOutline(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowRoadOutline);
}
bool QELMap_Setting_GetShowRoadOutline(void* view, bool& show) {
  return get(view, show, &MapViewSettings::getShowRoadOutline);
}

// Only null is refused. Empty strings and unknown keys go on to setProperty, whose outcome is not
// reported, so true means that the pair was handed over and not that the key exists.
bool QELMap_Setting_SetProperty(void* view, const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return false;
  return withSettings(view, [&](MapViewSettings& s) {
    s.setProperty(key, value);
    return true;
  });
}

// The setters and getters for the three tables differ only in the member they name; the index
// check sits in setCategory and getCategory.
bool QELMap_Setting_SetShowRoadCategory(void* view, int index, bool show) {
  return setCategory(view, index, show, &MapViewSettings::setShowRoadCategory);
}
bool QELMap_Setting_GetShowRoadCategory(void* view, int index, bool& show) {
  return getCategory(view, index, show, &MapViewSettings::getShowRoadCategory);
}
bool QELMap_Setting_SetShowLinkCategory(void* view, int index, bool show) {
  return setCategory(view, index, show, &MapViewSettings::setShowLinkCategory);
}
bool QELMap_Setting_GetShowLinkCategory(void* view, int index, bool& show) {
  return getCategory(view, index, show, &MapViewSettings::getShowLinkCategory);
}
bool QELMap_Setting_SetShowLinkFacility(void* view, int index, bool show) {
  return setCategory(view, index, show, &MapViewSettings::setShowLinkFacility);
}
bool QELMap_Setting_GetShowLinkFacility(void* view, int index, bool& show) {
  return getCategory(view, index, show, &MapViewSettings::getShowLinkFacility);
}

bool QELMap_Setting_SetShowMapValidArea(void* view, bool show) {
  return set(view, show, &MapViewSettings::setShowMapValidArea);
}
// The four numbers are passed on in the order x, y, width, height, without sorting or range
// checks. Whether the area is shown is a separate setting, made by the function above.
bool QELMap_Setting_SetMapValidArea(void* view, Rect<double> area) {
  return withSettings(view, [&](MapViewSettings& s) {
    s.setMapValidArea(MapValidArea{area.x, area.y, area.width, area.height});
    return true;
  });
}

// Takes no view, so the server applies to whatever uses ZarnAPI and not to a single map. Host and
// port are joined into one string, which the getter below takes apart again.
bool QELMap_Setting_SetReverseGeocodingServer(const char* host, unsigned short port) {
  bool ipv6 = false;
  // validHost also fills in ipv6, so it has to run before the address is built. Port 0 is refused,
  // as the getter would refuse it when reading it back.
  if (port == 0 || !validHost(host, &ipv6)) return false;
  // Building the strings can throw when memory runs out; the catch turns that into false so that
  // no exception reaches the caller.
  try {
    // The brackets keep the colons of an IPv6 address apart from the one before the port: "::1"
    // with 8080 gives "[::1]:8080", while "example.com" with 80 gives "example.com:80".
    const std::string h = ipv6 ? "[" + std::string(host) + "]" : std::string(host);
    setZarnAPIServer(h + ":" + std::to_string(port));
    return true;
  } catch (...) {
    return false;
  }
}

// size is the capacity of host in bytes, including the terminating zero.
bool QELMap_Setting_GetReverseGeocodingServer(char* host, unsigned int size, unsigned short& port) {
  if (host == nullptr || size == 0) return false;
  try {
    const std::string server = getZarnAPIServer();
    // The search runs from the end because an IPv6 address has colons of its own. In "[::1]:8080"
    // it finds index 5, which leaves "[::1]" as the name and "8080" as the port.
    const size_t colon = server.rfind(':');
    // A server string without a colon, or with nothing before it, has no host and port to report
    // and gives false.
    if (colon == std::string::npos || colon == 0) return false;
    std::string name = server.substr(0, colon);
    // Removes the brackets the setter added, so the caller gets back the address in the form it
    // passed in.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // strtoul stops at the first character that is not a digit and gives 0 when there are none, so
    // a missing port is caught by the zero test that follows.
    const unsigned long p = std::strtoul(server.c_str() + colon + 1, nullptr, 10);
    // The name must fit together with its terminating zero: "example.com" has 11 characters and
    // needs a size of at least 12. A short buffer gives false, not a cut-off name.
    if (p == 0 || p > 65535 || name.size() + 1 > size) return false;
    // The extra byte copies the terminating zero. Both outputs are written only after every test
    // has passed, so a failed call changes neither host nor port.
    std::memcpy(host, name.c_str(), name.size() + 1);
    port = static_cast<unsigned short>(p);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qel
