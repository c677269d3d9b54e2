/*
 * Keeps a bounded queue of point pairs and draws them as discs, then heading strokes, then
 * optional lines joining the two points. addPair() drops the oldest pairs to make room, and draw()
 * walks from oldest to newest, so newer pairs are painted later. The passes are grouped by shader,
 * which limits program changes to two per draw. Discs and strokes are tested point by point for
 * validity and view bounds, while a line needs both of its points valid.
 */
#include "mapview/MMRenderer/MMRPointRenderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <memory>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/CircleShader.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"

namespace qel {

namespace {
// The colour is copied into the entry, so a queued point keeps the one it was added with.
MMRPointRenderer::PointEntry toEntry(const MMR_Point& p, const MMRColor& color) {
  MMRPointRenderer::PointEntry e;
  e.x = p.pos.x;
  e.y = p.pos.y;
  e.heading = p.angle;
  e.radius = p.radius;
  e.color = color;
  e.valid = p.valid;
  return e;
}

void setConstantAttrib1(GLint location, float value) {
  if (location < 0) return;
  glDisableVertexAttribArray(static_cast<GLuint>(location));
  glVertexAttrib1f(static_cast<GLuint>(location), value);
}

// Four-component form of the helper above, with the same rule for a negative location.
void setConstantAttrib4(GLint location, float r, float g, float b, float a) {
  if (location < 0) return;
  glDisableVertexAttribArray(static_cast<GLuint>(location));
  glVertexAttrib4f(static_cast<GLuint>(location), r, g, b, a);
}
}  // namespace

MMRPointRenderer::MMRPointRenderer()
    : square{-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f}, segment{0.0f, 0.0f, 0.0f, 1.0f} {}

void MMRPointRenderer::addPair(const MMR_Point& first, const MMRColor& firstColor, const MMR_Point& second,
                               const MMRColor& secondColor) {
  // Without this return a limit of zero would never end the loop below, since a size of 0 is still
  // >= 0, and it would pop from an empty queue. With a limit of 3 and three pairs stored, one is
  // popped and the push brings the count back to 3.
  if (maxPairs == 0) return;
  while (pairs.size() >= maxPairs) pairs.pop_front();
  pairs.push_back({toEntry(first, firstColor), toEntry(second, secondColor)});
}

void MMRPointRenderer::draw(const MMRDrawContext& ctx) {
  ViewContext& view = *ctx.view;
  const auto& manager = view.getShaderManager();
  if (!manager || pairs.empty()) return;
  Camera& camera = view.getCamera();
  const float f = ctx.pixelScale;

  auto circle = std::dynamic_pointer_cast<CircleShader>(manager->getShader(SHADER_CIRCLE));
  auto color = std::dynamic_pointer_cast<ColorShader>(manager->getShader(SHADER_COLOR));
  // Both shaders are required up front, so a draw never shows discs without their headings.
  if (!circle || !color) return;

  view.useProgram(circle);
  circle->setPositionPointer(square, 2);
  circle->setCoordinatePointer(square, 2);
  setConstantAttrib1(circle->alphaLocation, 1.0f);
  // Ring thickness in world units, with densities below 1 counted as 1. A density of 2 and a
  // pixelWorldSize of 0.5 give 1.0.
  const float ringWidth = std::max(ctx.densityScale, 1.0f) * ctx.pixelWorldSize;
  auto drawDisc = [&](const PointEntry& p) {
    if (!p.valid || !ctx.contains({p.x, p.y})) return;
    const Vector2<float> local = camera.worldToLocal({p.x, p.y});
    view.pushMatrix();
    view.translate(local.x, local.y, 0.0f);
    // Scaling by f ties the disc to screen size, unlike the accuracy circle below, which is scaled
    // by the point's radius in world units.
    view.scale(4.0f * f, 4.0f * f, 1.0f);
    view.uploadMVPMatrix();
    // Both outline attributes are set again for each disc because the accuracy circle of the
    // previous point may have changed them.
    setConstantAttrib1(circle->outlinewidthLocation, 0.75f);
    setConstantAttrib4(circle->outlinecolorLocation, 0.0f, 0.0f, 0.0f, 0.5f);
    const float rgba[4] = {p.color.r, p.color.g, p.color.b, p.color.a};
    circle->setConstantColor(rgba);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    view.popMatrix();
    if (accuracyCircles && p.radius > 0) {
      const float r = static_cast<float>(p.radius);
      view.pushMatrix();
      view.translate(local.x, local.y, 0.0f);
      view.scale(r, r, 1.0f);
      view.uploadMVPMatrix();
      // The width is turned into a fraction of the radius: with r = 50 and a ring of 1 the value
      // is 0.98, so the ring keeps its thickness whatever the radius.
      setConstantAttrib1(circle->outlinewidthLocation, 1.0f - ringWidth / r);
      setConstantAttrib4(circle->outlinecolorLocation, 0.3f, 0.3f, 1.0f, 0.5f);
      // The fill has zero alpha, leaving the colour to the outline.
      const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      circle->setConstantColor(clear);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      view.popMatrix();
    }
  };
  for (const PairEntry& pair : pairs) {
    // The second point goes first, so that the first point's disc is painted over it where they
    // overlap.
    drawDisc(pair.second);
    drawDisc(pair.first);
  }

  view.useProgram(color);
  setConstantAttrib1(color->alphaLocation, 1.0f);
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  color->setConstantColor(black);
  glLineWidth(ctx.densityScale);
  // The segment runs from (0, 0) to (0, 1), so a heading of zero points along +y. One pointer and
  // one colour serve all the strokes.
  color->setPositionPointer(segment, 2);
  auto drawHeading = [&](const PointEntry& p) {
    if (!p.valid || !ctx.contains({p.x, p.y})) return;
    const Vector2<float> local = camera.worldToLocal({p.x, p.y});
    view.pushMatrix();
    view.translate(local.x, local.y, 0.0f);
    // The sign is flipped because a positive turn about z runs counterclockwise, while headings
    // here grow clockwise from +y.
    view.rotate(-p.heading, 0.0f, 0.0f, 1.0f);
    // Three times the disc's factor of 4, so the stroke reaches well beyond the disc's edge.
    view.scale(12.0f * f, 12.0f * f, 1.0f);
    view.uploadMVPMatrix();
    glDrawArrays(GL_LINES, 0, 2);
    view.popMatrix();
  };
  for (const PairEntry& pair : pairs) {
    drawHeading(pair.first);
    drawHeading(pair.second);
  }

  if (pairLines) {
    const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    color->setConstantColor(grey);
    glLineWidth(ctx.densityScale);
    bool haveReference = false;
    double refX = 0.0;
    double refY = 0.0;
    for (const PairEntry& pair : pairs) {
      // One invalid point drops the line, though the other point still has its disc and stroke.
      if (!pair.first.valid || !pair.second.valid) continue;
      // The first pair with two valid points supplies the reference for all lines of this draw.
      // Offsets from it are taken in double before narrowing: with a reference of 10000000, an x
      // of 10000003.5 is stored as 3.5, where a direct float would round it to 10000004.
      if (!haveReference) {
        refX = pair.first.x;
        refY = pair.first.y;
        haveReference = true;
      }
      const float line[4] = {static_cast<float>(pair.first.x - refX), static_cast<float>(pair.first.y - refY),
                             static_cast<float>(pair.second.x - refX), static_cast<float>(pair.second.y - refY)};
      const Vector2<float> local = camera.worldToLocal({refX, refY});
      view.pushMatrix();
      view.translate(local.x, local.y, 0.0f);
      view.uploadMVPMatrix();
      // line lives for this iteration only, so the pointer must be set and drawn before the next
      // pair.
      color->setPositionPointer(line, 2);
      glDrawArrays(GL_LINES, 0, 2);
      view.popMatrix();
    }
  }
}

}  // namespace qel
