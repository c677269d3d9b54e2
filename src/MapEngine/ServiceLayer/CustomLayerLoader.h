// Loads the data set of one custom POI layer: from its cache file when there is
// one, else downloaded once and cached; runs on the main task thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel {

class BufferRequest;
class LayerInfo;
class NonTileData;
struct ServiceLayerTileFeature;

class CustomLayerLoader {
 public:
  using Callback = std::function<void(const std::shared_ptr<NonTileData>&)>;

  CustomLayerLoader(uint32_t layerId, std::shared_ptr<ServiceLayerTileFeature> feature);

  void setCallback(Callback callback);
  // After this the loader finishes its current step and delivers nothing.
  void cancel();
  // False when a data set was delivered, else true.
  bool load();

  // Synchronous download; the finished request (one reference for the caller) or null.
  BufferRequest* downloadLayerFile(const std::string& url);
  static bool writeCsvCache(const std::vector<uint8_t>& body, const std::string& path);
  static std::vector<uint8_t> readCsvCache(const std::string& path);
  static void scrambleCsvCache(uint8_t* bytes, size_t size);
  static void unscrambleCsvCache(uint8_t* bytes, size_t size);

 private:
  bool isCancelled() const { return cancelled.load() != 0; }
  void deliver(const std::shared_ptr<NonTileData>& data);

  std::mutex mutex;
  uint32_t layerId;
  std::shared_ptr<ServiceLayerTileFeature> feature;
  std::atomic<uint8_t> cancelled{0};
  Callback callback;
};

// The layer's "map" address followed by "." and its version, the version
// percent-encoded so that it cannot change the address's path or query.
std::string makeCustomLayerUrl(const LayerInfo& layer);

}  // namespace qel
