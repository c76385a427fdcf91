// Vector math on request (OV_PREPARE_VECTOR_MATH): SLEEF's 1.0-ulp functions in the quiet
// branches of sin, cos, tan, ln, log and POW, where mathlib's wrappers call the C library
// without a test that could report. Arrays run them over groups of lanes, one x the
// scalar form of the same pairing, which gives the same bits, so that every path of a
// handle agrees within the mode. Everything that can report stays mathlib's checked::
// functions. Internal to the evaluation library.
#pragma once

#include <cmath>
#include <cstdint>

#include "calc/vector/ov_vector_kernels.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello.h"

// The pairing this machine runs: AVX2 where the processor has AVX2 and FMA, else SSE2;
// null in a build without SLEEF.
OV_API const ovm_Kernels* ovm_Machine();
// Each pairing of the build, for checking them against each other: AVX2 (null where the
// processor lacks it) and SSE2; null in a build without SLEEF.
OV_API const ovm_Kernels* ovm_Avx2();
OV_API const ovm_Kernels* ovm_Sse2();

// SLEEF's vector sin, cos and tan reduce every lane the slow way once one lane reaches 15
// in magnitude, and that reduction gives other bits than the scalar form's fast one for
// the lanes below (measured: sin next to pi, cos next to pi/2, tan next to 5 pi/2). A
// group goes to the vector form only where its lanes all lie below, or all at or above.
inline constexpr double kOvmTrigSplit = 15.0;

// The quiet calls of the mode, for mathlib's wrappers and the function table.
struct ovm_SleefCalls {
    static double sin(double x) { return ovm_Machine()->one[0](x); }
    static double cos(double x) { return ovm_Machine()->one[1](x); }
    static double tan(double x) { return ovm_Machine()->one[2](x); }
    static double log(double x) { return ovm_Machine()->one[3](x); }
    static double log10(double x) { return ovm_Machine()->one[4](x); }
    static double pow(double x, double y) { return ovm_Machine()->pow(x, y); }
};

// The table index of a function code, -1 for those the mode leaves alone.
constexpr int ovm_IndexOf(int16_t of) {
    switch (of) {
    case kOfSin: return static_cast<int>(ovm_Fn::sin);
    case kOfCos: return static_cast<int>(ovm_Fn::cos);
    case kOfTan: return static_cast<int>(ovm_Fn::tan);
    case kOfLn: return static_cast<int>(ovm_Fn::log);
    case kOfLog: return static_cast<int>(ovm_Fn::log10);
    default: return -1;
    }
}

// Whether the four lanes of a group may go to the vector form of function index fn:
// all quiet (mathlib::QuietTrig, QuietLog) and, for the trigonometric ones, on one side
// of kOvmTrigSplit.
inline bool ovm_GroupQuiet(int fn, const double* a) {
    if (fn >= static_cast<int>(ovm_Fn::log)) {
        bool bQuiet = true;
        for (int k = 0; k < kOvmGroup; ++k)
            bQuiet &= mathlib::QuietLog(a[k]);
        return bQuiet;
    }
    int below = 0, above = 0;
    for (int k = 0; k < kOvmGroup; ++k) {
        const double m = std::fabs(a[k]);
        below += m < kOvmTrigSplit;
        above += m >= kOvmTrigSplit && m <= mathlib::kPartialLoss;
    }
    return below == kOvmGroup || above == kOvmGroup;
}

// f of the lanes from 0 into r, group by group while the groups may go to the vector
// form, then lane by lane by the scalar form while the lanes are quiet: the first lane
// that is not, n when all are.
inline int ovm_QuietLanes(int fn, const double* __restrict a, double* __restrict r, int n) {
    const ovm_Kernels& k = *ovm_Machine();
    const bool bLog = fn >= static_cast<int>(ovm_Fn::log);
    int l = 0;
    while (l < n) {
        for (; l + kOvmGroup <= n && ovm_GroupQuiet(fn, a + l); l += kOvmGroup)
            k.group[fn](a + l, r + l);
        const int end = l + kOvmGroup < n ? l + kOvmGroup : n;
        for (; l < end; ++l) {
            if (!(bLog ? mathlib::QuietLog(a[l]) : mathlib::QuietTrig(a[l]))) return l;
            r[l] = k.one[fn](a[l]);
        }
    }
    return n;
}

// POW by the constant v in the lanes of t while their bases lie in [lo, hi], where the
// power is normal (the program's range for vector math's pow): the lanes done.
inline int ovm_NormalPowers(double* __restrict t, double v, double lo, double hi, int n) {
    return ovm_Machine()->powRange(t, v, lo, hi, n);
}

// POW in the lanes of t by the exponents w (or v for all, where w is null) while base and
// exponent are quiet and the power normal (mathlib::QuietPow, QuietPowResult): the first
// lane where not, n when all are. A lane is written only when its power is quiet.
inline int ovm_QuietPowers(double* __restrict t, const double* __restrict w, double v, int n) {
    const ovm_Kernels& k = *ovm_Machine();
    const double all[kOvmGroup] = {v, v, v, v};
    int l = 0;
    while (l < n) {
        for (; l + kOvmGroup <= n; l += kOvmGroup) {
            const double* e = w != nullptr ? w + l : all;
            bool bQuiet = true;
            for (int j = 0; j < kOvmGroup; ++j)
                bQuiet &= mathlib::QuietPow(t[l + j], e[j]);
            if (!bQuiet) break;
            double r[kOvmGroup];
            k.powGroup(t + l, e, r);
            bool bNormal = true;
            for (int j = 0; j < kOvmGroup; ++j)
                bNormal &= mathlib::QuietPowResult(r[j]);
            if (!bNormal) break;
            for (int j = 0; j < kOvmGroup; ++j)
                t[l + j] = r[j];
        }
        const int end = l + kOvmGroup < n ? l + kOvmGroup : n;
        for (; l < end; ++l) {
            const double e = w != nullptr ? w[l] : v;
            if (!mathlib::QuietPow(t[l], e)) return l;
            const double r = k.pow(t[l], e);
            if (!mathlib::QuietPowResult(r)) return l;
            t[l] = r;
        }
    }
    return n;
}
