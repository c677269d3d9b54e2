// The tile source mode of requests that name none (the public tile loader's
// source 0): the engine controller sets it with its disk-cache mode and puts
// the default back when it goes.
#pragma once

#include <cstdint>

namespace qel {

int32_t defaultTileSourceMode();
void setDefaultTileSourceMode(int32_t mode);

}  // namespace qel
