// The engine log of the render-test cases: which lines of a failing case's
// log are its own. A line that a passing case logs too (a warning every run
// of the sample map prints) says nothing about why this case failed.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

// The line with each run of digits as one '#', so lines that differ only in
// a time, a tile id or a count are the same line.
std::string logLineShape(const std::string& line);

// Adds the shape of every line of log (lines end at '\n') to shapes.
void addLogShapes(const std::string& log, std::set<std::string>* shapes);

struct OwnLog {
  std::vector<std::string> lines;  // in the order they were logged
  size_t common = 0;               // lines left out: a passing case logged their shape
};

// The lines of log whose shape is not among those of the passing cases.
OwnLog ownLogLines(const std::string& log, const std::set<std::string>& passingShapes);

}  // namespace qel::test
