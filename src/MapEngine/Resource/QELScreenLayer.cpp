/*
 * Keeps a set of screen objects by id and draws them in the frame. Changes come through the
 * id-based methods, which edit the set under the lock and then ask the observer for a new frame
 * after releasing it. prepareFrame copies raw pointers from the owning map into drawList, and
 * render walks that list, so prepareFrame must run before render. Anything that destroys an object
 * clears drawList first, so it holds no dangling pointers.
 */
#include "MapEngine/Resource/QELScreenLayer.h"

#include "MapEngine/Resource/RendererObserver.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "qel/Image.h"

namespace qel {

QELScreenLayer::QELScreenLayer(int32_t layerId, RendererObserver* rendererObserver)
    : id(layerId), observer(rendererObserver) {}

QELScreenLayer::~QELScreenLayer() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  drawList.clear();
  objects.clear();
}

// The observer may be null, and changes then take effect without asking for a frame.
void QELScreenLayer::requestRender() {
  if (observer != nullptr) observer->requestRender();
}

// An id already in use has its old object destroyed and replaced. The list stays empty until the
// next prepareFrame, so a render in between draws nothing.
void QELScreenLayer::add(uint32_t objectId, const Rect<short>& rect, Image* image) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    drawList.clear();
    objects.erase(objectId);
    objects.emplace(objectId, std::make_unique<QELScreenObject>(objectId, rect, image));
  }
  requestRender();
}

void QELScreenLayer::updateRect(uint32_t objectId, const Rect<short>& rect) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = objects.find(objectId);
    if (it == objects.end()) return;
    it->second->setRect(rect);
  }
  requestRender();
}

void QELScreenLayer::updateImage(uint32_t objectId, Image* image) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = objects.find(objectId);
    if (it == objects.end()) {
      // The image is handed over by the caller, so with no object to take it, it has to be
      // released here or it would leak.
      QELScreenObject::releaseImage(image);
      return;
    }
    it->second->setImage(image);
  }
  requestRender();
}

void QELScreenLayer::setVisible(uint32_t objectId, bool visible) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = objects.find(objectId);
    // An unknown id changes nothing, so no frame is requested.
    if (it == objects.end()) return;
    it->second->setVisible(visible);
  }
  requestRender();
}

void QELScreenLayer::setTouchable(uint32_t objectId, bool touchable) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = objects.find(objectId);
    if (it == objects.end()) return;
    it->second->setTouchable(touchable);
  }
  requestRender();
}

void QELScreenLayer::remove(uint32_t objectId) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    drawList.clear();
    objects.erase(objectId);
  }
  requestRender();
}

void QELScreenLayer::removeAll() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // An empty layer looks the same afterwards, so the redraw is skipped.
    if (objects.empty()) return;
    drawList.clear();
    objects.clear();
  }
  requestRender();
}

size_t QELScreenLayer::objectCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return objects.size();
}

// The lock ends with this call, so the pointer holds only until the object is removed, replaced or
// the layer destroyed.
const QELScreenObject* QELScreenLayer::findObject(uint32_t objectId) const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  auto it = objects.find(objectId);
  return it == objects.end() ? nullptr : it->second.get();
}

// Hidden objects are listed too; visibility is not tested here. The order is that of the map, not
// of insertion calls.
void QELScreenLayer::prepareFrame() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  drawList.clear();
  for (auto& entry : objects) drawList.push_back(entry.second.get());
}

// The lock is held for the whole pass, so no other thread can destroy an object while its raw
// pointer is in use; such calls wait.
void QELScreenLayer::render(TextureVertexPoiShader& program) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (QELScreenObject* object : drawList) {
    object->prepare();
    object->draw(program);
  }
}

// Drops the textures but keeps the objects and drawList, so ids stay valid.
void QELScreenLayer::releaseGL() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (auto& entry : objects) entry.second->releaseTexture();
}

}  // namespace qel
