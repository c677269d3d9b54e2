#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "MCL/parser/StackInfo.h"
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
  fullPass = (now - lastFullPass > 1000) ? 1 : 0;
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

  for (POIObjectData* object : kept) {
    object->blocksRoadNames = mode == kPoiModeScreen ? 1 : 0;
    object->updateLayout(view, mode == kPoiModeOnMap ? 1 : 0);
  }

  MapEngineContext* context = engineCell->engine;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  const bool occlusion = state ? state->poiOcclusion : true;
  ObjectList* obstacles = nullptr;
  if (occlusion && (mode == kPoiModeScreen || mode == kPoiModeScreenKeepRoadNames)) {
    if (collisionGroup == kPoiCollisionOccupied) obstacles = &occupied;
    if (collisionGroup == kPoiCollisionGroup2) obstacles = &group2;
  }
  if (obstacles) {
    collide(view, kept, markerLabels, *obstacles);
    for (POIObjectData* object : kept) {
      if (!object->isShown()) continue;
      obstacles->push_back(object);
      poiLabels.push_back(object);
    }
  } else {
    for (POIObjectData* object : kept) {
      if (object->isShown()) poiLabels.push_back(object);
    }
  }
  candidates = kept;
}

void ServiceLayerStackPOI::collide(ViewContext*, ObjectList& kept, const ObjectList& markerLabels,
                                   const ObjectList& obstacles) {
  const float m = collisionMargin();
  const bool full = fullPass != 0;
  // Sorted through a flat copy of the keys: comparing through the objects misses the
  // cache on nearly every comparison.
  std::vector<CollisionKey>& keys = sortKeys_;
  keys.clear();
  keys.reserve(kept.size());
  for (POIObjectData* p : kept) {
    keys.push_back(CollisionKey{p->wasShown, static_cast<uint8_t>(p->isReady() ? 1 : 0),
                                static_cast<uint8_t>(p->isShown() ? 1 : 0), p->grade, p->ownerKind, p->cameraDistance,
                                p->getScreenRect(), p});
  }
  std::stable_sort(keys.begin(), keys.end(), [full](const CollisionKey& a, const CollisionKey& b) {
    if (full && a.wasShown != b.wasShown) return a.wasShown > b.wasShown;
    if (a.grade != b.grade) return a.grade < b.grade;
    if (a.ownerKind != b.ownerKind) return a.ownerKind > b.ownerKind;
    return a.cameraDistance < b.cameraDistance;
  });
  const size_t n = kept.size();
  // A label's shown state, kept here as it changes: it changes only through the
  // label's own collide calls below.
  std::vector<ScreenBounds>& boxes = boxes_;
  std::vector<uint8_t>& shown = shown_;
  boxes.resize(n);
  shown.resize(n);
  for (size_t i = 0; i < n; ++i) {
    kept[i] = keys[i].object;
    boxes[i] = keys[i].box;
    shown[i] = keys[i].shown;
  }

  // Each label yields to every earlier one (in the order above) that is ready and
  // still shown and whose box overlaps its own. The grid gives those earlier labels in
  // increasing order, as the loop over pairs would meet them.
  std::vector<uint8_t>& eligible = otherActive_;
  eligible.resize(n);
  for (size_t i = 0; i < n; ++i) eligible[i] = keys[i].ready && keys[i].shown ? 1 : 0;
  std::vector<uint32_t>& found = found_;
  grid_.build(boxes, eligible, m);
  for (size_t j = 0; j < n; ++j) {
    if (!shown[j]) continue;
    POIObjectData* b = kept[j];
    grid_.find(boxes[j], j, found);
    for (uint32_t i : found) {
      if (!boxesOverlap(boxes[i], boxes[j], m)) continue;
      b->collide(*kept[i], m);
      if (!b->isShown()) {
        shown[j] = 0;
        break;
      }
    }
    // Final now, since only earlier labels can hide it: later ones meet it while it
    // is ready and shown.
    if (keys[j].ready && shown[j]) grid_.insert(static_cast<uint32_t>(j));
  }

  // Then each shown label yields to the marker labels it overlaps, in their order.
  std::vector<ScreenBounds>& markerBoxes = otherBoxes_;
  std::vector<uint8_t>& markerShown = otherActive_;
  markerBoxes.resize(markerLabels.size());
  markerShown.resize(markerLabels.size());
  for (size_t k = 0; k < markerLabels.size(); ++k) {
    POIObjectData* marker = markerLabels[k];
    markerShown[k] = marker && marker->isShown() ? 1 : 0;
    markerBoxes[k] = marker ? marker->getScreenRect() : ScreenBounds();
  }
  grid_.buildAll(markerBoxes, markerShown, 0.0f);
  for (size_t j = 0; j < n && !markerLabels.empty(); ++j) {
    if (!shown[j]) continue;
    POIObjectData* object = kept[j];
    grid_.find(boxes[j], markerLabels.size(), found);
    for (uint32_t k : found) {
      if (!boxesOverlap(boxes[j], markerBoxes[k], 0.0f)) continue;
      object->collide(*markerLabels[k], 0.0f);
      if (!object->isShown()) {
        shown[j] = 0;
        break;
      }
    }
  }

  // Last, against the labels already placed by earlier stacks: the loser of each
  // overlapping pair yields. An obstacle can lose too, so its state is read as met.
  std::vector<ScreenBounds>& obstacleBoxes = otherBoxes_;
  std::vector<uint8_t>& obstacleShown = otherActive_;
  obstacleBoxes.resize(obstacles.size());
  obstacleShown.resize(obstacles.size());
  for (size_t k = 0; k < obstacles.size(); ++k) {
    obstacleShown[k] = obstacles[k]->isShown() ? 1 : 0;
    obstacleBoxes[k] = obstacles[k]->getScreenRect();
  }
  grid_.buildAll(obstacleBoxes, obstacleShown, m);
  for (size_t j = 0; j < n && !obstacles.empty(); ++j) {
    if (!shown[j]) continue;
    POIObjectData* s = kept[j];
    grid_.find(boxes[j], obstacles.size(), found);
    for (uint32_t k : found) {
      POIObjectData* p = obstacles[k];
      if (p == s || !p->isShown()) continue;
      if (!boxesOverlap(boxes[j], obstacleBoxes[k], m)) continue;
      POIObjectData* loser = s;
      POIObjectData* winner = p;
      if (full && (s->wasShown != 0) != (p->wasShown != 0)) {
        if (s->wasShown) std::swap(loser, winner);
      } else if (s->grade != p->grade) {
        if (p->grade > s->grade) std::swap(loser, winner);
      } else if (s->ownerKind != p->ownerKind) {
        if (p->ownerKind < s->ownerKind) std::swap(loser, winner);
      } else if (s->cameraDistance < p->cameraDistance) {
        std::swap(loser, winner);
      }
      loser->collide(*winner, m);
      if (!s->isShown()) {
        shown[j] = 0;
        break;
      }
    }
  }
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
