// Record readers of the vector tile format (layer, stack and feature records),
// coordinate and property decoding. Short or inconsistent data throws
// std::out_of_range; callers catch it and drop the tile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MapEngine/Tile/PropertyValue.h"
#include "MapEngine/Tile/TileBounds.h"
#include "MapEngine/Tile/TileByteReader.h"
#include "MapEngine/Tile/TileID.h"
#include "qel/Vector2.h"

namespace qel {

constexpr uint8_t kTileVersionRefused = 5;

struct TileLayerHeader {
  uint32_t layerId = 0;
  uint8_t version = kTileVersionRefused;
  uint32_t reserved = 0;
  std::vector<std::string> keyTable;    // version 4 only
  std::vector<std::string> valueTable;  // version 4 only
  uint16_t stackCount = 0;
  TilePosition firstStack = kNoTilePosition;
};

struct TileStackHeader {
  uint32_t code = 0;
  uint32_t byteSize = 0;
  uint8_t geometryType = 0;  // 1 point, 2 polyline, 3 polygon
  uint16_t featureCount = 0;
  TilePosition firstFeature = kNoTilePosition;
  TilePosition end = kNoTilePosition;  // start of the next stack record (record start + byteSize)
};

// Positions are kNoTilePosition until their field is read.
struct TileFeatureHeader {
  uint32_t byteSize = 0;
  uint16_t partCount = 0;
  TilePosition partSizes = kNoTilePosition;
  uint16_t pointCount = 0;  // sum of the part sizes, modulo 65536
  TilePosition coordinates = kNoTilePosition;
  uint16_t indexCount = 0;
  TilePosition indices = kNoTilePosition;
  uint16_t propertyLength = 0;
  TilePosition properties = kNoTilePosition;
  uint32_t extraLength = 0;
  TilePosition extra = kNoTilePosition;
  TilePosition end = kNoTilePosition;  // start of the next feature record (record start + byteSize)
};

struct TileParseContext {
  TileByteReader& reader;
  uint32_t layerId;
  TileID tileId;
  uint8_t version;
  const std::vector<std::string>& keyTable;
  const std::vector<std::string>& valueTable;
};

// Reads the layer record; a version above 4 is logged and leaves the header
// with version 5 and no stacks.
void LOAD_LAYER_HEADER(TileByteReader& reader, TileLayerHeader& header);
void readStackHeader(TileByteReader& reader, TileStackHeader& header);
void readFeatureHeader(TileByteReader& reader, TileFeatureHeader& header, uint8_t version);

// False (nothing read) for versions 3 and above 4.
bool readFirstPosition(uint8_t version, TileByteReader& reader, int16_t& x, int16_t& y);
// Appends one part of `count` points and widens the bounds by them; false for
// count 0 or an undecodable version.
bool decodePartCoordinates(uint8_t version, TileByteReader& reader, uint16_t count,
                           std::vector<Vector2<float>>& points, TileBounds& bounds);

void decodeFeatureProperties(const TileParseContext& context, const TileFeatureHeader& feature, PropertyMap& map);
void decodeTextProperties(const uint8_t* text, size_t length, PropertyMap& map);
void decodeIndexedProperties(const uint8_t* bytes, size_t length, const std::vector<std::string>& keyTable,
                             const std::vector<std::string>& valueTable, PropertyMap& map);

}  // namespace qel
