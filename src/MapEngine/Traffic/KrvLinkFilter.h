// Decides which road links carry traffic colours.
#pragma once

#include <cstdint>

namespace qel {

class KrvLinkFilter {
 public:
  virtual ~KrvLinkFilter() = default;
  virtual bool pass(uint32_t linkId) const = 0;
};

}  // namespace qel
