/*
 * Turns the dashed or patterned line features of one tile stack into textured triangle strips and
 * draws them. processStack tessellates each accepted part on the CPU and packs parts of
 * consecutive same-style features into shared batches, kept under MAX_VERTEX_NUM_PER_DRAW. upload
 * then creates the buffers and asks the texture book for the pattern pages, which draw looks up
 * again by page key. A batch whose page is not found is skipped in draw, so upload has to come
 * first.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackDashRoad.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/DashLineShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/DashLineVertexData.h"
#include "MapEngine/ServiceLayer/LineObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoad.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Tile/TileStack.h"
#include "MapEngine/Util/LineCapKind.h"
#include "MapEngine/Util/LineJoinKind.h"
#include "MapEngine/Util/LineTessellator.h"
#include "base/Log.h"
#include "base/Surface.h"

namespace qel {

namespace {

const char* const kSourcePath = "src/MapEngine/ServiceLayer/ServiceLayerStackDashRoad";

// The dash colour is the stroke colour, the same value the outline gets. Both pattern sources are
// copied, the dash runs and the packaged image's code and name.
std::shared_ptr<LineStyle> lineStyleOf(const STYLE_INFO& s) {
  auto style = std::make_shared<LineStyle>();
  style->id = static_cast<int32_t>(s.id);
  style->width = s.buffer;
  style->outlineWidth = s.strokeWidth;
  style->color = s.fillColor;
  style->outlineColor = s.strokeColor;
  style->dashColor = s.strokeColor;
  style->dashPattern = s.strokeDashArray;
  style->hasPatternImage = false;
  style->patternImageCode = s.strokePatternPackage;
  style->patternImageName = s.strokePatternIcon;
  return style;
}

void appendFloats(std::vector<Vector2<float>>& into, const std::vector<Vector2<double>>& pairs) {
  for (const auto& p : pairs) into.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
}

MapEngineContext* contextOf(const ServiceLayerStackData& stack) {
  return stack.tileData ? stack.tileData->engineContext : nullptr;
}

}  // namespace

void ServiceLayerStackDashRoad::processStack(const TileStack* tileStack, const StackInfo*,
                                             const QELStackStyle* stackStyle) {
  if (!stackStyle) {
    logAssertion(kSourcePath, "processStack", 52);
    return;
  }
  if (!tileStack) return;
  blend = stackStyle->isTranslucent() ? 1 : 0;
  std::vector<std::unique_ptr<LineObjectData>> lines;
  std::vector<Vector2<float>> positions, extrusions;
  std::vector<Vector2<double>> pairs;
  const size_t featureCount = tileStack->featureCount();
  for (size_t f = 0; f < featureCount; ++f) {
    const TileGeometry& geometry = *tileStack->featureAt(f);
    auto style = stackStyle->getStyle(geometry.properties());
    if (!style || !style->display) continue;
    // A line with neither dash runs nor a pattern icon has nothing to texture it with, so it
    // yields no geometry here.
    if (style->strokeDashArray.empty() && style->strokePatternIcon.empty()) continue;
    // Written as a negated comparison so that a NaN width is rejected along with zero and negative
    // ones.
    if (!(style->buffer > 0.0f)) continue;
    // Only the newest batch is compared, which keeps the feature order: styles A, A, B, A give
    // three batches, not two. The batch is opened before any part is accepted, so it can stay
    // empty.
    if (lines.empty() || lines.back()->getLineStyle()->id != static_cast<int32_t>(style->id)) {
      lines.push_back(std::make_unique<LineObjectData>(lineStyleOf(*style)));
    }
    const auto points = geometry.points();
    for (const PartRange& part : geometry.partSizes()) {
      // last is inclusive: first 3 and last 5 select three points. Parts with a single point or an
      // end beyond the point array are dropped.
      if (part.first >= part.last || part.last >= points.size()) continue;
      positions.clear();
      extrusions.clear();
      pairs.clear();
      // Distances restart at 0 on every part.
      if (!LineTessellator(points.subview(part.first, size_t(part.last - part.first) + 1), kLineCapSquare,
                           kLineCapSquare, kLineJoinRound, positions, extrusions, &pairs))
        continue;
      if (positions.size() < 4) continue;
      // The last vertex is repeated in all three arrays, which must stay equally long. It forms
      // the first half of the degenerate join to a following part.
      positions.push_back(positions.back());
      extrusions.push_back(extrusions.back());
      pairs.push_back(pairs.back());
      const size_t count = positions.size();
      // A part that reaches the limit by itself is dropped whole, not split; later parts still go
      // through.
      if (count >= static_cast<size_t>(MAX_VERTEX_NUM_PER_DRAW)) {
        logEngineError("%s:%d outVertices.size() >= MAX_VERTEX_NUM_PER_DRAW", kSourcePath, 110);
        continue;
      }
      // Joining costs one vertex beyond count, so the 2 leaves a spare. The new batch takes over
      // the same style, so the id comparison for the next feature still holds.
      if (count + lines.back()->positions.size() + 2 >= static_cast<size_t>(MAX_VERTEX_NUM_PER_DRAW)) {
        lines.push_back(std::make_unique<LineObjectData>(lines.back()->getLineStyle()));
      }
      LineObjectData& line = *lines.back();
      if (line.positions.empty()) {
        line.positions = positions;
        line.extrusions = extrusions;
      } else {
        // Degenerate join with the previous strip's repeated last vertex.
        line.positions.push_back(positions.front());
        // Two parts of 4 vertices give 5, then 1 + 5 more, 11 in all; the triangles across the gap
        // have repeated corners and cover no pixels.
        line.extrusions.push_back(extrusions.front());
        line.texCoordsF.emplace_back(static_cast<float>(pairs.front().x), static_cast<float>(pairs.front().y));
        line.positions.insert(line.positions.end(), positions.begin(), positions.end());
        line.extrusions.insert(line.extrusions.end(), extrusions.begin(), extrusions.end());
      }
      // Runs for both branches, since the first strip's texture coordinates are not set above.
      appendFloats(line.texCoordsF, pairs);
    }
  }
  for (auto& line : lines) {
    if (line->positions.empty()) {
      const TileID tile = tileData ? tileData->tileId : TileID();
      logError("TILE", "No data : ServiceLayerStackDashRoad tile(%d/%d/%d) stack(%d)", tile.level, tile.x, tile.y,
               stackCode);
      continue;
    }
    // Ownership of the line moves into the vertex data; the local list keeps only null pointers.
    vertexData.push_back(std::make_unique<DashLineVertexData>(std::move(line)));
  }
}

void ServiceLayerStackDashRoad::upload(ViewContext*) {
  MapEngineContext* context = contextOf(*this);
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  const float density = state ? state->densityScale : 1.0f;
  for (auto& data : vertexData) {
    auto* dash = static_cast<DashLineVertexData*>(data.get());
    if (!dash) continue;
    // Buffers are uploaded even without a texture book; only the pattern pages depend on it.
    dash->upload();
    if (!book) continue;
    if (dash->usesPackagedImage()) {
      book->addImagePageFromResourceCode(dash->patternImageCode, dash->patternImageName);
      continue;
    }
    const LineStyle* style = dash->lineStyle();
    if (!style || style->dashPattern.empty()) continue;
    // The image is rendered only when no page has this key yet, so batches and tiles with an equal
    // key share one page.
    if (!book->findImagePage(dash->textureKey)) book->addImagePage(dash->textureKey, dash->makePatternImage(density));
  }
}

void ServiceLayerStackDashRoad::draw(ViewContext* view) {
  if (!view || !tileData) return;
  const auto& shaders = view->getShaderManager();
  auto shader = shaders ? std::dynamic_pointer_cast<DashLineShader>(shaders->getShader(SHADER_DASH_LINE)) : nullptr;
  MapEngineContext* context = contextOf(*this);
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  if (!shader || !book) return;
  const double unitSize = tileData->geoFrame.unitSize;
  // unitSize is a divisor below. This and the other early returns come before pushMatrix, which
  // keeps the matrix stack balanced.
  if (!(unitSize > 0.0)) return;
  view->useProgram(shader);
  view->matrixMode(0);
  view->pushMatrix();
  view->multMatrix(tileData->modelMatrix);
  view->uploadMVPMatrix();
  glActiveTexture(GL_TEXTURE0);
  const float unitsPerPixel = static_cast<float>(view->getPixelWorldSizeX() / unitSize);
  const double pixelUnitsY = view->getPixelWorldSizeY() / unitSize;
  // context cannot be null here, because book was obtained through it.
  ViewRenderState* state = context->getRenderState();
  const double density = state ? state->densityScale : 1.0;
  // Distances start at 0 on every part: no phase is carried over from
  // whatever the program drew before.
  glUniform1f(shader->texelCorrectionLocation, 0.0f);
  for (auto& data : vertexData) {
    auto* dash = static_cast<DashLineVertexData*>(data.get());
    if (!dash) continue;
    ImagePage* page = book->findImagePage(dash->pageKey());
    if (!page || page->height() == 0 || !(pixelUnitsY > 0.0)) continue;
    page->bind();
    // With density 2, page height 64 and 0.5 tile units per pixel this gives 2 / 64 / 0.5 =
    // 0.0625, one over 16 units. Those 16 units are 32 pixels, so the pattern keeps its screen
    // size while zooming.
    glUniform1f(shader->texelFrequencyLocation, static_cast<float>(density / page->height() / pixelUnitsY));
    dash->draw(*shader, unitsPerPixel);
  }
  view->popMatrix();
}

}  // namespace qel
