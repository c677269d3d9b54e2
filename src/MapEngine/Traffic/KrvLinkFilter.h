// Decides which road links carry congestion lines. Every filter takes a
// process-wide id at construction (the first is 1), so a traffic object can
// tell by id whether its lines were built with the current filter; 0 stands
// for no filter.
#pragma once

#include <atomic>
#include <cstdint>

namespace qel {

class KrvLinkFilter {
 public:
  KrvLinkFilter() : filterId(nextId().fetch_add(1)) {}
  virtual ~KrvLinkFilter() = default;
  KrvLinkFilter(const KrvLinkFilter&) = delete;
  KrvLinkFilter& operator=(const KrvLinkFilter&) = delete;

  // True: the link's congestion line is drawn.
  virtual bool check(int linkId) const = 0;

  const int filterId;

 private:
  static std::atomic<int>& nextId() {
    static std::atomic<int> counter{1};
    return counter;
  }
};

}  // namespace qel
