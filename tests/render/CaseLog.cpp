/*
 * Splits a failing case's log into its own lines and those a passing case logged too, by comparing
 * shapes in which the digits no longer count; addLogShapes gathers the passing shapes first, and
 * ownLogLines then looks each line up.
 */
#include "render/CaseLog.h"

#include <sstream>

namespace qel::test {

namespace {

template <typename F>
void forEachLine(const std::string& log, F&& f) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) f(line);
  }
}

}  // namespace

std::string logLineShape(const std::string& line) {
  std::string s;
  s.reserve(line.size());
  for (const char c : line) {
    // A run after a literal '#' merges with it: "#7" becomes "#".
    if (c < '0' || c > '9')
      s += c;
    else if (s.empty() || s.back() != '#')
      s += '#';
  }
  return s;
}

void addLogShapes(const std::string& log, std::set<std::string>* shapes) {
  forEachLine(log, [shapes](const std::string& line) { shapes->insert(logLineShape(line)); });
}

OwnLog ownLogLines(const std::string& log, const std::set<std::string>& passingShapes) {
  OwnLog own;
  forEachLine(log, [&](const std::string& line) {
    if (passingShapes.count(logLineShape(line)) != 0)
      ++own.common;
    else
      own.lines.push_back(line);
  });
  return own;
}

}  // namespace qel::test
