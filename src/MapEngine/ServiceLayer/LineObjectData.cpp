/*
 * Turns a polyline and its style into textured triangle strips and draws them. buildGeometry
 * tessellates the points once; a solid line gets its single batch there, while a patterned one
 * keeps the full strip as a source from which prepare cuts batches whenever the visible bounds
 * change. makeLinePatternImage paints the stroke's colours into an image, which has to be set as
 * the line's pattern before prepare can upload it and draw can sample it. Distances along the line
 * are kept in double precision; a batch stores them relative to its own start, which draw feeds
 * back as a phase.
 */
#include "MapEngine/ServiceLayer/LineObjectData.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/DashLineShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/Util/LineCapKind.h"
#include "MapEngine/Util/LineJoinKind.h"
#include "MapEngine/Util/LineTessellator.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"
#include "base/math/MatrixInterface.h"

namespace qel {

namespace {

using V2 = Vector2<float>;

// Pattern images stay within what every GL context can hold as a texture.
constexpr double kMaxPatternSide = 4096.0;

// Truncated pixel count of a width or run length; never negative, never huge.
int pixelCount(double value) {
  // Written as a negated test so that NaN also yields 0. The cap comes before the cast because
  // converting an oversized double to int is undefined.
  if (!(value > 0.0)) return 0;
  return static_cast<int>(std::min(value, kMaxPatternSide));
}

// Stroke columns of a width: 0 for no width, else at least one.
int strokeColumns(float width, float scale) {
  // A thin stroke keeps one column: width 0.3 at scale 2 gives 0.6, raised to 1, while 2.9 scaled
  // pixels truncate to 2.
  if (width == 0.0f) return 0;
  return pixelCount(std::max(static_cast<double>(width) * scale, 1.0));
}

bool insideRect(const V2& p, const ObjectBounds& r) {
  return p.x >= r.minX && p.x <= r.maxX && p.y >= r.minY && p.y <= r.maxY;
}

// Clips the segment to the rectangle keeping its direction (parametric
// form of the outcode clipper). False when no part of it lies inside.
bool clipToRect(const ObjectBounds& r, Vector2<double>& a, Vector2<double>& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // t runs from 0 at a to 1 at b, and [t0, t1] is the part still inside. For a rectangle 0..10 on
  // both axes and a segment (-5, 5) to (15, 5), the left edge raises t0 to 0.25 and the right edge
  // lowers t1 to 0.75, leaving (0, 5) to (10, 5).
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.minX, r.maxX - a.x, a.y - r.minY, r.maxY - a.y};
  for (int i = 0; i < 4; ++i) {
    // The segment is parallel to this edge, so there is no crossing to divide for; a negative q
    // puts all of it outside.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  // Both ends are computed before either is stored, since the end point also derives from the old
  // a.
  const Vector2<double> start(a.x + t0 * dx, a.y + t0 * dy);
  const Vector2<double> end(a.x + t1 * dx, a.y + t1 * dy);
  a = start;
  b = end;
  return true;
}

double distanceBetween(const Vector2<double>& a, const Vector2<double>& b) { return std::hypot(b.x - a.x, b.y - a.y); }

Vector2<double> toDouble(const V2& v) { return Vector2<double>(v.x, v.y); }

}  // namespace

// With width 4, outline 1, scale 2 and runs {3, 2}, the image has 2 + 8 + 2 = 12 columns and 6 + 4
// = 10 rows; after the reversal rows 0 to 3 are off and rows 4 to 9 on.
std::shared_ptr<Surface> makeLinePatternImage(const LineStyle& style, float scale) {
  const int core = strokeColumns(style.width, scale);
  const int out = strokeColumns(style.outlineWidth, scale);
  const int width = core + 2 * out;
  if (width <= 0) return nullptr;
  // Rows from the last unit of the last run to the first unit of the first.
  std::vector<uint8_t> onRows;
  for (size_t j = 0; j < style.dashPattern.size(); ++j) {
    const int n = pixelCount(static_cast<double>(style.dashPattern[j]) * scale);
    onRows.insert(onRows.end(), static_cast<size_t>(n), (j % 2) == 0 ? 1 : 0);
    // Keeps a long pattern from growing the list without bound; the excess is then cut from the
    // pattern's end, before the reversal.
    if (onRows.size() > static_cast<size_t>(kMaxPatternSide)) break;
  }
  if (onRows.size() > static_cast<size_t>(kMaxPatternSide)) onRows.resize(static_cast<size_t>(kMaxPatternSide));
  std::reverse(onRows.begin(), onRows.end());
  // A style without dash runs gets one off row, so its core takes the plain colour.
  if (onRows.empty()) onRows.push_back(0);
  const int height = static_cast<int>(onRows.size());
  const size_t pitch = static_cast<size_t>(width) * 4;
  auto* pixels = new uint8_t[pitch * static_cast<size_t>(height)];
  for (int row = 0; row < height; ++row) {
    uint8_t* line = pixels + pitch * static_cast<size_t>(row);
    const Color<unsigned char>& coreColor = onRows[static_cast<size_t>(row)] ? style.dashColor : style.color;
    for (int c = 0; c < width; ++c) {
      const Color<unsigned char>& col = (c < out || c >= width - out) ? style.outlineColor : coreColor;
      line[4 * c + 0] = col.r;
      line[4 * c + 1] = col.g;
      line[4 * c + 2] = col.b;
      line[4 * c + 3] = col.a;
    }
  }
  return std::make_shared<Surface>(GL_RGBA, width, height, static_cast<int>(pitch), pixels,
                                   [](uint8_t* p) { delete[] p; });
}

LineObjectData::LineObjectData(std::shared_ptr<LineStyle> lineStyle) : style(std::move(lineStyle)) {}

LineObjectData::~LineObjectData() { releaseGL(); }

void LineObjectData::releaseGL() {
  // A line that never uploaded a texture makes no GL call here, so it can be destroyed without a
  // current context.
  if (texture == 0) return;
  const GLuint textureName = texture;
  glDeleteTextures(1, &textureName);
  texture = 0;
}

std::shared_ptr<Surface> LineObjectData::makePatternImage(float scale) const {
  return style ? makeLinePatternImage(*style, scale) : nullptr;
}

void LineObjectData::setPatternImage(std::shared_ptr<Surface> image) {
  patternImage = std::move(image);
  releaseGL();
}

// Old geometry is cleared first, so a failed build leaves an empty line that prepare and draw
// skip. A patterned line has no batches until prepare has run.
bool LineObjectData::buildGeometry(ArrayView<Vector2<float>> linePoints) {
  batches.clear();
  texCoordsF.clear();
  pointStarts.clear();
  positions.clear();
  extrusions.clear();
  texCoords.clear();
  lastViewRect = ObjectBounds();
  built = false;
  std::vector<V2> pos, ext;
  std::vector<Vector2<double>> tex;
  if (!LineTessellator(linePoints, kLineCapSquare, kLineCapSquare, kLineJoinRound, pos, ext, &tex) || pos.size() < 4)
    return false;
  // The strip ends on a repeated vertex, which also joins strips laid end to end.
  pos.push_back(pos.back());
  ext.push_back(ext.back());
  tex.push_back(tex.back());
  if (!isPatterned()) {
    LineDrawBatch batch;
    batch.texCoords.reserve(tex.size());
    for (const auto& t : tex) batch.texCoords.emplace_back(static_cast<float>(t.x), static_cast<float>(t.y));
    batch.positions = std::move(pos);
    batch.extrusions = std::move(ext);
    batches.push_back(std::move(batch));
    built = true;
    return true;
  }
  texCoordsF.reserve(tex.size());
  double previous = -1.0;
  for (size_t i = 0; i < tex.size(); ++i) {
    texCoordsF.emplace_back(static_cast<float>(tex[i].x), static_cast<float>(tex[i].y));
    // Neighbouring vertices with equal distance count as one line point: distances 0, 0, 5, 5, 5,
    // 9, 9 give starts 0, 2, 5. The repeated last vertex therefore adds no entry.
    if (tex[i].y != previous) pointStarts.push_back(static_cast<int32_t>(i));
    previous = tex[i].y;
  }
  if (pointStarts.empty()) return false;
  positions = std::move(pos);
  extrusions = std::move(ext);
  texCoords = std::move(tex);
  built = true;
  return true;
}

void LineObjectData::rebuildVisibleBatches() {
  batches.clear();
  const size_t count = positions.size();
  if (count == 0) return;
  auto appendVertices = [this](LineDrawBatch& batch, size_t from, size_t to) {
    for (size_t v = from; v < to; ++v) {
      batch.positions.push_back(positions[v]);
      batch.extrusions.push_back(extrusions[v]);
      // Subtracting in double before narrowing to float preserves the dash phase far along a long
      // line.
      batch.texCoords.emplace_back(static_cast<float>(texCoords[v].x),
                                   static_cast<float>(texCoords[v].y - batch.startDistance));
    }
  };
  auto appendPair = [](LineDrawBatch& batch, const Vector2<double>& at, const V2& n, double distance) {
    const V2 p(static_cast<float>(at.x), static_cast<float>(at.y));
    const float d = static_cast<float>(distance - batch.startDistance);
    batch.positions.push_back(p);
    batch.extrusions.push_back(n);
    batch.texCoords.emplace_back(0.0f, d);
    batch.positions.push_back(p);
    batch.extrusions.push_back(V2(-n.x, -n.y));
    batch.texCoords.emplace_back(1.0f, d);
  };
  const ObjectBounds& view = lastViewRect;
  size_t g = 0;
  bool prevInside = true;
  const bool wholeLineInside = lineBounds.minX >= view.minX && lineBounds.minY >= view.minY &&
                               lineBounds.maxX <= view.maxX && lineBounds.maxY <= view.maxY;
  if (!wholeLineInside) {
    // The view in the line's own space.
    ObjectBounds rect;
    // Positions are relative to origin while the view is in world coordinates, so the view is
    // shifted once instead of every vertex.
    rect.minX = view.minX - origin.x;
    rect.maxX = view.maxX - origin.x;
    rect.minY = view.minY - origin.y;
    rect.maxY = view.maxY - origin.y;
    prevInside = insideRect(positions[0], rect);
    bool batchOpen = false;
    for (size_t i = 0; i + 1 < pointStarts.size(); ++i) {
      const size_t a = static_cast<size_t>(pointStarts[i]);
      const size_t b = static_cast<size_t>(pointStarts[i + 1]);
      const bool endInside = insideRect(positions[b], rect);
      if (prevInside && endInside) continue;  // copied in bulk later
      const Vector2<double> pa = toDouble(positions[a]);
      const Vector2<double> pb = toDouble(positions[b]);
      // Bounding boxes first, then the exact clip; a segment whose box meets
      // the view but which passes beside its corner has nothing to draw.
      const bool boxesMeet = std::min(rect.maxY, std::max(pa.y, pb.y)) - std::max(rect.minY, std::min(pa.y, pb.y)) >= 0.0 &&
                             std::min(rect.maxX, std::max(pa.x, pb.x)) - std::max(rect.minX, std::min(pa.x, pb.x)) >= 0.0;
      Vector2<double> clippedStart = pa, clippedEnd = pb;
      if (!boxesMeet || !clipToRect(rect, clippedStart, clippedEnd)) {
        prevInside = endInside;
        continue;
      }
      if (!batchOpen) {
        batches.emplace_back();
        // This start holds when the line begins inside the view. With points at distances 0, 5 and
        // 9 and an exit at 8, the batch starts at 5 and stores distances from -5 to 3; the phase
        // in draw makes up for the offset.
        batches.back().startDistance = texCoords[a].y;
      }
      LineDrawBatch& batch = batches.back();
      const double length = distanceBetween(pa, pb);
      // Unit normal, the direction turned by 90 degrees: (0, 0) to (10, 0) gives (0, 1). A
      // zero-length segment gets no offset rather than a division by zero.
      const V2 n = length > 0.0 ? V2(static_cast<float>(-(pb.y - pa.y) / length),
                                    static_cast<float>((pb.x - pa.x) / length))
                                : V2(0.0f, 0.0f);
      if (!prevInside) {
        // The line enters here: its texture distance restarts at 0.
        const double e = texCoords[a].y + distanceBetween(pa, clippedStart);
        batch.startDistance = e;
        appendPair(batch, clippedStart, n, e);
        // Copying resumes at the segment's end, because the vertices before it lie outside. If the
        // line also leaves within this segment, the copy is empty and the two pairs form one quad.
        g = b;
      }
      batchOpen = true;
      if (!endInside) {
        // The line leaves here.
        appendVertices(batch, g, b);
        appendPair(batch, clippedEnd, n, texCoords[a].y + distanceBetween(pa, clippedEnd));
        batchOpen = false;
        g = b;
      }
      prevInside = endInside;
    }
  }
  // The rest of the line joins the last run when the line ends inside the
  // view; after a last exit it lies outside and is left out, so that run ends
  // on its exit pair.
  if (g < count && (prevInside || batches.empty())) {
    if (batches.empty()) batches.emplace_back();
    appendVertices(batches.back(), g, count);
  }
}

void LineObjectData::prepare(ViewContext* view) {
  if (!built || !view) return;
  if (isPatterned()) {
    const double* v = view->getVisibleBounds();
    if (v[0] != lastViewRect.minX || v[1] != lastViewRect.maxX || v[2] != lastViewRect.maxY ||
        v[3] != lastViewRect.minY) {
      lastViewRect.minX = v[0];
      lastViewRect.maxX = v[1];
      lastViewRect.maxY = v[2];
      lastViewRect.minY = v[3];
      rebuildVisibleBatches();
    }
  }
  // The pattern repeats along T because distances run past one image length. If the upload returns
  // 0, the next prepare tries again.
  if (texture == 0 && patternImage) {
    TextureParameters parameters;
    setDefaultTextureParameters(parameters);
    parameters.wrapT = GL_REPEAT;
    texture = uploadSurfaceTexture(patternImage, parameters);
  }
}

void LineObjectData::draw(ViewContext* view) {
  // Without a texture (no pattern yet, or a refused one) there is nothing to
  // sample: the line waits for the next prepare instead of drawing black.
  if (!built || !view || texture == 0 || !patternImage || patternImage->height <= 0 || !style) return;
  const auto& shaders = view->getShaderManager();
  auto shader = shaders ? std::dynamic_pointer_cast<DashLineShader>(shaders->getShader(SHADER_DASH_LINE)) : nullptr;
  if (!shader) return;
  const double d = view->getDensityScale();
  const double lineWidthPx = d * style->width + 2.0 * d * style->outlineWidth;
  const double pws = view->getPixelWorldSizeX();
  if (!(lineWidthPx > 0.0) || !(pws > 0.0)) return;
  view->useProgram(shader);
  view->matrixMode(math::MatrixInterface::kModelView);
  view->pushMatrix();
  const Vector2<float> local = view->getCamera().worldToLocal(origin);
  view->translate(local.x, local.y, 0.0f);
  view->uploadMVPMatrix();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The vertex pointers below are client memory; with a buffer bound, GL would read them as
  // offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // One repeat is as long on screen as the image is tall once its width is
  // stretched over the stroke.
  const double frequency =
      static_cast<double>(patternImage->width) / patternImage->height / pws / lineWidthPx;
  // Repeats per world unit: an image 8 wide and 32 tall on an 8 pixel stroke, at 2 world units per
  // pixel, gives 1/64, so one repeat spans 64 units or 32 pixels.
  glUniform1f(shader->texelFrequencyLocation, static_cast<float>(frequency));
  glUniform1f(shader->linewidthLocation, static_cast<float>(lineWidthPx * pws * 0.5));
  for (const LineDrawBatch& batch : batches) {
    if (batch.positions.empty()) continue;
    // Only the fraction of a repeat matters, which keeps the uniform small: start 100 at frequency
    // 1/64 is 1.5625 repeats, sent as 0.5625.
    glUniform1f(shader->texelCorrectionLocation, static_cast<float>(std::fmod(batch.startDistance * frequency, 1.0)));
    shader->setPositionPointer(batch.positions.data(), 2);
    shader->setNormalPointer(batch.extrusions.data(), 2);
    shader->setTexCoordPointer(batch.texCoords.data(), 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(batch.positions.size()));
  }
  view->popMatrix();
}

}  // namespace qel
