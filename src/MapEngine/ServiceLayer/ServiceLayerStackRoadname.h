// The road-name stack of one tile: every named road feature split into
// straight runs, one road name per run long enough for text; the names
// placed in the current frame; diagnostic texts, path lines and boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Util/ArrayView.h"
#include "qel/Vector2.h"

namespace qel {

class POIObjectData;
class RoadNameObjectData;
class TileGeometry;
struct EngineContextHolder;

class ServiceLayerStackRoadname : public ServiceLayerStackData {
 public:
  // A straight stretch of one feature: point indices and length in tile units.
  struct Run {
    int32_t first = 0;
    int32_t last = 0;
    float length = 0.0f;
  };
  using RoadNameList = std::vector<RoadNameObjectData*>;

  // Shortest run that gets a name, in tile units.
  static constexpr float kMinRunLength = 500.0f;

  explicit ServiceLayerStackRoadname(ServiceLayerTileData* tileData);
  ~ServiceLayerStackRoadname() override;

  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  void upload(ViewContext* view) override;
  void prepare(ViewContext* view, int64_t now) override;
  void onHidden() override;
  virtual void drawLabels(ViewContext* view);
  virtual void drawLabelBoxes(ViewContext* view, float margin);
  void drawBoundingBoxes(ViewContext* view, float margin) override { drawLabelBoxes(view, margin); }

  void drawPathLines(ViewContext* view) override;
  // Runs between turns of more than 30 degrees; shorter ones are dropped.
  static void splitIntoRuns(ArrayView<Vector2<float>> points, int32_t first, int32_t last,
                            std::vector<Run>& runs);
  void buildRoadNames(int32_t featureIndex, const std::string& name, const TileGeometry& feature,
                      const QELStackStyle& stackStyle);
  void buildDebugLines();
  // The diagnostic text of a road name for "debug.debugPoi" mode 1, 2 or 3;
  // empty for other modes.
  static std::string debugText(int mode, const RoadNameObjectData& object);

  // Once per frame: the stack's road names that are in view, fit their paths
  // and win their collisions join the frame's list.
  void placeLabels(ViewContext* view, const std::vector<POIObjectData*>& markerLabels, RoadNameList& roadNameLabels);
  static void sortAndCollide(RoadNameList& placed, float margin);
  static void hideUnderPOIs(RoadNameList& placed, const std::vector<POIObjectData*>& pois, float margin);
  static void collideWithPlaced(RoadNameList& placed, RoadNameList& roadNameLabels, float margin);

  const RoadNameList& getPlacedLabels() const { return placedLabels; }
  int32_t getDebugVertexCount() const { return debugVertexCount; }

  uint32_t debugPositionBuffer = 0;
  uint32_t debugColorBuffer = 0;
  int32_t debugVertexCount = 0;
  RoadNameList placedLabels;
  std::shared_ptr<EngineContextHolder> engineHolder;

 private:
  void deleteDebugBuffers();
  RoadNameList candidates_;
};

}  // namespace qel
