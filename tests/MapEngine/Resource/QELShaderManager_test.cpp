// The shader manager's lazy builds, current-program switching with its
// attribute-array pass, release and rebuild, and build failures.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MapEngine/Resource/CircleShader.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/RenderTestContext.h"
#include "MapEngine/Resource/ShaderId.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// A program whose fragment source does not compile.
class BrokenShader : public QELShader {
 public:
  // The vertex source is valid, so the build can fail only because of the undeclared name in the
  // fragment source.
  BrokenShader() : QELShader("BrokenShader") {}
  bool load(const char* prefix) override {
    build("attribute vec2 a_position; void main() { gl_Position = vec4(a_position, 0.0, 1.0); }",
          "void main() { gl_FragColor = undefined_thing; }", prefix);
    // Runs after a failed build as well; load() reports the failure through its return value.
    bindMvpLocation();
    return program != 0;
  }
};

// Asks GL itself and not the shader's attribEnabled flags, so the tests can compare the two.
bool arrayEnabled(int location) {
  GLint on = 0;
  glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  return on != 0;
}

GLuint currentProgram() {
  GLint p = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &p);
  return static_cast<GLuint>(p);
}

class ShaderManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ctx.ready()) GTEST_SKIP() << "no headless GL context";
    // Registers the built-in shaders; their programs are built later, on first use.
    manager.createShaders();
  }
  test::RenderTestContext ctx{16, 16};
  QELShaderManager manager;
};

// Comparing the GL name as well as the pointer shows that the second lookup did not compile the
// program again.
TEST_F(ShaderManagerTest, BuildsOnceOnFirstUse) {
  auto first = manager.getShader(SHADER_TEXTURE);
  const GLuint program = first->program;
  ASSERT_NE(program, 0u);
  auto second = manager.getShader(SHADER_TEXTURE);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->program, program);
  // A second registration pass keeps every instance.
  manager.createShaders();
  EXPECT_EQ(manager.getShader(SHADER_TEXTURE), first);
  EXPECT_EQ(manager.getShader(SHADER_TEXTURE_DEBUG)->sourcePrefix, "#define QEL_DEBUG");
}

// An id without a registration is an error and not a null result, so callers of getShader() need
// no null check for it.
TEST_F(ShaderManagerTest, UnknownIdThrows) { EXPECT_THROW(manager.getShader(42), std::logic_error); }

TEST_F(ShaderManagerTest, UseShaderEnablesExactlyTheFedArrays) {
  // Program A feeds 0 and 2, program B feeds every location it has.
  auto a = std::make_shared<ColorShader>();
  auto b = std::make_shared<ColorShader>();
  // Ids 100 and 101 stay clear of the built-in ones, which take 0 to 20.
  manager.addShader(100, a);
  manager.addShader(101, b);
  manager.useShader(manager.getShader(101));
  // Flags and GL state are set by hand to look as if every slot of b had been given a pointer.
  for (int loc = 0; loc < kShaderAttribSlots; ++loc) b->attribEnabled[loc] = true;
  for (int loc = 0; loc < kShaderAttribSlots; ++loc) glEnableVertexAttribArray(loc);
  a->attribEnabled[0] = true;
  a->attribEnabled[2] = true;
  // The switch has to disable what b used and a does not: slot 1 goes off, while slots 0 and 2
  // stay on.
  manager.useShader(manager.getShader(100));
  EXPECT_EQ(manager.currentShader(), a);
  for (int loc = 0; loc < kShaderAttribSlots; ++loc) {
    EXPECT_EQ(arrayEnabled(loc), loc == 0 || loc == 2) << "location " << loc;
  }
}

// The pointer setter turns the array on and the constant setter turns it off again. If the array
// stayed on, GL would read it and ignore the constant colour.
TEST_F(ShaderManagerTest, PointerThenConstantSetterTracksTheFlag) {
  auto color = std::dynamic_pointer_cast<ColorShader>(manager.getShader(SHADER_COLOR));
  ASSERT_GE(color->colorLocation, 0);
  manager.useShader(color);
  const int loc = color->colorLocation;
  const float colors[8] = {1, 0, 0, 1, 1, 0, 0, 1};
  color->setColorPointer(colors, 4);
  EXPECT_TRUE(color->attribEnabled[loc]);
  EXPECT_TRUE(arrayEnabled(loc));
  const float red[4] = {1, 0, 0, 1};
  color->setConstantColor(red);
  EXPECT_FALSE(color->attribEnabled[loc]);
  EXPECT_FALSE(arrayEnabled(loc));
  // Switching away and back keeps that location disabled.
  manager.useShader(manager.getShader(SHADER_CIRCLE));
  // Enabled behind the manager's back, without any flag, so switching back must go by the flags of
  // the shader it switches to.
  glEnableVertexAttribArray(static_cast<GLuint>(loc));
  manager.useShader(color);
  EXPECT_FALSE(arrayEnabled(loc));
}

// A release drops the GL programs but not the objects: pointers held by callers stay valid, and
// the flags that useShader() goes by survive the rebuild.
TEST_F(ShaderManagerTest, ReleaseAndRebuildKeepInstancesAndFlags) {
  std::vector<std::shared_ptr<QELShader>> all;
  // getShader() builds on lookup, so the loop leaves all 21 programs loaded before the release.
  for (int id = 0; id <= 20; ++id) all.push_back(manager.getShader(id));
  auto color = all[2];
  manager.useShader(color);
  color->attribEnabled[1] = true;
  manager.unloadAllPrograms();
  for (const auto& shader : all) EXPECT_EQ(shader->program, 0u) << shader->name;
  auto again = manager.getShader(SHADER_COLOR);
  EXPECT_EQ(again, color);
  EXPECT_NE(again->program, 0u);
  EXPECT_TRUE(again->attribEnabled[1]);
}

// The release also forgets the current shader. Otherwise useShader() could take the same instance
// for already bound and leave GL without a program. No getShader() call comes in between, so
// useShader() builds the missing program itself.
TEST_F(ShaderManagerTest, CurrentProgramIsBoundAgainAfterUnload) {
  auto color = manager.getShader(SHADER_COLOR);
  manager.useShader(color);
  manager.unloadAllPrograms();
  EXPECT_EQ(manager.currentShader(), nullptr);
  manager.useShader(color);
  EXPECT_NE(color->program, 0u);
  EXPECT_EQ(currentProgram(), color->program);
}

TEST_F(ShaderManagerTest, DuplicateIdKeepsTheFirstInstance) {
  test::LogCapture cap(true);
  auto original = manager.getShader(SHADER_CIRCLE);
  // Id 3 is the circle shader's own, so this second instance is refused with a log line and the
  // first one stays.
  manager.addShader(3, std::make_shared<CircleShader>());
  EXPECT_EQ(manager.getShader(SHADER_CIRCLE), original);
  EXPECT_TRUE(cap.contains("ShaderManagerError: exist shader CircleShader[3]"));
  EXPECT_TRUE(manager.removeShader(3));
  // The entry is already gone, which the return value reports.
  EXPECT_FALSE(manager.removeShader(3));
}

TEST_F(ShaderManagerTest, CompileFailureGivesNoProgramAndDrawsNothing) {
  auto broken = std::make_shared<BrokenShader>();
  manager.addShader(50, broken);
  ::testing::internal::CaptureStdout();
  // The lookup is where the build happens, so the output is captured around this call and not
  // around addShader().
  auto shader = manager.getShader(50);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shader->program, 0u);
  EXPECT_NE(out.find("compiling log shader[BrokenShader:35632]"), std::string::npos) << out;
  // Drawing with it is harmless: nothing reaches the framebuffer.
  ctx.clear(0, 0, 0, 0);
  manager.useShader(shader);
  const float quad[8] = {-1, 1, -1, -1, 1, 1, 1, -1};
  shader->setPositionPointer(quad, 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  QEL_EXPECT_PIXEL(ctx, 8, 8, (std::array<int, 4>{0, 0, 0, 0}), 0, "broken_shader");
  // Takes a GL error that drawing without a program may have raised, so that it does not linger.
  glGetError();
}

// The base class has no sources of its own: load() logs a reminder and reports failure.
TEST_F(ShaderManagerTest, BaseLoadAsksForAnOverride) {
  test::LogCapture cap(false);
  QELShader base;
  EXPECT_FALSE(base.load(nullptr));
  EXPECT_TRUE(cap.contains("need to override..!"));
}

}  // namespace
}  // namespace qel
