// Parses one resource document in place.
#pragma once

#include <memory>

#include "MCL/parser/ResourcePackage.h"
#include "MCL/parser/ResourceParseContext.h"

namespace qel {

class ResourceConfigurationParser {
 public:
  // Parses the zero-terminated text in place; null (logged) on a parse error.
  static std::shared_ptr<ResourcePackage> parseInsitu(const ResourceParseContext& context, char* text);
};

}  // namespace qel
