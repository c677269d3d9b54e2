/*
 * Serves drawing code with the styles and settings of one configuration, style name and scale, and
 * builds them on first use. getOrCreate hands out shared instances from a process-wide list of
 * weak pointers, guarded by its own mutex. Within an instance, mutex_ guards the lazily filled
 * fields, and the map style found by mapStyleLocked is the source for stack styles and named
 * properties. Stack styles in turn put their resolved feature styles into the one featureStyles_
 * of the instance.
 */
#include "MapEngine/MapViewEngine/QELStyleCache.h"

#include <cstdlib>
#include <vector>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "MapEngine/Util/ColorUtil.h"
#include "base/Log.h"

namespace qel {
namespace {

// Neither is destroyed by the exit handlers: workers may still use them.
std::mutex& registryMutex() {
  static std::mutex& m = *new std::mutex();
  return m;
}
std::vector<std::weak_ptr<QELStyleCache>>& registry() {
  static auto& r = *new std::vector<std::weak_ptr<QELStyleCache>>();
  return r;
}

const char* const kSourcePath = "src/MapEngine/MapViewEngine/QELStyleCache";

}  // namespace

QELStyleCache::QELStyleCache(std::shared_ptr<ConfigurationData> configuration, std::string styleName, float scale)
    : configuration_(std::move(configuration)), styleName_(std::move(styleName)), scale_(scale) {}

QELStyleCache::~QELStyleCache() = default;

// Search and creation happen under one lock, so two threads asking for the same triple get the
// same cache. Configurations match by pointer, not by content, and scales by exact float equality.
std::shared_ptr<QELStyleCache> QELStyleCache::getOrCreate(const std::shared_ptr<ConfigurationData>& configuration,
                                                          const std::string& styleName, float scale) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto& reg = registry();
  for (auto it = reg.begin(); it != reg.end();) {
    std::shared_ptr<QELStyleCache> cache = it->lock();
    if (!cache) {
      // The list holds only weak pointers, so a cache dies with its last holder; its dead entry is
      // removed when a later search passes it.
      it = reg.erase(it);
      continue;
    }
    if (cache->configuration_ == configuration && cache->styleName_ == styleName && cache->scale_ == scale)
      return cache;
    ++it;
  }
  auto cache = std::make_shared<QELStyleCache>(configuration, styleName, scale);
  reg.push_back(cache);
  return cache;
}

void clearStyleCacheRegistry() {
  std::lock_guard<std::mutex> lock(registryMutex());
  // A later getOrCreate for the same triple makes a new cache, even while a holder still keeps the
  // old one.
  registry().clear();
}

// The caller must hold mutex_. Once the style configuration is loaded, the outcome is final, and a
// style that was not found is not searched again; until then each call repeats the lookup and
// returns null.
const MapStyle* QELStyleCache::mapStyleLocked() {
  if (mapStyle_ || mapStyleLooked_) return mapStyle_;
  mapStyleLooked_ = true;
  std::shared_ptr<ApplicationConfiguration> app =
      configuration_ ? configuration_->getApplicationConfiguration() : nullptr;
  std::shared_ptr<StyleConfiguration> styles = configuration_ ? configuration_->getStyleConfiguration() : nullptr;
  StyleLookupResult found;
  // A failed name lookup is logged but does not end the method: the default values of found go on
  // to findMapStyle.
  if (app) found = app->findStyleForLayer(styleName_);
  if (!found.item) logAssertion(kSourcePath, "mapStyleLocked", 28);
  // Style files may still be loading; look again on a later call.
  if (styles && styles->isLoaded()) {
    mapStyle_ = styles->findMapStyle(found.styleId, found.type);
    if (!mapStyle_) logAssertion(kSourcePath, "mapStyleLocked", 32);
  } else {
    mapStyleLooked_ = false;
  }
  return mapStyle_;
}

std::string QELStyleCache::replaceLandmarkPackageCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  const MapStyle* style = mapStyleLocked();
  // The code also comes back unchanged while the style files are still loading, as there is no map
  // style yet.
  return style ? style->getPackageCodeReplacer().replace(code) : code;
}

// Only hits are stored, so a pair that gave null is looked up again on the next call. Entries are
// never removed and sit behind unique_ptr, so a returned pointer stays valid through rehashing
// until the cache is destroyed.
QELStackStyle* QELStyleCache::findStackStyle(uint32_t layerId, uint32_t stackCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = stackStyles_.find({layerId, stackCode});
  if (it != stackStyles_.end()) return it->second.get();
  const MapStyle* style = mapStyleLocked();
  if (!style) return nullptr;
  const StackStyle* stack = style->findStackStyle(layerId, stackCode);
  if (!stack) return nullptr;
  // All stack styles share featureStyles_; the layer id and stack code in its keys keep their
  // entries apart.
  auto made = std::make_unique<QELStackStyle>(stack, style, &featureStyles_, scale_);
  QELStackStyle* result = made.get();
  stackStyles_.emplace(StackStyleKey{layerId, stackCode}, std::move(made));
  return result;
}

std::shared_ptr<const STYLE_INFO> QELStyleCache::getCircleLabelStyle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!circleLabelStyle_) {
    std::shared_ptr<StyleConfiguration> styles = configuration_ ? configuration_->getStyleConfiguration() : nullptr;
    STYLE_INFO fallback;
    if (!styles) StyleConfiguration::setDefaultCircleLabelStyle(fallback);
    // scaleStyle returns a copy, so the local fallback may go out of scope. It is filled only when
    // there is no style configuration.
    circleLabelStyle_ = QELStackStyle::scaleStyle(styles ? &styles->getCircleLabelStyle() : &fallback, scale_);
  }
  return circleLabelStyle_;
}

std::shared_ptr<const STYLE_INFO> QELStyleCache::getPopupStyle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!popupStyle_) {
    std::shared_ptr<StyleConfiguration> styles = configuration_ ? configuration_->getStyleConfiguration() : nullptr;
    STYLE_INFO fallback;
    if (!styles) StyleConfiguration::setDefaultPopupStyle(fallback);
    // Built like the circle label style: one scaled copy, made on the first call and shared by
    // later ones.
    popupStyle_ = QELStackStyle::scaleStyle(styles ? &styles->getPopupStyle() : &fallback, scale_);
  }
  return popupStyle_;
}

// The caller must hold mutex_. With no map style, found is false and the result is empty.
std::string QELStyleCache::propertyLocked(const char* key, bool& found) {
  std::string value;
  const MapStyle* style = mapStyleLocked();
  found = style && style->getProperty(key, value);
  return value;
}

namespace {

template <typename Read>
void readFloatProperty(Read&& read, const char* key, float& field) {
  bool found = false;
  std::string v = read(key, found);
  // A missing property leaves the field at its default. Text that does not start with a number
  // yields 0, as strtod reports no error here.
  if (found) field = static_cast<float>(std::strtod(v.c_str(), nullptr));
}

template <typename Read>
void readColorProperty(Read&& read, const char* key, uint32_t& field) {
  bool found = false;
  std::string v = read(key, found);
  if (found) field = parseColorString(v);
}

}  // namespace

// The first call settles the value, the default included. It is never reset afterwards, so the
// returned reference stays valid as long as the cache.
const std::string& QELStyleCache::getResourcePackageCode() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!resourcePackageCode_) {
    bool found = false;
    std::string v = propertyLocked("mapResourcePackageCode", found);
    resourcePackageCode_ = found ? v : std::string("MAP_RESOURCE_DEFAULT");
  }
  return *resourcePackageCode_;
}

const TrafficLineStyle& QELStyleCache::getTrafficLineStyle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!trafficLineStyle_) {
    // Runs while mutex_ is held, so it must go through propertyLocked; a public getter would lock
    // the same non-recursive mutex again.
    auto read = [this](const char* key, bool& found) { return propertyLocked(key, found); };
    TrafficLineStyle s;
    readFloatProperty(read, "trafficLine_width", s.width);
    readColorProperty(read, "trafficLine_noDataFillColor", s.noDataFillColor);
    readColorProperty(read, "trafficLine_goodFillColor", s.goodFillColor);
    readColorProperty(read, "trafficLine_slowFillColor", s.slowFillColor);
    readColorProperty(read, "trafficLine_badFillColor", s.badFillColor);
    // Stored only when complete. If the style sets just trafficLine_width to "2.5", width becomes
    // 2.5 and the four colours keep the defaults of TrafficLineStyle.
    trafficLineStyle_ = s;
  }
  return *trafficLineStyle_;
}

const CopycatStyle& QELStyleCache::getCopycatStyle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!copycatStyle_) {
    auto read = [this](const char* key, bool& found) { return propertyLocked(key, found); };
    CopycatStyle s;
    readFloatProperty(read, "copycat_patternOpacity", s.patternOpacity);
    readFloatProperty(read, "copycat_bottomLineBegin", s.bottomLineBegin);
    readFloatProperty(read, "copycat_bottomLineEnd", s.bottomLineEnd);
    readFloatProperty(read, "copycat_bottomLineOpacity", s.bottomLineOpacity);
    bool found = false;
    std::string code = propertyLocked("copycat_patternPackageCode", found);
    // Without the property, the package code that CopycatStyle starts with stays in place.
    if (found) s.patternPackageCode = code;
    copycatStyle_ = s;
  }
  return *copycatStyle_;
}

int32_t QELStyleCache::getLandmarkTextureIndex() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!landmarkTextureIndex_) {
    bool found = false;
    std::string v = propertyLocked("landmark_textureIndex", found);
    // strtoul stops at the first character that is no digit: "3" gives 3, while text without a
    // leading number gives 0, the same as a missing property.
    landmarkTextureIndex_ = found ? static_cast<int32_t>(std::strtoul(v.c_str(), nullptr, 10)) : 0;
  }
  return *landmarkTextureIndex_;
}

// Stack styles keep their pointer to featureStyles_ and stay usable. Styles already handed out
// live on through their shared pointers.
void QELStyleCache::clearFeatureStyles() { featureStyles_.clear(); }

}  // namespace qel
