// One layer of screen images, drawn in ascending id order. Changes may come
// from any thread; the GL thread renders under the same lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "MapEngine/Resource/QELScreenObject.h"

namespace qel {

class RendererObserver;
class TextureVertexPoiShader;

class QELScreenLayer {
 public:
  QELScreenLayer(int32_t id, RendererObserver* observer);
  ~QELScreenLayer();
  QELScreenLayer(const QELScreenLayer&) = delete;
  QELScreenLayer& operator=(const QELScreenLayer&) = delete;

  int32_t getId() const { return id; }
  // Replaces any object with the id; the layer takes the image over.
  void add(uint32_t objectId, const Rect<short>& rect, Image* image);
  void updateRect(uint32_t objectId, const Rect<short>& rect);
  // Without an object of that id the image is released.
  void updateImage(uint32_t objectId, Image* image);
  void setVisible(uint32_t objectId, bool visible);
  void setTouchable(uint32_t objectId, bool touchable);
  void remove(uint32_t objectId);
  void removeAll();
  size_t objectCount() const;
  // Null when no object has the id. Only for the GL thread or under no change.
  const QELScreenObject* findObject(uint32_t objectId) const;

  void prepareFrame();
  void render(TextureVertexPoiShader& program);
  void releaseGL();

 private:
  void requestRender();

  int32_t id;
  std::map<uint32_t, std::unique_ptr<QELScreenObject>> objects;
  std::vector<QELScreenObject*> drawList;
  mutable std::recursive_mutex lock;
  RendererObserver* observer;
};

}  // namespace qel
