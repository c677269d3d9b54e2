/*
 * Keeps entries in a list in put order, for expiry, and a map from key to list position, for
 * lookup. The two have to change together.
 */
#include "MapEngine/Landmark/ModelRenderDataBin.h"

#include "MapEngine/Landmark/ModelRenderData.h"

namespace qel {

void ModelRenderDataBin::put(const Key& key, std::shared_ptr<ModelRenderData> data, int64_t now) {
  // A second put under a key drops its data and leaves the first entry's time unchanged.
  if (!data || index.count(key)) return;
  data->binTime = now;
  entries.emplace_back(key, std::move(data));
  index.emplace(key, std::prev(entries.end()));
}

std::shared_ptr<ModelRenderData> ModelRenderDataBin::take(const Key& key) {
  auto it = index.find(key);
  if (it == index.end()) return nullptr;
  std::shared_ptr<ModelRenderData> data = std::move(it->second->second);
  entries.erase(it->second);
  index.erase(it);
  return data;
}

void ModelRenderDataBin::purge(int64_t now) {
  while (!entries.empty() && entries.front().second->binTime + kKeepMs <= now) {
    // The key is read from the front entry, so the index goes first.
    index.erase(entries.front().first);
    entries.pop_front();
  }
}

void ModelRenderDataBin::clear() {
  index.clear();
  entries.clear();
}

}  // namespace qel
