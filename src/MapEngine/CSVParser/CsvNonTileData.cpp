#include "MapEngine/CSVParser/CsvNonTileData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "MapEngine/CSVParser/CsvParser.h"
#include "MapEngine/Tile/TilePropertyDecoder.h"
#include "base/Log.h"

namespace qel {

CsvNonTileGeometryPoint::CsvNonTileGeometryPoint(const Vector2<double>& point, PropertyMap properties)
    : properties_(std::move(properties)), points_{point}, bounds_{point.x, point.x, point.y, point.y} {}

const std::vector<uint32_t>& CsvNonTileGeometryPoint::getPartSizes() const {
  throw std::logic_error("this geometry could not have parts");
}

const std::vector<uint32_t>& CsvNonTileGeometryPoint::getTriangleIndices() const {
  throw std::logic_error("this geometry could not have triangle index");
}

std::shared_ptr<NonTileGeometry> CsvNonTileStack::getGeometryAt(size_t index) const {
  return index < geometries_.size() ? geometries_[index] : nullptr;
}

void CsvNonTileStack::buildIndex() {
  index_ = std::make_unique<flatbush::FlatBush<double>>(static_cast<uint32_t>(geometries_.size()), 16);
  for (const auto& g : geometries_) {
    const WorldBounds& b = g->getBounds();
    index_->add(b.minX, b.minY, b.maxX, b.maxY);
  }
  index_->finish();
}

std::vector<uint32_t> CsvNonTileStack::query(const WorldBounds& rect) const {
  if (!index_) return {};
  return index_->search(rect.minX, rect.minY, rect.maxX, rect.maxY);
}

std::shared_ptr<NonTileStack> CsvNonTileData::getStackAt(size_t index) const {
  return index < stacks_.size() ? stacks_[index] : nullptr;
}

bool paresGeometry(const std::string& cell, Vector2<double>& point) {
  const size_t open = cell.find('(');
  const size_t close = cell.find(')');
  const std::string kind = open == std::string::npos ? cell : cell.substr(0, open);
  std::string inner;
  if (open != std::string::npos) {
    inner = close == std::string::npos || close < open ? cell.substr(open + 1) : cell.substr(open + 1, close - open - 1);
  }
  if (kind != "POINT") {
    logEngineError("QEL_ASSERT(%s:%s:%d) ", "../../../../../../src/MapEngine/ServiceLayer/CustomLayerLoader",
                   "paresGeometry", 137);
    return false;
  }
  double x = 0.0, y = 0.0;
  // Both numbers are required: a point with one missing would land on an axis.
  if (std::sscanf(inner.c_str(), "%lf %lf", &x, &y) != 2 || !std::isfinite(x) || !std::isfinite(y)) {
    logError("CustomLayerLoader", "row dropped: bad point \"%s\"", cell.c_str());
    return false;
  }
  point = Vector2<double>(x, y);
  return true;
}

std::shared_ptr<CsvNonTileData> parseCsvLayer(uint32_t layerId, const uint8_t* bytes, size_t size) {
  CsvParser parser;
  if (!parser.ParseBuffer(bytes, size)) return nullptr;
  const CsvParser::Row* header = parser.getHeader();
  if (!header) return nullptr;
  auto data = std::make_shared<CsvNonTileData>(layerId);
  int64_t stackColumn = -1, geometryColumn = -1;
  for (size_t j = 0; j < header->size(); ++j) {
    if ((*header)[j] == "stack") stackColumn = static_cast<int64_t>(j);
    if ((*header)[j] == "geometry") geometryColumn = static_cast<int64_t>(j);
  }
  std::map<uint32_t, std::shared_ptr<CsvNonTileStack>> byCode;
  for (size_t r = 0; r < parser.getRowCount(); ++r) {
    const CsvParser::Row& row = *parser.getRow(r);
    PropertyMap properties;
    Vector2<double> point(0.0, 0.0);
    int32_t code = -1;
    bool parsed = false;
    for (size_t j = 0; j < row.size() && j < header->size(); ++j) {
      const std::string& cell = row[j];
      if (cell.empty()) continue;
      if (static_cast<int64_t>(j) == geometryColumn) {
        parsed = paresGeometry(cell, point);
      } else if (static_cast<int64_t>(j) == stackColumn) {
        code = std::atoi(cell.c_str());
      } else {
        getPropertyValue((*header)[j], cell, properties);
      }
    }
    if (code == -1 || !parsed) continue;
    std::shared_ptr<CsvNonTileStack>& stack = byCode[static_cast<uint32_t>(code)];
    if (!stack) {
      stack = std::make_shared<CsvNonTileStack>(code);
      data->stacks().push_back(stack);
    }
    stack->addGeometry(std::make_shared<CsvNonTileGeometryPoint>(point, std::move(properties)));
  }
  for (auto& [code, stack] : byCode) stack->buildIndex();
  return data;
}

}  // namespace qel
