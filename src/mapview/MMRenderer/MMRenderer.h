// Debug overlay of map-matching data: point pairs, road networks and
// rectangles, drawn in the frame's last external-renderer phase.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "MapEngine/Resource/ExternalRenderer.h"
#include "mapview/MMRenderer/MMRNetworkRenderer.h"
#include "mapview/MMRenderer/MMRPointRenderer.h"
#include "mapview/MMRenderer/MMRRectRenderer.h"
#include "qel/MMRTypes.h"

namespace qel {

class MapEngineContext;
class ViewContext;

class MMRenderer : public ExternalRenderer {
 public:
  explicit MMRenderer(MapEngineContext* engineContext);
  ~MMRenderer() override;

  void install() override {}
  void release() override {}
  void resize(int, int) override {}
  void draw(int phase, int extra) override;
  bool pick(int, int, float, float) override { return false; }
  void setDensity(float) override {}
  bool update() override { return false; }

  void createDrawers(const std::shared_ptr<ViewContext>& viewContext);
  void clearAll();
  void addMMData(const MMR_Point& first, const MMR_Point& second);
  void clearMMData();
  void addNetworkData(const MMR_Network& network);
  void removeNetworkData(uint32_t id);
  // Every link back to the type-0 colour, then the given links recoloured.
  bool updateLinkColor(const uint32_t* networkIds, const uint32_t* linkIds, const uint32_t* colorTypes,
                       uint32_t count);
  void addRectData(const MMR_Rect& rect);
  void clearRectData();
  bool setTypeColors(MMRColorTable&& colors);
  void setDrawStatus(bool on);
  bool getDrawStatus() const { return drawing.load(); }
  void setNetworkVisible(bool on);
  void setPointsVisible(bool on);
  void setLinkVertexDotsVisible(bool on);
  void setAccuracyCirclesVisible(bool on);
  void setPairLinesVisible(bool on);
  void setMaxPointPairs(size_t n);
  void requestFrame();
  MMRColor GetTypeColor(uint32_t type);
  // Without the lock: for the GL thread or tests.
  MMRNetworkRenderer::Link* findLink(uint32_t networkId, uint32_t linkId);
  // The point-pair drawer (null before createDrawers); without the lock.
  const MMRPointRenderer* getPointRenderer() const { return pointRenderer.get(); }
  size_t pointPairCount();
  size_t rectCount();
  size_t networkCount();

 private:
  MapEngineContext* engineContext;
  std::shared_ptr<ViewContext> viewContext;
  std::unique_ptr<MMRPointRenderer> pointRenderer;
  std::unique_ptr<MMRNetworkRenderer> networkRenderer;
  std::unique_ptr<MMRRectRenderer> rectRenderer;
  MMRColorTable colorTable;
  uint8_t pointsVisible = 1;
  uint8_t networkVisible = 1;
  uint8_t rectsVisible = 1;
  std::atomic<bool> drawing{false};
  std::recursive_mutex mutex;
};

}  // namespace qel
