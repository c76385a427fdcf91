// The formulas of formulas.tsv written by hand in C++, in the same order: what a compiled
// program would compute, the limit for any evaluator. The constants are our table's.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

namespace ovb {

inline constexpr double kB = 2.2;               // our parameter b
inline constexpr double kPi = std::numbers::pi; // c11 as in the constant table
inline constexpr double kE = std::numbers::e;   // c10 as in the constant table

// x to a whole power, multiplied out as a programmer would write it.
template <int N> constexpr double Pow(double x) {
    double r = x;
    for (int i = 1; i < N; ++i)
        r *= x;
    return r;
}

using LimitFn = double (*)(double);

// Function pointers that are constant expressions, so that a benchmark taking one as a
// template argument inlines the formula into its loop.
inline constexpr LimitFn kLimit[] = {
    +[](double x) { return x + 1.1; },
    +[](double x) { return x * 2.2; },
    +[](double x) { return 2.2 * x + 1.1; },
    +[](double x) { return (2.2 * x + 1.1) * 3.3; },
    +[](double x) { return std::sin(2.2 * x) + std::cos(kPi / kB); },
    +[](double x) { return 1.0 - std::sin(2.2 * x) + std::cos(kPi / kB); },
    +[](double x) { return x * x + 1.0; },
    +[](double x) { return 1.1 * (x * x); },
    +[](double x) { return 1.1 * (x * x) + 2.2 * (x * x * x); },
    +[](double x) { return 1.1 * std::pow(x, 2.01); },
    +[](double x) {
        return ((((((7.0 * x + 6.0) * x + 5.0) * x + 4.0) * x + 3.0) * x + 2.0) * x + 1.0) * x +
               0.1;
    },
    +[](double x) {
        return 7.0 * Pow<7>(x) + 6.0 * Pow<6>(x) + 5.0 * Pow<5>(x) + 4.0 * Pow<4>(x) +
               3.0 * Pow<3>(x) + 2.0 * Pow<2>(x) + x + 0.1;
    },
    +[](double x) { return std::sin(x); },
    +[](double x) { return std::fabs(x); },
    +[](double x) { return x / ((x + kB) * (x - kB)) / kB; },
    +[](double x) { return 1.0 - ((x * kB) + (x / kB)) - 3.0; },
    +[](double) { return -std::pow(kB, 1.1); },
    +[](double x) { return x + kB * (x + kB); },
    +[](double x) { return (x * x / std::sin(2.0 * kPi / kB)) - x / 2.2; },
    +[](double x) { return 1.0 - (x / kB * 0.5); },
    +[](double x) { return std::pow(kE, std::log(7.0 * x)); },
    +[](double) { return std::cos(2.41) / kB; },
    +[](double x) { return -(std::sin(kPi + x) + 1.0); },
    +[](double x) {
        const double s = std::sin(x);
        return 2.0 * (s * s) - std::fabs(x) + 0.035 * x;
    },
    +[](double x) { return std::sin(x) * std::cos(x) / (1.0 + x * x); },
    +[](double x) { return std::log(x) + std::asinh(x) - 0.5 * std::log((x + 3.0) / (x + 1.0)); },
};

inline constexpr std::size_t kLimitCount = sizeof kLimit / sizeof kLimit[0];

// Formula F as a function of its own that is never inlined into its caller: what the
// handle's generated code is, a function reached by one indirect call per x.
template <LimitFn F> [[gnu::noinline]] double LimitCall(double x) {
    return F(x);
}

} // namespace ovb
