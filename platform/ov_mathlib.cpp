#include "platform/ov_mathlib.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#if defined(__GLIBC__)
#include <dlfcn.h>
#endif

namespace mathlib {
namespace {

thread_local ErrorCapture* tl_capture = nullptr;

struct Sink {
    ov_math_sink sink;
    void* context;
};
thread_local Sink tl_sink = {nullptr, nullptr};

// Output formats, indexed by the error type 1 to 6.
constexpr const char* kErrorFormat[] = {
    nullptr,
    "DOMAIN:%s  arg1:%e  arg2:%e\n",
    "SING:%s  arg1:%e  arg2:%e\n",
    "OVERFLOW:%s  arg1:%e  arg2:%e\n",
    "UNDERFLOW:%s  arg1:%e  arg2:%e\n",
    "TLOSS:%s  arg1:%e  arg2:%e\n",
    "PLOSS:%s  arg1:%e  arg2:%e\n",
};

// Hands one detected error to the thread's capture, to its sink (the value the hook
// gives, bDomainGLOBAL raised, nothing printed), or to the hook, which decides what the
// caller gets.
double report(int16_t type, const char* name, double arg1, double arg2, double value) {
    // value is only the starting retval for the hook, which may replace it; the capture and sink
    // paths ignore it.
    matherr_data e{type, name, arg1, arg2, value};
    // This path leaves bDomainGLOBAL alone; the capture keeps its own reported_ mark instead.
    if (ErrorCapture* c = tl_capture) {
        c->note(e);
        return 0.0;
    }
    // Works on a copy, so a sink that calls ov_SetMathSink does not disturb the call in progress.
    if (const Sink s = tl_sink; s.sink != nullptr) {
        const ov_math_error one{1, type, name, arg1, arg2};
        bDomainGLOBAL = 1;
        s.sink(&one, s.context);
        return 0.0;
    }
    ::matherr(&e);
    return e.retval;
}

// Trigonometric functions share their error conditions.
template <class F> double trig(F f, const char* name, double x) {
    const double ax = std::fabs(x);
    // Tested first, since an infinite argument would otherwise count as TLOSS. NaN fails every
    // comparison here and passes through f unreported.
    if (std::isinf(x)) return report(DOMAIN, name, x, 0.0, std::nan(""));
    if (ax > kTotalLoss) return report(TLOSS, name, x, 0.0, 0.0);
    const double r = f(x);
    if (ax > kPartialLoss) return report(PLOSS, name, x, 0.0, r);
    return r;
}

template <class F> double overflowing(F f, const char* name, double x) {
    const double r = f(x);
    // Only a finite argument can overflow: cosh(1000) is reported, while cosh of infinity is
    // rightly infinite.
    if (std::isinf(r) && std::isfinite(x)) return report(OVERFLOW, name, x, 0.0, r);
    return r;
}

template <class F> double logarithm(F f, const char* name, double x) {
    if (x < 0.0) return report(DOMAIN, name, x, 0.0, std::nan(""));
    // Negative zero compares equal to 0.0 and is therefore SING, not DOMAIN.
    if (x == 0.0) return report(SING, name, x, 0.0, -HUGE_VAL);
    return f(x);
}

// The inverse circular functions are defined on [-1, 1] only.
template <class F> double unit_domain(F f, const char* name, double x) {
    // The negated test also catches NaN, which the logarithms let through unreported.
    if (!(std::fabs(x) <= 1.0)) return report(DOMAIN, name, x, 0.0, std::nan(""));
    return f(x);
}

bool is_integer(double y) {
    return std::isfinite(y) && std::trunc(y) == y;
}

} // namespace

// Captures nest as a chain through outer_, so they must end in the reverse order of their start,
// on the same thread.
ErrorCapture::ErrorCapture() : outer_(tl_capture) {
    tl_capture = this;
}

ErrorCapture::~ErrorCapture() {
    tl_capture = outer_;
}

void ErrorCapture::note(const matherr_data& e) {
    reported_ = 1;
    const int32_t count = error_.count + 1;
    // The fields kept belong to the error with the smallest key_, and to the earliest among
    // equals. With keys 5, 3, 3 the second error replaces the first, the third is only counted,
    // and count ends at 3.
    if (count == 1 || key_ < firstKey_) {
        error_ = {count, e.type, e.name, e.arg1, e.arg2};
        firstKey_ = key_;
        return;
    }
    error_.count = count;
}

int FormatError(char* text, std::size_t size, int16_t type, const char* name, double arg1,
                double arg2) {
    // Keeps the index within kErrorFormat; the 0 tells matherr that there is nothing to print.
    if (type < DOMAIN || type > PLOSS) {
        if (size > 0) text[0] = '\0';
        return 0;
    }
    return std::snprintf(text, size, kErrorFormat[type], name, arg1, arg2);
}

double checked::sin(double x) {
    return trig([](double v) { return std::sin(v); }, "sin", x);
}
double checked::cos(double x) {
    return trig([](double v) { return std::cos(v); }, "cos", x);
}
double checked::tan(double x) {
    return trig([](double v) { return std::tan(v); }, "tan", x);
}

double asin(double x) {
    return unit_domain([](double v) { return std::asin(v); }, "asin", x);
}
double acos(double x) {
    return unit_domain([](double v) { return std::acos(v); }, "acos", x);
}

double atan(double x) {
    return std::atan(x);
}
double sinh(double x) {
    return overflowing([](double v) { return std::sinh(v); }, "sinh", x);
}
double cosh(double x) {
    return overflowing([](double v) { return std::cosh(v); }, "cosh", x);
}
double tanh(double x) {
    return std::tanh(x);
}
double checked::log(double x) {
    return logarithm([](double v) { return std::log(v); }, "log", x);
}
double checked::log10(double x) {
    return logarithm([](double v) { return std::log10(v); }, "log10", x);
}

double checked::overflow(const char* name, double a, double value) {
    return report(OVERFLOW, name, a, 0.0, value);
}

double checked::pow(double x, double y) {
    // The C library makes 1 of pow(1, NaN) and pow(NaN, 0): an undefined operand leaves
    // the power undefined.
    if (std::isnan(x) || std::isnan(y)) return x + y;
    if (x < 0.0 && std::isfinite(x) && !is_integer(y) && std::isfinite(y))
        return report(DOMAIN, "pow", x, y, std::nan(""));
    // Zero to a negative power is a pole, like log of zero.
    if (x == 0.0 && y < 0.0) return report(SING, "pow", x, y, HUGE_VAL);
    const double r = std::pow(x, y);
    if (std::isfinite(x) && std::isfinite(y)) {
        if (std::isinf(r)) return report(OVERFLOW, "pow", x, y, r);
        if (x != 0.0 && (r == 0.0 || std::fpclassify(r) == FP_SUBNORMAL))
            return report(UNDERFLOW, "pow", x, y, r);
    }
    return r;
}

LibmCores FindCores() {
    LibmCores cores{::pow, ::log, ::log10};
#if defined(__GLIBC__)
    // The version under which glibc keeps them on x86-64 since it stopped offering them
    // to new programs; on other machines they may lie elsewhere, and the wrapped ones stay.
    const auto find = [](auto& fn, const char* name) {
        if (void* core = dlvsym(RTLD_DEFAULT, name, "GLIBC_2.15"))
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(core);
    };
    find(cores.pow, "__pow_finite");
    find(cores.log, "__log_finite");
    find(cores.log10, "__log10_finite");
#endif
    return cores;
}

LibmCores gLibmCores{::pow, ::log, ::log10};
namespace {
[[maybe_unused]] const bool kCoresFound = (gLibmCores = FindCores(), true);
} // namespace

bool NormalPowers(double (*pow)(double, double), double y, double& lo, double& hi) {
    if (!std::isfinite(y) || y == 0.0) return false;
    constexpr double kLeast = 4.0 * DBL_MIN, kMost = DBL_MAX / 4.0;
    const auto normal = [&](double x) {
        const double r = pow(x, y);
        return r >= kLeast && r <= kMost;
    };
    const double a = std::exp2(std::log2(kLeast) / y), b = std::exp2(std::log2(kMost) / y);
    constexpr double kTiniest = std::numeric_limits<double>::denorm_min();
    lo = std::clamp(std::min(a, b), kTiniest, DBL_MAX);
    hi = std::clamp(std::max(a, b), kTiniest, DBL_MAX);
    // The ends move inwards until they hold (a few steps at most).
    for (int k = 0; k < 64 && !(normal(lo) && normal(hi)); ++k) {
        if (!normal(lo)) lo *= 1.0 + 0x1p-30;
        if (!normal(hi)) hi *= 1.0 - 0x1p-30;
    }
    return lo < hi && normal(lo) && normal(hi);
}

} // namespace mathlib

void ov_SetMathSink(ov_math_sink sink, void* context) {
    mathlib::tl_sink = {sink, sink != nullptr ? context : nullptr};
}

int16_t ov_MathErrorText(char* StrZiel, int16_t nSize, const ov_math_error* error) {
    const std::size_t size = nSize > 0 ? static_cast<std::size_t>(nSize) : 0;
    // With nSize of 0 or less nothing is written, so StrZiel may then be null and the call just
    // yields the length.
    char* const target = size > 0 ? StrZiel : nullptr;
    if (error == nullptr || error->count == 0) {
        if (target != nullptr) target[0] = '\0';
        return 0;
    }
    char line[128];
    const int n =
        mathlib::FormatError(line, sizeof line, error->type, error->name, error->arg1, error->arg2);
    // The line end is the hook's; a host places the text itself.
    const int len = n > 0 && line[n - 1] == '\n' ? n - 1 : n;
    if (target != nullptr) std::snprintf(target, size, "%.*s", len, line);
    return static_cast<int16_t>(len);
}
