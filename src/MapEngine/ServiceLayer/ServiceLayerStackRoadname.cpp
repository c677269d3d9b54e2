/*
 * Places road names along the roads of a tile and settles each frame which of them may show.
 * processStack takes one feature per name, cuts its line at sharp turns and makes one label object
 * per run. upload publishes the engine context through the shared engineHolder and builds debug
 * lines; until then placeLabels works without render state, with all categories on and no
 * collisions. placeLabels rebuilds placedLabels, raw pointers into objects, and prepare and the
 * label drawing read that list. A label that loses a collision is marked as fading out, not
 * removed at once.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackRoadname.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/RouteRoadNames.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/SolidVertexShader.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/LabelLineMode.h"
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"
#include "MapEngine/ServiceLayer/POIRenderHelper.h"
#include "MapEngine/ServiceLayer/RoadNameObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Tile/TileGeometry.h"
#include "MapEngine/Tile/TileStack.h"
#include "base/Globals.h"

namespace qel {

namespace {

// The position in each table is the code carried by the feature, so entries must not be reordered.
// Only debug mode 1 shows these texts.
const char* const kLinkCategoryNames[14] = {"",   "본선비분리", "본선분리", "연결로(JC)",     "교차로", "연결로(IC)", "P턴",
                                            "SA", "로터리",     "U턴",      "교차로", "오른쪽차선변경", "졸음",   "회전"};
const char* const kLinkFacilityNames[11] = {"일반도로", "교량",       "터널",         "고가도로", "지하도로", "교차로통과",
                                            "철도건널목", "댐(방파제)", "톨게이트구간", "신호",     "표지"};

// The pointer leads into the map and lasts only as long as the entry does.
const PropertyValue* findValue(const PropertyMap& properties, const char* name) {
  auto it = properties.find(name);
  return it == properties.end() ? nullptr : &it->second;
}

// Reads signed 32-bit values only: a number stored as unsigned or double gives the fallback,
// without conversion. The 64-bit result lets this and unsignedOr return their full ranges.
int64_t signedOr(const PropertyMap& properties, const char* name, int64_t fallback) {
  const PropertyValue* v = findValue(properties, name);
  const auto* i = v ? std::get_if<int32_t>(v) : nullptr;
  return i ? *i : fallback;
}

// The unsigned counterpart, equally strict: a value stored as signed gives the fallback.
int64_t unsignedOr(const PropertyMap& properties, const char* name, int64_t fallback) {
  const PropertyValue* v = findValue(properties, name);
  const auto* u = v ? std::get_if<uint32_t>(v) : nullptr;
  return u ? static_cast<int64_t>(*u) : fallback;
}

float distance(const Vector2<float>& a, const Vector2<float>& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Category n is shown when bit n is set; values outside the 32 bits are hidden.
bool categoryShown(uint64_t mask, int32_t category) {
  // The range test must come first, since shifting a 32-bit value by 32 or more is undefined. With
  // mask 5 (binary 101), categories 0 and 2 are shown and 1 is hidden.
  if (category < 0 || category > 31) return false;
  return ((static_cast<uint32_t>(mask) >> category) & 1u) != 0;
}

// T is deduced as the array type itself, so sizeof gives the entry count. Passing a pointer
// instead would break that count.
template <typename T>
const char* tableText(const T& table, int32_t index) {
  const int32_t count = static_cast<int32_t>(sizeof(table) / sizeof(table[0]));
  return index >= 0 && index < count ? table[index] : "";
}

}  // namespace

// The holder exists before the engine is known. The label objects share it, so filling it once in
// upload reaches them all.
ServiceLayerStackRoadname::ServiceLayerStackRoadname(ServiceLayerTileData* data)
    : ServiceLayerStackData(data), engineHolder(std::make_shared<EngineContextHolder>()) {}

ServiceLayerStackRoadname::~ServiceLayerStackRoadname() {
  placedLabels.clear();
  deleteDebugBuffers();
}

// Zeroing the names makes a second call harmless and lets buildDebugLines call this before each
// rebuild. Deleting needs the GL context to be current, which therefore also holds for the
// destructor.
void ServiceLayerStackRoadname::deleteDebugBuffers() {
  if (debugPositionBuffer) glDeleteBuffers(1, &debugPositionBuffer);
  if (debugColorBuffer) glDeleteBuffers(1, &debugColorBuffer);
  debugPositionBuffer = debugColorBuffer = 0;
}

// Cuts points first to last (inclusive) wherever the line turns by more than 30 degrees and
// appends the pieces that reach kMinRunLength. Neighbouring runs share the corner point. For
// (0,0), (100,0), (200,0), (200,100) the candidates are points 0 to 2 with length 200 and points 2
// to 3 with length 100.
void ServiceLayerStackRoadname::splitIntoRuns(ArrayView<Vector2<float>> P, int32_t first, int32_t last,
                                              std::vector<Run>& runs) {
  if (first < 0 || last < first || static_cast<size_t>(last) >= P.size()) return;
  // One or two points have no corner to test; a single point has length 0.
  if (last - first < 2) {
    const float length = distance(P[static_cast<size_t>(first)], P[static_cast<size_t>(last)]);
    if (length >= kMinRunLength) runs.push_back({first, last, length});
    return;
  }
  int32_t start = first;
  // acc is the length from start to the middle point of the current triple, so it begins with the
  // first segment.
  float acc = distance(P[static_cast<size_t>(first)], P[static_cast<size_t>(first) + 1]);
  for (int32_t i = first; i + 2 <= last; ++i) {
    const Vector2<float>& a = P[static_cast<size_t>(i)];
    const Vector2<float>& b = P[static_cast<size_t>(i) + 1];
    const Vector2<float>& c = P[static_cast<size_t>(i) + 2];
    const float lu = distance(a, b), lw = distance(b, c);
    // The normalised dot product is the cosine of the turn. A zero-length segment has no direction
    // and counts as straight, which avoids a division by zero and means repeated points don't
    // split a run.
    const float dot = (lu > 0.0f && lw > 0.0f)
                          ? ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)) / (lu * lw)
                          : 1.0f;
    // 0.8660254 is the cosine of 30 degrees; a smaller cosine means a sharper turn.
    if (dot < 0.8660254f) {
      if (acc >= kMinRunLength) runs.push_back({start, i + 1, acc});
      start = i + 1;
      acc = lw;
    } else {
      acc += lw;
    }
  }
  // The last run has no corner to close it, so it is added here, under the same length rule.
  if (acc >= kMinRunLength) runs.push_back({start, last, acc});
}

void ServiceLayerStackRoadname::processStack(const TileStack* tileStack, const StackInfo*,
                                             const QELStackStyle* stackStyle) {
  if (!tileStack || !stackStyle) return;
  std::unordered_set<std::string> taken;
  const size_t count = tileStack->featureCount();
  for (size_t i = 0; i < count; ++i) {
    const auto& feature = tileStack->featureAt(i);
    if (!feature) continue;
    const PropertyValue* v = findValue(feature->properties(), "name1");
    const std::string* roadName = v ? std::get_if<std::string>(v) : nullptr;
    if (!roadName || roadName->empty() || taken.count(*roadName)) continue;
    if (feature->points().empty()) continue;
    // The name is taken before the objects are built. If this feature yields none, because its
    // runs are too short or its style is hidden, later features of the same name are still
    // skipped.
    taken.insert(*roadName);
    buildRoadNames(static_cast<int32_t>(i), *roadName, *feature, *stackStyle);
  }
}

// Makes one label object for each run of the feature, over all its parts. Runs hold indices into
// the feature's whole point list, so they can be used on feature.points() directly. tileData must
// be set, since the world positions come from its frame.
void ServiceLayerStackRoadname::buildRoadNames(int32_t featureIndex, const std::string& roadName,
                                               const TileGeometry& feature, const QELStackStyle& stackStyle) {
  const PropertyMap& properties = feature.properties();
  const int32_t roadCategory = static_cast<int32_t>(signedOr(properties, "ROAD_CATE", 0));
  std::vector<Run> runs;
  for (const PartRange& part : feature.partSizes()) splitIntoRuns(feature.points(), part.first, part.last, runs);
  if (runs.empty()) return;
  std::shared_ptr<const STYLE_INFO> style = stackStyle.getStyle(properties);
  if (!style || !style->display) return;
  const TileGeoFrame& frame = tileData->geoFrame;
  objects.reserve(objects.size() + runs.size());
  for (const Run& run : runs) {
    auto object = std::make_unique<RoadNameObjectData>(engineHolder);
    // Clamped before narrowing to 8 bits: a level of 300 becomes 255, where a plain cast would
    // give 44.
    object->minLevel = static_cast<uint8_t>(std::clamp<int64_t>(unsignedOr(properties, "minLevel", 0), 0, 255));
    object->maxLevel = static_cast<uint8_t>(std::clamp<int64_t>(unsignedOr(properties, "maxLevel", 255), 0, 255));
    object->label->setLineMode(kLabelLineSingle);
    object->label->setText(roadName, std::string());
    object->featureIndex = featureIndex;
    object->buildPath(feature, frame, static_cast<uint32_t>(run.first), static_cast<uint32_t>(run.last));
    object->flag = signedOr(properties, "touch", 0) != 0 ? 1 : 0;
    const auto id = static_cast<uint32_t>(unsignedOr(properties, "id", 0));
    // The runs of one feature share its id, so an id doesn't single out one label.
    object->setObjectId(id);
    object->poiId = id;
    object->categoryLarge = static_cast<uint16_t>(signedOr(properties, "categoryLargeId", 0));
    object->categoryMedium = static_cast<uint16_t>(signedOr(properties, "categoryMediumId", 0));
    object->categorySmall = static_cast<uint16_t>(signedOr(properties, "categorySmallId", 0));
    object->categoryDetail = static_cast<uint16_t>(signedOr(properties, "categoryDetailId", 0));
    object->grade = -1;
    object->roadCategory = roadCategory;
    object->linkCategory = static_cast<int32_t>(signedOr(properties, "LINK_CATE", 0));
    object->linkFacility = static_cast<int32_t>(signedOr(properties, "LINK_FACIL", 0));
    object->setStyle(style);
    // The label's position is the first point of its run, not its midpoint. Converting to double
    // before multiplying keeps the precision of the world coordinates.
    const Vector2<float>& p = feature.points()[static_cast<size_t>(run.first)];
    object->setPosition(Vector2<double>(frame.originX + static_cast<double>(p.x) * frame.unitSize,
                                        frame.originY + static_cast<double>(p.y) * frame.unitSize));
    objects.push_back(std::move(object));
  }
}

// The buffer limits the text to 255 bytes. With mode 3 a very long name is cut and loses the index
// behind it.
std::string ServiceLayerStackRoadname::debugText(int mode, const RoadNameObjectData& object) {
  char text[256];
  switch (mode) {
    case 3:
      std::snprintf(text, sizeof(text), "%s[%d]", object.getName().c_str(), object.featureIndex);
      return text;
    case 2:
      std::snprintf(text, sizeof(text), "%d", object.path ? static_cast<int>(object.path->getLength()) : 0);
      return text;
    case 1:
      // Values without a table entry show as empty texts.
      std::snprintf(text, sizeof(text), "%s[%s]", tableText(kLinkCategoryNames, object.linkCategory),
                    tableText(kLinkFacilityNames, object.linkFacility));
      return text;
    default:
      return std::string();
  }
}

void ServiceLayerStackRoadname::upload(ViewContext* /*view*/) {
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  // placeLabels and drawPathLines find the render state through this pointer. It is set even when
  // null, so a stale engine doesn't remain.
  engineHolder->engine = context;
  if (context) {
    ViewRenderState* state = context->getRenderState();
    const std::string value = state ? state->getProperty(kViewPropertyDebugPoi) : std::string();
    // atoi gives 0 for text that isn't a number, so an unset or unreadable property leaves the
    // road names as they are. Modes 1 to 3 overwrite the label texts.
    const int mode = value.empty() ? 0 : std::atoi(value.c_str());
    if (mode >= 1 && mode <= 3) {
      for (auto& data : objects) {
        auto* object = static_cast<RoadNameObjectData*>(data.get());
        const std::string text = debugText(mode, *object);
        if (object->label) object->label->setText(text, std::string());
      }
    }
  }
  buildDebugLines();
}

// Collects the label paths as line pairs in tile units, with a cross at each midpoint, and uploads
// them for drawPathLines. Positions and colours must stay the same length, as both are read with
// one vertex count.
void ServiceLayerStackRoadname::buildDebugLines() {
  if (!tileData) return;
  const TileGeoFrame& frame = tileData->geoFrame;
  // unitSize is the divisor of the conversion back from world to tile units.
  if (frame.unitSize == 0.0) return;
  std::vector<Vector2<float>> positions;
  std::vector<DebugColor> colours;
  auto local = [&](const Vector2<double>& p) {
    return Vector2<float>(static_cast<float>((p.x - frame.originX) / frame.unitSize),
                          static_cast<float>((p.y - frame.originY) / frame.unitSize));
  };
  for (auto& data : objects) {
    auto* object = static_cast<RoadNameObjectData*>(data.get());
    if (!object->path) continue;
    // Runs of one feature share a colour, and the table repeats after 64: feature 70 takes entry
    // 6.
    const DebugColor c = debugColorTable[static_cast<size_t>(object->featureIndex) % 64];
    const std::vector<Vector2<double>>& points = object->path->getWorldPoints();
    // Each segment adds both its ends, so 5 points give 8 vertices. Writing k + 1 < size keeps an
    // empty path from wrapping around the unsigned size.
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      positions.push_back(local(points[k]));
      positions.push_back(local(points[k + 1]));
      colours.push_back(c);
      colours.push_back(c);
    }
    const Vector2<float> m = local(object->path->getMidpoint());
    const Vector2<float> cross[4] = {{m.x + 30, m.y}, {m.x - 30, m.y}, {m.x, m.y + 30}, {m.x, m.y - 30}};
    for (const auto& p : cross) {
      positions.push_back(p);
      colours.push_back(c);
    }
  }
  // Set before the early return, so that with no lines the count is 0 and drawPathLines skips the
  // deleted buffers.
  debugVertexCount = static_cast<int32_t>(positions.size());
  deleteDebugBuffers();
  if (positions.empty()) return;
  glGenBuffers(1, &debugPositionBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, debugPositionBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(Vector2<float>)), positions.data(),
               GL_STATIC_DRAW);
  glGenBuffers(1, &debugColorBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, debugColorBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours.size() * sizeof(DebugColor)), colours.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ServiceLayerStackRoadname::prepare(ViewContext* view, int64_t /*now*/) {
  for (RoadNameObjectData* object : placedLabels) object->prepare(view);
}

// Goes through all objects, not just the placed ones, since labels still being measured or
// rendered have a state to reset as well.
void ServiceLayerStackRoadname::onHidden() {
  for (auto& data : objects) {
    auto* object = static_cast<RoadNameObjectData*>(data.get());
    if (object->label) object->label->setState(POILabel::LABEL_IDLE);
  }
}

// Needs the solid-colour program to be current already; with another program it draws nothing.
void ServiceLayerStackRoadname::drawPathLines(ViewContext* view) {
  if (!view || !view->getShaderManager()) return;
  auto shader = std::dynamic_pointer_cast<SolidVertexShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  glLineWidth(2.0f);
  shader->setConstantFadeAlpha(0.7f);
  if (debugVertexCount > 0) {
    glBindBuffer(GL_ARRAY_BUFFER, debugPositionBuffer);
    shader->setPositionPointer(nullptr, 2);
    glBindBuffer(GL_ARRAY_BUFFER, debugColorBuffer);
    shader->setColorPointer(nullptr, 4);
    glDrawArrays(GL_LINES, 0, debugVertexCount);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  // The route's road-name lines, from client memory, in this stack's tile units.
  MapEngineContext* context = engineHolder->engine;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  RouteRoadNames* route = context ? context->getRouteRoadNames() : nullptr;
  if (!state || !state->showRoadNameOnRoute || !route) return;
  const size_t count = route->lineVertexCount();
  if (count == 0) return;
  // These are client memory addresses, which works only because no array buffer is bound at this
  // point.
  shader->setPositionPointer(route->vertices.data(), 2);
  shader->setColorPointer(route->colours.data(), 4);
  glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(count));
}

void ServiceLayerStackRoadname::drawLabelBoxes(ViewContext* view, float margin) {
  if (!view || !view->getShaderManager()) return;
  auto shader = std::dynamic_pointer_cast<SolidVertexShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  std::vector<Vector2<float>> valid, invalid;
  for (RoadNameObjectData* object : placedLabels)
    object->appendBoundingBoxes(view, object->isValid() ? valid : invalid, margin);
  // The qualifier is needed: inside the class the plain name finds this method and hides the free
  // function.
  qel::drawLabelBoxes(view, shader.get(), valid, invalid);
}

// Unlike the two debug drawings, this one selects its own program. Labels are gathered by text
// page first, so each page is bound once and drawn in one batch. The screen matrices pushed here
// must be popped at the end.
void ServiceLayerStackRoadname::drawLabels(ViewContext* view) {
  if (placedLabels.empty() || !view || !view->getShaderManager()) return;
  auto shader =
      std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->getShader(SHADER_TEXTURE_VERTEX_POI));
  if (!shader) return;
  view->useProgram(shader);
  view->pushScreenMatrices();
  view->uploadMVPMatrix();
  POILabel::BatchMap batches;
  for (RoadNameObjectData* object : placedLabels) object->appendToBatches(view, batches);
  for (auto& [page, batch] : batches) {
    if (batch.isEmpty() || !page) continue;
    if (shader->textureSizeLocation >= 0)
      glUniform2f(shader->textureSizeLocation, static_cast<float>(page->width()), static_cast<float>(page->height()));
    // The map's keys are pointers to const pages, while binding needs a mutable one.
    const_cast<TextPage*>(page)->bind();
    batch.draw(view);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  view->popScreenMatrices();
}

// Chooses the labels of this frame in two rounds: first those that pass the level and category
// filters and have measured texts, then those that fit their path and are ready to draw.
// roadNameLabels is carried from stack to stack, so the order in which stacks are placed affects
// the result.
void ServiceLayerStackRoadname::placeLabels(ViewContext* view, const std::vector<POIObjectData*>& markerLabels,
                                            RoadNameList& roadNameLabels) {
  MapEngineContext* context = engineHolder->engine;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  // Without a render state all 32 categories of each kind count as shown.
  const uint64_t roadMask = state ? state->roadCategories : 0xFFFFFFFFull;
  const uint64_t facilityMask = state ? state->linkFacilities : 0xFFFFFFFFull;
  const uint64_t linkMask = state ? state->linkCategories : 0xFFFFFFFFull;
  RoadNameList& candidates = candidates_;
  candidates.clear();
  for (auto& data : objects) {
    auto* object = static_cast<RoadNameObjectData*>(data.get());
    if (!object->isUpdatable(view)) continue;
    if (!categoryShown(roadMask, object->roadCategory) || !categoryShown(facilityMask, object->linkFacility) ||
        !categoryShown(linkMask, object->linkCategory))
      continue;
    if (object->label->textsMeasured) {
      candidates.push_back(object);
    } else {
      // Asks for the texts to be measured. The label becomes a candidate in a later frame, once
      // textsMeasured is set.
      object->label->setState(POILabel::LABEL_MEASURING);
    }
  }
  placedLabels.clear();
  if (candidates.empty()) return;
  for (RoadNameObjectData* object : candidates) {
    // Four cases: fitting and ready labels are laid out and placed, fitting ones that aren't ready
    // are sent to rendering, ready ones that no longer fit fade out, and those that are neither
    // are left alone.
    const bool fits = object->fitsPath(view);
    const bool ready = object->isReady();
    if (fits && ready) {
      object->updateLayout(view, 0);
      const ScreenBounds& r = object->screenRect;
      // The strict comparison drops labels whose layout gave an empty rectangle.
      if (r.minX < r.maxX && r.minY < r.maxY) placedLabels.push_back(object);
    } else if (fits) {
      object->label->setState(POILabel::LABEL_RENDERING);
    } else if (ready) {
      object->label->setState(POILabel::LABEL_READY);
      object->label->fadingOut = 1;
    }
  }
  if (placedLabels.empty()) return;
  if (state && state->poiOcclusion) {
    // The margin is scaled by the screen density: 2 at density 3 keeps labels 6 apart. Against
    // POIs the margin is 0, so only a real overlap hides a road name.
    const float margin = state->poiCollisionMargin * state->densityScale;
    sortAndCollide(placedLabels, margin);
    hideUnderPOIs(placedLabels, markerLabels, 0.0f);
    collideWithPlaced(placedLabels, roadNameLabels, margin);
  } else {
    roadNameLabels.insert(roadNameLabels.end(), candidates.begin(), candidates.end());
  }
}

// Settles overlaps within this stack. Labels that were shown come first, then nearer ones, and the
// earlier of two overlapping labels wins. A shown label at distance 40 thus beats a new one at 10,
// which stops names from swapping as the camera moves. The stable sort keeps the order of equals.
void ServiceLayerStackRoadname::sortAndCollide(RoadNameList& placed, float margin) {
  std::stable_sort(placed.begin(), placed.end(), [](const RoadNameObjectData* a, const RoadNameObjectData* b) {
    if (a->wasShown != b->wasShown) return a->wasShown != 0;
    return a->cameraDistance < b->cameraDistance;
  });
  auto rendered = [](const RoadNameObjectData* o) {
    return o->takesPart() && o->label->textsMeasured && o->label->textsRendered;
  };
  // i + 1 < size also covers an empty list, where size - 1 would wrap.
  for (size_t i = 0; i + 1 < placed.size(); ++i) {
    if (!rendered(placed[i])) continue;
    for (size_t j = i + 1; j < placed.size(); ++j) {
      if (rendered(placed[j]) && placed[j]->overlapsRoadName(*placed[i], margin)) placed[j]->label->fadingOut = 1;
    }
  }
}

// Works one way: a road name gives way to a POI, and the POI is never changed. A POI counts as
// shown while either its icon or its label isn't fading out. One hit is enough, so the search
// stops there.
void ServiceLayerStackRoadname::hideUnderPOIs(RoadNameList& placed, const std::vector<POIObjectData*>& pois,
                                              float margin) {
  for (RoadNameObjectData* road : placed) {
    if (!road->takesPart()) continue;
    for (const POIObjectData* poi : pois) {
      const bool shown = (poi->icon && !poi->icon->fadingOut) || (poi->label && !poi->label->fadingOut);
      if (shown && road->overlapsPOI(*poi, margin)) {
        road->label->fadingOut = 1;
        break;
      }
    }
  }
}

// Compares this stack's labels with those already in roadNameLabels. Either side can lose, so a
// label placed by an earlier stack may start to fade here.
void ServiceLayerStackRoadname::collideWithPlaced(RoadNameList& placed, RoadNameList& roadNameLabels, float margin) {
  for (RoadNameObjectData* d : placed) {
    if (!d->takesPart()) continue;
    for (RoadNameObjectData* e : roadNameLabels) {
      if (!e->takesPart()) continue;
      // The same rule as in sortAndCollide, with ties going to the label already in the list.
      const bool dWins = d->wasShown != e->wasShown ? d->wasShown != 0 : d->cameraDistance < e->cameraDistance;
      if (d->overlapsRoadName(*e, margin)) (dWins ? e : d)->label->fadingOut = 1;
    }
    // A label that is fading out but still visible stays in the list for later stacks; one that
    // has faded out fully is left off. Appending after the inner loop matters, since growing the
    // vector inside it would invalidate its iterators.
    if (!(d->label->fadingOut && d->label->fade <= 0.0f)) roadNameLabels.push_back(d);
  }
}

}  // namespace qel
