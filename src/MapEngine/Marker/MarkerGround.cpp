/*
 * Stretches an image between two world corners and draws it as a textured quad. The setters store
 * corners or image under the manager's mutex and mark them in dirtyBits; synchronize copies the
 * marked values into the render object, prepare turns the image into a GL texture, and draw uses
 * that texture. They must run in that order for a change to show, and prepare and draw work on the
 * render object's own copies, not on the marker's options.
 */
#include "MapEngine/Marker/MarkerGround.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"

namespace qel {

MarkerGround::MarkerGround(MarkerManager* manager, std::unique_ptr<MarkerGroundOptions> markerOptions)
    : Marker(manager, kGround,
             markerOptions ? std::unique_ptr<MarkerOptions>(std::move(markerOptions))
                           : std::make_unique<MarkerGroundOptions>()) {
  updateBounds();
}

void MarkerGround::updateBounds() {
  const MarkerGroundOptions& o = groundOptions();
  // The corners may come in any order: (5, 1) and (2, 8) give x 2 to 5 and y 1 to 8. The call
  // names Marker because this class's own setBounds hides the inherited one.
  Marker::setBounds(MarkerBounds{std::min(o.corner1.x, o.corner2.x), std::max(o.corner1.x, o.corner2.x),
                                 std::max(o.corner1.y, o.corner2.y), std::min(o.corner1.y, o.corner2.y)});
}

bool MarkerGround::hitTest(ViewContext* view, int32_t x, int32_t y) {
  if (!view) return false;
  Vector2<double> w(0.0, 0.0);
  if (!view->getCameraState().screenToWorld(x, y, w)) return false;
  const MarkerBounds& b = getBounds();
  return b.minX <= w.x && w.x <= b.maxX && b.minY <= w.y && w.y <= b.maxY;
}

// A new render object starts with zero corners and no image, while synchronize copies only marked
// values. Bits that an earlier render object's synchronisation cleared must therefore be set
// again.
std::unique_ptr<MarkerRenderObjectData> MarkerGround::createRenderObject(ViewContext*) {
  // The first synchronisation copies everything.
  dirtyBits = ~0;
  return std::make_unique<MarkerGroundRenderObjectData>(getEngineContext());
}

void MarkerGround::setBounds(double x1, double y1, double x2, double y2) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerGroundOptions& o = optionsAs<MarkerGroundOptions>();
  // Corners are compared in the order given. Swapping them keeps the bounds but still counts as a
  // change, because the image's orientation follows corner1 and corner2.
  if (o.corner1 == Vector2<double>(x1, y1) && o.corner2 == Vector2<double>(x2, y2)) return;
  o.corner1 = Vector2<double>(x1, y1);
  o.corner2 = Vector2<double>(x2, y2);
  updateBounds();
  dirtyBits |= kDirtyCorners;
  notifyChanged();
}

void MarkerGround::setReuseIdentifierAndImage(const std::string& identifier, std::shared_ptr<MarkerImage> image) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  MarkerGroundOptions& o = optionsAs<MarkerGroundOptions>();
  // Compares pointers, not pixels: a separate copy of the same picture is a change and leads to a
  // new upload.
  if (o.image == image) return;
  o.reuseIdentifier = identifier;
  o.image = std::move(image);
  dirtyBits |= kDirtyImage | kDirtyIdentifier;
  notifyChanged();
}

MarkerGroundRenderObjectData::MarkerGroundRenderObjectData(MapEngineContext* context) : engineContext(context) {}

// Deleting a texture is a GL call, so a render object that still has one must be destroyed with
// its GL context current.
MarkerGroundRenderObjectData::~MarkerGroundRenderObjectData() { deleteTexture(); }

void MarkerGroundRenderObjectData::deleteTexture() {
  // Name 0 stands for no texture. Resetting it below makes a second call harmless, as when the
  // destructor follows releaseGL.
  if (texture == 0) return;
  const GLuint name = texture;
  glDeleteTextures(1, &name);
  texture = 0;
}

// The image is kept, so the next prepare finds no texture and uploads it again.
void MarkerGroundRenderObjectData::releaseGL() { deleteTexture(); }

void MarkerGroundRenderObjectData::synchronize(Marker& base) {
  MarkerRenderObjectData::synchronize(base);
  auto& marker = static_cast<MarkerGround&>(base);
  const MarkerGroundOptions& o = marker.groundOptions();
  if (marker.dirtyBits & MarkerGround::kDirtyCorners) {
    corner1 = o.corner1;
    corner2 = o.corner2;
  }
  if (marker.dirtyBits & MarkerGround::kDirtyImage) {
    image = o.image;
    // Only marks the texture as outdated; the old one is replaced in prepare, where the GL work is
    // done.
    textureDirty = true;
  }
  // The hold moves only when the identifier differs, so a new image under the same identifier
  // leaves it where it is.
  if ((marker.dirtyBits & MarkerGround::kDirtyIdentifier) && o.reuseIdentifier != imageHold.id()) {
    imageHold.moveTo(engineContext ? engineContext->getMarkerImageCache() : nullptr, o.reuseIdentifier, o.image);
  }
  marker.dirtyBits = 0;
}

void MarkerGroundRenderObjectData::prepare(ViewContext*, int32_t) {
  // A changed image drops the old texture first, even if the new image is null, and then nothing
  // is drawn. An existing, current texture is kept. With no texture, after releaseGL or a failed
  // upload, the code falls through and uploads.
  if (textureDirty) {
    deleteTexture();
    textureDirty = false;
  } else if (texture != 0) {
    return;
  }
  if (!image) return;
  premultiplied = image->premultiplied != 0;
  texture = uploadMarkerImageTexture(*image);
}

void MarkerGroundRenderObjectData::draw(ViewContext* view) {
  if (texture == 0 || !view || !view->getShaderManager()) return;
  auto shader =
      std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->getShader(SHADER_TEXTURE_VERTEX_POI));
  if (!shader) return;
  view->useProgram(shader);
  view->uploadMVPMatrix();
  shader->setConstantFadeAlpha(1.0f);
  Camera& camera = view->getCamera();
  // Strip order: the two points along corner1's y, then the two along corner2's y, so the
  // triangles 0-1-2 and 1-2-3 fill the rectangle. kTexCoords must keep the same order.
  const Vector2<float> p[4] = {camera.worldToLocal(Vector2<double>(corner1.x, corner1.y)),
                               camera.worldToLocal(Vector2<double>(corner2.x, corner1.y)),
                               camera.worldToLocal(Vector2<double>(corner1.x, corner2.y)),
                               camera.worldToLocal(Vector2<double>(corner2.x, corner2.y))};
  // The image's first row lies along corner2's y.
  static const float kTexCoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  // A negative location means the linked program has no such active uniform.
  if (shader->textureSizeLocation >= 0) glUniform2f(shader->textureSizeLocation, 1.0f, 1.0f);
  shader->setPositionPointer(p, 2);
  shader->setTexCoordPointer(kTexCoords, 2);
  shader->setConstantFadeAlpha(1.0f);
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, premultiplied ? 1.0f : -1.0f);
  glBindTexture(GL_TEXTURE_2D, texture);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace qel
