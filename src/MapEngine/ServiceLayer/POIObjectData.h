// One POI on the map: an optional icon and an optional text label at one
// world point, with the POI's identity, level range and combined screen box.
// Built by the POI stack on a worker, used on the GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MapEngine/ServiceLayer/ObjectData.h"
#include "MapEngine/ServiceLayer/POIIcon.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "MapEngine/Util/ScreenBounds.h"
#include "base/math/Vector3.h"

namespace qel {

class MapEngineContext;

// An optional element whose storage is allocated only when it is there, so that an
// object without a label does not carry a label's room.
template <typename T>
class POIElementSlot {
 public:
  POIElementSlot() = default;
  POIElementSlot(const POIElementSlot&) = delete;
  POIElementSlot& operator=(const POIElementSlot&) = delete;

  template <typename... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }
  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return value_ != nullptr; }
  T& value() { return *checked(); }
  const T& value() const { return *checked(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

 private:
  T* checked() const {
    if (!value_) throw std::bad_optional_access();
    return value_.get();
  }
  std::unique_ptr<T> value_;
};

// What the collision rule reads and writes of one object, copied out so that a
// frame's pair tests run over a flat array instead of the objects.
struct POICollisionShape {
  static constexpr uint8_t kHasIcon = 1, kHasLabel = 2, kIconVisible = 4, kLabelVisible = 8;
  static constexpr uint8_t kIconTakesPart = 16, kLabelTakesPart = 32;
  static constexpr uint8_t kKeepLabelWhenIconHidden = 64, kKeepIconWhenLabelHidden = 128;
  static constexpr uint8_t kIconFading = 1, kLabelFading = 2;

  ScreenBounds iconBox;
  ScreenBounds labelBox;
  uint8_t parts = 0;
  uint8_t fading = 0;  // the elements' fadingOut flags
  uint8_t ready = 0;
  uint8_t wasShown = 0;
  int32_t grade = 0;
  int32_t ownerKind = 0;
  float cameraDistance = 0.0f;

  bool isShown() const {
    return ((parts & kHasIcon) && !(fading & kIconFading)) || ((parts & kHasLabel) && !(fading & kLabelFading));
  }
  // POIObjectData::collide on the copies: this one yields to `winner`.
  void yieldTo(const POICollisionShape& winner, float margin);
};

class POIObjectData : public ObjectData {
 public:
  static constexpr uint32_t kLabelOnly = 0;
  static constexpr uint32_t kIconOnly = 1;
  static constexpr uint32_t kIconAndLabel = 2;

  POIObjectData(std::shared_ptr<EngineContextHolder> engine, uint32_t elementMode);
  // A null engine context logs an assertion line and leaves the object without one.
  static std::unique_ptr<POIObjectData> create(MapEngineContext* engineContext, uint32_t elementMode);
  ~POIObjectData() override;

  void releaseGL() override;
  bool hitTest(float x, float y) override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view) override;
  virtual bool isUpdatable(ViewContext* view);
  virtual void setStyle(std::shared_ptr<const STYLE_INFO> style);
  // The held style is unchanged: the elements take again what they take from it.
  void restyle();
  virtual uint32_t getElementMode() const { return elementMode; }
  virtual void setText(const std::string& first, const std::string& second);
  virtual void appendBoundingBoxes(ViewContext* view, std::vector<Vector2<float>>& points, float width);
  virtual void onElementChanged();
  virtual void updateLayout(ViewContext* view, int flag);
  virtual bool labelOverlaps(const POIObjectData& other, float margin) const;
  virtual bool iconOverlaps(const POIObjectData& other, float margin) const;
  virtual ScreenBounds getScreenRect() const { return screenRect; }
  virtual void updateFades(ViewContext* view);
  virtual void resetLabel();

  void setPosition(const Vector2<double>& p);
  const Vector2<double>& getPosition() const { return position; }
  void setElementFlag(bool flag);
  bool getElementFlag() const { return perspectiveScaled != 0; }
  void setAngle(float value);
  float getAngle() const { return angle; }
  void setOpacity(float value);
  void setScale(float value);
  void setFlatOnMap(bool flat);
  std::shared_ptr<const STYLE_INFO> getStyle() const { return style; }
  bool iconIgnoresOverlap() const;
  bool labelIgnoresOverlap() const;
  bool keepLabelWhenIconHidden() const;
  bool keepIconWhenLabelHidden() const;
  const std::string& getName() const { return name; }
  void setPkey(std::string key) { pkey = std::move(key); }
  const std::string& getPkey() const { return pkey; }
  bool isReady() const { return ready != 0; }
  bool isValid() const;
  bool isIconVisible() const { return icon && icon->fade > 0.0f; }
  bool isLabelVisible() const { return label && label->fade > 0.0f; }
  bool isIconEmpty() const { return !icon || icon->vertices.empty(); }
  bool isLabelEmpty() const { return !label || label->vertices.empty(); }
  bool isCategoryVisible(MapEngineContext* context) const;
  // Shown again for this frame, and the distance from the camera measured.
  void updateDistance(ViewContext* view);
  // The same with the camera's eye in world units, read once for many objects.
  void updateDistance(const Vector3<double>& eye);
  // This object yields to the other where their elements overlap.
  void collide(const POIObjectData& other, float margin);
  void hideOverlappedBy(const ScreenBounds& rect, float margin);
  // What the collision rule reads of this object.
  POICollisionShape collisionShape() const;
  // The same, written into `out`.
  void copyCollisionShape(POICollisionShape& out) const;
  // Sets the fadingOut flags that `shape` has and this object has not.
  void applyFading(const POICollisionShape& shape);
  // Ahead of applyFading over many objects: first the line that says where the
  // elements are, then (once that is at hand) their fadingOut flags.
  void prefetchElements() const { __builtin_prefetch(&label); }
  void prefetchFading() const {
    if (icon) __builtin_prefetch(&icon->fadingOut, 1);
    if (label) __builtin_prefetch(&label->fadingOut, 1);
  }
  // The yield rule of collide: which elements fade out, given the parts bits of the
  // loser (takes-part and keep flags), its fading bits and the two overlap tests.
  template <typename IconHit, typename LabelHit>
  static uint8_t yieldRule(uint8_t parts, uint8_t fading, IconHit iconHit, LabelHit labelHit);
  void hideCollidable();
  // Some element is not fading out.
  bool isShown() const { return (icon && !icon->fadingOut) || (label && !label->fadingOut); }
  void appendToBatches(ViewContext* view, POIIcon::BatchMap& icons, POILabel::BatchMap& texts);
  MapEngineContext* engineContext() const;
  // Asks for the memory a frame's distance, readiness and layout read of the
  // object and its icon.
  void prefetchLayout() const {
    const char* p = reinterpret_cast<const char*>(this);
    for (size_t offset = 0; offset < sizeof(POIObjectData); offset += 64) __builtin_prefetch(p + offset);
  }

  // The same for what a move reads and writes of the object, without loading
  // anything of it first: its position, its icon's first line, the label slot.
  void prefetchMove() const {
    __builtin_prefetch(&position, 1);
    __builtin_prefetch(&icon, 1);
    __builtin_prefetch(&label);
  }

  uint32_t poiId = 0;
  uint16_t categoryLarge = 0;
  uint16_t categoryMedium = 0;
  uint16_t categorySmall = 0;
  uint16_t categoryDetail = 0;
  int32_t grade = 0;
  int32_t ownerKind = 0;
  float cameraDistance = -1.0f;
  uint8_t blocksRoadNames = 0;
  uint8_t animateFade = 1;
  std::optional<POIIcon> icon;
  POIElementSlot<POILabel> label;
  uint8_t wasShown = 0;
  std::shared_ptr<EngineContextHolder> engine;
  uint32_t elementMode;
  std::shared_ptr<const STYLE_INFO> style;
  uint8_t ready = 0;
  uint8_t perspectiveScaled = 1;
  float angle = 0.0f;
  ScreenBounds screenRect;
  uint8_t minLevel = 0;
  uint8_t maxLevel = 255;
  Vector2<double> position{0.0, 0.0};
  std::string pkey;
  // Scratch of a collision pass: the pass that last copied this object, and where to.
  uint64_t collisionPass = 0;
  uint32_t collisionSlot = 0;

  // The box grown by h on every side, as its four edges in line pairs (left, right,
  // bottom, top).
  static void appendBoxLines(std::vector<Vector2<float>>& lines, const ScreenBounds& r, float h);

 private:
  // The overlap rule shared by collide (against another object) and
  // hideOverlappedBy (against a rectangle).
  template <typename IconHit, typename LabelHit>
  void yieldWhere(IconHit iconHit, LabelHit labelHit);
  void showForFrame();
  void measureDistance(const Vector3<double>& eye);
  // The placement cycling of a hidden label (updateFades).
  void stepPlacement(ViewContext* view, int32_t count);

  static constexpr uint64_t kNoRound = ~uint64_t(0);
  // The next placement a hidden label tries, -1 between rounds, and the view's
  // count of shown changes when the last round began.
  int32_t placementRound_ = -1;
  uint64_t placementRoundAt_ = kNoRound;

 protected:
  // Asks for the next frame after an element appeared or went away.
  static void noteShownChanged(ViewContext* view);
};

template <typename IconHit, typename LabelHit>
uint8_t POIObjectData::yieldRule(uint8_t parts, uint8_t fading, IconHit iconHit, LabelHit labelHit) {
  using S = POICollisionShape;
  const bool iconTakesPart = parts & S::kIconTakesPart;
  const bool labelTakesPart = parts & S::kLabelTakesPart;
  if (iconTakesPart && iconHit()) {
    fading |= S::kIconFading;
    if (!labelTakesPart) return fading;
    if (!(parts & S::kKeepLabelWhenIconHidden)) return fading | S::kLabelFading;
  }
  if (labelTakesPart && labelHit()) {
    fading |= S::kLabelFading;
    if (iconTakesPart && !(parts & S::kKeepIconWhenLabelHidden)) fading |= S::kIconFading;
  }
  return fading;
}

inline void POICollisionShape::yieldTo(const POICollisionShape& winner, float margin) {
  // As iconOverlaps and labelOverlaps: an element meets the other's elements that
  // are present and visible.
  auto hits = [&](const ScreenBounds& own) {
    return ((winner.parts & kHasIcon) && (winner.parts & kIconVisible) && boxesOverlap(own, winner.iconBox, margin)) ||
           ((winner.parts & kHasLabel) && (winner.parts & kLabelVisible) &&
            boxesOverlap(own, winner.labelBox, margin));
  };
  fading = POIObjectData::yieldRule(
      parts, fading, [&] { return (parts & kHasIcon) && hits(iconBox); },
      [&] { return (parts & kHasLabel) && hits(labelBox); });
}

}  // namespace qel
