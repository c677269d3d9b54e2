// The render object of a mask marker: one render object per item, drawn
// through the stencil buffer. Each ready item writes its own stencil number
// over its area (a later item owns an overlap), the outside colour goes where
// no item wrote, then each item paints its inside where its number stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "MapEngine/Marker/MarkerRenderObjectData.h"

namespace qel {

class MaskRenderObject;
class MarkerRenderObjectDataObserver;

class MaskRenderGroup : public MarkerRenderObjectData {
 public:
  using RenderObjectList = std::list<std::pair<std::string, std::unique_ptr<MaskRenderObject>>>;

  // Stencil numbers 1 .. kMaxStencilItems; 0 stays the outside. Ready items
  // beyond it would alias in an 8-bit stencil, so they are not drawn (logged).
  static constexpr size_t kMaxStencilItems = 255;

  explicit MaskRenderGroup(MarkerRenderObjectDataObserver* observer);
  ~MaskRenderGroup() override;

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void synchronize(Marker& marker) override;

  const RenderObjectList& getRenderObjects() const { return renderObjects; }
  const std::array<float, 4>& getOutsideColor() const { return outsideColor; }

 private:
  void drawOutside(ViewContext* view);

  MarkerRenderObjectDataObserver* observer;
  RenderObjectList renderObjects;
  std::unordered_map<std::string, RenderObjectList::iterator> renderObjectsByName;
  std::array<float, 4> outsideColor{0.0f, 0.0f, 0.0f, 0.0f};
  // Ready items left out in the last frame that had any; logged when it changes.
  size_t loggedOverflow = 0;
};

}  // namespace qel
