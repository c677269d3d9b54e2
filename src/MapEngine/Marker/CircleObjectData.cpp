/*
 * Draws a circle from a centre-relative quad and, on request, a radius line with its label.
 * setCenterAndRadius stores the shape; prepare must run before draw, because it computes the
 * line's end points from the current camera and creates and places the label. draw then paints the
 * disc, the line and the label in that order. The label is discarded when the radius changes or GL
 * is released, and the next prepare that needs one makes it anew.
 */
#include "MapEngine/Marker/CircleObjectData.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/CircleShader.h"
#include "MapEngine/Resource/LineShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "base/math/MatrixInterface.h"

namespace qel {

namespace {
constexpr double kPi = 3.14159265358979323846;
const float kCoordinates[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};

template <typename T>
std::shared_ptr<T> shaderOf(ViewContext* view, ShaderId id) {
  const auto& manager = view ? view->getShaderManager() : nullptr;
  return manager ? std::dynamic_pointer_cast<T>(manager->getShader(id)) : nullptr;
}

float densityOf(MapEngineContext* context) {
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  return state ? state->densityScale : 1.0f;
}
}  // namespace

CircleObjectData::CircleObjectData(MapEngineContext* context) : engineContext(context) {}

CircleObjectData::~CircleObjectData() { radiusLabel.reset(); }

void CircleObjectData::setCenterAndRadius(const Vector2<double>& c, float r) {
  center = c;
  // A move alone stops here: the quad is relative to the centre, and the label text depends on the
  // radius alone.
  if (r == radius) return;
  radius = r;
  radiusLabel.reset();
  geometry = {-r, r, -r, -r, r, r, r, -r};
  pointCount = 4;
}

void CircleObjectData::setRadiusLabelVisible(bool visible) { radiusVisible = visible; }

void CircleObjectData::releaseGL() { radiusLabel.reset(); }

float CircleObjectData::getArea() {
  const float r2 = radius * radius;
  return static_cast<float>(static_cast<double>(r2) * kPi);
}

void CircleObjectData::prepare(ViewContext* view) {
  if (!radiusVisible || !view) return;
  const Vector2<float> start = view->getCamera().worldToLocal(center);
  // Turns against the camera's rotation so the line keeps its direction on the screen; at angle 0
  // it runs along +x.
  const double theta = -static_cast<double>(view->getCamera().getRotationAngle()) * kPi / 180.0;
  const float c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
  linePositions[0] = start;
  linePositions[1] = Vector2<float>(start.x + c * radius, start.y + s * radius);
  lineTexCoords[0] = Vector2<float>(0.0f, 0.0f);
  // Texture x runs from 0 to the radius, which puts the dash lengths of drawRadiusLine in the same
  // units as the line.
  lineTexCoords[1] = Vector2<float>(radius, 0.0f);
  if (!radiusLabel) {
    auto holder = std::make_shared<EngineContextHolder>();
    holder->engine = engineContext;
    radiusLabel = std::make_unique<POILabel>(holder, nullptr, false);
    char text[80];
    // Whole metres; a radius beyond int range is printed without converting it.
    if (std::fabs(radius) < 2147483648.0f) {
      std::snprintf(text, sizeof text, "%d m", static_cast<int>(radius));
    } else {
      std::snprintf(text, sizeof text, "%.0f m", static_cast<double>(radius));
    }
    radiusLabel->setText(text, std::string());
    std::shared_ptr<QELStyleCache> styles = engineContext ? engineContext->getStyleCache() : nullptr;
    if (styles) radiusLabel->setStyle(styles->getCircleLabelStyle());
    radiusLabel->setState(POILabel::LABEL_RENDERING);
  }
  // Halfway along the line, refreshed on each call because the camera may have turned: centre
  // (100, 0), radius 40 and angle 0 give (120, 0).
  radiusLabel->position = Vector2<double>(center.x + std::cos(theta) * radius * 0.5,
                                          center.y + std::sin(theta) * radius * 0.5);
  // A new label starts in LABEL_RENDERING, so its vertices wait until it is ready; a label without
  // vertices is skipped by drawRadiusLabel.
  if (radiusLabel->getState() == POILabel::LABEL_READY) {
    radiusLabel->buildVertices(view, nullptr);
    radiusLabel->updateBounds(view);
  }
}

void CircleObjectData::draw(ViewContext* view) {
  // The negated comparison refuses NaN as well as zero and negative radii; the outline step below
  // divides by the radius.
  if (state != kReady || !(radius > 0.0f) || !view || geometry.size() < 8) return;
  auto circle = shaderOf<CircleShader>(view, SHADER_CIRCLE);
  if (!circle) return;
  view->useProgram(circle);
  view->pushMatrix();
  const Vector2<float> local = view->getCamera().worldToLocal(center);
  view->translate(local.x, local.y, 0.0f);
  view->uploadMVPMatrix();
  holdAttribConstant(*circle, circle->alphaLocation, 1.0f);
  circle->setPositionPointer(geometry.data(), 2);
  circle->setCoordinatePointer(kCoordinates, 2);
  holdAttribConstant4(*circle, circle->colorLocation, fillColor.data());
  const float pixel = view->getPixelWorldSizeX();
  // The outline's inner edge as a share of the radius: 2 pixels of 0.5 units on a radius of 10
  // give 1 - 1/10 = 0.9.
  holdAttribConstant(*circle, circle->outlinewidthLocation, 1.0f - strokeWidth * pixel / radius);
  holdAttribConstant4(*circle, circle->outlinecolorLocation, strokeColor.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The line's points are already in local coordinates, so the translation must be gone before
  // they are drawn.
  view->popMatrix();
  if (radiusVisible) {
    drawRadiusLine(view);
    drawRadiusLabel(view);
  }
}

void CircleObjectData::drawRadiusLine(ViewContext* view) {
  auto line = shaderOf<LineShader>(view, SHADER_LINE);
  if (!line) return;
  view->useProgram(line);
  view->uploadMVPMatrix();
  holdAttribConstant(*line, line->alphaLocation, 1.0f);
  line->setPositionPointer(linePositions, 2);
  line->setTexCoordPointer(lineTexCoords, 2);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  line->setConstantColor(grey);
  const float d = densityOf(engineContext);
  // World length of one density-scaled pixel: density 2 with 0.5 units a pixel gives 1, so the
  // pattern is 5, 8, 8, 8 units.
  const float c = d * view->getPixelWorldSizeX();
  if (line->dashlineLocation >= 0) glUniform4f(line->dashlineLocation, 5.0f * c, 8.0f * c, 8.0f * c, 8.0f * c);
  glLineWidth(d);
  glDrawArrays(GL_LINE_STRIP, 0, 2);
  // Line width is global GL state, so it is put back for later drawing.
  glLineWidth(1.0f);
}

void CircleObjectData::drawRadiusLabel(ViewContext* view) {
  if (!radiusLabel || !radiusLabel->hasVertices()) return;
  auto poi = shaderOf<TextureVertexPoiShader>(view, SHADER_TEXTURE_VERTEX_POI);
  if (!poi) return;
  view->useProgram(poi);
  poi->setConstantFadeAlpha(1.0f);
  holdAttribConstant(*poi, poi->usePremultipliedAlphaTextureLocation, -1.0f);
  view->matrixMode(math::MatrixInterface::kProjection);
  view->pushMatrix();
  view->loadIdentity();
  // Pixel coordinates with the origin at the top left and y downwards.
  view->ortho(0.0f, static_cast<float>(view->getWidth()), static_cast<float>(view->getHeight()), 0.0f, -1.0f, 1.0f);
  view->matrixMode(math::MatrixInterface::kModelView);
  view->pushMatrix();
  view->loadIdentity();
  view->uploadMVPMatrix();
  radiusLabel->draw(view, nullptr);
  view->popMatrix();
  view->matrixMode(math::MatrixInterface::kProjection);
  view->popMatrix();
  // draw pushes without choosing a mode, so the model-view stack must be left selected.
  view->matrixMode(math::MatrixInterface::kModelView);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (view->getShaderManager()) view->getShaderManager()->currentShader().reset();
}

}  // namespace qel
