// Splits a separated text table (TAB by default) into a header line and rows
// of fields. Fields are bytes as they stand: no quoting, no escapes, no
// trimming; CR bytes are dropped; a field holds at most 127 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class CsvParser {
 public:
  using Row = std::vector<std::string>;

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

 private:
  std::unique_ptr<Row> header_;
  std::vector<std::unique_ptr<Row>> rows_;
  uint8_t separator_ = '\t';
};

}  // namespace qel
