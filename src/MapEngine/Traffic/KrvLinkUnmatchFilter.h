// Passes every link id that is not in its set.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "MapEngine/Traffic/KrvLinkFilter.h"

namespace qel {

class KrvLinkUnmatchFilter : public KrvLinkFilter {
 public:
  explicit KrvLinkUnmatchFilter(std::set<int>&& ids) : linkIds(std::move(ids)) {}
  explicit KrvLinkUnmatchFilter(const std::set<uint32_t>& ids) {
    for (uint32_t id : ids) linkIds.insert(static_cast<int>(id));
  }
  bool check(int linkId) const override { return linkIds.count(linkId) == 0; }

  std::set<int> linkIds;
};

}  // namespace qel
