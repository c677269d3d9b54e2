/*
 * Turns one stack style into the styles that features are drawn with. The constructor scales the
 * default style once; getStyle then builds a key from the layer, the stack code and those feature
 * properties that the stack style tests, and asks the shared feature style cache for it. On a miss
 * the cache calls back, and the matching rule's style is copied and scaled, or the default is
 * used.
 */
#include "MapEngine/MapViewEngine/QELStackStyle.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "base/Log.h"

namespace qel {
namespace {

// Drops the fraction and keeps the low eight bits: 3 at 1.5 gives 4, and 200 at 2 gives 144. The
// step through int64_t keeps the float conversion defined for products above 255.
uint8_t scaleByte(uint8_t v, float f) {
  return static_cast<uint8_t>(static_cast<int64_t>(static_cast<float>(v) * f) & 0xff);
}

void appendNumber(std::string& out, uint64_t v) {
  // The largest uint64_t has 20 digits, so to_chars always has room here and its error code needs
  // no check.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

// Writes tag, length, colon and text, so the name "kind" becomes k4:kind. Because the length comes
// first, a text may itself hold colons or tags without being taken for the next field.
void appendField(std::string& out, char tag, const char* text, size_t size) {
  out += tag;
  appendNumber(out, size);
  out += ':';
  out.append(text, size);
}

void appendField(std::string& out, char tag, const std::string& text) { appendField(out, tag, text.data(), text.size()); }

template <typename Int>
void appendIntField(std::string& out, char tag, Int v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  appendField(out, tag, buf, static_cast<size_t>(end - buf));
}

}  // namespace

QELStackStyle::QELStackStyle(const StackStyle* stackStyle, const MapStyle* mapStyle, FeatureStyleCache* featureStyles,
                             float scale)
    : stackStyle_(stackStyle),
      mapStyle_(mapStyle),
      featureStyles_(featureStyles),
      translucent_(stackStyle ? stackStyle->isTranslucent() : false),
      dashed_(stackStyle ? stackStyle->isDashed() : false),
      scale_(scale) {
  // Without a default style defaultStyle_ stays empty, and getStyle can then return null.
  const STYLE_INFO* def = stackStyle_ ? stackStyle_->getDefaultStyle() : nullptr;
  if (def) {
    defaultStyle_ = scaleStyle(def, scale_);
  } else {
    logAssertion("src/MapEngine/MapViewEngine/QELStackStyle", "QELStackStyle", 24);
  }
  (void)mapStyle_;
}

std::shared_ptr<STYLE_INFO> QELStackStyle::scaleStyle(const STYLE_INFO* style, float f) {
  if (!style) return nullptr;
  // The copy constructor also copies id, so a scaled style keeps the id of its source.
  auto s = std::make_shared<STYLE_INFO>(*style);
  s->strokeWidth *= f;
  s->buffer *= f;
  s->fontWeight *= f;
  s->fontSize *= f;
  s->labelStrokeWidth *= f;
  s->iconOffsetX *= f;
  s->iconOffsetY *= f;
  s->iconWidth *= f;
  s->iconHeight *= f;
  for (uint8_t& d : s->strokeDashArray) d = scaleByte(d, f);
  s->strokeDashOffset = scaleByte(s->strokeDashOffset, f);
  // Gaps that are NaN stay NaN when multiplied, so the unset mark survives scaling. The justify
  // value is not scaled.
  for (LabelPlacement& p : s->placements) {
    p.offsetX *= f;
    p.offsetY *= f;
    p.gapLeft *= f;
    p.gapTop *= f;
    p.gapRight *= f;
    p.gapBottom *= f;
  }
  return s;
}

// Each present property adds its name and a typed, length-prefixed value, so
// two different property sets never share a key.
std::string QELStackStyle::propertyKeyText(const StackStyle& stackStyle, const PropertyMap& properties) {
  std::string out;
  appendPropertyKeyText(stackStyle, properties, out);
  return out;
}

void QELStackStyle::appendPropertyKeyText(const StackStyle& stackStyle, const PropertyMap& properties, std::string& out) {
  char buf[64];
  // Walks the tested names, not the feature's own map, so features that differ only in untested
  // properties get the same key and share one style.
  for (const std::string& name : stackStyle.getPropertyKeys()) {
    auto it = properties.find(name);
    if (it == properties.end()) continue;
    appendField(out, 'k', name);
    const PropertyValue& v = it->second;
    switch (v.index()) {
      case kPropertyInt32: appendIntField(out, 'i', std::get<int32_t>(v)); break;
      case kPropertyUInt32: appendIntField(out, 'u', std::get<uint32_t>(v)); break;
      case kPropertyDouble: {
        // Hexadecimal floating-point text is exact, so two doubles that differ slightly do not
        // fall together as they could with rounded decimals.
        int n = std::snprintf(buf, sizeof buf, "%a", std::get<double>(v));
        appendField(out, 'd', buf, n > 0 ? static_cast<size_t>(n) : 0);
        break;
      }
      case kPropertyBool: appendField(out, 'b', std::get<bool>(v) ? "1" : "0", 1); break;
      case kPropertyString: appendField(out, 's', std::get<std::string>(v)); break;
      case kPropertyTime: appendIntField(out, 't', std::get<PropertyTime>(v).time_since_epoch().count()); break;
      default: appendField(out, 'n', "", 0); break;
    }
  }
}

std::shared_ptr<const STYLE_INFO> QELStackStyle::getStyle(const PropertyMap& properties) const {
  if (!stackStyle_ || !featureStyles_) return defaultStyle_;
  // The key is built in a buffer kept per thread, so a hit allocates nothing; the
  // cache copies it only when it adds an entry.
  thread_local FeatureStyleKey key;
  // The scale is not part of the key; all entries of one feature style cache must therefore come
  // from stack styles of the same scale.
  key.layerId = stackStyle_->getLayerId();
  key.stackCode = stackStyle_->getStackCode();
  key.propertyKeyText.clear();
  appendPropertyKeyText(*stackStyle_, properties, key.propertyKeyText);
  return featureStyles_->getOrResolve(key, [&]() -> std::shared_ptr<const STYLE_INFO> {
    const StyleRule* rule = stackStyle_->findRule(&properties);
    if (rule) return scaleStyle(rule->getStyle(), scale_);
    return defaultStyle_;
  });
}

}  // namespace qel
