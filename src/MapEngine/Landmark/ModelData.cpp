/*
 * Turns the bytes of a landmark model into vertex arrays, triangle indices and the texture of one
 * variant, or refuses the whole blob. parse walks the layout front to back, because each part's
 * offset follows from the counts read before it. BlobReader checks a range first, and the raw
 * pointer reads afterwards rely on that check. The model is filled only once the layout has been
 * accepted; a bad position or footprint found later still gives null, so a caller gets a complete
 * model or none.
 */
#include "MapEngine/Landmark/ModelData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "MapEngine/Util/Box2.h"

namespace qel {

namespace {

// Little-endian reads that check every field against the end of the blob.
class BlobReader {
 public:
  BlobReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  // Compares with the remaining bytes instead of adding offset and length, which could wrap
  // around. With size 100, offset 90 and length 20, 20 <= 10 fails.
  bool has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
  bool u32(size_t offset, uint32_t& out) const {
    if (!has(offset, 4)) return false;
    // Each byte is widened before its shift; otherwise a top byte of 128 or more would be shifted
    // into the sign bit of an int.
    out = uint32_t(bytes_[offset]) | uint32_t(bytes_[offset + 1]) << 8 | uint32_t(bytes_[offset + 2]) << 16 |
          uint32_t(bytes_[offset + 3]) << 24;
    return true;
  }
  bool i32(size_t offset, int32_t& out) const {
    uint32_t v = 0;
    if (!u32(offset, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
  }
  // Does no check of its own: call has() for the range first.
  const uint8_t* at(size_t offset) const { return bytes_ + offset; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// Builds the bit pattern byte by byte, so p needs no alignment, and copies it with memcpy because
// a pointer cast would break the aliasing rules.
float readFloat(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

}  // namespace

std::shared_ptr<ModelData> ModelData::parse(const std::string& id, const uint8_t* bytes, size_t size,
                                            int32_t textureIndex) {
  if (!bytes || size < 12 || textureIndex < 0) return nullptr;
  const BlobReader r(bytes, size);
  int32_t variants = 0;
  // textureIndex counts from zero, so a blob with 2 variants accepts 0 and 1.
  if (!r.i32(8, variants) || variants < 1 || variants <= textureIndex) return nullptr;
  const size_t n = static_cast<size_t>(variants);
  if (!r.has(12, 4 * n)) return nullptr;
  std::vector<int32_t> sectionSizes(n);
  // The result can be ignored, since the whole table was range-checked just above.
  for (size_t i = 0; i < n; ++i) r.i32(12 + 4 * i, sectionSizes[i]);

  // The geometry starts right after the size table: 2 variants give g = 20, the vertex count at 84
  // and the positions at 88.
  const size_t g = 12 + 4 * n;
  uint32_t vertexCount = 0;
  if (!r.u32(g + 64, vertexCount)) return nullptr;
  const size_t v = vertexCount;
  const size_t positionsAt = g + 68;
  if (!r.has(positionsAt, 20 * v)) return nullptr;  // positions and texture coordinates
  if (v == 0) return nullptr;                       // no vertex to start the bounds from
  // A vertex takes 12 bytes of position and 8 of texture coordinates, stored as two separate
  // arrays. For 10 vertices the coordinates start 120 bytes after positionsAt and the flag byte
  // follows at 200.
  const size_t texAt = positionsAt + 12 * v;
  const size_t flagAt = positionsAt + 20 * v;
  if (!r.has(flagAt, 1) || *r.at(flagAt) != 0) return nullptr;
  uint32_t indexCount = 0;
  if (!r.u32(flagAt + 1, indexCount)) return nullptr;
  // Skips the flag byte and the four bytes of the index count.
  const size_t indicesAt = flagAt + 5;
  if (!r.has(indicesAt, 2 * size_t(indexCount))) return nullptr;
  // The indices are drawn as a triangle list straight from this array: a
  // partial triangle or an index past the vertices would make the driver read
  // outside the vertex arrays.
  if (indexCount % 3 != 0) {
    logError("ModelData", "model %s refused: %u indices are not whole triangles", id.c_str(), indexCount);
    return nullptr;
  }
  for (size_t i = 0; i < indexCount; ++i) {
    const uint8_t* p = r.at(indicesAt + 2 * i);
    const uint32_t index = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    if (index >= v) {
      logError("ModelData", "model %s refused: index %u past its %zu vertices", id.c_str(), index, v);
      return nullptr;
    }
  }

  // Texture section k, after skipping the sections before it.
  size_t section = indicesAt + 2 * size_t(indexCount);
  for (int32_t i = 0; i < textureIndex; ++i) {
    // A negative size would become a huge size_t, so it is refused before the cast.
    if (sectionSizes[i] < 0 || !r.has(section, size_t(sectionSizes[i]))) return nullptr;
    section += size_t(sectionSizes[i]);
  }
  uint32_t format = 0, width = 0, height = 0, length = 0;
  // Four 32-bit fields make a 16-byte header, and the texture data follows it. The data is bounded
  // by the header's own length field, not by the size table.
  if (!r.u32(section, format) || !r.u32(section + 4, width) || !r.u32(section + 8, height) ||
      !r.u32(section + 12, length) || !r.has(section + 16, length))
    return nullptr;

  auto model = std::make_shared<ModelData>();
  model->id = id;
  model->positions.resize(v);
  model->texCoords.resize(v);
  model->colours.resize(v);
  for (size_t i = 0; i < v; ++i) {
    const uint8_t* p = r.at(positionsAt + 12 * i);
    model->positions[i] = Vector3<float>(readFloat(p), readFloat(p + 4), readFloat(p + 8));
    const Vector3<float>& q = model->positions[i];
    // A position that is not a finite number has no shade and no footprint.
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
      logError("ModelData", "model %s refused: vertex %zu is not a finite position", id.c_str(), i);
      return nullptr;
    }
    const uint8_t* t = r.at(texAt + 8 * i);
    // Flips the vertical texture coordinate: 0.25 becomes 0.75.
    model->texCoords[i] = Vector2<float>(readFloat(t), 1.0f - readFloat(t + 4));
  }
  // Baked shade: brighter towards the light from (2, -1, 3) for variant 0.
  Box2<float> box{model->positions[0].x, model->positions[0].x, model->positions[0].y, model->positions[0].y};
  for (size_t i = 0; i < v; ++i) {
    const Vector3<float>& p = model->positions[i];
    if (textureIndex == 0) {
      // The position itself, not a normal, is projected on the unit light direction. A vertex at
      // (0, 0, 0.5) gives about 40.1 and so the grey 195; the clamp keeps the result within 155 to
      // 255, which fits the unsigned char.
      float s = 100.0f * (0.5345225f * p.x + (-0.26726124f) * p.y + 0.8017837f * p.z);
      s = std::min(std::max(s, 0.0f), 100.0f);
      const unsigned char c = static_cast<unsigned char>(155 + static_cast<int>(s));
      model->colours[i] = {c, c, c, 128};
    } else {
      model->colours[i] = {128, 128, 128, 128};
    }
    box.extend(p.x, p.y);
  }
  // The footprint in double: finite positions near the float range can still
  // give a square that a float cannot hold.
  const double cx = (double(box.minX) + box.maxX) / 2, cy = (double(box.minY) + box.maxY) / 2;
  const double dx = box.minX - cx, dy = box.minY - cy;
  const double r2 = dx * dx + dy * dy;
  // The radius is half the box diagonal, so the square holds the box however it is turned about
  // its centre. A box from (0, 0) to (6, 8) has centre (3, 4) and radius 5, giving -2, -1, 8, 9.
  const double radius = r2 <= FLT_MAX ? double(std::sqrt(static_cast<float>(r2))) : std::sqrt(r2);
  const double square[4] = {cx - radius, cy - radius, cx + radius, cy + radius};
  for (int i = 0; i < 4; ++i) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(std::fabs(square[i]) <= FLT_MAX)) {
      logError("ModelData", "model %s refused: its footprint is not finite", id.c_str());
      return nullptr;
    }
    model->bounds[i] = static_cast<float>(square[i]);
  }

  model->indices.resize(indexCount);
  for (size_t i = 0; i < indexCount; ++i) {
    const uint8_t* p = r.at(indicesAt + 2 * i);
    model->indices[i] = static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  model->textureFormat = format;
  model->textureWidth = width;
  model->textureHeight = height;
  // Copies the texture, so the caller may release the blob after parse returns.
  model->textureData.assign(r.at(section + 16), r.at(section + 16) + length);
  return model;
}

}  // namespace qel
