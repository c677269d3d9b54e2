/*
 * Shares ownership of the tile bytes for the life of the job, so they stay valid while a worker
 * reads them.
 */
#include "MapEngine/Util/TriangulationRequest.h"

#include "MapEngine/Tile/VectorTileData.h"

namespace qel {

TriangulationRequest::TriangulationRequest(int32_t layerId, const TileID& tileId,
                                           std::shared_ptr<std::vector<uint8_t>> bytes)
    : layerId_(layerId), tileId_(tileId), bytes_(std::move(bytes)) {}

TriangulationRequest::~TriangulationRequest() = default;

}  // namespace qel
