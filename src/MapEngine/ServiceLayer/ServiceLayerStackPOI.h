// The render stack of a tile's POIs: one POI object per point feature, chosen
// per frame by view and level, laid out and collided against marker labels
// and the POIs of earlier stacks, drawn in page batches and tapped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/POIObjectData.h"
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
  // `kept` holds distinct objects. The copies of beginCollisionCopies and
  // copyForCollision are used when they are of `kept`, in its order.
  void collide(ViewContext* view, ObjectList& kept, const ObjectList& markerLabels, const ObjectList& obstacles);
  // Copies what collide reads of each kept object right after its layout, while the
  // object is at hand in the cache. The copy of an object is taken at the next call
  // (or by collide), once the stores of its layout have landed: the object must not
  // change before then.
  void beginCollisionCopies(size_t count);
  void copyForCollision(POIObjectData* object);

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
  // Where the camera was at the last layout: a full pass needs a camera that moved.
  struct LayoutPose {
    double x = 0.0, y = 0.0;
    uint32_t level = 0;
    float rotation = 0.0f, tilt = 0.0f;
    bool operator==(const LayoutPose& o) const {
      return x == o.x && y == o.y && level == o.level && rotation == o.rotation && tilt == o.tilt;
    }
  };
  LayoutPose pose_;
  ObjectList kept_;
  // The kept objects' places in the rule's order, from their order keys.
  void sortForCollision();
  // sortForCollision's radix sort on keys packed with their slots; false when they
  // do not fit in 64 bits.
  bool sortPacked();
  // Its ways of ordering packed_ (keyBits of key above slotBits of slot).
  bool sortByTopDigit(int keyBits, int slotBits);
  void sortByDigits(int keyBits, int slotBits);
  // The slot of an object of the marker or obstacle list: its kept slot when it is
  // one of the kept objects (or met before in the lists), else a new copy.
  uint32_t slotOf(POIObjectData* object, uint64_t pass);
  // The slots, screen rectangles and shown states of a marker or obstacle list.
  void copyOthers(const ObjectList& list, uint64_t pass);

  // Scratch of the collision steps, kept between frames. Slots 0..n-1 are the copies
  // of the kept objects in their list's first order, the marker labels and
  // obstacles follow.
  uint64_t copyPass_ = 0;  // the pass of the copies, 0 once used
  POIObjectData* pendingCopy_ = nullptr;  // marked with its slot, not copied yet
  // Copies the pending object, if any.
  void takePendingCopy();
  ScreenRectGrid grid_;
  std::vector<POICollisionShape> shapes_;    // per slot
  std::vector<uint8_t> fadingBefore_;        // per slot, as copied
  std::vector<POIObjectData*> slotObjects_;  // per slot
  std::vector<ScreenBounds> boxesInOrder_;   // per kept slot, the screen rectangle
  std::vector<uint32_t> order_, orderTmp_;   // the kept slot at each place of the rule's order
  std::vector<ScreenBounds> boxes_;          // per place, the screen rectangle
  std::vector<uint8_t> shown_;               // per place, after the last collide
  std::vector<uint8_t> eligible_;
  std::vector<uint8_t> perCopy_;
  std::vector<ScreenBounds> otherBoxes_;
  std::vector<uint32_t> otherSlots_;
  std::vector<uint32_t> found_;
  std::vector<uint32_t> keyDistance_, keyKind_, keyGrade_;
  std::vector<uint8_t> keyShown_;
  std::vector<uint64_t> packed_, packedTmp_;
  std::vector<uint32_t> counts_;
};

// The stack of a custom POI layer: its level range comes from the stack record.
class ServiceLayerStackCustomPOI : public ServiceLayerStackPOI {
 public:
  explicit ServiceLayerStackCustomPOI(ServiceLayerTileData* owner) : ServiceLayerStackPOI(owner, false) {}
  void onObjectCreated(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle,
                       POIObjectData& object) override;
};

}  // namespace qel
