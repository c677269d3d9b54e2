// Pixel probes of the GL programs on Mesa: each family draws a few primitives
// into an offscreen framebuffer and the result is read back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "MapEngine/Resource/BufferedLineShader.h"
#include "MapEngine/Resource/CircleGradientShader.h"
#include "MapEngine/Resource/CircleShader.h"
#include "MapEngine/Resource/Color3DShader.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/CubemapShader.h"
#include "MapEngine/Resource/DashLineShader.h"
#include "MapEngine/Resource/LineShader.h"
#include "MapEngine/Resource/ModelShader.h"
#include "MapEngine/Resource/OBJModelShader.h"
#include "MapEngine/Resource/PolygonLineShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Resource/RouteLineShader.h"
#include "MapEngine/Resource/ScreenQuadShader.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/SolidVertexShader.h"
#include "MapEngine/Resource/TextureColorMixShader.h"
#include "MapEngine/Resource/TextureShader.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"

namespace qel {
namespace {

using test::RenderTestContext;

// Pixel i has its centre at (i + 0.5) / 32 - 1 in clip units, so pixel 32 lies at about 0.016,
// just beside the middle. The probes below rest on this.
constexpr int kSize = 64;
// Lets the tests give positions directly in clip coordinates.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// A full-viewport quad as a triangle strip, and the same corners as -1..1
// coordinates and as 0..1 texture coordinates.
const float kQuad[8] = {-1, 1, -1, -1, 1, 1, 1, -1};
// Same vertex order as kQuad: the top left corner gets (0, 1), so the first texture row appears at
// the bottom.
const float kQuadTex[8] = {0, 1, 0, 0, 1, 1, 1, 0};

// Holds the pieces shared by all probes. A test normally calls use() first, because uniforms go to
// the current program, then sets pointers and constants, draws and reads back.
class ShaderProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
    manager.createShaders();
    ctx.clear(0, 0, 0, 0);
  }
  // Runs while ctx still exists, so the context is there for the deletes; after a skip the list is
  // empty.
  void TearDown() override {
    for (GLuint t : textures) glDeleteTextures(1, &t);
  }

  // Fetches the shader, which builds it on first use, makes it current and only then sets the
  // matrix, since glUniform acts on the current program. The matrix is identity, so positions pass
  // through unchanged.
  template <typename T>
  std::shared_ptr<T> use(int id) {
    auto shader = std::dynamic_pointer_cast<T>(manager.getShader(id));
    EXPECT_NE(shader, nullptr);
    manager.useShader(shader);
    glUniformMatrix4fv(shader->mvpLocation, 1, GL_FALSE, kIdentity);
    return shader;
  }

  // A nearest-filtered RGBA texture of width x height texels, rows bottom-up.
  GLuint texture(int width, int height, const std::vector<uint8_t>& rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter expects mipmaps. With a single level uploaded the texture would
    // be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL ES 2.0 needs clamping for sizes that are not powers of two. It also means that the
    // texture itself never repeats.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Remembered for TearDown(). The texture also stays bound when the function returns.
    textures.push_back(t);
    return t;
  }

  // Feeds one value to all vertices: with the array off, GL takes the constant. This changes GL
  // state directly and leaves the shader's attribEnabled flags alone.
  static void attrib1(GLint location, float v) {
    glDisableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttrib1f(static_cast<GLuint>(location), v);
  }
  static void attrib4(GLint location, float r, float g, float b, float a) {
    glDisableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttrib4f(static_cast<GLuint>(location), r, g, b, a);
  }
  static void drawQuad() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

  RenderTestContext ctx{kSize, kSize};
  QELShaderManager manager;
  std::vector<GLuint> textures;
};

TEST_F(ShaderProgramsTest, EveryProgramCompilesAndLinks) {
  for (int id = 0; id <= 20; ++id) {
    auto shader = manager.getShader(id);
    EXPECT_NE(shader->program, 0u) << "id " << id << " " << shader->name;
    // Id 15 is the screen quad, which has no matrix uniform; its -1 is checked after the loop.
    if (id != 15) {
      EXPECT_GE(shader->mvpLocation, 0) << "id " << id;
    }
  }
  EXPECT_EQ(manager.getShader(SHADER_SCREEN_QUAD)->mvpLocation, -1);
  // The per-vertex lighting variant, which the table does not register.
  OBJModelShader perVertex(0);
  EXPECT_TRUE(perVertex.load(nullptr));
  // GL reports -1 for a uniform that the linked program does not have, which tells this variant
  // from the registered one.
  EXPECT_EQ(perVertex.globalLightingLocation, -1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The fade scales colour and alpha together: 0.5 x 255 gives about 128 in both. On a frame cleared
// to zero, blending adds nothing to the result.
TEST_F(ShaderProgramsTest, SolidFillsAndPremultipliedFade) {
  struct Case {
    float fade;
    std::array<int, 4> want;
  } cases[] = {{1.0f, {255, 0, 0, 255}}, {0.5f, {128, 0, 0, 128}}};
  for (const Case& c : cases) {
    ctx.clear(0, 0, 0, 0);
    auto solid = use<SolidVertexShader>(0);
    solid->setPositionPointer(kQuad, 2);
    const float red[4] = {1, 0, 0, 1};
    solid->setConstantColor(red);
    solid->setConstantFadeAlpha(c.fade);
    drawQuad();
    QEL_EXPECT_PIXEL(ctx, 32, 32, c.want, 2, "solid_fade");
  }

  ctx.clear(0, 0, 0, 0);
  auto color = use<ColorShader>(2);
  color->setPositionPointer(kQuad, 2);
  const float green[4] = {0, 1, 0, 1};
  color->setConstantColor(green);
  // Alpha acts the same way in this program, so green and alpha both end near 128.
  attrib1(color->alphaLocation, 0.5f);
  drawQuad();
  QEL_EXPECT_PIXEL(ctx, 10, 50, (std::array<int, 4>{0, 128, 0, 128}), 2, "color_alpha");
}

// Each end of the line appears twice with opposite normals, and the program moves the two copies
// apart. A shift of 0.25 is 8 pixels here, so the band covers rows 24 to 39; row 32 is inside and
// row 52 well outside.
TEST_F(ShaderProgramsTest, StrokedLineHasColourAtCentreAndClearBeside) {
  ctx.clear(0, 0, 1, 1);
  auto line = use<BufferedLineShader>(16);
  // A horizontal line through the middle, widened by 0.25 in clip units each side.
  const float positions[8] = {-1, 0, -1, 0, 1, 0, 1, 0};
  const float normals[8] = {0, 1, 0, -1, 0, 1, 0, -1};
  line->setPositionPointer(positions, 2);
  line->setNormalPointer(normals, 2);
  const float red[4] = {1, 0, 0, 1};
  line->setConstantColor(red);
  attrib1(line->thicknessLocation, 0.25f);
  drawQuad();
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{255, 0, 0, 255}), 2, "stroke_centre");
  QEL_EXPECT_PIXEL(ctx, 32, 52, (std::array<int, 4>{0, 0, 255, 255}), 2, "stroke_beside");
}

// With 5 and 8 as the first two values, the coordinate is reduced to its rest within a period of 8
// and shown while that is below 5. Column 12 is at 12.5, its rest is 12.5 - 8 = 4.5, so it is
// visible.
TEST_F(ShaderProgramsTest, DashLineGapsAlongTheLine) {
  // Texture x runs 0..64 across the viewport, so pixel column i is at i + 0.5.
  const float texCoords[8] = {0, 0, 0, 0, 64, 0, 64, 0};
  struct Case {
    float dash[4];
    int column;
    bool visible;
  } cases[] = {
      {{5, 8, 8, 8}, 4, true},   // rest 4.5: inside the dash
      {{5, 8, 8, 8}, 5, false},  // rest 5.5: inside the gap
      {{5, 8, 8, 8}, 7, false},  // rest 7.5
      {{5, 8, 8, 8}, 12, true},  // rest 4.5 of the second period
      {{0, 0, 0, 0}, 6, true},   // no period: nothing is cut
  };
  // Column 6 would fall into the gap of the first pattern, so the all-zero case shows that an
  // empty period switches the cutting off.
  for (const Case& c : cases) {
    ctx.clear(0, 0, 0, 0);
    auto line = use<LineShader>(4);
    line->setPositionPointer(kQuad, 2);
    line->setTexCoordPointer(texCoords, 2);
    const float white[4] = {1, 1, 1, 1};
    line->setConstantColor(white);
    attrib1(line->alphaLocation, 1.0f);
    glUniform4fv(line->dashlineLocation, 1, c.dash);
    drawQuad();
    // White at full alpha has the same value in all four channels, and a cut pixel keeps the zero
    // clear colour.
    const int v = c.visible ? 255 : 0;
    QEL_EXPECT_PIXEL(ctx, c.column, 32, (std::array<int, 4>{v, v, v, v}), 2, "dash_line");
  }
}

// The quad's corners double as circle coordinates, so a pixel's distance from the middle decides
// between fill, outline and nothing. The clear colour is blue to tell an undrawn pixel from the
// red fill and the green outline.
TEST_F(ShaderProgramsTest, CircleDiscOutlineAndOutside) {
  ctx.clear(0, 0, 1, 1);
  auto circle = use<CircleShader>(3);
  circle->setPositionPointer(kQuad, 2);
  circle->setCoordinatePointer(kQuad, 2);
  const float red[4] = {1, 0, 0, 1};
  circle->setConstantColor(red);
  attrib1(circle->alphaLocation, 1.0f);
  attrib1(circle->outlinewidthLocation, 0.75f);
  attrib4(circle->outlinecolorLocation, 0, 1, 0, 1);
  drawQuad();
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{255, 0, 0, 255}), 2, "circle_inside");
  // d about 0.86 on the horizontal axis: the outline ring.
  QEL_EXPECT_PIXEL(ctx, 59, 32, (std::array<int, 4>{0, 255, 0, 255}), 2, "circle_ring");
  // The corner lies outside the disc: transparent, the clear colour shows.
  QEL_EXPECT_PIXEL(ctx, 1, 1, (std::array<int, 4>{0, 0, 255, 255}), 2, "circle_outside");
}

// Four colours are placed at distances 0, 0.5, 0.75 and 1 from the centre: red, green, blue and
// white.
TEST_F(ShaderProgramsTest, CircleGradientStopsAndDiscard) {
  ctx.clear(0, 0, 1, 1);
  auto gradient = use<CircleGradientShader>(17);
  gradient->setPositionPointer(kQuad, 2);
  gradient->setCoordinatePointer(kQuad, 2);
  const float colors[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
  const float stops[4] = {0, 0.5f, 0.75f, 1};
  // The count of 4 fills the whole uniform array, with four floats for each colour and one for
  // each stop.
  glUniform4fv(gradient->colorLocation, 4, colors);
  glUniform1fv(gradient->stopLocation, 4, stops);
  drawQuad();
  // Pixel centres miss the stops slightly: this one is about 0.02 from the middle and the next
  // about 0.98, hence the wider tolerance of 8.
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{255, 0, 0, 255}), 8, "gradient_centre");
  QEL_EXPECT_PIXEL(ctx, 63, 32, (std::array<int, 4>{255, 255, 255, 255}), 8, "gradient_edge");
  // The corner is about 1.39 from the middle, beyond the last stop, so the clear colour remains.
  QEL_EXPECT_PIXEL(ctx, 0, 0, (std::array<int, 4>{0, 0, 255, 255}), 2, "gradient_outside");
}

// A positive flag takes the texel's colour as already multiplied by alpha, a negative one
// multiplies it first. For the grey texel with a fade of 0.5, colour goes 128 to 64 in the first
// case and 128 to 64 to 32 in the second, while alpha is 64 in both. Opaque white gives the same
// result either way.
TEST_F(ShaderProgramsTest, PoiTextureStraightAndPremultipliedAlpha) {
  // Blending is off so that the read-back shows exactly what the program wrote.
  glDisable(GL_BLEND);
  struct Case {
    std::vector<uint8_t> texel;
    float premultiplied;
    std::array<int, 4> want;
  } cases[] = {
      {{255, 255, 255, 255}, -1.0f, {128, 128, 128, 128}},
      {{255, 255, 255, 255}, 1.0f, {128, 128, 128, 128}},
      {{128, 128, 128, 128}, 1.0f, {64, 64, 64, 64}},
      {{128, 128, 128, 128}, -1.0f, {32, 32, 32, 64}},
  };
  for (const Case& c : cases) {
    ctx.clear(0, 0, 0, 0);
    glBindTexture(GL_TEXTURE_2D, texture(1, 1, c.texel));
    auto poi = use<TextureVertexPoiShader>(1);
    poi->setPositionPointer(kQuad, 2);
    poi->setTexCoordPointer(kQuadTex, 2);
    poi->setConstantFadeAlpha(0.5f);
    attrib1(poi->usePremultipliedAlphaTextureLocation, c.premultiplied);
    drawQuad();
    QEL_EXPECT_PIXEL(ctx, 32, 32, c.want, 2, "poi_texture");
  }
  glEnable(GL_BLEND);
}

// Id 7 shows the red texture right up to the edge. Id 9 draws a white frame that is one pixel wide
// at this size: columns 0 and 63 are white and column 1 is red again.
TEST_F(ShaderProgramsTest, DebugTextureProgramFramesTheQuad) {
  struct Case {
    int id;
    int column;
    std::array<int, 4> want;
  } cases[] = {
      {7, 0, {255, 0, 0, 255}},
      {9, 0, {255, 255, 255, 255}},
      {9, 63, {255, 255, 255, 255}},
      {9, 1, {255, 0, 0, 255}},
  };
  const GLuint red = texture(1, 1, {255, 0, 0, 255});
  for (const Case& c : cases) {
    ctx.clear(0, 0, 0, 0);
    glBindTexture(GL_TEXTURE_2D, red);
    auto tex = use<TextureShader>(c.id);
    tex->setPositionPointer(kQuad, 2);
    tex->setTexCoordPointer(kQuadTex, 2);
    tex->setConstantFadeAlpha(1.0f);
    drawQuad();
    QEL_EXPECT_PIXEL(ctx, c.column, 32, c.want, 2, "debug_texture");
  }
}

// A ratio of 0.25 keeps three quarters of the texture and adds one quarter of the colour: 255 x
// 0.75 = 191 red and 255 x 0.25 = 64 blue.
TEST_F(ShaderProgramsTest, TextureColorMixRatio) {
  glBindTexture(GL_TEXTURE_2D, texture(1, 1, {255, 0, 0, 255}));
  auto mix = use<TextureColorMixShader>(8);
  mix->setPositionPointer(kQuad, 2);
  mix->setTexCoordPointer(kQuadTex, 2);
  glUniform4f(mix->colorLocation, 0, 0, 1, 1);
  glUniform1f(mix->ratioLocation, 0.25f);
  glDisable(GL_BLEND);
  drawQuad();
  glEnable(GL_BLEND);
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{191, 0, 64, 255}), 2, "color_mix");
}

TEST_F(ShaderProgramsTest, DashPatternRepeatsEveryUnit) {
  // Two texel rows: the lower red, the upper green.
  const GLuint pattern = texture(1, 2, {255, 0, 0, 255, 0, 255, 0, 255});
  std::array<uint8_t, 4> seen[2];
  const float ys[2] = {0.25f, 1.25f};
  for (int i = 0; i < 2; ++i) {
    ctx.clear(0, 0, 0, 0);
    glBindTexture(GL_TEXTURE_2D, pattern);
    auto dash = use<DashLineShader>(5);
    const float positions[8] = {-1, 0, -1, 0, 1, 0, 1, 0};
    const float normals[8] = {0, 1, 0, -1, 0, 1, 0, -1};
    // All four vertices share one coordinate, so the whole band samples a single point of the
    // pattern.
    const float tex[8] = {0.5f, ys[i], 0.5f, ys[i], 0.5f, ys[i], 0.5f, ys[i]};
    dash->setPositionPointer(positions, 2);
    dash->setNormalPointer(normals, 2);
    dash->setTexCoordPointer(tex, 2);
    glUniform1f(dash->linewidthLocation, 0.5f);
    // A frequency of 1 and a correction of 0 leave the coordinate's scale as given.
    glUniform1f(dash->texelFrequencyLocation, 1.0f);
    glUniform1f(dash->texelCorrectionLocation, 0.0f);
    drawQuad();
    seen[i] = ctx.pixel(32, 32);
  }
  EXPECT_EQ(seen[0], seen[1]);
  // -(0.25) mod 1 = 0.75: the upper (green) row.
  EXPECT_TRUE(test::nearColor(seen[0], {0, 255, 0, 255})) << test::colorText(seen[0]);
  // Row 60 lies at about 0.89 in clip units, beyond the line's width, so nothing is drawn there.
  QEL_EXPECT_PIXEL(ctx, 32, 60, (std::array<int, 4>{0, 0, 0, 0}), 0, "dash_pattern_outside");
}

// With the colour index in use, the quad's own vertical coordinate must not matter. Otherwise rows
// 2, 32 and 61 would show different texture rows.
TEST_F(ShaderProgramsTest, RouteLineTakesOneColourRow) {
  // Four rows: red, green, blue, white (bottom to top).
  glBindTexture(GL_TEXTURE_2D,
                texture(1, 4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  auto route = use<RouteLineShader>(6);
  // Zero normals and a zero line width keep the corners where they are, so the quad fills the
  // viewport.
  const float normals[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  route->setPositionPointer(kQuad, 2);
  route->setNormalPointer(normals, 2);
  route->setTexCoordPointer(kQuadTex, 2);
  glUniform1f(route->linewidthLocation, 0.0f);
  glUniform1f(route->heightLocation, 0.0f);
  glUniform1f(route->useColorIndexLocation, 1.0f);
  // The third of four rows has its centre at (2 + 0.5) / 4 = 0.625, which is blue.
  glUniform1f(route->colorIndexLocation, 0.625f);
  drawQuad();
  for (int y : {2, 32, 61}) QEL_EXPECT_PIXEL(ctx, 32, y, (std::array<int, 4>{0, 0, 255, 255}), 2, "route_row");
}

TEST_F(ShaderProgramsTest, PolygonLineMixesInsideAndOutside) {
  ctx.clear(0, 0, 0, 0);
  auto outline = use<PolygonLineShader>(18);
  const float positions[8] = {-1, 0, -1, 0, 1, 0, 1, 0};
  // The third component is 0.5 at every vertex, and the probe expects equal parts of the two
  // colours: 128 red and 128 blue.
  const float normals[12] = {0, 1, 0.5f, 0, -1, 0.5f, 0, 1, 0.5f, 0, -1, 0.5f};
  outline->setPositionPointer(positions, 2);
  outline->setNormalPointer(normals, 3);
  attrib4(outline->outsideColorLocation, 0, 0, 1, 1);
  attrib4(outline->insideColorLocation, 1, 0, 0, 1);
  attrib1(outline->outsideWidthLocation, 0.4f);
  attrib1(outline->insideWidthLocation, 0.0f);
  drawQuad();
  // Half of each width: the band reaches 0.2 from the centre line.
  QEL_EXPECT_PIXEL(ctx, 32, 34, (std::array<int, 4>{128, 0, 128, 255}), 2, "polygon_line_mix");
  QEL_EXPECT_PIXEL(ctx, 32, 46, (std::array<int, 4>{0, 0, 0, 0}), 0, "polygon_line_outside");
}

TEST_F(ShaderProgramsTest, ScreenQuadIgnoresMatrices) {
  glBindTexture(GL_TEXTURE_2D, texture(1, 1, {0, 255, 0, 255}));
  // Fetched by hand and not through use(), because this program has no matrix to set.
  auto quad = std::dynamic_pointer_cast<ScreenQuadShader>(manager.getShader(SHADER_SCREEN_QUAD));
  manager.useShader(quad);
  // Covers x from -1 to 0, the left half, so column 10 is inside and column 50 is not.
  const float positions[12] = {-1, 1, 0, -1, -1, 0, 0, 1, 0, 0, -1, 0};
  quad->setPositionPointer(positions, 3);
  quad->setTexCoordPointer(kQuadTex, 2);
  // An offset of 0 and a scale of 1 leave the quad in place.
  glUniform4f(quad->offsetScaleLocation, 0, 0, 1, 1);
  drawQuad();
  QEL_EXPECT_PIXEL(ctx, 10, 32, (std::array<int, 4>{0, 255, 0, 255}), 2, "screen_quad_left");
  QEL_EXPECT_PIXEL(ctx, 50, 32, (std::array<int, 4>{0, 0, 0, 0}), 0, "screen_quad_right");
}

// Draws with three programs in turn; the red texture bound at the start stays bound throughout.
TEST_F(ShaderProgramsTest, ModelColourOverTextureAndFlatBlue) {
  glBindTexture(GL_TEXTURE_2D, texture(1, 1, {255, 0, 0, 255}));
  auto model = use<ModelShader>(13);
  const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
  model->setPositionPointer(positions, 3);
  model->setTexCoordPointer(kQuadTex, 2);
  // Half-transparent blue over the opaque red texel gives 128 of each, and alpha stays at 255.
  const float colors[16] = {0, 0, 1, 0.5f, 0, 0, 1, 0.5f, 0, 0, 1, 0.5f, 0, 0, 1, 0.5f};
  model->setColorPointer(colors, 4);
  glUniform1f(model->alphaLocation, 1.0f);
  drawQuad();
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{128, 0, 128, 255}), 2, "model");

  // Cleared between the draws so that a program that draws nothing cannot pass on the pixels of
  // the one before.
  ctx.clear(0, 0, 0, 0);
  // Given a plain 2D texture, this program returns the texel unchanged, hence the tolerance of 0.
  auto cube = use<CubemapShader>(14);
  cube->setPositionPointer(positions, 3);
  cube->setTexCoordPointer(kQuadTex, 2);
  drawQuad();
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{255, 0, 0, 255}), 0, "cubemap");

  ctx.clear(0, 0, 0, 0);
  // Takes neither colour nor texture coordinates from the test and still comes out blue.
  auto flat = use<Color3DShader>(20);
  flat->setPositionPointer(positions, 3);
  drawQuad();
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{0, 0, 255, 255}), 0, "color3d");
}

// Works out the lighting by hand for an untextured surface that faces the light.
TEST_F(ShaderProgramsTest, ObjModelWithoutTextureLightsGreyBase) {
  glDisable(GL_BLEND);
  auto obj = use<OBJModelShader>(19);
  const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
  const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  obj->setPositionPointer(positions, 3);
  obj->setTexCoordPointer(kQuadTex, 2);
  obj->setNormalPointer(normals, 3);
  // Identity matrices keep normals and positions as given, so the light can be placed in the same
  // coordinates.
  glUniformMatrix4fv(obj->normalMatrixLocation, 1, GL_FALSE, kIdentity);
  glUniformMatrix4fv(obj->modelViewMatrixLocation, 1, GL_FALSE, kIdentity);
  glUniform3f(obj->ambientColorLocation, 0.5f, 0.5f, 0.5f);
  glUniform3f(obj->diffuseColorLocation, 0.5f, 0.5f, 0.5f);
  // Without a specular colour there is no highlight, and the shininess below has no effect on the
  // result.
  glUniform3f(obj->specularColorLocation, 0, 0, 0);
  // One unit in front of the middle. The probed point is about 0.02 off the axis, so the angle to
  // the normal is almost zero and the diffuse factor almost 1.
  glUniform3f(obj->lightPositionLocation, 0, 0, 1);
  glUniform1f(obj->shininessLocation, 1.0f);
  glUniform1f(obj->alphaLocation, 1.0f);
  // Zero selects the grey base colour of 0.9 in place of a texel; this test binds no texture.
  glUniform1f(obj->existTextureLocation, 0.0f);
  glUniform1f(obj->globalLightingLocation, 0.0f);
  drawQuad();
  glEnable(GL_BLEND);
  // 0.9 x 0.5 ambient + 0.9 x 1.0 x 0.5 diffuse (light straight on).
  QEL_EXPECT_PIXEL(ctx, 32, 32, (std::array<int, 4>{230, 230, 230, 255}), 2, "obj_model");
}

}  // namespace
}  // namespace qel
