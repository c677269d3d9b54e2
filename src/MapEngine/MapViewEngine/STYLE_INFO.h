// The resolved style of one style rule and the label placement candidates it
// lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qel/Color.h"

namespace qel {

// One alignment enumeration for both axes.
enum StyleAlign : int32_t {
  // Also the value that the alignment fields of LabelPlacement and STYLE_INFO start with.
  kAlignNotSet = 0,
  kAlignLeft = 1,
  kAlignCenter = 2,
  kAlignRight = 3,
  kAlignTop = 4,
  kAlignMid = 5,
  kAlignBottom = 6,
};

// Offsets and gaps are lengths and grow with the display scale in QELStackStyle::scaleStyle; the
// alignments and justify are left as they are.
struct LabelPlacement {
  int32_t alignX = 0;
  int32_t alignY = 0;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  // NaN means not given, which leaves 0 free as a real gap. Test it with std::isnan, since NaN
  // compares unequal even to itself.
  float gapLeft = std::numeric_limits<float>::quiet_NaN();
  float gapTop = std::numeric_limits<float>::quiet_NaN();
  float gapRight = std::numeric_limits<float>::quiet_NaN();
  float gapBottom = std::numeric_limits<float>::quiet_NaN();
  float justify = std::numeric_limits<float>::quiet_NaN();

  LabelPlacement() = default;
  // Leaves the four gaps and justify at NaN.
  LabelPlacement(int32_t ax, int32_t ay, float ox, float oy) : alignX(ax), alignY(ay), offsetX(ox), offsetY(oy) {}
  LabelPlacement(int32_t ax, int32_t ay, float ox, float oy, float gl, float gt, float gr, float gb, float j)
      : alignX(ax), alignY(ay), offsetX(ox), offsetY(oy), gapLeft(gl), gapTop(gt), gapRight(gr), gapBottom(gb), justify(j) {}
};

// A new object starts with all fill, stroke and label colours at alpha 0, though its opacities are
// 1.
struct STYLE_INFO {
  STYLE_INFO();
  // Copies and moves carry the id along, so it is not unique per object; only the default
  // constructor draws a new one.
  STYLE_INFO(const STYLE_INFO&) = default;
  STYLE_INFO& operator=(const STYLE_INFO&) = default;
  STYLE_INFO(STYLE_INFO&&) = default;
  STYLE_INFO& operator=(STYLE_INFO&&) = default;

  uint32_t id;
  Color<unsigned char> fillColor{0, 0, 0, 0};
  int32_t fillRule = 0;
  float fillOpacity = 1.0f;
  Color<unsigned char> strokeColor{0, 0, 0, 0};
  // Whole units in a byte each. Scaling drops fractions, so an entry of 1 at scale 0.5 becomes 0.
  std::vector<uint8_t> strokeDashArray;
  uint8_t strokeDashOffset = 0;
  int32_t strokeLineCap = 0;
  int32_t strokeLineJoin = 0;
  float strokeMiterLimit = 1.0f;
  float strokeOpacity = 1.0f;
  float strokeWidth = 0.0f;
  float modelOpacity = 1.0f;
  float modelWallOpacity = 0.5f;
  Color<unsigned char> modelWallColor{128, 128, 128, 128};
  float buffer = 0.0f;
  bool display = true;
  // Neither this nor geoBufferWidth is changed by scaleStyle, unlike strokeDashArray and
  // strokeWidth.
  std::vector<uint8_t> geoDashArray;
  float geoBufferWidth = 0.0f;
  std::string strokePatternPackage;
  std::string strokePatternIcon;
  std::string pitchAlignment = "auto";
  std::string rotationAlignment = "auto";
  bool keepUpright = true;
  int32_t fontStyle = 0;
  int32_t fontVariant = 0;
  float fontWeight = 400.0f;
  int32_t fontStretch = 0;
  // Multiplied by the display scale: 10 at 1.5 becomes 15.
  float fontSize = 10.0f;
  Color<unsigned char> labelFillColor{0, 0, 0, 0};
  float labelFillOpacity = 1.0f;
  Color<unsigned char> labelStrokeColor{0, 0, 0, 0};
  float labelStrokeOpacity = 1.0f;
  float labelStrokeWidth = 0.0f;
  bool labelFlag = false;
  bool labelDisplay = true;
  bool labelScaleBlocked = false;
  bool labelScaleWithIcon = false;
  bool labelOverlapFlag = false;
  bool labelSkipOverlapTest = false;
  int32_t maxLevel = 0;
  int32_t minLevel = 0;
  bool styleLevelEnabled = false;
  // Each candidate is scaled along with the style that holds it.
  std::vector<LabelPlacement> placements;
  std::string iconPackage;
  std::string iconName;
  int32_t iconAlignX = 0;
  int32_t iconAlignY = 0;
  // The two offsets and the width and height below are scaled; a size of 0 stays 0 at any finite
  // scale.
  float iconOffsetX = 0.0f;
  float iconOffsetY = 0.0f;
  float iconWidth = 0.0f;
  float iconHeight = 0.0f;
  bool iconFlag = false;
  bool iconDisplay = true;
  bool iconScaleBlocked = false;
  bool iconOverlapFlag = false;
  bool iconSkipOverlapTest = false;
};

}  // namespace qel
