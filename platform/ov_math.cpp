#include "platform/ov_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/ov_mathlib.h"

// The plain forms below, with the square root taken as pow(t, 0.5) (to its bit, by
// RootAsPow) and the logarithm with log, in this order, serve where they are accurate
// (within 2 ulp) and for the arguments out of the domain, whose errors they report through matherr.
// Elsewhere they cancel, and forms through log1p or 1/x take over; these see only arguments for
// which no math error can occur, so they call the C library directly. The error bounds quoted are
// measured against 50-digit values (tools/inverse_hyperbolic_ulp.py).
//
// The code is built without contraction (CMakeLists.txt): the compensated sums and the
// exact products below need every operation rounded on its own.
namespace ov_math {

namespace {

// a * b = p + e exactly (Dekker's product; the split needs |a|, |b| well below 2^996).
struct Product {
    double p, e;
};
Product ExactProduct(double a, double b) {
    constexpr double kSplit = 134217729.0; // 2^27 + 1
    const double p = a * b;
    double c = kSplit * a;
    const double ah = c - (c - a), al = a - ah;
    c = kSplit * b;
    const double bh = c - (c - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

} // namespace

// pow rounds within 0.523 ulp here: the C library's pow is within 0.509 ulp of its
// exp part plus its log's relative error of 1.3 * 2^-68 times |0.5 log t| <= 355. sqrt's
// s is correctly rounded; where the exact root lies within 15/32 ulp of s, every other
// double is over 0.53 ulp away, so pow gives s too. Only the t whose root lies within
// 1/32 ulp of a midpoint between two doubles (1/16 of them) take pow itself.
double RootAsPow(double t) {
    const double s = std::sqrt(t);
    // s*s - t, its one rounding far below the bound (s*s overflows only next to DBL_MAX,
    // and infinite or NaN t give NaN: those fail the test below and take pow).
    const Product ss = ExactProduct(s, s);
    const double r = (ss.p - t) + ss.e;
    // The exact root is s - r / (2s). s >= 1 is a power of 2 only for t at or above its
    // square, so the ulp above s is the one that counts.
    constexpr std::uint64_t kExponent = 0x7ff0000000000000u, kUlp = std::uint64_t{52} << 52;
    const double ulp = std::bit_cast<double>((std::bit_cast<std::uint64_t>(s) & kExponent) - kUlp);
    if (std::fabs(r) < 0.9375 * s * ulp) return s;
    return mathlib::pow(t, 0.5);
}

namespace {

// log(pow(x*x + 1, 0.5) + x) for x >= 0.
double PlainAsinh(double x) {
    double t = x * x;
    // Where x*x leaves the double range the root is x itself and the value log(2x),
    // taken as log x + log 2, which does not overflow.
    if (std::isinf(t) && std::isfinite(x)) return mathlib::log(x) + mathlib::log(2.0);
    t = t + 1.0;
    double r = RootAsPow(t);
    r = r + x;
    return mathlib::log(r);
}

// log(pow(x*x - 1, 0.5) + x) for x >= 1.
double PlainAcosh(double x) {
    double t = x * x;
    if (std::isinf(t) && std::isfinite(x)) return mathlib::log(x) + mathlib::log(2.0);
    t = t - 1.0;
    double r = RootAsPow(t);
    r = r + x;
    return mathlib::log(r);
}

// log((1 + x) / (1 - x)) / 2; log reports x = -1 (quotient 0) and |x| > 1 (negative).
double PlainAtanh(double x) {
    const double n = 1.0 + x;
    const double d = 1.0 - x;
    return mathlib::log(n / d) * 0.5;
}

// log((1 + x) / (x - 1)) / 2; log reports x = -1 (quotient -0) and |x| < 1 (negative).
double PlainAcoth(double x) {
    const double n = 1.0 + x;
    const double d = x - 1.0;
    return mathlib::log(n / d) * 0.5;
}

// log1p(y + e) for a rounded sum y and its rounding error e: the rounding alone would
// cost up to a whole ulp of the result where y and the result lie in different binades.
double Log1pOfSum(double y, double e) {
    return std::log1p(y) + e / (1.0 + y);
}

// Below 2^-28 the series' second term (x^3/6 for asinh, x^3/3 for atanh) is under 0.05 ulp.
constexpr double kTiny = 0x1p-28;

// asinh for x >= 0 (and NaN).
double AsinhOfPositive(double x) {
    // The plain form stays within 1.35 ulp from 1.25 on (measured). Below sinh 1 = 1.175,
    // where the value drops a binade, it reaches 2.1 ulp, and towards 0 it takes log of
    // 1 + small with the small part's last digits cut off.
    if (!(x < 1.25)) return PlainAsinh(x);
    if (x < kTiny) return x;
    // asinh x = log1p(x + x^2 / (1 + sqrt(1 + x^2))); within 1.52 ulp (measured).
    const double t = x * x;
    const double c = t / (1.0 + std::sqrt(1.0 + t));
    const double y = x + c;
    return Log1pOfSum(y, (x - y) + c);
}

} // namespace

double asinh(double x) {
    // The plain form cancels for negative x: over 2.9 ulp in every sixteenth of a binade
    // from -2^-30 to -2^30 (measured), further out far more, and from about -9.5e7 on
    // the sum is 0. asinh is odd.
    if (x < 0.0) return -AsinhOfPositive(-x);
    return AsinhOfPositive(x);
}

double acosh(double x) {
    if (x < 1.0) return 0.0;
    // The plain form stays within 1.3 ulp from 1.625 on (measured). Below cosh 1 = 1.543,
    // where the value drops a binade, it reaches 2.05 ulp, and towards 1 x*x - 1 cancels.
    if (!(x < 1.625)) return PlainAcosh(x);
    // acosh x = log1p(t + sqrt(2t + t^2)) with t = x - 1 (exact here), the square root
    // and the sum carried to twice the precision: within 1.24 ulp (measured).
    const double t = x - 1.0;
    if (t == 0.0) return 0.0;
    const Product tt = ExactProduct(t, t);
    const double u = (t + t) + tt.p;
    const double ue = (((t + t) - u) + tt.p) + tt.e;
    const double s = std::sqrt(u);
    const Product ss = ExactProduct(s, s);
    const double se = (((u - ss.p) - ss.e) + ue) / (s + s);
    const double y = s + t;
    return Log1pOfSum(y, ((s - y) + t) + se);
}

double atanh(double x) {
    const double a = std::fabs(x);
    // The plain quotient stays within 1.3 ulp from |x| = 0.5 on, on either side (measured);
    // below tanh 0.5 = 0.462 it passes 2.4 ulp, towards 0 log(1 + 2x) loses x's digits.
    // It also makes the reports for |x| >= 1.
    if (!(a < 0.5)) {
        // The pole at 1 reports as the one at -1 does (the plain quotient would be +inf).
        if (x == 1.0) return mathlib::log(0.0) * 0.5;
        return PlainAtanh(x);
    }
    if (a < kTiny) return x;
    // atanh a = log1p(2a + 2a^2 / (1 - a)) / 2; within 1.67 ulp (measured). atanh is odd.
    const double t = a + a;
    const double c = t * a / (1.0 - a);
    const double y = t + c;
    return std::copysign(0.5 * Log1pOfSum(y, (t - y) + c), x);
}

double acoth(double x) {
    const double a = std::fabs(x);
    // The plain quotient stays within 1.35 ulp up to |x| = 2.5, on either side (measured).
    // From 3 on it comes within a factor 2 of 1, and log of it cancels: 2.47 ulp just
    // beyond -3, 1.95 beyond 3, growing with |x|. It also makes the reports for |x| <= 1.
    if (!(a > 2.5)) {
        if (x == 1.0) return mathlib::log(0.0) * 0.5; // as at -1, where the quotient is -0
        return PlainAcoth(x);
    }
    // acoth a = log1p(2 / (a - 1)) / 2, a - 1 exact below 2^53: within 1.5 ulp (measured).
    // Beyond 2^28 it is 1/a, the next term 1/(3a^3) being under 0.05 ulp: within 0.55 ulp.
    // acoth is odd.
    const double r = a > 0x1p28 ? 1.0 / a : 0.5 * std::log1p(2.0 / (a - 1.0));
    return std::copysign(r, x);
}

} // namespace ov_math
