// Vertex data storage on both sides of the GL capability: buffer objects
// (SDK level above 10) and client arrays.
#include <gtest/gtest.h>

#include <sys/system_properties.h>

#include <memory>
#include <vector>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/Resource/BuildingShader.h"
#include "MapEngine/Resource/DepthOnlyShader.h"
#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/BDAVertexData.h"
#include "MapEngine/ServiceLayer/LineVertexData.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// Switches the process between SDK levels and checks where vertex arrays live after upload() in
// each mode: emptied into buffer objects, or kept in memory for client arrays. This function sets
// the system property and then reloads the capability, so it has to run before the upload or draw
// it should affect. The later tests fill a vertex data object, upload it and inspect its buffer
// names and arrays, and the last one draws from both storages and compares pixels. The setting
// outlives a test, so whoever changes it clears the property and reloads once more.
void setSdkLevel(const char* level) {
  platform::setSystemProperty("ro.build.version.sdk", level);
  reloadGlCapabilityForTesting();
}

// Level 10 is the last one without buffers and 11 the first with them. An empty or non-numeric
// level counts as too old, so the fallback is client arrays. Outlines stay on at every level
// tried.
TEST(GlCapabilityTest, SdkLevelDecidesBufferObjects) {
  struct Case {
    const char* level;
    bool buffers;
  } cases[] = {{"10", false}, {"11", true}, {"", false}, {"33", true}, {"junk", false}};
  for (const Case& c : cases) {
    setSdkLevel(c.level);
    EXPECT_EQ(getGlCapability().useVertexBuffers != 0, c.buffers) << c.level;
    EXPECT_EQ(getGlCapability().vertexBuffersLevel, c.buffers ? 1 : 0) << c.level;
    EXPECT_EQ(getGlCapability().buildingOutlines, 1);
  }
  // This test has no fixture to restore the level, so it does so itself; otherwise the last case,
  // "junk", would decide the mode of later tests.
  platform::clearSystemProperty("ro.build.version.sdk");
  reloadGlCapabilityForTesting();
}

class VertexDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
  }
  // Runs after skipped tests as well, so each test hands the device's default capability to the
  // next.
  void TearDown() override {
    platform::clearSystemProperty("ro.build.version.sdk");
    reloadGlCapabilityForTesting();
  }
  // Half of clip space: the long edge runs along x + y = 0, with the covered side towards the
  // lower left.
  static std::vector<Vector3<float>> triangle3D() { return {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}}; }
  test::RenderTestContext ctx{16, 16};
};

TEST_F(VertexDataTest, WithoutBufferObjectsEverythingStaysInMemory) {
  setSdkLevel("10");
  VertexData data;
  data.setPositions3D(triangle3D());
  const uint16_t idx[3] = {0, 1, 2};
  data.setIndices(idx, 3);
  data.setColors(std::vector<Color<unsigned char>>(3, {255, 0, 0, 255}));
  data.upload();
  // Name 0 means no buffer was made, so a draw has to read the arrays, which therefore must
  // survive the upload.
  EXPECT_EQ(data.positionBuffer, 0u);
  EXPECT_EQ(data.indexBuffer, 0u);
  EXPECT_EQ(data.colorBuffer, 0u);
  EXPECT_EQ(data.positions3D.size(), 3u);
  EXPECT_EQ(data.indices.size(), 3u);
  EXPECT_EQ(data.vertexCount, 3);
}

TEST_F(VertexDataTest, WithBufferObjectsArraysMoveIntoBuffers) {
  setSdkLevel("11");
  VertexData data;
  data.setPositions3D(triangle3D());
  // Two flat positions beside three spatial ones make it visible which of the two arrays the
  // upload consumed.
  const Vector2<float> flat[2] = {{0, 0}, {1, 1}};
  data.setPositions2D(flat, 2);
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 0};
  data.setIndices(idx, 6);
  data.setColors(std::vector<Color<unsigned char>>(3, {255, 0, 0, 255}));
  data.upload();
  EXPECT_NE(data.positionBuffer, 0u);
  EXPECT_TRUE(data.positions3D.empty());
  EXPECT_EQ(data.positions2D.size(), 2u);  // a vertex data uses one kind of position
  EXPECT_NE(data.indexBuffer, 0u);
  EXPECT_TRUE(data.indices.empty());
  // The count outlives the emptied index array, because a draw from the buffer still needs it.
  EXPECT_EQ(data.indexCount, 6);
  const GLuint colorBuffer = data.colorBuffer;
  ASSERT_NE(colorBuffer, 0u);

  // A second upload creates nothing; new colours stay in memory.
  data.setColors(std::vector<Color<unsigned char>>(3, {0, 255, 0, 255}));
  data.upload();
  // The same name together with three colours left in memory shows that the green set was not
  // moved: colours changed after the first upload do not replace the buffer.
  EXPECT_EQ(data.colorBuffer, colorBuffer);
  EXPECT_EQ(data.colors.size(), 3u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(VertexDataTest, BuildingDataUploadsAtMostEightBuffers) {
  setSdkLevel("11");
  BDAVertexData data;
  data.setPositions3D(triangle3D());
  data.setTexCoords(std::vector<Vector2<float>>(3));
  data.setIndices(std::vector<uint16_t>{0, 1, 2});
  data.setColors(std::vector<Color<unsigned char>>(3));
  data.setSecondIndices(std::vector<uint16_t>{0, 1});
  data.setSecondColors(std::vector<Color<unsigned char>>(3));
  const Vector3<float> pattern[3] = {};
  const Vector2<float> ranges[3] = {};
  data.assignPatternTexCoords(pattern, 3);
  data.assignPatternRanges(ranges, 3);
  data.triangleIndices = {0, 1, 2};
  data.outlineIndices = {0, 1};
  data.upload();
  // These are the eight arrays that get a buffer each. The triangle and outline index lists are
  // not among them and keep their contents below, even with buffers available.
  for (GLuint b : {data.positionBuffer, data.texCoordBuffer, data.indexBuffer, data.colorBuffer,
                   data.secondIndexBuffer, data.secondColorBuffer, data.patternTexCoordBuffer, data.patternRangeBuffer}) {
    EXPECT_NE(b, 0u);
  }
  EXPECT_TRUE(data.patternTexCoords.empty());
  EXPECT_EQ(data.triangleIndices.size(), 3u);
  EXPECT_EQ(data.outlineIndices.size(), 2u);
}

// Unlike the plain vertex data, a line keeps its points in memory after an upload at either level,
// so they are there to be sent again.
TEST_F(VertexDataTest, LineDataResendsItsPointsEveryUpload) {
  for (const char* level : {"10", "11"}) {
    setSdkLevel(level);
    LineVertexData line;
    line.reservePoints(4);
    line.linePositions = {{0, 0}, {1, 0}, {1, 1}};
    line.lineTexCoords = {{0, 0}, {1, 0}, {2, 0}};
    line.upload();
    // The count follows the three points present, not the four reserved.
    EXPECT_EQ(line.pointCount, 3);
    EXPECT_EQ(line.linePositions.size(), 3u);
    EXPECT_EQ(line.positionBuffer != 0, std::string(level) == "11");
    // Reserving also starts a new line: the three old points are dropped, not cut down to two.
    line.reservePoints(2);
    EXPECT_TRUE(line.linePositions.empty());
  }
}

// Dash lengths become running totals in four slots, and unused slots repeat the last total: {4, 2}
// gives 4, 6, 6, 6. A fifth length is dropped with a logged assertion, so {4, 2, 1, 2, 9} ends at
// 4 + 2 + 1 + 2 = 9. No dashes give four zeros, and widths below 1 are raised to 1.
TEST(LineVertexDataTest, StyleUnpacksWidthColourAndDashes) {
  struct Case {
    float width;
    std::vector<uint8_t> dashes;
    float lineWidth;
    bool asserts;
    float dashline[4];
  } cases[] = {
      {0.5f, {4, 2}, 1.0f, false, {4, 6, 6, 6}},
      {0.0f, {4, 2, 1, 2, 9}, 1.0f, true, {4, 6, 7, 9}},
      {3.0f, {}, 3.0f, false, {0, 0, 0, 0}},
      {2.0f, {7}, 2.0f, false, {7, 7, 7, 7}},
      {2.0f, {1, 2, 3}, 2.0f, false, {1, 3, 6, 6}},
  };
  for (const Case& c : cases) {
    // Made afresh for each case, so an assertion logged by the five-dash case cannot count for the
    // next one.
    test::LogCapture cap(true);
    auto style = std::make_shared<STYLE_INFO>();
    style->strokeWidth = c.width;
    style->strokeDashArray = c.dashes;
    style->strokeColor = {255, 0, 51, 255};
    style->strokeOpacity = 0.5f;
    LineVertexData line;
    line.setStyle(std::shared_ptr<const STYLE_INFO>(style));
    EXPECT_FLOAT_EQ(line.lineWidth, c.lineWidth);
    EXPECT_EQ(cap.contains("QEL_ASSERT("), c.asserts) << c.width;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(line.dashline[i], c.dashline[i]) << c.width << " " << i;
    EXPECT_FLOAT_EQ(line.red, 1.0f);
    // Channels are scaled to 0..1: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(line.blue, 0.2f);
    EXPECT_FLOAT_EQ(line.opacity, 0.5f);
    EXPECT_EQ(line.getStyle(), style);
  }
}

// The building and depth programs read positions and colours from buffers or
// from client arrays, as the capability says; both draw the same triangle.
TEST_F(VertexDataTest, ProgramsBindEitherStorage) {
  for (const char* level : {"10", "11"}) {
    setSdkLevel(level);
    QELShaderManager manager;
    manager.createShaders();
    BDAVertexData data;
    data.setPositions3D(triangle3D());
    data.setColors(std::vector<Color<unsigned char>>(3, {0, 255, 0, 255}));
    data.upload();
    // With an identity matrix the triangle's coordinates are clip coordinates already.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    ctx.clear(0, 0, 0, 0);
    auto building = std::dynamic_pointer_cast<BuildingShader>(manager.getShader(SHADER_BUILDING));
    manager.useShader(building);
    // The uniform goes to the program in use, so useShader has to come first.
    glUniformMatrix4fv(building->mvpLocation, 1, GL_FALSE, identity);
    building->beginDraw(nullptr, 1);
    building->bindVertexData(data);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    building->unbindVertexData();
    building->endDraw();
    // The centre of pixel (3, 3) is at 3.5 / 8 - 1 = -0.5625 on both axes, inside the triangle as
    // the sum is negative. Pixel (13, 13) is at 0.6875 on both, beyond the long edge, and must
    // keep the clear colour.
    QEL_EXPECT_PIXEL(ctx, 3, 3, (std::array<int, 4>{0, 255, 0, 255}), 1, std::string("building_") + level);
    QEL_EXPECT_PIXEL(ctx, 13, 13, (std::array<int, 4>{0, 0, 0, 0}), 0, std::string("building_") + level);

    ctx.clear(0, 0, 0, 0);
    auto depth = std::dynamic_pointer_cast<DepthOnlyShader>(manager.getShader(SHADER_DEPTH_ONLY));
    manager.useShader(depth);
    glUniformMatrix4fv(depth->mvpLocation, 1, GL_FALSE, identity);
    bindDepthOnlyPositions(*depth, data);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // A buffer left bound would make GL take later client array pointers as offsets into it.
    unbindArrayBuffer();
    // Red, although the vertices are green: this program ignores the colour array.
    QEL_EXPECT_PIXEL(ctx, 3, 3, (std::array<int, 4>{255, 0, 0, 255}), 1, std::string("depth_") + level);
  }
}

}  // namespace
}  // namespace qel
