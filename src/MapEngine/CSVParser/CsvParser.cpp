#include "MapEngine/CSVParser/CsvParser.h"

#include <vector>

#include "base/CQelFile.h"
#include "base/Log.h"

namespace qel {

namespace {
constexpr size_t kMaxField = 127;
}

void CsvParser::clear() {
  header_.reset();
  rows_.clear();
}

bool CsvParser::ParseBuffer(const uint8_t* data, size_t size) {
  if (!data || size == 0) return false;
  char field[kMaxField + 1];
  size_t i = 0;
  std::unique_ptr<Row> row;
  // Ends the field; on a line end the row is filed. False when the field is too long.
  auto endField = [&](bool lineEnd) {
    if (i > kMaxField) return false;
    if (!row) row = std::make_unique<Row>();
    row->emplace_back(field, i);
    i = 0;
    if (lineEnd) {
      if (!header_) {
        header_ = std::move(row);
      } else {
        rows_.push_back(std::move(row));
      }
    }
    return true;
  };
  for (size_t j = 0; j < size; ++j) {
    const uint8_t byte = data[j];
    const bool last = j + 1 == size;
    if (byte == '\r') {
      if (last) return endField(true);
      continue;
    }
    if (byte == '\n' || byte == separator_) {
      if (!endField(byte == '\n')) return false;
      if (last) {
        // A final field separator still ends the line.
        if (byte != '\n') return endField(true);
        return true;
      }
      continue;
    }
    if (i > kMaxField) {
      logEngineError("QEL_ASSERT(%s:%s:%d) ", "../../../../../../src/MapEngine/CSVParser/CsvParser", "ParseBuffer",
                     104);
      return false;
    }
    field[i++] = static_cast<char>(byte);
    // A file without a final line break keeps its last byte: the end of the
    // buffer ends the line.
    if (last) return endField(true);
  }
  return true;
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
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) return false;
  return ParseBuffer(bytes.data(), bytes.size());
}

}  // namespace qel
