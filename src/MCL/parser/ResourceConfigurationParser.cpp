/*
 * Turns JSON text into a package through the factory; null text gives null without a log entry.
 * Parsing overwrites the buffer, and doc's strings may point into it, so it must outlive the
 * factory call.
 */
#include "MCL/parser/ResourceConfigurationParser.h"

#include "base/Log.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/parser/ResourcePackageFactory.h"

namespace qel {

std::shared_ptr<ResourcePackage> ResourceConfigurationParser::parseInsitu(const ResourceParseContext& context,
                                                                          char* text) {
  if (text == nullptr) return nullptr;
  JsonDocument doc;
  doc.ParseInsitu<kJsonParseFlags>(text);
  if (doc.HasParseError()) {
    QEL_LOG_LOCATED("JSON parsing failed.");
    return nullptr;
  }
  return ResourcePackageFactory::parse(context, doc);
}

}  // namespace qel
