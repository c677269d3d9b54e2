#include "MapEngine/Tile/TilePropertyDecoder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/TimeUtil.h"

namespace qel {
namespace {

// The C number readers need a terminated text: short values are copied to the stack.
class TerminatedText {
 public:
  explicit TerminatedText(std::string_view text) {
    if (text.size() < sizeof buffer_) {
      text.copy(buffer_, text.size());
      buffer_[text.size()] = '\0';
      p_ = buffer_;
    } else {
      long_.assign(text);
      p_ = long_.c_str();
    }
  }
  const char* c_str() const { return p_; }

 private:
  char buffer_[64];
  std::string long_;
  const char* p_;
};

// Most values are a few plain digits; those read the same as strtol/strtoul
// would read them, without the copy and the locale-aware scan.
bool plainDigits(std::string_view value, uint32_t& out) {
  if (value.empty() || value.size() > 9) return false;
  uint32_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  out = v;
  return true;
}

// Plain decimals ("12.5", "-3", "0.25") of at most 15 digits: the digits read as an
// integer and the power of ten to divide by are both exact doubles, so the one
// correctly rounded division gives the value strtod gives.
bool plainDecimal(std::string_view value, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  bool negative = false;
  if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
    negative = value[0] == '-';
    i = 1;
  }
  uint64_t digits = 0;
  unsigned count = 0, decimals = 0;
  bool point = false;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    if (c >= '0' && c <= '9') {
      if (++count > 15) return false;
      digits = digits * 10 + uint64_t(c - '0');
      decimals += point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  const double d = double(digits) / kPowers[decimals];
  out = negative ? -d : d;
  return true;
}

double readDecimal(std::string_view value) {
  double d;
  if (plainDecimal(value, d)) return d;
  return std::strtod(TerminatedText(value).c_str(), nullptr);
}

bool decodeInt(std::string_view value, PropertyValue& out) {
  uint32_t digits;
  if (plainDigits(value, digits)) {
    out = static_cast<int32_t>(digits);
    return true;
  }
  long v = std::strtol(TerminatedText(value).c_str(), nullptr, 10);
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
  return true;
}

bool decodeUnsigned(std::string_view value, PropertyValue& out) {
  uint32_t digits;
  if (plainDigits(value, digits)) {
    out = digits;
    return true;
  }
  unsigned long v = std::strtoul(TerminatedText(value).c_str(), nullptr, 10);
  out = static_cast<uint32_t>(v);
  return true;
}

bool decodeUnsignedFromDecimal(std::string_view value, PropertyValue& out) {
  const double d = readDecimal(value);
  uint32_t v;
  if (std::isnan(d) || d <= 0)
    v = 0;
  else if (d >= 4294967296.0)
    v = 4294967295u;
  else
    v = static_cast<uint32_t>(d);
  out = v;
  return true;
}

bool decodeReal(std::string_view value, PropertyValue& out) {
  out = readDecimal(value);
  return true;
}

bool decodeText(std::string_view value, PropertyValue& out) {
  out.emplace<std::string>(value);
  return true;
}

bool decodeDate(std::string_view value, PropertyValue& out) {
  if (auto t = parseDateText(value)) {
    out = *t;
    return true;
  }
  return false;
}

// Open addressing over a cheap hash of the key bytes: keys are looked up once
// per property of every feature, so this stays off the allocator and short.
class DecoderTable {
 public:
  DecoderTable() {
    for (const char* k : {"bd_floor", "code", "subCode", "categoryLargeId", "categoryMediumId", "categorySmallId",
                          "categoryDetailId", "dir", "type", "ROAD_CATE", "LINK_CATE", "LINK_FACIL", "999", "3d",
                          "touch"})
      add(k, &decodeInt);
    for (const char* k : {"id", "grade", "krvlink", "ol_type", "style_code", "minLevel", "maxLevel"})
      add(k, &decodeUnsigned);
    add("pos_id", &decodeUnsignedFromDecimal);
    for (const char* k : {"angle", "scaleX", "scaleY", "scaleZ"}) add(k, &decodeReal);
    for (const char* k : {"name", "text", "context", "style", "resource", "poi_icon", "landmark_icon", "name1",
                          "name2", "model", "group", "p_code", "do_name", "gu_name", "pid", "pkey"})
      add(k, &decodeText);
    for (const char* k : {"start_date", "end_date"}) add(k, &decodeDate);
  }

  const PropertyDecoder* find(std::string_view key) const {
    for (size_t i = hash(key) & kMask;; i = (i + 1) & kMask) {
      const PropertyDecoder& d = slots_[i];
      if (d.decode == nullptr) return nullptr;
      if (d.key == key) return &d;
    }
  }

 private:
  static constexpr size_t kSlots = 128;  // more than twice the keys: probes stay short
  static constexpr size_t kMask = kSlots - 1;

  // The length and three of the bytes tell the table's keys apart well enough (at
  // most four probes), at a fraction of the cost of hashing every byte.
  static size_t hash(std::string_view key) {
    const size_t n = key.size();
    if (n == 0) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(key.data());
    uint32_t h = uint32_t(n);
    h = h * 31 + b[0];
    h = h * 31 + b[n - 1];
    h = h * 31 + b[n / 2];
    return (h * 2654435761u) >> 25;
  }
  void add(const char* key, bool (*decode)(std::string_view, PropertyValue&)) {
    size_t i = hash(key) & kMask;
    while (slots_[i].decode != nullptr) i = (i + 1) & kMask;
    slots_[i] = PropertyDecoder{key, decode};
  }

  PropertyDecoder slots_[kSlots] = {};
};

const DecoderTable& decoderTable() {
  static const DecoderTable table;
  return table;
}

template <bool (*Decode)(std::string_view, PropertyValue&)>
void storeDecoded(std::string_view key, std::string_view value, PropertyMap& map) {
  PropertyValue v;
  if (Decode(value, v)) map.try_emplace(key, std::move(v));
}

void decodeIgnore(std::string_view, std::string_view, PropertyMap&) {}

}  // namespace

const PropertyDecoder* findPropertyDecoder(std::string_view key) { return decoderTable().find(key); }

PropertyFn getPropertyFn(std::string_view key) {
  const PropertyDecoder* d = findPropertyDecoder(key);
  if (d == nullptr) return &decodeIgnore;
  if (d->decode == &decodeInt) return &storeDecoded<decodeInt>;
  if (d->decode == &decodeUnsigned) return &storeDecoded<decodeUnsigned>;
  if (d->decode == &decodeUnsignedFromDecimal) return &storeDecoded<decodeUnsignedFromDecimal>;
  if (d->decode == &decodeReal) return &storeDecoded<decodeReal>;
  if (d->decode == &decodeText) return &storeDecoded<decodeText>;
  return &storeDecoded<decodeDate>;
}

void getPropertyValue(std::string_view key, std::string_view value, PropertyMap& map) {
  if (map.find(key) != map.end()) return;
  getPropertyFn(key)(key, value, map);
}

}  // namespace qel
