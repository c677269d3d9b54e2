/*
 * Rewrites URIs by scanning the pairs in the order they were added, so that order decides which of
 * two overlapping prefixes wins.
 */
#include "MCL/parser/UriPlaceholderTable.h"

namespace qel {

void UriPlaceholderTable::add(const std::string& prefix, const std::string& replacement) {
  entries_.emplace_back(prefix, replacement);
}

std::string UriPlaceholderTable::resolve(const std::string& uri) const {
  for (const auto& entry : entries_) {
    const std::string& prefix = entry.first;
    // An empty prefix matches every URI and hides the entries after it.
    if (uri.size() >= prefix.size() && uri.compare(0, prefix.size(), prefix) == 0) {
      return entry.second + uri.substr(prefix.size());
    }
  }
  return uri;
}

}  // namespace qel
