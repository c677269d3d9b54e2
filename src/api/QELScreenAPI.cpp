/*
 * Forwards screen overlay calls and MM debug drawing calls to the objects owned by a map view.
 * Each call finds the view through withView, then goes to the overlay's default layer or to the
 * renderer proxy, and gives false when there is no view. A missing layer still counts as success,
 * while a missing proxy counts as failure. Images are checked before the view is looked up,
 * because that check decides who must free them: once one is accepted, it is either handed to the
 * layer or released here.
 */
#include "qel/QELScreenAPI.h"

#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MMRendererProxy.h"
#include "MapEngine/Resource/QELScreenLayer.h"
#include "MapEngine/Resource/QELScreenOverlay.h"
#include "api/ViewCall.h"
#include "base/Log.h"

namespace qel {

using api::withView;

namespace {

// The overlay's default layer; null when the view has no screen overlay.
QELScreenLayer* defaultLayer(Interface_map& view) {
  QELScreenOverlay* overlay = view.getScreenEngine();
  return overlay != nullptr ? overlay->defaultLayer() : nullptr;
}

// True means that the view was found, not that an item changed: without a layer the call is
// skipped and the result is still true.
template <typename F>
bool withLayer(void* view, F&& call) {
  return withView(view, false, [&](Interface_map& v) {
    if (QELScreenLayer* layer = defaultLayer(v)) call(*layer);
    return true;
  });
}

template <typename F>
bool withDebugOverlay(void* view, F&& call) {
  // Unlike withLayer, this reports a missing target as false, so a caller can tell that the debug
  // data was not taken.
  return withView(view, false, [&](Interface_map& v) {
    MMRendererProxy* proxy = v.getMMRenderer();
    if (proxy == nullptr) return false;
    call(*proxy);
    return true;
  });
}

// Frees an image the overlay could not take over.
void releaseImage(Image* image) {
  // Null is accepted because an image check lets null through, so Add and Update can get here
  // without an image. The pixels must come from new[] and the struct from new, and the pixels go
  // first since their pointer is lost with the struct.
  if (image == nullptr) return;
  delete[] image->pixels;
  delete image;
}

// The upload reads height rows of stride bytes: an image whose buffer is
// shorter than that, or whose rows are narrower than its pixels, is refused.
bool isImageConsistent(const Image* image) {
  // No image at all is a valid request, so it passes.
  if (image == nullptr) return true;
  // 24 bits take 3 bytes per pixel; every other depth is counted as 4.
  const uint64_t bytesPerPixel = image->bitsPerPixel == 24 ? 3 : 4;
  // The products are computed in 64 bits so that large dimensions cannot wrap round and pass. At
  // 24 bits a width of 100 needs a stride of at least 300; with stride 304 and height 50 the
  // buffer must hold 15200 bytes.
  const bool ok = image->pixels != nullptr && uint64_t(image->stride) >= uint64_t(image->width) * bytesPerPixel &&
                  uint64_t(image->size) >= uint64_t(image->stride) * image->height;
  if (!ok)
    logEngineError("screen image refused: %ux%u, stride %u, size %u", unsigned(image->width),
                   unsigned(image->height), unsigned(image->stride), unsigned(image->size));
  return ok;
}

}  // namespace

// A refused image (false) stays with the caller, as with a null view.
bool QELScreen_Add(void* view, unsigned int id, Rect<short> rect, Image* image) {
  if (!isImageConsistent(image)) return false;
  return withView(view, false, [&](Interface_map& v) {
    QELScreenLayer* layer = defaultLayer(v);
    if (layer == nullptr) {
      // The caller has given the image away by now and true tells it not to free it, so it must be
      // released here or it leaks.
      releaseImage(image);
      return true;
    }
    layer->add(id, rect, image);
    return true;
  });
}

// This overload moves or resizes an item and leaves its image alone; the one below replaces the
// image.
bool QELScreen_Update(void* view, unsigned int id, Rect<short> rect) {
  return withLayer(view, [&](QELScreenLayer& layer) { layer.updateRect(id, rect); });
}

bool QELScreen_Update(void* view, unsigned int id, Image* image) {
  // As in Add, this must stay ahead of the view lookup, so that a refusal leaves the image
  // untouched.
  if (!isImageConsistent(image)) return false;
  return withView(view, false, [&](Interface_map& v) {
    QELScreenLayer* layer = defaultLayer(v);
    // The layer frees an image that no item takes.
    if (layer == nullptr) {
      releaseImage(image);
    } else {
      layer->updateImage(id, image);
    }
    return true;
  });
}

bool QELScreen_SetVisible(void* view, unsigned int id, bool visible) {
  return withLayer(view, [&](QELScreenLayer& layer) { layer.setVisible(id, visible); });
}

bool QELScreen_SetTouchable(void* view, unsigned int id, bool touchable) {
  return withLayer(view, [&](QELScreenLayer& layer) { layer.setTouchable(id, touchable); });
}

bool QELScreen_Remove(void* view, unsigned int id) {
  return withLayer(view, [&](QELScreenLayer& layer) { layer.remove(id); });
}

bool QELScreen_RemoveAll(void* view) {
  return withLayer(view, [&](QELScreenLayer& layer) {
    // An empty layer is left alone, so removeAll runs only when there is something to remove.
    if (layer.objectCount() > 0) layer.removeAll();
  });
}

bool QELScreen_Render(void* view) {
  return withView(view, false, [](Interface_map& v) {
    // Drawing works on the whole overlay, not just its default layer. prepareFrame has to come
    // before render, and a view without an overlay draws nothing and still gives true.
    if (QELScreenOverlay* overlay = v.getScreenEngine()) {
      overlay->prepareFrame();
      overlay->render();
    }
    return true;
  });
}

bool QELMap_MMRenderer_SetDrawMMStatus(void* view, bool on) {
  return withDebugOverlay(view, [&](MMRendererProxy& p) { p.setDrawStatus(on); });
}

bool QELMap_MMRenderer_AddMMData(void* view, const MMR_Point& first, const MMR_Point& second) {
  return withDebugOverlay(view, [&](MMRendererProxy& p) { p.addMMData(first, second); });
}

bool QELMap_MMRenderer_ClearMMData(void* view) {
  return withDebugOverlay(view, [](MMRendererProxy& p) { p.clearMMData(); });
}

bool QELMap_MMRenderer_AddNetworkData(void* view, const MMR_Network& network) {
  return withDebugOverlay(view, [&](MMRendererProxy& p) { p.addNetworkData(network); });
}

bool QELMap_MMRenderer_RemoveNetworkData(void* view, unsigned int networkId) {
  return withDebugOverlay(view, [&](MMRendererProxy& p) { p.removeNetworkData(networkId); });
}

bool QELMap_MMRenderer_UpdateLinkColor(void* view, unsigned int networkId, unsigned int linkId,
                                       unsigned int colorType) {
  // updateLinkColor takes parallel arrays, so the single link is wrapped in three arrays of length
  // 1, where index 0 of each describes the same link. They live on the stack and are valid only
  // during the call.
  return withDebugOverlay(view, [&](MMRendererProxy& p) {
    const uint32_t networks[1] = {networkId};
    const uint32_t links[1] = {linkId};
    const uint32_t colors[1] = {colorType};
    p.updateLinkColor(networks, links, colors, 1);
  });
}

bool QELMap_MMRenderer_AddRectData(void* view, const MMR_Rect& rect) {
  return withDebugOverlay(view, [&](MMRendererProxy& p) { p.addRectData(rect); });
}

bool QELMap_MMRenderer_ClearRectData(void* view) {
  return withDebugOverlay(view, [](MMRendererProxy& p) { p.clearRectData(); });
}

}  // namespace qel
