// How a POI label lays out its two texts: the POI feature's "type" value.
#pragma once

#include <cstdint>

namespace qel {

enum LabelLineMode : int32_t {
  kLabelLineSingle = 1,
  // The two texts joined into one line by setText, which then makes it single.
  kLabelLineJoined = 2,
  kLabelLineStacked = 3,
};

}  // namespace qel
