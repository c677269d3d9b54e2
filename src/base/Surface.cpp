/*
 * Manages a block of image pixels, either allocated here or borrowed from a caller, and copies
 * rectangles between such blocks. Owned pixels, decoded images included, come from allocate, which
 * fixes the row pitch and sets the new header fields once the memory exists. Releasing pixels and
 * clearing the header are separate steps, so pixels must be released or handed over before the
 * pointer is cleared. The blit methods do nothing when formats differ or the rectangle does not
 * fit, and they copy row by row because the two pitches may differ.
 */
#include "base/Surface.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "base/IOAccessor.h"
#include "base/ImageCodec.h"
#include "base/Log.h"

namespace qel {

namespace {
// Refuses sizes no image of the engine reaches, so a hostile header cannot
// ask for an enormous allocation.
constexpr int64_t kMaxSurfaceBytes = kMaxImageBytes;

// Rounds a row up to a multiple of 4 bytes, GL's default unpack alignment: 5 RGB pixels take 15
// bytes and get a pitch of 16.
int paddedPitch(int width, int bytesPerPixel) { return (width * bytesPerPixel + 3) & ~3; }
}  // namespace

int bytesPerPixelOfFormat(int format) {
  switch (format) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 0;
  }
}

Surface::Surface(int pixelFormat, int widthPx, int heightPx) {
  allocate(pixelFormat, widthPx, heightPx, GL_UNSIGNED_BYTE);
}

Surface::Surface(int pixelFormat, int widthPx, int heightPx, int rowPitch, uint8_t* externalPixels,
                 ReleaseCallback release)
    : external(true),
      format(pixelFormat),
      width(widthPx),
      height(heightPx),
      bytesPerPixel(bytesPerPixelOfFormat(pixelFormat)),
      pitch(rowPitch),
      pixels(externalPixels),
      type(GL_UNSIGNED_BYTE),
      releaseCallback(std::move(release)) {}

Surface::Surface(IOAccessor* source) {
  clearHeader();
  if (source == nullptr || !source->isOpen()) throw std::logic_error("Surface: invalid dataSource");

  source->setPosition(0, IOAccessor::kFromStart);
  const int kind = sniffImageType(source);
  // Sniffing may have moved the position, and decoding has to start at the first byte.
  source->setPosition(0, IOAccessor::kFromStart);

  if (kind != kImageTypePng && kind != kImageTypeJpeg) {
    clearHeader();
    logEngineError("image decode error.");
    return;
  }
  // Gives the decoder this Surface as its target once the header is known; null refuses the image.
  // Zero sizes are rejected here because allocate accepts them.
  const DecoderCallback target = [this](const ImageHeader& header) -> Surface* {
    if (header.width <= 0 || header.height <= 0) return nullptr;
    return allocate(header.format, header.width, header.height, header.type) ? this : nullptr;
  };
  const bool ok = kind == kImageTypePng ? decodePng(source, target) : decodeJpeg(source, target);
  // A decode that fails after the header would leave rows never written:
  // hand out an empty Surface rather than uninitialised pixels.
  if (!ok) {
    releasePixels();
    clearHeader();
  }
}

bool Surface::allocate(int newFormat, int newWidth, int newHeight, int newType) {
  // Dropping the old pixels first means that a refused size leaves the Surface empty, not
  // unchanged.
  releasePixels();
  clearHeader();
  external = false;
  releaseCallback = nullptr;
  const int bpp = bytesPerPixelOfFormat(newFormat);
  if (newWidth < 0 || newHeight < 0 || bpp == 0) return false;
  // Keeps the int arithmetic in paddedPitch from overflowing, its added 3 included.
  if (int64_t{newWidth} * bpp + 3 > INT32_MAX) return false;
  const int newPitch = paddedPitch(newWidth, bpp);
  const int64_t bytes = int64_t{newPitch} * newHeight;
  if (bytes > kMaxSurfaceBytes) return false;
  uint8_t* data = nullptr;
  // A zero width or height succeeds, with a null pixel pointer.
  if (bytes > 0) {
    data = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (data == nullptr) return false;
  }
  format = newFormat;
  width = newWidth;
  height = newHeight;
  bytesPerPixel = bpp;
  pitch = newPitch;
  pixels = data;
  type = newType;
  return true;
}

Surface::Surface(Surface&& other) noexcept { takeFrom(other); }

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this != &other) {
    releasePixels();
    takeFrom(other);
  }
  return *this;
}

// The caller must have released its own pixels, since the pointer is overwritten here. The other
// Surface ends up without pixels or callback, so its destructor frees nothing.
void Surface::takeFrom(Surface& other) {
  external = other.external;
  format = other.format;
  width = other.width;
  height = other.height;
  bytesPerPixel = other.bytesPerPixel;
  pitch = other.pitch;
  pixels = other.pixels;
  type = other.type;
  releaseCallback = std::move(other.releaseCallback);
  other.releaseCallback = nullptr;
  other.pixels = nullptr;
  other.clearHeader();
  other.external = false;
}

Surface::~Surface() { releasePixels(); }

void Surface::releasePixels() {
  if (external) {
    if (releaseCallback && pixels) releaseCallback(pixels);
  } else {
    delete[] pixels;
  }
  // A second call then finds nothing to release, so the destructor can follow an explicit release.
  pixels = nullptr;
}

void Surface::clearHeader() {
  format = 0;
  width = 0;
  height = 0;
  bytesPerPixel = 0;
  pitch = 0;
  pixels = nullptr;
}

void Surface::fill(const uint8_t* value) {
  if (!pixels || height <= 0) return;
  // A null value takes the zeroing branch, as the luminance formats do, and that branch clears the
  // row padding too.
  if ((format == GL_RGB || format == GL_RGBA) && value) {
    for (int row = 0; row < height; ++row) {
      uint8_t* p = pixels + static_cast<size_t>(row) * pitch;
      for (int col = 0; col < width; ++col, p += bytesPerPixel) std::memcpy(p, value, bytesPerPixel);
    }
  } else {
    std::memset(pixels, 0, static_cast<size_t>(pitch) * height);
  }
}

void Surface::grow(int newWidth, int newHeight) {
  if (newWidth < width || newHeight < height || (newWidth == width && newHeight == height)) return;
  // Building a second Surface leaves this one as it was if the allocation fails. The move at the
  // end releases the old pixels, through the callback when they are external.
  Surface bigger(format, newWidth, newHeight);
  if (bigger.pixels == nullptr) return;
  std::memset(bigger.pixels, 0, static_cast<size_t>(bigger.pitch) * bigger.height);
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  if (pixels) {
    for (int row = 0; row < height; ++row) {
      std::memcpy(bigger.pixels + static_cast<size_t>(row) * bigger.pitch,
                  pixels + static_cast<size_t>(row) * pitch, rowBytes);
    }
  }
  *this = std::move(bigger);
}

void Surface::blit(int x, int y, const Surface& source) {
  if (source.format != format || x < 0 || y < 0 || !pixels || !source.pixels) return;
  // The sums are made in 64 bits so they cannot wrap. Touching the edge is allowed: a source 2
  // wide fits at x 6 of width 8.
  if (int64_t{x} + source.width > width || int64_t{y} + source.height > height || source.height < 1) return;
  const size_t rowBytes = static_cast<size_t>(source.width) * bytesPerPixel;
  for (int i = 0; i < source.height; ++i) {
    std::memcpy(pixels + static_cast<size_t>(y + i) * pitch + static_cast<size_t>(x) * bytesPerPixel,
                source.pixels + static_cast<size_t>(i) * source.pitch, rowBytes);
  }
}

void Surface::blitWithBorder(int x, int y, int border, const Surface& source) {
  if (source.format != format || x < 0 || y < 0 || border < 0 || !pixels || !source.pixels) return;
  const int64_t blockWidth = int64_t{source.width} + 2 * int64_t{border};
  const int64_t blockHeight = int64_t{source.height} + 2 * int64_t{border};
  if (x + blockWidth > width || y + blockHeight > height) return;
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  const size_t blockBytes = static_cast<size_t>(blockWidth) * bpp;
  const size_t borderBytes = static_cast<size_t>(border) * bpp;
  const size_t rowBytes = static_cast<size_t>(source.width) * bpp;
  for (int64_t i = 0; i < blockHeight; ++i) {
    uint8_t* out = pixels + static_cast<size_t>(y + i) * pitch + static_cast<size_t>(x) * bpp;
    // With a border of 2 and a source 3 rows high the block has 7 rows: 0, 1, 5 and 6 are all
    // zero, and row 2 takes source row 0.
    const int64_t srcRow = i - border;
    if (srcRow < 0 || srcRow >= source.height) {
      std::memset(out, 0, blockBytes);
      continue;
    }
    std::memset(out, 0, borderBytes);
    std::memcpy(out + borderBytes, source.pixels + static_cast<size_t>(srcRow) * source.pitch, rowBytes);
    std::memset(out + borderBytes + rowBytes, 0, borderBytes);
  }
}

void Surface::blitPadded(int x, int y, int paddedWidth, int rowCount, const Surface& source) {
  if (source.format != format || x < 0 || y < 0 || rowCount <= 0 || paddedWidth < 0 || !pixels ||
      !source.pixels) {
    return;
  }
  // The full source must fit as well as the padded block, even if rowCount takes fewer of its
  // rows.
  if (int64_t{x} + source.width > width || int64_t{y} + source.height > height) return;
  if (int64_t{x} + paddedWidth > width || int64_t{y} + rowCount > height) return;
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  const size_t rowBytes = static_cast<size_t>(source.width) * bpp;
  const size_t paddedBytes = static_cast<size_t>(paddedWidth) * bpp;
  for (int i = 0; i < rowCount; ++i) {
    uint8_t* out = pixels + static_cast<size_t>(y + i) * pitch + static_cast<size_t>(x) * bpp;
    size_t written = 0;
    if (i < source.height) {
      std::memcpy(out, source.pixels + static_cast<size_t>(i) * source.pitch, rowBytes);
      written = rowBytes;
    }
    // For a 3x2 RGBA source padded to 4x3, the first two rows get 12 bytes copied and 4 zeroed,
    // and the third gets 16 zeros.
    if (paddedBytes > written) std::memset(out + written, 0, paddedBytes - written);
  }
}

}  // namespace qel
