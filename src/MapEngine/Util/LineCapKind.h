// How a stroked line ends; the numbers of the style value "stroke-linecap".
#pragma once

namespace qel {

enum LineCapKind : int {
  kLineCapButt = 0,
  kLineCapRound = 1,
  kLineCapSquare = 2,
  // An arrow head; end caps only.
  kLineCapArrow = 3,
};

}  // namespace qel
