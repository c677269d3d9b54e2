// Clean-up of the custom-layer cache directory; runs on the main task thread.
#pragma once

#include <memory>

namespace qel {

class ConfigurationData;

// Keeps the cache files the configuration's custom layers still use and deletes
// the others. No custom layer writes a cache file yet, so nothing is deleted.
void cleanUpCustomLayerCacheFiles(const std::shared_ptr<ConfigurationData>& configuration);

}  // namespace qel
