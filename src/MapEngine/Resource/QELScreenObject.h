// One host image placed in screen pixels, with its texture and quad.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

#include "qel/Rect.h"

namespace qel {

struct Image;

class QELScreenObject {
 public:
  // Takes the image over: a heap record whose pixels were made with new[].
  QELScreenObject(uint32_t id, const Rect<short>& rect, Image* image);
  ~QELScreenObject();
  QELScreenObject(const QELScreenObject&) = delete;
  QELScreenObject& operator=(const QELScreenObject&) = delete;

  uint32_t getId() const { return id; }
  void setRect(const Rect<short>& newRect);
  // Takes the new image over and releases the old one (unless it is the same).
  void setImage(Image* newImage);
  void setVisible(bool on) { visible = on; }
  void setTouchable(bool on) { touchable = on; }
  bool isVisible() const { return visible; }
  GLuint getTexture() const { return texture; }
  const Rect<short>& getRect() const { return rect; }
  const float* getPositions() const { return positions; }

  // Uploads the image and rebuilds the quad as needed (GL thread).
  void prepare();
  // Draws the quad with the current program (GL thread).
  void draw(class TextureVertexPoiShader& program);
  void releaseTexture();

 private:
  void computePositions();

 public:
  static void releaseImage(Image* image);

 private:

  uint32_t id;
  Rect<short> rect;
  bool touchable = false;
  bool visible = true;
  GLuint texture = 0;
  Image* image;
  float alpha = 1.0f;
  bool imageChanged = false;
  bool rectChanged = false;
  float positions[8] = {};
  float texCoords[8] = {};
};

}  // namespace qel
