// What a host is told when its set-up cannot give a full picture: a GL
// context without a stencil buffer, a view made before the configuration.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <string>

#include "MapEngine/Engine/EngineFixture.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

constexpr const char* kNoStencil =
    "the current GL context has no stencil buffer, so roads are drawn without their fill";

class HostSetup : public ::testing::Test {
 protected:
  void TearDown() override {
    if (view != nullptr) {
      EXPECT_TRUE(QELMap_DestroyView(view));
    }
    QEL_Destroy();
    CNaviController::destroyInstance();
    test::setActiveConfiguration(nullptr);
  }

  test::LogCapture log{true};
  void* view = nullptr;
};

// A framebuffer of colour and depth only stands for a host whose EGL config
// has no stencil bits; the context's own one has depth 24 and stencil 8.
TEST_F(HostSetup, InitGLSaysWhenTheContextHasNoStencilBuffer) {
  test::EngineDir dir;
  test::EngineConfig config = test::makeEngineConfig(dir.path);
  test::setActiveConfiguration(config.data);
  ASSERT_TRUE(QEL_InitEngine());
  platform::HeadlessGLContext gl(64, 64);
  ASSERT_TRUE(gl.valid() && gl.makeCurrent()) << gl.error();
  GLuint framebuffer = 0, colour = 0, depth = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &colour);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 64, 64);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 64, 64);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);

  for (const bool stencil : {true, false}) {
    SCOPED_TRACE(stencil ? "with stencil" : "without stencil");
    if (stencil) {
      ASSERT_TRUE(gl.makeCurrent());
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
      ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    GLint bits = -1;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    ASSERT_EQ(bits > 0, stencil);
    log.clear();
    ASSERT_TRUE(QELMap_CreateView(64, 64, view));
    EXPECT_TRUE(QELMap_InitGL(view));
    EXPECT_EQ(log.contains(kNoStencil), !stencil);
    EXPECT_EQ(log.contains("EGL_STENCIL_SIZE 8"), !stencil);
    QELMap_ReleaseGL(view);
    EXPECT_TRUE(QELMap_DestroyView(view));
    view = nullptr;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &colour);
  glDeleteRenderbuffers(1, &depth);
}

// The engine object is there but holds no configuration: the view is made
// (callers rely on that and on the assertion line), and the log says why it
// will stay empty.
TEST_F(HostSetup, ViewMadeBeforeTheConfigurationSaysItWillNotDraw) {
  test::setActiveConfiguration(nullptr);
  EXPECT_FALSE(QEL_InitEngine());
  ASSERT_TRUE(QELMap_CreateView(64, 64, view));
  EXPECT_TRUE(log.contains("QEL_ASSERT(src/MapEngine/MapViewEngine/MapViewEngine:Init:286)"));
  EXPECT_TRUE(log.containsTag("MapViewEngine", "the view has no style and will not draw: no configuration was loaded"))
      << "the reason in words beside the assertion";
}

}  // namespace
}  // namespace qel
