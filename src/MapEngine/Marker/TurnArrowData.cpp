/*
 * Turns maneuvers into textured arrow meshes and draws those in view. selectTurnArrows filters the
 * arrows by progress and visible bounds, and for one whose width is out of date it makes a path
 * along the route or a U shape, thins it and has buildMesh stroke it. drawTurnArrows then draws
 * the selected meshes. Paths and meshes are in floats relative to the route's origin, which
 * drawing adds back through the matrix.
 */
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/RouteLineObjectData.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RouteLineShader.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/Util/MeshBuilder.h"
#include "MapEngine/Util/RouteLineTessellator.h"
#include "base/Log.h"

namespace qel {

namespace {

using V2 = Vector2<float>;

bool validPoint(const RouteLineRenderData& d, int32_t p) {
  return p >= 0 && static_cast<size_t>(p) < d.points.size() && d.points.size() == d.pointDistances.size();
}

// Thins a path of three or more points, keeping its ends.
std::vector<V2> simplified(const std::vector<V2>& path, float tolerance) {
  if (path.size() < 3 || path.size() > 32767) return path;
  // Indices are shorts, hence the size limit above; the ordered set drops repeats and returns the
  // kept points in path order.
  std::set<short> kept{0, static_cast<short>(path.size() - 1)};
  subdividePolyline(path, 0, static_cast<short>(path.size() - 1), kept, tolerance);
  std::vector<V2> out;
  out.reserve(kept.size());
  for (short i : kept) out.push_back(path[static_cast<size_t>(i)]);
  return out;
}

}  // namespace

void TurnArrowData::buildMesh(const std::vector<V2>& path, float width, float length, float headSize,
                              const TurnArrowTexRects& rects) {
  if (!(width > 0.0f)) return;
  RouteLineTessellator tessellator;
  std::vector<V2> p, n;
  std::vector<Vector2<double>> side;
  // No caps: the last two vertices are the end's cross-section the head sits on.
  if (!tessellator.tessellate(path, 0, 0, 1, p, n, &side, nullptr) || p.size() < 2) return;
  // The members are replaced only once tessellation has succeeded, so a failure leaves the earlier
  // mesh whole.
  positions = std::move(p);
  normals = std::move(n);
  const float* body = rects.rect[2];
  texCoords.clear();
  texCoords.reserve(positions.size() + 4);
  for (const Vector2<double>& s : side) {
    texCoords.push_back(s.x > 0.5 ? V2(body[2], body[3]) : V2(body[0], body[1]));
  }
  const size_t N = positions.size();
  const V2 P = positions[N - 1];
  const V2 na = normals[N - 2], nb = normals[N - 1];
  // Drawing sets the line width uniform to half the arrow width, so the head's normals are scaled
  // up to reach headSize instead: with width 20 and headSize 15, F is 1.5 and 10 * 1.5 = 15 on
  // each side.
  const float F = headSize / (width * 0.5f);
  // The last normal turned a quarter counter-clockwise, which points along the travel: heading +x,
  // the right-hand normal (0, -1) gives (1.25 * headSize, 0).
  const V2 m(-1.25f * headSize * nb.y, 1.25f * headSize * nb.x);
  const float* base = rects.rect[1];
  const float* tip = rects.rect[0];
  // The head continues the same strip. Its base lies on the line of the body's last cross-section,
  // so the joining triangles have no area and the jump in texture coordinates doesn't show.
  positions.insert(positions.end(), {P, P, P + m, P + m});
  normals.insert(normals.end(), {na * F, nb * F, na * F, nb * F});
  texCoords.insert(texCoords.end(),
                   {V2(base[0], base[1]), V2(base[2], base[3]), V2(tip[0], tip[1]), V2(tip[2], tip[3])});
  // Recorded only on success: selectTurnArrows compares builtWidth, so a failed build is tried
  // again at the next selection.
  builtWidth = width;
  builtLength = length;
  builtHeadSize = headSize;
  meshValid = true;
}

std::vector<V2> buildArrowPath(const RouteLineRenderData& d, int32_t p, float length) {
  std::vector<V2> path;
  if (!validPoint(d, p)) return path;
  const auto& Pt = d.points;
  const auto& Lp = d.pointDistances;
  const double half = length * 0.5;
  // Backward from p until half a length is behind it, or to the route's start.
  int32_t from = 0;
  for (int32_t k = p; k >= 1; --k) {
    if (Lp[p] - Lp[k - 1] >= half) {
      const double seg = Lp[k] - Lp[k - 1];
      // With distances 0, 10, 30, p = 2 and length 30, half is 15 and t = (20 - 15) / 20 = 0.25,
      // so the path starts at distance 15. Coincident points would divide by zero, hence the test
      // on seg.
      const float t = seg > 0.0 ? static_cast<float>(((Lp[p] - Lp[k - 1]) - half) / seg) : 0.0f;
      path.push_back(Pt[k - 1] + (Pt[k] - Pt[k - 1]) * t);
      from = k;
      break;
    }
  }
  for (int32_t k = from; k < p; ++k) path.push_back(Pt[k]);
  path.push_back(Pt[p]);
  // Forward until half a length is ahead, or to the route's end.
  const int32_t last = static_cast<int32_t>(Pt.size()) - 1;
  for (int32_t j = p + 1; j <= last; ++j) {
    if (Lp[j] - Lp[p] >= half) {
      const double seg = Lp[j] - Lp[j - 1];
      const float t = seg > 0.0 ? static_cast<float>(((Lp[j] - Lp[p]) - half) / seg) : 0.0f;
      path.push_back(Pt[j] + (Pt[j - 1] - Pt[j]) * t);
      break;
    }
    path.push_back(Pt[j]);
  }
  return path;
}

std::vector<V2> buildUTurnPath(const RouteLineRenderData& d, int32_t p, float arrowLength, float arrowWidth) {
  if (arrowLength == 0.0f || d.points.size() < 2 || !validPoint(d, p)) return {};
  const auto& Pt = d.points;
  const V2 dir = (p == 0 ? Pt[1] - Pt[0] : Pt[p] - Pt[p - 1]).normalized();
  if (dir.x == 0.0f && dir.y == 0.0f) return {};
  const float back = 0.4f * arrowLength;
  const float side = 0.8f * arrowWidth;
  const V2 r(dir.y, -dir.x);  // right of travel
  const V2 B = Pt[p];
  // For length 100 and width 20, heading +x at (0, 0), this gives (-40, -16), (0, -16), (0, 16),
  // (-40, 16).
  return {B - dir * back + r * side, B + r * side, B - r * side, B - dir * back - r * side};
}

// Measures the turn between the incoming and outgoing directions: 0 is straight on, 180 a full
// reversal. For (0, 0), (10, 0), (0, 1) it is about 174 degrees, so the result is false and a
// U-turn maneuver gets the U shape.
bool isUTurnLinkSeperated(int32_t p, const RouteLineRenderData& d) {
  // At the route's ends one leg is missing: the regular arrow along the route.
  if (!validPoint(d, p) || p == 0 || static_cast<size_t>(p) + 1 >= d.points.size()) return true;
  const V2 A = d.points[p - 1], B = d.points[p], C = d.points[p + 1];
  if (B == A || B == C) {
    logAssertion(__FILE__, "isUTurnLinkSeperated", 808);
    return true;
  }
  if (A == C) return false;
  const V2 u = B - A, v = C - B;
  const double c = static_cast<double>(u.dot(v)) / (static_cast<double>(u.length()) * v.length());
  // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
  const double angle = std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
  return !(160.0 < angle && angle < 200.0);
}

// The returned pointers are borrowed from turnArrows and must not be used after that list changes.
std::vector<TurnArrowData*> RouteLineObjectData::selectTurnArrows(ViewContext* view) {
  std::vector<TurnArrowData*> list;
  if (!renderData || !view) return list;
  const RouteLineRenderData& d = *renderData;
  const double* v = view->getVisibleBounds();
  // Shifted in double to match the points; the order is low x, high x, high y, low y.
  const double box[4] = {v[0] - d.origin.x, v[1] - d.origin.x, v[2] - d.origin.y, v[3] - d.origin.y};
  const double half = arrowLength * 0.5;
  int count = 0;
  for (const auto& arrow : turnArrows) {
    // progressPointIndex must already be up to date for this frame; at -1 it hides no arrow.
    if (arrow->pointIndex < progressPointIndex) continue;
    if (!validPoint(d, arrow->pointIndex)) continue;
    const V2 c = d.points[arrow->pointIndex];
    if (!(std::fmin(c.x + half, box[1]) - std::fmax(c.x - half, box[0]) >= 0.0 &&
          std::fmin(c.y + half, box[2]) - std::fmax(c.y - half, box[3]) >= 0.0))
      continue;
    if (arrowWidth != arrow->builtWidth) {
      std::vector<V2> path;
      if (arrow->code == TurnArrowData::kUTurn && !isUTurnLinkSeperated(arrow->pointIndex, d)) {
        path = buildUTurnPath(d, arrow->pointIndex, arrowLength, arrowWidth);
      } else {
        path = buildArrowPath(d, arrow->pointIndex, arrowLength);
      }
      arrow->buildMesh(simplified(path, 0.1f * arrowWidth), arrowWidth, arrowLength, arrowHeadSize, arrowRects);
    }
    // An arrow in view uses up a place in maxCount even when its mesh could not be built.
    ++count;
    if (arrow->meshValid) list.push_back(arrow.get());
    if (arrowStyle.maxCount >= 0 && count >= arrowStyle.maxCount) break;
  }
  return list;
}

void RouteLineObjectData::drawTurnArrows(ViewContext* view, const std::vector<TurnArrowData*>& arrows, float h) {
  if (arrows.empty() || !renderData) return;
  const auto& manager = view->getShaderManager();
  auto shader = manager ? std::dynamic_pointer_cast<RouteLineShader>(manager->getShader(SHADER_ROUTE_LINE)) : nullptr;
  if (!shader) return;
  // The early returns come before any state change; from here on, culling and the matrix must be
  // put back at the end.
  glDisable(GL_CULL_FACE);
  view->useProgram(shader);
  view->pushMatrix();
  const V2 o = view->getCamera().worldToLocal(renderData->origin);
  view->translate(o.x, o.y, 0.0f);
  view->uploadMVPMatrix();
  glUniform1f(shader->linewidthLocation, arrowWidth * 0.5f);
  glActiveTexture(GL_TEXTURE0);
  // Nearest arrow last, over the others.
  auto drawAll = [&] {
    for (auto it = arrows.rbegin(); it != arrows.rend(); ++it) {
      const TurnArrowData& a = **it;
      shader->setPositionPointer(a.positions.data(), 2);
      shader->setNormalPointer(a.normals.data(), 2);
      shader->setTexCoordPointer(a.texCoords.data(), 2);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(a.positions.size()));
    }
  };
  if (h == 0.0f) {
    // A flat line: the shadow on the map and the arrows floating 10 dp above it.
    glBindTexture(GL_TEXTURE_2D, arrowShadowTexture);
    glUniform1f(shader->useColorIndexLocation, 0.0f);
    glUniform1f(shader->heightLocation, 0.0f);
    drawAll();
    // For example, pixel size 0.5, density 3 and tilt sine 0.6 give 0.5 * 3 * 0.6 * 10 = 9. A
    // raised line skips this branch, shadow included, and keeps the height passed in.
    h = view->getPixelWorldSizeX() * view->getDensityScale() * view->getCamera().getTiltSine() * 10.0f;
  }
  glBindTexture(GL_TEXTURE_2D, arrowTexture);
  glUniform1f(shader->useColorIndexLocation, 0.0f);
  glUniform1f(shader->heightLocation, h);
  drawAll();
  // Culling is switched on whatever its state was before the call.
  glEnable(GL_CULL_FACE);
  view->popMatrix();
}

}  // namespace qel
