// Builds the package that one resource document describes.
#pragma once

#include <memory>

#include <rapidjson/fwd.h>

#include "MCL/parser/ResourcePackage.h"
#include "MCL/parser/ResourceParseContext.h"

namespace qel {

class ResourcePackageFactory {
 public:
  // Null for a root that is not an object and for unsupported content.
  static std::shared_ptr<ResourcePackage> parse(const ResourceParseContext& context, const rapidjson::Value& root);
};

}  // namespace qel
