// The sky box and fog band that qel-render and the render tests show over a
// tilted view, set through the public settings API as a host does.
#pragma once

#include "qel/PerLevelTable.h"

namespace qel::tools {

// Degrees beyond each level's tilt limit at which the sky line lies, and the
// fog band's height at every level (pixels at 160 dpi).
constexpr float kSkyBeyondTiltLimit = 7.0f;
constexpr float kFogHeight = 20.0f;

// Shows the sky box with one horizon angle and fog height per level. The
// buildings start at the fog clip row (half the fog band below the sky line),
// where the ground the camera covers with tiles starts too, so that no
// building stands on ground that the view does not cover.
bool showSky(void* view, const PerLevelTable& horizon, const PerLevelTable& fog);

// The sky of qel-render: the sky line kSkyBeyondTiltLimit degrees beyond the
// view's tilt limit at each level, so that it comes into view towards the
// limit, with a fog band of kFogHeight.
bool showDefaultSky(void* view);

}  // namespace qel::tools
