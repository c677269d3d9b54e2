// A stack of a vector tile; map layers also build filtered stacks of their own.
#pragma once

#include <memory>
#include <vector>

#include "MapEngine/Tile/TileStack.h"

namespace qel {

class VectorTileStack : public TileStack {
 public:
  VectorTileStack(uint32_t code, uint8_t geometryType) : code_(code), geometryType_(geometryType) {}

  uint32_t stackCode() const override { return code_; }
  uint8_t geometryType() const override { return geometryType_; }
  size_t featureCount() const override { return features_.size(); }
  const std::shared_ptr<TileGeometry>& featureAt(size_t index) const override { return features_[index]; }
  size_t totalPointCount() const override { return size_t(totalPointCount_); }
  size_t totalIndexCount() const override { return size_t(totalIndexCount_); }
  size_t maxPointCount() const override { return size_t(maxPointCount_); }
  size_t maxIndexCount() const override { return size_t(maxIndexCount_); }

  // Appends a geometry and keeps the statistics (triangle indices count in polygon stacks).
  void addFeature(std::shared_ptr<TileGeometry> geometry);

  uint32_t code_;
  uint8_t geometryType_;
  std::vector<std::shared_ptr<TileGeometry>> features_;
  uint64_t totalPointCount_ = 0;
  uint64_t totalIndexCount_ = 0;
  uint64_t maxPointCount_ = 0;
  uint64_t maxIndexCount_ = 0;
  // What the geometries of a parsed stack show (their objects, points, parts,
  // triangles and properties, one buffer each); empty for stacks built by hand.
  std::shared_ptr<const void> storage_;
};

}  // namespace qel
