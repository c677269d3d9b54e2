/*
 * Turns the bytes of a separated text table into an owned header and owned rows. The buffer is
 * walked line by line, each line is split into views, and the views are copied into strings before
 * the next line reuses their storage. The first line parsed becomes the header, and later lines
 * gather as rows until the parser is cleared.
 */
#include "MapEngine/CSVParser/CsvParser.h"

#include <vector>

#include "base/CQelFile.h"
#include "base/Log.h"

namespace qel {

void CsvParser::clear() {
  header_.reset();
  rows_.clear();
}

// An LF at the very end opens no further line: "a\nb\n" and "a\nb" both count 2.
size_t CsvParser::countLines(const uint8_t* data, size_t size) {
  if (!data || size == 0) return 0;
  size_t lines = 0, start = 0;
  while (start < size) {
    const void* lf = std::memchr(data + start, '\n', size - start);
    ++lines;
    if (!lf) break;
    start = size_t(static_cast<const uint8_t*>(lf) - data) + 1;
  }
  return lines;
}

bool CsvParser::splitLine(const char* line, size_t length, uint8_t separator, std::vector<std::string_view>& fields,
                          std::string& scratch) {
  fields.clear();
  // A CR never separates fields (it is dropped first), and an LF ends the line before.
  const bool splits = separator != '\r' && separator != '\n';
  const bool hasCr = length != 0 && std::memchr(line, '\r', length) != nullptr;
  if (hasCr) {
    // Room for every byte of the line: the views into it never move.
    scratch.clear();
    scratch.reserve(length);
  }
  size_t start = 0;
  while (true) {
    // After a trailing separator start equals length, so nothing is searched and an empty field is
    // added: "a" and a TAB give two fields, an empty line gives one.
    const void* sep = splits && start < length ? std::memchr(line + start, separator, length - start) : nullptr;
    const size_t end = sep ? size_t(static_cast<const char*>(sep) - line) : length;
    std::string_view field(line + start, end - start);
    if (hasCr && field.find('\r') != std::string_view::npos) {
      const size_t from = scratch.size();
      for (char c : field)
        if (c != '\r') scratch.push_back(c);
      field = std::string_view(scratch.data() + from, scratch.size() - from);
    }
    if (field.size() > kMaxFieldBytes) {
      // Only a field that grows past 128 bytes is reported; one of exactly 128 fails quietly.
      if (field.size() > kMaxFieldBytes + 1) logAssertion("src/MapEngine/CSVParser/CsvParser", "ParseBuffer", 104);
      return false;
    }
    fields.push_back(field);
    if (!sep) return true;
    start = end + 1;
  }
}

bool CsvParser::ParseBuffer(const uint8_t* data, size_t size) {
  if (!data || size == 0) return false;
  rows_.reserve(rows_.size() + countLines(data, size));
  return forEachLine(data, size, separator_, [this](const std::string_view* fields, size_t count) {
    auto row = std::make_unique<Row>(fields, fields + count);
    if (!header_) {
      // Calls add up: with a header already set, the first line of a second buffer is stored as a
      // row unless clear() ran in between.
      header_ = std::move(row);
    } else {
      rows_.push_back(std::move(row));
    }
  });
}

bool CsvParser::ParseFile(const std::string& path) {
  CQelFile file;
  if (!file.open(path.c_str(), CQelFile::kRead)) {
    logEngineError("%s file open fail", path.c_str());
    return false;
  }
  const int64_t size = file.getSize();
  if (size <= 0) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A short read fails before parsing, so it adds no rows.
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) return false;
  return ParseBuffer(bytes.data(), bytes.size());
}

}  // namespace qel
