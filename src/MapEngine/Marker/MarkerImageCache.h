// Marker images by reuse identifier; the marker subsystem fills it. An
// entry's state says whether its image is stored (1) or already on the
// texture book's marker pages (2).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qel {

class MapEngineContext;

class MarkerImageCache {
 public:
  static constexpr int32_t kStateNone = 0;
  static constexpr int32_t kStateStored = 1;
  static constexpr int32_t kStateUploaded = 2;

  explicit MarkerImageCache(MapEngineContext* engineContext);
  ~MarkerImageCache();
  MarkerImageCache(const MarkerImageCache&) = delete;
  MarkerImageCache& operator=(const MarkerImageCache&) = delete;

  size_t size();

  // The texture book dropped its pages: every pending image that was
  // uploaded goes back to stored, so it is added to the book again.
  void onTextureBookCleared();

  void setEntryState(const std::string& reuseId, int32_t state);
  // kStateNone for an unknown identifier.
  int32_t getEntryState(const std::string& reuseId);
  void addPending(const std::string& reuseId);
  size_t pendingCount();

 private:
  struct Entry {
    int32_t state = kStateNone;
  };

  MapEngineContext* engineContext;
  std::recursive_mutex mutex;
  std::map<std::string, Entry> entries;
  std::list<std::string> pending;
};

}  // namespace qel
