/*
 * Reads the layer, stack and feature records of a vector tile and decodes coordinates and
 * properties on demand. The feature reader notes where each block starts and skips over it, so
 * coordinates can be decoded later by moving the reader back there. The layer's version decides
 * the layout of the features and has to be passed on to their readers. Property blocks go through
 * a scanner that splits them into pairs, and getPropertyValue() converts each pair by its key.
 */
#include "MapEngine/Tile/TileParser.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    for (unsigned i = 0; i < keyCount; ++i) header.keyTable.push_back(reader.readStringView(reader.readU8()));
    const uint16_t valueCount = reader.readU16();
    // Each string takes at least its length byte, so no more than the bytes left can follow.
    header.valueTable.reserve(std::min<size_t>(valueCount, reader.remaining()));
    for (unsigned i = 0; i < valueCount; ++i) header.valueTable.push_back(reader.readStringView(reader.readU8()));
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
  // The sum is 64 bits wide, so a huge byteSize cannot wrap round to an earlier position.
  header.end = start + header.byteSize;
  // With size zero, end equals the record's own start, not the position reached after these two
  // fields.
  if (header.byteSize == 0) return;
  header.geometryType = reader.readU8();
  header.featureCount = reader.readU16();
  header.firstFeature = reader.position();
}

// Fields are walked in stored order, since the place of each depends on the lengths before it.
void readFeatureHeader(TileByteReader& reader, TileFeatureHeader& header, uint8_t version) {
  const TilePosition start = reader.position();
  header.byteSize = reader.readU32();
  header.end = start + header.byteSize;
  if (header.byteSize == 0) return;
  header.partCount = reader.readU16();
  // Without parts nothing more is read, so such a feature has no properties either.
  if (header.partCount != 0) {
    header.partSizes = reader.position();
    uint16_t sum = 0;  // 16-bit: a larger total wraps
    for (unsigned i = 0; i < header.partCount; ++i) sum = uint16_t(sum + reader.readU16());
    header.pointCount = sum;
    header.coordinates = reader.position();
    const size_t n = header.pointCount, p = header.partCount;
    // In versions 1 and 3 a part takes 4 bytes for its first point and 2 for each further one,
    // which sums to 2 * (n + p). Parts of 3 and 2 points take 8 + 6 = 14 bytes, and 2 * (5 + 2)
    // gives the same.
    reader.skip((version == 1 || version == 3) ? 2 * (n + p) : 4 * n);
    // Version 4 stores no index count; reading one here would consume the property length.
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
  // One check for all further pairs of the part: a block cut short fails as
  // its first short read would, and the loop below reads without checks.
  const size_t stride = version == 1 ? 2 : 4;
  // The first point is already read as a full 4-byte position; three points in version 1 leave 2 *
  // 2 = 4 bytes.
  const size_t rest = size_t(count - 1) * stride;
  const uint8_t* p = reader.bytesAt(reader.position(), rest);
  // Thrown before the list grows, so a short part leaves points and bounds unchanged.
  if (p == nullptr) throw std::out_of_range("cannot read value");
  reader.skip(rest);
  const size_t first = points.size();
  points.resize(first + count);
  Vector2<float>* out = points.data() + first;
  out[0] = Vector2<float>(float(x), float(y));
  Vector2<float>* const stop = out + count;
#if defined(__SSE2__)
  // The position as two 16-bit lanes (x, y): deltas add with the same 16-bit wrap as
  // the scalar sum, and the bounds are lane-wise minima and maxima.
  __m128i pos = _mm_cvtsi32_si128(int(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)));
  __m128i lo = pos, hi = pos;
  auto put = [&](Vector2<float>* o) {
    lo = _mm_min_epi16(lo, pos);
    hi = _mm_max_epi16(hi, pos);
    // Doubling each 16-bit lane and shifting right by 16 sign-extends it: -2 is 0xFFFE, becomes
    // 0xFFFEFFFE and shifts back to -2.
    const __m128 f = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pos, pos), 16));
    _mm_storel_pi(reinterpret_cast<__m64*>(o), f);
  };
  auto pair16 = [](const uint8_t* b) {
    uint32_t v;
    std::memcpy(&v, b, 4);  // x then y, little-endian as the lanes
    return _mm_cvtsi32_si128(int(v));
  };
  // Version 0 stores absolute positions, version 1 signed byte steps from the previous point,
  // versions 2 and 4 16-bit steps.
  if (version == 0) {
    for (Vector2<float>* o = out + 1; o != stop; ++o, p += 4) pos = pair16(p), put(o);
  } else if (version == 1) {
    for (Vector2<float>* o = out + 1; o != stop; ++o, p += 2) {
      const __m128i d = _mm_cvtsi32_si128(int(uint32_t(p[0]) | (uint32_t(p[1]) << 8)));
      // Each byte is doubled and shifted in the same way, so 0xFF adds -1.
      pos = _mm_add_epi16(pos, _mm_srai_epi16(_mm_unpacklo_epi8(d, d), 8));
      put(o);
    }
  } else {
    for (Vector2<float>* o = out + 1; o != stop; ++o, p += 4) pos = _mm_add_epi16(pos, pair16(p)), put(o);
  }
  // The extract zero-extends, so -3 arrives as 65533 until the cast restores its sign.
  const float minX = int16_t(_mm_extract_epi16(lo, 0)), minY = int16_t(_mm_extract_epi16(lo, 1));
  const float maxX = int16_t(_mm_extract_epi16(hi, 0)), maxY = int16_t(_mm_extract_epi16(hi, 1));
#else
  auto i16 = [](const uint8_t* b) { return int16_t(uint16_t(b[0] | (uint16_t(b[1]) << 8))); };
  TileBounds part{float(x), float(x), float(y), float(y)};
  int16_t cx = x, cy = y;
  auto put = [&](Vector2<float>* o) {
    const float fx = float(cx), fy = float(cy);
    *o = Vector2<float>(fx, fy);
    part.extend(fx, fy);
  };
  // One loop per encoding, so the per-point work has no version test.
  if (version == 0) {
    for (Vector2<float>* o = out + 1; o != stop; ++o, p += 4) cx = i16(p), cy = i16(p + 2), put(o);
  } else if (version == 1) {
    for (Vector2<float>* o = out + 1; o != stop; ++o, p += 2) {
      // Adding as unsigned and then narrowing wraps as the lanes do: 32767 plus 1 becomes -32768.
      cx = int16_t(uint16_t(cx) + uint16_t(int8_t(p[0])));
      cy = int16_t(uint16_t(cy) + uint16_t(int8_t(p[1])));
      put(o);
    }
  } else {
    for (Vector2<float>* o = out + 1; o != stop; ++o, p += 4) {
      cx = int16_t(uint16_t(cx) + uint16_t(i16(p)));
      cy = int16_t(uint16_t(cy) + uint16_t(i16(p + 2)));
      put(o);
    }
  }
  const float minX = part.minX, minY = part.minY, maxX = part.maxX, maxY = part.maxY;
#endif
  // Two opposite corners widen the box as much as all points of the part would.
  bounds.extend(minX, minY);
  bounds.extend(maxX, maxY);
  return true;
}

std::string_view featurePropertyBlock(const TileByteReader& reader, const TileFeatureHeader& feature) {
  // The block was skipped over while the header was read, so it lies within the bytes.
  const uint8_t* block = reader.bytesAt(feature.properties, feature.propertyLength);
  // A feature without properties keeps kNoTilePosition, which lies past the bytes, so bytesAt()
  // gives null and the view is empty.
  return block ? std::string_view(reinterpret_cast<const char*>(block), feature.propertyLength) : std::string_view();
}

void decodeFeatureProperties(const TileParseContext& context, const TileFeatureHeader& feature, PropertyMap& map) {
  const std::string_view block = featurePropertyBlock(context.reader, feature);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  if (context.version == 4)
    decodeIndexedProperties(bytes, block.size(), context.keyTable, context.valueTable, map);
  else
    decodeTextProperties(bytes, block.size(), map);
}

// "name=Park;code=12" stores the text "Park" and the integer 12. In "a=1;b=;c=3" the pair with the
// empty value never reaches the map. Keys without a decoder are ignored, and a key already in the
// map keeps its earlier value.
void decodeTextProperties(const uint8_t* text, size_t length, PropertyMap& map) {
  scanTextProperties(text, length,
                     [&map](std::string_view key, std::string_view value) { getPropertyValue(key, value, map); });
}

// The block is a count byte, then 3 bytes per pair: 1, 2, 5, 0 means one pair, key 2 with value 5.
// The scanner drops indices outside the tables, so the lookups here need no check of their own.
void decodeIndexedProperties(const uint8_t* bytes, size_t length, const std::vector<std::string_view>& keyTable,
                             const std::vector<std::string_view>& valueTable, PropertyMap& map) {
  scanIndexedProperties(bytes, length, keyTable.size(), valueTable.size(), [&](size_t key, size_t value) {
    getPropertyValue(keyTable[key], valueTable[value], map);
  });
}

}  // namespace qel
