// The host's network callback of a bulk download, with its user pointer and kind.
#pragma once

#include <cstdint>

#include "qel/NetworkCallback.h"

namespace qel {

struct TileNetworkNotifier {
  enum : int32_t { kAreaDownload = 2, kRouteDownload = 3 };

  NetworkCallback callback = nullptr;
  void* user = nullptr;
  int32_t kind = kAreaDownload;
};

}  // namespace qel
