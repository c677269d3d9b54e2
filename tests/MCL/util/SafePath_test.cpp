/*
 * Checks two path helpers: makeSafeFileName() turns text into one plain file name, and
 * isPathInside() tells whether a path lies strictly below a root.
 */
#include "MCL/util/SafePath.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// A dot right after a kept dot becomes an underscore, so "x...y" gives "x._.y" and ".." cannot
// survive. Each byte of a UTF-8 character is replaced separately.
TEST(SafePathTest, FileNamesBecomeSingleSafeComponents) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"layer_3_000000000_20.conf", "layer_3_000000000_20.conf"},
      {"ICONS.7", "ICONS.7"},
      {"logo.", "logo."},
      {"..", "._"},
      {".", "_"},
      {"../../etc/passwd", ".__.__etc_passwd"},
      {"a/b\\c", "a_b_c"},
      {"100%s%n", "100_s_n"},
      {"x...y", "x._.y"},
      {"sp ace\n", "sp_ace_"},
      {"\xC3\xA9", "__"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigurationUtil::makeSafeFileName(c.in), c.out) << c.in;
}

// The root has to match whole components: "/r/config/a" starts with the text "/r/conf" but is
// outside. The root itself is not inside either.
TEST(SafePathTest, PathsMustStayBelowTheirRoot) {
  struct Case {
    const char* root;
    const char* path;
    bool inside;
  } cases[] = {
      {"/r/conf", "/r/conf/a.conf", true},
      {"/r/conf/", "/r/conf//a.conf", true},
      {"/r/conf", "/r/conf/./sub/a", true},
      {"/r/conf", "/r/conf", false},
      {"/r/conf", "/r/conf/", false},
      {"/r/conf", "/r/conf/../x", false},
      {"/r/conf", "/r/conf/a/../../x", false},
      {"/r/conf", "/r/config/a", false},
      {"/r/conf", "r/conf/a", false},
      {"/r/conf", "/elsewhere", false},
      {"", "/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigurationUtil::isPathInside(c.root, c.path), c.inside) << c.root << " " << c.path;
  }
}

}  // namespace
}  // namespace qel
