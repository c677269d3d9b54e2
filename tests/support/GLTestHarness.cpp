/*
 * Gives each test a GL context of its own, made current before the test body and released after
 * it, with the frame of a failed test saved in between. The image is named after the test
 * GoogleTest is running, or "gl" outside any test.
 */
#include "support/GLTestHarness.h"

#include <sys/stat.h>

#include <cstdlib>

namespace qel::test {

std::string failureImagePath(const std::string& suffix) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "gl";
  name += suffix;
  // A '/' left in the name would point into a subdirectory that nothing creates:
  // "Sizes/Draw.Fills/0" becomes "Sizes_Draw.Fills_0".
  for (char& c : name) {
    if (c == '/' || c == ' ') c = '_';
  }
  const char* dir = QEL_TEST_OUTPUT_DIR;
  ::mkdir(dir, 0775);
  return std::string(dir) + "/" + name + ".png";
}

std::string saveFrameIfFailed(GLContext& context, const std::string& suffix) {
  if (!::testing::Test::HasFailure() || !context.valid()) return "";
  const std::string path = failureImagePath(suffix);
  if (!context.writePng(path)) return "";
  std::fprintf(stderr, "frame written to %s\n", path.c_str());
  return path;
}

::testing::AssertionResult pixelNear(const std::array<uint8_t, 4>& actual, const std::array<uint8_t, 4>& expected,
                                     int tolerance) {
  // The bound is inclusive: with tolerance 1, 254 matches 255 and 253 does not.
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int{actual[i]} - int{expected[i]}) > tolerance) {
      return ::testing::AssertionFailure()
             << "pixel (" << int{actual[0]} << ", " << int{actual[1]} << ", " << int{actual[2]} << ", "
             << int{actual[3]} << ") is not within " << tolerance << " of (" << int{expected[0]} << ", "
             << int{expected[1]} << ", " << int{expected[2]} << ", " << int{expected[3]} << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

GLTestHarness::GLTestHarness(int width, int height) : width_(width), height_(height) {}

void GLTestHarness::SetUp() {
  context_ = std::make_unique<GLContext>(width_, height_);
  // A failed assertion here skips the test body but not TearDown, which can therefore meet an
  // invalid context.
  ASSERT_TRUE(context_->valid()) << "headless GL ES 2.0 context: " << context_->error();
  ASSERT_TRUE(context_->makeCurrent());
}

void GLTestHarness::TearDown() {
  // Must come before the reset, since the pixels are read from the live context.
  if (context_) saveFrameIfFailed(*context_);
  context_.reset();
}

}  // namespace qel::test
