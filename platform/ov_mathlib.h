// The math library with the System V error hook.
//
// glibc has no matherr hook, so every math function the system calls is wrapped here:
// a wrapper detects the error conditions of the System V interface, describes the error
// in a matherr_data record, hands it to matherr and returns the record's retval.
// Every call to these functions anywhere in the system goes through these wrappers.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/ov_math_error.h"

// The record with which the math library describes one error to matherr.
struct matherr_data {
    int16_t type;     // kind of error, mathlib::ErrorType
    const char* name; // name of the failing function, as the math library spells it
    double arg1;      // first argument
    double arg2;      // second argument (the exponent for pow)
    double retval;    // value the failing function returns; set by the handler
};

// The hook (platform/ov_matherr.cpp, or the host's own): returns 1 when the error has been
// dealt with. It keeps C++ linkage: the C library has a matherr of its own.
OV_API int16_t matherr(matherr_data* e);

// Raised by the hook. The library defines it as 0 for a host that does not define it.
extern "C" OV_API int16_t bDomainGLOBAL;

namespace mathlib {
OV_API_BEGIN

enum ErrorType : int16_t {
    DOMAIN = 1,
    SING = 2,
    OVERFLOW = 3,
    UNDERFLOW = 4,
    TLOSS = 5,
    PLOSS = 6
};

// Beyond these magnitudes a trigonometric argument has lost half (PLOSS) or all (TLOSS)
// of its phase: the spacing of doubles reaches 2^-26 and 2 respectively, in units of pi.
inline constexpr double kPartialLoss = 3.14159265358979323846 * 67108864.0;       // pi * 2^26
inline constexpr double kTotalLoss = 3.14159265358979323846 * 4503599627370496.0; // pi * 2^52

// While one lives, the math errors of the calls on its thread are counted in it instead
// of reaching the hook: the failing function returns 0.0, as the hook would make it
// return, nothing is printed and bDomainGLOBAL is left alone. For computing ahead of
// time (the optimiser's folding), where an error means: do not fold, leave it to every
// evaluation to report; and for evaluating without anything shared, where the capture's
// own flag stands for bDomainGLOBAL. Captures nest; the innermost one counts.
class ErrorCapture {
  public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    int count() const { return error_.count; }
    // The count and the first error: of those noted under the lowest key, the first.
    const ov_math_error& error() const { return error_; }
    // The key of the errors noted from now on: an evaluation of many x that does not take
    // them in order sets each one's index, so that the first error is the lowest x's.
    void at(int64_t key) { key_ = key; }
    // Raised with each error, as the hook raises bDomainGLOBAL; the evaluator reads and
    // clears it where it would read and clear that flag.
    int16_t* reported() { return &reported_; }
    void note(const matherr_data& e);
    // Adds the errors counted here to *into (AddErrors).
    void AddTo(ov_math_error* into) const;

  private:
    ErrorCapture* outer_;
    ov_math_error error_{};
    int64_t key_ = 0;
    int64_t firstKey_ = 0;
    int16_t reported_ = 0;
};

// Adds part to *into (when not null): the count, and part's first error where into has
// none, since into's come from earlier x.
inline void AddErrors(ov_math_error* into, const ov_math_error& part) {
    if (into == nullptr || part.count == 0) return;
    if (into->count == 0) {
        *into = part;
        return;
    }
    into->count += part.count;
}

inline void ErrorCapture::AddTo(ov_math_error* into) const {
    AddErrors(into, error_);
}

// The line the hook prints for e, with its line end, into text of size bytes.
int FormatError(char* text, std::size_t size, int16_t type, const char* name, double arg1,
                double arg2);

// The wrappers with every error test; the inline ones below take the common case
// without a call and hand everything else to these.
namespace checked {
double sin(double x);
double cos(double x);
double tan(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
// Reports the overflow of the function name at a, whose value would be value.
double overflow(const char* name, double a, double value);
} // namespace checked

// Where the inline forms take the C library's call without a test that could report: a
// loop over arguments that lie there may call the C library straight.
inline bool QuietTrig(double x) {
    return std::fabs(x) <= kPartialLoss;
}
inline bool QuietLog(double x) {
    return x > 0.0;
}

// The C library's pow, log and log10 without the wrappers that set errno around them:
// glibc keeps the functions its wrappers call as __pow_finite and the like. A wrapper
// returns what its function gives and acts only where the result is out of range or the
// argument out of the domain, which the quiet calls never reach: so these give the bits
// of pow, log and log10 there, in less time (a test holds the library to it). Where the
// library has no such functions they are pow, log and log10 themselves.
struct LibmCores {
    double (*pow)(double, double);
    double (*log)(double);
    double (*log10)(double);
};
LibmCores FindCores();
// FindCores' table, found once as the library loads: until then the wrapped functions,
// which give the same bits. Only read afterwards.
extern LibmCores gLibmCores;
inline const LibmCores& Cores() {
    return gLibmCores;
}

// The calls of the quiet branches: the C library's. A policy of the same shape (the
// evaluation library's vector math) puts other functions there; everything that can
// report stays the checked:: functions in every policy, so that the same points fail.
struct LibmCalls {
    static double sin(double x) { return std::sin(x); }
    static double cos(double x) { return std::cos(x); }
    static double tan(double x) { return std::tan(x); }
    static double log(double x) { return Cores().log(x); }
    static double log10(double x) { return Cores().log10(x); }
    static double pow(double x, double y) { return Cores().pow(x, y); }
};

template <class C = LibmCalls> inline double sin(double x) {
    return QuietTrig(x) ? C::sin(x) : checked::sin(x);
}
template <class C = LibmCalls> inline double cos(double x) {
    return QuietTrig(x) ? C::cos(x) : checked::cos(x);
}
template <class C = LibmCalls> inline double tan(double x) {
    return QuietTrig(x) ? C::tan(x) : checked::tan(x);
}
template <class C = LibmCalls> inline double log(double x) {
    return QuietLog(x) ? C::log(x) : checked::log(x);
}
template <class C = LibmCalls> inline double log10(double x) {
    return QuietLog(x) ? C::log10(x) : checked::log10(x);
}
// A positive finite base with a finite exponent fails only by a result out of range:
// where the result is normal as well, pow is the quiet call.
inline bool QuietPow(double x, double y) {
    return x > 0.0 && x <= DBL_MAX && std::fabs(y) <= DBL_MAX;
}
inline bool QuietPowResult(double r) {
    return std::isnormal(r);
}
template <class C = LibmCalls> inline double pow(double x, double y) {
    if (QuietPow(x, y)) {
        const double r = C::pow(x, y);
        if (QuietPowResult(r)) return r;
    }
    return checked::pow(x, y);
}

// The bases lo <= x <= hi (0 < lo, hi <= DBL_MAX) whose power by the constant y is a normal
// number: there pow is the quiet call alone, and one test of the base stands for
// QuietPow and QuietPowResult. Both ends are held to a quarter of the normal range's ends,
// with the very pow that will be called; the power being monotonic in x and that pow
// within an ulp, every base between them is normal with room to spare. False where no
// such range is found.
bool NormalPowers(double (*pow)(double, double), double y, double& lo, double& hi);

// 1 / t for the value t of the function name at a (cot, coth): where t is so small that
// the reciprocal lies beyond the doubles, the function's value overflows.
inline double reciprocal(double t, const char* name, double a) {
    const double r = 1.0 / t;
    return std::isinf(r) ? checked::overflow(name, a, r) : r;
}

double asin(double x);
double acos(double x);
double atan(double x);
double sinh(double x);
double cosh(double x);
double tanh(double x);
// modf has no error to report.
inline double modf(double x, double* ipart) {
    return std::modf(x, ipart);
}

OV_API_END
} // namespace mathlib
