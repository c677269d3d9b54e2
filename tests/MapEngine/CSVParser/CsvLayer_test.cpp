// Tab-separated custom-layer tables: fields and lines as the parser splits
// them, and the layer data built from the rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "MapEngine/CSVParser/CsvNonTileData.h"
#include "MapEngine/CSVParser/CsvParser.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// Gives a view, not a copy: the string must stay alive while the parser reads the bytes.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Returns the header as the first line and the data rows after it. Lines finished before a failure
// are kept, so an over-long field in the second line gives ok false and still returns the header
// "h". The header is null when no line was read, as for an empty buffer.
std::vector<std::vector<std::string>> parse(const std::string& text, bool* ok, uint8_t separator = '\t') {
  CsvParser parser;
  parser.setSeparator(separator);
  *ok = parser.ParseBuffer(bytes(text), text.size());
  std::vector<std::vector<std::string>> lines;
  if (parser.getHeader()) lines.push_back(*parser.getHeader());
  for (size_t i = 0; i < parser.getRowCount(); ++i) lines.push_back(*parser.getRow(i));
  return lines;
}

TEST(CsvParser, SplitsFieldsAndLines) {
  using Lines = std::vector<std::vector<std::string>>;
  // Three lengths around the limit: a field of 127 bytes fits, one of 128 is refused without a
  // message and one of 129 is refused with one. Dropped CR bytes do not count, so 127 bytes with
  // CRs among them still fit.
  const std::string f127(127, 'x'), f128(128, 'x'), f129(129, 'x');
  // A final line break ends its line without opening another, but a separator after it does:
  // "a\n\t" gives a second line of two empty fields.
  const struct {
    const char* what;
    std::string text;
    bool ok;
    Lines lines;
  } cases[] = {
      {"plain", "a\tb\n1\t2\n", true, {{"a", "b"}, {"1", "2"}}},
      {"CR LF", "a\tb\r\n1\t2\r\n", true, {{"a", "b"}, {"1", "2"}}},
      {"no final line break keeps the last byte", "a\tb\n1\t2", true, {{"a", "b"}, {"1", "2"}}},
      {"final CR", "a\n1\r", true, {{"a"}, {"1"}}},
      {"quotes are bytes", "\"a\tb\"\n", true, {{"\"a", "b\""}}},
      {"empty line", "a\n\nb\n", true, {{"a"}, {""}, {"b"}}},
      {"short and long rows", "a\tb\n1\n1\t2\t3\n", true, {{"a", "b"}, {"1"}, {"1", "2", "3"}}},
      {"UTF-8 passes", "이름\n카페\n", true, {{"이름"}, {"카페"}}},
      {"final separator", "a\tb\n1\t2\t", true, {{"a", "b"}, {"1", "2", ""}}},
      {"separator before the line break", "a\t\n", true, {{"a", ""}}},
      {"separator after the last line break", "a\n\t", true, {{"a"}, {"", ""}}},
      {"CR inside a field", "a\rb\tc\n", true, {{"ab", "c"}}},
      {"line of a CR", "h\n\r\nx\n", true, {{"h"}, {""}, {"x"}}},
      {"lone line break", "\n", true, {{""}}},
      {"lone CR", "\r", true, {{""}}},
      {"NUL bytes pass", std::string("a\0b\n", 4), true, {{std::string("a\0b", 3)}}},
      {"127-byte field", "h\n" + f127 + "\n", true, {{"h"}, {f127}}},
      {"127 bytes and CRs", "h\n\r" + f127.substr(0, 60) + "\r" + f127.substr(60) + "\r\n", true, {{"h"}, {f127}}},
      {"128-byte field", "h\n" + f128 + "\n", false, {{"h"}}},
      {"128-byte last field", "h\n" + f128, false, {{"h"}}},
      {"129-byte field", "h\n" + f129 + "\n", false, {{"h"}}},
      {"empty buffer", "", false, {}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    bool ok = false;
    EXPECT_EQ(parse(c.text, &ok), c.lines) << c.what;
    EXPECT_EQ(ok, c.ok) << c.what;
    // Only a field that grows past 128 bytes inside a line is reported.
    EXPECT_EQ(log.contains("ParseBuffer"), c.text.find(f129) != std::string::npos) << c.what;
  }
}

// CR and LF keep their own meaning even when chosen as the separator: with '\r' the text "a\rb" is
// the single field "ab", and with '\n' lines still end at LF while the tab becomes plain data.
TEST(CsvParser, OtherSeparators) {
  using Lines = std::vector<std::vector<std::string>>;
  const struct {
    const char* what;
    uint8_t separator;
    std::string text;
    Lines lines;
  } cases[] = {
      {"comma", ',', "a,b\tc\n1,,2\n", {{"a", "b\tc"}, {"1", "", "2"}}},
      {"CR is dropped, never a separator", '\r', "a\rb\n", {{"ab"}}},
      {"LF only ends lines", '\n', "a\tb\nc", {{"a\tb"}, {"c"}}},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(parse(c.text, &ok, c.separator), c.lines) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
}

// Each case is a table with one data row. A stack cell gives the number at its start: "7x" is 7
// and "x" is 0, and both rows are kept, while a result of -1 drops the row. A point needs two
// finite numbers with blanks between them; text after them or a missing closing parenthesis does
// not matter.
TEST(CsvLayer, CellsReadLikeTheCLibrary) {
  // Stack cells read as atoi reads them, points as "%lf %lf" reads them.
  const struct {
    const char* stack;
    // 0x10 reads as 16, 0x1p3 as 1 * 2^3 = 8, and "1e" without exponent digits as 1. A value too
    // small for a double, 1e-400, becomes 0 and is kept; one too large, 1e400, is not finite and
    // drops the point.
    const char* geometry;
    bool kept;
    int32_t code;
    double x, y;
  } cases[] = {
      {"7", "POINT(500 250)", true, 7, 500, 250},
      {" 7", "POINT(  1   2  )", true, 7, 1, 2},
      {"+7", "POINT(+1.5 -2)", true, 7, 1.5, -2},
      {"7x", "POINT(.5 -.5)", true, 7, 0.5, -0.5},
      {"x", "POINT(1 2 3)", true, 0, 1, 2},
      {"-0", "POINT(1 2junk)", true, 0, 1, 2},
      {"000000000042", "POINT(1 2", true, 42, 1, 2},
      {"3", "POINT(0x10 2)", true, 3, 16, 2},
      {"3", "POINT(0x1p3 1)", true, 3, 8, 1},
      {"3", "POINT(1e 2)", true, 3, 1, 2},
      {"3", "POINT(1\v2)", true, 3, 1, 2},
      {"3", "POINT(1e5 2E-3)", true, 3, 1e5, 2e-3},
      {"3", "POINT(12345678.123456789 -0.1)", true, 3, 12345678.123456789, -0.1},
      {"3", "POINT(1e-400 5)", true, 3, 0, 5},
      {"3", "POINT(4.9406564584124654e-324 0)", true, 3, 4.9406564584124654e-324, 0},
      {"3", "POINT(1,2)", false, 0, 0, 0},
      {"3", "POINT(infinity 0)", false, 0, 0, 0},
      {"3", "POINT(1e400 0)", false, 0, 0, 0},
      {"-1", "POINT(1 2)", false, 0, 0, 0},
      {" -1", "POINT(1 2)", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("stack\tgeometry\n") + c.stack + "\t" + c.geometry + "\n";
    auto data = parseCsvLayer(1, bytes(text), text.size());
    ASSERT_NE(data, nullptr) << c.stack << " " << c.geometry;
    ASSERT_EQ(data->getStackCount(), c.kept ? 1u : 0u) << c.stack << " " << c.geometry;
    if (!c.kept) continue;
    auto stack = data->getStackAt(0);
    EXPECT_EQ(stack->getCode(), c.code) << c.stack;
    EXPECT_EQ(stack->getGeometryAt(0)->getPoints()[0], Vector2<double>(c.x, c.y)) << c.geometry;
  }
}

TEST(CsvLayer, PointsOutsideTheWorldAreDroppedAndLogged) {
  // The limit is inclusive: points with both coordinates exactly at plus or minus edge stay, while
  // 20037508.35, less than 0.01 beyond it, is dropped.
  const double edge = 20037508.342789244;
  const struct {
    double x, y;
    bool kept;
  } cases[] = {
      {1.7e308, 0, false}, {-1.7e308, 0, false}, {0, 1e300, false},     {20037508.35, 0, false},
      {0, -2.1e7, false},  {edge, -edge, true},  {-edge, edge, true},   {0, 0, true},
  };
  for (const auto& c : cases) {
    // The longest text stays under 100 characters, as %.17g writes at most 24 for a double.
    // Seventeen significant digits also bring each double back exactly, which the cases at the
    // edge need.
    char text[160];
    std::snprintf(text, sizeof text, "stack\tgeometry\tname\n3\tPOINT(%.17g %.17g)\tA\n5\tPOINT(10 20)\tB\n", c.x,
                  c.y);
    LogCapture log;
    auto data = parseCsvLayer(1, bytes(text), std::strlen(text));
    ASSERT_NE(data, nullptr) << text;
    // The good row of the other stack stays either way, and its index finds it.
    ASSERT_EQ(data->getStackCount(), c.kept ? 2u : 1u) << text;
    // The row of stack 5 is second in the text, so its stack is the last: index 1 when the first
    // row is kept, index 0 when it is dropped.
    auto last = data->getStackAt(data->getStackCount() - 1);
    EXPECT_EQ(last->getCode(), 5);
    // The box values are x min, x max, y max, y min. The result lists geometry indexes inside the
    // stack, not row numbers.
    EXPECT_EQ(last->query({0, 100, 100, 0}), std::vector<uint32_t>{0});
    if (c.kept) {
      EXPECT_EQ(data->getStackAt(0)->query({-edge, edge, edge, -edge}), std::vector<uint32_t>{0});
    }
    EXPECT_EQ(log.contains("outside the world"), !c.kept) << text;
  }
}

TEST(CsvLayer, RowsBecomePointsByStack) {
  // The second row is short, which is allowed: it has no grade cell. The third leaves its first
  // geometry cell empty and takes its point from the second one.
  const std::string text =
      "stack\tgeometry\tname\tgeometry\tgrade\n"
      "3\tPOINT(0 0)\tA\tPOINT(500 250)\t2\n"
      "1\tPOINT(1 1)\tB\tPOINT(10 20)\n"
      "3\t\tC\tPOINT(30 40)\t\n";
  auto data = parseCsvLayer(42, bytes(text), text.size());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->getLayerId(), 42u);
  ASSERT_EQ(data->getStackCount(), 2u);
  // Stacks stand in order of first appearance, not by code: 3 comes before 1, and the third row
  // joins the existing stack 3.
  auto three = data->getStackAt(0), one = data->getStackAt(1);
  EXPECT_EQ(three->getCode(), 3);
  EXPECT_EQ(one->getCode(), 1);
  ASSERT_EQ(three->getGeometryCount(), 2u);
  auto first = three->getGeometryAt(0);
  EXPECT_EQ(first->getPoints()[0], Vector2<double>(500, 250));  // the second "geometry" column wins
  const PropertyMap& p = first->getProperties();
  EXPECT_EQ(std::get<std::string>(p.at("name")), "A");
  EXPECT_EQ(std::get<uint32_t>(p.at("grade")), 2u);  // typed like the tile key
  EXPECT_EQ(p.count("stack"), 0u);
  EXPECT_EQ(three->getGeometryAt(1)->getProperties().count("grade"), 0u);  // empty cells store nothing
  EXPECT_EQ(three->query({400, 600, 300, 200}), std::vector<uint32_t>{0});
  // The box spans x 30 to 500 and y 40 to 250, so (500, 250) and (30, 40) lie exactly on its
  // corners, and both are found.
  EXPECT_EQ(three->query({30, 500, 250, 40}).size(), 2u);  // touching boxes count
  // A point has neither parts nor triangles, and asking for them throws instead of giving an empty
  // list.
  EXPECT_THROW(first->getPartSizes(), std::logic_error);
  EXPECT_THROW(first->getTriangleIndices(), std::logic_error);
}

// Repeated property columns follow the opposite rule to repeated geometry columns: the first value
// that gets stored stays. In the first row "first" beats "second"; in the second row the empty
// cell stores nothing, so "only" is taken.
TEST(CsvLayer, RepeatedPropertyColumnsKeepTheFirstStoredValueAndOutliveTheDataSet) {
  const std::string text =
      "stack\tgeometry\tname\tname\tstart_date\tstart_date\tnot_a_key\n"
      "3\tPOINT(1 2)\tfirst\tsecond\tno date\t2024-03-01\tz\n"
      "3\tPOINT(3 4)\t\tonly\t\t\t\n"
      "3\tLINESTRING(1 2)\tdropped\tdropped\t2024-03-02\t\t\n"
      "4\tPOINT(5 6)\tlast\n";
  auto data = parseCsvLayer(1, bytes(text), text.size());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->getStackCount(), 2u);
  auto three = data->getStackAt(0);
  ASSERT_EQ(three->getGeometryCount(), 2u);
  PropertyMap first = three->getGeometryAt(0)->getProperties();
  PropertyMap second = three->getGeometryAt(1)->getProperties();
  PropertyMap last = data->getStackAt(1)->getGeometryAt(0)->getProperties();
  // Copies taken, the data set goes: the copies keep their own entries.
  three.reset();
  data.reset();
  EXPECT_EQ(std::get<std::string>(first.at("name")), "first");
  // A value the key's decoder refuses stores nothing, so the next column's value is taken.
  EXPECT_EQ(first.count("start_date"), 1u);
  // A column whose name is no known key is ignored, so just name and start_date remain.
  EXPECT_EQ(first.count("not_a_key"), 0u);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(std::get<std::string>(second.at("name")), "only");
  EXPECT_EQ(second.size(), 1u);
  // The dropped row's properties are not left to the next point.
  EXPECT_EQ(std::get<std::string>(last.at("name")), "last");
  // The dropped LINESTRING row had a valid start_date; a size of 1 shows that it did not reach
  // this point.
  EXPECT_EQ(last.size(), 1u);
}

// Dropped rows fall into two groups: geometry text that cannot be read as a point is logged, while
// a row with an empty geometry or stack cell, or with stack -1, is skipped silently.
TEST(CsvLayer, BadRowsAreDropped) {
  const struct {
    const char* what;
    std::string row;
    bool kept;
    bool logged;
    const char* end = "\n";
  } cases[] = {
      {"good", "7\tPOINT(500 250)\tA", true, false},
      {"good without a final line break", "7\tPOINT(500 250)\tA", true, false, ""},
      {"blank before the parenthesis", "7\tPOINT (1 2)\tA", false, true},
      {"one number", "7\tPOINT(1)\tA", false, true},
      {"no numbers", "7\tPOINT()\tA", false, true},
      {"not finite", "7\tPOINT(nan 2)\tA", false, true},
      {"another kind", "7\tLINESTRING(1 2, 3 4)\tA", false, true},
      {"no geometry", "7\t\tA", false, false},
      {"no stack", "\tPOINT(1 2)\tA", false, false},
      {"stack -1", "-1\tPOINT(1 2)\tA", false, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const std::string text = std::string("stack\tgeometry\tname\n") + c.row + c.end;
    auto data = parseCsvLayer(1, bytes(text), text.size());
    ASSERT_NE(data, nullptr) << c.what;
    EXPECT_EQ(data->getStackCount(), c.kept ? 1u : 0u) << c.what;
    if (c.kept) {
      auto g = data->getStackAt(0)->getGeometryAt(0);
      EXPECT_EQ(std::get<std::string>(g->getProperties().at("name")), "A") << c.what;
    }
    EXPECT_EQ(log.contains("paresGeometry") || log.contains("bad point"), c.logged) << c.what;
  }
  // Empty input gives null, unlike a table with a header and no good row, which gives a data set
  // with zero stacks.
  EXPECT_EQ(parseCsvLayer(1, bytes(std::string("")), 0), nullptr);
}

}  // namespace
}  // namespace qel::test
