// The external renderer through which a view draws its markers: each frame
// it takes the marker manager's hand-over, sorts it into one queue per
// render order, places the point and popup labels against each other, and
// draws a queue when the layer manager asks for its render order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "MapEngine/Marker/PointedMarkerBatch.h"
#include "MapEngine/Marker/ScreenBoxGrid.h"
#include "MapEngine/Resource/ExternalRenderer.h"

namespace qel {

class MapEngineContext;
class MarkerManager;
class MarkerRenderObjectData;
class POIObjectData;
class PointedMarkerRenderObjectData;
class ViewContext;

class MarkerRenderer : public ExternalRenderer {
 public:
  MarkerRenderer(std::shared_ptr<ViewContext> viewContext, MapEngineContext* engineContext);
  ~MarkerRenderer() override;

  void install() override { needsCollect = true; }
  void release() override {}
  void resize(int, int) override {}
  void draw(int renderOrder, int argument) override;
  bool pick(int, int, float, float) override { return false; }
  // The layer manager calls it in frames in which the camera changed.
  void setDensity(float) override { needsCollect = true; }
  // The frame's collection; true when the marker set had changed.
  bool update() override;

  // POI objects of shown point and popup markers that hide the map's POIs under them.
  const std::vector<POIObjectData*>& getCoverPoiObjects() const { return coverPoiObjects; }
  const std::map<int32_t, std::vector<MarkerRenderObjectData*>>& getRenderQueues() const { return renderQueues; }
  // Draw calls that point and popup markers took since the last collection.
  size_t getPointedDrawCalls() const { return pointedDrawCalls; }
  // The last update() kept the frame before it: its queues, placement and point batches.
  bool reusedFrame() const { return reusing; }

 private:
  void placeLabels(std::vector<PointedMarkerRenderObjectData*>& candidates);
  void drawPointedRun(int32_t renderOrder, size_t start, const MarkerRenderObjectData* const* run, size_t count);
  // The camera, viewport and density the frame's layout read, as bytes.
  void readFrameKey(std::vector<unsigned char>& key) const;
  bool canKeepFrame(MarkerManager& manager);

  std::shared_ptr<ViewContext> viewContext;
  MapEngineContext* engineContext;
  std::map<int32_t, std::vector<MarkerRenderObjectData*>> renderQueues;
  std::vector<POIObjectData*> coverPoiObjects;
  // A candidate's placing key: kind and grade, then distance and index.
  struct PlacementKey {
    uint64_t high;
    uint64_t low;
  };
  std::vector<PlacementKey> sortKeys;
  std::vector<PlacementKey> sortScratch;
  bool keysComparable = true;
  std::vector<PointedMarkerRenderObjectData*> sortedCandidates;
  // The hand-over's render objects, its storage kept from frame to frame.
  std::vector<MarkerRenderObjectData*> collectedObjects;
  // The collection's candidates in collection order and, beside each, whether
  // placing has work for it (a popup chooses its anchor, an overlap test, a
  // cover) and its place in the collection.
  std::vector<PointedMarkerRenderObjectData*> collectedCandidates;
  std::vector<uint8_t> placing;
  std::vector<uint32_t> candidateSlots;
  // Emptied queues whose storage the next collection takes.
  std::vector<std::vector<MarkerRenderObjectData*>> spareQueues;
  // The frame's screen box of each collected marker, in collection order.
  std::vector<ScreenBounds> screenRects;
  // The boxes that the frame's placed labels take, in placing order.
  ScreenBoxGrid placed;
  // One batch per run of point and popup markers in a queue, by render order
  // and first index, kept for frames that repeat the last collected one.
  struct PointedRun {
    int32_t renderOrder = 0;
    size_t start = 0;
    PointedMarkerBatch batch;
    bool built = false;
  };
  std::vector<PointedRun> pointedRuns;
  size_t pointedRunCount = 0;
  // Draws a run that no collection announced.
  PointedMarkerBatch spareBatch;
  std::vector<POIObjectData*> runObjects;
  size_t pointedDrawCalls = 0;
  bool needsCollect = false;
  // What the last collection saw; a frame that sees the same keeps it.
  std::vector<unsigned char> collectedKey;
  std::vector<unsigned char> frameKey;
  uint32_t collectedBookClears = 0;
  bool collectedKeepable = false;
  bool reusing = false;
};

}  // namespace qel
