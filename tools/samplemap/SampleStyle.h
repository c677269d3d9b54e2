// The look of the sample city: its palette, the road widths per view level and
// the stack list and style sheet written into the sample configuration.
//
// Road widths are pixels, so every road class has one stack per view level
// (drawn only at that level through the stack's "viewLevels") with its own
// width and casing in the style sheet; a class without a width at a level is
// not drawn there.
#pragma once

#include <cstdint>
#include <string>

#include "samplemap/SampleCity.h"

namespace qel::tools {

constexpr int kStyleMinLevel = 10;  // the first band also serves the levels below
constexpr int kStyleMaxLevel = 19;

struct Rgb {
  uint8_t r, g, b;
};

struct RoadLook {
  const char* code;  // stack code text prefix
  Rgb fill;
  Rgb casing;
  float width[kStyleMaxLevel - kStyleMinLevel + 1];   // body width in pixels; 0 = not drawn
  float casingWidth[kStyleMaxLevel - kStyleMinLevel + 1];  // on each side, in pixels
};

const RoadLook& roadLook(RoadClass roadClass);

// Body width of a road class at a view level (levels below the first band use it).
float roadWidth(RoadClass roadClass, int level);

// Stack code of a road class at a view level, 0 when the class is not drawn there.
uint32_t roadStackCode(RoadClass roadClass, int level);

Rgb areaColour(uint32_t stack);

// The engine's clear colour, which the map shows where no area is drawn (the land).
constexpr Rgb kLandColour{0xf7, 0xf3, 0xe6};

// JSON texts for the configuration documents.
std::string cityStackList();
std::string labelStackList();
// The traffic layer: one line stack of road links, drawn as congestion lines.
std::string trafficStackList();
std::string landmarkStackList();
// The custom POI layer: one point stack, its rows carry the stack code 1.
std::string customStackList();
std::string styleSheet(uint32_t cityLayer, uint32_t labelLayer, uint32_t landmarkLayer, uint32_t customLayer);

}  // namespace qel::tools
