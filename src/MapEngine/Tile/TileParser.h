// Record readers of the vector tile format (layer, stack and feature records),
// coordinate and property decoding. Short or inconsistent data throws
// std::out_of_range; callers catch it and drop the tile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
  // Version 4 only; views of the tile bytes, valid while they are.
  std::vector<std::string_view> keyTable;
  std::vector<std::string_view> valueTable;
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
  const std::vector<std::string_view>& keyTable;
  const std::vector<std::string_view>& valueTable;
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
void decodeIndexedProperties(const uint8_t* bytes, size_t length, const std::vector<std::string_view>& keyTable,
                             const std::vector<std::string_view>& valueTable, PropertyMap& map);

// The property block of a feature within the tile bytes (null, 0 when it has none).
std::string_view featurePropertyBlock(const TileByteReader& reader, const TileFeatureHeader& feature);

// The pair scanners behind the decoders, handing each (key, value) text pair,
// or each in-range (key index, value index) pair, to the sink in block order.
template <typename Sink>
void scanTextProperties(const uint8_t* text, size_t length, Sink&& sink) {
  if (text == nullptr || length == 0) return;
  const char* s = reinterpret_cast<const char*>(text);
  size_t keyStart = 0;
  while (keyStart < length) {
    // The first byte always belongs to the key, even "=".
    size_t eq = keyStart + 1;
    while (eq < length && s[eq] != '=') ++eq;
    if (eq >= length) return;          // key without "="
    const size_t valueStart = eq + 1;
    if (valueStart >= length) return;  // "=" is the last byte
    const std::string_view key(s + keyStart, eq - keyStart);
    if (s[valueStart] == ';') {
      if (valueStart + 1 == length) {
        sink(key, std::string_view(";"));
        return;
      }
      keyStart = valueStart + 1;  // empty value: dropped
      continue;
    }
    size_t valueEnd = valueStart;
    while (valueEnd < length && s[valueEnd] != ';') ++valueEnd;
    sink(key, std::string_view(s + valueStart, valueEnd - valueStart));
    keyStart = valueEnd + 1;
  }
}

template <typename Sink>
void scanIndexedProperties(const uint8_t* bytes, size_t length, size_t keyCount, size_t valueCount, Sink&& sink) {
  TileByteReader reader(bytes, length);
  const uint8_t pairCount = reader.readU8();
  for (unsigned i = 0; i < pairCount; ++i) {
    const uint8_t keyIndex = reader.readU8();
    const uint16_t valueIndex = reader.readU16();
    if (keyIndex < keyCount && valueIndex < valueCount) sink(keyIndex, valueIndex);
  }
}

}  // namespace qel
