// The render stack of a tile's POIs: one POI object per point feature, chosen
// per frame by view and level, laid out and collided against marker labels
// and the POIs of earlier stacks, drawn in page batches and tapped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/PoiStackMode.h"
#include "MapEngine/ServiceLayer/ScreenRectGrid.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Util/FlatBush.h"
#include "MapEngine/Util/ScreenBounds.h"

namespace qel {

class POIObjectData;
class TileGeometry;
struct EngineContextHolder;

class ServiceLayerStackPOI : public ServiceLayerStackData {
 public:
  using ObjectList = std::vector<POIObjectData*>;

  ServiceLayerStackPOI(ServiceLayerTileData* tileData, bool useSpatialIndex);
  ~ServiceLayerStackPOI() override;

  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  bool pickObject(float x, float y) override;
  void upload(ViewContext* view) override;
  void prepare(ViewContext* view, int64_t now) override;
  void onHidden() override;

  virtual void updateLabels(ViewContext* view, const ObjectList& markerLabels, ObjectList& group2,
                            ObjectList& occupied, ObjectList& poiLabels);
  void draw(ViewContext* view) override;
  void drawBoundingBoxes(ViewContext* view, float width) override;
  virtual void onObjectCreated(const TileStack* tileStack, const StackInfo* stackInfo,
                               const QELStackStyle* stackStyle, POIObjectData& object);

  int32_t getMode() const { return mode; }
  int32_t getCollisionGroup() const { return collisionGroup; }
  void clearCandidates() { candidates.clear(); }
  POIObjectData* findById(uint32_t id) const;
  const ObjectList& getCandidates() const { return candidates; }

  // The collision steps of one frame over the kept objects against the
  // marker labels and an obstacle list (exposed for the layout benchmark).
  void collide(ViewContext* view, ObjectList& kept, const ObjectList& markerLabels, const ObjectList& obstacles);

  ObjectList candidates;
  int32_t mode = kPoiModeScreen;
  int32_t collisionGroup = 0;
  std::shared_ptr<EngineContextHolder> engineCell;
  int64_t lastFullPass = 0;
  uint8_t fullPass = 0;
  uint8_t useSpatialIndex;
  std::shared_ptr<flatbush::FlatBush<double>> index;

 private:
  std::unique_ptr<POIObjectData> buildObject(const TileGeometry& feature, const StackInfo* stackInfo,
                                             const QELStackStyle& stackStyle);
  float collisionMargin() const;
  ObjectList kept_;
  // What the collision steps read of a label, copied out in one pass over the
  // objects: the order keys, the box and the state.
  struct CollisionKey {
    uint8_t wasShown;
    uint8_t ready;
    uint8_t shown;
    int32_t grade;
    int32_t ownerKind;
    float cameraDistance;
    ScreenBounds box;
    POIObjectData* object;
  };
  // Scratch of the collision steps, kept between frames.
  std::vector<CollisionKey> sortKeys_;
  ScreenRectGrid grid_;
  std::vector<ScreenBounds> boxes_;
  std::vector<uint8_t> shown_;
  std::vector<ScreenBounds> otherBoxes_;
  std::vector<uint8_t> otherActive_;
  std::vector<uint32_t> found_;
};

// The stack of a custom POI layer: its level range comes from the stack record.
class ServiceLayerStackCustomPOI : public ServiceLayerStackPOI {
 public:
  explicit ServiceLayerStackCustomPOI(ServiceLayerTileData* owner) : ServiceLayerStackPOI(owner, false) {}
  void onObjectCreated(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle,
                       POIObjectData& object) override;
};

}  // namespace qel
