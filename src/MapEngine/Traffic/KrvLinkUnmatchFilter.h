// Passes every link id that is not in its set.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "MapEngine/Traffic/KrvLinkFilter.h"

namespace qel {

class KrvLinkUnmatchFilter : public KrvLinkFilter {
 public:
  explicit KrvLinkUnmatchFilter(std::set<uint32_t> ids) : ids(std::move(ids)) {}
  bool pass(uint32_t linkId) const override { return ids.count(linkId) == 0; }

 private:
  std::set<uint32_t> ids;
};

}  // namespace qel
