/*
 * Builds a tile's buildings as shared wall and outline vertex batches and draws the ones in view.
 * processStack fills the batches and gives each building an object with its own index lists;
 * upload then passes the vertices on. Before drawing, prepareRender2D or prepareRender3D makes
 * collect join the index lists of the visible buildings into one list per batch, and the draw
 * methods use those lists until the next collect. Objects refer to batches by position, so the
 * batch vectors must not be reordered after processStack.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackBuilding.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/BuildingShader.h"
#include "MapEngine/Resource/DepthOnlyShader.h"
#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/BDAVertexData.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/ServiceLayer/BuildingMeshBuilder.h"
#include "MapEngine/ServiceLayer/BuildingObjectData.h"
#include "MapEngine/ServiceLayer/DrawPass.h"
#include "MapEngine/ServiceLayer/ServiceLayerGeometryBuilder.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileStack.h"
#include "base/Log.h"
#include "base/Profiler.h"
#include "base/RenderDataWatcher.h"

namespace qel {

namespace {

const char* const kSourcePath = "src/MapEngine/ServiceLayer/ServiceLayerStackBuilding";
// A building's own indices are 16-bit: more vertices or indices cannot be drawn.
constexpr size_t kBuildingLimit = 65535;

// Four parallel arrays with one entry per vertex. count() looks at positions alone, so an append
// has to extend all four by the same number.
struct WallBatch {
  std::vector<Vector3<float>> positions;
  std::vector<Color<unsigned char>> colours;
  std::vector<Vector3<float>> patternCoords;
  std::vector<Vector2<float>> cells;
  size_t count() const { return positions.size(); }
};

struct OutlineBatch {
  std::vector<Vector3<float>> positions;
  std::vector<Color<unsigned char>> colours;
  size_t count() const { return positions.size(); }
};

// Turn of c against the directed line a->b.
double turn(double ax, double ay, double bx, double by, double cx, double cy) {
  // Twice the signed area of the triangle a, b, c: positive when c lies to the left with y
  // pointing up, 0 when it is on the line. For a (0,0), b (1,0), c (0,1) it is 1.
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// q holds four corners as x, y pairs in ring order. The point is inside when it is not left of one
// edge and right of another, so either winding works and points on the border count as inside.
// This holds for convex quads.
bool insideQuad(double x, double y, const double* q) {
  bool negative = false, positive = false;
  for (int e = 0; e < 4; ++e) {
    const int n = (e + 1) % 4;
    const double t = turn(q[2 * e], q[2 * e + 1], q[2 * n], q[2 * n + 1], x, y);
    if (t < 0) negative = true;
    if (t > 0) positive = true;
  }
  return !(negative && positive);
}

// True for a real crossing, where each segment has its ends strictly on opposite sides of the
// other. Touching ends and segments on one line give false.
bool segmentsCross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  const double d1 = turn(cx, cy, dx, dy, ax, ay), d2 = turn(cx, cy, dx, dy, bx, by);
  const double d3 = turn(ax, ay, bx, by, cx, cy), d4 = turn(ax, ay, bx, by, dx, dy);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

ServiceLayerStackBuilding::ServiceLayerStackBuilding(ServiceLayerTileData* data) : ServiceLayerStackData(data) {
  overrideOrder = kPassFlatMap;
  orderOverridden = 0;
}

ServiceLayerStackBuilding::~ServiceLayerStackBuilding() = default;

// The cast relies on vertexData holding BDAVertexData, which is what closeWall puts in. An index
// past the end gives null.
BDAVertexData* ServiceLayerStackBuilding::wallBatch(size_t index) const {
  return index < vertexData.size() ? static_cast<BDAVertexData*>(vertexData[index].get()) : nullptr;
}

void ServiceLayerStackBuilding::processStack(const TileStack* tileStack, const StackInfo*,
                                             const QELStackStyle* stackStyle) {
  if (!bdaPattern) logAssertion(kSourcePath, "processStack", 74);
  if (!tileStack || !stackStyle || !tileData) return;
  const ServiceLayerTileFeature* feature = tileData->feature.get();
  const TileGeoFrame& frame = tileData->geoFrame;

  BuildingMeshBuilder builder;
  builder.start(frame, bdaPattern.get(), feature ? feature->buildingShading : 0);
  // Sized for the largest single feature, because the builder is reused and reset from one
  // building to the next.
  builder.reserve(tileStack->maxPointCount(), tileStack->maxIndexCount());

  const size_t featureCount = tileStack->featureCount();
  // A negative threshold counts as 0. Below the threshold no index is made and collect walks
  // through the objects one by one.
  if (featureCount >= static_cast<size_t>(std::max(indexThreshold, 0)))
    spatialIndex = std::make_shared<flatbush::FlatBush<float>>(static_cast<uint32_t>(featureCount), 16);

  // The batch arrays are reserved from the points still to come and handed to
  // the vertex data whole when a batch closes, so every vertex is written once.
  // A closed ring of n points gives n roof and 4(n - 1) wall vertices, 2n outline ones.
  size_t pointsLeft = tileStack->totalPointCount();
  WallBatch wall;
  OutlineBatch outline;
  auto reserveWall = [&wall, &pointsLeft]() {
    // The total of n + 4(n - 1) stays below 5n. A square footprint, a ring of 5 points, gives 5
    // roof and 16 wall vertices, 21 against the 25 reserved.
    const size_t n = std::min<size_t>(5 * pointsLeft, kBatchVertexLimit);
    wall.positions.reserve(n);
    wall.colours.reserve(n);
    wall.patternCoords.reserve(n);
    wall.cells.reserve(n);
  };
  auto reserveOutline = [&outline, &pointsLeft]() {
    const size_t n = std::min<size_t>(2 * pointsLeft, kBatchVertexLimit);
    outline.positions.reserve(n);
    outline.colours.reserve(n);
  };
  reserveWall();
  reserveOutline();

  // Turns the open wall batch into vertex data and starts an empty one. An empty batch is not
  // stored, so closing twice in a row does no harm and leaves the batch numbers as they are.
  auto closeWall = [this, &wall]() {
    if (wall.count() == 0) return;
    auto data = std::make_unique<BDAVertexData>();
    data->setPositions3D(std::move(wall.positions));
    data->setColors(std::move(wall.colours));
    data->patternTexCoords = std::move(wall.patternCoords);
    data->patternRanges = std::move(wall.cells);
    vertexData.push_back(std::move(data));
    wall = WallBatch();
  };
  auto closeOutline = [this, &outline, &builder]() {
    if (outline.count() == 0) return;
    auto data = std::make_unique<BDAVertexData>();
    data->setPositions3D(std::move(outline.positions));
    data->setColors(std::move(outline.colours));
    data->outlineWidth = builder.outlineWidth;
    outlineBatches.push_back(std::move(data));
    outline = OutlineBatch();
  };

  objects.reserve(objects.size() + featureCount);
  // Without this capability the objects get no outline indices and the outline batch remains
  // empty.
  const bool outlines = getGlCapability().buildingOutlines != 0;
  const bool showLandmarks = feature && feature->showLandmarks;
  size_t previousPoints = 0;
  for (size_t f = 0; f < featureCount; ++f) {
    const TileGeometry& geometry = *tileStack->featureAt(f);
    // pointsLeft counts this feature's points and those after it.
    pointsLeft -= std::min(pointsLeft, previousPoints);
    // Noted ahead of the skips below, so that left-out features are also taken off pointsLeft at
    // the next turn.
    previousPoints = geometry.points().size();
    const PropertyMap& properties = geometry.properties();
    if (showLandmarks && unsignedProperty(properties, "pos_id") != 0) continue;  // a landmark model stands here
    auto style = stackStyle->getStyle(properties);
    if (!style || !style->display) continue;
    if (unsignedProperty(properties, "ol_type") != 0) continue;  // drawn flat by the tile's extra polygon stack

    builder.buildBuilding(geometry, style.get());
    const size_t roofCount = builder.roofVertices.size();
    const size_t wallCount = builder.wallVertices.size();
    const size_t outlineCount = builder.outlineVertices.size();
    // Roof triangles whose indices lie outside the footprint are left out.
    const ArrayView<uint16_t> roof = builder.roofIndices;
    size_t roofIndexCount = 0;
    for (size_t t = 0; t + 2 < roof.size(); t += 3) {
      if (roof[t] < roofCount && roof[t + 1] < roofCount && roof[t + 2] < roofCount) roofIndexCount += 3;
    }
    if (roofCount + wallCount > kBuildingLimit || roofIndexCount + builder.wallIndices.size() > kBuildingLimit ||
        outlineCount > kBuildingLimit || builder.outlineIndices.size() > kBuildingLimit) {
      // The index counts are stored in 16 bits in the object, so larger ones would be cut off. The
      // builder must be reset before the next building, on this path too.
      logError("TILE", "building too large for one batch: %zu vertices, %zu outline vertices", roofCount + wallCount,
               outlineCount);
      builder.reset();
      continue;
    }

    auto object = std::make_unique<BuildingObjectData>();
    object->setObjectId(unsignedProperty(properties, "id"));
    const TileBounds& tb = geometry.bounds();
    // From tile units to world coordinates: with originX 1000 and unitSize 0.5, a minX of 100
    // becomes 1050.
    object->bounds.minX = frame.originX + frame.unitSize * tb.minX;
    object->bounds.maxX = frame.originX + frame.unitSize * tb.maxX;
    object->bounds.maxY = frame.originY + frame.unitSize * tb.maxY;
    object->bounds.minY = frame.originY + frame.unitSize * tb.minY;
    object->centre = Vector2<double>((object->bounds.minX + object->bounds.maxX) / 2,
                                     (object->bounds.minY + object->bounds.maxY) / 2);
    // A footprint in the tile's outer unit may continue in the neighbour tile.
    if (!(tb.minX >= 1 && tb.maxX <= 16382 && tb.minY >= 1 && tb.maxY <= 16382)) {
      auto it = properties.find("pid");
      const std::string* pid = it != properties.end() ? std::get_if<std::string>(&it->second) : nullptr;
      // The name lets collect draw a building that several tiles share once. It stays empty for
      // footprints well inside the tile and when pid is missing or not a string, and an empty name
      // is not checked for duplicates.
      object->name = pid ? *pid : std::string();
    }
    if (spatialIndex) {
      // One entry per kept building, added in the order of objects, so an item number from the
      // search is also the position in objects. A skip between here and the push_back below would
      // break that match.
      spatialIndex->add(static_cast<float>(object->bounds.minX), static_cast<float>(object->bounds.minY),
                        static_cast<float>(object->bounds.maxX), static_cast<float>(object->bounds.maxY));
    }

    // Walls and roof.
    if (wall.count() + roofCount + wallCount >= kBatchVertexLimit) {
      // A batch is closed before the building that would reach the limit, so a building's vertices
      // are not split over two batches. A building at or above the limit on its own lands in an
      // empty batch with base 0, where its indices still fit 16 bits.
      closeWall();
      reserveWall();
    }
    const size_t base = wall.count();
    // The building's indices go straight into its own array, sized from the counts.
    const size_t indexCount = roofIndexCount + builder.wallIndices.size();
    // If the allocation fails, the object gets an index count of 0 and collect passes it by. Its
    // vertices still go into the batch, so the offsets of later buildings stay right.
    auto* ownIndices = indexCount ? static_cast<uint16_t*>(std::malloc(indexCount * sizeof(uint16_t))) : nullptr;
    if (ownIndices) {
      size_t n = 0;
      for (size_t t = 0; t + 2 < roof.size(); t += 3) {
        // Must be the same test as in the counting loop above, since the array was sized from that
        // count.
        if (roof[t] >= roofCount || roof[t + 1] >= roofCount || roof[t + 2] >= roofCount) continue;
        for (size_t k = 0; k < 3; ++k) ownIndices[n++] = static_cast<uint16_t>(roof[t + k] + base);
      }
      // The builder numbers wall vertices from 0, but in the batch they follow the roof. With base
      // 100 and 5 roof vertices, wall index 0 becomes 105.
      const size_t wallBase = roofCount + base;
      // Roof indices come first and wall indices after them, so the flat view can draw the roof by
      // taking the first roofIndexCount entries.
      for (uint16_t i : builder.wallIndices) ownIndices[n++] = static_cast<uint16_t>(i + wallBase);
    }
    wall.positions.insert(wall.positions.end(), builder.roofVertices.begin(), builder.roofVertices.end());
    wall.colours.insert(wall.colours.end(), builder.roofColours.begin(), builder.roofColours.end());
    // Element by element: the batch is reserved, and a fill insert of a few
    // elements costs more than the stores.
    for (size_t k = 0; k < roofCount; ++k) {
      // Roof vertices have no pattern, but they need entries to keep the four arrays in step. The
      // third coordinate is 0 for a roof and 1 for a wall.
      wall.patternCoords.emplace_back(0.0f, 0.0f, 0.0f);
      wall.cells.emplace_back(0.0f, 0.0f);
    }
    wall.positions.insert(wall.positions.end(), builder.wallVertices.begin(), builder.wallVertices.end());
    wall.colours.insert(wall.colours.end(), builder.wallColours.begin(), builder.wallColours.end());
    for (const Vector2<float>& uv : builder.wallPatternCoords) wall.patternCoords.emplace_back(uv.x, uv.y, 1.0f);
    wall.cells.insert(wall.cells.end(), builder.wallPatternCells.begin(), builder.wallPatternCells.end());
    object->indices = ownIndices;
    object->indexCount = ownIndices ? static_cast<uint16_t>(indexCount) : 0;
    object->roofIndexCount = static_cast<int32_t>(roofIndexCount);
    // The open batch is not yet in vertexData, so the present size is the position it will get
    // when closed. This has to be read after the possible closeWall above.
    object->extra = static_cast<uint32_t>(vertexData.size());

    // Outline edges.
    if (outlines) {
      // Outline batches fill and close independently of the wall batches, so a building may have
      // different batch numbers in the two lists.
      if (outline.count() + outlineCount >= kBatchVertexLimit) {
        closeOutline();
        reserveOutline();
      }
      const size_t lineBase = outline.count();
      const size_t lineCount = builder.outlineIndices.size();
      auto* lines = lineCount ? static_cast<uint16_t*>(std::malloc(lineCount * sizeof(uint16_t))) : nullptr;
      if (lines) {
        for (size_t k = 0; k < lineCount; ++k) lines[k] = static_cast<uint16_t>(builder.outlineIndices[k] + lineBase);
      }
      outline.positions.insert(outline.positions.end(), builder.outlineVertices.begin(), builder.outlineVertices.end());
      outline.colours.insert(outline.colours.end(), builder.outlineColours.begin(), builder.outlineColours.end());
      object->outlineIndices = lines;
      object->outlineIndexCount = lines ? static_cast<uint16_t>(lineCount) : 0;
      // As with the walls, this is the position the open outline batch takes once it is closed.
      object->outlineBatchIndex = static_cast<int32_t>(outlineBatches.size());
      object->roofOutlineIndexCount = static_cast<int32_t>(builder.roofOutlineIndexCount);
    }

    builder.reset();
    objects.push_back(std::move(object));
  }
  // The index has to be finished before it can be searched.
  if (spatialIndex) spatialIndex->finish();
  // Stores the last open batches. Without this, the objects added since the previous close would
  // point past the end of the batch lists.
  closeWall();
  closeOutline();
}

void ServiceLayerStackBuilding::upload(ViewContext*) {
  // The index lists are not ready at this stage: collect fills them per view, and the draw methods
  // pass them from client memory.
  for (auto& data : vertexData) {
    if (data) data->upload();
  }
  for (auto& data : outlineBatches) {
    if (data) data->upload();
  }
}

ViewRenderState* ServiceLayerStackBuilding::renderState() const {
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  return context ? context->getRenderState() : nullptr;
}

// bounds holds minX, maxX, maxY, minY in that order. A cheap box test comes first, since a tilted
// quad fills only part of its bounding box. For the quad (10,0), (20,10), (10,20), (0,10), a
// building from (0,0) to (2,2) passes that test but is then rejected: no corner is inside, no
// edges cross and it does not cover the bounds.
bool ServiceLayerStackBuilding::boxOverlapsQuad(const ObjectBounds& box, const double* quad, const int32_t* bounds) {
  const double minX = bounds[0], maxX = bounds[1], maxY = bounds[2], minY = bounds[3];
  if (box.maxX < minX || box.minX > maxX || box.maxY < minY || box.minY > maxY) return false;
  const double corners[4][2] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
  for (const auto& c : corners) {
    if (insideQuad(c[0], c[1], quad)) return true;
  }
  for (int b = 0; b < 4; ++b) {
    const auto& p = corners[b];
    const auto& r = corners[(b + 1) % 4];
    for (int e = 0; e < 4; ++e) {
      const int n = (e + 1) % 4;
      if (segmentsCross(p[0], p[1], r[0], r[1], quad[2 * e], quad[2 * e + 1], quad[2 * n], quad[2 * n + 1]))
        return true;
    }
  }
  // Left is the case of a building around the whole view: none of its corners is in the quad and
  // no edges cross, yet it is visible.
  return box.minX <= minX && box.maxX >= maxX && box.minY <= minY && box.maxY >= maxY;
}

void ServiceLayerStackBuilding::collect(const double* quad, const int32_t* bounds,
                                        std::unordered_set<std::string>& drawnNames, bool extruded) {
  // Cleared before the null test, so a call without a quad leaves nothing to draw instead of the
  // lists of the previous frame.
  for (auto& data : vertexData) static_cast<BDAVertexData*>(data.get())->triangleIndices.clear();
  for (auto& data : outlineBatches) data->outlineIndices.clear();
  if (!quad || !bounds) return;
  const ViewRenderState* state = renderState();
  // Flat and extruded views have separate outline switches. Without a render state no outlines are
  // collected.
  const bool outline =
      state && (extruded ? state->buildingSettings.getShowOutline3D() : state->buildingSettings.getShowOutline2D());
  auto take = [&](uint32_t item) {
    if (item >= objects.size()) return;
    auto* building = static_cast<BuildingObjectData*>(objects[item].get());
    if (building->indexCount == 0) return;
    if (!boxOverlapsQuad(building->bounds, quad, bounds)) return;
    // The name is claimed after the overlap test. A tile whose piece is out of view therefore does
    // not stop a neighbour from drawing the building.
    if (!building->name.empty() && !drawnNames.insert(building->name).second) return;  // another tile drew it
    BDAVertexData* batch = wallBatch(building->batchIndex());
    if (!batch) return;
    // Extruded takes roof and walls, flat takes the leading roof part. The outline list below is
    // cut in the same way, with the roof edges first.
    const uint16_t count = extruded ? building->indexCount : static_cast<uint16_t>(building->roofIndexCount);
    batch->triangleIndices.insert(batch->triangleIndices.end(), building->indices, building->indices + count);
    if (!outline || building->outlineBatchIndex < 0 ||
        static_cast<size_t>(building->outlineBatchIndex) >= outlineBatches.size())
      return;
    BDAVertexData* lines = outlineBatches[building->outlineBatchIndex].get();
    const uint16_t lineCount =
        extruded ? building->outlineIndexCount : static_cast<uint16_t>(building->roofOutlineIndexCount);
    if (building->outlineIndices)
      lines->outlineIndices.insert(lines->outlineIndices.end(), building->outlineIndices,
                                   building->outlineIndices + lineCount);
  };
  if (spatialIndex) {
    // The search wants minX, minY, maxX, maxY, hence the order 0, 3, 1, 2. It works on float boxes
    // and just preselects; take checks each hit again with the double bounds.
    spatialIndex->search(static_cast<float>(bounds[0]), static_cast<float>(bounds[3]), static_cast<float>(bounds[1]),
                         static_cast<float>(bounds[2]), take);
  } else {
    for (uint32_t i = 0; i < objects.size(); ++i) take(i);
  }
}

void ServiceLayerStackBuilding::prepareRender2D(ViewContext*, const double* quad, const int32_t* bounds,
                                                std::unordered_set<std::string>& drawnNames) {
  collect(quad, bounds, drawnNames, false);
}

void ServiceLayerStackBuilding::prepareRender3D(ViewContext*, const double* quad, const int32_t* bounds,
                                                std::unordered_set<std::string>& drawnNames) {
  collect(quad, bounds, drawnNames, true);
}

// Gives null when there is no shader manager, when loading throws or when the shader is of another
// class; the callers then draw nothing. The pattern shader is chosen if plain is false and the
// settings enable patterns.
std::shared_ptr<BuildingShader> ServiceLayerStackBuilding::selectBuildingProgram(ViewContext* view,
                                                                                 const ViewRenderState* state,
                                                                                 bool plain) {
  if (!view || !view->getShaderManager()) return nullptr;
  const ShaderId id =
      (!plain && state && state->buildingSettings.getEnablePattern()) ? SHADER_COPYCAT_BUILDING : SHADER_BUILDING;
  try {
    return std::dynamic_pointer_cast<BuildingShader>(view->getShaderManager()->getShader(id));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void ServiceLayerStackBuilding::reportTriangles(size_t indexCount) const {
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  Profiler* profiler = context ? context->getProfiler() : nullptr;
  auto* watcher = profiler ? dynamic_cast<RenderDataWatcher*>(profiler->getWatcher(Profiler::kRenderData)) : nullptr;
  // Three indices make a triangle, so 36 indices are reported as 12. Without a profiler or its
  // render data watcher nothing is counted.
  if (watcher) watcher->addDrawCounts(BUILDING, 0, static_cast<uint32_t>(indexCount / 3), 1);
}

void ServiceLayerStackBuilding::drawDepth(ViewContext* view) {
  if (!view || !view->getShaderManager()) return;
  // Uses the shader that is current and does not select one, so the caller must have made a
  // DepthOnlyShader current. With another shader the call does nothing.
  auto shader = std::dynamic_pointer_cast<DepthOnlyShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  for (auto& base : vertexData) {
    auto* batch = static_cast<BDAVertexData*>(base.get());
    if (batch->triangleIndices.empty()) continue;
    bindDepthOnlyPositions(*shader, *batch);
    // With no element buffer bound, glDrawElements takes its last argument as a pointer to client
    // memory. With one bound it would be read as an offset into that buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch->triangleIndices.size()), GL_UNSIGNED_SHORT,
                   batch->triangleIndices.data());
    unbindArrayBuffer();
    reportTriangles(batch->triangleIndices.size());
  }
}

// Draws what the last collect left in the batches. Batches without visible buildings are skipped
// before any binding.
void ServiceLayerStackBuilding::drawTriangles(BuildingShader* shader) {
  if (!shader) return;
  for (auto& base : vertexData) {
    auto* batch = static_cast<BDAVertexData*>(base.get());
    if (batch->triangleIndices.empty()) continue;
    shader->bindVertexData(*batch);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch->triangleIndices.size()), GL_UNSIGNED_SHORT,
                   batch->triangleIndices.data());
    shader->unbindVertexData();
    reportTriangles(batch->triangleIndices.size());
  }
}

void ServiceLayerStackBuilding::drawColor(ViewContext* view) {
  drawTriangles(selectBuildingProgram(view, renderState(), false).get());
}

// Same triangles as drawColor, but with the plain building shader even when patterns are enabled.
void ServiceLayerStackBuilding::drawFlat(ViewContext* view) {
  drawTriangles(selectBuildingProgram(view, renderState(), true).get());
}

void ServiceLayerStackBuilding::drawLines(ViewContext* view) {
  // A negative first value means the range has not been asked for yet, so the query runs once per
  // stack. Should it fail, the range stays at 1 to 1.
  if (lineWidthRange[0] < 0.0f) {
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    lineWidthRange[0] = range[0];
    lineWidthRange[1] = range[1];
  }
  auto shader = selectBuildingProgram(view, nullptr, true);
  if (!shader) return;
  float lastWidth = 0.0f;
  for (auto& batch : outlineBatches) {
    if (batch->outlineIndices.empty()) continue;
    if (batch->outlineWidth != lastWidth) {
      lastWidth = batch->outlineWidth;
      // Clamped to what the device supports: with a range of 1 to 8, a width of 12 is drawn as 8.
      // The call is made when the width differs from the previous batch, not for every batch.
      glLineWidth(std::min(std::max(lastWidth, lineWidthRange[0]), lineWidthRange[1]));
    }
    shader->bindVertexData(*batch);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(GL_LINES, static_cast<GLsizei>(batch->outlineIndices.size()), GL_UNSIGNED_SHORT,
                   batch->outlineIndices.data());
    shader->unbindVertexData();
  }
}

void ServiceLayerStackBuilding::drawPoints(ViewContext* view) {
  auto shader = selectBuildingProgram(view, nullptr, true);
  if (!shader) return;
  // Reuses the line indices as points, which puts one at both ends of each collected edge. A
  // corner shared by two edges is drawn twice.
  for (auto& batch : outlineBatches) {
    if (batch->outlineIndices.empty()) continue;
    shader->bindVertexData(*batch);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDrawElements(GL_POINTS, static_cast<GLsizei>(batch->outlineIndices.size()), GL_UNSIGNED_SHORT,
                   batch->outlineIndices.data());
    shader->unbindVertexData();
  }
}

}  // namespace qel
