/*
 * Cuts lines into a first word and a remainder, splits the remainder at a delimiter, and turns
 * pieces into numbers or confined paths. The functions share no state and report bad input through
 * empty results, zero or false.
 */
#include "MapEngine/Marker/OBJText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "MCL/util/SafePath.h"
#include "base/Log.h"

namespace qel {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is not a blank to isBlank, so on a line with CRLF ending it stays attached to
// the last word: "usemtl a\r" would otherwise give the name "a\r".
void dropCarriageReturn(std::string& s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
}
}  // namespace

std::string objFirstWord(const std::string& line) {
  size_t start = 0;
  while (start < line.size() && isBlank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !isBlank(line[end])) ++end;
  std::string word = line.substr(start, end - start);
  dropCarriageReturn(word);
  return word;
}

std::string objRestOfLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  while (i < line.size() && !isBlank(line[i])) ++i;
  while (i < line.size() && isBlank(line[i])) ++i;
  size_t end = line.size();
  while (end > i && isBlank(line[end - 1])) --end;
  std::string rest = line.substr(i, end - i);
  dropCarriageReturn(rest);
  return rest;
}

std::vector<std::string> objSplit(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> pieces;
  if (delimiter.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::string current;
  const size_t d = delimiter.size();
  for (size_t i = 0; i < text.size(); ++i) {
    // For "a//b" the first slash closes "a", the second finds current empty and adds an empty
    // piece, and "b" is taken by the tail branch. A delimiter at the very end closes its piece and
    // adds no empty one.
    if (text.compare(i, d, delimiter) == 0) {
      if (!current.empty()) {
        pieces.push_back(current);
        current.clear();
        i += d - 1;
      } else {
        pieces.emplace_back();
      }
    } else if (i + d >= text.size()) {
      current += text.substr(i, d);
      pieces.push_back(current);
      break;
    } else {
      current += text[i];
    }
  }
  return pieces;
}

bool objConfinedPath(const std::string& directory, const std::string& name, std::string& out) {
  out.clear();
  if (name.empty()) return false;
  // "." stands for the model's folder: the name must stay strictly below it.
  if (name[0] == '/' || !ConfigurationUtil::isPathInside(".", name)) {
    logError("OBJModel", "file name \"%s\" leaves the model folder; refused", name.c_str());
    return false;
  }
  // The two strings are joined without a separator, so directory must already end in "/" or be
  // empty.
  out = directory + name;
  return true;
}

float objToFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

bool objToInt(const std::string& text, long& out) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || value > INT_MAX || value < INT_MIN) return false;
  out = value;
  return true;
}

}  // namespace qel
