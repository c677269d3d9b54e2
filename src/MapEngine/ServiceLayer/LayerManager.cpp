#include "MapEngine/ServiceLayer/LayerManager.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/ExternalRenderer.h"

namespace qel {

LayerManager::LayerManager(std::shared_ptr<ViewContext> view, MapEngineContext* context)
    : viewContext(std::move(view)), engineContext(context) {}

LayerManager::~LayerManager() {
  for (auto& r : renderers) r->release();
  renderers.clear();
}

void LayerManager::build() {}

void LayerManager::initRenderers(const std::list<std::shared_ptr<ExternalRenderer>>& list) {
  for (const auto& r : list) {
    if (!r) continue;
    r->install();
    renderers.push_back(r);
  }
}

void LayerManager::resizeRenderers(int32_t width, int32_t height) {
  for (auto& r : renderers) r->resize(width, height);
}

void LayerManager::updateRenderers() {
  const float density = viewContext ? viewContext->getDensityScale() : 1.0f;
  for (auto& r : renderers) r->setDensity(density);
}

void LayerManager::rebuildForStyle() {}

bool LayerManager::updateLayers() {
  reloadAllLayers = false;
  lowMemory = false;
  if (viewContext) previousTrafficVisible = viewContext->currentFrame().trafficVisible;
  for (auto& r : renderers) r->update();
  return false;
}

void LayerManager::update() {}

void LayerManager::render() {
  if (viewContext) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(viewContext->getDefaultFramebuffer()));
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  for (int phase = ExternalRenderer::BEFORE_2D; phase <= ExternalRenderer::AFTER_POINT_MARKER; ++phase) {
    for (auto& r : renderers) r->draw(phase, 0);
  }
}

bool LayerManager::pick(int32_t x, int32_t y, int32_t type) {
  for (auto& r : renderers) {
    if (r->pick(type, 0, float(x), float(y))) return true;
  }
  return false;
}

ScreenBounds LayerManager::getPOIScreenBounds(int32_t /*objectId*/) const { return ScreenBounds(); }

}  // namespace qel
