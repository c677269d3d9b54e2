/*
 * Draws a filled disc as a single square whose corners carry unit coordinates, leaving the round
 * edge and the gradient to the shader. The setters change the options under the item's mutex and
 * mark the item dirty when a value differs; the gradient setter does so without comparing.
 * synchronize then turns the options into what drawDisc needs: corner offsets, four colours and
 * four stops. drawDisc reads only that copy, so a changed option shows after the next synchronize.
 */
#include "MapEngine/Marker/CircleMaskItem.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/CircleGradientShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "base/coord/GreatCircle.h"
#include "base/math/MatrixInterface.h"

namespace qel {

namespace {
constexpr double kHalfWorld = 20037508.342789244;
constexpr double kEarthRadius = 6378137.0;

std::array<float, 4> toFloats(const Color<unsigned char>& c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// Each vertex carries its place on the unit square; the shader cuts the disc out of it.
const float kUnitSquare[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
}  // namespace

// Null options are replaced by defaults, so that the setters have an object to write to.
CircleMaskItem::CircleMaskItem(MarkerMask* ownerMask, std::unique_ptr<QELMaskCircleOptions> itemOptions)
    : MaskItem(ownerMask, itemOptions ? std::move(itemOptions) : std::make_unique<QELMaskCircleOptions>()) {}

std::unique_ptr<MaskRenderObject> CircleMaskItem::createRenderObject(MarkerRenderObjectDataObserver*) {
  return std::make_unique<CircleMaskRenderObject>();
}

void CircleMaskItem::setPosition(const Vector2<double>& center) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  Vector2<double>& field = optionsAs<QELMaskCircleOptions>().center;
  if (field.x == center.x && field.y == center.y) return;
  field = center;
  markDirty();
}

void CircleMaskItem::setRadius(float radius) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  float& field = optionsAs<QELMaskCircleOptions>().radius;
  if (field == radius) return;
  field = radius;
  markDirty();
}

void CircleMaskItem::setFillColor(const Color<unsigned char>& color) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  Color<unsigned char>& field = optionsAs<QELMaskCircleOptions>().fillColor;
  if (field == color) return;
  field = color;
  markDirty();
}

void CircleMaskItem::setFillGradient(std::vector<QELGradientStop> gradient) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  optionsAs<QELMaskCircleOptions>().fillGradient = std::move(gradient);
  markDirty();
}

void CircleMaskRenderObject::synchronize(MaskItem& base) {
  // The cast holds because CircleMaskItem creates this kind of render object for itself.
  const QELMaskCircleOptions& o = static_cast<CircleMaskItem&>(base).circleOptions();
  center[0] = o.center.x;
  center[1] = o.center.y;
  radius = o.radius;
  // The ground radius in Mercator metres at the centre's latitude: walk it due east on the sphere.
  const double lon = o.center.x * 180.0 / kHalfWorld;
  // Inverse Mercator: y = 0 gives atan(1) = 45 degrees, doubled to 90, less 90, so latitude 0.
  const double lat = std::atan(std::exp(o.center.y / kEarthRadius)) * 360.0 / M_PI - 90.0;
  const Point2d east = destinationPoint(Point2d{lon, lat}, radius, M_PI / 2.0);
  // Mercator stretches with latitude, so at 60 degrees a 100 m radius becomes about 200 here.
  const float g = static_cast<float>(std::fabs(east.x * kHalfWorld / 180.0 - o.center.x));
  // Offsets from the centre, in the corner order of kUnitSquare; the two must change together.
  vertices = {Vector2<float>(-g, g), Vector2<float>(-g, -g), Vector2<float>(g, g), Vector2<float>(g, -g)};

  if (o.fillGradient.empty()) {
    colors.fill(toFloats(o.fillColor));
    stops.fill(1.0f);
    return;
  }
  // Stops past the fourth are dropped, and unused slots take the last colour at 1.0: stops at 0
  // and 0.6 become 0, 0.6, 1, 1. The list is not empty here, so used - 1 is a valid index.
  const size_t used = std::min<size_t>(o.fillGradient.size(), 4);
  for (size_t k = 0; k < 4; ++k) {
    if (k < used) {
      colors[k] = toFloats(o.fillGradient[k].color);
      stops[k] = o.fillGradient[k].position;
    } else {
      colors[k] = toFloats(o.fillGradient[used - 1].color);
      stops[k] = 1.0f;
    }
  }
}

void CircleMaskRenderObject::drawDisc(ViewContext* view) {
  if (!view) return;
  auto shader =
      std::dynamic_pointer_cast<CircleGradientShader>(view->getShaderManager()->getShader(SHADER_CIRCLE_GRADIENT));
  if (!shader) return;
  view->useProgram(shader);
  view->matrixMode(math::MatrixInterface::kModelView);
  view->pushMatrix();
  const Vector2<float> local = view->getCamera().worldToLocal(Vector2<double>(center[0], center[1]));
  view->translate(local.x, local.y, 0.0f);
  view->uploadMVPMatrix();
  // The vertex data lies in client memory; with a buffer bound, GL would take the pointers as
  // offsets into it.
  unbindBuffers();
  shader->setPositionPointer(vertices.data(), 2);
  shader->setCoordinatePointer(kUnitSquare, 2);
  glUniform4fv(shader->colorLocation, 4, colors[0].data());
  glUniform1fv(shader->stopLocation, 4, stops.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertices.size()));
  view->popMatrix();
}

}  // namespace qel
