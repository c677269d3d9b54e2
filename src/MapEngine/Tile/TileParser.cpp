#include "MapEngine/Tile/TileParser.h"

#include <algorithm>

#include "MapEngine/Tile/TilePropertyDecoder.h"
#include "base/Log.h"
#include "base/TimeUtil.h"

namespace qel {
void LOAD_LAYER_HEADER(TileByteReader& reader, TileLayerHeader& header) {
  header.layerId = reader.readU32();
  const uint8_t version = reader.readU8();
  if (version > 4) {
    char timeText[80];
    formatLocalTime(timeText, sizeof timeText);
    logError("QEL", "[%s][%s][%s:%d] Wrong Data Format : %d\n", timeText, "TileParser", "LOAD_LAYER_HEADER", 39,
             int(version));
    return;
  }
  header.version = version;
  header.reserved = reader.readU32();
  if (version == 4) {
    reader.skip(4);
    const uint8_t keyCount = reader.readU8();
    header.keyTable.reserve(keyCount);
    for (unsigned i = 0; i < keyCount; ++i) header.keyTable.push_back(reader.readString(reader.readU8()));
    const uint16_t valueCount = reader.readU16();
    // Each string takes at least its length byte, so no more than the bytes left can follow.
    header.valueTable.reserve(std::min<size_t>(valueCount, reader.remaining()));
    for (unsigned i = 0; i < valueCount; ++i) header.valueTable.push_back(reader.readString(reader.readU8()));
  }
  header.stackCount = reader.readU16();
  header.firstStack = reader.position();
}

// A record's end only places the next record: it is not checked here, and a
// read there fails when it lies past the bytes.
void readStackHeader(TileByteReader& reader, TileStackHeader& header) {
  const TilePosition start = reader.position();
  header.code = reader.readU32();
  header.byteSize = reader.readU32();
  header.end = start + header.byteSize;
  if (header.byteSize == 0) return;
  header.geometryType = reader.readU8();
  header.featureCount = reader.readU16();
  header.firstFeature = reader.position();
}

void readFeatureHeader(TileByteReader& reader, TileFeatureHeader& header, uint8_t version) {
  const TilePosition start = reader.position();
  header.byteSize = reader.readU32();
  header.end = start + header.byteSize;
  if (header.byteSize == 0) return;
  header.partCount = reader.readU16();
  if (header.partCount != 0) {
    header.partSizes = reader.position();
    uint16_t sum = 0;  // 16-bit: a larger total wraps
    for (unsigned i = 0; i < header.partCount; ++i) sum = uint16_t(sum + reader.readU16());
    header.pointCount = sum;
    header.coordinates = reader.position();
    const size_t n = header.pointCount, p = header.partCount;
    reader.skip((version == 1 || version == 3) ? 2 * (n + p) : 4 * n);
    if (version != 4) {
      header.indexCount = reader.readU16();
      if (header.indexCount != 0) {
        header.indices = reader.position();
        reader.skip(2 * size_t(header.indexCount));
      }
    }
    header.propertyLength = reader.readU16();
    if (header.propertyLength != 0) {
      header.properties = reader.position();
      reader.skip(header.propertyLength);
    }
    if (version == 3) {
      header.extraLength = reader.readU32();
      if (header.extraLength != 0) {
        header.extra = reader.position();
        reader.skip(header.extraLength);
      }
    }
  }
}

bool readFirstPosition(uint8_t version, TileByteReader& reader, int16_t& x, int16_t& y) {
  if (version >= 3 && version != 4) return false;
  x = reader.readI16();
  y = reader.readI16();
  return true;
}

bool decodePartCoordinates(uint8_t version, TileByteReader& reader, uint16_t count,
                           std::vector<Vector2<float>>& points, TileBounds& bounds) {
  if (count == 0) return false;
  int16_t x, y;
  if (!readFirstPosition(version, reader, x, y)) return false;
  const size_t first = points.size();
  points.emplace_back(float(x), float(y));
  for (unsigned i = 1; i < count; ++i) {
    if (version == 0) {
      x = reader.readI16();
      y = reader.readI16();
    } else if (version == 1) {
      const int8_t dx = reader.readI8();
      const int8_t dy = reader.readI8();
      x = int16_t(uint16_t(x) + uint16_t(dx));
      y = int16_t(uint16_t(y) + uint16_t(dy));
    } else {
      const int16_t dx = reader.readI16();
      const int16_t dy = reader.readI16();
      x = int16_t(uint16_t(x) + uint16_t(dx));
      y = int16_t(uint16_t(y) + uint16_t(dy));
    }
    points.emplace_back(float(x), float(y));
  }
  for (size_t i = first; i < points.size(); ++i) bounds.widen(points[i].x, points[i].y);
  return true;
}

void decodeFeatureProperties(const TileParseContext& context, const TileFeatureHeader& feature, PropertyMap& map) {
  // The block was skipped over while the header was read, so it lies within the bytes.
  const uint8_t* block = context.reader.bytesAt(feature.properties, feature.propertyLength);
  const size_t length = block ? feature.propertyLength : 0;
  if (context.version == 4)
    decodeIndexedProperties(block, length, context.keyTable, context.valueTable, map);
  else
    decodeTextProperties(block, length, map);
}

void decodeTextProperties(const uint8_t* text, size_t length, PropertyMap& map) {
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
    std::string key(s + keyStart, eq - keyStart);
    if (s[valueStart] == ';') {
      if (valueStart + 1 == length) {
        getPropertyValue(key, ";", map);
        return;
      }
      keyStart = valueStart + 1;  // empty value: dropped
      continue;
    }
    size_t valueEnd = valueStart;
    while (valueEnd < length && s[valueEnd] != ';') ++valueEnd;
    getPropertyValue(key, std::string(s + valueStart, valueEnd - valueStart), map);
    keyStart = valueEnd + 1;
  }
}

void decodeIndexedProperties(const uint8_t* bytes, size_t length, const std::vector<std::string>& keyTable,
                             const std::vector<std::string>& valueTable, PropertyMap& map) {
  TileByteReader reader(bytes, length);
  const uint8_t pairCount = reader.readU8();
  for (unsigned i = 0; i < pairCount; ++i) {
    const uint8_t keyIndex = reader.readU8();
    const uint16_t valueIndex = reader.readU16();
    if (keyIndex < keyTable.size() && valueIndex < valueTable.size())
      getPropertyValue(keyTable[keyIndex], valueTable[valueIndex], map);
  }
}

}  // namespace qel
