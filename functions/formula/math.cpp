/*
 * Scalar maths that keeps no state between calls. The guarded functions test their domain first,
 * return a constant outside it and otherwise compute directly or through another function here.
 * Arc sine and cosine lean on MathArcTan2, the inverse hyperbolic sine and tangent on
 * GuardedLnXP1, and GuardedPower passes integral exponents to MathIntPower.
 */
#include "functions/formula/math.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr double kTanhLimit = 5678.22249441322;
constexpr double kArcTanhSaturation = 99999999999999.0;
constexpr double kLargeArgument = 1e10;
constexpr double kLn2 = 0.69314718055994530942;

}  // namespace

double DegToRad(double x) {
  return x * 0.017453292519943295769;
}
double RadToDeg(double x) {
  return x * 57.295779513082320877;
}
double GradToRad(double x) {
  return x * 0.015707963267948966192;
}
double RadToGrad(double x) {
  return x * 63.661977236758134305;
}

double MathArcTan2(double y, double x) {
  return std::atan2(y, x);
}

double GuardedArcSin(double x) {
  if (x < -1 || x > 1) return 0;
  return MathArcTan2(x, std::sqrt(1 - x * x));
}

double GuardedArcCos(double x) {
  if (x < -1 || x > 1) return 0;
  return MathArcTan2(std::sqrt(1 - x * x), x);
}

double MathArcTan(double x) {
  return MathArcTan2(x, 1);
}

double MathTan(double x) {
  return std::tan(x);
}

double GuardedCoTan(double x) {
  if (x == 0) return 0;
  return 1 / std::tan(x);
}

double MathHypot(double x, double y) {
  double a = std::fabs(x);
  double b = std::fabs(y);
  // With the larger side in a, r stays within 0..1 and its square cannot overflow: 3 and 4 give r
  // = 0.75 and 4 * 1.25 = 5.
  if (b > a) std::swap(a, b);
  if (b == 0) return a;
  double r = b / a;
  return a * std::sqrt(1 + r * r);
}

double MathCosh(double x) {
  double h = std::exp(x) / 2;
  // As h is e^x / 2, 0.25 / h is e^-x / 2, so one exponential serves both terms.
  return h + 0.25 / h;
}

double MathSinh(double x) {
  double h = std::exp(x) / 2;
  return h - 0.25 / h;
}

double GuardedTanh(double x) {
  if (x > kTanhLimit) return 1;
  if (x < -kTanhLimit) return -1;
  double e = std::exp(x);
  double q = e * e;
  // q overflows from about x = 355, far below kTanhLimit, and infinity divided by infinity would
  // be NaN.
  if (std::isinf(q)) return 1;
  return (q - 1) / (q + 1);
}

double GuardedArcCosh(double x) {
  // The negated test also catches NaN, which x <= 1 would let through.
  if (!(x > 1)) return 0;
  if (x > kLargeArgument) return std::log(x) + kLn2;
  return std::log(x + std::sqrt((x - 1) * (x + 1)));
}

double GuardedArcSinh(double x) {
  if (x == 0) return 0;
  double a = std::fabs(x);
  // GuardedLnXP1 gives 0 for a negative argument, so the work is done on the absolute value and
  // the sign put back last.
  double r = a > kLargeArgument ? std::log(a) + kLn2 : GuardedLnXP1(a + a * a / (std::sqrt(a * a + 1) + 1));
  return x < 0 ? -r : r;
}

double GuardedArcTanh(double x) {
  if (x == 0) return 0;
  double a = std::fabs(x);
  if (a >= 1) return x < 0 ? -kArcTanhSaturation : kArcTanhSaturation;
  double r = 0.5 * GuardedLnXP1(2 * a / (1 - a));
  return x < 0 ? -r : r;
}

double MathLnXP1(double x) {
  return std::log1p(x);
}

double GuardedLnXP1(double x) {
  if (!(x > 0)) return 0;
  return std::log1p(x);
}

double MathLog10(double x) {
  return std::log2(x) * 0.30102999566398119523;
}

double GuardedLog10(double x) {
  if (!(x > 0)) return 0;
  return MathLog10(x);
}

double MathLog2(double x) {
  return std::log2(x);
}

double GuardedLog2(double x) {
  if (!(x > 0)) return 0;
  return MathLog2(x);
}

double GuardedLogN(double base, double x) {
  if (!(x > 0)) return 0;
  double lb = GuardedLog2(base);
  if (lb == 0) return 0;
  return GuardedLog2(x) / lb;
}

double MathIntPower(double base, int n) {
  if (n == 0) return 1;
  // Widened to 64 bits because negating the lowest int would overflow.
  uint32_t bits = n < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(n)) : static_cast<uint32_t>(n);
  double result = 1;
  double square = base;
  while (bits != 0) {
    // For n = 5, binary 101, the result takes base^1 and then base^4.
    if (bits & 1u) result *= square;
    bits >>= 1;
    if (bits != 0) square *= square;
  }
  return n < 0 ? 1 / result : result;
}

double GuardedPower(double base, double exponent) {
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  // The bound keeps the cast to int in range.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
    return MathIntPower(base, static_cast<int>(exponent));
  if (base > 0) {
    // 2^3.5 gives whole = 3, and 2^0.5 scaled by 2^3 is about 11.31.
    double power = exponent * std::log2(base);
    double whole = std::trunc(power);
    if (std::fabs(whole) > 4096) return std::exp2(power);  // far outside the double range either way
    return std::ldexp(std::exp2(power - whole), static_cast<int>(whole));
  }
  return 0;
}
