/*
 * Overwrites whatever texture settings the caller passes with the defaults.
 */
#include "base/TextureParameters.h"

#include <GLES2/gl2.h>

namespace qel {

// The header writes these two values as literals, so a mismatch must stop the build.
static_assert(GL_LINEAR == 0x2601 && GL_CLAMP_TO_EDGE == 0x812F, "GL enums");

void setDefaultTextureParameters(TextureParameters& parameters) {
  parameters.minFilter = GL_LINEAR;
  parameters.magFilter = GL_LINEAR;
  parameters.wrapS = GL_CLAMP_TO_EDGE;
  parameters.wrapT = GL_CLAMP_TO_EDGE;
  parameters.generateMipmaps = false;
}

}  // namespace qel
