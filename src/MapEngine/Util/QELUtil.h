// Texture utilities: images, files and nine-patch images into GL textures.
// Every function here issues GL calls and must run on the GL thread.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

class Surface;
struct Image;
struct TextureParameters;

struct NinePatchStop {
  float position = 0.0f;
  uint32_t stretch = 0;
};

struct NinePatchTexture {
  uint32_t textureId = 0;
  std::vector<NinePatchStop> xStops;
  std::vector<NinePatchStop> yStops;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  int32_t paddingLeft = 0;
  int32_t paddingUpper = 0;
  int32_t paddingRight = 0;
  int32_t paddingLower = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// A texture of the surface's pixels; 0 for an empty pointer.
uint32_t uploadSurfaceTexture(const std::shared_ptr<Surface>& surface, const TextureParameters& parameters);
// A texture of the caller's image (24 bits per pixel as RGB, else RGBA); 0
// for a null image. The pixels stay the caller's.
uint32_t uploadImageTexture(const Image* image, const TextureParameters& parameters);
// The decoded PNG or JPEG file; empty when the file cannot be read or is empty.
std::shared_ptr<Surface> loadSurfaceFromFile(const char* path);
// A texture of the image file; its size goes to the optional out pointers.
uint32_t loadTextureFromFile(const char* path, uint16_t* outWidth, uint16_t* outHeight,
                             const TextureParameters& parameters);
void deleteTexture(uint32_t& texture);
// The inner image of a nine-patch file with its stretch stops and paddings;
// null on failure. The caller owns the record and its texture.
std::unique_ptr<NinePatchTexture> loadNinePatchTexture(const char* path, const TextureParameters& parameters);

// The surface's rows packed without padding (width x bytes per pixel each),
// as GL ES 2.0 cannot be told a row length.
std::vector<uint8_t> packSurfaceRows(const Surface& surface);

}  // namespace qel
