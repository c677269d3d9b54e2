// The step functions that move one camera component per frame.
#pragma once

#include <cstdint>
#include <memory>

#include "MapEngine/MapViewEngine/CameraTransform.h"

namespace qel {
namespace camera_animation {

using Step = CameraTransform::Step;

// Curve steps: the easing curve of type 1..22 over the duration.
Step centerStep(CameraTransform& t, Vector2<double> from, Vector2<double> to, uint32_t type, uint32_t duration,
                uint64_t start);
Step levelStep(CameraTransform& t, uint32_t fromCode, uint32_t toCode, uint32_t type, uint32_t duration,
               uint64_t start);
Step rotationStep(CameraTransform& t, float from, float turn, float finalAngle, uint32_t type, uint32_t duration,
                  uint64_t start);
Step tiltStep(CameraTransform& t, float from, float to, uint32_t type, uint32_t duration, uint64_t start);

// Fixed 800 ms ease-out zoom, alone or with a move of the centre.
Step scaleStep(CameraTransform& t, uint32_t from, uint32_t to, uint64_t start);
Step centerAndScaleStep(CameraTransform& t, Vector2<double> fromCenter, Vector2<double> toCenter, uint32_t from,
                        uint32_t to, uint64_t start);
// Fixed 700 ms: straight to start + overshoot at half time, then to start + final.
Step reboundStep(CameraTransform& t, Vector2<double> from, Vector2<double> overshoot, Vector2<double> finalOffset,
                 uint64_t start);

// Steps driven by a host evaluator over the duration.
Step evaluatedCenterStep(CameraTransform& t, Vector2<double> from, Vector2<double> to,
                         std::shared_ptr<AnimationEvaluator> e, int64_t duration, uint64_t start);
Step evaluatedLevelStep(CameraTransform& t, double from, double to, uint8_t minLevel, uint8_t maxLevel,
                        std::shared_ptr<AnimationEvaluator> e, int64_t duration, uint64_t start);
Step evaluatedRotationStep(CameraTransform& t, float from, float to, std::shared_ptr<AnimationEvaluator> e,
                           int64_t duration, uint64_t start);
Step evaluatedTiltStep(CameraTransform& t, float from, float to, std::shared_ptr<AnimationEvaluator> e,
                       int64_t duration, uint64_t start);

// trunc(level) x 1000 + trunc(fraction x 1000) of a level given as a double.
uint32_t levelCodeOf(double level);

}  // namespace camera_animation
}  // namespace qel
