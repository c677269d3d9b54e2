// Every layer of one configuration, in the order of the application's layer
// items, with a lookup by layer id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MCL/parser/LayerInfo.h"

namespace qel {

class ApplicationConfiguration;
class UriPlaceholderTable;
struct ConfigurationLoaderParams;

struct LayerParseContext {
  const UriPlaceholderTable* placeholders = nullptr;  // null: URIs stay as they are
  std::string baseUrlPrefix;
};

class LayerConfiguration {
 public:
  explicit LayerConfiguration(std::vector<std::unique_ptr<LayerInfo>> layers);
  ~LayerConfiguration();
  LayerConfiguration(const LayerConfiguration&) = delete;
  LayerConfiguration& operator=(const LayerConfiguration&) = delete;

  size_t getLayerCount() const;
  // The caller keeps the index below getLayerCount().
  const LayerInfo& getLayerAt(size_t index) const;
  // Null when no layer has that id; on a repeated id the first layer wins.
  const LayerInfo* findLayer(uint32_t layerId) const;

 private:
  struct Record;
  std::unique_ptr<Record> d_;
};

// Reads every layer file named by the application configuration from
// `layerDirectory`. Empty when any file fails; failed files are deleted when
// `removeBrokenFiles` is set.
std::shared_ptr<LayerConfiguration> createLayerConfiguration(const ApplicationConfiguration& application,
                                                             const ConfigurationLoaderParams& options,
                                                             const std::string& layerDirectory,
                                                             bool removeBrokenFiles);
std::unique_ptr<LayerInfo> loadLayerConfigurationFile(const LayerParseContext& context, const std::string& path);
// Parses the zero-terminated text in place.
std::unique_ptr<LayerInfo> parseLayerConfiguration(const LayerParseContext& context, char* text);

// Seconds since 1970 UTC of a "yyyymmddhhmmss" wall-clock time in UTC+9; 0 for
// any other text, -32401 for a year before 1970.
int64_t parsePartialUpdateTime(const std::string& text);

}  // namespace qel
