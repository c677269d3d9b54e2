// Writes landmark model blobs for tests: a few vertices, triangles and
// texture variants, in the byte layout the model parser reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qel::test {

struct BlobVertex {
  float x, y, z, u, v;
};

struct BlobTexture {
  uint32_t format = 0x9274;  // GL_COMPRESSED_RGB8_ETC2
  uint32_t width = 4, height = 4;
  std::vector<uint8_t> data = std::vector<uint8_t>(8, 0x55);  // one 4 x 4 block
};

inline void putU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putF32(std::vector<uint8_t>& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(b, v);
}

inline std::vector<uint8_t> modelBlob(const std::vector<BlobVertex>& vertices, const std::vector<uint16_t>& indices,
                                      const std::vector<BlobTexture>& textures) {
  std::vector<uint8_t> b(8, 0);
  putU32(b, uint32_t(textures.size()));
  for (const BlobTexture& t : textures) putU32(b, uint32_t(16 + t.data.size()));
  b.insert(b.end(), 64, 0);
  putU32(b, uint32_t(vertices.size()));
  for (const BlobVertex& v : vertices) {
    putF32(b, v.x);
    putF32(b, v.y);
    putF32(b, v.z);
  }
  for (const BlobVertex& v : vertices) {
    putF32(b, v.u);
    putF32(b, v.v);
  }
  b.push_back(0);
  putU32(b, uint32_t(indices.size()));
  for (uint16_t i : indices) {
    b.push_back(uint8_t(i));
    b.push_back(uint8_t(i >> 8));
  }
  for (const BlobTexture& t : textures) {
    putU32(b, t.format);
    putU32(b, t.width);
    putU32(b, t.height);
    putU32(b, uint32_t(t.data.size()));
    b.insert(b.end(), t.data.begin(), t.data.end());
  }
  return b;
}

// A small box of 8 vertices and 12 triangles, size x size x height in model units
// (x east, y north, z up). Every face winds counter-clockwise seen from outside,
// so back-face culling keeps the faces that look at the camera.
inline std::vector<uint8_t> boxBlob(float size, float height, const std::vector<BlobTexture>& textures = {BlobTexture()}) {
  std::vector<BlobVertex> v;
  for (int i = 0; i < 8; ++i) {
    v.push_back({(i & 1) ? size / 2 : -size / 2, (i & 2) ? size / 2 : -size / 2, (i & 4) ? height : 0.0f,
                 float(i & 1), float((i >> 1) & 1)});
  }
  const std::vector<uint16_t> idx = {
      0, 3, 1, 0, 2, 3,  // bottom (z = 0)
      4, 5, 7, 4, 7, 6,  // top (z = height)
      0, 1, 5, 0, 5, 4,  // south (y = -size / 2)
      2, 7, 3, 2, 6, 7,  // north (y = +size / 2)
      0, 6, 2, 0, 4, 6,  // west (x = -size / 2)
      1, 3, 7, 1, 7, 5,  // east (x = +size / 2)
  };
  return modelBlob(v, idx, textures);
}

}  // namespace qel::test
