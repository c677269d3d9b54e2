/*
 * Resolves package codes through an ordered map filled one text pair at a time.
 */
#include "MapEngine/MapViewEngine/LandmarkPackageReplacer.h"

namespace qel {

std::string LandmarkPackageReplacer::replace(const std::string& code) const {
  auto it = mappings_.find(code);
  return it == mappings_.end() ? code : it->second;
}

void LandmarkPackageReplacer::addMapping(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos) return;
  // Cut at the first colon: "a:b:c" maps "a" to "b:c".
  mappings_.emplace(text.substr(0, colon), text.substr(colon + 1));
}

}  // namespace qel
