/*
 * Carries the own-location marker from host calls to GL. Setters write the options and set a dirty
 * bit under the manager mutex; synchronize copies the flagged options into the render object under
 * that mutex; prepare then uploads textures and shapes the guide line, and draw shows the guide,
 * the model or the icon quad, in that order of preference. The three must run in this order, since
 * prepare and draw read the copies and not the options. Hit tests read the same copies, so a tap
 * is judged against the last synchronised state.
 */
#include "MapEngine/Marker/MarkerLocation.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/OBJModel.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/LineObjectData.h"
#include "MapEngine/ServiceLayer/LineStyle.h"
#include "base/Surface.h"
#include "base/math/Vector3.h"

namespace qel {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Options start with NaN coordinates, which stand for "no position yet"; one NaN coordinate is
// enough to count as none.
bool hasPosition(const Vector2<double>& p) { return !std::isnan(p.x) && !std::isnan(p.y); }

// The engine's render state wins over the view's own scale, and 1 is used when neither is there.
float densityOf(MapEngineContext* context, ViewContext* view) {
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  if (state) return state->densityScale;
  return view ? view->getDensityScale() : 1.0f;
}

// Zeroing the name makes a second call harmless and tells prepare that an upload is due. A
// non-zero name needs the GL context to be current.
void deleteTexture(uint32_t& texture) {
  if (texture == 0) return;
  const GLuint name = texture;
  glDeleteTextures(1, &name);
  texture = 0;
}
}  // namespace

// Null options become default ones, whose NaN position keeps the marker undrawn until setPosition
// is called. The base is constructed first, so the options can already be read when position is
// initialised.
MarkerLocation::MarkerLocation(MarkerManager* manager, std::unique_ptr<MarkerLocationOptions> markerOptions)
    : Marker(manager, kLocation,
             markerOptions ? std::unique_ptr<MarkerOptions>(std::move(markerOptions))
                           : std::make_unique<MarkerLocationOptions>()),
      position(locationOptions().position) {
  updateBounds();
}

void MarkerLocation::updateBounds() {
  Marker::setBounds(MarkerBounds{position.x, position.x, position.y, position.y});
}

bool MarkerLocation::intersects(const MarkerBounds& r) const {
  if (locationOptions().showGuide) return true;
  // The edges count as inside. A NaN position fails these comparisons, so a marker without one
  // does not intersect.
  return r.minX <= position.x && position.x <= r.maxX && r.minY <= position.y && position.y <= r.maxY;
}

bool MarkerLocation::isVisibleAtLevel(ViewContext* view) const {
  if (!Marker::isVisibleAtLevel(view)) return false;
  const MarkerLocationOptions& o = locationOptions();
  if (!hasPosition(o.position)) return false;
  // Either a non-zero icon width and height or a model will do. This gates the guide line too:
  // with neither, the manager skips the marker even when showGuide is on.
  return (o.iconSize.x != 0.0f && o.iconSize.y != 0.0f) || !o.modelPath.empty();
}

bool MarkerLocation::hitTest(ViewContext* view, int32_t x, int32_t y) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // There is no render object before the first synchronisation, and then nothing is hit. The cast
  // relies on createRenderObject making only LocationRenderObject.
  const auto* ro = static_cast<const LocationRenderObject*>(getRenderObject());
  return ro && ro->hitTest(view, x, y);
}

std::unique_ptr<MarkerRenderObjectData> MarkerLocation::createRenderObject(ViewContext*) {
  // A new render object starts from default fields, so every bit is set to make its first
  // synchronize copy all options. Without this, changes already handed to an earlier render object
  // would be missing from the new one.
  dirtyBits = ~0;
  return std::make_unique<LocationRenderObject>(getEngineContext());
}

void MarkerLocation::setPosition(double x, double y) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerLocationOptions& o = optionsAs<MarkerLocationOptions>();
  // Exact comparison: a NaN position is stored again every time (it never
  // equals itself), which is harmless.
  if (o.position.x == x && o.position.y == y) return;
  o.position = Vector2<double>(x, y);
  // intersects and updateBounds read this copy, while isVisibleAtLevel and synchronize read the
  // option, so the two must change together.
  position = o.position;
  updateBounds();
  dirtyBits |= kDirtyPosition;
  notifyChanged();
}

void MarkerLocation::setIconSize(float w, float h) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerLocationOptions& o = optionsAs<MarkerLocationOptions>();
  if (o.iconSize.x == w && o.iconSize.y == h) return;
  o.iconSize = Vector2<float>(w, h);
  dirtyBits |= kDirtyIconSize;
  notifyChanged();
}

void MarkerLocation::setBearing(float value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerLocationOptions& o = optionsAs<MarkerLocationOptions>();
  if (o.bearing == value) return;
  o.bearing = value;
  dirtyBits |= kDirtyBearing;
  notifyChanged();
}

void MarkerLocation::setShowGuide(bool value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerLocationOptions& o = optionsAs<MarkerLocationOptions>();
  if (o.showGuide == value) return;
  o.showGuide = value;
  dirtyBits |= kDirtyShowGuide;
  notifyChanged();
}

void MarkerLocation::setGuideStyle(const LocationGuideStyle& style) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // Styles are not compared, so each call makes the next synchronize drop the guide line and, if
  // the guide is on, build it anew.
  optionsAs<MarkerLocationOptions>().guideStyle = style;
  dirtyBits |= kDirtyGuideStyle;
  notifyChanged();
}

void MarkerLocation::setRenderMode(int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerLocationOptions& o = optionsAs<MarkerLocationOptions>();
  if (o.renderMode == value) return;
  o.renderMode = value;
  dirtyBits |= kDirtyRenderMode;
  notifyChanged();
}

void MarkerLocation::setObect3D(const std::string& modelPath, const std::string& texturePath) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerLocationOptions& o = optionsAs<MarkerLocationOptions>();
  o.modelPath = modelPath;
  o.modelTexturePath = texturePath;
  dirtyBits |= kDirtyModel;
  notifyChanged();
}

void MarkerLocation::setReuseIdentifierAndImage(const std::string& iconIdentifier, const std::string& tiltIdentifier,
                                                std::shared_ptr<MarkerImage> newIcon,
                                                std::shared_ptr<MarkerImage> newTiltIcon) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerLocationOptions& o = optionsAs<MarkerLocationOptions>();
  // Identifiers and images have separate bits: a new identifier with the same image moves the
  // cache reference but leaves the textures alone.
  int32_t bits = 0;
  if (o.iconReuseIdentifier != iconIdentifier) {
    o.iconReuseIdentifier = iconIdentifier;
    bits |= kDirtyIdentifiers;
  }
  if (o.tiltIconReuseIdentifier != tiltIdentifier) {
    o.tiltIconReuseIdentifier = tiltIdentifier;
    bits |= kDirtyIdentifiers;
  }
  // Pointers are compared, not pixels, so a changed picture has to arrive as a new MarkerImage
  // object to be noticed.
  if (o.icon != newIcon) {
    o.icon = std::move(newIcon);
    bits |= kDirtyImages;
  }
  if (o.tiltIcon != newTiltIcon) {
    o.tiltIcon = std::move(newTiltIcon);
    bits |= kDirtyImages;
  }
  if (bits == 0) return;
  dirtyBits |= bits;
  notifyChanged();
}

LocationRenderObject::LocationRenderObject(MapEngineContext* context) : engineContext(context) {}

LocationRenderObject::~LocationRenderObject() { deleteTextures(); }

void LocationRenderObject::deleteTextures() {
  deleteTexture(iconTexture);
  deleteTexture(tiltIconTexture);
}

// The images stay in icon and tiltIcon, so the next prepare finds zero texture names and uploads
// both again.
void LocationRenderObject::releaseGL() {
  deleteTextures();
  if (model) model->releaseGL();
  if (guideLine) guideLine->releaseGL();
}

void LocationRenderObject::buildGuideLine(int32_t markerId, const LocationGuideStyle& g) {
  auto style = std::make_shared<LineStyle>();
  style->id = markerId;
  style->width = g.lineWidth;
  style->outlineWidth = g.strokeWidth;
  style->color = g.fillColor;
  style->outlineColor = g.strokeColor;
  style->dashColor = g.strokeColor;
  // Four zero bytes are no dash runs at all: the guide is drawn solid.
  if (g.dash[0] || g.dash[1] || g.dash[2] || g.dash[3]) style->dashPattern.assign(g.dash, g.dash + 4);
  guideLine = std::make_unique<LineObjectData>(std::move(style));
  // No view is at hand during synchronisation, so the density comes from the render state, or is 1
  // without one.
  guideLine->setPatternImage(guideLine->makePatternImage(densityOf(engineContext, nullptr)));
  // The new line has no geometry yet; prepare builds it once the guide is needed.
  guideStale = true;
}

void LocationRenderObject::synchronize(Marker& base) {
  MarkerRenderObjectData::synchronize(base);
  auto& marker = static_cast<MarkerLocation&>(base);
  const MarkerLocationOptions& o = marker.locationOptions();
  const int32_t bits = marker.dirtyBits;
  if (bits & MarkerLocation::kDirtyPosition) {
    location = guideTarget = o.position;
    guideStale = true;
  }
  // Bearings run clockwise and rotation runs counter-clockwise. A bearing of 90 gives 270, and the
  // direction used in draw, (-sin 270, cos 270), is then (1, 0), along positive x.
  if (bits & MarkerLocation::kDirtyBearing) rotation = 360.0f - o.bearing;
  if (bits & MarkerLocation::kDirtyImages) {
    icon = o.icon;
    tiltIcon = o.tiltIcon;
    // The old textures stay until prepare, which deletes them and uploads the new images in one
    // go.
    texturesDirty = true;
  }
  if (bits & MarkerLocation::kDirtyIconSize) iconSize = o.iconSize;
  if (bits & MarkerLocation::kDirtyShowGuide) {
    showGuide = o.showGuide;
    guideLine.reset();
  }
  // A new style is built into a new line below.
  if (bits & MarkerLocation::kDirtyGuideStyle) guideLine.reset();
  if (bits & MarkerLocation::kDirtyRenderMode) renderMode = o.renderMode;
  if ((bits & MarkerLocation::kDirtyModel) && !o.modelPath.empty()) {
    modelPath = o.modelPath;
    modelTexturePath = o.modelTexturePath;
    // A changed path gives a new model rather than altering the old one. Its size and rotation are
    // filled in below, which is why that block runs whenever a model exists and not on a dirty
    // bit.
    model = std::make_shared<OBJModel>(engineContext, QELObect3DInfo{modelPath, modelTexturePath});
  }
  if (bits & MarkerLocation::kDirtyIdentifiers) {
    MarkerImageCache* cache = engineContext ? engineContext->getMarkerImageCache() : nullptr;
    // Each icon has its own hold, so changing one identifier leaves the other's reference alone.
    // On a new render object both holds are empty, and an empty identifier is skipped here.
    if (o.iconReuseIdentifier != iconHold.id()) iconHold.moveTo(cache, o.iconReuseIdentifier, o.icon);
    if (o.tiltIconReuseIdentifier != tiltIconHold.id()) tiltIconHold.moveTo(cache, o.tiltIconReuseIdentifier, o.tiltIcon);
  }
  // The hit test reads the model's size on the caller's thread under the
  // manager mutex: it is written here, under the same mutex.
  if (model) {
    // Truncated; a negative, NaN or huge width never reaches the conversion.
    model->sizePx = iconSize.x > 0.0f ? static_cast<uint32_t>(std::min(iconSize.x, 1.0e6f)) : 0u;
    model->rotation = rotation;
  }
  marker.dirtyBits = 0;
  // Runs last because the steps above may have dropped the line, and here rather than in prepare
  // because it needs the marker's id and style.
  if (showGuide && !guideLine) buildGuideLine(marker.getId(), o.guideStyle);
}

void LocationRenderObject::prepare(ViewContext* view, int32_t) {
  if (texturesDirty) {
    deleteTextures();
    texturesDirty = false;
  }
  // A zero name is the upload trigger, so this serves new images and a preceding releaseGL alike.
  // While the name stays 0, the upload is tried again on each prepare.
  if (iconTexture == 0 && icon) {
    iconTexture = uploadMarkerImageTexture(*icon);
    iconPremultiplied = icon->premultiplied != 0;
  }
  if (tiltIconTexture == 0 && tiltIcon) {
    tiltIconTexture = uploadMarkerImageTexture(*tiltIcon);
    tiltIconPremultiplied = tiltIcon->premultiplied != 0;
  }
  if (!view) return;
  const float pixel = view->getCameraState().getPixelWorldSizeX();
  const float d = densityOf(engineContext, view);
  // Icon size times density is screen pixels, and times the world size of a pixel is world units:
  // 40 at density 2 with 0.5 units per pixel is 40 units. Redone on every prepare because zooming
  // changes the pixel's world size.
  iconWorldSize = Vector2<float>(iconSize.x * d * pixel, iconSize.y * d * pixel);
  guideActive = false;
  // The guide is wanted only while the position lies outside the visible ground.
  if (showGuide && hasPosition(location) && !view->getCamera().getGroundArea().containsPoint(location)) {
    guideActive = true;
    const Vector2<double> c = view->getCameraState().getCenter();
    // The line starts at the screen centre, so moving the map invalidates its geometry just as a
    // new position does. While both stay put, the built geometry is reused.
    if (!(c == guideCenter)) {
      guideCenter = c;
      guideStale = true;
    }
    if (guideLine) {
      if (guideStale) {
        // The line runs from the screen centre (its origin) to the position.
        guideLine->origin = c;
        ObjectBounds box;
        box.minX = std::min(c.x, guideTarget.x);
        box.maxX = std::max(c.x, guideTarget.x);
        box.maxY = std::max(c.y, guideTarget.y);
        box.minY = std::min(c.y, guideTarget.y);
        guideLine->setBounds(box);
        // Points are offsets from the origin, taken in double before narrowing, so large world
        // coordinates do not cost float precision. With the centre at (1000, 2000) and the target
        // at (1300, 1900), the second point is (300, -100).
        const Vector2<float> points[2] = {
            Vector2<float>(0.0f, 0.0f),
            Vector2<float>(static_cast<float>(guideTarget.x - c.x), static_cast<float>(guideTarget.y - c.y))};
        guideLine->buildGeometry(ArrayView<Vector2<float>>(points, 2));
        guideStale = false;
      }
      guideLine->prepare(view);
    }
  }
}

uint32_t LocationRenderObject::chooseTexture(ViewContext* view, bool* premultiplied) const {
  const bool tilted = view && view->getCameraState().getTilt() != 0.0f;
  // The tilt icon is used only if it has a texture; otherwise a tilted map shows the ordinary
  // icon. The premultiplied flag belongs to the texture returned, as the two images may differ.
  if (tilted && tiltIconTexture != 0) {
    if (premultiplied) *premultiplied = tiltIconPremultiplied;
    return tiltIconTexture;
  }
  if (premultiplied) *premultiplied = iconPremultiplied;
  return iconTexture;
}

void LocationRenderObject::draw(ViewContext* view) {
  if (!view || !hasPosition(location)) return;
  // An active guide stands in for the marker: neither the model nor the icon is drawn with it.
  if (guideActive) {
    if (guideLine) guideLine->draw(view);
    return;
  }
  if (model) {
    model->draw(view, location.x, location.y);
    return;
  }
  bool premultiplied = false;
  const uint32_t texture = chooseTexture(view, &premultiplied);
  // The early returns come before pushMatrix, so the matrix stack stays balanced.
  if (texture == 0 || !view->getShaderManager()) return;
  auto shader =
      std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->getShader(SHADER_TEXTURE_VERTEX_POI));
  if (!shader) return;
  view->useProgram(shader);
  Camera& camera = view->getCamera();
  CameraState& state = view->getCameraState();
  view->matrixMode(0);
  view->pushMatrix();
  const Vector2<float> local = camera.worldToLocal(location);
  view->translate(local.x, local.y, 0.0f);
  if (renderMode == 1) {
    // Turn the quad's normal towards the eye, then keep its top pointing
    // along the bearing as seen on screen.
    const Vector3<float> eye = camera.getEyePosition();
    const Vector2<float> g = camera.worldToLocal(state.getCenter());
    // The direction is taken from the screen centre, not from the marker, so the icon's place on
    // the map does not change its tilt.
    const Vector3<float> d = (eye - Vector3<float>(g.x, g.y, 0.0f)).normalized();
    const Vector3<float> z(0.0f, 0.0f, 1.0f);
    const Vector3<float> axis = z.cross(d);
    // Looking straight down, the cross product is zero: there is no axis to turn about and no turn
    // is needed. Otherwise a direction of (0, -0.8, 0.6) gives the axis (0.8, 0, 0) and about 53
    // degrees. The clamp keeps rounding from pushing the cosine past 1, where acos returns NaN.
    if (axis.lengthSquared() != 0.0f) {
      const float angle = std::acos(std::clamp(z.dot(d), -1.0f, 1.0f));
      view->rotate(static_cast<float>(angle * 180.0 / kPi), axis.x, axis.y, axis.z);
    }
    const double r = rotation * kPi / 180.0;
    Vector2<float> a(0.0f, 0.0f), b(0.0f, 0.0f);
    state.worldToScreen(location, a);
    // A second point 100 world units along the bearing is projected too, and the line between both
    // gives the bearing's angle on screen.
    state.worldToScreen(Vector2<double>(location.x - 100.0 * std::sin(r), location.y + 100.0 * std::cos(r)), b);
    const double screenAngle = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / kPi;
    // If b has the same x as a and a smaller y, screenAngle is -90, and with a camera rotation of
    // 0 the turn is 0.
    view->rotate(static_cast<float>(-(camera.getRotationAngle() + 90.0 + screenAngle)), 0.0f, 0.0f, 1.0f);
  } else {
    view->rotate(rotation, 0.0f, 0.0f, 1.0f);
  }
  // The quad below is one unit wide and centred on the origin, so this scale is the icon's size in
  // world units and the rotations turn it about its centre.
  view->scale(iconWorldSize.x, iconWorldSize.y, 1.0f);
  view->uploadMVPMatrix();
  glBindTexture(GL_TEXTURE_2D, texture);
  if (shader->textureSizeLocation >= 0) glUniform2f(shader->textureSizeLocation, 1.0f, 1.0f);
  static const float kPositions[8] = {-0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f};
  // Texture coordinate 0 goes with the quad's upper edge (y = 0.5), which puts the first uploaded
  // image row on top. The corner order suits a triangle strip.
  static const float kTexCoords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
  shader->setPositionPointer(kPositions, 2);
  shader->setTexCoordPointer(kTexCoords, 2);
  shader->setConstantFadeAlpha(1.0f);
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, premultiplied ? 1.0f : -1.0f);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  view->popMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool LocationRenderObject::hitTest(ViewContext* view, int32_t x, int32_t y) const {
  if (!view || !hasPosition(location)) return false;
  if (model) return model->hitTest(view, location.x, location.y, x, y);
  Vector2<float> screen(0.0f, 0.0f);
  if (!view->getCameraState().worldToScreen(location, screen)) return false;
  // The icon is tested as a circle over its longer side, so its rotation does not matter. A 40 by
  // 20 icon at density 2 has a radius of 40 pixels: a tap 39 pixels away hits, one at exactly 40
  // does not.
  const float radius = std::max(iconSize.x, iconSize.y) * densityOf(engineContext, view) * 0.5f;
  return std::hypot(screen.x - static_cast<float>(x), screen.y - static_cast<float>(y)) < radius;
}

}  // namespace qel
