// libFuzzer target: the vector tile reader and the boundary tile decoder on arbitrary bytes.
//   ./tile_reader_fuzz -max_len=4096 fuzz/corpus/tile_reader
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "MapEngine/EmbeddedMap/AddressTile.h"
#include "MapEngine/Tile/TileParser.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "base/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::logSetEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Take the layer id from the bytes so that the parse goes past the id check.
  uint32_t layerId = 0;
  if (size >= 4) layerId = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  // An exact-size copy, so reads past the end are caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  auto tile = qel::VectorTileData::parse(layerId, qel::TileID(13, 6985, 3172), bytes.data(), bytes.size());
  if (tile) {
    for (size_t s = 0; s < tile->stackCount(); ++s) {
      const auto& stack = tile->stackAt(s);
      for (size_t f = 0; f < stack->featureCount(); ++f) {
        const auto& g = stack->featureAt(f);
        if (stack->geometryType() == 1) continue;
        for (const auto& part : g->partSizes())
          if (part.first > part.last || part.last >= g->points().size()) __builtin_trap();
        if (stack->geometryType() == 3)
          for (uint16_t i : g->triangleIndices())
            if (i >= g->points().size()) __builtin_trap();
      }
    }
  }
  qel::PropertyMap map;
  qel::decodeTextProperties(bytes.data(), bytes.size(), map);

  // The boundary decoder reads zlib streams: hand it the bytes compressed.
  uLongf zsize = compressBound(uLong(size));
  std::vector<uint8_t> z(zsize);
  if (compress2(z.data(), &zsize, bytes.data(), uLong(size), 1) == Z_OK) {
    qel::AddressTile address(qel::TileID(13, 1, 1));
    address.buildAddressTile(z.data(), zsize);
  }
  return 0;
}
