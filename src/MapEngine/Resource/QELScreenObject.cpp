/*
 * Turns one image into a textured quad in screen pixels. Changes of rect or image only raise
 * flags; prepare later uploads the texture and rebuilds the corners, so it has to run before draw
 * shows them. The image record belongs to the object until another replaces it or the object is
 * destroyed.
 */
#include "MapEngine/Resource/QELScreenObject.h"

#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/Util/QELUtil.h"
#include "qel/Image.h"
#include "base/TextureParameters.h"

namespace qel {

QELScreenObject::QELScreenObject(uint32_t objectId, const Rect<short>& r, Image* img)
    : id(objectId), rect(r), image(img) {
  computePositions();
}

QELScreenObject::~QELScreenObject() {
  releaseTexture();
  releaseImage(image);
}

// Screen images are heap records whose pixel arrays were made with new[].
void QELScreenObject::releaseImage(Image* img) {
  if (img == nullptr) return;
  delete[] img->pixels;
  delete img;
}

void QELScreenObject::setRect(const Rect<short>& newRect) {
  rect = newRect;
  rectChanged = true;
}

void QELScreenObject::setImage(Image* newImage) {
  // The same pointer keeps its record but still raises the flag, so pixels edited in place are
  // uploaded again.
  if (newImage != image) releaseImage(image);
  image = newImage;
  imageChanged = true;
}

void QELScreenObject::computePositions() {
  const float x = rect.x;
  const float y = rect.y;
  const float w = rect.width;
  const float h = rect.height;
  // Triangle strip order is top left, bottom left, top right, bottom right: x 10, y 20, width 100,
  // height 50 give (10,20), (10,70), (110,20), (110,70).
  const float p[8] = {x, y, x, y + h, x + w, y, x + w, y + h};
  const float t[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 8; ++i) {
    positions[i] = p[i];
    texCoords[i] = t[i];
  }
}

void QELScreenObject::prepare() {
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  if (texture == 0) {
    texture = uploadImageTexture(image, parameters);
    // With no texture the flags stay as they are, and the next prepare tries again.
    if (texture == 0) return;
    imageChanged = false;
  } else if (imageChanged) {
    deleteTexture(texture);
    texture = uploadImageTexture(image, parameters);
    if (texture != 0) imageChanged = false;
  }
  if (rectChanged) {
    computePositions();
    rectChanged = false;
  }
}

void QELScreenObject::draw(TextureVertexPoiShader& program) {
  if (!visible || image == nullptr) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glDisable(GL_CULL_FACE);
  program.setConstantFadeAlpha(alpha);
  program.disableUsePremultipliedAlphaTextureArray();
  // GL reads the constant only while the array is disabled, and -1 must not reach the unsigned
  // cast.
  if (program.usePremultipliedAlphaTextureLocation >= 0) {
    glVertexAttrib1f(static_cast<GLuint>(program.usePremultipliedAlphaTextureLocation),
                     image->premultiplied ? 1.0f : -1.0f);
  }
  // The map frame may leave a buffer bound; the quad lives in client memory.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program.setPositionPointer(positions, 2);
  program.setTexCoordPointer(texCoords, 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void QELScreenObject::releaseTexture() { deleteTexture(texture); }

}  // namespace qel
