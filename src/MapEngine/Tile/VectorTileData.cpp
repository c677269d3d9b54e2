#include "MapEngine/Tile/VectorTileData.h"

#include <exception>
#include <stdexcept>

#include "MapEngine/Tile/TileParser.h"
#include "MapEngine/Tile/VectorTileGeometryPolygon.h"
#include "MapEngine/Tile/VectorTileStack.h"
#include "MapEngine/Util/PolygonTriangulator.h"
#include "base/Log.h"

namespace qel {

namespace {

std::shared_ptr<TileGeometry> parsePointFeature(const TileParseContext& ctx, const TileFeatureHeader& f) {
  if (f.coordinates == kNoTilePosition || f.pointCount == 0 || f.partCount == 0) return nullptr;
  ctx.reader.setPosition(f.partSizes);
  if (ctx.reader.readU16() == 0) return nullptr;
  auto point = std::make_shared<VectorTileGeometryPoint>();
  decodeFeatureProperties(ctx, f, point->properties_);
  ctx.reader.setPosition(f.coordinates);
  int16_t x, y;
  if (!readFirstPosition(ctx.version, ctx.reader, x, y)) return nullptr;
  point->points_.emplace_back(float(x), float(y));
  point->bounds_.widen(float(x), float(y));
  return point;
}

// Lines and polygons: decodes every part, keeping parts of at least minPoints.
// Returns false when the whole feature has no geometry.
bool decodeParts(const TileParseContext& ctx, const TileFeatureHeader& f, VectorTileGeometryPolyline& g,
                 size_t minPoints, std::vector<std::vector<Vector2<float>>>* rings) {
  g.points_.reserve(f.pointCount);
  g.parts_.reserve(f.partCount);
  TileByteReader sizes(ctx.reader.begin(), ctx.reader.size());
  sizes.setPosition(f.partSizes);
  // Part ranges and triangle indices are 16-bit: a feature whose part sizes add
  // up past that (the record's point count wrapped) cannot be indexed and has no geometry.
  uint32_t total = 0;
  for (unsigned i = 0; i < f.partCount; ++i) total += sizes.readU16();
  if (total != f.pointCount) return false;
  sizes.setPosition(f.partSizes);
  ctx.reader.setPosition(f.coordinates);
  for (unsigned i = 0; i < f.partCount; ++i) {
    const uint16_t n = sizes.readU16();
    const size_t start = g.points_.size();
    if (!decodePartCoordinates(ctx.version, ctx.reader, n, g.points_, g.bounds_)) return false;
    if (n >= minPoints) {
      g.parts_.push_back(PartRange{uint16_t(start), uint16_t(start + n - 1)});
      if (rings) rings->emplace_back(g.points_.begin() + std::ptrdiff_t(start), g.points_.end());
    } else {
      // A polygon without its outer ring has no geometry at all.
      if (rings && start == 0) return false;
      g.points_.resize(start);
    }
  }
  return !g.parts_.empty();
}

std::shared_ptr<TileGeometry> parsePolylineFeature(const TileParseContext& ctx, const TileFeatureHeader& f) {
  if (f.coordinates == kNoTilePosition || f.pointCount == 0) return nullptr;
  auto line = std::make_shared<VectorTileGeometryPolyline>();
  decodeFeatureProperties(ctx, f, line->properties_);
  if (!decodeParts(ctx, f, *line, 2, nullptr)) return nullptr;
  return line;
}

std::shared_ptr<TileGeometry> parsePolygonFeature(const TileParseContext& ctx, const TileFeatureHeader& f) {
  if (f.coordinates == kNoTilePosition || f.pointCount == 0) return nullptr;
  auto polygon = std::make_shared<VectorTileGeometryPolygon>();
  decodeFeatureProperties(ctx, f, polygon->properties_);
  std::vector<std::vector<Vector2<float>>> rings;
  if (!decodeParts(ctx, f, *polygon, 4, &rings)) return nullptr;
  polygon->triangleIndices_ = triangulatePolygon(rings);
  if (polygon->triangleIndices_.empty()) return nullptr;
  return polygon;
}

std::shared_ptr<VectorTileStack> parseStack(const TileParseContext& ctx, const TileStackHeader& s) {
  auto stack = std::make_shared<VectorTileStack>(s.code, s.geometryType);
  if (s.featureCount == 0) return stack;
  stack->features_.reserve(s.featureCount);
  TilePosition position = s.firstFeature;
  for (unsigned i = 0; i < s.featureCount; ++i) {
    ctx.reader.setPosition(position);
    TileFeatureHeader f;
    readFeatureHeader(ctx.reader, f, ctx.version);
    // An empty record does not move on: every later feature reads the same bytes.
    if (f.byteSize == 0) break;
    std::shared_ptr<TileGeometry> geometry;
    switch (s.geometryType) {
      case 1: geometry = parsePointFeature(ctx, f); break;
      case 2: geometry = parsePolylineFeature(ctx, f); break;
      case 3: geometry = parsePolygonFeature(ctx, f); break;
      default: break;
    }
    stack->addFeature(std::move(geometry));
    position = f.end;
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
    TilePosition position = header.firstStack;
    for (unsigned i = 0; i < header.stackCount; ++i) {
      reader.setPosition(position);
      TileStackHeader s;
      readStackHeader(reader, s);
      data->stacks_.push_back(parseStack(ctx, s));
      position = s.end;
    }
    return data;
  } catch (const std::exception& e) {
    logError("VectorTileData", "parsing error: %u %s %s", unsigned(layerId), tileIdToString(tile).c_str(), e.what());
    return nullptr;
  }
}

}  // namespace qel
