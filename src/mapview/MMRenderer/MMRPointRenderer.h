// Pairs of raw and matched positions with headings and accuracy rings,
// oldest first and bounded in number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "mapview/MMRenderer/MMRDrawContext.h"
#include "qel/MMRTypes.h"

namespace qel {

// Keeps position pairs in a deque and paints them through draw, which gets its view and scales
// from the context passed to each call. Pairs enter through addPair; clear empties the list but
// leaves the limit and the display switches as they are.
class MMRPointRenderer {
 public:
  struct PointEntry {
    double x = 0.0;
    double y = 0.0;
    float heading = 0.0f;
    uint32_t radius = 0;
    MMRColor color;
    uint8_t valid = 0;
  };
  struct PairEntry {
    PointEntry first;
    PointEntry second;
  };

  MMRPointRenderer();

  void addPair(const MMR_Point& first, const MMRColor& firstColor, const MMR_Point& second,
               const MMRColor& secondColor);
  void clear() { pairs.clear(); }
  // Only stores the limit: with 150 pairs held, setting 100 still leaves pairCount at 150 right
  // after the call.
  void setMaxPairs(size_t n) { maxPairs = n; }
  size_t pairCount() const { return pairs.size(); }
  const std::deque<PairEntry>& getPairs() const { return pairs; }
  void setAccuracyCirclesVisible(bool on) { accuracyCircles = on; }
  void setPairLinesVisible(bool on) { pairLines = on; }

  void draw(const MMRDrawContext& context);

 private:
  std::deque<PairEntry> pairs;
  size_t maxPairs = 200;
  float square[8];
  float segment[4];
  uint8_t accuracyCircles = 1;
  uint8_t pairLines = 0;
};

}  // namespace qel
