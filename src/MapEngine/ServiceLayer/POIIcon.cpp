/*
 * Turns an image on a texture page into one textured quad for a POI. prepare() asks the texture
 * book for the image, and the answer comes back through setTextureRegions(), which sets the quad
 * size and texels and moves imageState on, telling the owner. buildVertices() bakes size, anchor,
 * offset and rotation into the vertices, so a change to one of them shows only after a rebuild.
 * The quad is then drawn directly by draw() or collected per page by appendToBatch().
 */
#include "MapEngine/ServiceLayer/POIIcon.h"

#include <GLES2/gl2.h>

#include <cmath>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/TextureBook.h"

namespace qel {

namespace {
constexpr float kPi = 3.1415927f;
}

POIIcon::POIIcon(std::shared_ptr<EngineContextHolder> holder, POIObjectData* o) : POIElement(std::move(holder), o) {
  texCoords.resize(4);
}

POIIcon::~POIIcon() {
  fade = 1.0f;
  fadingOut = 0;
  quadWidth = quadHeight = 0.0f;
}

// Codes 1, 2, 3 across and 4, 5, 6 down give 0, 0.5 and 1 of the quad; other codes fall back to
// anchorPoint, which is why setAnchor() has no effect on an axis with a valid code.
void POIIcon::applyAnchor() {
  anchorX = alignX == 3 ? 1.0f : alignX == 2 ? 0.5f : alignX == 1 ? 0.0f : anchorPoint.x;
  anchorY = alignY == 6 ? 1.0f : alignY == 5 ? 0.5f : alignY == 4 ? 0.0f : anchorPoint.y;
}

// Replaces whatever setAlign(), setOffset() and setSize() stored, so per-icon values must be set
// again after a style is applied; anchorPoint is kept.
void POIIcon::applyStyle() {
  POIElement::applyStyle();
  alignX = style->iconAlignX;
  alignY = style->iconAlignY;
  applyAnchor();
  offsetX = style->iconOffsetX;
  offsetY = style->iconOffsetY;
  sizeX = style->iconWidth;
  sizeY = style->iconHeight;
}

void POIIcon::setAlign(int32_t x, int32_t y) {
  alignX = x;
  alignY = y;
  applyAnchor();
}

void POIIcon::setAnchor(const Vector2<float>& anchor) {
  anchorPoint = anchor;
  applyAnchor();
}

void POIIcon::setOffset(const Vector2<float>& offset) {
  offsetX = offset.x;
  offsetY = offset.y;
}

void POIIcon::setSize(const Vector2<float>& size) {
  sizeX = size.x;
  sizeY = size.y;
}

void POIIcon::setImageCodes(std::string page, std::string image) {
  pageCode = std::move(page);
  imageName = std::move(image);
}

const std::string& POIIcon::imageKey() const {
  static const std::string& kEmpty = *new std::string();  // outlives the exit handlers
  if (!pageCode.empty()) return pageCode;
  return style ? style->iconPackage : kEmpty;
}

std::string POIIcon::requestedImageName() const {
  if (!imageName.empty() || !style) return imageName;
  return style->iconName;
}

void POIIcon::setImageState(int32_t state) {
  if (state == imageState) return;
  imageState = state;
  notifyOwner();
}

// A missing image is not requested again, since its state differs from kImageNotRequested until
// releaseImage() puts it back.
void POIIcon::prepare() {
  if (imageState != kImageNotRequested) return;
  MapEngineContext* context = engineContext();
  if (TextureBook* book = context ? context->getTextureBook() : nullptr) book->assignImage(this);
}

void POIIcon::setTextureRegions(ImageSlot* slot, const ImageRect& rect, bool premultiplied, bool explicitSize) {
  if (!slot) {
    setImageState(kImageMissing);
    return;
  }
  dirty = 1;
  const ViewRenderState* state = renderState();
  const float d = state ? state->densityScale : 1.0f;
  // Half the texel size times the density: a 48 texel wide image at density 2 gives 48 * 0.5 * 2 =
  // 48.
  const float w = rect.width * 0.5f * d;
  const float h = rect.height * 0.5f * d;
  // With explicitSize a size of 0 is taken literally and a negative one means the image's own
  // size; without it, 0 means the image's own size.
  if (explicitSize) {
    quadWidth = sizeX >= 0.0f ? sizeX : w;
    quadHeight = sizeY >= 0.0f ? sizeY : h;
  } else {
    quadWidth = sizeX == 0.0f ? w : sizeX;
    quadHeight = sizeY == 0.0f ? h : sizeY;
  }
  const uint16_t x = rect.x, y = rect.y;
  const uint16_t x1 = static_cast<uint16_t>(x + rect.width), y1 = static_cast<uint16_t>(y + rect.height);
  // Same corner order as kCorners in buildVertices(): top left, bottom left, top right, bottom
  // right, as the triangle strip needs.
  texCoords = {TexelPair{x, y}, TexelPair{x, y1}, TexelPair{x1, y}, TexelPair{x1, y1}};
  premultipliedAlpha = premultiplied ? 1 : 0;
  // Comes last so that the owner, notified from here, finds the size and texels already in place.
  setImageState(kImageAssigned);
}

// Names the image by the current codes, so it has to run before setImageCodes() replaces them.
void POIIcon::releaseImage() {
  MapEngineContext* context = engineContext();
  if (style && context && !pageCode.empty() && !imageName.empty()) {
    if (TextureBook* book = context->getTextureBook()) book->releaseImage(pageCode, imageName);
  }
  dirty = 1;
  setImageState(kImageNotRequested);
}

void POIIcon::buildVertices(ViewContext* view, ViewRenderState* state) {
  vertices.clear();
  if (!view) return;
  const float theta = computeRotation(view->getCamera().getRotationAngle()) / 180.0f * kPi;
  float base = 1.0f;
  // The icon scales apply to screen quads only; in map mode quadOrigin() supplies the scale
  // itself.
  if (!pitchOnMap) {
    base = (style && style->iconScaleBlocked) ? 1.0f : (state ? state->poiIconScale : 1.0f);
    base *= scale;
  }
  float s = 1.0f;
  const Vector2<float> origin = quadOrigin(view, base, &s);
  const float c = std::cos(theta), n = std::sin(theta);
  static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (const auto& corner : kCorners) {
    // Only the quad is scaled by s, not the offset. With anchor 0.5, s 1, width 48 and no offset,
    // x runs from -24 to 24.
    const float x = s * (corner[0] - anchorX) * quadWidth + offsetX;
    float y = s * (corner[1] - anchorY) * quadHeight + offsetY;
    // Corners are laid out with y pointing down, while map mode needs it pointing up.
    if (pitchOnMap) y = -y;
    vertices.emplace_back(origin.x + c * x + n * y, origin.y + c * y - n * x);
  }
}

void POIIcon::draw(ViewContext* view) {
  if (imageState != kImageAssigned || vertices.empty() || !view) return;
  const float alpha = opacity * fade * (style ? style->fillOpacity : 1.0f);
  if (alpha <= 0.0f) return;
  // The caller must have made the POI shader current; with another shader nothing is drawn.
  auto shader = std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  shader->setConstantFadeAlpha(alpha);
  MapEngineContext* context = engineContext();
  if (TextureBook* book = context ? context->getTextureBook() : nullptr) {
    book->bindImagePage(imageKey());
    if (ImagePage* page = book->findImagePage(imageKey())) {
      // The texture coordinates are texels, so the shader needs the page size to scale them.
      if (shader->textureSizeLocation >= 0) glUniform2f(shader->textureSizeLocation, page->width(), page->height());
    }
  }
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, premultipliedAlpha ? 1.0f : -1.0f);
  shader->setPositionPointer(vertices.data(), 2);
  shader->setTexCoordPointerShort(texCoords.data(), 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void POIIcon::appendToBatch(BatchMap& batches) const {
  if (imageState != kImageAssigned || vertices.size() < 4) return;
  // Uses the eased fade, whereas draw() uses the linear one times opacity.
  const float alpha = fadeCurveValue(fade) * (style ? style->fillOpacity : 1.0f);
  if (alpha <= 0.0f) return;
  batches[imageKey()].appendQuad(vertices.data(), texCoords.data(), alpha);
}

}  // namespace qel
