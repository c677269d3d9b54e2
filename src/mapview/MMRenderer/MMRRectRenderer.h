// Translucent rectangles of the debug overlay.
#pragma once

#include <vector>

#include "mapview/MMRenderer/MMRDrawContext.h"
#include "qel/MMRTypes.h"

namespace qel {

// Holds rectangles in the order they were added until clear empties the list; drawing removes
// nothing, so the same rectangles are painted again on each draw.
class MMRRectRenderer {
 public:
  struct Entry {
    Vector2<double> origin;
    float vertices[8];
    MMR_Rect rect;
    MMRColor color;
  };

  void add(const MMR_Rect& rect, const MMRColor& color);
  void clear() { entries.clear(); }
  size_t count() const { return entries.size(); }
  void draw(const MMRDrawContext& context);

 private:
  std::vector<Entry> entries;
};

}  // namespace qel
