/*
 * Keeps a polyline's points and style, tests taps against it and carries changes over to a
 * LineObjectData. The setters record what changed in three flags, for the line object itself, its
 * style and its geometry, so that moving points does not restyle the line and a new colour does
 * not rebuild its geometry. The render object's synchronize works through the flags in that order
 * and clears each one, since a new line object needs both later steps. The cache reference for the
 * pattern image follows the reuse identifier and is brought up to date last.
 */
#include "MapEngine/Marker/MarkerPolyline.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/ServiceLayer/LineObjectData.h"
#include "base/Log.h"
#include "base/Surface.h"

namespace qel {

namespace {
// Tap tolerance around a polyline, density-independent pixels.
constexpr double kHitTolerance = 12.0;

// Zero is a value of its own, so a corner exactly on the line differs from corners on either side
// and counts as contact.
int signOf(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }
}  // namespace

MarkerPolyline::MarkerPolyline(MarkerManager* manager, std::unique_ptr<MarkerPolylineOptions> markerOptions)
    : Marker(manager, kPolyline,
             markerOptions ? std::unique_ptr<MarkerOptions>(std::move(markerOptions))
                           : std::make_unique<MarkerPolylineOptions>()) {
  updateBounds();
}

void MarkerPolyline::updateBounds() {
  const std::vector<Vector2<double>>& points = polylineOptions().points;
  if (points.empty()) return;
  MarkerBounds b = MarkerBounds::empty();
  for (const Vector2<double>& p : points) b.extend(p.x, p.y);
  Marker::setBounds(b);
}

bool MarkerPolyline::isDashed(const std::array<uint8_t, 4>& dashes) {
  return std::any_of(dashes.begin(), dashes.end(), [](uint8_t b) { return b != 0; });
}

bool MarkerPolyline::squareTouchesLine(const std::vector<Vector2<double>>& points, const Vector2<double>& p,
                                       double h) {
  const Vector2<double> corners[4] = {{p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}};
  // Writing the bound as i + 1 keeps an empty list from wrapping; fewer than two points give no
  // segment and the result false.
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Vector2<double>& a = points[i];
    const Vector2<double>& b = points[i + 1];
    // The side test below treats the segment as an endless line, so without this box check a
    // square far beyond an end could count as touching. Boxes that just meet go on to the side
    // test.
    if (std::max(a.x, b.x) < p.x - h || std::min(a.x, b.x) > p.x + h || std::max(a.y, b.y) < p.y - h ||
        std::min(a.y, b.y) > p.y + h)
      continue;
    const double dx = b.x - a.x, dy = b.y - a.y;
    int first = 0;
    bool mixed = false;
    for (int c = 0; c < 4; ++c) {
      // The cross product's sign tells the corner's side. For the segment (0,0) to (10,0), p =
      // (5,1) and h = 2, corners at y = -1 give +10 and those at y = 3 give -30: mixed, so it
      // touches. A segment of two equal points gives 0 for all four corners and never touches.
      const int s = signOf((corners[c].x - a.x) * dy - (corners[c].y - a.y) * dx);
      if (c == 0) {
        first = s;
      } else if (s != first) {
        mixed = true;
      }
    }
    if (mixed) return true;
  }
  return false;
}

bool MarkerPolyline::hitTest(ViewContext* view, int32_t x, int32_t y) {
  if (!view) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const std::vector<Vector2<double>>& points = polylineOptions().points;
  if (points.size() < 2) return false;
  // Kept in world units as a fraction: zoomed in, a pixel is well below one.
  const double h = kHitTolerance * view->getDensityScale() * view->getPixelWorldSizeX();
  Vector2<double> world(0.0, 0.0);
  if (!view->getCameraState().screenToWorld(x, y, world)) return false;
  return squareTouchesLine(points, world, h);
}

std::unique_ptr<MarkerRenderObjectData> MarkerPolyline::createRenderObject(ViewContext*) {
  return std::make_unique<MarkerPolylineRenderObject>(getEngineContext());
}

void MarkerPolyline::setPoints(std::vector<Vector2<double>> points) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  optionsAs<MarkerPolylineOptions>().points = std::move(points);
  updateBounds();
  pointsDirty = true;
  notifyChanged();
}

template <typename T>
void MarkerPolyline::setStyleField(T& field, const T& value) {
  // setLineDashStyle calls this with the mutex already held, which works because the mutex is
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (field == value) return;
  field = value;
  styleDirty = true;
  notifyChanged();
}

void MarkerPolyline::setFillColor(const Color<unsigned char>& value) {
  setStyleField(optionsAs<MarkerPolylineOptions>().fillColor, value);
}
void MarkerPolyline::setStrokeColor(const Color<unsigned char>& value) {
  setStyleField(optionsAs<MarkerPolylineOptions>().strokeColor, value);
}
void MarkerPolyline::setStrokeWidth(float value) { setStyleField(optionsAs<MarkerPolylineOptions>().strokeWidth, value); }
void MarkerPolyline::setLineWidth(float value) { setStyleField(optionsAs<MarkerPolylineOptions>().lineWidth, value); }

void MarkerPolyline::setLineDashStyle(const std::array<uint8_t, 4>& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerPolylineOptions& o = optionsAs<MarkerPolylineOptions>();
  const bool wasDashed = isDashed(o.dashStyle);
  const bool dashed = isDashed(value);
  // Decided before setStyleField overwrites the old dashes and sends the notification. Going from
  // dashes to solid replaces the line object, dashes to other dashes keep it. From {0, 0, 0, 0} to
  // {4, 2, 0, 0} it is replaced without an image and kept with one.
  if ((wasDashed && !dashed) || (!wasDashed && dashed != (o.image != nullptr))) rebuildObject = true;
  setStyleField(o.dashStyle, value);
}

void MarkerPolyline::setReuseIdentifierAndImage(const std::string& identifier, std::shared_ptr<MarkerImage> image) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerPolylineOptions& o = optionsAs<MarkerPolylineOptions>();
  const bool dashed = isDashed(o.dashStyle);
  // A solid line gets a new line object when an image appears or disappears; swapping one image
  // for another only refreshes the style. A dashed line gets one when it is left without an image.
  if ((dashed && !image) || (!dashed && (o.image != nullptr) != (image != nullptr))) rebuildObject = true;
  o.reuseIdentifier = identifier;
  o.image = std::move(image);
  styleDirty = true;
  notifyChanged();
}

MarkerPolylineRenderObject::MarkerPolylineRenderObject(MapEngineContext* context) : engineContext(context) {}

// Defined here because destroying the unique_ptr needs the complete LineObjectData, which the
// header only declares.
MarkerPolylineRenderObject::~MarkerPolylineRenderObject() = default;

void MarkerPolylineRenderObject::releaseGL() {
  // The line object itself stays, so later synchronisations go on using it unless rebuildObject is
  // set.
  if (line) line->releaseGL();
}

void MarkerPolylineRenderObject::draw(ViewContext* view) {
  if (line) line->draw(view);
}

void MarkerPolylineRenderObject::prepare(ViewContext* view, int32_t) {
  if (line) line->prepare(view);
}

std::shared_ptr<Surface> MarkerPolylineRenderObject::patternSurfaceOf(const std::shared_ptr<MarkerImage>& image) {
  if (!image) return nullptr;
  int format = 0;
  if (image->bitsPerPixel == 32) {
    format = GL_RGBA;
  } else if (image->bitsPerPixel == 24) {
    format = GL_RGB;
  } else {
    logError("Marker", "polyline pattern image refused: %u bits per pixel", unsigned(image->bitsPerPixel));
    return nullptr;
  }
  // The smallest stride that holds a row: 10 pixels of 24 bits need 30 bytes, so a stride of 32
  // passes and 28 is refused. The last row must also be present at full stride: 4 rows of 32 need
  // 128 bytes. The size_t casts widen the products before they are multiplied.
  const size_t rowBytes = static_cast<size_t>(image->width) * (image->bitsPerPixel / 8u);
  if (image->width == 0 || image->height == 0 || image->stride < rowBytes ||
      image->pixels.size() < static_cast<size_t>(image->stride) * image->height) {
    logError("Marker", "polyline pattern image refused: %ux%u, stride %u, %zu bytes", unsigned(image->width),
             unsigned(image->height), unsigned(image->stride), image->pixels.size());
    return nullptr;
  }
  // The release callback holds the image, so its pixels live as long as the surface.
  return std::make_shared<Surface>(format, image->width, image->height, static_cast<int>(image->stride),
                                   image->pixels.data(), [image](uint8_t*) {});
}

void MarkerPolylineRenderObject::synchronize(Marker& base) {
  MarkerRenderObjectData::synchronize(base);
  auto& marker = static_cast<MarkerPolyline&>(base);
  const MarkerPolylineOptions& o = marker.polylineOptions();
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float d = state ? state->densityScale : 1.0f;
  std::shared_ptr<LineStyle> style;
  if (!line || marker.styleDirty) {
    style = std::make_shared<LineStyle>();
    style->id = marker.getId();
    style->width = o.lineWidth;
    style->outlineWidth = o.strokeWidth;
    style->color = o.fillColor;
    style->outlineColor = o.strokeColor;
    style->dashColor = o.strokeColor;
    style->dashPattern.assign(o.dashStyle.begin(), o.dashStyle.end());
    style->hasPatternImage = o.image != nullptr;
  } else {
    // Fetched before the old line may be reset below, because a replacement is constructed from
    // this style.
    style = line->getLineStyle();
  }
  if (line && marker.rebuildObject) {
    line->releaseGL();
    line.reset();
  }
  if (!line) {
    line = std::make_unique<LineObjectData>(style);
    marker.rebuildObject = false;
    // A new line object has neither pattern nor geometry yet, so both steps below must run
    // whatever the setters marked.
    marker.styleDirty = true;
    marker.pointsDirty = true;
  }
  if (marker.styleDirty) {
    line->setLineStyle(style);
    // An application image takes precedence over dashes. One that patternSurfaceOf refuses yields
    // a null surface, not the line's own pattern.
    line->setPatternImage(o.image ? patternSurfaceOf(o.image) : line->makePatternImage(d));
    marker.styleDirty = false;
  }
  if (marker.pointsDirty) {
    // The first point becomes the origin so that the float offsets stay small; without points the
    // origin is (0, 0) and the geometry is built from an empty list.
    const Vector2<double> origin = o.points.empty() ? Vector2<double>(0.0, 0.0) : o.points.front();
    std::vector<Vector2<float>> local;
    local.reserve(o.points.size());
    for (const Vector2<double>& p : o.points) {
      local.emplace_back(static_cast<float>(p.x - origin.x), static_cast<float>(p.y - origin.y));
    }
    line->origin = origin;
    line->buildGeometry(local);
    const MarkerBounds& b = marker.getBounds();
    ObjectBounds bounds;
    bounds.minX = b.minX;
    bounds.maxX = b.maxX;
    bounds.maxY = b.maxY;
    bounds.minY = b.minY;
    line->setBounds(bounds);
    marker.pointsDirty = false;
  }
  // Compared by identifier alone: a different image under the same identifier leaves the held
  // reference as it is.
  if (o.reuseIdentifier != imageHold.id()) {
    imageHold.moveTo(engineContext ? engineContext->getMarkerImageCache() : nullptr, o.reuseIdentifier, o.image);
  }
}

}  // namespace qel
