// Guards for file names and paths built from downloaded text.
#pragma once

#include <string>

namespace qel::ConfigurationUtil {

// A single path component made from outside text: every byte other than letters,
// digits, '.', '_' and '-' becomes '_', a '.' that follows a '.' becomes '_', and a
// lone "." becomes "_", so the name can neither hold a separator nor climb out.
std::string makeSafeFileName(const std::string& name);

// Lexically: true when `path` names something strictly below `root` (after "."
// and repeated separators are folded); any ".." component makes it false.
bool isPathInside(const std::string& root, const std::string& path);

}  // namespace qel::ConfigurationUtil
