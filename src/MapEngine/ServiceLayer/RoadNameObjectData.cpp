/*
 * Places, fades and draws one text label whose glyph quads are supplied by a polyline path. The
 * path is set first, since setStyle hands its pitch and upright options just to a path that
 * exists. isUpdatable then decides per view whether the label is wanted, and onElementChanged
 * opens the ready gate once the label's text is there. updateLayout refreshes the quads and boxes
 * that the overlap tests, draw and appendToBatches read, so it has to run before them.
 */
#include "MapEngine/ServiceLayer/RoadNameObjectData.h"

#include <GLES2/gl2.h>

#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"
#include "MapEngine/ServiceLayer/ViewQuad.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileGeometry.h"
#include "base/Log.h"
#include "base/TimeUtil.h"

namespace qel {

namespace {

const char* const kSourcePath = "src/MapEngine/ServiceLayer/RoadNameObjectData";

// Black text with a white outline until the stack gives the feature's style.
// Never destroyed: stack workers may still copy it while the exit handlers run.
std::shared_ptr<const STYLE_INFO> defaultRoadNameStyle() {
  static const std::shared_ptr<const STYLE_INFO>& style = *new std::shared_ptr<const STYLE_INFO>([] {
    auto s = std::make_shared<STYLE_INFO>();
    s->fontSize = 25.0f;
    s->labelFillColor = Color<unsigned char>{0, 0, 0, 255};
    s->labelStrokeColor = Color<unsigned char>{255, 255, 255, 255};
    s->labelStrokeWidth = 2.0f;
    return std::shared_ptr<const STYLE_INFO>(std::move(s));
  }());
  return style;
}

// On each axis the smaller max minus the larger min is the overlap, or minus the gap when the
// boxes are apart. Spans 0..10 and 13..20 give -3, which meets for m = 3 but not for m = 2. Both
// axes must pass.
bool boxesMeet(const ScreenBounds& a, const ScreenBounds& b, float m) {
  return std::fmin(a.maxX, b.maxX) - std::fmax(a.minX, b.minX) >= -m &&
         std::fmin(a.maxY, b.maxY) - std::fmax(a.minY, b.minY) >= -m;
}

const std::vector<ScreenBounds>& noBoxes() {
  static const std::vector<ScreenBounds>& empty = *new std::vector<ScreenBounds>();  // outlives the exit handlers
  return empty;
}

}  // namespace

RoadNameObjectData::RoadNameObjectData(std::shared_ptr<EngineContextHolder> holder)
    : POIObjectData(std::move(holder), kLabelOnly) {
  style = defaultRoadNameStyle();
}

std::unique_ptr<RoadNameObjectData> RoadNameObjectData::create(MapEngineContext* context) {
  auto holder = std::make_shared<EngineContextHolder>();
  holder->engine = context;
  if (!context) logAssertion(kSourcePath, "RoadNameObjectData", 30);
  return std::make_unique<RoadNameObjectData>(std::move(holder));
}

RoadNameObjectData::~RoadNameObjectData() { path.reset(); }

void RoadNameObjectData::buildPath(const TileGeometry& geometry, const TileGeoFrame& frame, uint32_t first,
                                   uint32_t last) {
  // The path is given the label's address, so the label must exist before this call and stay in
  // place while the path is used. The new path starts with its default world and upright modes
  // until setStyle is called again.
  path = std::make_shared<PolylinePath>(frame, geometry.points(), &label.value(), first, last);
  setPosition(path->getMidpoint());
}

bool RoadNameObjectData::fitsPath(ViewContext* view) {
  if (!view || !path || !label) return false;
  Vector2<float> screen;
  // The projected point is not used: the call just turns away a midpoint the camera cannot project
  // before the path is measured.
  if (!view->getCamera().worldToScreen(position, screen)) return false;
  return path->fits(view, label->text1.width);
}

bool RoadNameObjectData::isUpdatable(ViewContext* view) {
  if (!label) logAssertion(kSourcePath, "isUpdatable", 50);
  // Cleared first, so that each early return below leaves the name marked as not shown.
  wasShown = 0;
  if (!view || !label || !path) return false;
  const uint8_t level = view->getCameraState().getLevel();
  const PolylinePath::IntBounds& r = path->getMidSegmentRect();
  // Both level limits are inclusive. The clip test takes the rectangle of the path's middle
  // segment, not of the whole path, so a road whose ends alone are in view does not pass by them.
  if (minLevel <= level && level <= maxLevel &&
      view->getCamera().getPoiClipArea().intersectsIntRect(r.minX, r.maxX, r.maxY, r.minY)) {
    // Taken before show(), so that it keeps the state the label came in with.
    wasShown = label->fadingOut ? 0 : 1;
    label->show();
    const Vector3<double> eye = view->getCamera().getEyeWorldPosition();
    const double dx = eye.x - position.x, dy = eye.y - position.y;
    // The name is taken to lie at height 0, so eye.z is the whole vertical side: an eye 3 up and 4
    // away on the ground gives 5.
    cameraDistance = static_cast<float>(std::sqrt(eye.z * eye.z + dx * dx + dy * dy));
    return true;
  }
  // A road name that left the view gives its text back as well.
  label->setState(POILabel::LABEL_IDLE);
  return false;
}

void RoadNameObjectData::setStyle(std::shared_ptr<const STYLE_INFO> s) {
  // A null style still reaches the base class, but the label and path keep their present modes.
  POIObjectData::setStyle(s);
  if (!s) return;
  const bool worldMode = s->pitchAlignment == "map" || s->pitchAlignment == "auto";
  if (label) label->pitchOnMap = worldMode ? 1 : 0;
  if (path) {
    path->setWorldMode(worldMode);
    path->setKeepUpright(s->keepUpright);
  }
}

void RoadNameObjectData::prepare(ViewContext* /*view*/) {
  if (label) label->prepare();
}

void RoadNameObjectData::onElementChanged() {
  const bool wasReady = ready != 0;
  ready = (label && label->state == POILabel::LABEL_READY) ? 1 : 0;
  // The fade is set on the change to ready alone; a further call while ready leaves a running fade
  // as it is.
  if (!wasReady && ready) label->fade = animateFade ? 0.0f : 1.0f;
}

void RoadNameObjectData::updateLayout(ViewContext* view, int /*flag*/) {
  // If the layout fails, this default box stays in screenRect, while getScreenRect() still answers
  // from the path.
  screenRect = ScreenBounds();
  if (!label || !path) return;
  if (path->layout(view)) {
    label->bounds = path->getGlyphBounds();
    screenRect = path->getGlyphBounds();
  } else {
    label->fadingOut = 1;
  }
}

ScreenBounds RoadNameObjectData::getScreenRect() const { return path ? path->getGlyphBounds() : ScreenBounds(); }

void RoadNameObjectData::updateFades(ViewContext* view) {
  if (!label) return;
  const bool wasVisible = label->isVisible();
  label->updateFade(view, animateFade != 0);
  if (label->isVisible() != wasVisible) noteShownChanged(view);
}

const std::vector<ScreenBounds>& RoadNameObjectData::getGlyphBoxes() const {
  return path ? path->getGlyphBoxes() : noBoxes();
}

void RoadNameObjectData::appendBoundingBoxes(ViewContext*, std::vector<Vector2<float>>& boxPoints, float width) {
  if (!ready) return;
  const float h = width / 2.0f;
  appendBoxLines(boxPoints, screenRect, h);
  for (const ScreenBounds& g : getGlyphBoxes()) appendBoxLines(boxPoints, g, h);
}

void RoadNameObjectData::appendToBatches(ViewContext* view, POILabel::BatchMap& texts) {
  if (!ready || !label || !path) return;
  // Comes before the returns below, so a name that adds no quads still has its fade updated.
  // draw() updates it too, so using both routes in one frame would do so twice.
  updateFades(view);
  if (!label->text1.texture || label->fadingOut) return;
  const float alpha = POIElement::fadeCurveValue(label->fade) * (style ? style->labelFillOpacity : 1.0f);
  if (alpha <= 0.0f) return;
  // Batches are keyed by texture page, so names whose text shares a page are gathered together.
  texts[label->text1.texture].appendVertices(path->getVertices().data(), path->getTexCoords().data(),
                                             path->getVertices().size(), alpha);
}

void RoadNameObjectData::draw(ViewContext* view) {
  if (!ready || !label || !path || !view || !view->getShaderManager()) return;
  updateFades(view);
  const float a = label->fade * (style ? style->labelFillOpacity : 1.0f);
  if (a <= 0.0f) return;
  // The shader must already be current: nothing is bound here, and with a shader of another type
  // the name is not drawn.
  auto shader = std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  shader->setPositionPointer(path->getVertices().data(), 2);
  shader->setTexCoordPointerShort(path->getTexCoords().data(), 2);
  shader->setConstantFadeAlpha(a);
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, -1.0f);
  if (TextPage* page = label->text1.texture) {
    if (shader->textureSizeLocation >= 0)
      glUniform2f(shader->textureSizeLocation, static_cast<float>(page->width()), static_cast<float>(page->height()));
    page->bind();
  }
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(path->getVertices().size()));
}

bool RoadNameObjectData::overlapsPOI(const POIObjectData& poi, float margin) const {
  // The box around the whole name is a cheap first test. The glyph boxes then decide, so an icon
  // sitting in the bend of a curved name does not count as an overlap.
  if (!boxesMeet(screenRect, poi.getScreenRect(), margin)) return false;
  const std::vector<ScreenBounds>& boxes = getGlyphBoxes();
  if (poi.icon) {
    const ScreenBounds b = poi.icon->getBounds();
    for (const ScreenBounds& g : boxes)
      if (boxesMeet(g, b, margin)) return true;
  }
  if (poi.label) {
    const ScreenBounds b = poi.label->getBounds();
    for (const ScreenBounds& g : boxes)
      if (boxesMeet(g, b, margin)) return true;
  }
  return false;
}

bool RoadNameObjectData::overlapsRoadName(const RoadNameObjectData& other, float margin) const {
  if (!boxesMeet(screenRect, other.getScreenRect(), margin)) return false;
  // Pairs are tried until one meets, so names of 10 and 12 glyphs cost up to 120 tests; the test
  // above spares that for names far apart.
  for (const ScreenBounds& a : getGlyphBoxes()) {
    for (const ScreenBounds& b : other.getGlyphBoxes())
      if (boxesMeet(a, b, margin)) return true;
  }
  return false;
}

}  // namespace qel
