// Forwards the host's debug overlay calls to the view's overlay renderer.
#pragma once

#include <memory>

#include "MapEngine/MapViewEngine/MMRendererInterface.h"
#include "mapview/MMRenderer/MMRenderer.h"

namespace qel {

// Shares ownership of the overlay renderer and calls it without a null check, so the target must
// not be null. Apart from setDrawStatus, the overrides pass their arguments straight through.
class MMRendererProxy : public MMRendererInterface {
 public:
  explicit MMRendererProxy(std::shared_ptr<MMRenderer> target) : renderer(std::move(target)) {}

  // Switching on also installs the link-type colours.
  void setDrawStatus(bool on) override {
    // Runs before the status changes, for on and off alike; data added earlier has to be supplied
    // again.
    renderer->clearAll();
    renderer->setDrawStatus(on);
    renderer->setPointsVisible(true);
    renderer->setNetworkVisible(true);
    if (on) {
      // Indexed by link type: 0 black, 1 red, 2 blue, 3 green, 4 orange, all opaque.
      MMRColorTable colors;
      colors[0] = MMRColor{0.0f, 0.0f, 0.0f, 1.0f};
      colors[1] = MMRColor{1.0f, 0.0f, 0.0f, 1.0f};
      colors[2] = MMRColor{0.0f, 0.0f, 1.0f, 1.0f};
      colors[3] = MMRColor{0.0f, 1.0f, 0.0f, 1.0f};
      colors[4] = MMRColor{1.0f, 0.5f, 0.0f, 1.0f};
      renderer->setTypeColors(std::move(colors));
    }
    renderer->clearMMData();
  }
  void addMMData(const MMR_Point& first, const MMR_Point& second) override { renderer->addMMData(first, second); }
  void clearMMData() override { renderer->clearMMData(); }
  void addNetworkData(const MMR_Network& network) override { renderer->addNetworkData(network); }
  void removeNetworkData(uint32_t id) override { renderer->removeNetworkData(id); }
  bool updateLinkColor(const uint32_t* networkIds, const uint32_t* linkIds, const uint32_t* colorTypes,
                       uint32_t count) override {
    return renderer->updateLinkColor(networkIds, linkIds, colorTypes, count);
  }
  void addRectData(const MMR_Rect& rect) override { renderer->addRectData(rect); }
  void clearRectData() override { renderer->clearRectData(); }
  // Returns a reference to the member; copy the shared pointer to keep the renderer beyond the
  // proxy's life.
  const std::shared_ptr<MMRenderer>& getRenderer() const { return renderer; }

 private:
  std::shared_ptr<MMRenderer> renderer;
};

}  // namespace qel
