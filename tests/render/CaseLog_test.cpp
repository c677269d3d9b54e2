// Which engine log lines the render tests show under a failing case.
#include <gtest/gtest.h>

#include "render/CaseLog.h"

namespace qel::test {
namespace {

TEST(CaseLogTest, AFailingCaseShowsOnlyTheLinesNoPassingCaseLogged) {
  const std::string assertion = "E/QEL: QEL_ASSERT(src/MapEngine/ServiceLayer/POILabel:setText:435)\n";
  std::set<std::string> passing;
  // Both calls add to the same set, which then holds three shapes.
  addLogShapes(assertion + "E/TileStreaming: error=7 tile 15/27934/12691\n", &passing);
  addLogShapes("W/QEL: [12:01:02.345][Sky][load:88] no fog image\n", &passing);
  // The expected lines come without '\n', and common counts repeats, so the assertion logged twice
  // gives 2. Tiles 15/27934/12691 and 16/55868/25383 both become #/#/#, so the second is common;
  // "(damaged)" has no digits to drop and keeps its line apart.
  const struct {
    const char* what;
    std::string log;
    std::vector<std::string> shown;
    size_t common;
  } cases[] = {
      {"only lines every run logs", assertion + assertion, {}, 2},
      {"the same line with another tile id and time",
       "E/TileStreaming: error=7 tile 16/55868/25383\nW/QEL: [13:59:00.001][Sky][load:88] no fog image\n",
       {},
       2},
      {"a line of its own among them",
       assertion + "E/QEL: [12:00:00.000][MarkerFile][load:12] cannot read route.json\n" + assertion,
       {"E/QEL: [12:00:00.000][MarkerFile][load:12] cannot read route.json"},
       2},
      {"a line that differs in its words",
       "E/TileStreaming: error=7 tile 15/1/2 (damaged)\n",
       {"E/TileStreaming: error=7 tile 15/1/2 (damaged)"},
       0},
      {"an empty log", "", {}, 0},
  };
  // EXPECT does not stop the test, so the remaining cases still run after a mismatch, and what
  // tells them apart.
  for (const auto& c : cases) {
    const OwnLog own = ownLogLines(c.log, passing);
    EXPECT_EQ(own.lines, c.shown) << c.what;
    EXPECT_EQ(own.common, c.common) << c.what;
  }
  // With no passing case every line is the case's own.
  EXPECT_EQ(ownLogLines(assertion, {}).lines.size(), 1u);
}

}  // namespace
}  // namespace qel::test
