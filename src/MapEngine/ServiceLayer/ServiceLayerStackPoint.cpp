/*
 * Turns a tile's point features into icons that share one style and one atlas image. processStack
 * resolves the style and fills the points array, upload looks the icon up in the texture book and
 * builds a single quad, and draw repeats that quad at each point in view with its own matrix. The
 * calls need that order: pointCount stays 0 until processStack succeeds, which makes the later
 * steps return early, and the quad has zero area until upload has found the icon.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackPoint.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Tile/TileStack.h"
#include "base/Log.h"

namespace qel {

namespace {

// Accepts whichever numeric type the property holds and casts it to T, so a stored integer 30 read
// as double gives 30.0. A missing property or one of another type, such as text, gives the
// fallback.
template <typename T>
T numberProperty(const PropertyMap& properties, const char* name, T fallback) {
  auto it = properties.find(name);
  if (it == properties.end()) return fallback;
  const PropertyValue& v = it->second;
  if (const auto* u = std::get_if<uint32_t>(&v)) return static_cast<T>(*u);
  if (const auto* i = std::get_if<int32_t>(&v)) return static_cast<T>(*i);
  if (const auto* d = std::get_if<double>(&v)) return static_cast<T>(*d);
  return fallback;
}

}  // namespace

ServiceLayerStackPoint::~ServiceLayerStackPoint() = default;

// The style is looked up once with an empty property map, so it can't vary by feature. A hidden
// style or an empty stack returns before pointCount is set.
void ServiceLayerStackPoint::processStack(const TileStack* tileStack, const StackInfo*, const QELStackStyle* stackStyle) {
  if (!stackStyle || !tileStack) return;
  style = stackStyle->getStyle(PropertyMap());
  if (!style || !style->display || tileStack->featureCount() == 0) return;
  pointCount = tileStack->featureCount();
  points = std::make_unique<PointObjectData[]>(pointCount);
  const TileGeoFrame* frame = tileData ? &tileData->geoFrame : nullptr;
  for (size_t f = 0; f < tileStack->featureCount(); ++f) {
    const TileGeometry& geometry = *tileStack->featureAt(f);
    const PropertyMap& properties = geometry.properties();
    PointObjectData& point = points[f];
    point.minLevel = numberProperty<uint8_t>(properties, "minLevel", 0);
    point.maxLevel = static_cast<uint8_t>(numberProperty<uint32_t>(properties, "maxLevel", 255));
    point.setObjectId(numberProperty<uint32_t>(properties, "id", 0));
    point.angle = static_cast<float>(numberProperty<double>(properties, "angle", 0.0));
    const auto& p = geometry.points();
    // World position is the tile origin plus tile units times unitSize: with origin 1000 and
    // unitSize 0.5, x = 200 lands at 1100. Only the first point of the geometry counts.
    if (!p.empty() && frame) {
      point.position[0] = frame->originX + frame->unitSize * p[0].x;
      point.position[1] = frame->originY + frame->unitSize * p[0].y;
    }
  }
}

// A style size of 0 means unset and falls back to half the slot, so a 64 texel wide slot is drawn
// 32 units wide. The quad is centred on the origin, which makes the rotation in draw turn the icon
// about its point.
void ServiceLayerStackPoint::setIconGeometry(uint16_t x, uint16_t y, uint16_t slotWidth, uint16_t slotHeight) {
  const float w = style && style->iconWidth != 0.0f ? style->iconWidth : slotWidth / 2.0f;
  const float h = style && style->iconHeight != 0.0f ? style->iconHeight : slotHeight / 2.0f;
  const float q[8] = {-w / 2, -h / 2, -w / 2, h / 2, w / 2, -h / 2, w / 2, h / 2};
  // The texel corners must stay in the same corner order as q, which is that of a four-vertex
  // triangle strip.
  const uint16_t t[8] = {x, y, x, uint16_t(y + slotHeight), uint16_t(x + slotWidth), y,
                         uint16_t(x + slotWidth), uint16_t(y + slotHeight)};
  for (int i = 0; i < 8; ++i) {
    quad[i] = q[i];
    texCoords[i] = t[i];
  }
}

void ServiceLayerStackPoint::upload(ViewContext*) {
  if (!style || pointCount == 0) return;
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  if (!book) return;
  auto found = book->findImageSlot(style->iconPackage, style->iconName);
  if (!found.first) {
    QEL_ASSERT(!"upload");
    return;
  }
  const ImageRect& rect = found.second;
  if (rect.width == 0 || rect.height == 0) return;
  setIconGeometry(rect.x, rect.y, rect.width, rect.height);
}

void ServiceLayerStackPoint::draw(ViewContext* view) {
  if (!style || !view || pointCount == 0) return;
  auto shader = view->getShaderManager()->currentShader();
  if (!shader) return;
  auto* poi = dynamic_cast<TextureVertexPoiShader*>(shader.get());
  // The negative y scale below mirrors the quad and reverses its winding; with culling off the
  // winding doesn't matter.
  glDisable(GL_CULL_FACE);
  shader->setPositionPointer(quad, 2);
  if (poi) poi->setTexCoordPointerShort(texCoords, 2);
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  if (book) {
    if (ImagePage* page = book->findImagePage(style->iconPackage)) {
      if (poi && poi->textureSizeLocation >= 0) glUniform2f(poi->textureSizeLocation, page->width(), page->height());
      page->bind();
    }
  }
  // World size of one density-scaled pixel, which keeps the icon the same size on screen at each
  // zoom.
  const float s = view->getDensityScale() * view->getPixelWorldSizeX();
  const ViewQuad& area = view->getCamera().getGroundArea();
  view->matrixMode(0);
  for (size_t i = 0; i < pointCount; ++i) {
    const PointObjectData& point = points[i];
    const Vector2<double> world(point.position[0], point.position[1]);
    // The test uses the point alone, not the extent of its icon.
    if (!area.containsPoint(world)) continue;
    const Vector2<float> local = view->getCamera().worldToLocal(world);
    view->pushMatrix();
    view->translate(local.x, local.y, 0.0f);
    view->rotate(-point.angle, 0.0f, 0.0f, 1.0f);
    view->scale(s, -s, 1.0f);
    view->uploadMVPMatrix();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    view->popMatrix();
  }
  glEnable(GL_CULL_FACE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace qel
