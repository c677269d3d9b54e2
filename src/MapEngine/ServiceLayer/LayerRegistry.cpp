/*
 * Hands out an empty registry and, on destroy, leaves the caller's pointer null.
 */
#include "MapEngine/ServiceLayer/LayerRegistry.h"

namespace qel {

std::unique_ptr<LayerRegistry> initLayerRegistry() { return std::make_unique<LayerRegistry>(); }

void destroyLayerRegistry(std::unique_ptr<LayerRegistry>& registry) { registry.reset(); }

}  // namespace qel
