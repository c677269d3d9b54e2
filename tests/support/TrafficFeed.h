// The live-traffic feeds of the sample map served by a test's own server: the
// congestion stream's bytes, and the stored application document pointed at
// that server.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// A congestion stream: the 16-byte header, then one 8-byte record per link
// with its congestion character ('0', '1', '2' or '4').
std::string congestionFeed(const std::vector<std::pair<uint32_t, char>>& links);

// Points the congestion and camera feeds of the application document under
// mapDir at base (e.g. "http://127.0.0.1:1234") and allows plain http for
// them. False when the document or one of its keys is missing.
bool pointFeedsAt(const std::string& mapDir, const std::string& base);

}  // namespace qel::test
