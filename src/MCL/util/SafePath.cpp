/*
 * Cleans single file names and compares paths purely as text, without looking at the file system,
 * so symbolic links are not resolved.
 */
#include "MCL/util/SafePath.h"

#include <vector>

namespace qel::ConfigurationUtil {

namespace {

bool isSafeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Splits into components, dropping empty ones and "."; false when a ".." occurs.
bool components(const std::string& path, std::vector<std::string>& out) {
  size_t start = 0;
  // The "<=" allows a last pass at the end of the text, where the part is empty and dropped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string makeSafeFileName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (!isSafeChar(c)) c = '_';
    // Looks at the output, not the input, so "..." becomes "._.": the third dot follows an
    // underscore and stays.
    if (c == '.' && !out.empty() && out.back() == '.') c = '_';
    out.push_back(c);
  }
  if (out == ".") out = "_";
  return out;
}

bool isPathInside(const std::string& root, const std::string& path) {
  if (root.empty() || path.empty()) return false;
  // Both must be absolute or both relative, so that their components line up.
  if ((root[0] == '/') != (path[0] == '/')) return false;
  std::vector<std::string> r, p;
  if (!components(root, r) || !components(path, p)) return false;
  // The root itself does not count as inside. Whole components are compared, so "/a/bc" is not
  // inside "/a/b", but "/a/b/c" is.
  if (p.size() <= r.size()) return false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return false;
  }
  return true;
}

}  // namespace qel::ConfigurationUtil
