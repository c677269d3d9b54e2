/*
 * Builds triangle strips for the roads of one line stack and draws them as fill or as casing.
 * processStack tessellates each visible part and joins consecutive parts of one style into batches
 * below the vertex limit, then hands them over as vertexData. Positions and extrusions stay
 * parallel throughout, the extrusions travelling in the texture coordinate slot of VertexData and
 * reaching the shader as normals. drawPass reads the same strips for both passes and changes only
 * colour and thickness, so the width can follow the zoom without new geometry.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackRoad.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/BufferedLineShader.h"
#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "MapEngine/Tile/TileStack.h"
#include "MapEngine/Util/LineCapKind.h"
#include "MapEngine/Util/LineJoinKind.h"
#include "MapEngine/Util/LineTessellator.h"
#include "base/Log.h"

namespace qel {

namespace {

const char* const kSourcePath = "src/MapEngine/ServiceLayer/ServiceLayerStackRoad";

// A strip under construction. The two vectors grow in step, and the style is kept here to compare
// its id with that of the next feature.
struct RoadBatch {
  std::unique_ptr<VertexData> data;
  std::shared_ptr<const STYLE_INFO> style;
  std::vector<Vector2<float>> positions;
  std::vector<Vector2<float>> extrusions;
};

}  // namespace

void ServiceLayerStackRoad::processStack(const TileStack* tileStack, const StackInfo*, const QELStackStyle* stackStyle) {
  if (!stackStyle) {
    logAssertion(kSourcePath, "processStack", 327);
    return;
  }
  if (!tileStack) return;
  blend = stackStyle->isTranslucent() ? 1 : 0;
  // Styles first, so that each batch is reserved from the points of its run of
  // features of one style (a strip has about four vertices per point).
  const size_t featureCount = tileStack->featureCount();
  std::vector<std::shared_ptr<const STYLE_INFO>> styles(featureCount);
  // A null entry marks a feature to skip, because it has no style or a hidden one. A zero buffer
  // is only logged and the feature is kept.
  for (size_t f = 0; f < featureCount; ++f) {
    const TileGeometry& geometry = *tileStack->featureAt(f);
    auto style = stackStyle->getStyle(geometry.properties());
    if (!style || !style->display) continue;
    if (style->buffer == 0.0f) logAssertion(kSourcePath, "processStack", 354);
    styles[f] = std::move(style);
  }
  std::vector<RoadBatch> batches;
  size_t pointsLeft = 0;  // of the current run, for the batches it still needs
  auto newBatch = [&batches, &pointsLeft](const std::shared_ptr<const STYLE_INFO>& style) {
    RoadBatch batch;
    batch.data = std::make_unique<VertexData>();
    batch.data->setStyle(std::shared_ptr<const STYLE_INFO>(style));
    batch.style = style;
    // The reserve is a hint capped at the vertex limit: 100 points left give 432 vertices, 10000
    // give 32767 instead of 40032.
    const size_t room = std::min<size_t>(4 * pointsLeft + 32, size_t(MAX_VERTEX_NUM_PER_DRAW));
    batch.positions.reserve(room);
    batch.extrusions.reserve(room);
    batches.push_back(std::move(batch));
  };
  std::vector<Vector2<float>> positions;
  std::vector<Vector2<float>> extrusions;
  for (size_t f = 0; f < featureCount; ++f) {
    const std::shared_ptr<const STYLE_INFO>& style = styles[f];
    if (!style) continue;
    // Only consecutive features share a batch, which keeps the drawing order of the stack. Skipped
    // features don't end a run: styles A, none, A, B give one run of A and one of B.
    if (batches.empty() || batches.back().style->id != style->id) {
      pointsLeft = 0;
      for (size_t g = f; g < featureCount; ++g) {
        if (!styles[g]) continue;
        if (styles[g]->id != style->id) break;
        pointsLeft += tileStack->featureAt(g)->points().size();
      }
      newBatch(style);
    }
    const TileGeometry& geometry = *tileStack->featureAt(f);
    const auto points = geometry.points();
    pointsLeft -= std::min(pointsLeft, points.size());
    for (const PartRange& part : geometry.partSizes()) {
      // last is inclusive, so a part needs last > first to have a segment, and last must be a
      // valid index.
      if (part.first >= part.last || part.last >= points.size()) continue;
      positions.clear();
      extrusions.clear();
      if (!LineTessellator(points.subview(part.first, size_t(part.last - part.first) + 1), kLineCapSquare,
                           kLineCapSquare, kLineJoinRound, positions, extrusions, nullptr))
        continue;
      if (positions.size() < 4) continue;
      // The repeated last vertex, together with the repeated first vertex of the next strip, gives
      // the sequence a, a, b, b. Each triangle across the gap then has two equal corners and no
      // area. The extrusions must be repeated too, since they also move the vertices.
      positions.push_back(positions.back());
      extrusions.push_back(extrusions.back());
      const size_t count = positions.size();
      // A part too long for a batch of its own is dropped with an error; the other parts go on.
      if (count >= static_cast<size_t>(MAX_VERTEX_NUM_PER_DRAW)) {
        logEngineError("%s:%d outVertices.size() >= MAX_VERTEX_NUM_PER_DRAW", kSourcePath, 405);
        continue;
      }
      // The 2 leaves room for the joining vertex. With 20000 vertices held, a part of 12764 still
      // fits and one of 12765 opens a new batch.
      if (count + batches.back().positions.size() + 2 > static_cast<size_t>(MAX_VERTEX_NUM_PER_DRAW - 1)) {
        newBatch(style);
      }
      RoadBatch& batch = batches.back();
      if (!batch.positions.empty()) {
        // Degenerate join with the previous strip's repeated last vertex.
        batch.positions.push_back(positions.front());
        batch.extrusions.push_back(extrusions.front());
      }
      batch.positions.insert(batch.positions.end(), positions.begin(), positions.end());
      batch.extrusions.insert(batch.extrusions.end(), extrusions.begin(), extrusions.end());
    }
  }
  for (RoadBatch& batch : batches) {
    // A batch can end up empty when its parts were all rejected, or when its first part was so
    // near the limit that it moved to a new batch.
    if (batch.positions.empty()) {
      const TileID tile = tileData ? tileData->tileId : TileID();
      logError("TILE", "No data : ServiceLayerStackRoad tile(%d/%d/%d) stack(%d)", tile.level, tile.x, tile.y,
               stackCode);
      continue;
    }
    batch.data->setPositions2D(std::move(batch.positions));
    batch.data->setTexCoords(std::move(batch.extrusions));
    vertexData.push_back(std::move(batch.data));
  }
}

void ServiceLayerStackRoad::drawPass(ViewContext* view, bool outlinePass) {
  if (!view || !tileData) return;
  auto shader = std::dynamic_pointer_cast<BufferedLineShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  // An opaque stack is drawn without blending, which is switched on again at the end for the
  // drawing that follows.
  const bool blendOff = blend == 0;
  if (blendOff) glDisable(GL_BLEND);
  view->matrixMode(0);
  view->pushMatrix();
  view->multMatrix(tileData->modelMatrix);
  view->uploadMVPMatrix();
  view->popMatrix();
  holdAttribConstant(*shader, shader->pointSizeLocation, 5.0f);
  const float pws = view->getPixelWorldSizeX();
  const float tileScale = static_cast<float>(tileData->geoFrame.unitSize);
  const bool buffers = getGlCapability().useVertexBuffers != 0;
  for (auto& data : vertexData) {
    if (!data) continue;
    data->upload();
    auto style = data->getStyle();
    // The count is checked after upload. Below 2, the count less one used for drawing would leave
    // nothing to draw.
    if (!style || data->vertexCount < 2) continue;
    // The casing adds strokeWidth on both sides. With a buffer of 10, a stroke of 2 and 0.5 world
    // units per pixel, the fill is 5 wide and the casing 7.
    float width = pws * style->buffer;
    float color[4];
    if (!outlinePass) {
      color[0] = style->fillColor.r / 255.0f;
      color[1] = style->fillColor.g / 255.0f;
      color[2] = style->fillColor.b / 255.0f;
      color[3] = style->fillOpacity;
    } else {
      color[0] = style->strokeColor.r / 255.0f;
      color[1] = style->strokeColor.g / 255.0f;
      color[2] = style->strokeColor.b / 255.0f;
      color[3] = style->strokeOpacity;
      width += pws * 2.0f * style->strokeWidth;
    }
    holdAttribConstant4(*shader, shader->colorLocation, color);
    // The strip is extruded to either side in tile units, hence half the width divided by the tile
    // scale: a width of 5 at scale 0.25 gives 10. A scale of 0 gives no thickness instead of a
    // division by zero.
    holdAttribConstant(*shader, shader->thicknessLocation, tileScale > 0.0f ? width * 0.5f / tileScale : 0.0f);
    if (buffers) {
      if (data->positionBuffer == 0) data->upload();
      glBindBuffer(GL_ARRAY_BUFFER, data->positionBuffer);
      shader->setPositionPointer(nullptr, 2);
      glBindBuffer(GL_ARRAY_BUFFER, data->texCoordBuffer);
      shader->setNormalPointer(nullptr, 2);
      // One vertex less leaves out the repeated last one, which has no next strip to join.
      glDrawArrays(GL_TRIANGLE_STRIP, 0, data->vertexCount - 1);
      // Without this unbind, a later pointer to client memory would be taken as an offset into the
      // buffer.
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
      shader->setPositionPointer(data->positions2D.data(), 2);
      shader->setNormalPointer(data->texCoords.data(), 2);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, data->vertexCount - 1);
    }
  }
  if (blendOff) glEnable(GL_BLEND);
}

}  // namespace qel
