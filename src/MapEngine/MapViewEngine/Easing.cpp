/*
 * Computes eased values: as elapsed time t runs from 0 to d, a curve moves from about b to about b
 * + c. Most formulas first reduce t to a fraction u, shift it when the move slows towards its end,
 * and split at half time when it both speeds up and slows down. The curves keep no state of their
 * own and divide by the d passed in, so d must not be zero. The duration held by the base class is
 * not consulted; a caller that wants it passes getDuration() as d.
 */
#include "MapEngine/MapViewEngine/Easing.h"

#include <cmath>

namespace qel {
namespace easing {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double Linear::value(double t, double b, double c, double d) const { return c * t / d + b; }

double EaseOutQuart::value(double t, double b, double c, double d) const {
  // u runs from -1 to 0. Its fourth power is positive, hence the factor -c: the start gives 1 - 1
  // = 0 and the end -c * (0 - 1) = c.
  const double u = t / d - 1.0;
  return -c * (u * u * u * u - 1.0) + b;
}

double EaseOutQuad::value(double t, double b, double c, double d) const {
  // u * (u - 2) falls from 0 to -1; at half time it is 0.5 * -1.5, so 0.75 of the change is
  // already done.
  const double u = t / d;
  return -c * u * (u - 2.0) + b;
}

double EaseOutQuint::value(double t, double b, double c, double d) const {
  // An odd power keeps the minus sign of u, so adding 1 is enough: -1 + 1 = 0 at the start, 0 + 1
  // = 1 at the end.
  const double u = t / d - 1.0;
  return c * (u * u * u * u * u + 1.0) + b;
}

double EaseOutCubic::value(double t, double b, double c, double d) const {
  const double u = t / d - 1.0;
  return c * (u * u * u + 1.0) + b;
}

double EaseInQuad::value(double t, double b, double c, double d) const {
  const double u = t / d;
  return c * u * u + b;
}

double EaseInOutQuad::value(double t, double b, double c, double d) const {
  // u runs from 0 to 2, one unit per half. Both formulas give c / 2 at u = 1, so the halves join
  // without a jump.
  const double u = t / (d / 2.0);
  if (u < 1.0) return c / 2.0 * u * u + b;
  return -c / 2.0 * ((u - 1.0) * (u - 3.0) - 1.0) + b;
}

double EaseInCubic::value(double t, double b, double c, double d) const {
  const double u = t / d;
  return c * u * u * u + b;
}

double EaseInOutCubic::value(double t, double b, double c, double d) const {
  const double u = t / (d / 2.0);
  if (u < 1.0) return c / 2.0 * u * u * u + b;
  const double v = u - 2.0;
  return c / 2.0 * (v * v * v + 2.0) + b;
}

double EaseInQuart::value(double t, double b, double c, double d) const {
  const double u = t / d;
  return c * u * u * u * u + b;
}

double EaseInOutQuart::value(double t, double b, double c, double d) const {
  const double u = t / (d / 2.0);
  if (u < 1.0) return c / 2.0 * u * u * u * u + b;
  // v runs from -1 to 0. At the join -c / 2 * (1 - 2) = c / 2, and at the end -c / 2 * (0 - 2) =
  // c.
  const double v = u - 2.0;
  return -c / 2.0 * (v * v * v * v - 2.0) + b;
}

double EaseInQuint::value(double t, double b, double c, double d) const {
  const double u = t / d;
  return c * u * u * u * u * u + b;
}

double EaseInOutQuint::value(double t, double b, double c, double d) const {
  const double u = t / (d / 2.0);
  if (u < 1.0) return c / 2.0 * u * u * u * u * u + b;
  const double v = u - 2.0;
  return c / 2.0 * (v * v * v * v * v + 2.0) + b;
}

double EaseInSine::value(double t, double b, double c, double d) const {
  return -c * std::cos(t / d * (kPi / 2.0)) + c + b;
}

double EaseOutSine::value(double t, double b, double c, double d) const {
  return c * std::sin(t / d * (kPi / 2.0)) + b;
}

double EaseInOutSine::value(double t, double b, double c, double d) const {
  return -c / 2.0 * (std::cos(kPi * t / d) - 1.0) + b;
}

double EaseInExpo::value(double t, double b, double c, double d) const {
  // The power is 1/1024 at t = 0, so the curve starts at b + c / 1024 and not at b itself; it ends
  // on b + c.
  return c * std::pow(2.0, 10.0 * (t / d - 1.0)) + b;
}

double EaseOutExpo::value(double t, double b, double c, double d) const {
  // Mirrors EaseInExpo: exact at the start, but c / 1024 short of b + c at t = d.
  return c * (1.0 - std::pow(2.0, -10.0 * t / d)) + b;
}

double EaseInOutExpo::value(double t, double b, double c, double d) const {
  const double u = t / (d / 2.0);
  if (u < 1.0) return c / 2.0 * std::pow(2.0, 10.0 * (u - 1.0)) + b;
  return c / 2.0 * (2.0 - std::pow(2.0, -10.0 * (u - 1.0))) + b;
}

double EaseInCirc::value(double t, double b, double c, double d) const {
  const double u = t / d;
  // The root needs u within -1 to 1; a t beyond d makes its argument negative and the result NaN.
  return -c * (std::sqrt(1.0 - u * u) - 1.0) + b;
}

double EaseOutCirc::value(double t, double b, double c, double d) const {
  const double u = t / d - 1.0;
  return c * std::sqrt(1.0 - u * u) + b;
}

double EaseInOutCirc::value(double t, double b, double c, double d) const {
  const double u = t / (d / 2.0);
  if (u < 1.0) return -c / 2.0 * (std::sqrt(1.0 - u * u) - 1.0) + b;
  const double v = u - 2.0;
  return c / 2.0 * (std::sqrt(1.0 - v * v) + 1.0) + b;
}

}  // namespace easing

std::shared_ptr<easing::BaseEasing> makeEasing(uint32_t type, double duration) {
  using namespace easing;
  // Callers select by these numbers, so renumbering a case changes their curve. Type 0 or 23 gives
  // null, which must be tested before use.
  switch (type) {
    case 1: return std::make_shared<Linear>(duration);
    case 2: return std::make_shared<EaseOutQuart>(duration);
    case 3: return std::make_shared<EaseOutQuad>(duration);
    case 4: return std::make_shared<EaseOutQuint>(duration);
    case 5: return std::make_shared<EaseOutCubic>(duration);
    case 6: return std::make_shared<EaseInQuad>(duration);
    case 7: return std::make_shared<EaseInOutQuad>(duration);
    case 8: return std::make_shared<EaseInCubic>(duration);
    case 9: return std::make_shared<EaseInOutCubic>(duration);
    case 10: return std::make_shared<EaseInQuart>(duration);
    case 11: return std::make_shared<EaseInOutQuart>(duration);
    case 12: return std::make_shared<EaseInQuint>(duration);
    case 13: return std::make_shared<EaseInOutQuint>(duration);
    case 14: return std::make_shared<EaseInSine>(duration);
    case 15: return std::make_shared<EaseOutSine>(duration);
    case 16: return std::make_shared<EaseInOutSine>(duration);
    case 17: return std::make_shared<EaseInExpo>(duration);
    case 18: return std::make_shared<EaseOutExpo>(duration);
    case 19: return std::make_shared<EaseInOutExpo>(duration);
    case 20: return std::make_shared<EaseInCirc>(duration);
    case 21: return std::make_shared<EaseOutCirc>(duration);
    case 22: return std::make_shared<EaseInOutCirc>(duration);
    default: return nullptr;
  }
}

}  // namespace qel
