// Model blobs whose geometry cannot be drawn as it stands: indices that are
// not whole triangles or reach past the vertices, and positions that are not
// finite numbers. Each is refused with a log line; the sound blob beside them
// parses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MapEngine/Landmark/ModelBlob.h"
#include "MapEngine/Landmark/ModelData.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct BlobCase {
  const char* name;
  std::vector<BlobVertex> vertices;
  std::vector<uint16_t> indices;
  bool parses;
};

const std::vector<BlobVertex> kTriangle = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};

TEST(ModelDataTest, GeometryThatCannotBeDrawnIsRefused) {
  const BlobCase cases[] = {
      {"one triangle", kTriangle, {0, 1, 2}, true},
      {"two triangles sharing corners", kTriangle, {0, 1, 2, 2, 1, 0}, true},
      {"no triangles", kTriangle, {}, true},
      {"index far past the vertices", kTriangle, {0, 1, 60000}, false},
      {"index one past the last vertex", kTriangle, {0, 1, 3}, false},
      {"two indices", kTriangle, {0, 1}, false},
      {"a triangle and one index", kTriangle, {0, 1, 2, 0}, false},
      {"NaN x", {{kNaN, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, {0, 1, 2}, false},
      {"NaN z", {{0, 0, 0, 0, 0}, {1, 0, kNaN, 1, 0}, {0, 1, 0, 0, 1}}, {0, 1, 2}, false},
      {"infinite y", {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, -kInf, 0, 0, 1}}, {0, 1, 2}, false},
      {"footprint past the float range", {{-3e38f, 0, 0, 0, 0}, {3e38f, 0, 0, 1, 0}, {0, 3e38f, 0, 0, 1}},
       {0, 1, 2}, false},
      {"large but finite footprint", {{-1e37f, 0, 1e37f, 0, 0}, {1e37f, 0, 0, 1, 0}, {0, 1e37f, 0, 0, 1}},
       {0, 1, 2}, true},
  };
  for (const BlobCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const std::vector<uint8_t> blob = modelBlob(c.vertices, c.indices, {BlobTexture()});
    const std::shared_ptr<ModelData> model = ModelData::parse("m7", blob.data(), blob.size(), 0);
    EXPECT_EQ(bool(model), c.parses);
    if (!c.parses) {
      EXPECT_TRUE(log.containsTag("ModelData", "model m7 refused")) << "no log line";
      continue;
    }
    if (!model) continue;
    EXPECT_EQ(log.count(), 0u);
    for (uint16_t index : model->indices) EXPECT_LT(index, model->positions.size());
    for (float b : model->bounds) EXPECT_TRUE(std::isfinite(b));
    // The shade of variant 0 lies in 155..255 for every vertex.
    for (const auto& colour : model->colours) EXPECT_GE(colour.r, 155);
  }
}

}  // namespace
}  // namespace qel::test
