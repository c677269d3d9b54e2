// Render data that model objects let go, kept for 3000 ms so that a model
// leaving the view and coming back soon is drawn without another load.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace qel {

class ModelRenderData;

class ModelRenderDataBin {
 public:
  using Key = std::pair<std::string, int32_t>;
  static constexpr int64_t kKeepMs = 3000;

  // Keeps the first render data put under a key; stamps it with now.
  void put(const Key& key, std::shared_ptr<ModelRenderData> data, int64_t now);
  std::shared_ptr<ModelRenderData> take(const Key& key);
  // Drops the entries put kKeepMs or longer before now, oldest first.
  void purge(int64_t now);
  void clear();
  size_t size() const { return entries.size(); }

 private:
  using Entry = std::pair<Key, std::shared_ptr<ModelRenderData>>;
  std::list<Entry> entries;  // in put order
  std::map<Key, std::list<Entry>::iterator> index;
};

}  // namespace qel
