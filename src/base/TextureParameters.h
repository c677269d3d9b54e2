// Filters, wraps and mipmapping of a texture made from a Surface.
#pragma once

namespace qel {

struct TextureParameters {
  int minFilter = 0x2601;  // GL_LINEAR
  int magFilter = 0x2601;  // GL_LINEAR
  int wrapS = 0x812F;      // GL_CLAMP_TO_EDGE
  int wrapT = 0x812F;      // GL_CLAMP_TO_EDGE
  bool generateMipmaps = false;
};

// GL_LINEAR filters, GL_CLAMP_TO_EDGE wraps, no mipmaps.
void setDefaultTextureParameters(TextureParameters& parameters);

}  // namespace qel
