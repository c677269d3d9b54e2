/*
 * Puts together the congestion stream byte by byte, and edits the stored application document as
 * plain text, without a JSON parser.
 */
#include "support/TrafficFeed.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::test {

namespace {

// Most significant byte first: 0x01020304 is appended as 01 02 03 04.
void appendU32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

}  // namespace

std::string congestionFeed(const std::vector<std::pair<uint32_t, char>>& links) {
  std::string s = "SAMPLE-CITY!";
  // With the 12 characters above, this count fills the 16-byte header.
  appendU32(s, static_cast<uint32_t>(links.size()));
  for (const auto& [link, code] : links) {
    appendU32(s, link);
    // The length is given because a plain C string would end at its first zero byte.
    s += std::string("\0\0\0", 3);
    s.push_back(code);
  }
  return s;
}

bool pointFeedsAt(const std::string& mapDir, const std::string& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(mapDir, ec)) {
    if (entry.path().filename() != "application.conf") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string doc = text.str();
    for (const char* feed : {"congestionData", "cctvJson"}) {
      const std::string key = std::string("\"") + feed + "\":\"";
      const size_t at = doc.find(key);
      if (at == std::string::npos) return false;
      // The base goes in front of the stored value, which so becomes a path under it.
      doc.insert(at + key.size(), base + "/");
    }
    const std::string props = R"("properties":{)";
    const size_t at = doc.find(props);
    if (at == std::string::npos) return false;
    doc.insert(at + props.size(), R"("trafficAllowPlainHttp":"true",)");
    std::ofstream out(entry.path());
    out << doc;
    return static_cast<bool>(out);
  }
  return false;
}

}  // namespace qel::test
