#include "MapEngine/Tile/VectorTileData.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "MapEngine/Tile/TileGeometryType.h"
#include "MapEngine/Tile/TileParser.h"
#include "MapEngine/Tile/TilePropertyDecoder.h"
#include "MapEngine/Tile/VectorTileGeometryPolygon.h"
#include "MapEngine/Tile/VectorTileStack.h"
#include "MapEngine/Util/PolygonTriangulator.h"
#include "base/Log.h"

namespace qel {

namespace {

using Point = Vector2<float>;

// The buffers behind the geometries of one parsed stack: every feature shows a
// slice of each, so a stack costs a handful of allocations whatever its size.
template <typename Geometry>
struct StackBuffers {
  std::vector<Geometry> geometries;
  std::vector<Point> points;
  std::vector<PartRange> parts;
  std::vector<uint16_t> triangles;
  std::vector<PropertyEntry> properties;
};

// Upper bounds of what a stack's features hold, from their records, so that each
// buffer is allocated once at its final size.
struct StackCounts {
  size_t features = 0, points = 0, parts = 0, triangles = 0, properties = 0;
};

// Stack buffers that parsed tiles gave back, kept for the next stacks the thread
// parses: its tiles reuse memory already mapped instead of asking the system for
// fresh pages for each tile (and, while the allocator still maps every large block
// on its own, for a fresh mapping of each buffer). A tile gives its buffers back on
// whatever thread drops it, after this thread has ended too: the pool is shared
// with the deleters of the buffers it handed out.
template <typename Geometry>
class StackBufferPool : public std::enable_shared_from_this<StackBufferPool<Geometry>> {
 public:
  using Buffers = StackBuffers<Geometry>;

  // Room for every kept buffer, so that giving one back never allocates.
  StackBufferPool() { free_.reserve(kMaxBuffers); }

  // The calling thread's pool, destroyed when the thread ends.
  static StackBufferPool& local() {
    thread_local const std::shared_ptr<StackBufferPool> pool = std::make_shared<StackBufferPool>();
    return *pool;
  }

  // Empty buffers with room for counts, given back here when the last stack or
  // feature that shows them goes.
  std::shared_ptr<Buffers> take(const StackCounts& c) {
    std::unique_ptr<Buffers> b = takeFitting(bytesFor(c));
    if (!b) b = std::make_unique<Buffers>();
    fit(b->geometries, c.features);
    fit(b->points, c.points);
    fit(b->parts, c.parts);
    fit(b->triangles, c.triangles);
    fit(b->properties, c.properties);
    std::weak_ptr<StackBufferPool> pool = this->weak_from_this();
    return std::shared_ptr<Buffers>(b.release(), [pool](Buffers* given) {
      std::unique_ptr<Buffers> owned(given);
      if (auto p = pool.lock()) p->giveBack(std::move(owned));
    });
  }

 private:
  // What a pool keeps at most; larger buffers, after a very large tile, are freed.
  static constexpr size_t kMaxBuffers = 8;
  static constexpr size_t kMaxBytes = size_t(4) << 20;

  static size_t bytesFor(const StackCounts& c) {
    return c.features * sizeof(Geometry) + c.points * sizeof(Point) + c.parts * sizeof(PartRange) +
           c.triangles * sizeof(uint16_t) + c.properties * sizeof(PropertyEntry);
  }
  static size_t capacityBytes(const Buffers& b) {
    return bytesFor(StackCounts{b.geometries.capacity(), b.points.capacity(), b.parts.capacity(),
                                b.triangles.capacity(), b.properties.capacity()});
  }
  // Empties v with room for n; a reused vector far larger than that is replaced,
  // so that a small stack does not hold on to a large stack's memory.
  template <typename T>
  static void fit(std::vector<T>& v, size_t n) {
    v.clear();
    if (v.capacity() > 2 * n + 1024) std::vector<T>().swap(v);
    v.reserve(n);
  }

  // The kept buffers closest in size to bytes: the smallest that hold them, else the largest.
  std::unique_ptr<Buffers> takeFitting(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t none = free_.size();
    size_t holds = none, largest = none;
    for (size_t i = 0; i < free_.size(); ++i) {
      const size_t have = capacityBytes(*free_[i]);
      if (have >= bytes && (holds == none || have < capacityBytes(*free_[holds]))) holds = i;
      if (largest == none || have > capacityBytes(*free_[largest])) largest = i;
    }
    const size_t pick = holds != none ? holds : largest;
    if (pick == none) return nullptr;
    std::unique_ptr<Buffers> b = std::move(free_[pick]);
    free_.erase(free_.begin() + std::ptrdiff_t(pick));
    keptBytes_ -= capacityBytes(*b);
    return b;
  }

  void giveBack(std::unique_ptr<Buffers> b) {
    // Emptied before it is kept: the values (texts among them) go now, not at reuse.
    b->geometries.clear();
    b->points.clear();
    b->parts.clear();
    b->triangles.clear();
    b->properties.clear();
    const size_t bytes = capacityBytes(*b);
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() >= kMaxBuffers || keptBytes_ + bytes > kMaxBytes) return;  // freed by b
    keptBytes_ += bytes;
    free_.push_back(std::move(b));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Buffers>> free_;
  size_t keptBytes_ = 0;
};

// Where a kept geometry's slices start and how long they are.
struct Slices {
  size_t points = 0, pointCount = 0;
  size_t parts = 0, partCount = 0;
  size_t triangles = 0, triangleCount = 0;
  size_t properties = 0, propertyCount = 0;
};

// State shared by the stacks of one layer parse.
struct LayerParse {
  const TileParseContext& ctx;
  // Version 4: the decoder of each key of the layer's key table, looked up once.
  std::vector<const PropertyDecoder*> keyDecoders;
  // End of each kept ring of the polygon being read, counted from its first point;
  // reused from polygon to polygon.
  std::vector<uint32_t> ringEnds;
  // Text properties: the key met at each of the first pairs of the last feature and
  // its decoder. Features of a stack mostly repeat their keys in the same order, so
  // a key is usually found by one comparison. The texts are views of the tile bytes.
  static constexpr size_t kRecentKeys = 8;
  std::string_view recentKey[kRecentKeys];
  const PropertyDecoder* recentDecoder[kRecentKeys] = {};
  // Triangulation work shared by the tile's polygons, bounded by the tile's size.
  TriangulationBudget triangulation{0};
};

// Appends the feature's decoded properties to the stack's entries; the first
// stored value of a key wins.
void decodeProperties(LayerParse& layer, const TileFeatureHeader& f, std::vector<PropertyEntry>& out) {
  const size_t first = out.size();
  auto add = [&out, first](const PropertyDecoder* d, std::string_view value) {
    if (d == nullptr) return;
    // Keys are the table's own texts, so one entry per key compares by address.
    for (size_t i = first; i < out.size(); ++i)
      if (out[i].first.data() == d->key.data()) return;
    // Decoded in place; a value that does not decode takes its entry back.
    PropertyEntry& e = out.emplace_back();
    e.first = d->key;
    if (!d->decode(value, e.second)) out.pop_back();
  };
  const std::string_view block = featurePropertyBlock(layer.ctx.reader, f);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  if (layer.ctx.version == 4) {
    const auto& values = layer.ctx.valueTable;
    scanIndexedProperties(bytes, block.size(), layer.keyDecoders.size(), values.size(),
                          [&](size_t key, size_t value) { add(layer.keyDecoders[key], values[value]); });
  } else {
    size_t pair = 0;
    scanTextProperties(bytes, block.size(), [&](std::string_view key, std::string_view value) {
      if (pair < LayerParse::kRecentKeys) {
        if (layer.recentKey[pair] != key) {
          layer.recentKey[pair] = key;
          layer.recentDecoder[pair] = findPropertyDecoder(key);
        }
        add(layer.recentDecoder[pair++], value);
      } else {
        add(findPropertyDecoder(key), value);
      }
    });
  }
}

template <typename Geometry>
void rollBack(StackBuffers<Geometry>& b, const Slices& s) {
  b.points.resize(s.points);
  b.parts.resize(s.parts);
  b.triangles.resize(s.triangles);
  b.properties.resize(s.properties);
}

bool parsePointFeature(LayerParse& layer, const TileFeatureHeader& f, StackBuffers<VectorTileGeometryPoint>& b,
                       Slices& s, TileBounds& bounds) {
  TileByteReader& reader = layer.ctx.reader;
  if (f.coordinates == kNoTilePosition || f.pointCount == 0 || f.partCount == 0) return false;
  reader.setPosition(f.partSizes);
  if (reader.readU16() == 0) return false;
  decodeProperties(layer, f, b.properties);
  reader.setPosition(f.coordinates);
  int16_t x, y;
  if (!readFirstPosition(layer.ctx.version, reader, x, y)) return false;
  b.points.emplace_back(float(x), float(y));
  bounds.extend(float(x), float(y));
  (void)s;
  return true;
}

// Lines and polygons: decodes every part into the stack's points, keeping parts
// of at least minPoints. False when the whole feature has no geometry.
template <typename Geometry>
bool decodeParts(LayerParse& layer, const TileFeatureHeader& f, StackBuffers<Geometry>& b, const Slices& s,
                 TileBounds& bounds, size_t minPoints, bool polygon) {
  TileByteReader& reader = layer.ctx.reader;
  TileByteReader sizes(reader.begin(), reader.size());
  sizes.setPosition(f.partSizes);
  // Part ranges and triangle indices are 16-bit: a feature whose part sizes add
  // up past that (the record's point count wrapped) cannot be indexed and has no geometry.
  uint32_t total = 0;
  for (unsigned i = 0; i < f.partCount; ++i) total += sizes.readU16();
  if (total != f.pointCount) return false;
  sizes.setPosition(f.partSizes);
  reader.setPosition(f.coordinates);
  if (polygon) layer.ringEnds.clear();
  for (unsigned i = 0; i < f.partCount; ++i) {
    const uint16_t n = sizes.readU16();
    const size_t start = b.points.size() - s.points;
    if (!decodePartCoordinates(layer.ctx.version, reader, n, b.points, bounds)) return false;
    if (n >= minPoints) {
      b.parts.push_back(PartRange{uint16_t(start), uint16_t(start + n - 1)});
      if (polygon) layer.ringEnds.push_back(uint32_t(start + n));
    } else {
      // A polygon without its outer ring has no geometry at all.
      if (polygon && start == 0) return false;
      b.points.resize(s.points + start);
    }
  }
  if (b.parts.size() == s.parts) return false;
  if (polygon) {
    // The kept rings lie one after another from the feature's first point.
    if (appendPolygonTriangles(b.points.data() + s.points, layer.ringEnds, b.triangles, &layer.triangulation) == 0) {
      return false;
    }
  }
  return true;
}

template <typename Geometry>
bool parseLinearFeature(LayerParse& layer, const TileFeatureHeader& f, StackBuffers<Geometry>& b, const Slices& s,
                        TileBounds& bounds, bool polygon) {
  if (f.coordinates == kNoTilePosition || f.pointCount == 0) return false;
  decodeProperties(layer, f, b.properties);
  return decodeParts(layer, f, b, s, bounds, polygon ? 4 : 2, polygon);
}

bool parseFeature(LayerParse& layer, const TileFeatureHeader& f, StackBuffers<VectorTileGeometryPoint>& b,
                  Slices& s, TileBounds& bounds) {
  return parsePointFeature(layer, f, b, s, bounds);
}
bool parseFeature(LayerParse& layer, const TileFeatureHeader& f, StackBuffers<VectorTileGeometryPolyline>& b,
                  Slices& s, TileBounds& bounds) {
  return parseLinearFeature(layer, f, b, s, bounds, false);
}
bool parseFeature(LayerParse& layer, const TileFeatureHeader& f, StackBuffers<VectorTileGeometryPolygon>& b,
                  Slices& s, TileBounds& bounds) {
  return parseLinearFeature(layer, f, b, s, bounds, true);
}

template <typename T>
ArrayView<T> slice(const std::vector<T>& v, size_t first, size_t count) {
  return ArrayView<T>(v.data() + first, count);
}

void showSlices(VectorTileGeometryPoint& g, const StackBuffers<VectorTileGeometryPoint>& b, const Slices& s) {
  g.points_.setView(slice(b.points, s.points, s.pointCount));
  g.properties_ = PropertyMap::view(b.properties.data() + s.properties, s.propertyCount);
}
void showSlices(VectorTileGeometryPolyline& g, const StackBuffers<VectorTileGeometryPolyline>& b, const Slices& s) {
  g.points_.setView(slice(b.points, s.points, s.pointCount));
  g.parts_.setView(slice(b.parts, s.parts, s.partCount));
  g.properties_ = PropertyMap::view(b.properties.data() + s.properties, s.propertyCount);
}
void showSlices(VectorTileGeometryPolygon& g, const StackBuffers<VectorTileGeometryPolygon>& b, const Slices& s) {
  g.points_.setView(slice(b.points, s.points, s.pointCount));
  g.parts_.setView(slice(b.parts, s.parts, s.partCount));
  g.triangleIndices_.setView(slice(b.triangles, s.triangles, s.triangleCount));
  g.properties_ = PropertyMap::view(b.properties.data() + s.properties, s.propertyCount);
}

// The ";" in a text property block, eight bytes at a time.
size_t countSeparators(std::string_view block) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const char* p = block.data();
  size_t n = block.size(), count = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= kOnes * uint64_t(';');
    // High bit set in exactly the bytes that are zero now (no borrow between bytes).
    const uint64_t zero = ~(((w & kLow7) + kLow7) | w | kLow7);
    count += size_t(((zero >> 7) * kOnes) >> 56);  // adds up the one bit of each such byte
  }
  for (; n > 0; ++p, --n) count += *p == ';';
  return count;
}

// Also keeps the feature headers it read, in order, so that the features are not
// read twice.
StackCounts countStack(const LayerParse& layer, const TileStackHeader& h, std::vector<TileFeatureHeader>& headers) {
  StackCounts c;
  c.features = h.featureCount;
  headers.clear();
  // A walk of the records only; a record that does not read ends it here and
  // fails again, with its own message, when the features are read in order.
  TileByteReader reader(layer.ctx.reader.begin(), layer.ctx.reader.size());
  bool complete = true;
  try {
    TilePosition position = h.firstFeature;
    for (unsigned i = 0; i < h.featureCount; ++i) {
      reader.setPosition(position);
      TileFeatureHeader& f = headers.emplace_back();
      complete = false;
      readFeatureHeader(reader, f, layer.ctx.version);
      complete = true;
      if (f.byteSize == 0) break;
      c.points += h.geometryType == kGeometryPoint ? 1 : f.pointCount;
      c.parts += f.partCount;
      // Triangles of a ring set of n points and k rings: at most n + 2k - 2.
      if (h.geometryType == kGeometryPolygon) c.triangles += 3 * (size_t(f.pointCount) + 2 * size_t(f.partCount));
      const std::string_view block = featurePropertyBlock(reader, f);
      if (layer.ctx.version == 4)
        c.properties += block.empty() ? 0 : uint8_t(block[0]);
      else if (!block.empty())
        c.properties += 1 + countSeparators(block);
      position = f.end;
    }
  } catch (const std::exception&) {
    // A header cut short is not kept: the features' own read of it reports the fault.
    if (!complete) headers.pop_back();
  }
  return c;
}

// Features of a stack whose per-feature scratch a thread keeps for the next stack.
constexpr size_t kKeepFeatures = 8192;

template <typename Geometry>
void parseFeatures(LayerParse& layer, const TileStackHeader& h, VectorTileStack& stack) {
  TileByteReader& reader = layer.ctx.reader;
  // Headers of the records the count walk read and the slices of the kept
  // features; reused from stack to stack and given back after a very large one.
  thread_local std::vector<TileFeatureHeader> headers;
  thread_local std::vector<Slices> kept;
  headers.reserve(h.featureCount);
  StackCounts counts = countStack(layer, h, headers);
  if (h.geometryType == kGeometryPoint) counts.parts = 0;
  std::shared_ptr<StackBuffers<Geometry>> b = StackBufferPool<Geometry>::local().take(counts);
  kept.clear();
  kept.reserve(h.featureCount);
  TilePosition position = h.firstFeature;
  TileFeatureHeader read;
  for (unsigned i = 0; i < h.featureCount; ++i) {
    if (i >= headers.size()) {
      read = TileFeatureHeader();
      // Past where the count walk stopped: this read fails with its own message.
      reader.setPosition(position);
      readFeatureHeader(reader, read, layer.ctx.version);
    }
    const TileFeatureHeader& f = i < headers.size() ? headers[i] : read;
    // An empty record does not move on: every later feature reads the same bytes.
    if (f.byteSize == 0) break;
    Slices s;
    s.points = b->points.size();
    s.parts = b->parts.size();
    s.triangles = b->triangles.size();
    s.properties = b->properties.size();
    TileBounds bounds;
    if (parseFeature(layer, f, *b, s, bounds)) {
      s.pointCount = b->points.size() - s.points;
      s.partCount = b->parts.size() - s.parts;
      s.triangleCount = b->triangles.size() - s.triangles;
      s.propertyCount = b->properties.size() - s.properties;
      b->geometries.emplace_back().bounds_ = bounds;
      kept.push_back(s);
      stack.totalPointCount_ += s.pointCount;
      stack.maxPointCount_ = std::max<uint64_t>(stack.maxPointCount_, s.pointCount);
      if (h.geometryType == kGeometryPolygon) {
        stack.totalIndexCount_ += s.triangleCount;
        stack.maxIndexCount_ = std::max<uint64_t>(stack.maxIndexCount_, s.triangleCount);
      }
    } else {
      rollBack(*b, s);
    }
    position = f.end;
  }
  if (headers.capacity() > kKeepFeatures) std::vector<TileFeatureHeader>().swap(headers);
  // The buffers are complete: the geometries can point into them now.
  stack.features_.reserve(b->geometries.size());
  for (size_t i = 0; i < b->geometries.size(); ++i) {
    showSlices(b->geometries[i], *b, kept[i]);
    stack.features_.emplace_back(b, &b->geometries[i]);
  }
  stack.storage_ = std::move(b);
  if (kept.capacity() > kKeepFeatures) std::vector<Slices>().swap(kept);
}

std::shared_ptr<VectorTileStack> parseStack(LayerParse& layer, const TileStackHeader& s) {
  auto stack = std::make_shared<VectorTileStack>(s.code, s.geometryType);
  if (s.featureCount == 0) return stack;
  switch (s.geometryType) {
    case kGeometryPoint:
      parseFeatures<VectorTileGeometryPoint>(layer, s, *stack);
      break;
    case kGeometryPolyline:
      parseFeatures<VectorTileGeometryPolyline>(layer, s, *stack);
      break;
    case kGeometryPolygon:
      parseFeatures<VectorTileGeometryPolygon>(layer, s, *stack);
      break;
    default: {
      // Other geometry types build nothing, but their records are still read.
      TileByteReader& reader = layer.ctx.reader;
      TilePosition position = s.firstFeature;
      for (unsigned i = 0; i < s.featureCount; ++i) {
        reader.setPosition(position);
        TileFeatureHeader f;
        readFeatureHeader(reader, f, layer.ctx.version);
        if (f.byteSize == 0) break;
        position = f.end;
      }
      break;
    }
  }
  return stack;
}

}  // namespace

std::shared_ptr<VectorTileData> VectorTileData::parse(uint32_t layerId, const TileID& tile, const uint8_t* bytes,
                                                      size_t size) {
  try {
    auto data = std::make_shared<VectorTileData>(layerId, tile);
    TileByteReader reader(bytes, size);
    TileLayerHeader header;
    LOAD_LAYER_HEADER(reader, header);
    if (header.layerId != layerId) return nullptr;
    data->stacks_.reserve(header.stackCount);
    const TileParseContext ctx{reader, layerId, tile, header.version, header.keyTable, header.valueTable};
    LayerParse layer{ctx, {}, {}, {}, {}};
    layer.triangulation = TriangulationBudget::forBytes(size);
    layer.keyDecoders.reserve(header.keyTable.size());
    for (std::string_view key : header.keyTable) layer.keyDecoders.push_back(findPropertyDecoder(key));
    TilePosition position = header.firstStack;
    for (unsigned i = 0; i < header.stackCount; ++i) {
      reader.setPosition(position);
      TileStackHeader s;
      readStackHeader(reader, s);
      data->stacks_.push_back(parseStack(layer, s));
      position = s.end;
    }
    return data;
  } catch (const std::exception& e) {
    logError("VectorTileData", "parsing error: %u %s %s", unsigned(layerId), tileIdToString(tile).c_str(), e.what());
    return nullptr;
  }
}

}  // namespace qel
