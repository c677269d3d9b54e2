// Writers of congestion streams and accident lists for the traffic tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

inline void putU16(std::string& s, uint16_t v) {
  s.push_back(char(v >> 8));
  s.push_back(char(v));
}
inline void putU32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
}

// (link id, congestion character) records behind a header announcing count
// (the number of records unless given).
inline std::string congestionStream(const std::vector<std::pair<uint32_t, char>>& records, int64_t count = -1) {
  std::string s = "HEADER-BYTES";
  putU32(s, count < 0 ? static_cast<uint32_t>(records.size()) : static_cast<uint32_t>(count));
  for (const auto& r : records) {
    putU32(s, r.first);
    putU16(s, 0x0102);
    s.push_back(char(3));
    s.push_back(r.second);
  }
  return s;
}

struct AccidentRecord {
  std::string key;
  std::string source;
  char kind = 'A';
  std::string contents;
  uint32_t x = 0;
  uint32_t y = 0;
  uint16_t items = 0;
  int textLength = -1;  // the length field; the contents' size unless given
};

inline std::string accidentList(const std::vector<AccidentRecord>& records, int count = -1) {
  std::string s;
  putU16(s, static_cast<uint16_t>(count < 0 ? records.size() : static_cast<size_t>(count)));
  for (const AccidentRecord& r : records) {
    std::string rec(182, '\0');
    rec.replace(0, std::min<size_t>(r.key.size(), 13), r.key.substr(0, 13));
    rec.replace(13, std::min<size_t>(r.source.size(), 45), r.source.substr(0, 45));
    rec[59] = r.kind;
    const uint16_t t = static_cast<uint16_t>(r.textLength < 0 ? r.contents.size() : static_cast<size_t>(r.textLength));
    putU16(rec, t);
    std::string text = r.contents;
    text.resize(t, '\0');
    rec += text;
    rec.append(32, '\0');
    putU32(rec, r.x);
    putU32(rec, r.y);
    rec.append(10, '\0');
    putU16(rec, r.items);
    rec.append(size_t(4) * r.items, 'i');
    s += rec;
  }
  return s;
}

}  // namespace qel::test
