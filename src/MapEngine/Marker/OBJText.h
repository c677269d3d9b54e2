// Line helpers of the OBJ and MTL readers, and the guard that keeps the file
// names those files give inside the model's folder.
#pragma once

#include <string>
#include <vector>

namespace qel {

// The first word of the line (blanks are space and tab), without one trailing
// carriage return; empty for a blank line.
std::string objFirstWord(const std::string& line);
// What follows the first word and its blanks, up to the last non-blank
// character, without one trailing carriage return.
std::string objRestOfLine(const std::string& line);
// Pieces between delimiters: "a//b" gives a, "", b; "/a" gives "", a;
// "a/b/" gives a, b; an empty text gives nothing.
std::vector<std::string> objSplit(const std::string& text, const std::string& delimiter);

// The file name `name` from a model or material file, placed in the model's
// folder `directory` (which ends in "/" or is empty). A name that is absolute
// or climbs with ".." would leave the folder: it is refused (logged) and
// false is returned. An empty name gives false without a log line.
bool objConfinedPath(const std::string& directory, const std::string& name, std::string& out);

// Standard string-to-number conversions that never throw: leading white
// space is skipped, text after the number ignored; no number gives 0 (the
// float form) or false (the int form, which also refuses out-of-range values).
float objToFloat(const std::string& text);
bool objToInt(const std::string& text, long& out);

}  // namespace qel
