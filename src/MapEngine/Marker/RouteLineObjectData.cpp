/*
 * Keeps one route line's styles, textures and visible parts, and draws the line with its direction
 * indicators and turn arrows. Style setters only build surfaces; prepare uploads them, works out
 * which point ranges are on screen and converts dp sizes to world units, so it has to run before
 * draw. draw paints the line first, because that pass splits the route at the progress position
 * and gathers the indicators of the part still ahead. Positions are kept relative to the route's
 * origin, and the ranges run in route order, which the indicator cursor depends on.
 */
#include "MapEngine/Marker/RouteLineObjectData.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RouteLineShader.h"
#include "MapEngine/Resource/TextureShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"

namespace qel {

namespace {

// Indicator quads are addressed by 16-bit indices (four vertices each).
constexpr size_t kMaxIndicatorQuads = 16384;

// Gives null for a missing view or manager, and also when the shader under that id has another
// type, so callers only test the result.
template <typename T>
std::shared_ptr<T> shaderOf(ViewContext* view, int id) {
  const auto& manager = view ? view->getShaderManager() : nullptr;
  return manager ? std::dynamic_pointer_cast<T>(manager->getShader(id)) : nullptr;
}

// A handle of 0 means not uploaded. The surface is kept after the upload, so the texture can be
// made again once its handle is back at 0.
void uploadIfMissing(const std::shared_ptr<Surface>& surface, uint32_t& texture) {
  if (!surface || texture != 0) return;
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  texture = uploadSurfaceTexture(surface, parameters);
}

// The box is ordered left, right, top, bottom. Touching counts as overlap: a link spanning x 10 to
// 20 against a box from 20 to 40 gives 20 - 20 = 0 and passes.
bool boxesOverlap(const RouteLinkRecord& link, const double* box) {
  return std::fmin(link.maxX, box[1]) - std::fmax(link.minX, box[0]) >= 0.0 &&
         std::fmin(link.maxY, box[2]) - std::fmax(link.minY, box[3]) >= 0.0;
}

}  // namespace

// The bounds start inside out, so no link overlaps them and the first real view bounds count as a
// change.
RouteLineObjectData::RouteLineObjectData() : visibleBounds{DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX} {}

// Deletes GL textures, so a GL context has to be current when an object still holding some is
// destroyed.
RouteLineObjectData::~RouteLineObjectData() { deleteTextures(); }

void RouteLineObjectData::deleteTextures() {
  deleteTexture(lineStyleTexture);
  deleteTexture(arrowTexture);
  deleteTexture(arrowShadowTexture);
  deleteTexture(indicatorTexture);
}

// Only the textures go; the surfaces stay, so prepare can upload them again without the styles
// being set anew.
void RouteLineObjectData::releaseGL() { deleteTextures(); }

void RouteLineObjectData::setRenderData(std::shared_ptr<RouteLineRenderData> data,
                                        const std::vector<RouteManeuver>& maneuvers) {
  renderData = std::move(data);
  // Progress belongs to the former route's points. With -1, drawLine treats the position as lying
  // before the opposite point until positionAtDistance finds a segment.
  progressPointIndex = -1;
  progress = 0.0f;
  turnArrows.clear();
  turnArrows.reserve(maneuvers.size());
  for (const RouteManeuver& m : maneuvers) {
    auto arrow = std::make_unique<TurnArrowData>();
    arrow->pointIndex = m.pointIndex;
    arrow->code = static_cast<int16_t>(m.code);
    turnArrows.push_back(std::move(arrow));
  }
  // Created once and reused for later routes, which lets prepare use it without a check whenever
  // render data is present.
  if (!indicatorGeometry) indicatorGeometry = std::make_unique<DirectionIndicatorGeometry>();
  geometryDirty = true;
}

void RouteLineObjectData::setLineStyle(const MarkerRouteLineStyle& style, float density) {
  // The outline lies on both sides, so a width of 8 with an outline of 1 gives 10.
  lineWidthDp = style.width + 2.0f * style.outlineWidth;
  // In pixels: a height of 2.4 at density 2 is 4.8, stored as 4. A lift below one pixel becomes 0,
  // which turns off both the raised line and its shadow.
  const float lift = style.height * density;
  // Truncated; NaN, negative and out-of-range lifts never reach the conversion.
  heightPx = lift > 0.0f ? static_cast<int32_t>(std::min(lift, 1.0e6f)) : 0;
  glowEffect = style.glowEffect;
  lineStyleSurface = buildLineStyleSurface(style, density);
  deleteTexture(lineStyleTexture);
}

void RouteLineObjectData::setTurnArrowStyle(const MarkerTurnArrowStyle& style, float density) {
  arrowStyle = style;
  // Fills arrowRects along with the surface, so the two have to be renewed together.
  arrowSurface = buildTurnArrowSurface(arrowStyle, density, arrowRects);
  deleteTexture(arrowTexture);
  arrowShadowSurface = buildTurnArrowShadowSurface(arrowStyle, density);
  deleteTexture(arrowShadowTexture);
}

void RouteLineObjectData::setDirectionIndicatorStyle(const MarkerDirectionIndicatorStyle& style) {
  // Size, interval and alpha are taken over even when the image is rejected below.
  indicatorStyle = style;
  // An unusable image keeps the previous indicator texture.
  if (std::shared_ptr<Surface> surface = buildDirectionIndicatorSurface(style.image)) {
    indicatorSurface = std::move(surface);
    deleteTexture(indicatorTexture);
  }
}

void RouteLineObjectData::prepare(ViewContext* view, int32_t) {
  if (!renderData || !view) return;
  const double* v = view->getVisibleBounds();
  const double ox = renderData->origin.x, oy = renderData->origin.y;
  // The view's bounds are moved into the route's local coordinates in double, since the link boxes
  // are compared with them there.
  const double local[4] = {v[0] - ox, v[1] - ox, v[2] - oy, v[3] - oy};
  bool boundsChanged = false;
  for (int i = 0; i < 4; ++i) {
    if (local[i] != visibleBounds[i]) boundsChanged = true;
  }
  if (boundsChanged) {
    for (int i = 0; i < 4; ++i) visibleBounds[i] = local[i];
  }
  uploadIfMissing(lineStyleSurface, lineStyleTexture);
  uploadIfMissing(arrowSurface, arrowTexture);
  uploadIfMissing(arrowShadowSurface, arrowShadowTexture);
  uploadIfMissing(indicatorSurface, indicatorTexture);
  if (boundsChanged || geometryDirty) computeVisibleRanges();
  // Leaves geometryDirty set, so a new route that is off screen keeps its pending rebuild until
  // some part of it becomes visible.
  if (visibleRanges.empty()) return;

  CameraState& camera = view->getCameraState();
  // Combines both levels into one number: level 12 with sublevel 34 gives 12034. Zooming changes
  // the world size of a dp, so a new key forces the sizes and indicators to be computed again.
  const int32_t key = static_cast<int32_t>(camera.getLevel()) * 1000 + static_cast<int32_t>(camera.getSubLevel());
  if (key != levelKey || boundsChanged || geometryDirty) {
    // World units per dp at the current zoom; the sizes below are dp values multiplied by it.
    const float B = view->getPixelWorldSizeX() * view->getDensityScale();
    lineWidth = B * lineWidthDp;
    // Each size straight from its own dp value: an arrow width of 0 leaves the
    // length and head usable (and a zero-width arrow is simply not drawn).
    arrowWidth = B * (arrowStyle.width + 2.0f * arrowStyle.outlineWidth);
    arrowLength = B * arrowStyle.length;
    arrowHeadSize = B * arrowStyle.outlineWidth / 1.414f + B * arrowStyle.headSize;
    indicatorSize = B * indicatorStyle.size;
    indicatorInterval = B * indicatorStyle.interval;
    levelKey = key;
    // Covers the whole stretch from the first visible point to the last, including hidden gaps;
    // collectIndicators later leaves out icons in those gaps.
    indicatorGeometry->build(renderData->points, renderData->pointDistances, visibleRanges.front().firstPoint,
                             visibleRanges.back().lastPoint, indicatorSize, indicatorInterval);
  }
  geometryDirty = false;
}

// Merges neighbouring visible links into ranges of point indices, both ends included. With links
// 0-5, 5-9, 9-14 and 14-20, of which only the middle two are visible, the result is the single
// range 5-20.
void RouteLineObjectData::computeVisibleRanges() {
  visibleRanges.clear();
  if (!renderData) return;
  int32_t open = -1;
  for (const RouteLinkRecord& link : renderData->links) {
    if (boxesOverlap(link, visibleBounds)) {
      if (open < 0) open = link.start;
      // A range never runs past the opposite point.
      if (oppositePointIndex >= 1 && link.end == oppositePointIndex) {
        // Splitting here lets drawLine give the part after the opposite point a colour of its own;
        // a visible link that follows opens a new range.
        visibleRanges.push_back(Range{open, link.end});
        open = -1;
      }
    } else if (open >= 0) {
      // The first hidden link after a visible one is drawn too.
      visibleRanges.push_back(Range{open, link.end});
      open = -1;
    }
  }
  // Closes a range that is still open when the route ends on a visible link.
  if (open >= 0 && !renderData->links.empty()) visibleRanges.push_back(Range{open, renderData->links.back().end});
}

// Finds the segment containing D and interpolates in it. Besides returning the position it sets
// progressPointIndex, which drawLine reads straight afterwards. With fewer than two points that
// index keeps its old value.
Vector2<float> RouteLineObjectData::positionAtDistance(double D, double* localDistance, Vector2<float>* direction) {
  const RouteLineRenderData& d = *renderData;
  const size_t n = std::min(d.worldPoints.size(), d.points.size());
  if (n < 2) {
    if (localDistance) *localDistance = 0.0;
    if (direction) *direction = Vector2<float>(0.0f, 0.0f);
    return n == 1 ? d.points[0] : Vector2<float>(0.0f, 0.0f);
  }
  // The interval test is half open, so a segment between two equal distances cannot match. The
  // search stops at the last segment, which therefore also takes a D at or beyond the route's end.
  size_t i = 0;
  while (i + 2 < n && !(d.worldDistances[i] <= D && D < d.worldDistances[i + 1])) ++i;
  const Vector2<double>& S = d.worldPoints[i];
  const Vector2<double>& E = d.worldPoints[i + 1];
  const double segment = (E - S).length();
  // For a segment starting at 100 with length 50, D = 125 gives 0.5. The clamp holds a D past the
  // end at the last point, and a zero-length segment yields its start instead of a division by
  // zero.
  const double t = segment > 0.0 ? std::clamp((D - d.worldDistances[i]) / segment, 0.0, 1.0) : 0.0;
  const Vector2<double> world = S + (E - S) * t;
  const Vector2<float> position(static_cast<float>(world.x - d.origin.x), static_cast<float>(world.y - d.origin.y));
  // Measured on the scale of pointDistances, not of D, because the indicator distances it is
  // compared with were built from pointDistances.
  if (localDistance) *localDistance = d.pointDistances[i] + (position - d.points[i]).length();
  if (direction) *direction = (d.points[i + 1] - d.points[i]).normalized();
  // The index of the segment's end point, the first route point still ahead.
  progressPointIndex = static_cast<int32_t>(i + 1);
  return position;
}

// The cursor is shared by successive calls, so the icons are walked once per draw. That needs
// ascending ranges and icons sorted by segment.
void RouteLineObjectData::collectIndicators(int32_t a, int32_t b, double fromDistance, size_t& cursor,
                                            std::vector<std::vector<uint16_t>>& lists) const {
  if (!indicatorGeometry) return;
  const auto& icons = indicatorGeometry->icons;
  std::vector<uint16_t> indices;
  for (; cursor < icons.size(); ++cursor) {
    const DirectionIndicatorGeometry::Icon& icon = icons[cursor];
    // Stops without advancing, so this icon is still there for the next range.
    if (icon.segment > b) break;
    // Icons before the range or not beyond fromDistance are skipped. The last quad allowed, 16383,
    // ends at index 4 * 16383 + 3 = 65535, the largest a 16-bit index can hold.
    if (icon.segment < a || !(icon.distance > fromDistance) || cursor >= kMaxIndicatorQuads) continue;
    const uint16_t k = static_cast<uint16_t>(4 * cursor);
    // Two triangles per quad: icon 5 starts at vertex 20 and yields 20, 22, 21 and 22, 23, 21.
    for (uint16_t o : {0, 2, 1, 2, 3, 1}) indices.push_back(static_cast<uint16_t>(k + o));
  }
  if (!indices.empty()) lists.push_back(std::move(indices));
}

void RouteLineObjectData::draw(ViewContext* view) {
  if (!renderData || visibleRanges.empty() || !view) return;
  Camera& camera = view->getCamera();
  // The lift in world units follows the camera's tilt: 4 pixels at 0.5 units per pixel and a sine
  // of 0.5 give 1, and an untilted view gives 0.
  const float h = view->getPixelWorldSizeX() * camera.getTiltSine() * static_cast<float>(heightPx);
  const float lineHeight = heightPx >= 1 ? h : 0.0f;
  // The line's draw collects the indicators of its remaining part.
  std::vector<std::vector<uint16_t>> indicators;
  // Has to come first, since the indicator lists stay empty without it; a missing line texture
  // therefore hides the indicators too.
  if (lineStyleTexture != 0) drawLine(view, lineHeight, indicators);
  if (showDirectionIndicator && indicatorTexture != 0) drawDirectionIndicators(view, indicators, lineHeight);
  if (showTurnArrow && arrowTexture != 0 && arrowShadowTexture != 0) {
    drawTurnArrows(view, selectTurnArrows(view), lineHeight);
  }
}

void RouteLineObjectData::drawLine(ViewContext* view, float height, std::vector<std::vector<uint16_t>>& indicators) {
  auto shader = shaderOf<RouteLineShader>(view, 6);
  if (!shader) return;
  const RouteLineRenderData& d = *renderData;
  const auto& V = d.pointVertexIndex;
  const GLint vertexCount = static_cast<GLint>(d.vertexPositions.size());
  view->useProgram(shader);
  view->pushMatrix();
  const Vector2<float> o = view->getCamera().worldToLocal(d.origin);
  view->translate(o.x, o.y, 0.0f);
  view->uploadMVPMatrix();
  glActiveTexture(GL_TEXTURE0);
  // Culling is switched on again at the end, whatever it was before; the only early return lies
  // above.
  glDisable(GL_CULL_FACE);
  glBindTexture(GL_TEXTURE_2D, lineStyleTexture);
  glUniform1f(shader->linewidthLocation, lineWidth * 0.5f);
  auto pointAtRoute = [&] {
    shader->setPositionPointer(d.vertexPositions.data(), 2);
    shader->setNormalPointer(d.vertexNormals.data(), 2);
    shader->setTexCoordPointer(d.vertexTexCoords.data(), 2);
  };
  pointAtRoute();
  // Draws the strip's vertices first .. last inclusive, kept inside the strip.
  auto strip = [&](GLint first, GLint last) {
    first = std::max(first, 0);
    last = std::min(last, vertexCount - 1);
    // A triangle strip needs at least three vertices, so shorter pieces are skipped.
    if (last - first + 1 >= 3) glDrawArrays(GL_TRIANGLE_STRIP, first, last - first + 1);
  };
  // Gives the first vertex of a point, or vertexCount for a point past the end. A range's last
  // vertex is thus vertexOf(lastPoint + 1) - 1, which also holds for the route's final point.
  auto vertexOf = [&](int32_t point) -> GLint {
    if (point < 0) return 0;
    return static_cast<size_t>(point) < V.size() ? static_cast<GLint>(V[point]) : vertexCount;
  };
  const double L = d.worldDistances.empty() ? 0.0 : d.worldDistances.back();
  // progress is a percentage: 25 on a route of 8000 gives 2000.
  const double P = progress / 100.0 * L;
  auto W = [&](int32_t i) { return d.worldDistances[std::clamp<size_t>(i, 0, d.worldDistances.size() - 1)]; };
  auto Lp = [&](int32_t i) { return d.pointDistances[std::clamp<size_t>(i, 0, d.pointDistances.size() - 1)]; };

  // The shadow is the same strip drawn at height 0, before the raised line, so the line is painted
  // after it.
  if (heightPx >= 1) {
    glUniform1f(shader->useColorIndexLocation, 1.0f);
    glUniform1f(shader->colorIndexLocation, RouteRow::centre(RouteRow::kShadow));
    glUniform1f(shader->heightLocation, 0.0f);
    for (const Range& r : visibleRanges) strip(vertexOf(r.firstPoint), vertexOf(r.lastPoint + 1) - 1);
  }
  glUniform1f(shader->heightLocation, height);
  glUniform1f(shader->useColorIndexLocation, 1.0f);
  size_t cursor = 0;
  auto remainingColour = [&] {
    // With traffic shown, each vertex's own texture row picks the colour; otherwise a single row
    // applies to the whole strip.
    if (showTraffic) {
      glUniform1f(shader->useColorIndexLocation, 0.0f);
    } else {
      glUniform1f(shader->useColorIndexLocation, 1.0f);
      glUniform1f(shader->colorIndexLocation, RouteRow::centre(RouteRow::kBasic));
    }
  };
  for (const Range& r : visibleRanges) {
    const GLint first = vertexOf(r.firstPoint);
    const GLint end = vertexOf(r.lastPoint + 1);
    // Each range is wholly passed, contains the progress position, or lies wholly ahead. Passed
    // ranges collect no indicators; a later call steps over their icons.
    if (W(r.lastPoint) <= P) {
      glUniform1f(shader->useColorIndexLocation, 1.0f);
      glUniform1f(shader->colorIndexLocation, RouteRow::centre(RouteRow::kPassed));
      strip(first, end - 1);
    } else if (W(r.firstPoint) <= P) {
      double along = 0.0;
      Vector2<float> dir;
      const Vector2<float> at = positionAtDistance(P, &along, &dir);
      // Must follow positionAtDistance, which has just updated the index.
      const GLint j = vertexOf(progressPointIndex);
      glUniform1f(shader->useColorIndexLocation, 1.0f);
      glUniform1f(shader->colorIndexLocation, RouteRow::centre(RouteRow::kPassed));
      // Runs on to the end of the segment, beyond the progress position; the quad drawn below then
      // paints over the surplus.
      strip(first, j + 1);
      float r0 = RouteRow::centre(RouteRow::kBasic), r1 = r0;
      remainingColour();
      if (showTraffic && j >= 1 && j < vertexCount) {
        // The rows on either side of the join: j - 1 belongs to the cross-section before point p
        // and j to its own. With the glow effect the quad blends from one to the other, otherwise
        // it keeps the first.
        r0 = d.vertexTexCoords[j - 1].y;
        r1 = d.vertexTexCoords[j].y;
      }
      if (j >= 0 && j + 1 < vertexCount) {
        // Covers the passed colour from the progress position to point p's cross-section.
        const float r2 = glowEffect ? r1 : r0;
        const Vector2<float> quadPositions[4] = {at, at, d.vertexPositions[j], d.vertexPositions[j + 1]};
        // At the progress position the normals are the direction turned a quarter each way: (1, 0)
        // gives (0, 1) and (0, -1).
        const Vector2<float> quadNormals[4] = {Vector2<float>(-dir.y, dir.x), Vector2<float>(dir.y, -dir.x),
                                               d.vertexNormals[j], d.vertexNormals[j + 1]};
        const Vector2<float> quadTex[4] = {{0.0f, r0}, {1.0f, r0}, {0.0f, r2}, {1.0f, r2}};
        shader->setPositionPointer(quadPositions, 2);
        shader->setNormalPointer(quadNormals, 2);
        shader->setTexCoordPointer(quadTex, 2);
        glUniform1f(shader->colorIndexLocation, r0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The quad's arrays live only in this block, so the pointers go back to the route's
        // vertices before the next strip.
        pointAtRoute();
        if (!showTraffic) glUniform1f(shader->colorIndexLocation, RouteRow::centre(RouteRow::kBasic));
      }
      // Starts from the progress position, so icons in the passed part of this range are left out.
      collectIndicators(r.firstPoint, r.lastPoint, along, cursor, indicators);
      strip(j, end - 1);
    } else {
      // The part beyond the opposite point has its own colour until progress moves past that
      // point. As ranges are handled in route order, a range holding the progress position has
      // already updated the index.
      if (oppositePointIndex >= 1 && r.firstPoint >= oppositePointIndex && progressPointIndex <= oppositePointIndex) {
        glUniform1f(shader->useColorIndexLocation, 1.0f);
        glUniform1f(shader->colorIndexLocation, RouteRow::centre(RouteRow::kOpposite));
      } else {
        remainingColour();
      }
      collectIndicators(r.firstPoint, r.lastPoint, Lp(r.firstPoint), cursor, indicators);
      strip(first, end - 1);
    }
  }
  glEnable(GL_CULL_FACE);
  view->popMatrix();
}

void RouteLineObjectData::drawDirectionIndicators(ViewContext* view, const std::vector<std::vector<uint16_t>>& lists,
                                                  float height) {
  if (lists.empty() || !indicatorGeometry) return;
  auto shader = shaderOf<TextureShader>(view, 7);
  if (!shader) return;
  view->useProgram(shader);
  view->pushMatrix();
  const Vector2<float> o = view->getCamera().worldToLocal(renderData->origin);
  // The lift goes into the translation here, whereas the line's shader receives it as a uniform.
  view->translate(o.x, o.y, height);
  view->uploadMVPMatrix();
  // Binds to the active texture unit, which drawLine set to unit 0; the lists are only filled
  // after that.
  glBindTexture(GL_TEXTURE_2D, indicatorTexture);
  if (shader->textureSizeLocation >= 0) glUniform2f(shader->textureSizeLocation, 1.0f, 1.0f);
  shader->setPositionPointer(indicatorGeometry->positions.data(), 2);
  shader->setTexCoordPointer(indicatorGeometry->texCoords.data(), 2);
  shader->setConstantFadeAlpha(indicatorStyle.alpha);
  // One draw call per visible range, all indexing the same shared vertices; collectIndicators adds
  // no empty lists.
  for (const std::vector<uint16_t>& list : lists)
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(list.size()), GL_UNSIGNED_SHORT, list.data());
  view->popMatrix();
}

}  // namespace qel
