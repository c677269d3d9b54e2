// Shared pieces of the atlas and text tests: a headless GL context, texel
// read-back through a framebuffer, and an engine context that hands out a
// configuration, a marker image cache and a renderer observer.
#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "support/EngineContextStub.h"
#include "support/GLContext.h"

namespace qel::test {

using Texel = std::array<uint8_t, 4>;

// Texel (x, y) of an RGBA texture, y counted from its first row.
inline Texel readTexel(GLuint texture, int x, int y) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  Texel out{};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &fbo);
  return out;
}

// A rectangle of an RGBA texture, rows in texture order.
inline std::vector<uint8_t> readTexels(GLuint texture, int x, int y, int w, int h) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &fbo);
  return out;
}

class FakeEngineContext : public NullEngineContext {
 public:
  FakeEngineContext()
      : markerCache(this), observer(std::make_shared<RendererObserverDelegate>(&counter)) {}

  TextureBook* getTextureBook() override { return book; }
  MarkerImageCache* getMarkerImageCache() override { return &markerCache; }
  std::shared_ptr<ConfigurationData> getConfiguration() override { return configuration; }
  std::shared_ptr<RendererObserverDelegate> getRendererObserver() override { return observer; }

  void setPackages(ResourcePackageMap packages) {
    configuration = std::make_shared<ConfigurationData>(
        1, ConfigurationLoaderParams{}, nullptr, std::make_shared<ResourceConfiguration>(std::move(packages)),
        nullptr, nullptr, nullptr, nullptr);
  }

  CountingObserver counter;
  TextureBook* book = nullptr;
  MarkerImageCache markerCache;
  std::shared_ptr<RendererObserverDelegate> observer;
  std::shared_ptr<ConfigurationData> configuration;
};

// One GL context shared by every test of the program.
inline GLContext& sharedGL() {
  static GLContext* context = new GLContext(64, 64);
  return *context;
}

class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sharedGL().valid() || !sharedGL().makeCurrent()) GTEST_SKIP() << "no headless GL context";
  }
};

}  // namespace qel::test
