/*
 * Loads the map styles named by the application configuration and tells listeners when they are
 * ready. createStyleConfiguration runs load either on the calling thread or on a detached one.
 * load gathers the styles, fills in the two fixed text styles, and then sets the loaded flag under
 * the mutex. That flag lets addLoadedListener notify late comers at once.
 */
#include "MapEngine/MapViewEngine/StyleConfiguration.h"

#include <thread>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MapEngine/MapViewEngine/StyleConfigurationParser.h"
#include "base/FileSystem.h"
#include "base/Log.h"

namespace qel {
namespace {
const char* kTag = "StyleConfiguration";
}

StyleConfiguration::StyleConfiguration() : d_(std::make_unique<StyleConfigurationPrivate>()) {}

StyleConfiguration::~StyleConfiguration() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->listeners.clear();
}

void StyleConfiguration::setDefaultCircleLabelStyle(STYLE_INFO& s) {
  s.fontSize = 10.0f;
  s.labelFillColor = {64, 64, 64, 255};
  s.labelFillOpacity = 1.0f;
  s.labelStrokeColor = {255, 255, 255, 255};
  s.labelStrokeOpacity = 0.6f;
  s.labelStrokeWidth = 1.0f;
  // Appends a placement instead of replacing the list, so the style passed in should be a fresh
  // one.
  s.placements.emplace_back();
  s.iconAlignX = 0;
  s.iconAlignY = 0;
  s.iconOffsetX = 0.0f;
  s.iconOffsetY = -90.0f;
}

void StyleConfiguration::setDefaultPopupStyle(STYLE_INFO& s) {
  s.fontSize = 15.0f;
  s.labelFillColor = {255, 255, 255, 255};
  s.labelFillOpacity = 1.0f;
  s.labelStrokeWidth = 0.0f;
  s.labelScaleBlocked = true;
  s.fontStyle = 1;
  s.placements.emplace_back();
  s.iconAlignX = 0;
  s.iconAlignY = 0;
  s.iconOffsetX = 0.0f;
  s.iconOffsetY = 0.0f;
}

bool StyleConfiguration::load(const std::shared_ptr<const ApplicationConfiguration>& app,
                              const std::string& styleDirectory, bool removeFailedFiles) {
  if (!app || app->getStyleItems().empty()) return false;
  for (const auto& item : app->getStyleItems()) {
    if (!item) continue;
    std::string path = styleDirectory + "/" + item->getLocalFileName();
    std::vector<std::unique_ptr<MapStyle>> parsed;
    // The first file that fails ends the load: later files are not tried, and no listener is told.
    if (!loadStyleConfigFile(path, parsed)) {
      logError(kTag, "Style Config Load Fail");
      if (removeFailedFiles) removeFile(path.c_str());
      return false;
    }
    for (auto& s : parsed) d_->mapStyles.push_back(std::move(s));
  }
  setDefaultCircleLabelStyle(d_->circleLabelStyle);
  setDefaultPopupStyle(d_->popupStyle);
  std::list<StyleConfigurationLoadedListener*> toTell;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->loaded = true;
    // Flag and copy are taken under one lock. A listener added earlier is in the copy; one added
    // later sees loaded set and is told by addLoadedListener, so neither is missed nor told twice
    // by this load.
    toTell = d_->listeners;
  }
  for (StyleConfigurationLoadedListener* l : toTell) l->onStyleConfigurationLoaded();
  return true;
}

void StyleConfiguration::addLoadedListener(StyleConfigurationLoadedListener* listener) {
  if (!listener) return;
  bool loaded;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->listeners.push_back(listener);
    loaded = d_->loaded;
  }
  if (loaded) listener->onStyleConfigurationLoaded();
}

void StyleConfiguration::removeLoadedListener(StyleConfigurationLoadedListener* listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> lock(d_->mutex);
  // Removes every entry equal to the pointer, so one call also undoes repeated additions.
  d_->listeners.remove(listener);
}

bool StyleConfiguration::isLoaded() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->loaded;
}

// Both name and type must match, and the first hit wins. The result belongs to this configuration,
// so callers must not keep it longer.
const MapStyle* StyleConfiguration::findMapStyle(const std::string& name, const std::string& type) const {
  for (const auto& s : d_->mapStyles) {
    if (s->getName() == name && s->getType() == type) return s.get();
  }
  return nullptr;
}

namespace {

void styleLoadingThreadMain(std::shared_ptr<const ApplicationConfiguration> app, std::string directory,
                            bool removeFailed, std::weak_ptr<StyleConfiguration> weak) {
  // If the last owner has already let go, there is nothing to load. Otherwise this reference keeps
  // the configuration alive until load returns.
  std::shared_ptr<StyleConfiguration> config = weak.lock();
  if (!config) return;
  if (!config->load(app, directory, removeFailed)) logError(kTag, "StyleConfigLoading Fail !!!!!");
}

}  // namespace

std::shared_ptr<StyleConfiguration> createStyleConfiguration(const std::shared_ptr<const ApplicationConfiguration>& app,
                                                             const std::string& styleDirectory, bool removeFailedFiles,
                                                             bool load, bool synchronous) {
  auto config = std::make_shared<StyleConfiguration>();
  if (!load) return config;
  if (synchronous) {
    if (!config->load(app, styleDirectory, removeFailedFiles)) return nullptr;
    return config;
  }
  // The caller gets the configuration back while loading may still be under way. A failure here is
  // only logged, so readiness has to be learned from a listener or isLoaded.
  std::thread(styleLoadingThreadMain, app, styleDirectory, removeFailedFiles, std::weak_ptr<StyleConfiguration>(config))
      .detach();
  return config;
}

}  // namespace qel
