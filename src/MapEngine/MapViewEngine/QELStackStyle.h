// One stack style of a style cache at the cache's display scale: resolves the
// style of a feature through the shared feature style cache.
#pragma once

#include <memory>
#include <string>

#include "MapEngine/MapViewEngine/FeatureStyleCache.h"
#include "MapEngine/MapViewEngine/MapStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/StackStyle.h"

namespace qel {

class QELStackStyle {
 public:
  QELStackStyle(const StackStyle* stackStyle, const MapStyle* mapStyle, FeatureStyleCache* featureStyles, float scale);
  QELStackStyle(const QELStackStyle&) = delete;
  QELStackStyle& operator=(const QELStackStyle&) = delete;

  std::shared_ptr<const STYLE_INFO> getStyle(const PropertyMap& properties) const;
  bool isTranslucent() const { return translucent_; }
  bool isDashed() const { return dashed_; }
  float getScale() const { return scale_; }
  std::shared_ptr<const STYLE_INFO> getDefaultStyle() const { return defaultStyle_; }

  // A copy of the style with its lengths multiplied by the scale.
  static std::shared_ptr<STYLE_INFO> scaleStyle(const STYLE_INFO* style, float scale);

  // The exact text of the tested properties that a feature holds.
  static std::string propertyKeyText(const StackStyle& stackStyle, const PropertyMap& properties);
  static void appendPropertyKeyText(const StackStyle& stackStyle, const PropertyMap& properties, std::string& out);

 private:
  const StackStyle* stackStyle_;
  const MapStyle* mapStyle_;
  FeatureStyleCache* featureStyles_;
  bool translucent_;
  bool dashed_;
  float scale_;
  std::shared_ptr<const STYLE_INFO> defaultStyle_;
};

}  // namespace qel
