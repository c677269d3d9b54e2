// What the resource document readers need from the load that runs them.
#pragma once

#include <string>

namespace qel {

class UriPlaceholderTable;

struct ResourceParseContext {
  std::string resourceRoot;                           // directory kind 6
  const UriPlaceholderTable* placeholders = nullptr;  // null: URIs stay as they are
  std::string identifier = "000000000";
};

}  // namespace qel
