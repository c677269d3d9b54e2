/*
 * Turns the JSON text of a style configuration into MapStyle objects. Control runs from
 * loadStyleConfigFile through parseStyleConfig, parseMapStyle and parseStyleRule down to the
 * geometry, label, icon and poi readers, which write into one STYLE_INFO per rule. The small read
 * helpers mostly leave a field untouched when its member is missing, so the defaults of STYLE_INFO
 * show through. A malformed rule, layer or stack discards its whole map style, while the other
 * styles of the array are still read.
 */
#include "MapEngine/MapViewEngine/StyleConfigurationParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "MCL/parser/JsonReader.h"
#include "MapEngine/Util/ColorUtil.h"
#include "MapEngine/Util/LineCapKind.h"
#include "MapEngine/Util/LineJoinKind.h"
#include "base/Log.h"
#include "base/qel_file_linux.h"

namespace qel {
namespace {

const char* kParserTag = "StyleConfigurationParser";

// The fallback is an empty text, so callers cannot tell a missing member from an empty one and
// treat both as not given.
std::string str(const rapidjson::Value& obj, const char* name) { return getJsonString(obj, name, ""); }

// A number: atof of a non-empty text; an empty text leaves the field.
void readNumber(const rapidjson::Value& obj, const char* name, float& field) {
  std::string t = str(obj, name);
  if (!t.empty()) field = static_cast<float>(std::atof(t.c_str()));
}

// atoi stops at the first character that is not part of a whole number, so "12.9" stores 12. The
// result is then cast to the field's own type.
template <typename Int>
void readInteger(const rapidjson::Value& obj, const char* name, Int& field) {
  std::string t = str(obj, name);
  if (!t.empty()) field = static_cast<Int>(std::atoi(t.c_str()));
}

struct Keyword {
  const char* word;
  int32_t value;
};

// N is deduced from the table, which lets callers pass a braced list in place. The match is exact
// and case-sensitive, and a missing or unknown word leaves the field at its earlier value.
template <size_t N>
void readKeyword(const rapidjson::Value& obj, const char* name, const Keyword (&words)[N], int32_t& field) {
  std::string t = str(obj, name);
  for (const Keyword& k : words) {
    if (t == k.word) {
      field = k.value;
      return;
    }
  }
}

// Splits at the first colon only: "a:b:c" gives package "a" and item "b:c". Without a colon both
// outputs keep their values, so they change together or not at all.
void readPackageReference(const rapidjson::Value& obj, const char* name, std::string& package, std::string& item) {
  std::string t = str(obj, name);
  auto colon = t.find(':');
  if (colon == std::string::npos) return;
  package = t.substr(0, colon);
  item = t.substr(colon + 1);
}

// The member names are parameters because label and icon objects carry a "poi-" prefix that the
// poi object lacks, yet all three write the same fields. The upright flag can only be switched off
// here, so a later object cannot turn it back on.
void readOrientation(const rapidjson::Value& obj, const char* upright, const char* rotation, const char* pitch,
                     STYLE_INFO& s) {
  if (str(obj, upright) == "false") s.keepUpright = false;
  std::string r = str(obj, rotation);
  if (!r.empty()) s.rotationAlignment = r;
  std::string p = str(obj, pitch);
  if (!p.empty()) s.pitchAlignment = p;
}

// The style readers return early on an empty object, so {} has the same effect as leaving the
// member out.
bool isNonEmptyObject(const rapidjson::Value& v) { return v.IsObject() && v.MemberCount() > 0; }

const Keyword kAlignX[] = {{"left", kAlignLeft}, {"center", kAlignCenter}, {"right", kAlignRight}};
const Keyword kAlignY[] = {{"top", kAlignTop}, {"mid", kAlignMid}, {"bottom", kAlignBottom}};

// Unlike readNumber, this returns the value, for arguments that have no field to keep. The
// fallback covers only an empty text; text that atof cannot read gives 0.
float readFloatOr(const rapidjson::Value& obj, const char* name, float fallback) {
  std::string t = str(obj, name);
  return t.empty() ? fallback : static_cast<float>(std::atof(t.c_str()));
}

// Layer ids and stack codes are read like strtoul in base 10, cut to 32 bits.
uint32_t readCode(const char* text) {
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

const rapidjson::Value* member(const rapidjson::Value& obj, const char* name) { return findJsonMember(obj, name); }

}  // namespace

// Each piece between commas becomes one byte, so "10,5" gives {10, 5} and an empty piece gives 0.
// Old contents are dropped only once there is text to replace them.
void parseDashArray(const std::string& text, std::vector<uint8_t>& out) {
  if (text.empty()) return;
  out.clear();
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Pieces after the fourth are still walked over but not stored: "1,2,3,4,5" leaves {1, 2, 3,
    // 4}.
    if (out.size() < 4) out.push_back(static_cast<uint8_t>(std::atoi(piece.c_str())));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// Fills the line and area fields of the style. Most members overwrite a field only when present,
// so the order of the reads does not matter.
void parseGeometryStyle(STYLE_INFO& s, const rapidjson::Value& g) {
  if (!isNonEmptyObject(g)) return;
  // The fill and stroke colours are assigned even when the member is missing, and then take what
  // parseStyleColor makes of an empty text. The wall colour below is tested first and keeps its
  // default.
  s.fillColor = parseStyleColor(str(g, "fill"));
  readNumber(g, "fill-opacity", s.fillOpacity);
  readKeyword(g, "fill-rule", {{"nonzero", 0}, {"evenodd", 1}}, s.fillRule);
  s.strokeColor = parseStyleColor(str(g, "stroke"));
  parseDashArray(str(g, "stroke-dasharray"), s.strokeDashArray);
  readInteger(g, "stroke-dashoffset", s.strokeDashOffset);
  readKeyword(g, "stroke-linecap", {{"butt", kLineCapButt}, {"round", kLineCapRound}, {"square", kLineCapSquare}},
              s.strokeLineCap);
  readKeyword(g, "stroke-linejoin", {{"miter", kLineJoinMiter}, {"round", kLineJoinRound}, {"bevel", kLineJoinBevel}},
              s.strokeLineJoin);
  readNumber(g, "stroke-miterlimt", s.strokeMiterLimit);
  readNumber(g, "stroke-opacity", s.strokeOpacity);
  readNumber(g, "stroke-width", s.strokeWidth);
  readNumber(g, "model-opacity", s.modelOpacity);
  std::string wall = str(g, "model-wall-color");
  if (!wall.empty()) s.modelWallColor = parseStyleColor(wall);
  readNumber(g, "model-wall-opacity", s.modelWallOpacity);
  readNumber(g, "buffer", s.buffer);
  if (str(g, "display") == "off") s.display = false;
  parseDashArray(str(g, "geo-dasharray"), s.geoDashArray);
  readNumber(g, "geo-bufferWidth", s.geoBufferWidth);
  readPackageReference(g, "stroke-pattern-icon", s.strokePatternPackage, s.strokePatternIcon);
}

// Fills the text fields, the shared orientation fields and the list of placements. Label colours
// and opacities have fields of their own, so they do not disturb those set from the geometry
// object.
void parseLabelStyle(STYLE_INFO& s, const rapidjson::Value& l) {
  if (!isNonEmptyObject(l)) return;
  readKeyword(l, "font-style", {{"normal", 1}, {"italic", 2}, {"oblique", 3}}, s.fontStyle);
  readKeyword(l, "font-variant", {{"normal", 0}, {"small-caps", 1}}, s.fontVariant);
  // The weight is parsed as a whole number although its field is a float: "650.7" is stored as
  // 650.
  std::string weight = str(l, "font-weight");
  if (!weight.empty()) s.fontWeight = static_cast<float>(std::atoi(weight.c_str()));
  readKeyword(l, "font-stretch",
              {{"ultra-condensed", 0}, {"extra-condensed", 1}, {"condensed", 2}, {"semi-condensed", 3},
               {"semi-expanded", 4}, {"expanded", 5}, {"extra-expanded", 6}, {"ultra-expanded", 7}},
              s.fontStretch);
  readNumber(l, "font-size", s.fontSize);
  s.labelFillColor = parseStyleColor(str(l, "fill"));
  readNumber(l, "fill-opacity", s.labelFillOpacity);
  s.labelStrokeColor = parseStyleColor(str(l, "stroke"));
  readNumber(l, "stroke-opacity", s.labelStrokeOpacity);
  readNumber(l, "stroke-width", s.labelStrokeWidth);
  if (str(l, "display") == "off") s.labelDisplay = false;
  std::string policy = str(l, "scale-policy");
  if (policy == "blocked") s.labelScaleBlocked = true;
  if (policy == "icon") s.labelScaleWithIcon = true;
  // Assigned in both cases, so anything but "true" switches the level range off. The two levels
  // are read only when it is on and otherwise keep their defaults.
  s.styleLevelEnabled = str(l, "enable-style-level") == "true";
  if (s.styleLevelEnabled) {
    readInteger(l, "max-level", s.maxLevel);
    readInteger(l, "min-level", s.minLevel);
  }
  readOrientation(l, "poi-keep-upright", "poi-rotation-alignment", "poi-pitch-alignment", s);
  if (const rapidjson::Value* placement = member(l, "placement")) parseLabelPlacements(s, *placement);
  // Reached only for an object with members; with a missing or empty label the flag keeps its
  // initial value. parseIconStyle treats iconFlag the same way.
  s.labelFlag = false;
}

// Appends one placement per object and keeps the order of the array. Existing placements are not
// cleared.
void parseLabelPlacements(STYLE_INFO& s, const rapidjson::Value& value) {
  if (!value.IsArray()) return;
  // NaN marks a gap that was not given, which keeps it apart from a gap of 0. Offsets need no such
  // mark and fall back to 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& e : value.GetArray()) {
    if (!e.IsObject()) continue;  // an entry that is not an object is skipped
    int32_t ax = 0, ay = 0;
    readKeyword(e, "align-x", kAlignX, ax);
    readKeyword(e, "align-y", kAlignY, ay);
    std::string gapRight = str(e, "gap-right");
    float justify = nan;
    if (gapRight == "left") justify = 0.0f;
    else if (gapRight == "center") justify = 0.5f;
    else if (gapRight == "right") justify = 1.0f;
    s.placements.emplace_back(ax, ay, readFloatOr(e, "offset-x", 0.0f), readFloatOr(e, "offset-y", 0.0f),
                              readFloatOr(e, "gap-left", nan), readFloatOr(e, "gap-top", nan),
                              readFloatOr(e, "gap-right", nan), readFloatOr(e, "gap-bottom", nan), justify);
  }
}

// Fills the icon fields. It shares the alignment words with the label placements, but here an
// unknown word keeps the style's default instead of 0.
void parseIconStyle(STYLE_INFO& s, const rapidjson::Value& i) {
  if (!isNonEmptyObject(i)) return;
  readPackageReference(i, "icon", s.iconPackage, s.iconName);
  readKeyword(i, "align-x", kAlignX, s.iconAlignX);
  readKeyword(i, "align-y", kAlignY, s.iconAlignY);
  readNumber(i, "offset-x", s.iconOffsetX);
  readNumber(i, "offset-y", s.iconOffsetY);
  readNumber(i, "width", s.iconWidth);
  readNumber(i, "height", s.iconHeight);
  s.iconDisplay = str(i, "display") != "off";
  if (str(i, "scale-policy") == "blocked") s.iconScaleBlocked = true;
  readOrientation(i, "poi-keep-upright", "poi-rotation-alignment", "poi-pitch-alignment", s);
  s.iconFlag = false;
}

void parsePoiStyle(STYLE_INFO& s, const rapidjson::Value& p) {
  if (!isNonEmptyObject(p)) return;
  readOrientation(p, "keep-upright", "rotation-alignment", "pitch-alignment", s);
}

// Returns null only when the value is not an object; missing members just leave defaults.
// propertyNames comes from the caller because all rules of one stack share a single set.
std::unique_ptr<StyleRule> parseStyleRule(const rapidjson::Value& rule, std::set<std::string>& propertyNames) {
  if (!rule.IsObject()) return nullptr;
  // A rule without a priority gets 9999, which sorts it behind rules with smaller numbers.
  uint32_t priority = getJsonUint(rule, "priority", 9999);
  StyleCondition condition = compileStyleCondition(str(rule, "condition"), propertyNames);
  STYLE_INFO style;
  // The order matters for the orientation fields: label, icon and poi all write them, so the
  // alignment given by the last of these wins.
  if (const rapidjson::Value* v = member(rule, "geometry")) parseGeometryStyle(style, *v);
  if (const rapidjson::Value* v = member(rule, "label")) parseLabelStyle(style, *v);
  if (const rapidjson::Value* v = member(rule, "icon")) parseIconStyle(style, *v);
  if (const rapidjson::Value* v = member(rule, "poi")) parsePoiStyle(style, *v);
  return createStyleRule(priority, std::move(condition), std::move(style));
}

// Builds one style, or returns null if the name, type or "styles" object is missing or any layer,
// stack or rule is malformed. Everything is gathered in d first, so a failure leaves nothing half
// built.
std::unique_ptr<MapStyle> parseMapStyle(const rapidjson::Value& element) {
  if (!element.IsObject()) return nullptr;
  auto d = std::make_unique<MapStylePrivate>();
  d->name = str(element, "style");
  d->type = str(element, "type");
  if (d->name.empty() || d->type.empty()) return nullptr;

  if (const rapidjson::Value* props = member(element, "properties")) {
    if (props->IsObject()) {
      // Values that are not strings are skipped. Explicit lengths keep any zero characters inside
      // a name or value.
      for (const auto& m : props->GetObject()) {
        if (m.value.IsString())
          d->properties[std::string(m.name.GetString(), m.name.GetStringLength())] =
              std::string(m.value.GetString(), m.value.GetStringLength());
      }
    }
    auto it = d->properties.find("replaceLandmarkPackageCode");
    if (it != d->properties.end()) {
      const std::string& text = it->second;
      size_t start = 0;
      // start may equal the size after a trailing comma; substr then yields an empty piece, which
      // is skipped. "a,,b" therefore adds only "a" and "b".
      while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) d->replacer.addMapping(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }

  const rapidjson::Value* styles = member(element, "styles");
  if (!styles || !styles->IsObject()) return nullptr;
  for (const auto& layer : styles->GetObject()) {
    // A name without leading digits reads as 0, so the test below rejects it along with a real 0.
    // The stack codes follow the same rule.
    uint32_t layerId = readCode(layer.name.GetString());
    if (layerId == 0 || !layer.value.IsObject()) return nullptr;
    for (const auto& stack : layer.value.GetObject()) {
      uint32_t stackCode = readCode(stack.name.GetString());
      if (stackCode == 0 || !stack.value.IsArray()) return nullptr;
      // An empty stack is accepted but stores nothing, which also guarantees that rules.back()
      // further down has an element.
      if (stack.value.Empty()) continue;
      // Collected afresh for each stack. The set removes duplicates and sorts, so the keys made
      // from it are unique and in order.
      std::set<std::string> names;
      std::vector<std::unique_ptr<StyleRule>> rules;
      bool translucent = false;
      for (const auto& r : stack.value.GetArray()) {
        std::unique_ptr<StyleRule> rule = parseStyleRule(r, names);
        if (!rule) return nullptr;
        const STYLE_INFO* s = rule->getStyle();
        // One rule with a fill or stroke opacity other than exactly 1 marks the whole stack. The
        // negated equality makes NaN count as translucent too.
        if (!(s->fillOpacity == 1.0f) || !(s->strokeOpacity == 1.0f)) translucent = true;
        rules.push_back(std::move(rule));
      }
      // Ascending by priority, with ties in file order: priorities 9999, 5, 5 become first 5,
      // second 5, 9999.
      std::stable_sort(rules.begin(), rules.end(),
                       [](const auto& a, const auto& b) { return a->getPriority() < b->getPriority(); });
      // The rule with the largest priority number, and the last in the file among equals. The
      // pointer stays valid when the vector is moved, since the rules themselves stay where they
      // are on the heap.
      const StyleRule* defaultRule = rules.back().get();
      std::vector<std::string> keys(names.begin(), names.end());
      StackStyleKey key{layerId, stackCode};
      // Different names can read as the same number, such as "7" and "07", so one pair can turn up
      // twice.
      if (d->stackStyles.count(key)) continue;  // the first element for a pair stays
      d->stackStyles.emplace(key, createStackStyle(layerId, stackCode, std::move(rules), std::move(keys),
                                                   defaultRule, translucent));
    }
  }
  return std::make_unique<MapStyle>(std::move(d));
}

// Appends to out and returns false only for a parse error or a root that is not an array. Elements
// that parseMapStyle refuses are dropped silently, so true can come with no style added.
bool parseStyleConfig(const std::string& text, std::vector<std::unique_ptr<MapStyle>>& out) {
  rapidjson::Document doc;
  doc.Parse<kJsonParseFlags>(text.c_str(), text.size());
  if (doc.HasParseError()) {
    logError(kParserTag, "failed to parse style config!");
    return false;
  }
  if (!doc.IsArray()) {
    logError(kParserTag, "root is not an array.");
    return false;
  }
  for (const auto& element : doc.GetArray()) {
    if (std::unique_ptr<MapStyle> style = parseMapStyle(element)) out.push_back(std::move(style));
  }
  return true;
}

// Reads the whole file into memory and passes it on. An empty file gives an empty text, which the
// JSON parser reports as an error, so the result is false.
bool loadStyleConfigFile(const std::string& path, std::vector<std::unique_ptr<MapStyle>>& out) {
  CQelFile file;
  if (!file.open(path.c_str(), CQelFile::kRead)) {
    logError(kParserTag, "failed to open style config: %s", path.c_str());
    return false;
  }
  std::string text(static_cast<size_t>(file.getSize() > 0 ? file.getSize() : 0), '\0');
  size_t got = text.empty() ? 0 : file.read(&text[0], text.size());
  file.close();
  // Cuts the buffer to the bytes really read; after a short read the zero padding would otherwise
  // reach the parser.
  text.resize(got);
  return parseStyleConfig(text, out);
}

}  // namespace qel
