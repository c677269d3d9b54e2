// Splits a separated text table (TAB by default) into a header line and rows
// of fields. Fields are bytes as they stand: no quoting, no escapes, no
// trimming; CR bytes are dropped; a field holds at most 127 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class CsvParser {
 public:
  using Row = std::vector<std::string>;
  // Longest field a table may hold.
  static constexpr size_t kMaxFieldBytes = 127;

  CsvParser() = default;
  ~CsvParser() { clear(); }
  CsvParser(const CsvParser&) = delete;
  CsvParser& operator=(const CsvParser&) = delete;

  void setSeparator(uint8_t separator) { separator_ = separator; }
  // False for an empty buffer or a field of 128 bytes or more; the lines
  // completed before a failure are kept.
  bool ParseBuffer(const uint8_t* data, size_t size);
  bool ParseFile(const std::string& path);
  const Row* getHeader() const { return header_.get(); }
  const Row* getRow(size_t index) const { return index < rows_.size() ? rows_[index].get() : nullptr; }
  size_t getRowCount() const { return rows_.size(); }
  size_t getColumnCount(size_t row) const { return row < rows_.size() ? rows_[row]->size() : 0; }
  void clear();

  // The splitting behind ParseBuffer, without copies: calls
  // onLine(fields, count) for each line in order (the header first). The
  // fields point into data, or into scratch space when CR bytes had to be
  // taken out of them, and stay valid until onLine returns. False, after the
  // lines before it, at the first field of 128 bytes or more. Lines end at LF;
  // the end of the buffer ends the last line.
  template <class OnLine>
  static bool forEachLine(const uint8_t* data, size_t size, uint8_t separator, OnLine&& onLine);
  // Lines forEachLine would report for the text (0 for an empty one).
  static size_t countLines(const uint8_t* data, size_t size);

 private:
  // Splits one line (without its LF) into fields; false for a field that is too long.
  static bool splitLine(const char* line, size_t length, uint8_t separator, std::vector<std::string_view>& fields,
                        std::string& scratch);

  std::unique_ptr<Row> header_;
  std::vector<std::unique_ptr<Row>> rows_;
  uint8_t separator_ = '\t';
};

template <class OnLine>
bool CsvParser::forEachLine(const uint8_t* data, size_t size, uint8_t separator, OnLine&& onLine) {
  if (!data || size == 0) return false;
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<std::string_view> fields;
  std::string scratch;
  size_t start = 0;
  while (start < size) {
    const void* lf = std::memchr(text + start, '\n', size - start);
    const size_t end = lf ? size_t(static_cast<const char*>(lf) - text) : size;
    if (!splitLine(text + start, end - start, separator, fields, scratch)) return false;
    onLine(static_cast<const std::string_view*>(fields.data()), fields.size());
    start = end + 1;
  }
  return true;
}

}  // namespace qel
