/*
 * Turns a stored boundary tile into named polygons and tells which of them holds a point.
 * buildAddressTile() inflates the bytes, and decode() walks the stacks and their features by the
 * end positions in the headers, adding an area for each usable polygon. findAreaName() converts a
 * world point to the tile's units and tests the areas in order, after trying the one that matched
 * last.
 */
#include "MapEngine/EmbeddedMap/AddressTile.h"

#include <exception>
#include <limits>
#include <stdexcept>

#include "MapEngine/Tile/TileGeometryType.h"
#include "MapEngine/Tile/TileParser.h"
#include "base/Log.h"
#include "base/httpclient/HttpUtil.h"

namespace qel {
namespace {

const std::string* stringProperty(const PropertyMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  return std::get_if<std::string>(&it->second);
}

}  // namespace

bool AddressTile::buildAddressTile(const uint8_t* bytes, size_t size) {
  // inflate() takes the size as int32_t, and a larger one would not survive the cast.
  if (size > size_t(std::numeric_limits<int32_t>::max())) return false;
  std::vector<uint8_t> inflated;
  if (!HttpUtil::inflate(bytes, int32_t(size), inflated)) return false;
  try {
    return decode(inflated.data(), inflated.size());
  } catch (const std::exception& e) {
    // A tile cut short keeps the areas read so far.
    logError("AddressTile", "parsing error: %s %s", tileIdToString(frame_.tileId).c_str(), e.what());
    return false;
  }
}

bool AddressTile::decode(const uint8_t* bytes, size_t size) {
  TileByteReader reader(bytes, size);
  TileLayerHeader header;
  LOAD_LAYER_HEADER(reader, header);
  if (header.version != 4) return false;
  TilePosition stackPos = header.firstStack;
  for (unsigned s = 0; s < header.stackCount; ++s) {
    reader.setPosition(stackPos);
    TileStackHeader stack;
    readStackHeader(reader, stack);
    // Set before the checks below, so that skipping a stack still moves on to the next one.
    stackPos = stack.end;
    if (stack.geometryType != kGeometryPolygon || stack.featureCount == 0) continue;
    TilePosition featurePos = stack.firstFeature;
    for (unsigned f = 0; f < stack.featureCount; ++f) {
      reader.setPosition(featurePos);
      TileFeatureHeader feature;
      readFeatureHeader(reader, feature, 4);
      if (feature.byteSize == 0 || feature.partCount == 0 || feature.coordinates == kNoTilePosition ||
          feature.pointCount == 0)
        return false;
      featurePos = feature.end;

      PropertyMap properties;
      const uint8_t* block = reader.bytesAt(feature.properties, feature.propertyLength);
      decodeIndexedProperties(block, block ? feature.propertyLength : 0, header.keyTable, header.valueTable,
                              properties);
      // Only the first part is decoded; further ones are just reported.
      if (feature.partCount != 1) logAssertion("AddressTile", "buildAddressTile", 122);

      reader.setPosition(feature.partSizes);
      const uint16_t n = reader.readU16();
      // The ring repeats its first point at the end, so a triangle needs 4 points and fewer
      // enclose nothing.
      if (n < 4) continue;
      reader.setPosition(feature.coordinates);
      auto area = std::make_unique<AddressArea>();
      area->ring.reserve(n);
      int16_t x = reader.readI16(), y = reader.readI16();
      area->ring.emplace_back(float(x), float(y));
      for (unsigned i = 1; i < n; ++i) {
        // Later points are stored as differences from the one before: 100 followed by -30 gives
        // 70. Sums keep 16 bits, so 32767 plus 1 becomes -32768.
        x = int16_t(uint16_t(x) + uint16_t(reader.readI16()));
        y = int16_t(uint16_t(y) + uint16_t(reader.readI16()));
        area->ring.emplace_back(float(x), float(y));
      }
      for (const auto& p : area->ring) area->bounds.extend(p.x, p.y);
      std::string name;
      // Missing or empty parts leave no stray space: "gu_name" X and "name" Y without "do_name"
      // give "X Y".
      for (const char* key : {"do_name", "gu_name", "name"}) {
        const std::string* v = stringProperty(properties, key);
        if (!v || v->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *v;
      }
      area->name = std::move(name);
      // contains() joins the last point to the first by itself.
      area->ring.pop_back();  // the closing point repeats the first
      areas_.push_back(std::move(area));
    }
  }
  return true;
}

void AddressTile::findAreaName(double x, double y, std::string& name) {
  // The origin is subtracted in double, since a float would lose detail on world coordinates in
  // the millions.
  const float px = float((x - frame_.originX) / frame_.unitSize);
  const float py = float((y - frame_.originY) / frame_.unitSize);
  if (lastArea_ && lastArea_->contains(px, py)) {
    name = lastArea_->name;
    return;
  }
  for (const auto& area : areas_) {
    if (area->contains(px, py)) {
      name = area->name;
      // Stays valid if areas_ grows, because the vector holds pointers to the areas.
      lastArea_ = area.get();
      return;
    }
  }
}

}  // namespace qel
