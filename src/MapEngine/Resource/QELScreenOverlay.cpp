/*
 * Keeps an ordered list of layers and draws them, first to last, with one program of its own and a
 * projection that maps units to screen pixels. The program is built by the first render that finds
 * a layer, and releaseGL drops it while the layers stay. The list is locked during whole loops
 * with a mutex that is not recursive, so nothing called from a layer may come back into a method
 * that takes it.
 */
#include "MapEngine/Resource/QELScreenOverlay.h"

#include "MapEngine/Resource/TextureVertexPoiShader.h"

namespace qel {

QELScreenOverlay::QELScreenOverlay(RendererObserver* rendererObserver) : observer(rendererObserver) {}

QELScreenOverlay::~QELScreenOverlay() {
  std::lock_guard<std::mutex> guard(layersMutex);
  layers.clear();
  program.reset();
}

void QELScreenOverlay::setScreenSize(uint32_t w, uint32_t h) {
  // Only 16 bits survive: 65537 becomes 1.
  width = w & 0xFFFFu;
  height = h & 0xFFFFu;
  matrices.matrixMode(math::MatrixInterface::kProjection);
  matrices.loadIdentity();
  // Bottom is the height and top is 0, so at 1080 by 1920 pixel (0,0) lands at clip (-1,1) and
  // (1080,1920) at (1,-1).
  matrices.ortho(0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, -1.0f, 1.0f);
  matrices.matrixMode(math::MatrixInterface::kModelView);
  matrices.loadIdentity();
}

QELScreenLayer* QELScreenOverlay::defaultLayer() {
  std::lock_guard<std::mutex> guard(layersMutex);
  if (layers.empty()) layers.push_back(std::make_unique<QELScreenLayer>(0, observer));
  // The list keeps ownership. Growth of the vector moves the owning pointers, not the layers, so
  // this address holds until the layer is removed or destroyed.
  return layers.front().get();
}

void QELScreenOverlay::addLayer(std::unique_ptr<QELScreenLayer> layer) {
  if (!layer) return;
  std::lock_guard<std::mutex> guard(layersMutex);
  layers.push_back(std::move(layer));
}

std::unique_ptr<QELScreenLayer> QELScreenOverlay::removeLayer(int32_t id) {
  std::lock_guard<std::mutex> guard(layersMutex);
  for (auto it = layers.begin(); it != layers.end(); ++it) {
    if ((*it)->getId() == id) {
      // Ownership moves out before the erase, which would otherwise destroy the layer.
      std::unique_ptr<QELScreenLayer> layer = std::move(*it);
      layers.erase(it);
      return layer;
    }
  }
  return nullptr;
}

void QELScreenOverlay::prepareFrame() {
  std::lock_guard<std::mutex> guard(layersMutex);
  for (auto& layer : layers) layer->prepareFrame();
}

void QELScreenOverlay::render() {
  std::lock_guard<std::mutex> guard(layersMutex);
  if (layers.empty()) return;
  if (!program) {
    program = std::make_unique<TextureVertexPoiShader>();
    program->load(nullptr);
  }
  // The view's shader manager still takes its last program for current, with
  // its arrays enabled: put both back afterwards so its next draw is not lost.
  GLint previousProgram = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
  GLint previousArrays[kShaderAttribSlots] = {};
  for (int location = 0; location < kShaderAttribSlots; ++location) {
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &previousArrays[location]);
  }
  glUseProgram(program->getProgram());
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(program->textureLocation, 0);
  glUniform2f(program->textureSizeLocation, 1.0f, 1.0f);
  // Array enables belong to the context, while setAttribPointer skips the enable when its flag is
  // already set. GL must therefore match the flags before the layers draw.
  for (int location = 0; location < kShaderAttribSlots; ++location) {
    if (program->attribEnabled[location]) {
      glEnableVertexAttribArray(static_cast<GLuint>(location));
    } else {
      glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
  }
  math::Matrix4 mvp = matrices.getMvpMatrix();
  glUniformMatrix4fv(program->mvpLocation, 1, GL_FALSE, mvp.data());
  for (auto& layer : layers) layer->render(*program);
  for (int location = 0; location < kShaderAttribSlots; ++location) {
    if (previousArrays[location]) {
      glEnableVertexAttribArray(static_cast<GLuint>(location));
    } else {
      glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
  }
  glUseProgram(static_cast<GLuint>(previousProgram));
}

void QELScreenOverlay::releaseGL() {
  std::lock_guard<std::mutex> guard(layersMutex);
  for (auto& layer : layers) layer->releaseGL();
  if (program) program->unload();
  program.reset();
}

}  // namespace qel
