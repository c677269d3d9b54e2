/*
 * Turns a fixed palette and per-level road width table into JSON text: stack lists for five
 * layers, and one style sheet. The stack lists declare which stacks exist, their priority and view
 * levels, while the sheet says how stacks look. The two meet only through numeric codes, so an id
 * in a list and the matching key in styleSheet must change together. For roads both sides loop
 * over the same table and take their codes from roadStackCode, which keeps them in step. Nothing
 * here holds mutable state, so the functions can be called in any order.
 */
#include "samplemap/SampleStyle.h"

#include <cstdio>

namespace qel::tools {

namespace {

//                 level 10    11    12    13    14    15    16    17    18    19
const RoadLook kRoads[kRoadClassCount] = {
    {"motorway", {0xf2, 0x9b, 0x68}, {0xc0, 0x68, 0x3a},
     {1.6f, 2.0f, 2.6f, 3.4f, 4.6f, 6.5f, 9.0f, 13.0f, 19.0f, 28.0f},
     {0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1.0f, 1.2f, 1.5f, 2.0f, 2.5f}},
    {"primary", {0xfc, 0xd2, 0x7e}, {0xcf, 0x9e, 0x45},
     {0.0f, 1.0f, 1.5f, 2.2f, 3.2f, 4.8f, 7.0f, 10.5f, 16.0f, 24.0f},
     {0.0f, 0.3f, 0.4f, 0.5f, 0.6f, 0.8f, 1.0f, 1.3f, 1.6f, 2.0f}},
    {"secondary", {0xff, 0xf3, 0xb8}, {0xcd, 0xbf, 0x8a},
     {0.0f, 0.0f, 1.0f, 1.4f, 2.2f, 3.4f, 5.0f, 7.5f, 11.5f, 17.0f},
     {0.0f, 0.0f, 0.25f, 0.3f, 0.4f, 0.6f, 0.8f, 1.0f, 1.3f, 1.6f}},
    {"minor", {0xff, 0xff, 0xff}, {0xcf, 0xc6, 0xb6},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.4f, 2.6f, 4.5f, 7.0f, 11.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.5f, 0.7f, 0.9f, 1.2f}},
};

// Stack priorities: areas below roads, wider classes above narrower ones.
uint32_t areaPriority(uint32_t stack) {
  switch (stack) {
    case kStackUrban: return 0;
    case kStackWater: return 1;
    case kStackPark: return 2;
    case kStackBlock: return 3;
    case kStackBridge: return 4;
    // 20 lies above the road priorities, which start at 10, while the other areas stay below them.
    // A code missing from this switch also lands here and would be ranked like a building.
    default: return 20;  // buildings
  }
}

// Counts down from the last class: with four classes, row 0 of kRoads gets 13 and row 3 gets 10.
// Priorities below 10 stay free for areas, the river line and ferries.
uint32_t roadPriority(RoadClass c) { return 10 + (kRoadClassCount - 1 - static_cast<uint32_t>(c)); }

std::string hex(Rgb c) {
  // Exactly seven characters and the terminator: {0xa9, 0xcd, 0xec} becomes #A9CDEC.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

std::string number(float v) {
  char buf[32];
  // %g drops trailing zeros, so 13.0f is written as 13 and 0.25f as 0.25.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Clamps a level into the table's range: 3 becomes 10 and 25 becomes 19. This keeps the width
// lookup within its ten columns.
int band(int level) { return level < kStyleMinLevel ? kStyleMinLevel : level > kStyleMaxLevel ? kStyleMaxLevel : level; }

// Drives both cityStackList and styleSheet, so a row added here gets a stack and a style. It also
// needs its own case in areaPriority and areaColour, or it takes the building values.
const struct {
  uint32_t stack;
  const char* code;
} kAreas[] = {{kStackUrban, "urban"}, {kStackWater, "water"},   {kStackPark, "park"},
              {kStackBlock, "block"}, {kStackBridge, "bridge"}, {kStackBuilding, "building"}};

// Road names appear from this level on.
int nameLevel(RoadClass c) { return c == kMinor ? 17 : c == kSecondary ? 16 : 15; }

}  // namespace

// Refers to the static table, so the result stays valid. The class is used as an index without a
// check, and the rows of kRoads must follow the order of RoadClass.
const RoadLook& roadLook(RoadClass roadClass) { return kRoads[roadClass]; }

float roadWidth(RoadClass roadClass, int level) { return kRoads[roadClass].width[band(level) - kStyleMinLevel]; }

// Hundreds hold the class plus one and the rest the clamped level: row 0 at level 12 gives 112,
// row 3 at level 15 gives 415. The plus one keeps codes at 110 or more, so 0 is free to mean not
// drawn. Level 5 yields the same code as level 10.
uint32_t roadStackCode(RoadClass roadClass, int level) {
  if (roadWidth(roadClass, level) <= 0.0f) return 0;
  return 100u * (static_cast<uint32_t>(roadClass) + 1u) + static_cast<uint32_t>(band(level));
}

Rgb areaColour(uint32_t stack) {
  switch (stack) {
    case kStackWater: return {0xa9, 0xcd, 0xec};
    case kStackPark: return {0xc5, 0xe3, 0xa3};
    case kStackBlock: return {0xf2, 0xee, 0xe6};
    case kStackUrban: return {0xe7, 0xe2, 0xd8};
    case kStackBridge: return {0xcc, 0xc5, 0xba};
    default: return {0xdc, 0xd3, 0xc8};  // buildings
  }
}

// Declared ahead because cityStackList calls it before its definition further down.
std::string roadNameStackEntry();

// Returns objects joined by commas without enclosing brackets, so the caller has to supply the
// array around them. Areas come first, then one entry per drawn road class and level, then road
// names, river line and ferry.
std::string cityStackList() {
  std::string out;
  auto append = [&out](const std::string& s) {
    if (!out.empty()) out += ",";
    out += s;
  };
  for (const auto& a : kAreas) {
    const std::string id = std::to_string(a.stack);
    // The leading comma belongs to the optional text, so the other areas add nothing and the
    // object stays valid JSON.
    std::string properties = a.stack == kStackBuilding ? R"(,"properties":{"bda":true})" : "";
    append(R"({"id":)" + id + R"(,"code":")" + a.code + R"(","name":")" + a.code + R"(","priority":)" +
           std::to_string(areaPriority(a.stack)) + properties + "}");
  }
  for (int c = 0; c < kRoadClassCount; ++c) {
    for (int level = kStyleMinLevel; level <= kStyleMaxLevel; ++level) {
      const uint32_t code = roadStackCode(static_cast<RoadClass>(c), level);
      // styleSheet skips the same combinations, so no stack is listed without a style or styled
      // without being listed.
      if (code == 0) continue;
      // The first band is drawn at every level up to it.
      std::string levels;
      // Level 10 produces 0,1,2 and so on up to 10; level 12 produces just 12.
      for (int l = level == kStyleMinLevel ? 0 : level; l <= level; ++l) levels += (levels.empty() ? "" : ",") + std::to_string(l);
      const std::string name = std::string("road_") + kRoads[c].code + "_" + std::to_string(level);
      append(R"({"id":)" + std::to_string(code) + R"(,"code":")" + name + R"(","name":")" + name +
             R"(","priority":)" + std::to_string(roadPriority(static_cast<RoadClass>(c))) +
             R"(,"properties":{"road":true,"buffer":true},"viewLevels":[)" + levels + "]}");
    }
  }
  // The area entries have already filled the text, so from here a comma can be written without the
  // empty check.
  out += "," + roadNameStackEntry();
  // A plain line stack: its dashed style makes it a dashed-road stack.
  out += R"(,{"id":)" + std::to_string(kStackRiverLine) +
         R"(,"code":"river_line","name":"river_line","priority":5,"properties":{"buffer":true},"viewLevels":[10,11,12,13]})";
  // Priority 9 puts ferries above the flat areas and the river line but just below the lowest road
  // class at 10.
  out += R"(,{"id":)" + std::to_string(kStackFerry) +
         R"(,"code":"ferry","name":"ferry","priority":9,"viewLevels":[10,11,12,13,14,15,16,17,18,19]})";
  return out;
}

// Ids start again at 1 in each layer's list. That works because the sheet keys its styles by layer
// first and by stack second.
std::string trafficStackList() {
  return R"({"id":1,"code":"traffic","name":"traffic","priority":1,"properties":{"traffic":true}})";
}

// The road-name line stack: flag 0x1 ("poi") on a line stack of the city layer.
std::string roadNameStackEntry() {
  // 90 is the highest priority in the city list, above buildings at 20.
  return R"({"id":)" + std::to_string(kStackRoadName) +
         R"(,"code":"road_name","name":"road_name","priority":90,"properties":{"poi":1},)"
         R"("viewLevels":[14,15,16,17,18,19]})";
}

// Ids 1 and 2 are the keys of the labels block in styleSheet.
std::string labelStackList() {
  return R"({"id":1,"code":"poi","name":"poi","priority":1,"properties":{"poi":1}},)"
         R"({"id":2,"code":"place","name":"place","priority":0,"properties":{"poi":1}})";
}

std::string customStackList() {
  // Drawn where the POIs are: from level 14 on.
  return R"({"id":1,"code":"custom_poi","name":"custom_poi","priority":2,"properties":{"poi":1},)"
         R"("viewLevels":[14,15,16,17,18,19]})";
}

std::string landmarkStackList() { return R"({"id":1,"code":"landmark","name":"landmark","priority":1})"; }

// Builds a complete JSON array holding one style, nested as layer id, then stack code, then a list
// of rules. The four layer ids must differ, since each becomes a key of the same object.
std::string styleSheet(uint32_t cityLayer, uint32_t labelLayer, uint32_t landmarkLayer, uint32_t customLayer) {
  std::string city;
  auto append = [&city](const std::string& s) {
    if (!city.empty()) city += ",";
    city += s;
  };
  for (const auto& a : kAreas) {
    // Holds the members without their braces, so the building branch can add more and put the same
    // text into both of its rules.
    std::string geometry = R"("fill":")" + hex(areaColour(a.stack)) + "\"";
    if (a.stack == kStackBuilding) {
      // Tall buildings get glass walls, the others brick.
      geometry += R"(,"stroke":"#A89F94","model-wall-color":"#C7BCAE","model-wall-opacity":"1")";
      // A building of 20 floors fits both rules, as the second has no condition; their priorities,
      // 1 and 9, tell them apart. With 14 floors only the brick rule fits.
      append("\"" + std::to_string(a.stack) + R"(":[{"priority":1,"condition":"$bd_floor >= 15","geometry":{)" +
             geometry + R"(},"icon":{"icon":"3D_PATTERN:glass"}},{"priority":9,"geometry":{)" + geometry +
             R"(},"icon":{"icon":"3D_PATTERN:brick"}}])");
      // The building entry is already written; falling through would add the same key twice.
      continue;
    }
    append("\"" + std::to_string(a.stack) + R"(":[{"geometry":{)" + geometry + "}}]");
  }
  for (int c = 0; c < kRoadClassCount; ++c) {
    const RoadLook& look = kRoads[c];
    for (int level = kStyleMinLevel; level <= kStyleMaxLevel; ++level) {
      const uint32_t code = roadStackCode(static_cast<RoadClass>(c), level);
      if (code == 0) continue;
      // The loop stays within the bands, so no clamping is needed. For row 0 at level 18 the index
      // is 8, giving code 118, width 19, casing 2 and font size 14.
      const int i = level - kStyleMinLevel;
      const float fontSize = level >= 18 ? 14.0f : 12.0f;
      append("\"" + std::to_string(code) + R"(":[{"geometry":{"buffer":")" + number(look.width[i]) + R"(","fill":")" +
             hex(look.fill) + R"(","stroke":")" + hex(look.casing) + R"(","stroke-width":")" +
             number(look.casingWidth[i]) + R"("},"label":{"font-size":")" + number(fontSize) +
             R"(","fill":"#3A3A3A","stroke":"#ffffff","stroke-width":"2","enable-style-level":"true","min-level":")" +
             std::to_string(nameLevel(static_cast<RoadClass>(c))) + R"(","max-level":"19"}}])");
    }
  }
  // Ferries: dark blue dashes with white gaps.
  append("\"" + std::to_string(kStackFerry) +
         R"(":[{"geometry":{"buffer":"3","stroke-dasharray":"8,6","fill":"#ffffff","stroke":"#1d4f91"}}])");
  // The river's line: a few pixels of water where its area would be a hairline.
  append("\"" + std::to_string(kStackRiverLine) + R"(":[{"geometry":{"buffer":"2.5","fill":")" +
         hex(areaColour(kStackWater)) + R"("}}])");
  // Has no min-level of its own; the viewLevels in roadNameStackEntry start the stack at 14.
  append("\"" + std::to_string(kStackRoadName) +
         R"(":[{"label":{"font-size":"12","fill":"#2B2B2B","stroke":"#ffffff","stroke-width":"2"}}])");
  const std::string labels =
      R"("1":[{"label":{"font-size":"14","fill":"#222222","stroke":"#ffffff","stroke-width":"2",)"
      R"("enable-style-level":"true","min-level":"14","max-level":"19","placement":[)"
      // Below the icon, else right of it, else left of it.
      R"({"align-x":"center","align-y":"top","gap-top":"1"},)"
      R"({"align-x":"left","align-y":"mid","gap-left":"2","gap-right":"left"},)"
      R"({"align-x":"right","align-y":"mid","gap-right":"2"}]},)"
      R"("icon":{"icon":"MAP_RESOURCE_DEFAULT:shop","width":"16","height":"16"}}],)"
      // Place names: text only, dark grey with a wide halo; the tiles hold
      // each one at its own levels.
      R"("2":[{"label":{"font-size":"15","fill":"#404048","stroke":"#ffffff","stroke-width":"3",)"
      R"("placement":[{"align-x":"center","align-y":"mid"}]}}])";
  const std::string landmarks = R"("1":[{"geometry":{"model-opacity":"1"}}])";
  // The custom layer's charging stations: their icon comes from each row, the label beside it.
  const std::string custom =
      R"("1":[{"label":{"font-size":"13","fill":"#0B5D1E","stroke":"#ffffff","stroke-width":"2",)"
      R"("enable-style-level":"true","min-level":"14","max-level":"19","placement":[)"
      R"({"align-x":"left","align-y":"mid","gap-left":"2","gap-right":"left"},)"
      R"({"align-x":"center","align-y":"top","gap-top":"1"}]},)"
      R"("icon":{"icon":"MAP_RESOURCE_DEFAULT:charger","width":"16","height":"16"}}])";
  // Congestion lines a little narrower than the primary roads they cover; the
  // style's own resource package holds the callout images.
  return R"([{"style":"day","type":"map","properties":{"trafficLine_width":"5","mapResourcePackageCode":"SAMPLE_POPUP"},"styles":{")" + std::to_string(cityLayer) +
         "\":{" + city + "},\"" + std::to_string(labelLayer) + "\":{" + labels + "},\"" +
         std::to_string(landmarkLayer) + "\":{" + landmarks + "},\"" + std::to_string(customLayer) + "\":{" +
         custom + "}}}]";
}

}  // namespace qel::tools
