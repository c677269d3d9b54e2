// A data set of a layer that is not cut into tiles on a server: stacks of
// geometries with a box query, read by any thread once it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/Tile/PropertyValue.h"
#include "qel/Vector2.h"

namespace qel {

// minX, maxX, maxY, minY.
struct WorldBounds {
  double minX, maxX, maxY, minY;
};

class NonTileGeometry {
 public:
  virtual ~NonTileGeometry() = default;
  virtual const PropertyMap& getProperties() const = 0;
  virtual const WorldBounds& getBounds() const = 0;
  virtual const std::vector<Vector2<double>>& getPoints() const = 0;
  // Points have neither: these throw std::logic_error.
  virtual const std::vector<uint32_t>& getPartSizes() const = 0;
  virtual const std::vector<uint32_t>& getTriangleIndices() const = 0;
};

class NonTileStack {
 public:
  virtual ~NonTileStack() = default;
  virtual int32_t getCode() const = 0;
  virtual int32_t getGeometryType() const = 0;
  virtual size_t getGeometryCount() const = 0;
  virtual std::shared_ptr<NonTileGeometry> getGeometryAt(size_t index) const = 0;
  // Indices of the geometries whose boxes meet the rectangle (touching counts).
  virtual std::vector<uint32_t> query(const WorldBounds& rect) const = 0;
};

class NonTileData {
 public:
  virtual ~NonTileData() = default;
  virtual uint32_t getLayerId() const = 0;
  virtual size_t getStackCount() const = 0;
  virtual std::shared_ptr<NonTileStack> getStackAt(size_t index) const = 0;
};

}  // namespace qel
