#include "MapEngine/ServiceLayer/CustomLayerCache.h"

namespace qel {

void cleanUpCustomLayerCacheFiles(const std::shared_ptr<ConfigurationData>& /*configuration*/) {}

}  // namespace qel
