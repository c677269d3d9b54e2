// Atlas pages hold RGBA only; other surfaces are converted before they are
// placed or uploaded.
#pragma once

#include <memory>

namespace qel {

class Surface;

// The surface itself when it is RGBA with rows of width x 4 bytes, else an
// RGBA copy (padded RGBA, grey, grey-alpha and RGB sources). Null for an
// empty surface or one of an unknown format.
std::shared_ptr<Surface> toRGBASurface(const std::shared_ptr<Surface>& surface);

}  // namespace qel
