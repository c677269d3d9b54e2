// GoogleTest fixture for GL tests: a headless context per test, and the
// frame written as a PNG to the test output directory when the test fails.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "support/GLContext.h"

namespace qel::test {

// Where a failing test's frame goes: <output dir>/<Suite>.<Test><suffix>.png
// (parameterised names have '/' replaced).
std::string failureImagePath(const std::string& suffix = "");

// Writes the context's frame when the current test has failed; returns the
// path written, or empty.
std::string saveFrameIfFailed(GLContext& context, const std::string& suffix = "");

// Checks an RGBA pixel against an expected colour within a tolerance per channel.
::testing::AssertionResult pixelNear(const std::array<uint8_t, 4>& actual, const std::array<uint8_t, 4>& expected,
                                     int tolerance = 1);

class GLTestHarness : public ::testing::Test {
 protected:
  static constexpr int kDefaultWidth = 64;
  static constexpr int kDefaultHeight = 64;

  explicit GLTestHarness(int width = kDefaultWidth, int height = kDefaultHeight);

  void SetUp() override;
  void TearDown() override;

  GLContext& gl() { return *context_; }

 private:
  int width_;
  int height_;
  std::unique_ptr<GLContext> context_;
};

}  // namespace qel::test
