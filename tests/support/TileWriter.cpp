/*
 * Encodes a layer description into the binary tile layout and can compress the result with zlib.
 * Features are written inside stacks, and each of the two starts with a length that is reserved as
 * zero and patched once its content is known. The layer version decides how coordinates and
 * properties are stored. In version 4, writing properties also fills string tables, which go out
 * ahead of the stacks.
 */
#include "support/TileWriter.h"

#include <zlib.h>

#include <map>
#include <stdexcept>

namespace qel::test {
namespace {

// Byte buffer that writes integers low byte first: u32(0x01020304) appends 04 03 02 01.
struct Out {
  std::vector<uint8_t> b;
  void u8(unsigned v) { b.push_back(uint8_t(v)); }
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void bytes(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
  // Overwrites four bytes that were already written; it does not grow the buffer.
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
};

// Gives each distinct string an index in order of first use: keys a, b, a yield 0, 1, 0 and are
// stored once each.
struct Tables {
  std::vector<std::string> keys, values;
  std::map<std::string, size_t> keyIndex, valueIndex;
  size_t key(const std::string& k) {
    auto it = keyIndex.emplace(k, keys.size());
    if (it.second) keys.push_back(k);
    return it.first->second;
  }
  size_t value(const std::string& v) {
    auto it = valueIndex.emplace(v, values.size());
    if (it.second) values.push_back(v);
    return it.first->second;
  }
};

// The first point of each part is absolute, and in version 0 so are the rest. Otherwise points are
// differences from the previous one: (100,200) then (103,195) in version 1 ends with the bytes 03
// FB.
void writeCoordinates(Out& o, uint8_t version, const TileWriter::Part& part) {
  int px = 0, py = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    const int x = part[i].first, y = part[i].second;
    if (i == 0 || version == 0) {
      o.u16(uint16_t(x));
      o.u16(uint16_t(y));
    } else if (version == 1 || version == 3) {
      const int dx = x - px, dy = y - py;
      if (dx < -128 || dx > 127 || dy < -128 || dy > 127) throw std::invalid_argument("delta does not fit 8 bits");
      o.u8(uint8_t(int8_t(dx)));
      o.u8(uint8_t(int8_t(dy)));
    } else {
      // Negative differences wrap to 16 bits, so -5 is written as 0xFFFB.
      o.u16(uint16_t(x - px));
      o.u16(uint16_t(y - py));
    }
    px = x;
    py = y;
  }
}

std::string propertyBlock(uint8_t version, const TileWriter::Feature& f, Tables& tables) {
  // Raw properties replace the encoded ones as they are and add nothing to the tables.
  if (f.rawProperties) return *f.rawProperties;
  std::string s;
  if (version == 4) {
    s.push_back(char(uint8_t(f.properties.size())));
    for (const auto& kv : f.properties) {
      const size_t k = tables.key(kv.first), v = tables.value(kv.second);
      // A key index takes one byte and a value index two, low byte first: value 300 becomes 2C 01.
      s.push_back(char(uint8_t(k)));
      s.push_back(char(uint8_t(v & 0xFF)));
      s.push_back(char(uint8_t(v >> 8)));
    }
    return s;
  }
  for (size_t i = 0; i < f.properties.size(); ++i) {
    if (i) s += ';';
    s += f.properties[i].first + "=" + f.properties[i].second;
  }
  return s;
}

void writeFeature(Out& o, uint8_t version, const TileWriter::Feature& f, Tables& tables) {
  const size_t start = o.b.size();
  o.u32(0);
  // An empty feature is just its zero length.
  if (f.empty) return;
  o.u16(uint16_t(f.parts.size()));
  for (const auto& p : f.parts) o.u16(uint16_t(p.size()));
  for (const auto& p : f.parts) writeCoordinates(o, version, p);
  if (version != 4) {
    o.u16(uint16_t(f.indices.size()));
    for (uint16_t i : f.indices) o.u16(i);
  }
  const std::string props = propertyBlock(version, f, tables);
  o.u16(uint16_t(props.size()));
  o.bytes(props);
  if (version == 3) {
    o.u32(uint32_t(f.extra.size()));
    o.bytes(f.extra);
  }
  // The length counts its own four bytes: a version 4 feature without parts or properties gives 4
  // + 2 + 2 + 1 = 9.
  o.patch32(start, uint32_t(o.b.size() - start));
}

}  // namespace

std::vector<uint8_t> TileWriter::encode(const Layer& layer) {
  Tables tables;
  // Version 4 needs the tables before the stacks: encode the stacks first.
  Out body;
  for (const Stack& s : layer.stacks) {
    const size_t start = body.b.size();
    body.u32(s.code);
    body.u32(0);
    // An empty stack keeps length zero and takes 8 bytes, yet still counts in the stack total.
    if (s.empty) continue;
    body.u8(s.geometryType);
    body.u16(uint16_t(s.features.size()));
    for (const Feature& f : s.features) writeFeature(body, layer.version, f, tables);
    // Measured from the stack code, so a stack with no features that is not marked empty has
    // length 4 + 4 + 1 + 2 = 11.
    body.patch32(start + 4, uint32_t(body.b.size() - start));
  }
  Out o;
  o.u32(layer.layerId);
  o.u8(layer.version);
  o.u32(layer.reserved);
  if (layer.version == 4) {
    o.u32(0);
    o.u8(uint8_t(tables.keys.size()));
    for (const auto& k : tables.keys) {
      o.u8(uint8_t(k.size()));
      o.bytes(k);
    }
    o.u16(uint16_t(tables.values.size()));
    for (const auto& v : tables.values) {
      o.u8(uint8_t(v.size()));
      o.bytes(v);
    }
  }
  o.u16(uint16_t(layer.stacks.size()));
  o.b.insert(o.b.end(), body.b.begin(), body.b.end());
  return o.b;
}

std::vector<uint8_t> TileWriter::compress(const std::vector<uint8_t>& bytes) {
  // Starts as the worst-case size; compress2 replaces it with the real one, to which the buffer is
  // then cut.
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress failed");
  out.resize(size);
  return out;
}

}  // namespace qel::test
