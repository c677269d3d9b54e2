// Clean-up of the custom-layer cache directory; runs on the main task thread.
#pragma once

#include <memory>
#include <string>

namespace qel {

class ConfigurationData;
class LayerInfo;

// The cache file name of a custom layer: layer id, loader identifier and the
// version of the layer's data file.
std::string makeCustomLayerCacheName(const LayerInfo& layer, const std::string& loaderOptions,
                                     const std::string& version);

// Keeps the cache files the configuration's custom layers still use and deletes
// the other regular files of the custom-layer cache directory.
void cleanUpCustomLayerCacheFiles(const std::shared_ptr<ConfigurationData>& configuration);

}  // namespace qel
