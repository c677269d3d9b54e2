// Passes only the link ids in its set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "MapEngine/Traffic/KrvLinkFilter.h"

namespace qel {

class KrvLinkMatchFilter : public KrvLinkFilter {
 public:
  KrvLinkMatchFilter(const uint32_t* ids, size_t count) {
    for (size_t i = 0; ids && i < count; ++i) linkIds.insert(static_cast<int>(ids[i]));
  }
  bool check(int linkId) const override { return linkIds.count(linkId) != 0; }

  std::set<int> linkIds;
};

}  // namespace qel
