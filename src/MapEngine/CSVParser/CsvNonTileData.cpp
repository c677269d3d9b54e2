#include "MapEngine/CSVParser/CsvNonTileData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "MapEngine/CSVParser/CsvParser.h"
#include "MapEngine/Tile/TileID.h"
#include "MapEngine/Tile/TilePropertyDecoder.h"
#include "base/Log.h"

namespace qel {

CsvNonTileGeometryPoint::CsvNonTileGeometryPoint(const Vector2<double>& point, PropertyMap properties)
    : properties_(std::move(properties)), points_{point}, bounds_{point.x, point.x, point.y, point.y} {}

const std::vector<uint32_t>& CsvNonTileGeometryPoint::getPartSizes() const {
  throw std::logic_error("this geometry could not have parts");
}

const std::vector<uint32_t>& CsvNonTileGeometryPoint::getTriangleIndices() const {
  throw std::logic_error("this geometry could not have triangle index");
}

std::shared_ptr<NonTileGeometry> CsvNonTileStack::getGeometryAt(size_t index) const {
  if (index >= members_.size() || !store_ || members_[index] >= store_->points.size()) return nullptr;
  return std::shared_ptr<NonTileGeometry>(store_, &store_->points[members_[index]]);
}

void CsvNonTileStack::buildIndex() {
  index_ = std::make_unique<flatbush::FlatBush<double>>(static_cast<uint32_t>(members_.size()), 16);
  for (uint32_t place : members_) {
    const WorldBounds& b = store_->points[place].getBounds();
    index_->add(b.minX, b.minY, b.maxX, b.maxY);
  }
  index_->finish();
}

std::vector<uint32_t> CsvNonTileStack::query(const WorldBounds& rect) const {
  if (!index_) return {};
  return index_->search(rect.minX, rect.minY, rect.maxX, rect.maxY);
}

std::shared_ptr<NonTileStack> CsvNonTileData::getStackAt(size_t index) const {
  return index < stacks_.size() ? stacks_[index] : nullptr;
}

namespace {

constexpr const char* kTag = "CustomLayerLoader";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

size_t skipSpace(std::string_view text, size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// The C library's "%lf %lf" on a copy of the text: the reading of every form
// the quick path below leaves to it (hexadecimal, a leading "+", numbers that
// run into other bytes, out-of-range values).
bool scanTwoNumbers(std::string_view text, double& x, double& y) {
  char buffer[CsvParser::kMaxFieldBytes + 1];
  std::string copy;
  const char* terminated = buffer;
  if (text.size() < sizeof buffer) {
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
  } else {
    copy.assign(text);
    terminated = copy.c_str();
  }
  return std::sscanf(terminated, "%lf %lf", &x, &y) == 2;
}

// Reads the two numbers of "x y" as "%lf %lf" reads them. The quick path takes
// a number only when it ends at white space or at the end, where strtod and
// from_chars read the same digits and both round correctly.
bool readTwoNumbers(std::string_view text, double& x, double& y) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  size_t i = skipSpace(text, 0);
  double a = 0.0, b = 0.0;
  const std::from_chars_result first = std::from_chars(base + i, end, a);
  if (first.ec == std::errc() && (first.ptr == end || isSpace(*first.ptr))) {
    i = skipSpace(text, size_t(first.ptr - base));
    const std::from_chars_result second = std::from_chars(base + i, end, b);
    if (second.ec == std::errc() && (second.ptr == end || isSpace(*second.ptr))) {
      x = a;
      y = b;
      return true;
    }
  }
  return scanTwoNumbers(text, x, y);
}

// atoi: plain short numbers directly, anything else through the C library.
int32_t readStackCode(std::string_view cell) {
  size_t i = cell[0] == '-' ? 1 : 0;
  if (cell.size() > i && cell.size() - i <= 9) {
    int32_t value = 0;
    for (; i < cell.size() && cell[i] >= '0' && cell[i] <= '9'; ++i) value = value * 10 + (cell[i] - '0');
    if (i == cell.size()) return cell[0] == '-' ? -value : value;
  }
  char buffer[CsvParser::kMaxFieldBytes + 1];
  const size_t n = std::min(cell.size(), sizeof buffer - 1);
  cell.copy(buffer, n);
  buffer[n] = '\0';
  return std::atoi(buffer);
}

bool readPoint(std::string_view cell, Vector2<double>& point) {
  const size_t open = cell.find('(');
  const size_t close = cell.find(')');
  const std::string_view kind = open == std::string_view::npos ? cell : cell.substr(0, open);
  std::string_view inner;
  if (open != std::string_view::npos) {
    inner = close == std::string_view::npos || close < open ? cell.substr(open + 1)
                                                            : cell.substr(open + 1, close - open - 1);
  }
  if (kind != "POINT") {
    logAssertion("src/MapEngine/ServiceLayer/CustomLayerLoader", "paresGeometry", 137);
    return false;
  }
  double x = 0.0, y = 0.0;
  // Both numbers are required: a point with one missing would land on an axis.
  if (!readTwoNumbers(inner, x, y) || !std::isfinite(x) || !std::isfinite(y)) {
    logError(kTag, "row dropped: bad point \"%.*s\"", int(cell.size()), cell.data());
    return false;
  }
  // Points off the world would overflow the index's arithmetic.
  if (std::fabs(x) > kWorldHalfExtent || std::fabs(y) > kWorldHalfExtent) {
    logError(kTag, "row dropped: point outside the world \"%.*s\"", int(cell.size()), cell.data());
    return false;
  }
  point = Vector2<double>(x, y);
  return true;
}

}  // namespace

bool paresGeometry(const std::string& cell, Vector2<double>& point) { return readPoint(cell, point); }

std::shared_ptr<CsvNonTileData> parseCsvLayer(uint32_t layerId, const uint8_t* bytes, size_t size) {
  // A text that does not split gives nothing, so no row is looked at before it has.
  const size_t lines = CsvParser::countLines(bytes, size);
  if (!CsvParser::forEachLine(bytes, size, '\t', [](const std::string_view*, size_t) {})) return nullptr;
  if (lines == 0) return nullptr;

  auto data = std::make_shared<CsvNonTileData>(layerId);
  auto store = std::make_shared<CsvPointStore>();
  // Every line but the header may become a point, and a kept row takes at least
  // a stack code, a separator and "POINT(0 0": no more rows are kept than this.
  constexpr size_t kShortestRow = 11;
  struct KeptRow {
    Vector2<double> point;
    size_t firstEntry;
    size_t entryCount;
  };
  std::vector<KeptRow> kept;
  kept.reserve(std::min(lines - 1, size / kShortestRow + 1));
  std::vector<PropertyEntry>& entries = store->entries;
  std::vector<std::string> header;
  // The decoder of each property column, looked up once; columns without one store nothing.
  std::vector<const PropertyDecoder*> decoders;
  size_t propertyColumns = 0;
  int64_t stackColumn = -1, geometryColumn = -1;
  std::map<uint32_t, std::shared_ptr<CsvNonTileStack>> byCode;
  // Rows mostly run in long stretches of one stack.
  CsvNonTileStack* lastStack = nullptr;
  int32_t lastCode = -1;
  bool atHeader = true;
  CsvParser::forEachLine(bytes, size, '\t', [&](const std::string_view* row, size_t count) {
    if (atHeader) {
      atHeader = false;
      header.assign(row, row + count);
      for (size_t j = 0; j < header.size(); ++j) {
        if (header[j] == "stack") stackColumn = static_cast<int64_t>(j);
        if (header[j] == "geometry") geometryColumn = static_cast<int64_t>(j);
      }
      decoders.assign(header.size(), nullptr);
      for (size_t j = 0; j < header.size(); ++j) {
        if (static_cast<int64_t>(j) == stackColumn || static_cast<int64_t>(j) == geometryColumn) continue;
        decoders[j] = findPropertyDecoder(header[j]);
        if (decoders[j]) ++propertyColumns;
      }
      // A stored property takes at least a byte and a separator of the text.
      entries.reserve(std::min((lines - 1) * propertyColumns, size / 16));
      return;
    }
    const size_t firstEntry = entries.size();
    Vector2<double> point(0.0, 0.0);
    int32_t code = -1;
    bool parsed = false;
    for (size_t j = 0; j < count && j < header.size(); ++j) {
      const std::string_view cell = row[j];
      if (cell.empty()) continue;
      if (static_cast<int64_t>(j) == geometryColumn) {
        parsed = readPoint(cell, point);
      } else if (static_cast<int64_t>(j) == stackColumn) {
        code = readStackCode(cell);
      } else if (const PropertyDecoder* decoder = decoders[j]) {
        // The first value of a repeated column name stays, as in a property map.
        bool present = false;
        for (size_t e = firstEntry; e < entries.size() && !present; ++e) present = entries[e].first == decoder->key;
        PropertyValue value;
        if (!present && decoder->decode(cell, value)) entries.push_back(PropertyEntry{decoder->key, std::move(value)});
      }
    }
    if (code == -1 || !parsed) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(firstEntry), entries.end());
      return;
    }
    if (!lastStack || code != lastCode) {
      std::shared_ptr<CsvNonTileStack>& stack = byCode[static_cast<uint32_t>(code)];
      if (!stack) {
        stack = std::make_shared<CsvNonTileStack>(code, store);
        data->stacks().push_back(stack);
      }
      lastStack = stack.get();
      lastCode = code;
    }
    lastStack->addMember(static_cast<uint32_t>(kept.size()));
    kept.push_back(KeptRow{point, firstEntry, entries.size() - firstEntry});
  });
  // The entries no longer move: each point's map can show its slice now.
  store->points.reserve(kept.size());
  for (const KeptRow& row : kept) {
    store->points.emplace_back(row.point, row.entryCount == 0 ? PropertyMap()
                                                               : PropertyMap::view(entries.data() + row.firstEntry,
                                                                                   row.entryCount));
  }
  data->setNamesPointColumns(stackColumn >= 0 && geometryColumn >= 0);
  for (auto& [code, stack] : byCode) stack->buildIndex();
  return data;
}

}  // namespace qel
