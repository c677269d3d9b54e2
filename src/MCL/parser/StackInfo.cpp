/*
 * Reads a layer's stacks from JSON into StackInfo objects, which offer no setters. parseStackInfos
 * drops the elements that the SDK filter refuses, fills one record for each of the others, with
 * parseStackProperties doing the feature bits and style, and sorts the result by priority.
 * isPopupAllowed later answers from the categories collected there.
 */
#include "MCL/parser/StackInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "MCL/parser/BuildingSize.h"
#include "MCL/parser/JsonReader.h"
#include "base/Log.h"
#include "base/StringUtil.h"

namespace qel {

namespace {

constexpr const char* kTag = "LayerConfigurationParser";
constexpr uint32_t kConfigurationSdkVersion = 7;

// A bound that is 0 or missing does not limit, and both bounds are inclusive: with version 7, a
// minSdkVer of 7 passes and 8 fails, a maxSdkVer of 7 passes and 6 fails.
bool passesSdkFilter(const JsonValue& item) {
  const uint32_t maxSdk = getJsonUint(item, "maxSdkVer", 0);
  const uint32_t minSdk = getJsonUint(item, "minSdkVer", 0);
  return (minSdk == 0 || minSdk <= kConfigurationSdkVersion) &&
         (maxSdk == 0 || maxSdk >= kConfigurationSdkVersion);
}

bool nameIs(const JsonValue& name, const char* text) {
  const size_t n = std::strlen(text);
  // The length is compared first, so memcmp never reads past the name and "poi" does not match
  // "poiOverlay".
  return name.GetStringLength() == n && std::memcmp(name.GetString(), text, n) == 0;
}

}  // namespace

StackInfo::StackInfo(std::unique_ptr<StackInfoRecord> record)
    : d_(record ? std::move(record) : std::make_unique<StackInfoRecord>()) {}
StackInfo::~StackInfo() = default;

// An entry {1, 2, 0, 0} blocks (1, 2, 9, 9) but not (1, 3, 9, 9). An entry of four zeros blocks
// everything, and an empty list allows everything.
bool StackInfo::isPopupAllowed(int16_t c1, int16_t c2, int16_t c3, int16_t c4) const {
  for (const auto& e : d_->noPopupCategories) {
    if ((e.c1 == 0 || e.c1 == c1) && (e.c2 == 0 || e.c2 == c2) && (e.c3 == 0 || e.c3 == c3) &&
        (e.c4 == 0 || e.c4 == c4)) {
      return false;
    }
  }
  return true;
}

// Bits are only added: a false value does not clear a bit that was already set in style. border
// and visible, in contrast, are overwritten on each call with an object. Anything but an object
// leaves style as it was.
void parseStackProperties(const rapidjson::Value& properties, StackStyleType& style) {
  if (!properties.IsObject()) return;
  struct BoolRule {
    const char* name;
    uint32_t bit;
  };
  static const BoolRule kBoolRules[] = {{"uturn", kStackUturn},       {"oneway", kStackOneway},
                                        {"traffic", kStackTraffic},   {"road", kStackRoad},
                                        {"subwayLine", kStackSubwayLine}, {"railroad", kStackRailroad},
                                        {"buffer", kStackBuffer}};
  for (auto it = properties.MemberBegin(); it != properties.MemberEnd(); ++it) {
    const JsonValue& name = it->name;
    const JsonValue& value = it->value;
    if (nameIs(name, "poi")) {
      // The presence of the member sets the bit, whatever its value; the value only gives the
      // kind.
      style.featureFlags |= kStackPoi;
      style.poiKind = jsonToInt(value);
    } else if (nameIs(name, "poiOverlay")) {
      style.featureFlags |= kStackPoiOverlay;
      style.poiOverlayKind = jsonToInt(value);
    } else if (nameIs(name, "bda")) {
      if (jsonToBool(value)) {
        style.featureFlags |= kStackBuilding;
        // Looked up in the whole object, so the result does not depend on the order of members. If
        // both size members are true, small wins.
        if (getJsonBool(properties, "smallBuilding", false)) {
          style.buildingSize = kBuildingSizeSmall;
        } else if (getJsonBool(properties, "mediumBuilding", false)) {
          style.buildingSize = kBuildingSizeMedium;
        } else {
          style.buildingSize = kBuildingSizeNormal;
        }
      }
    } else if (nameIs(name, "crosswalk")) {
      // Read as a number, not a boolean: the bit needs a value of 1 or more.
      if (jsonToInt(value) >= 1) style.featureFlags |= kStackCrosswalk;
    } else {
      for (const auto& rule : kBoolRules) {
        if (nameIs(name, rule.name)) {
          if (jsonToBool(value)) style.featureFlags |= rule.bit;
          break;
        }
      }
    }
  }
  style.border = getJsonInt(properties, "border", 0);
  style.visible = getJsonBool(properties, "visibility", true);
}

std::vector<std::shared_ptr<StackInfo>> parseStackInfos(const LayerParseContext& /*context*/,
                                                        const rapidjson::Value& stacks) {
  std::vector<std::shared_ptr<StackInfo>> out;
  if (!stacks.IsArray()) return out;
  for (const auto& element : stacks.GetArray()) {
    if (!element.IsObject() || !passesSdkFilter(element)) continue;
    auto r = std::make_unique<StackInfoRecord>();
    r->id = getJsonUint(element, "id", 0);
    r->priority = getJsonUint(element, "priority", 0);
    r->code = getJsonString(element, "code", "");
    if (const JsonValue* props = findJsonMember(element, "properties")) {
      parseStackProperties(*props, r->styleType);
    }
    r->name = getJsonString(element, "name", "");

    const JsonValue* levels = findJsonMember(element, "viewLevels");
    if (levels != nullptr && levels->IsArray()) {
      // A given array replaces the default of all levels. The range starts inverted so that the
      // first accepted level sets both ends: [3, 5] gives the bits 0x28 and the range 3 to 5. If
      // no level is accepted, the bits stay 0 and the range stays 31 to 0.
      r->viewLevels = 0;
      r->minLevel = 31;
      r->maxLevel = 0;
      for (const auto& l : levels->GetArray()) {
        if (!l.IsUint()) continue;
        const uint32_t level = l.GetUint() & 0xFFu;
        // The mask has 32 bits, and shifting by more than 31 would be undefined.
        if (level > 31) {
          logError(kTag, "[%d] viewLevel does not supported!!", static_cast<int>(level));
          continue;
        }
        r->viewLevels |= 1u << level;
        r->minLevel = std::min<uint8_t>(r->minLevel, static_cast<uint8_t>(level));
        r->maxLevel = std::max<uint8_t>(r->maxLevel, static_cast<uint8_t>(level));
      }
    }
    r->clip = static_cast<float>(getJsonDouble(element, "clip", 0.0));

    const JsonValue* categories = findJsonMember(element, "noPopupCategories");
    if (categories != nullptr && categories->IsArray()) {
      for (const auto& c : categories->GetArray()) {
        if (!c.IsString()) continue;
        std::vector<std::string> parts;
        splitString(std::string(c.GetString(), c.GetStringLength()), ",", parts);
        // Parts that are not given stay 0 and so match any code: "3,12" becomes {3, 12, 0, 0}.
        // Parts after the fourth are ignored.
        int16_t values[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < parts.size() && i < 4; ++i) {
          values[i] = static_cast<int16_t>(std::strtol(parts[i].c_str(), nullptr, 10));
        }
        r->noPopupCategories.push_back({values[0], values[1], values[2], values[3]});
      }
    }
    out.push_back(std::make_shared<StackInfo>(std::move(r)));
  }
  // Stable, so stacks of equal priority keep their order from the document.
  std::stable_sort(out.begin(), out.end(), [](const std::shared_ptr<StackInfo>& a,
                                              const std::shared_ptr<StackInfo>& b) {
    return a->getPriority() < b->getPriority();
  });
  return out;
}

}  // namespace qel
