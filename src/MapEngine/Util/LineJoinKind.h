// How a stroked line turns a corner; the numbers of the style value
// "stroke-linejoin".
#pragma once

namespace qel {

enum LineJoinKind : int {
  kLineJoinMiter = 0,
  kLineJoinRound = 1,
  kLineJoinBevel = 2,
};

}  // namespace qel
