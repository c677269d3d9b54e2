// The data set of a custom POI layer read from a tab-separated table: rows
// become points grouped into stacks by their "stack" column, placed by their
// "geometry" column ("POINT(x y)" in world metres) and carrying the other
// columns as properties; every stack keeps a packed R-tree of its points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/CSVParser/NonTileData.h"
#include "MapEngine/Util/FlatBush.h"

namespace qel {

class CsvNonTileGeometryPoint : public NonTileGeometry {
 public:
  CsvNonTileGeometryPoint(const Vector2<double>& point, PropertyMap properties);
  const PropertyMap& getProperties() const override { return properties_; }
  const WorldBounds& getBounds() const override { return bounds_; }
  const std::vector<Vector2<double>>& getPoints() const override { return points_; }
  const std::vector<uint32_t>& getPartSizes() const override;
  const std::vector<uint32_t>& getTriangleIndices() const override;

 private:
  PropertyMap properties_;
  std::vector<Vector2<double>> points_;
  WorldBounds bounds_;
};

// The points of all stacks of one data set in row order, and the properties
// of all of them in one buffer: each point's map shows its slice of it.
struct CsvPointStore {
  std::vector<PropertyEntry> entries;
  std::vector<CsvNonTileGeometryPoint> points;
};

// A stack lists its points by their place in the data set's store; a point
// handed out shares the ownership of the store.
class CsvNonTileStack : public NonTileStack {
 public:
  CsvNonTileStack(int32_t code, std::shared_ptr<CsvPointStore> store) : code_(code), store_(std::move(store)) {}
  int32_t getCode() const override { return code_; }
  int32_t getGeometryType() const override { return 1; }
  size_t getGeometryCount() const override { return members_.size(); }
  std::shared_ptr<NonTileGeometry> getGeometryAt(size_t index) const override;
  std::vector<uint32_t> query(const WorldBounds& rect) const override;

  // The point at this place of the store joins the stack.
  void addMember(uint32_t place) { members_.push_back(place); }
  void buildIndex();

 private:
  int32_t code_;
  std::shared_ptr<CsvPointStore> store_;
  std::vector<uint32_t> members_;  // places in the store, in row order
  std::unique_ptr<flatbush::FlatBush<double>> index_;
};

class CsvNonTileData : public NonTileData {
 public:
  explicit CsvNonTileData(uint32_t layerId) : layerId_(layerId) {}
  uint32_t getLayerId() const override { return layerId_; }
  size_t getStackCount() const override { return stacks_.size(); }
  std::shared_ptr<NonTileStack> getStackAt(size_t index) const override;

  std::vector<std::shared_ptr<CsvNonTileStack>>& stacks() { return stacks_; }
  // Whether the table's header names both the "stack" and the "geometry"
  // column; without them no row can ever become a point.
  bool namesPointColumns() const { return namesPointColumns_; }
  void setNamesPointColumns(bool names) { namesPointColumns_ = names; }

 private:
  uint32_t layerId_;
  bool namesPointColumns_ = false;
  std::vector<std::shared_ptr<CsvNonTileStack>> stacks_;  // in order of first appearance
};

// Empty when the text does not parse or has no header.
std::shared_ptr<CsvNonTileData> parseCsvLayer(uint32_t layerId, const uint8_t* bytes, size_t size);
// "POINT(x y)": false (logged) for another kind, for a missing number, one that
// is not finite or a point outside the world's metre range.
bool paresGeometry(const std::string& cell, Vector2<double>& point);

}  // namespace qel
