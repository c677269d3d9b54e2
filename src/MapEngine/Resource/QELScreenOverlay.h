// Images the host places in screen pixels over the map, independent of the
// camera. Each view owns one; QELScreen_Render draws it after the map frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MapEngine/Resource/QELScreenLayer.h"
#include "base/math/MatrixInterface.h"

namespace qel {

class RendererObserver;
class TextureVertexPoiShader;

class QELScreenOverlay {
 public:
  explicit QELScreenOverlay(RendererObserver* observer);
  ~QELScreenOverlay();
  QELScreenOverlay(const QELScreenOverlay&) = delete;
  QELScreenOverlay& operator=(const QELScreenOverlay&) = delete;

  // Stores the low 16 bits of each and sets the pixel projection (y downward).
  void setScreenSize(uint32_t width, uint32_t height);
  uint32_t getWidth() const { return width; }
  uint32_t getHeight() const { return height; }
  // The first layer, created with id 0 when there is none.
  QELScreenLayer* defaultLayer();
  void addLayer(std::unique_ptr<QELScreenLayer> layer);
  // Takes the first layer with the id out of the list and hands it back.
  std::unique_ptr<QELScreenLayer> removeLayer(int32_t id);

  void prepareFrame();
  void render();
  // Deletes every texture and the program; the next render makes them again.
  void releaseGL();
  bool hasProgram() const { return program != nullptr; }

 private:
  uint32_t width = 0;
  uint32_t height = 0;
  // Guards the list itself against a first export racing the GL thread.
  std::mutex layersMutex;
  std::vector<std::unique_ptr<QELScreenLayer>> layers;
  math::MatrixInterface matrices;
  std::unique_ptr<TextureVertexPoiShader> program;
  RendererObserver* observer;
};

}  // namespace qel
