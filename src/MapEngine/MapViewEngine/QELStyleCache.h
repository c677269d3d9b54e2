// The style engine's face toward drawing, for one configuration, style name
// and display scale: stack styles, fixed text styles and style-wide settings.
// Caches are shared process-wide by (configuration, name, scale).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "MapEngine/MapViewEngine/FeatureStyleCache.h"
#include "MapEngine/MapViewEngine/MapStyle.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/Resource/CopycatStyle.h"

namespace qel {

class ConfigurationData;

struct TrafficLineStyle {
  float width = 1.85f;
  uint32_t noDataFillColor = 0x6C6C6CFFu;
  uint32_t goodFillColor = 0x13BC62FFu;
  uint32_t slowFillColor = 0xFB9A0DFFu;
  uint32_t badFillColor = 0xF1522AFFu;
};

class QELStyleCache {
 public:
  QELStyleCache(std::shared_ptr<ConfigurationData> configuration, std::string styleName, float scale);
  ~QELStyleCache();
  QELStyleCache(const QELStyleCache&) = delete;
  QELStyleCache& operator=(const QELStyleCache&) = delete;

  static std::shared_ptr<QELStyleCache> getOrCreate(const std::shared_ptr<ConfigurationData>& configuration,
                                                    const std::string& styleName, float scale);

  // Owned by the cache; null when the style has no stack style for the pair.
  QELStackStyle* findStackStyle(uint32_t layerId, uint32_t stackCode);
  std::shared_ptr<const STYLE_INFO> getCircleLabelStyle();
  std::shared_ptr<const STYLE_INFO> getPopupStyle();
  const std::string& getResourcePackageCode();
  const TrafficLineStyle& getTrafficLineStyle();
  const CopycatStyle& getCopycatStyle();
  int32_t getLandmarkTextureIndex();
  // The map style's replacement of a landmark icon's package code, or the code itself.
  std::string replaceLandmarkPackageCode(const std::string& code);
  void clearFeatureStyles();

  const std::shared_ptr<ConfigurationData>& getConfiguration() const { return configuration_; }
  const std::string& getStyleName() const { return styleName_; }
  float getScale() const { return scale_; }

 private:
  const MapStyle* mapStyleLocked();
  std::string propertyLocked(const char* key, bool& found);

  std::shared_ptr<ConfigurationData> configuration_;
  std::string styleName_;
  float scale_;
  const MapStyle* mapStyle_ = nullptr;
  bool mapStyleLooked_ = false;
  FeatureStyleCache featureStyles_;
  std::shared_ptr<const STYLE_INFO> circleLabelStyle_;
  std::shared_ptr<const STYLE_INFO> popupStyle_;
  std::mutex mutex_;
  std::unordered_map<StackStyleKey, std::unique_ptr<QELStackStyle>, StackStyleKeyHash> stackStyles_;
  std::optional<std::string> resourcePackageCode_;
  std::optional<TrafficLineStyle> trafficLineStyle_;
  std::optional<CopycatStyle> copycatStyle_;
  std::optional<int32_t> landmarkTextureIndex_;
};

// Forgets every registered cache; the caches live on with their holders.
void clearStyleCacheRegistry();

}  // namespace qel
