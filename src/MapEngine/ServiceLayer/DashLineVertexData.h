// The vertex batch of one run of same-style dashed-road features: the strip
// positions and extrusions of the base, plus per-vertex pattern coordinates
// (side, distance along the feature part) and the texture-book key of the
// run's pattern. Keeps the line it was built from, and with it the style.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MapEngine/ServiceLayer/LineObjectData.h"
#include "MapEngine/ServiceLayer/VertexData.h"

namespace qel {

class DashLineShader;

class DashLineVertexData : public VertexData {
 public:
  static constexpr const char* kPatternKeyPrefix = "__qel__pattern";

  // Takes the line's vertices over.
  explicit DashLineVertexData(std::unique_ptr<LineObjectData> line);
  ~DashLineVertexData() override;

  void upload() override;
  // With the dash-line program current and its frequency set.
  void draw(DashLineShader& shader, float unitsPerPixel);
  void setPatternCoords(std::vector<Vector2<float>>&& coords) { patternCoords = std::move(coords); }
  std::shared_ptr<Surface> makePatternImage(float scale) const { return line->makePatternImage(scale); }
  const LineStyle* lineStyle() const { return line->getLineStyle().get(); }
  // Packaged pattern images are filed under their image name, generated
  // ones under the style's key.
  bool usesPackagedImage() const { return !patternImageName.empty() && !patternImageCode.empty(); }
  const std::string& pageKey() const { return usesPackagedImage() ? patternImageName : textureKey; }

  static std::string patternKey(int32_t styleId);

  std::unique_ptr<LineObjectData> line;
  GLuint patternCoordBuffer = 0;
  std::vector<Vector2<float>> patternCoords;  // (side, distance) per vertex
  std::string textureKey;
  std::string patternImageName;
  std::string patternImageCode;
};

}  // namespace qel
