// Ordered (prefix, replacement) pairs that move download URIs to another server.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qel {

class UriPlaceholderTable {
 public:
  void add(const std::string& prefix, const std::string& replacement);
  // The first entry whose prefix begins the URI replaces that prefix; one
  // replacement at most, and the result is not resolved again.
  std::string resolve(const std::string& uri) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace qel
