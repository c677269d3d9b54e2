#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "MCL/parser/StackInfo.h"
#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/SolidVertexShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/LabelLineMode.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/POIRenderHelper.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/ServiceLayer/PoiCollisionGroup.h"
#include "MapEngine/ServiceLayer/PoiStackMode.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileGeometry.h"
#include "MapEngine/Tile/TileStack.h"
#include "MapEngine/Util/AscendingKey.h"

namespace qel {

namespace {

const PropertyValue* findProperty(const PropertyMap& properties, const char* name) {
  auto it = properties.find(name);
  return it == properties.end() ? nullptr : &it->second;
}

bool intProperty(const PropertyMap& properties, const char* name, int64_t* out) {
  const PropertyValue* v = findProperty(properties, name);
  if (!v) return false;
  if (const auto* i = std::get_if<int32_t>(v)) {
    *out = *i;
    return true;
  }
  if (const auto* u = std::get_if<uint32_t>(v)) {
    *out = *u;
    return true;
  }
  return false;
}

int64_t intOr(const PropertyMap& properties, const char* name, int64_t fallback) {
  int64_t value = fallback;
  return intProperty(properties, name, &value) ? value : fallback;
}

double doubleOr(const PropertyMap& properties, const char* name, double fallback) {
  const PropertyValue* v = findProperty(properties, name);
  if (!v) return fallback;
  if (const auto* d = std::get_if<double>(v)) return *d;
  int64_t i = 0;
  return intProperty(properties, name, &i) ? static_cast<double>(i) : fallback;
}

const std::string* stringProperty(const PropertyMap& properties, const char* name) {
  const PropertyValue* v = findProperty(properties, name);
  return v ? std::get_if<std::string>(v) : nullptr;
}

uint8_t levelByte(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)); }

}  // namespace

ServiceLayerStackPOI::ServiceLayerStackPOI(ServiceLayerTileData* data, bool spatialIndex)
    : ServiceLayerStackData(data),
      engineCell(std::make_shared<EngineContextHolder>()),
      useSpatialIndex(spatialIndex ? 1 : 0) {}

ServiceLayerStackPOI::~ServiceLayerStackPOI() = default;

void ServiceLayerStackPOI::processStack(const TileStack* tileStack, const StackInfo* stackInfo,
                                        const QELStackStyle* stackStyle) {
  const StackStyleType type = stackInfo ? stackInfo->getStyleType() : StackStyleType();
  mode = (type.poiKind == kPoiModeOnMap || type.poiKind == kPoiModeScreenKeepRoadNames) ? type.poiKind : kPoiModeScreen;
  collisionGroup = type.poiOverlayKind;
  if (collisionGroup == kPoiCollisionUnset)
    collisionGroup = mode == kPoiModeScreen ? kPoiCollisionOccupied : kPoiCollisionNone;
  if (!tileStack || !stackStyle) return;
  const size_t count = tileStack->featureCount();
  if (useSpatialIndex) index = std::make_shared<flatbush::FlatBush<double>>(static_cast<uint32_t>(count), 16);
  objects.reserve(count);
  for (size_t f = 0; f < count; ++f) {
    const auto& feature = tileStack->featureAt(f);
    if (!feature) continue;
    std::unique_ptr<POIObjectData> object = buildObject(*feature, stackInfo, *stackStyle);
    if (!object) continue;
    onObjectCreated(tileStack, stackInfo, stackStyle, *object);
    if (index) {
      const Vector2<double>& p = object->getPosition();
      index->add(p.x - 1, p.y - 1, p.x + 1, p.y + 1);
    }
    objects.push_back(std::move(object));
  }
  if (index) index->finish();
}

std::unique_ptr<POIObjectData> ServiceLayerStackPOI::buildObject(const TileGeometry& feature,
                                                                 const StackInfo* stackInfo,
                                                                 const QELStackStyle& stackStyle) {
  const PropertyMap& properties = feature.properties();
  std::shared_ptr<const STYLE_INFO> style = stackStyle.getStyle(properties);
  if (!style) return nullptr;
  const bool labelOn = style->labelDisplay, iconOn = style->iconDisplay;
  uint32_t elementMode = 0;
  if (labelOn) {
    elementMode = iconOn ? POIObjectData::kIconAndLabel : POIObjectData::kLabelOnly;
  } else if (iconOn) {
    elementMode = POIObjectData::kIconOnly;
  } else {
    return nullptr;
  }
  auto object = std::make_unique<POIObjectData>(engineCell, elementMode);
  if (style->styleLevelEnabled) {
    object->minLevel = levelByte(style->minLevel);
    object->maxLevel = levelByte(style->maxLevel);
  } else {
    object->minLevel = levelByte(intOr(properties, "minLevel", 0));
    object->maxLevel = levelByte(intOr(properties, "maxLevel", 255));
  }
  const std::string* n1 = stringProperty(properties, "name1");
  const std::string* n2 = stringProperty(properties, "name2");
  const std::string t1 = n1 ? *n1 : std::string(), t2 = n2 ? *n2 : std::string();
  object->setText(t1, t2);
  object->setAngle(static_cast<float>(doubleOr(properties, "angle", 0.0)));
  if (object->label) {
    const int64_t lineMode = intOr(properties, "type", 0);
    object->label->setLineMode(lineMode != 0 ? static_cast<int32_t>(lineMode) : kLabelLineSingle);
    object->label->setText(t1, t2);
  }
  if (object->icon) {
    const std::string* landmark = stringProperty(properties, "landmark_icon");
    const std::string* code = landmark ? landmark : stringProperty(properties, "poi_icon");
    if (code) {
      std::string page = *code, image;
      const size_t colon = code->find(':');
      if (colon != std::string::npos) {
        page = code->substr(0, colon);
        image = code->substr(colon + 1);
      }
      if (landmark && tileData && tileData->feature && tileData->feature->styleCache)
        page = tileData->feature->styleCache->replaceLandmarkPackageCode(page);
      object->icon->setImageCodes(std::move(page), std::move(image));
    }
  }
  const uint32_t id = static_cast<uint32_t>(intOr(properties, "id", 0));
  object->poiId = id;
  object->setObjectId(id);
  object->categoryLarge = static_cast<uint16_t>(intOr(properties, "categoryLargeId", 0));
  object->categoryMedium = static_cast<uint16_t>(intOr(properties, "categoryMediumId", 0));
  object->categorySmall = static_cast<uint16_t>(intOr(properties, "categorySmallId", 0));
  object->categoryDetail = static_cast<uint16_t>(intOr(properties, "categoryDetailId", 0));
  int64_t touch = 0;
  if (intProperty(properties, "touch", &touch)) {
    object->flag = touch != 0 ? 1 : 0;
  } else {
    object->flag = (!stackInfo || stackInfo->isPopupAllowed(static_cast<int16_t>(object->categoryLarge),
                                                            static_cast<int16_t>(object->categoryMedium),
                                                            static_cast<int16_t>(object->categorySmall),
                                                            static_cast<int16_t>(object->categoryDetail)))
                       ? 1
                       : 0;
  }
  const auto& points = feature.points();
  if (!points.empty() && tileData) {
    const TileGeoFrame& frame = tileData->geoFrame;
    object->setPosition(Vector2<double>(frame.originX + static_cast<double>(points[0].x) * frame.unitSize,
                                        frame.originY + static_cast<double>(points[0].y) * frame.unitSize));
  }
  object->grade = static_cast<int32_t>(intOr(properties, "grade", 0));
  if (const std::string* pkey = stringProperty(properties, "pkey")) object->setPkey(*pkey);
  object->setStyle(style);
  if (mode == kPoiModeOnMap) object->setFlatOnMap(true);
  return object;
}

void ServiceLayerStackPOI::onObjectCreated(const TileStack*, const StackInfo*, const QELStackStyle*, POIObjectData&) {}

void ServiceLayerStackCustomPOI::onObjectCreated(const TileStack*, const StackInfo* stackInfo, const QELStackStyle*,
                                                 POIObjectData& object) {
  if (!stackInfo) return;
  const auto range = stackInfo->getLevelRange();
  object.minLevel = range.first;
  object.maxLevel = range.second;
}

void ServiceLayerStackPOI::upload(ViewContext* view) {
  ServiceLayerStackData::upload(view);
  if (tileData) engineCell->engine = tileData->engineContext;
}

POIObjectData* ServiceLayerStackPOI::findById(uint32_t id) const {
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if ((*it)->poiId == id) return *it;
  }
  return nullptr;
}

float ServiceLayerStackPOI::collisionMargin() const {
  MapEngineContext* context = engineCell->engine;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  return state ? state->poiCollisionMargin * state->densityScale : 0.0f;
}

void ServiceLayerStackPOI::updateLabels(ViewContext* view, const ObjectList& markerLabels, ObjectList& group2,
                                        ObjectList& occupied, ObjectList& poiLabels) {
  if (!view) return;
  const int64_t now = view->getFrameTime();
  // The labels shown before take precedence once a second while the camera
  // moves, so that they do not swap places as the view pans. A still view lays
  // its labels out by the rule's order alone: its settled picture then depends
  // on what it shows, not on when its frames came. The frame after a full pass
  // is asked for below, in case the camera stopped with it.
  const CameraState& camera = view->getCameraState();
  const LayoutPose pose{camera.getCenter().x, camera.getCenter().y, camera.getViewLevel().levelCode(),
                        camera.getRotation(), camera.getTilt()};
  const bool moved = !(pose == pose_);
  pose_ = pose;
  fullPass = (moved && now - lastFullPass > 1000) ? 1 : 0;
  if (fullPass) lastFullPass = now;

  ObjectList& kept = kept_;
  kept.clear();
  auto consider = [&](ObjectData* data) {
    auto* object = static_cast<POIObjectData*>(data);
    if (object->isUpdatable(view)) kept.push_back(object);
  };
  if (index) {
    const ViewQuad& area = view->getCamera().getPoiClipArea();
    index->search(area.getMinX(), area.getMinY(), area.getMaxX(), area.getMaxY(),
                  [&](uint32_t item) {
                    if (item < objects.size()) consider(objects[item].get());
                    return true;
                  });
  } else {
    for (auto& object : objects) consider(object.get());
  }
  if (kept.empty()) return;

  MapEngineContext* context = engineCell->engine;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  const bool occlusion = state ? state->poiOcclusion : true;
  ObjectList* obstacles = nullptr;
  if (occlusion && (mode == kPoiModeScreen || mode == kPoiModeScreenKeepRoadNames)) {
    if (collisionGroup == kPoiCollisionOccupied) obstacles = &occupied;
    if (collisionGroup == kPoiCollisionGroup2) obstacles = &group2;
  }

  if (obstacles) beginCollisionCopies(kept.size());
  for (POIObjectData* object : kept) {
    object->blocksRoadNames = mode == kPoiModeScreen ? 1 : 0;
    object->updateLayout(view, mode == kPoiModeOnMap ? 1 : 0);
    if (obstacles) copyForCollision(object);
  }

  if (obstacles) {
    collide(view, kept, markerLabels, *obstacles);
    if (fullPass) view->setNeedsRedraw(true, false);
    for (size_t i = 0; i < kept.size(); ++i) {
      if (!shown_[i]) continue;
      obstacles->push_back(kept[i]);
      poiLabels.push_back(kept[i]);
    }
  } else {
    for (POIObjectData* object : kept) {
      if (object->isShown()) poiLabels.push_back(object);
    }
  }
  candidates = kept;
}

namespace {

// Every collision pass gets its own number, so that an object copied by an earlier
// pass is told apart from one copied by this one.
std::atomic<uint64_t> collisionPasses{0};

constexpr uint32_t kNoSlot = 0xffffffffu;
// Below this many labels a comparison sort beats the passes of the radix sort.
constexpr size_t kRadixSortFrom = 256;

}  // namespace

void ServiceLayerStackPOI::sortForCollision() {
  const size_t n = keyGrade_.size();
  order_.resize(n);
  for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
  // a before b: (full pass only) shown last frame first; smaller grade; larger owner
  // kind; nearer; else as they came (a stable sort).
  if (n < kRadixSortFrom) {
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      if (keyShown_[a] != keyShown_[b]) return keyShown_[a] < keyShown_[b];
      if (keyGrade_[a] != keyGrade_[b]) return keyGrade_[a] < keyGrade_[b];
      if (keyKind_[a] != keyKind_[b]) return keyKind_[a] < keyKind_[b];
      return keyDistance_[a] < keyDistance_[b];
    });
  } else if (!sortPacked()) {
    // Least significant byte first; a byte that is the same in every key is skipped.
    constexpr int kDigits = 13;
    auto digit = [&](uint32_t i, int d) -> uint32_t {
      if (d < 4) return (keyDistance_[i] >> (8 * d)) & 0xff;
      if (d < 8) return (keyKind_[i] >> (8 * (d - 4))) & 0xff;
      if (d < 12) return (keyGrade_[i] >> (8 * (d - 8))) & 0xff;
      return keyShown_[i];
    };
    std::vector<uint32_t> counts(kDigits * 256, 0);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t dist = keyDistance_[i], kind = keyKind_[i], grade = keyGrade_[i];
      for (int b = 0; b < 4; ++b) {
        ++counts[b * 256 + ((dist >> (8 * b)) & 0xff)];
        ++counts[(4 + b) * 256 + ((kind >> (8 * b)) & 0xff)];
        ++counts[(8 + b) * 256 + ((grade >> (8 * b)) & 0xff)];
      }
      ++counts[12 * 256 + keyShown_[i]];
    }
    orderTmp_.resize(n);
    for (int d = 0; d < kDigits; ++d) {
      uint32_t* c = &counts[static_cast<size_t>(d) * 256];
      if (c[digit(order_[0], d)] == n) continue;
      uint32_t sum = 0;
      for (int v = 0; v < 256; ++v) {
        const uint32_t count = c[v];
        c[v] = sum;
        sum += count;
      }
      for (uint32_t i : order_) orderTmp_[c[digit(i, d)]++] = i;
      order_.swap(orderTmp_);
    }
  }
}

namespace {

int bitWidth(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

}  // namespace

bool ServiceLayerStackPOI::sortPacked() {
  // The four keys less their smallest values, and the slot below them, packed into one
  // integer when they fit (grades and owner kinds span few values, the distances of
  // one view a few octaves): the radix passes then move whole keys instead of
  // reaching them through the order.
  const size_t n = keyGrade_.size();
  const uint8_t* shown = keyShown_.data();
  const uint32_t *grades = keyGrade_.data(), *kinds = keyKind_.data(), *distances = keyDistance_.data();
  uint32_t minShown = ~0u, maxShown = 0, minGrade = ~0u, maxGrade = 0, minKind = ~0u, maxKind = 0;
  uint32_t minDistance = ~0u, maxDistance = 0;
  for (size_t i = 0; i < n; ++i) {
    minShown = std::min<uint32_t>(minShown, shown[i]);
    maxShown = std::max<uint32_t>(maxShown, shown[i]);
    minGrade = std::min(minGrade, grades[i]);
    maxGrade = std::max(maxGrade, grades[i]);
    minKind = std::min(minKind, kinds[i]);
    maxKind = std::max(maxKind, kinds[i]);
    minDistance = std::min(minDistance, distances[i]);
    maxDistance = std::max(maxDistance, distances[i]);
  }
  const int shownBits = bitWidth(maxShown - minShown), gradeBits = bitWidth(maxGrade - minGrade);
  const int kindBits = bitWidth(maxKind - minKind), distanceBits = bitWidth(maxDistance - minDistance);
  const int slotBits = std::max(1, bitWidth(n - 1));
  const int keyBits = shownBits + gradeBits + kindBits + distanceBits;
  if (keyBits + slotBits > 64) return false;
  packed_.resize(n);
  packedTmp_.resize(n);
  uint64_t* packed = packed_.data();
  for (size_t i = 0; i < n; ++i) {
    uint64_t key = shown[i] - minShown;
    key = (key << gradeBits) | (grades[i] - minGrade);
    key = (key << kindBits) | (kinds[i] - minKind);
    key = (key << distanceBits) | (distances[i] - minDistance);
    packed[i] = (key << slotBits) | i;
  }
  if (!sortByTopDigit(keyBits, slotBits)) sortByDigits(keyBits, slotBits);
  const uint64_t slotMask = (uint64_t(1) << slotBits) - 1;
  for (size_t r = 0; r < n; ++r) order_[r] = static_cast<uint32_t>(packed_[r] & slotMask);
  return true;
}

bool ServiceLayerStackPOI::sortByTopDigit(int keyBits, int slotBits) {
  // The keys spread over their range: one counting pass on their top bits (about two
  // buckets per key) leaves a few keys per bucket, which an insertion pass puts in
  // order. False, with packed_ as it was, when the keys crowd into few buckets.
  const size_t n = packed_.size();
  const int topBits = std::min(keyBits, bitWidth(n) + 1);
  const int shift = slotBits + keyBits - topBits;
  const size_t buckets = size_t(1) << topBits;
  counts_.assign(buckets, 0);
  uint32_t* c = counts_.data();
  const uint64_t* from = packed_.data();
  uint64_t* to = packedTmp_.data();
  for (size_t i = 0; i < n; ++i) ++c[from[i] >> shift];
  uint32_t sum = 0;
  for (size_t v = 0; v < buckets; ++v) {
    const uint32_t count = c[v];
    c[v] = sum;
    sum += count;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = from[i];
    to[c[v >> shift]++] = v;
  }
  if (topBits < keyBits) {
    // Packed values are distinct, so this order is the stable one.
    size_t moves = 0;
    const size_t budget = 8 * n;
    for (size_t i = 1; i < n; ++i) {
      const uint64_t v = to[i];
      size_t j = i;
      for (; j > 0 && to[j - 1] > v; --j) to[j] = to[j - 1];
      to[j] = v;
      moves += i - j;
      if (moves > budget) return false;  // packed_ is as it was: the passes wrote the copy
    }
  }
  packed_.swap(packedTmp_);
  return true;
}

void ServiceLayerStackPOI::sortByDigits(int keyBits, int slotBits) {
  // Least significant digit of the keys first (the slots below them keep equal keys
  // in slot order). As few digits as the width allows (many labels take wider
  // ones), split evenly, so that the bucket scans stay short too.
  const size_t n = packed_.size();
  const int widest = n >= 4096 ? 12 : 10;
  const int digits = std::max(1, (keyBits + widest - 1) / widest);
  const int digitBits = std::max(1, (keyBits + digits - 1) / digits);
  const uint64_t digitMask = (uint64_t(1) << digitBits) - 1;
  const size_t buckets = size_t(1) << digitBits;
  counts_.assign(static_cast<size_t>(digits) * buckets, 0);
  uint32_t* counts = counts_.data();
  for (uint64_t v : packed_) {
    const uint64_t key = v >> slotBits;
    for (int d = 0; d < digits; ++d) ++counts[d * buckets + ((key >> (digitBits * d)) & digitMask)];
  }
  for (int d = 0; d < digits; ++d) {
    const int shift = slotBits + digitBits * d;
    uint32_t* c = &counts_[static_cast<size_t>(d) * buckets];
    // A digit that is the same in every key is skipped.
    if (c[(packed_[0] >> shift) & digitMask] == n) continue;
    uint32_t sum = 0;
    for (size_t v = 0; v < buckets; ++v) {
      const uint32_t count = c[v];
      c[v] = sum;
      sum += count;
    }
    const uint64_t* from = packed_.data();
    uint64_t* to = packedTmp_.data();
    for (size_t i = 0; i < n; ++i) {
      const uint64_t v = from[i];
      to[c[(v >> shift) & digitMask]++] = v;
    }
    packed_.swap(packedTmp_);
  }
}

uint32_t ServiceLayerStackPOI::slotOf(POIObjectData* object, uint64_t pass) {
  if (!object) return kNoSlot;
  if (object->collisionPass == pass) return object->collisionSlot;
  const uint32_t slot = static_cast<uint32_t>(shapes_.size());
  shapes_.push_back(object->collisionShape());
  fadingBefore_.push_back(shapes_.back().fading);
  slotObjects_.push_back(object);
  object->collisionPass = pass;
  object->collisionSlot = slot;
  return slot;
}

void ServiceLayerStackPOI::beginCollisionCopies(size_t count) {
  copyPass_ = collisionPasses.fetch_add(1, std::memory_order_relaxed) + 1;
  pendingCopy_ = nullptr;
  slotObjects_.clear();
  boxesInOrder_.clear();
  shapes_.clear();
  slotObjects_.reserve(count);
  boxesInOrder_.reserve(count);
  shapes_.reserve(count);
}

void ServiceLayerStackPOI::copyForCollision(POIObjectData* object) {
  if (copyPass_ == 0) return;
  // Each object is marked with its slot, so that one met again in the marker or
  // obstacle lists shares its copy.
  object->collisionPass = copyPass_;
  object->collisionSlot = static_cast<uint32_t>(slotObjects_.size());
  slotObjects_.push_back(object);
  // Read right after the layout, the boxes would wait for its stores to land.
  takePendingCopy();
  pendingCopy_ = object;
}

void ServiceLayerStackPOI::takePendingCopy() {
  if (!pendingCopy_) return;
  boxesInOrder_.push_back(pendingCopy_->getScreenRect());
  pendingCopy_->copyCollisionShape(shapes_.emplace_back());
  pendingCopy_ = nullptr;
}

void ServiceLayerStackPOI::copyOthers(const ObjectList& list, uint64_t pass) {
  otherBoxes_.resize(list.size());
  otherSlots_.resize(list.size());
  eligible_.resize(list.size());
  for (size_t k = 0; k < list.size(); ++k) {
    POIObjectData* object = list[k];
    const uint32_t slot = slotOf(object, pass);
    otherSlots_[k] = slot;
    otherBoxes_[k] = object ? object->getScreenRect() : ScreenBounds();
    eligible_[k] = slot != kNoSlot && shapes_[slot].isShown() ? 1 : 0;
  }
}

void ServiceLayerStackPOI::collide(ViewContext*, ObjectList& kept, const ObjectList& markerLabels,
                                   const ObjectList& obstacles) {
  const float m = collisionMargin();
  const bool full = fullPass != 0;
  const size_t n = kept.size();

  // What the rule reads of each object is copied into flat arrays (during the
  // layout when the caller did so, else here), the pair tests run on the copies,
  // and the fadingOut flags that changed are written back at the end. Slots 0..n-1
  // are the kept objects in the list's first order (usually their memory order);
  // order_ gives the slot at each place of the rule's order.
  const bool copied =
      copyPass_ != 0 && slotObjects_.size() == n && std::equal(kept.begin(), kept.end(), slotObjects_.begin());
  if (!copied) {
    beginCollisionCopies(n);
    for (POIObjectData* p : kept) copyForCollision(p);
  }
  takePendingCopy();
  const uint64_t pass = copyPass_;
  copyPass_ = 0;
  keyShown_.resize(n);
  keyGrade_.resize(n);
  keyKind_.resize(n);
  keyDistance_.resize(n);
  fadingBefore_.resize(n);
  perCopy_.resize(n);
  for (size_t u = 0; u < n; ++u) {
    const POICollisionShape& shape = shapes_[u];
    keyShown_[u] = full ? static_cast<uint8_t>(255 - shape.wasShown) : 0;
    keyGrade_[u] = ascendingKey(shape.grade);
    keyKind_[u] = ~ascendingKey(shape.ownerKind);
    keyDistance_[u] = ascendingKey(shape.cameraDistance);
    fadingBefore_[u] = shape.fading;
    perCopy_[u] = shape.ready && shape.isShown() ? 1 : 0;
  }
  sortForCollision();
  boxes_.resize(n);
  eligible_.resize(n);
  for (size_t r = 0; r < n; ++r) {
    const uint32_t u = order_[r];
    kept[r] = slotObjects_[u];
    boxes_[r] = boxesInOrder_[u];
    eligible_[r] = perCopy_[u];
  }

  // Each label yields to every earlier one (in the order above) that is ready and
  // still shown and whose box overlaps its own. A label's yields only add fadingOut
  // flags, each set decided by the earlier label alone, so the order in which it
  // meets them does not change the outcome.
  grid_.build(boxes_, eligible_, m);
  constexpr size_t kAhead = 8;  // places looked at ahead, to hide the cache misses of the sorted order
  for (size_t j = 0; j < n; ++j) {
    if (j + kAhead < n) {
      __builtin_prefetch(&shapes_[order_[j + kAhead]]);
      grid_.prefetch(static_cast<uint32_t>(j + kAhead));
    }
    POICollisionShape& b = shapes_[order_[j]];
    if (!b.isShown()) continue;
    const ScreenBounds& box = boxes_[j];
    grid_.lookAround(static_cast<uint32_t>(j), j, [&](uint32_t i, const ScreenBounds& other) {
      if (!boxesOverlap(other, box, m)) return true;
      b.yieldTo(shapes_[order_[i]], m);
      return b.isShown();
    });
    // Final now, since only earlier labels can hide it: later ones meet it while it
    // is ready and shown.
    if (b.ready && b.isShown()) grid_.insert(static_cast<uint32_t>(j));
  }

  // Then each shown label yields to the marker labels it overlaps.
  // Without marker labels or obstacles a step has nothing to do, and the grid
  // keeps its storage for the next frame.
  const size_t markers = markerLabels.size();
  if (markers > 0) {
    copyOthers(markerLabels, pass);
    grid_.buildAll(otherBoxes_, eligible_, 0.0f);
  }
  for (size_t j = 0; j < n && markers > 0; ++j) {
    POICollisionShape& object = shapes_[order_[j]];
    if (!object.isShown()) continue;
    const ScreenBounds& box = boxes_[j];
    grid_.visit(box, markers, [&](uint32_t k, const ScreenBounds& other) {
      // A marker that is also a kept label may have been hidden by a marker already.
      const POICollisionShape& marker = shapes_[otherSlots_[k]];
      if (!marker.isShown() || !boxesOverlap(box, other, 0.0f)) return true;
      object.yieldTo(marker, 0.0f);
      return object.isShown();
    });
  }

  // Last, against the labels already placed by earlier stacks: the loser of each
  // overlapping pair yields. An obstacle can lose too and then no longer hides the
  // labels after, so here the order counts.
  const size_t placed = obstacles.size();
  if (placed > 0) {
    copyOthers(obstacles, pass);
    grid_.buildAll(otherBoxes_, eligible_, m);
  }
  std::vector<uint32_t>& found = found_;
  for (size_t j = 0; j < n && placed > 0; ++j) {
    const uint32_t u = order_[j];
    POICollisionShape& s = shapes_[u];
    if (!s.isShown()) continue;
    grid_.find(boxes_[j], placed, found);
    for (uint32_t k : found) {
      const uint32_t q = otherSlots_[k];
      if (q == u) continue;
      POICollisionShape& p = shapes_[q];
      if (!p.isShown() || !boxesOverlap(boxes_[j], otherBoxes_[k], m)) continue;
      bool sLoses = true;
      if (full && (s.wasShown != 0) != (p.wasShown != 0)) {
        sLoses = s.wasShown == 0;
      } else if (s.grade != p.grade) {
        sLoses = !(p.grade > s.grade);
      } else if (s.ownerKind != p.ownerKind) {
        sLoses = !(p.ownerKind < s.ownerKind);
      } else {
        sLoses = !(s.cameraDistance < p.cameraDistance);
      }
      if (sLoses) {
        s.yieldTo(p, m);
      } else {
        p.yieldTo(s, m);
      }
      if (!s.isShown()) break;
    }
  }

  // The changed flags back into the objects, in slot order.
  // The objects are far from the cache by now: each that changed is asked for a few
  // slots ahead.
  constexpr size_t kFar = 16, kNear = 8;
  const size_t slots = shapes_.size();
  auto changed = [&](size_t slot) { return shapes_[slot].fading != fadingBefore_[slot]; };
  for (size_t slot = 0; slot < slots; ++slot) {
    if (slot + kFar < slots && changed(slot + kFar)) slotObjects_[slot + kFar]->prefetchElements();
    if (slot + kNear < slots && changed(slot + kNear)) slotObjects_[slot + kNear]->prefetchFading();
    if (changed(slot)) slotObjects_[slot]->applyFading(shapes_[slot]);
  }
  for (size_t u = 0; u < n; ++u) perCopy_[u] = shapes_[u].isShown() ? 1 : 0;
  shown_.resize(n);
  for (size_t r = 0; r < n; ++r) shown_[r] = perCopy_[order_[r]];
}

void ServiceLayerStackPOI::prepare(ViewContext* view, int64_t) {
  for (POIObjectData* object : candidates) object->prepare(view);
}

void ServiceLayerStackPOI::draw(ViewContext* view) {
  if (!view || candidates.empty()) return;
  MapEngineContext* context = engineCell->engine;
  auto program = view->getShaderManager()->currentShader();
  auto batched = [&] {
    glDisable(GL_CULL_FACE);
    view->uploadMVPMatrix();
    drawBatched(view, context, program.get(), candidates);
    glEnable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  if (mode == kPoiModeOnMap) {
    batched();
    return;
  }
  view->pushScreenMatrices();
  batched();
  view->popScreenMatrices();
}

void ServiceLayerStackPOI::drawBoundingBoxes(ViewContext* view, float width) {
  if (!view || mode == kPoiModeOnMap || candidates.empty()) return;
  std::vector<Vector2<float>> valid, invalid;
  for (POIObjectData* object : candidates) object->appendBoundingBoxes(view, object->isValid() ? valid : invalid, width);
  auto shader = view->getShaderManager()->currentShader();
  drawLabelBoxes(view, shader.get(), valid, invalid);
}

bool ServiceLayerStackPOI::pickObject(float x, float y) {
  POIObjectData* picked = nullptr;
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    POIObjectData* object = *it;
    if (!object->flag) continue;
    if (object->hitTest(x, y)) {
      picked = object;
      break;
    }
  }
  if (!picked) return false;
  HitRecord record;
  record.text = picked->getName();
  if (!picked->getPkey().empty()) record.properties["pkey"] = picked->getPkey();
  MapEngineContext* context = engineCell->engine;
  if (!name.empty()) {
    record.properties["stackCode"] = name;
    if (VisibleGroupManager* groups = context ? context->getVisibleGroupManager() : nullptr) {
      const std::vector<std::string> names = groups->getStackGroups(name);
      if (!names.empty()) {
        std::string joined;
        for (const std::string& g : names) {
          if (!joined.empty()) joined += ",";
          joined += g;
        }
        record.properties["stackGroups"] = joined;
      }
    }
  }
  if (PickerManager* picker = context ? context->getPickerManager() : nullptr) picker->showPopup(picked, record);
  return true;
}

void ServiceLayerStackPOI::onHidden() {
  for (auto& data : objects) {
    auto* object = static_cast<POIObjectData*>(data.get());
    if (object->label) object->label->setState(POILabel::LABEL_IDLE);
  }
}

}  // namespace qel
