/*
 * Runs a callout popup from waiting for its text to closing. prepare polls the label until the
 * text is ready, then loads the frame images and starts the opening animation; from then on it
 * reads the animators and lays the bubble out around the projected world point. draw and hitTest
 * use the vertices, fade and hit rectangle left by the last layout, so prepare has to come before
 * them. close starts the shrinking animation, and the prepare call that finds it finished sets
 * removed for the owner to see.
 */
#include "MapEngine/ServiceLayer/COPopupObjectData.h"

#include <GLES2/gl2.h>

#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/TextureParameters.h"

namespace qel {

namespace {

constexpr uint32_t kAnimationMs = 200;
// Two triangles for each of five quads in setQuad's corner order: left cap, middle, right cap and
// tail in the first 24 indices, the icon in the last 6.
constexpr uint16_t kFrameIndices[30] = {0,  1,  3,  0,  3,  2,  4,  5,  7,  4,  7,  6,  8,  9,  11,
                                        8,  11, 10, 12, 13, 15, 12, 15, 14, 16, 17, 19, 16, 19, 18};

std::shared_ptr<EngineContextHolder> holderOf(MapEngineContext* context) {
  auto holder = std::make_shared<EngineContextHolder>();
  holder->engine = context;
  return holder;
}

// Corners in the order top-left, bottom-left, top-right, bottom-right.
void setQuad(Vector2<float>* out, float left, float right, float top, float bottom) {
  // This order also works as a triangle strip, which drawLabel relies on.
  out[0] = Vector2<float>(left, top);
  out[1] = Vector2<float>(left, bottom);
  out[2] = Vector2<float>(right, top);
  out[3] = Vector2<float>(right, bottom);
}

int truncated(float v) { return static_cast<int>(v); }

}  // namespace

COPopupObjectData::COPopupObjectData(MapEngineContext* context)
    : engineContext(context), label(holderOf(context), nullptr, false) {
  for (int i = 0; i < 30; ++i) frameIndices[i] = kFrameIndices[i];
}

// Deletes GL textures, so the popup must be destroyed while its context is current. Inside a
// destructor the virtual call runs this class's releaseGL, not an override.
COPopupObjectData::~COPopupObjectData() { releaseGL(); }

void COPopupObjectData::releaseGL() {
  deleteTexture(frameTexture);
  deleteTexture(iconTexture);
}

std::string COPopupObjectData::shortenText(const std::string& text) {
  std::string out;
  int characters = 0;
  for (size_t i = 0; i < text.size() && i < kMaxTextBytes; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 to 0xBF continue a UTF-8 character and are not counted. The dots come only when a
    // 15th character starts, so 14 characters stay whole and this cut splits none. Valid text gets
    // there within 56 bytes; the byte limit stops other input, without dots.
    if (byte < 0x80 || byte > 0xBF) {
      if (characters == kMaxTextCharacters) {
        out += "...";
        break;
      }
      ++characters;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Only the label's text is shortened; setRecord keeps the full one.
void COPopupObjectData::setText(const HitRecord& record) { label.setText(shortenText(record.text), std::string()); }

void COPopupObjectData::setPosition(const Vector2<double>& world) { label.position = world; }

void COPopupObjectData::setLabelStyle(std::shared_ptr<const STYLE_INFO> style) { label.setStyle(std::move(style)); }

void COPopupObjectData::setOffset(int16_t x, int16_t y) {
  screenOffset = Vector2<float>(static_cast<float>(x), static_cast<float>(y));
}

void COPopupObjectData::setRecord(const HitRecord& record) {
  if (&record.text == &recordText) return;
  recordText = record.text;
  recordType = record.objectType;
  recordProperties = record.properties;
}

HitRecord COPopupObjectData::record() const {
  HitRecord out;
  out.text = recordText;
  out.objectType = recordType;
  out.properties = recordProperties;
  return out;
}

void COPopupObjectData::startAnimators(float fadeFrom, float fadeTo, uint32_t fadeEasing, float widthMid,
                                       float widthEnd, float heightMid, float heightEnd, float startScale) {
  // Running animators are replaced and the new ones begin at the given values, so closing during
  // the opening first jumps to full size.
  fadeAnimator = std::make_unique<Interpolator<float>>(fadeFrom, fadeTo, kAnimationMs, fadeEasing);
  // 0.8 and 1.0 are fractions of the 200 ms: the middle value is due at 160 ms, the end value at
  // 200 ms.
  widthAnimator = std::make_unique<MultiPhaseInterpolator<float>>(std::vector<float>{widthMid, widthEnd}, kAnimationMs,
                                                                  std::vector<float>{0.8f, 1.0f}, startScale);
  heightAnimator = std::make_unique<MultiPhaseInterpolator<float>>(
      std::vector<float>{heightMid, heightEnd}, kAnimationMs, std::vector<float>{0.8f, 1.0f}, startScale);
  fadeAnimator->start();
  widthAnimator->start();
  heightAnimator->start();
}

void COPopupObjectData::startOpening() {
  // Width goes 0, 0.8, 1 while height overshoots with 0, 1.2, 1.
  startAnimators(0.0f, 1.0f, Interpolator<float>::SINE, 0.8f, 1.0f, 1.2f, 1.0f, 0.0f);
  closing = 0;
}

void COPopupObjectData::close() {
  startAnimators(1.0f, 0.0f, Interpolator<float>::ONE_MINUS_COSINE, 0.8f, 0.0f, 1.2f, 0.0f, 1.0f);
  closing = 1;
}

void COPopupObjectData::dropIfClosing() {
  if (closing) removed = 1;
}

void COPopupObjectData::buildFrameTextures() {
  if (!engineContext) return;
  std::shared_ptr<QELStyleCache> styles = engineContext->getStyleCache();
  std::shared_ptr<ConfigurationData> configuration = engineContext->getConfiguration();
  if (!styles || !configuration) return;
  const std::string package = styles->getResourcePackageCode();
  const TextureParameters parameters;
  const std::string framePath = configuration->findResourcePackage(package, "CALLOUT_POPUP_001");
  // Without a frame the icon is not loaded either; drawFrame skips both, and the text can still
  // show.
  if (framePath.empty()) return;
  uint16_t w = 0, h = 0;
  const uint32_t frame = loadTextureFromFile(framePath.c_str(), &w, &h, parameters);
  if (frame == 0 || w == 0 || h == 0) {
    uint32_t unused = frame;
    deleteTexture(unused);
    return;
  }
  frameTexture = frame;
  // The frame artwork is the top 80 pixels with 40-pixel caps; the tail lies
  // below it, 28 pixels wide around the centre.
  const float a = 40.0f / w, b = 80.0f / h, c = 14.0f / w;
  // For an image of 160 by 100 pixels a is 0.25, b 0.8 and c 0.0875: each cap takes a quarter of
  // the width, and the tail spans 0.4125 to 0.5875 across and 0.8 to 1 down.
  setQuad(frameTexCoords + 0, 0.0f, a, 0.0f, b);
  setQuad(frameTexCoords + 4, a, 1.0f - a, 0.0f, b);
  setQuad(frameTexCoords + 8, 1.0f - a, 1.0f, 0.0f, b);
  setQuad(frameTexCoords + 12, 0.5f - c, 0.5f + c, b, 1.0f);
  const std::string iconPath = configuration->findResourcePackage(package, "CALLOUT_POPUP_002");
  if (iconPath.empty()) return;
  const uint32_t icon = loadTextureFromFile(iconPath.c_str(), nullptr, nullptr, parameters);
  if (icon == 0) return;
  iconTexture = icon;
  setQuad(frameTexCoords + 16, 0.0f, 1.0f, 0.0f, 1.0f);
}

void COPopupObjectData::prepare(ViewContext* view, int64_t /*time*/) {
  label.prepare();
  if (!ready) {
    // Closed before its text was ever shown: nothing to animate out.
    if (closing) removed = 1;
    // Until the text is ready nothing is laid out and fade keeps its initial 0, so draw shows
    // nothing.
    if (label.getState() != POILabel::LABEL_READY) return;
    buildFrameTextures();
    startOpening();
    ready = 1;
  }
  fade = 1.0f;
  float sx = 1.0f, sy = 1.0f;
  // The three animators are created and dropped together, so testing one is enough.
  if (fadeAnimator) {
    fade = fadeAnimator->value();
    sx = widthAnimator->value();
    sy = heightAnimator->value();
    // The last values are still laid out in this call, and later calls use the resting 1.0. A
    // removed popup therefore has to be taken out before the next prepare, which would show it at
    // full size.
    if (!fadeAnimator->isRunning()) {
      fadeAnimator.reset();
      widthAnimator.reset();
      heightAnimator.reset();
      if (closing) removed = 1;
    }
    // Also asked for after the final step, so that the resting state gets drawn.
    if (view) view->setNeedsRedraw(true, false);
  }
  layout(view, sx, sy);
}

void COPopupObjectData::layout(ViewContext* view, float sx, float sy) {
  if (!view) return;
  Vector2<float> screen;
  // When the projection fails, the previous layout stays in place.
  if (!view->getCamera().worldToScreen(label.position, screen)) return;
  const ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float d = state ? state->densityScale : 1.0f;
  // The tail tip stands 5 density-scaled pixels above the point; screenOffset is not scaled.
  layoutAt(screen.x + screenOffset.x, screen.y + screenOffset.y - 5.0f * d, d, sx, sy,
           static_cast<float>(label.text1.width), static_cast<float>(label.text1.height));
}

void COPopupObjectData::layoutAt(float x, float y, float d, float sx, float sy, float tw, float th) {
  // Sizes are cut to whole pixels. With d, sx and sy at 1, a text of 100 by 20 and the anchor
  // (200, 300), bodyHalf is 113 / 2 = 56, bottom 287, top 247, left 144 and right 256.
  const int half14 = truncated(14.0f * d * sx) / 2;
  const int bodyHalf = truncated(13.0f * d * sx + tw * sx) / 2;
  const int cap = truncated(20.0f * d * sx);
  const int tail = truncated(13.0f * d * sy);
  const int bodyH = truncated(40.0f * d * sy);
  const int iconW = truncated(8.0f * d * sx);
  const int iconHalfH = truncated(13.0f * d * sy) / 2;

  const float bottom = y - static_cast<float>(tail);
  const float top = bottom - static_cast<float>(bodyH);
  const float left = x - static_cast<float>(bodyHalf);
  const float right = x + static_cast<float>(bodyHalf);
  setQuad(frameVertices + 0, left - static_cast<float>(cap), left, top, bottom);
  setQuad(frameVertices + 4, left, right, top, bottom);
  setQuad(frameVertices + 8, right, right + static_cast<float>(cap), top, bottom);
  setQuad(frameVertices + 12, x - static_cast<float>(half14), x + static_cast<float>(half14), bottom, y);
  // In that example the icon spans 254 to 262, reaching over the body's right edge into the cap.
  const float ix = left + tw * sx + 10.0f * d * sx;
  const float mid = bottom - static_cast<float>(bodyH / 2);
  setQuad(frameVertices + 16, ix, ix + static_cast<float>(iconW), mid - static_cast<float>(iconHalfH),
          mid + static_cast<float>(iconHalfH));

  // Centres the text in the body's height: 257 to 277 in the example.
  const float textTop = bottom - (static_cast<float>(bodyH) + th * sy) * 0.5f;
  const float textBottom = bottom - (static_cast<float>(bodyH) - th * sy) * 0.5f;
  setQuad(textQuad, left, left + tw * sx, textTop, textBottom);

  // Covers the body and its caps, 124 to 276 across in the example, but not the tail.
  hitRect.minX = left - static_cast<float>(cap);
  hitRect.maxX = right + static_cast<float>(cap);
  hitRect.maxY = bottom;
  hitRect.minY = top;
}

bool COPopupObjectData::hitTest(float x, float y) {
  // A closing popup can still be hit until it is removed.
  if (!ready || removed) return false;
  // Taps arrive as whole pixels.
  const auto px = static_cast<float>(static_cast<uint16_t>(x));
  const auto py = static_cast<float>(static_cast<uint16_t>(y));
  return hitRect.minX <= px && px <= hitRect.maxX && hitRect.minY <= py && py <= hitRect.maxY;
}

void COPopupObjectData::draw(ViewContext* view) {
  if (fade <= 0.0f) return;
  drawFrame(view);
  drawLabel(view);
}

void COPopupObjectData::drawFrame(ViewContext* view) {
  if (!view || !view->getShaderManager()) return;
  auto shader = std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  shader->setConstantFadeAlpha(fade);
  shader->setPositionPointer(frameVertices, 2);
  shader->setTexCoordPointer(frameTexCoords, 2);
  // Frame coordinates are already fractions of the texture, whereas drawLabel passes the page size
  // for its coordinates in texels.
  if (shader->textureSizeLocation >= 0) glUniform2f(shader->textureSizeLocation, 1.0f, 1.0f);
  if (frameTexture) {
    glBindTexture(GL_TEXTURE_2D, frameTexture);
    // The indices are read from client memory, which needs the element array buffer binding to be
    // 0.
    glDrawElements(GL_TRIANGLES, 24, GL_UNSIGNED_SHORT, frameIndices);
  }
  if (iconTexture) {
    glBindTexture(GL_TEXTURE_2D, iconTexture);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, frameIndices + 24);
  }
}

void COPopupObjectData::drawLabel(ViewContext* view) {
  TextPage* page = label.text1.texture;
  if (!page || !view || !view->getShaderManager() || label.texCoords.size() < 4) return;
  auto shader = std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  shader->setConstantFadeAlpha(fade);
  shader->setPositionPointer(textQuad, 2);
  shader->setTexCoordPointerShort(label.texCoords.data(), 2);
  if (shader->textureSizeLocation >= 0)
    glUniform2f(shader->textureSizeLocation, static_cast<float>(page->width()), static_cast<float>(page->height()));
  page->bind();
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace qel
