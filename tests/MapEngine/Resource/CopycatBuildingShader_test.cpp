// The wall-pattern program: its atlas layout, the fallback pattern, the
// per-mode texture binding and a plain-colour wall.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/Resource/CopycatBuildingShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/BdaPatternAtlas.h"
#include "base/ImageCodec.h"
#include "base/Surface.h"
#include "support/EngineContextStub.h"

namespace qel {
namespace {

// An engine context whose configuration holds one pattern package.
class PatternContext : public test::NullEngineContext {
 public:
  // Null until setPackage() has run, since nothing else fills the field.
  std::shared_ptr<ConfigurationData> getConfiguration() override { return configuration; }

  // Builds a whole new configuration on each call, so a second call replaces the earlier package
  // instead of adding to it. Each path doubles as the item's code, which keeps the codes distinct
  // as long as the paths are.
  void setPackage(int32_t type, const std::vector<std::string>& paths) {
    auto package = std::make_shared<ResourcePackage>("/tmp", 1, "3D_PATTERN", "pattern", "1", type);
    for (const std::string& path : paths) {
      // The record is filled in first because the item takes over its ownership in the
      // constructor.
      auto record = std::make_unique<ResourceItemRecord>();
      record->fullPath = path;
      record->code = path;
      package->addResource(std::make_shared<ResourceItem>(std::move(record)));
    }
    ResourcePackageMap packages;
    packages["3D_PATTERN"] = package;
    configuration = std::make_shared<ConfigurationData>(
        1, ConfigurationLoaderParams{}, nullptr, std::make_shared<ResourceConfiguration>(std::move(packages)),
        nullptr, nullptr, nullptr, nullptr);
  }

  std::shared_ptr<ConfigurationData> configuration;
};

// Reads the 2D binding of the active texture unit; 0 means that no texture is bound there.
GLuint boundTexture() {
  GLint t = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
  return static_cast<GLuint>(t);
}

class CopycatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp() at once and the test body does not run, but TearDown() still does,
    // with dir empty.
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/qel_copycat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Registration comes before the lookup, because getShader() throws for an id that is not
    // registered.
    manager.createShaders();
    shader = std::dynamic_pointer_cast<CopycatBuildingShader>(manager.getShader(SHADER_COPYCAT_BUILDING));
    ASSERT_NE(shader, nullptr);
  }
  void TearDown() override {
    // The check keeps rm from running when SetUp() skipped or failed before a folder existed.
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }

  // A width x height RGBA PNG of one colour.
  std::string png(const std::string& name, int width, int height, uint8_t r) {
    Surface s(GL_RGBA, width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Rows are stepped by the surface's pitch and not by width * 4, so padding at the end of a
        // row would not shift the pixels.
        uint8_t* p = s.pixels + y * s.pitch + x * 4;
        p[0] = r;
        p[1] = 0;
        p[2] = 0;
        p[3] = 255;
      }
    }
    std::string path = dir + "/" + name + ".png";
    // An EXPECT is needed here, as gtest's fatal assertions work only in functions that return
    // void.
    EXPECT_TRUE(writePng(s, path.c_str()));
    return path;
  }

  // Declared first, so the GL context is created before the manager and the shader and outlives
  // both when the members are destroyed in reverse order.
  test::RenderTestContext ctx{16, 16};
  QELShaderManager manager;
  std::shared_ptr<CopycatBuildingShader> shader;
  std::string dir;
};

// texScale is the share of the atlas that one cell takes on each axis, so 0.25 by 0.5 means 4
// columns and 2 rows. In these cases the grid has at least one cell more than there are images: 3
// images fit 2 x 2, while 4 images already need 4 x 2 and 15 take 4 x 4.
TEST_F(CopycatTest, AtlasGridFollowsTheImageCount) {
  struct Case {
    int images;
    float scaleX;
    float scaleY;
  } cases[] = {{1, 0.5f, 1.0f}, {3, 0.5f, 0.5f}, {4, 0.25f, 0.5f}, {15, 0.25f, 0.25f}};
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (int i = 0; i < c.images; ++i) paths.push_back(png("p" + std::to_string(i), 4, 4, uint8_t(i * 10)));
    // Starts as true, so the check for false proves that the call writes the flag.
    bool broken = true;
    ASSERT_TRUE(buildPatternAtlas(*shader, paths, &broken)) << c.images;
    EXPECT_FALSE(broken);
    EXPECT_FLOAT_EQ(shader->texScale[0], c.scaleX) << c.images;
    EXPECT_FLOAT_EQ(shader->texScale[1], c.scaleY) << c.images;
    EXPECT_NE(shader->patternTexture, 0u);
    // The texture is deleted and its name zeroed before the next case, so each round's check for a
    // non-zero name speaks for its own build.
    glDeleteTextures(1, &shader->patternTexture);
    shader->patternTexture = 0;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The two kinds of bad input are handled differently: an image whose size differs from the first
// is left out and the build still succeeds, while one unreadable path fails the whole atlas.
TEST_F(CopycatTest, ImagesOfAnotherSizeAreSkippedAndMissingFilesBreakTheAtlas) {
  std::vector<std::string> mixed = {png("a", 4, 4, 10), png("big", 8, 8, 20), png("c", 4, 4, 30)};
  bool broken = true;
  EXPECT_TRUE(buildPatternAtlas(*shader, mixed, &broken));
  EXPECT_FALSE(broken);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Four cells of 4 x 4 on a 2 x 2 grid: the skipped image leaves cell 1
  // empty and the third image keeps cell 2 (second row, first column).
  GLuint fbo = 0;
  // GL ES 2.0 cannot read a texture back directly, so the atlas is attached to a temporary
  // framebuffer and read through that.
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shader->patternTexture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  uint8_t cell0[4] = {}, cell2[4] = {};
  // Cells are 4 pixels wide and high, so (1, 1) lies in cell 0 and (1, 5) in the row covering y 4
  // to 7, which is cell 2.
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cell0);
  glReadPixels(1, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cell2);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  EXPECT_EQ(cell0[0], 10);
  EXPECT_EQ(cell2[0], 30);
  glDeleteTextures(1, &shader->patternTexture);
  // With the name back at 0, the check after the failed build shows that it stored no texture.
  shader->patternTexture = 0;

  // Taken after the good build, so it holds that atlas's scale, which the failed build must leave
  // alone.
  const float before[2] = {shader->texScale[0], shader->texScale[1]};
  std::vector<std::string> missing = {png("a", 4, 4, 10), dir + "/absent.png"};
  EXPECT_FALSE(buildPatternAtlas(*shader, missing, &broken));
  EXPECT_TRUE(broken);
  EXPECT_EQ(shader->patternTexture, 0u);
  EXPECT_FLOAT_EQ(shader->texScale[0], before[0]);
  EXPECT_FLOAT_EQ(shader->texScale[1], before[1]);
}

// Mode 1 already creates the fallback texture and clears patternDirty, yet leaves the binding
// alone; modes 1 and 3 end with no texture bound and mode 2 with the pattern.
TEST_F(CopycatTest, WithoutAPatternPackageTheFallbackTextureIsBoundInModeTwoOnly) {
  manager.useShader(shader);
  // Starting from binding 0 means the first check also fails if creating the fallback leaves its
  // texture bound.
  glBindTexture(GL_TEXTURE_2D, 0);
  shader->beginDraw(nullptr, 1);
  EXPECT_FALSE(shader->patternDirty);
  EXPECT_NE(shader->patternTexture, 0u);
  EXPECT_FLOAT_EQ(shader->texScale[0], 1.0f);
  EXPECT_EQ(boundTexture(), 0u);
  shader->beginDraw(nullptr, 3);
  EXPECT_EQ(boundTexture(), 0u);
  shader->beginDraw(nullptr, 2);
  EXPECT_EQ(boundTexture(), shader->patternTexture);
  shader->endDraw();

  // A GL release drops the pattern and asks for a new one.
  manager.unloadAllPrograms();
  EXPECT_EQ(shader->patternTexture, 0u);
  EXPECT_TRUE(shader->patternDirty);
}

// This shader is a local that the manager does not know, so the test loads, uses and unloads it by
// hand.
TEST_F(CopycatTest, PatternComesFromTheStylesImagePackage) {
  PatternContext context;
  CopycatBuildingShader copycat;
  ASSERT_TRUE(copycat.load(nullptr));
  context.setPackage(kPackageImage, {png("a", 4, 4, 10), png("b", 4, 4, 20)});
  copycat.use();
  loadStylePattern(copycat, &context);
  copycat.beginDraw(nullptr, 2);
  // Two images take a 2 x 2 grid, hence one half on both axes.
  EXPECT_FLOAT_EQ(copycat.texScale[0], 0.5f);
  EXPECT_FLOAT_EQ(copycat.texScale[1], 0.5f);
  EXPECT_EQ(boundTexture(), copycat.patternTexture);

  // A package of another type gives the fallback and keeps the cell size.
  context.setPackage(kPackageRawImageBundle, {png("a", 4, 4, 10)});
  // Raises the same flag that a GL release sets, asking for a new pattern now that the
  // configuration has changed.
  copycat.patternDirty = true;
  loadStylePattern(copycat, &context);
  copycat.beginDraw(nullptr, 1);
  EXPECT_NE(copycat.patternTexture, 0u);
  EXPECT_FLOAT_EQ(copycat.texScale[0], 0.5f);
  EXPECT_FLOAT_EQ(copycat.texScale[1], 0.5f);  // a one-image atlas would give 1.0
  // Unloaded before the error check, so that errors raised by the release are caught too.
  copycat.unload();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Draws a quad over the whole viewport with a texture range of zero and expects the pure vertex
// colour, although mode 2 has bound the fallback pattern.
TEST_F(CopycatTest, PlainWallTakesItsVertexColour) {
  ctx.clear(0, 0, 0, 0);
  manager.useShader(shader);
  // With an identity matrix the positions below are clip coordinates, and -1 to 1 fills the
  // viewport.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glUniformMatrix4fv(shader->mvpLocation, 1, GL_FALSE, identity);
  shader->beginDraw(nullptr, 2);
  const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
  shader->setPositionPointer(positions, 3);
  // While an attribute array is disabled GL uses the constant value for every vertex, so all four
  // corners share this blue.
  glDisableVertexAttribArray(static_cast<GLuint>(shader->colorLocation));
  glVertexAttrib4f(static_cast<GLuint>(shader->colorLocation), 0, 0, 1, 1);
  glDisableVertexAttribArray(static_cast<GLuint>(shader->texCoordLocation));
  glVertexAttrib3f(static_cast<GLuint>(shader->texCoordLocation), 0.5f, 0.5f, 0.0f);
  glDisableVertexAttribArray(static_cast<GLuint>(shader->texRangeLocation));
  glVertexAttrib2f(static_cast<GLuint>(shader->texRangeLocation), 0, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  shader->endDraw();
  QEL_EXPECT_PIXEL(ctx, 8, 8, (std::array<int, 4>{0, 0, 255, 255}), 1, "copycat_plain");
}

}  // namespace
}  // namespace qel
