/*
 * Turns image files, caller-owned images and nine-patch images into GL textures. A file is read
 * into memory and decoded to a surface; the file, image and nine-patch paths then meet in
 * uploadSurfaceTexture, which packs padded rows and creates the texture. A nine-patch first has
 * its one-pixel border read as stretch and padding marks, and just the inner pixels are uploaded.
 * Failures come back as 0 or null, and the caller owns the texture names it receives.
 */
#include "MapEngine/Util/QELUtil.h"

#include <cstring>
#include <exception>

#include "base/CQelFile.h"
#include "qel/Image.h"
#include "base/Log.h"
#include "base/MemoryChunk.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"

namespace qel {

namespace {
constexpr uint32_t kNinePatchMarker = 0xFF000000u;  // opaque black, r g b a in memory
}  // namespace

// Copies row by row from pitch spacing to tight spacing. With 3 pixels of 3 bytes and a pitch of
// 12, rows are read at offsets 0, 12, 24 and written at 0, 9, 18. A negative pitch, or one shorter
// than a row, gives an empty result.
std::vector<uint8_t> packSurfaceRows(const Surface& surface) {
  std::vector<uint8_t> out;
  if (surface.empty() || surface.bytesPerPixel <= 0) return out;
  const size_t rowBytes = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.bytesPerPixel);
  if (surface.pitch < 0 || static_cast<size_t>(surface.pitch) < rowBytes) return out;
  out.resize(rowBytes * static_cast<size_t>(surface.height));
  for (int row = 0; row < surface.height; ++row) {
    std::memcpy(out.data() + rowBytes * static_cast<size_t>(row),
                surface.pixels + static_cast<size_t>(surface.pitch) * static_cast<size_t>(row), rowBytes);
  }
  return out;
}

uint32_t uploadSurfaceTexture(const std::shared_ptr<Surface>& surface, const TextureParameters& parameters) {
  // A surface that failed to decode has no size or format: no texture.
  if (!surface || surface->empty() || surface->bytesPerPixel == 0) return 0;
  // GL reads width x bytes-per-pixel bytes per row; rows padded otherwise
  // (or a pitch shorter than that) would skew the image or read past it.
  std::vector<uint8_t> tight;
  const uint8_t* pixels = surface->pixels;
  const int rowBytes = surface->width * surface->bytesPerPixel;
  if (pixels != nullptr && surface->pitch != rowBytes) {
    tight = packSurfaceRows(*surface);
    // The pointer aims into tight, which therefore has to outlive the glTexImage2D call. If
    // packing gave nothing, null makes GL allocate the texture without filling it.
    pixels = tight.empty() ? nullptr : tight.data();
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(parameters.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(parameters.magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(parameters.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(parameters.wrapT));
  // Rows are tight here. At the default alignment of 4, GL would expect a 9-byte RGB row to take
  // 12 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, surface->format, surface->width, surface->height, 0,
               static_cast<GLenum>(surface->format), static_cast<GLenum>(surface->type), pixels);
  // Unpack alignment is context state, so GL's default of 4 is put back for later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (parameters.generateMipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

uint32_t uploadImageTexture(const Image* image, const TextureParameters& parameters) {
  if (image == nullptr) return 0;
  const int format = image->bitsPerPixel == 24 ? GL_RGB : GL_RGBA;
  // Wraps the caller's pixels; GL has copied them by the time the upload returns, so the texture
  // doesn't depend on them afterwards.
  auto surface = std::make_shared<Surface>(format, image->width, image->height, static_cast<int>(image->stride),
                                           image->pixels, nullptr);
  return uploadSurfaceTexture(surface, parameters);
}

std::shared_ptr<Surface> loadSurfaceFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  CQelFile file;
  if (!file.open(path, 0x11)) return nullptr;
  const int64_t size = file.getSize();
  if (size <= 0) {
    file.close();
    return nullptr;
  }
  MemoryChunk chunk(static_cast<uint64_t>(size));
  uint8_t buffer[4096];
  for (;;) {
    const size_t got = file.read(buffer, sizeof buffer);
    if (got == 0) break;
    // A short write ends the loop, and what was stored up to then still goes to the decoder.
    if (chunk.write(buffer, got) < got) break;
  }
  file.close();
  // Decoding has to start at the first byte, not where the writes ended.
  chunk.setPosition(0, SEEK_SET);
  try {
    return std::make_shared<Surface>(&chunk);
  } catch (const std::exception&) {
    return nullptr;
  }
}

uint32_t loadTextureFromFile(const char* path, uint16_t* outWidth, uint16_t* outHeight,
                             const TextureParameters& parameters) {
  if (path == nullptr || path[0] == '\0') return 0;
  std::shared_ptr<Surface> surface = loadSurfaceFromFile(path);
  // A file that is no image decodes to an empty surface: the same failure.
  if (!surface || surface->empty()) {
    logEngineError("%s(%d): surf is NULL", __FILE__, __LINE__);
    return 0;
  }
  const uint32_t texture = uploadSurfaceTexture(surface, parameters);
  // The out pointers are written on success alone; after a failure they keep the caller's values.
  if (texture != 0) {
    if (outWidth != nullptr) *outWidth = static_cast<uint16_t>(surface->width);
    if (outHeight != nullptr) *outHeight = static_cast<uint16_t>(surface->height);
  }
  return texture;
}

void deleteTexture(uint32_t& texture) {
  if (texture == 0) return;
  GLuint name = texture;
  glDeleteTextures(1, &name);
  // Clearing the caller's variable makes a second call do nothing.
  texture = 0;
}

std::unique_ptr<NinePatchTexture> loadNinePatchTexture(const char* path, const TextureParameters& parameters) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  std::shared_ptr<Surface> source = loadSurfaceFromFile(path);
  if (!source) {
    logEngineError("%s(%d): surf is NULL", __FILE__, __LINE__);
    return nullptr;
  }
  QEL_ASSERT(source->bytesPerPixel == 4);
  const int W = source->width;
  const int H = source->height;
  // The border needs one pixel on each side and an inner pixel between.
  if (source->bytesPerPixel != 4 || source->pixels == nullptr || W < 3 || H < 3 || source->pitch < W * 4) {
    return nullptr;
  }
  const int w = W - 2;
  const int h = H - 2;
  // Takes full-image coordinates, border included. The whole word must match, so a dark or
  // half-transparent pixel is no mark. memcpy avoids needing an aligned pixel address.
  auto marked = [&](int x, int y) {
    uint32_t word;
    std::memcpy(&word, source->pixels + static_cast<size_t>(y) * source->pitch + static_cast<size_t>(x) * 4, 4);
    return word == kNinePatchMarker;
  };

  auto record = std::make_unique<NinePatchTexture>();
  // A stop's flag describes the span that ends there: 1 if marked, 0 if not. With W = 12 and top
  // marks at x = 4 to 6, w is 10 and the stops are (0, 0), (0.3, 0), (0.6, 1), (1, 0).
  for (int i = 0; i < w; ++i) {
    const bool top = marked(i + 1, 0);
    const bool bottom = marked(i + 1, H - 1);
    if (i == 0) {
      record->xStops.push_back({0.0f, 0});
      if (bottom) record->paddingLeft = 1;
      continue;
    }
    const bool prevTop = marked(i, 0);
    const bool prevBottom = marked(i, H - 1);
    const float position = static_cast<float>(i) / static_cast<float>(w);
    if (prevTop && !top) record->xStops.push_back({position, 1});
    if (!prevTop && top) record->xStops.push_back({position, 0});
    // Paddings count the border pixel too. Bottom marks at x = 4 to 6 of 12 give left 4 and right
    // 5. With several runs, the last one's values stay.
    if (prevBottom && !bottom) record->paddingRight = W - i - 1;
    if (!prevBottom && bottom) record->paddingLeft = i + 1;
  }
  record->xStops.push_back({1.0f, marked(w, 0) ? 1u : 0u});
  // A run touching the last inner column has no end inside the loop, so an earlier run's padding
  // is cleared here.
  if (marked(w, H - 1)) record->paddingRight = 0;

  auto inner = std::make_shared<Surface>(source->format, w, h);
  if (inner->empty()) return nullptr;
  for (int i = 0; i < h; ++i) {
    const bool left = marked(0, i + 1);
    const bool right = marked(W - 1, i + 1);
    if (i == 0) {
      record->yStops.push_back({0.0f, 0});
      if (right) record->paddingUpper = 1;
    } else {
      const bool prevLeft = marked(0, i);
      const bool prevRight = marked(W - 1, i);
      const float position = static_cast<float>(i) / static_cast<float>(h);
      if (prevLeft && !left) record->yStops.push_back({position, 1});
      if (!prevLeft && left) record->yStops.push_back({position, 0});
      if (prevRight && !right) record->paddingLower = H - i - 1;
      if (!prevRight && right) record->paddingUpper = i + 1;
    }
    // Skips the top border row and the 4-byte left border pixel; the two surfaces may differ in
    // pitch.
    std::memcpy(inner->pixels + static_cast<size_t>(i) * inner->pitch,
                source->pixels + static_cast<size_t>(i + 1) * source->pitch + 4, static_cast<size_t>(w) * 4);
  }
  record->yStops.push_back({1.0f, marked(0, h) ? 1u : 0u});
  if (marked(W - 1, h)) record->paddingLower = 0;

  // Integer halving rounds down: 5 becomes 2, and the 1 of a run starting at the first inner pixel
  // becomes 0.
  record->paddingLeft /= 2;
  record->paddingUpper /= 2;
  record->paddingRight /= 2;
  record->paddingLower /= 2;

  const uint32_t texture = uploadSurfaceTexture(inner, parameters);
  if (texture == 0) return nullptr;
  record->textureId = texture;
  record->width = w;
  record->height = h;
  return record;
}

}  // namespace qel
