// Writes vector tiles from readable descriptions, for tests and sample data.
//
//   TileWriter::Layer layer{5, 2, {{100, TileWriter::kPolyline, {
//       {{{{10, 20}, {15, 17}}}, {{"name", "A"}}}}}}};
//   std::vector<uint8_t> bytes = TileWriter::encode(layer);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

class TileWriter {
 public:
  static constexpr uint8_t kPoint = 1;
  static constexpr uint8_t kPolyline = 2;
  static constexpr uint8_t kPolygon = 3;

  using Point = std::pair<int, int>;  // tile units; stored as 16-bit
  using Part = std::vector<Point>;

  struct Feature {
    Feature(std::vector<Part> p = {}, std::vector<std::pair<std::string, std::string>> props = {},
            std::vector<uint16_t> idx = {})
        : parts(std::move(p)), properties(std::move(props)), indices(std::move(idx)) {}

    std::vector<Part> parts;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<uint16_t> indices;          // stored triangle indices (versions 0..3)
    std::optional<std::string> rawProperties;  // property block bytes as they stand
    std::string extra;                      // version 3 extra block
    bool empty = false;                     // a record of byteSize 0
  };

  struct Stack {
    Stack(uint32_t c = 0, uint8_t type = kPoint, std::vector<Feature> f = {}, bool e = false)
        : code(c), geometryType(type), features(std::move(f)), empty(e) {}

    uint32_t code = 0;
    uint8_t geometryType = kPoint;
    std::vector<Feature> features;
    bool empty = false;  // a record of byteSize 0
  };

  struct Layer {
    Layer(uint32_t id = 0, uint8_t v = 2, std::vector<Stack> s = {}, uint32_t r = 0)
        : layerId(id), version(v), stacks(std::move(s)), reserved(r) {}

    uint32_t layerId = 0;
    uint8_t version = 2;
    std::vector<Stack> stacks;
    uint32_t reserved = 0;
  };

  // Version 4 builds its key and value tables from the features' properties.
  // Throws std::invalid_argument when a delta does not fit the version.
  static std::vector<uint8_t> encode(const Layer& layer);

  // zlib stream (RFC 1950) of the bytes.
  static std::vector<uint8_t> compress(const std::vector<uint8_t>& bytes);
};

}  // namespace qel::test
