// A framebuffer with one RGBA colour texture that a renderer draws into and
// then uses as a texture. The size is fixed; a new size means a new target.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace qel {

class ViewContext;

class RenderTarget {
 public:
  RenderTarget(std::shared_ptr<ViewContext>&& viewContext, int32_t width, int32_t height);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Creates whichever of the texture and the framebuffer is missing.
  void create();
  void bind();
  // Back to the view's own framebuffer and full viewport.
  void unbind();
  GLuint texture() const { return textureName; }
  std::pair<int32_t, int32_t> size() const { return {width, height}; }
  void release();

 private:
  std::shared_ptr<ViewContext> viewContext;
  int32_t width;
  int32_t height;
  GLuint textureName = 0;
  GLuint framebuffer = 0;
};

}  // namespace qel
