// Every map style of one configuration, parsed from the style files that the
// application configuration names, and the two fixed text styles.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MapEngine/MapViewEngine/MapStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/StyleConfigurationLoadedListener.h"

namespace qel {

class ApplicationConfiguration;

struct StyleConfigurationPrivate {
  std::vector<std::unique_ptr<MapStyle>> mapStyles;
  STYLE_INFO circleLabelStyle;
  STYLE_INFO popupStyle;
  bool loaded = false;
  std::mutex mutex;
  std::list<StyleConfigurationLoadedListener*> listeners;
};

class StyleConfiguration {
 public:
  StyleConfiguration();
  ~StyleConfiguration();
  StyleConfiguration(const StyleConfiguration&) = delete;
  StyleConfiguration& operator=(const StyleConfiguration&) = delete;

  // True when every style file was loaded; listeners are then told.
  bool load(const std::shared_ptr<const ApplicationConfiguration>& app, const std::string& styleDirectory,
            bool removeFailedFiles);

  // Listeners are told outside the configuration's lock, so that one may take
  // its own locks (a view's) without ordering against this one.
  void addLoadedListener(StyleConfigurationLoadedListener* listener);
  void removeLoadedListener(StyleConfigurationLoadedListener* listener);

  bool isLoaded() const;
  const STYLE_INFO& getCircleLabelStyle() const { return d_->circleLabelStyle; }
  const STYLE_INFO& getPopupStyle() const { return d_->popupStyle; }
  const MapStyle* findMapStyle(const std::string& name, const std::string& type) const;
  const std::vector<std::unique_ptr<MapStyle>>& getMapStyles() const { return d_->mapStyles; }

  static void setDefaultCircleLabelStyle(STYLE_INFO& style);
  static void setDefaultPopupStyle(STYLE_INFO& style);

 private:
  std::unique_ptr<StyleConfigurationPrivate> d_;
};

// Load flag clear: an unloaded configuration. Load and synchronous: loaded
// now, empty on failure. Load without synchronous: loaded on a detached thread
// that holds only a weak reference until it starts.
std::shared_ptr<StyleConfiguration> createStyleConfiguration(const std::shared_ptr<const ApplicationConfiguration>& app,
                                                             const std::string& styleDirectory, bool removeFailedFiles,
                                                             bool load, bool synchronous);

}  // namespace qel
