/*
 * Answers lookups by property key, stack id and tile level from a single owned record that no
 * method here changes.
 */
#include "MCL/parser/LayerInfo.h"

namespace qel {

// A null record becomes a default one, so the accessors can dereference d_ unchecked.
LayerInfo::LayerInfo(std::unique_ptr<LayerInfoRecord> record)
    : d_(record ? std::move(record) : std::make_unique<LayerInfoRecord>()) {}
LayerInfo::~LayerInfo() = default;

std::pair<bool, std::string> LayerInfo::getProperty(const std::string& key) const {
  auto it = d_->properties.find(key);
  if (it == d_->properties.end()) return {false, std::string()};
  return {true, it->second};
}

std::shared_ptr<StackInfo> LayerInfo::findStack(uint32_t stackId) const {
  auto it = d_->stackIndex.find(stackId);
  return it == d_->stackIndex.end() ? nullptr : it->second;
}

// Both bounds are inclusive: with minX 3 and maxX 5, x 5 is inside and 6 is outside.
bool LayerInfo::containsTile(uint8_t level, uint32_t x, uint32_t y) const {
  if (!d_->extent) return true;
  auto it = d_->extent->find(level);
  if (it == d_->extent->end()) return false;
  const TileRange& r = it->second;
  return r.minX <= x && x <= r.maxX && r.minY <= y && y <= r.maxY;
}

const TileRange* LayerInfo::getTileRange(uint8_t level) const {
  if (!d_->extent) return nullptr;
  auto it = d_->extent->find(level);
  return it == d_->extent->end() ? nullptr : &it->second;
}

}  // namespace qel
