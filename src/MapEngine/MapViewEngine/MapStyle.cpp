/*
 * Looks up styles and properties: an unknown key gives a null pointer, or false with the text
 * emptied, and stack styles stay owned by MapStyle.
 */
#include "MapEngine/MapViewEngine/MapStyle.h"

namespace qel {

const StackStyle* MapStyle::findStackStyle(uint32_t layerId, uint32_t stackCode) const {
  auto it = d_->stackStyles.find({layerId, stackCode});
  return it == d_->stackStyles.end() ? nullptr : it->second.get();
}

bool MapStyle::getProperty(const std::string& key, std::string& value) const {
  auto it = d_->properties.find(key);
  if (it == d_->properties.end()) {
    value.clear();
    return false;
  }
  value = it->second;
  return true;
}

}  // namespace qel
