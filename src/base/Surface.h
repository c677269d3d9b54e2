// In-memory image: decoded PNG/JPEG files, rendered text and atlas pages.
// Pixel formats are GL ES enums so a Surface goes straight to glTexImage2D.
#pragma once

#include <cstdint>
#include <functional>

namespace qel {

class IOAccessor;

// GL_RGB -> 3, GL_RGBA -> 4, GL_LUMINANCE -> 1, GL_LUMINANCE_ALPHA -> 2, else 0.
int bytesPerPixelOfFormat(int format);

class Surface {
 public:
  using ReleaseCallback = std::function<void(uint8_t* pixels)>;

  // Owned pixels, rows padded to 4 bytes, not cleared. A size that is
  // negative or too large to allocate gives an empty Surface.
  Surface(int format, int width, int height);
  // Wraps the caller's pixels; the callback releases them when the Surface
  // goes (nothing is freed without one).
  Surface(int format, int width, int height, int pitch, uint8_t* pixels, ReleaseCallback release);
  // Decodes a PNG or JPEG image from the source. Throws std::logic_error
  // when the source is not open. Any decode failure leaves an empty Surface
  // (zero size, no pixels).
  explicit Surface(IOAccessor* source);

  Surface(Surface&& other) noexcept;
  Surface& operator=(Surface&& other) noexcept;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  void releasePixels();
  // Zeroes the header fields and the pixel pointer without releasing.
  void clearHeader();

  bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }

  // RGB/RGBA: copies the bytesPerPixel bytes of `value` into every pixel
  // (row padding untouched); other formats: every byte becomes zero.
  void fill(const uint8_t* value);
  // Enlarges the Surface keeping the old pixels in the upper-left corner,
  // new pixels zero. Only when neither side shrinks and one grows.
  void grow(int newWidth, int newHeight);
  // Copies the source's rows to (x, y); same format, must fit.
  void blit(int x, int y, const Surface& source);
  // Writes the source at (x + border, y + border) inside a frame of zero
  // pixels `border` wide; the whole block must fit.
  void blitWithBorder(int x, int y, int border, const Surface& source);
  // Writes a block of paddedWidth x rowCount pixels at (x, y): the source's
  // pixels, zero beyond them.
  void blitPadded(int x, int y, int paddedWidth, int rowCount, const Surface& source);

  // Allocates owned pixels for a header (a decoder's target); false when
  // the size is unusable.
  bool allocate(int format, int width, int height, int type);

  bool external = false;
  int format = 0;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int pitch = 0;        // bytes between the starts of two rows
  uint8_t* pixels = nullptr;  // first row is the upper edge
  int type = 0x1401;    // GL_UNSIGNED_BYTE
  ReleaseCallback releaseCallback;

 private:
  void takeFrom(Surface& other);
};

}  // namespace qel
