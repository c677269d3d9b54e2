/*
 * Brings a surface to tightly packed RGBA, one pixel at a time, unless it already has that layout.
 * Format, bytes per pixel and pitch are checked against each other first, because the copy loop
 * steps through memory by them.
 */
#include "MapEngine/Texture/RgbaConversion.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "base/Surface.h"

namespace qel {

std::shared_ptr<Surface> toRGBASurface(const std::shared_ptr<Surface>& surface) {
  if (!surface || surface->empty()) return nullptr;
  const int bpp = bytesPerPixelOfFormat(surface->format);
  if (bpp < 1 || bpp > 4 || surface->bytesPerPixel != bpp) return nullptr;
  if (surface->pitch < surface->width * bpp) return nullptr;
  // No copy here: the result shares its pixels with the caller's surface.
  if (bpp == 4 && surface->pitch == surface->width * 4) return surface;

  auto out = std::make_shared<Surface>(GL_RGBA, surface->width, surface->height);
  if (out->empty()) return nullptr;
  for (int y = 0; y < surface->height; ++y) {
    // Rows are found by pitch, not by width: an RGB row of 3 pixels with pitch 12 has 9 bytes of
    // colour and 3 that are skipped.
    const uint8_t* src = surface->pixels + static_cast<size_t>(y) * surface->pitch;
    uint8_t* dst = out->pixels + static_cast<size_t>(y) * out->pitch;
    for (int x = 0; x < surface->width; ++x, src += bpp, dst += 4) {
      switch (surface->format) {
        case GL_LUMINANCE:
          dst[0] = dst[1] = dst[2] = src[0];
          dst[3] = 255;
          break;
        case GL_LUMINANCE_ALPHA:
          dst[0] = dst[1] = dst[2] = src[0];
          dst[3] = src[1];
          break;
        case GL_RGB:
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
          dst[3] = 255;
          break;
        default:  // GL_RGBA with padded rows
          std::memcpy(dst, src, 4);
          break;
      }
    }
  }
  return out;
}

}  // namespace qel
