/*
 * Owns a texture and the framebuffer that draws into it: a pass is drawn between bind and unbind
 * and sampled afterwards through the texture name. Construction, release and destruction all make
 * GL calls, so the GL context must be current for them. Name 0 marks an absent object, which lets
 * create and release be repeated.
 */
#include "MapEngine/Texture/RenderTarget.h"

#include "MapEngine/MapViewEngine/ViewContext.h"

namespace qel {

RenderTarget::RenderTarget(std::shared_ptr<ViewContext>&& context, int32_t w, int32_t h)
    : viewContext(std::move(context)), width(w), height(h) {
  create();
}

RenderTarget::~RenderTarget() { release(); }

void RenderTarget::create() {
  if (textureName == 0) {
    glGenTextures(1, &textureName);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter needs mipmaps, and only level 0 exists here. OpenGL ES 2.0 also
    // requires edge clamping for sizes that are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (framebuffer == 0) {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureName, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, viewContext ? static_cast<GLuint>(viewContext->getDefaultFramebuffer()) : 0);
  }
}

void RenderTarget::bind() {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // The viewport is not part of the framebuffer's state, so it has to be set with each switch.
  glViewport(0, 0, width, height);
}

void RenderTarget::unbind() {
  if (!viewContext) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(viewContext->getDefaultFramebuffer()));
  glViewport(0, 0, viewContext->getWidth(), viewContext->getHeight());
}

void RenderTarget::release() {
  if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
  framebuffer = 0;
  if (textureName != 0) glDeleteTextures(1, &textureName);
  textureName = 0;
  viewContext.reset();
}

}  // namespace qel
