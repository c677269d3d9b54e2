/*
 * Lays out and draws the one or two text lines of a POI, which the text book measures and renders
 * on request. prepare() starts measuring from LABEL_IDLE and rendering from LABEL_MEASURED;
 * onTextReady() takes the results and moves the state on until LABEL_READY. A label therefore
 * needs prepare() called repeatedly, not once. buildVertices() depends on the sizes and line
 * spacing delivered by those results and on the current placement, so it has to run again when
 * they change. draw() and appendToBatch() then use the vertices with the pages the texts were
 * rendered to.
 */
#include "MapEngine/ServiceLayer/POILabel.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"
#include "MapEngine/Texture/TextBook.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextureBook.h"
#include "base/Log.h"

namespace qel {

namespace {

constexpr float kPi = 3.1415927f;
const char* const kSourcePath = "src/MapEngine/ServiceLayer/POILabel";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

// NaN marks an alignment or gap as not set, which leaves 0 usable as a real value; buildVertices()
// tests for it.
POILabel::POILabel(std::shared_ptr<EngineContextHolder> holder, POIObjectData* o, bool cache)
    : POIElement(std::move(holder), o),
      useTextCache(cache ? 1 : 0),
      lineAlign(kNaN),
      gapLeft(kNaN),
      gapTop(kNaN),
      gapRight(kNaN),
      gapBottom(kNaN) {
  // Room for both lines, four corners each, so onTextReady() can write by index even for the
  // second text.
  texCoords.resize(8);
}

POILabel::~POILabel() {
  // Requests may be outstanding in any state: cancel them so that no
  // completion reaches this label after it is gone.
  releaseTexts();
}

TextBook* POILabel::textBook() const {
  MapEngineContext* context = engineContext();
  TextureBook* book = context ? context->getTextureBook() : nullptr;
  return book ? book->getTextBook() : nullptr;
}

// An index outside the style's placements leaves the previous anchor, offset and gaps in force.
void POILabel::applyStyle() {
  POIElement::applyStyle();
  if (placementIndex >= 0 && static_cast<size_t>(placementIndex) < style->placements.size())
    applyPlacement(style->placements[static_cast<size_t>(placementIndex)]);
}

// Codes 1 and 3 across, 4 and 6 down, pick the edges; other values centre the text.
void POILabel::setAlignment(const LabelPlacement& p) {
  anchorX = p.alignX == 1 ? 0.0f : p.alignX == 3 ? 1.0f : 0.5f;
  anchorY = p.alignY == 4 ? 0.0f : p.alignY == 6 ? 1.0f : 0.5f;
}

void POILabel::setOffset(const LabelPlacement& p) {
  offsetX = p.offsetX;
  offsetY = p.offsetY;
}

void POILabel::setGaps(const LabelPlacement& p) {
  gapLeft = p.gapLeft;
  gapTop = p.gapTop;
  gapRight = p.gapRight;
  gapBottom = p.gapBottom;
}

void POILabel::setLineAlign(const LabelPlacement& p) { lineAlign = p.justify; }

void POILabel::applyPlacement(const LabelPlacement& p) {
  setAlignment(p);
  setOffset(p);
  setGaps(p);
  setLineAlign(p);
}

// The index is stored even without a style, and applyStyle() applies it once one arrives.
void POILabel::setPlacementIndex(int32_t index) {
  placementIndex = index;
  if (style && index >= 0 && static_cast<size_t>(index) < style->placements.size())
    applyPlacement(style->placements[static_cast<size_t>(index)]);
}

float POILabel::textScale() const {
  const ViewRenderState* rs = renderState();
  float s = (style && style->labelScaleBlocked) ? 1.0f : (rs ? rs->poiCaptionScale : 1.0f);
  // Following the icon takes precedence over labelScaleBlocked: with both flags set, the icon
  // scale not blocked and poiIconScale 1.5, the result is 1.5.
  if (style && !style->iconScaleBlocked && style->labelScaleWithIcon) s = rs ? rs->poiIconScale : 1.0f;
  return s;
}

// Goes idle first, so that requests and pages of the old text are released before the text
// changes. An empty string keeps the text already held on that line.
void POILabel::setText(const std::string& first, const std::string& second) {
  setState(LABEL_IDLE);
  if (!first.empty()) {
    text1.text = first;
    text1.measured = text1.rendered = 0;
  }
  if (lineMode > kLabelLineSingle && second.empty()) logAssertion(kSourcePath, "setText", 435);
  if (!second.empty()) {
    text2.text = second;
    text2.measured = text2.rendered = 0;
  }
  // Joining happens once: the mode becomes single here, so the next setText() treats its two
  // strings separately.
  if (lineMode == kLabelLineJoined) {
    text1.text = first + second;
    lineMode = kLabelLineSingle;
  }
  textsRendered = textsMeasured = 0;
}

// Does nothing while requests are in flight or the label is ready. Each call starts at most one
// stage, since the render stage needs the measuring results first.
void POILabel::prepare() {
  if (state != LABEL_IDLE && state != LABEL_MEASURED) return;
  if (!textsMeasured) {
    setState(LABEL_MEASURING);
  } else if (!textsRendered) {
    setState(LABEL_RENDERING);
  } else {
    state = LABEL_READY;
    notifyOwner();
  }
}

// Returns null without a text book or a style. The callback holds raw pointers to this label and
// to one of its member texts, so the request must be cancelled before the label goes away;
// releaseText() does that.
std::shared_ptr<TextReq> POILabel::request(POIText& text, bool measureOnly) {
  TextBook* book = textBook();
  if (!book || !style) return nullptr;
  POIText* target = &text;
  return book->requestTextRender(
      text.text, style.get(), measureOnly, useTextCache != 0,
      [this, target](const TextureInfo& info) { onTextReady(*target, info); }, nullptr, textScale());
}

void POILabel::setState(int32_t next) {
  if (next == state) return;
  switch (next) {
    case LABEL_IDLE:
      // Going idle is refused while requests are in flight; reset() is the call that cancels them
      // in those states.
      if (state == LABEL_MEASURING || state == LABEL_RENDERING) return;
      fade = 0.0f;
      // Drops the pages too, so the label has nothing to draw until it has been through measuring
      // and rendering again.
      releaseTexts();
      fade = 0.0f;
      fadingOut = 0;
      dirty = 1;
      textsRendered = textsMeasured = 0;
      state = LABEL_IDLE;
      notifyOwner();
      break;
    case LABEL_MEASURING:
      if (text1.measureRequest) logAssertion(kSourcePath, "setState", 318);
      text1.measureRequest = request(text1, true);
      if (twoLines()) text2.measureRequest = request(text2, true);
      state = LABEL_MEASURING;
      break;
    case LABEL_MEASURED:
      state = LABEL_MEASURED;
      break;
    case LABEL_RENDERING: {
      if (state == LABEL_MEASURING) logAssertion(kSourcePath, "setState", 331);
      bool firstPending = false;
      // A pending render is not requested twice. This matters with two lines, where the stage can
      // be entered again after just one of them has finished.
      if (text1.renderPending) {
        firstPending = true;
      } else {
        if (text1.renderRequest) logAssertion(kSourcePath, "setState", 351);
        text1.renderRequest = request(text1, false);
        text1.renderPending = text1.renderRequest ? 1 : 0;
        firstPending = text1.renderPending != 0;
      }
      if (twoLines() && !text2.renderPending) {
        if (text2.renderRequest) logAssertion(kSourcePath, "setState", 356);
        text2.renderRequest = request(text2, false);
        text2.renderPending = text2.renderRequest ? 1 : 0;
        // With two lines the state advances only if both renders are under way; otherwise it
        // stays, and the next prepare() tries again for the one that failed.
        if (firstPending && text2.renderPending) state = LABEL_RENDERING;
      } else if (firstPending) {
        state = LABEL_RENDERING;
      }
      break;
    }
    case LABEL_READY:
      state = LABEL_READY;
      notifyOwner();
      break;
    default:
      break;
  }
}

// Handles measuring and rendering results alike; info.valid tells them apart. A result without a
// size is treated as a failure and none of it is stored.
void POILabel::onTextReady(POIText& text, const TextureInfo& info) {
  if (info.width <= 0 || info.height <= 0) {
    setState(LABEL_IDLE);
    return;
  }
  text.width = static_cast<uint16_t>(info.width);
  text.height = static_cast<uint16_t>(info.height);
  text.measured = 1;
  if (info.valid) {
    // The first text owns texCoords 0 to 3 and the second 4 to 7, matching the vertex order of
    // buildVertices().
    const size_t base = &text == &text1 ? 0 : 4;
    for (size_t i = 0; i < 4; ++i) {
      texCoords[base + i] = TexelPair(static_cast<uint16_t>(info.corners[i].u), static_cast<uint16_t>(info.corners[i].v));
    }
    dirty = 1;
    text.rendered = 1;
    text.texture = info.page;
  } else {
    text.metric = info.ascent;
    // Comes from measuring results only; buildVertices() uses half of it as the space between
    // stacked lines.
    text.lineSpacing = info.descent;
  }
  if (!info.glyphExtents.empty()) {
    text.glyphBoxes.clear();
    for (const auto& g : info.glyphExtents)
      text.glyphBoxes.emplace_back(static_cast<uint16_t>(g.first), static_cast<uint16_t>(g.second));
  }
  if (twoLines()) {
    textsMeasured = (text1.measured && text2.measured) ? 1 : 0;
    textsRendered = (text1.rendered && text2.rendered) ? 1 : 0;
  } else {
    textsMeasured = text1.measured;
    textsRendered = text1.rendered;
  }
  // Full rendering makes the label ready from whatever state it is in, and the owner hears of it
  // once.
  if (textsRendered) {
    text1.renderPending = text2.renderPending = 0;
    if (state != LABEL_READY) {
      state = LABEL_READY;
      notifyOwner();
    }
  } else if (textsMeasured && state != LABEL_MEASURED) {
    state = LABEL_MEASURED;
  }
}

void POILabel::releaseText(POIText& text) {
  // Only a book that still exists holds the requests; never make one to release into.
  MapEngineContext* context = engineContext();
  TextureBook* pages = context ? context->getTextureBook() : nullptr;
  TextBook* book = pages && pages->hasTextBook() ? pages->getTextBook() : nullptr;
  for (std::shared_ptr<TextReq>* item : {&text.measureRequest, &text.renderRequest}) {
    if (!*item) continue;
    if (book) {
      // Cancelled before release, so that the callback can no longer reach this label, and only
      // then is the reference dropped.
      book->cancelTextRender(*item);
      book->releaseText(*item);
    }
    item->reset();
  }
  // appendToBatch() doesn't look at the state; a null page is what keeps a released text out of
  // the batches.
  text.texture = nullptr;
  text.rendered = text.renderPending = 0;
}

void POILabel::releaseTexts() {
  releaseText(text1);
  releaseText(text2);
}

// Unlike setState(LABEL_IDLE), this also works while requests are in flight and doesn't notify the
// owner.
void POILabel::reset() {
  if (state != LABEL_IDLE) {
    releaseTexts();
    state = LABEL_IDLE;
  }
  fade = 0.0f;
  fadingOut = 0;
  dirty = 1;
  textsRendered = textsMeasured = 0;
}

void POILabel::buildVertices(ViewContext* view, const ScreenBounds* b) {
  vertices.clear();
  if (!view) return;
  const float theta = computeRotation(view->getCamera().getRotationAngle()) / 180.0f * kPi;
  float s = 1.0f;
  const Vector2<float> origin = quadOrigin(view, scale, &s);
  const float w1 = s * text1.width, h1 = s * text1.height;
  const float w2 = s * text2.width, h2 = s * text2.height;
  // With heights 10 and 8 and a line spacing of 4, g is 2, the block is 20 high and the second
  // line starts 12 below its top.
  const float g = text1.lineSpacing * 0.5f * s;
  const bool two = twoLines();
  float W = 0.0f, H = 0.0f;
  if (!two) {
    W = w1;
    H = h1;
  } else if (lineMode == kLabelLineStacked) {
    W = std::max(w1, w2);
    H = g + h1 + h2;
  } else {
    logAssertion(kSourcePath, "buildVertices", 130);
  }
  float ox = offsetX, oy = offsetY;
  float gl = gapLeft, gt = gapTop, gr = gapRight, gb = gapBottom;
  // Offsets and gaps are pixel values, so map mode converts them to world units with s. An unset
  // gap stays NaN through the multiplication.
  if (pitchOnMap) {
    ox *= s;
    oy *= s;
    gl *= s;
    gt *= s;
    gr *= s;
    gb *= s;
  }
  float xoff = ox, yoff = oy;
  if (b) {
    if (!std::isnan(gl)) {
      xoff = anchorX * W + (origin.x - b->minX) + gl;
    } else if (!std::isnan(gr)) {
      xoff = (anchorX - 1.0f) * W + (origin.x - b->maxX) - gr;
    }
    // A gap replaces the offset on its axis, and the top gap wins over the bottom one. The anchor
    // term cancels out, so the top edge lands at maxY + gt: with origin 100, maxY 120, gap 4, H 20
    // and anchor 0.5, yoff is 10 + 20 + 4 = 34 and the top is 100 - 10 + 34 = 124.
    if (!std::isnan(gt)) {
      yoff = anchorY * H + (b->maxY - origin.y) + gt;
    } else if (!std::isnan(gb)) {
      yoff = (anchorY - 1.0f) * H + (b->minY - origin.y) - gb;
    }
  }
  // Shifts a narrower line inside the block. With W 60, w1 40, anchor 0.5 and lineAlign 0, f1 is
  // -10, so the line spans -30 to 10 and starts flush with the wider one. Unset, each line is
  // placed by the anchor alone.
  const float f1 = std::isnan(lineAlign) ? 0.0f : (lineAlign - anchorX) * (W - w1);
  const float f2 = std::isnan(lineAlign) ? 0.0f : (lineAlign - anchorX) * (W - w2);
  const float c = std::cos(theta), n = std::sin(theta);
  static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  // Rotates about the origin after layout, so both lines turn as one block.
  auto emit = [&](float x, float y) {
    if (pitchOnMap) y = -y;
    vertices.emplace_back(origin.x + c * x + n * y, origin.y + c * y - n * x);
  };
  for (const auto& k : kCorners) emit(f1 + (k[0] - anchorX) * w1 + xoff, h1 * k[1] - H * anchorY + yoff);
  if (two && lineMode == kLabelLineStacked) {
    for (const auto& k : kCorners) emit(f2 + (k[0] - anchorX) * w2 + xoff, (g + h1 + yoff) + (h2 * k[1] - H * anchorY));
  }
}

void POILabel::draw(ViewContext* view, const TextPage** hint) {
  if (state != LABEL_READY || !view) return;
  const float alpha = opacity * fade * (style ? style->labelFillOpacity : 1.0f);
  if (alpha <= 0.0f || vertices.empty()) return;
  auto shader = std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  shader->setConstantFadeAlpha(alpha);
  // Text pages are drawn as not premultiplied, the same -1 that POIIcon passes for such images.
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, -1.0f);
  shader->setPositionPointer(vertices.data(), 2);
  shader->setTexCoordPointerShort(texCoords.data(), 2);
  auto bindPage = [&](TextPage* page) {
    if (!page) return;
    // The hint carries the last bound page from label to label and saves the bind and the size
    // uniform. It is valid only while nothing else binds a texture or changes the shader, so the
    // caller must clear it then.
    if (hint && *hint == page) return;
    page->bind();
    if (hint) *hint = page;
    if (shader->textureSizeLocation >= 0)
      glUniform2f(shader->textureSizeLocation, static_cast<float>(page->width()), static_cast<float>(page->height()));
  };
  bindPage(text1.texture);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (hasSecondText() && vertices.size() >= 8) {
    bindPage(text2.texture);
    glDrawArrays(GL_TRIANGLE_STRIP, 4, 4);
  }
}

void POILabel::appendToBatch(BatchMap& batches) const {
  if (vertices.size() < 4) return;
  const float alpha = fadeCurveValue(fade) * (style ? style->labelFillOpacity : 1.0f);
  if (alpha <= 0.0f) return;
  // Batches are keyed by page, and the two lines may have been rendered to different pages, so
  // each line is added on its own.
  if (text1.texture) batches[text1.texture].appendQuad(vertices.data(), texCoords.data(), alpha);
  if (lineMode > kLabelLineSingle && !text2.text.empty() && text2.texture && vertices.size() >= 8)
    batches[text2.texture].appendQuad(vertices.data() + 4, texCoords.data() + 4, alpha);
}

}  // namespace qel
