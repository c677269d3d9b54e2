// A point of two doubles; x is the longitude side.
#pragma once

namespace qel {

struct Point2d {
  double x = 0;
  double y = 0;
};

}  // namespace qel
