// SLEEF's 1.0-ulp functions in pairs of a vector form and the scalar form that gives its
// very bits, one pair per instruction set. Only declarations and data: the AVX2 unit is
// compiled for AVX2 and must hand out nothing the rest of the program could run on
// another processor. Internal to the evaluation library.
#pragma once

#include <cstdint>

// The functions in their order in every table.
enum class ovm_Fn : uint8_t { sin, cos, tan, log, log10 };
inline constexpr int kOvmFunctions = 5;

// Lanes of one vector call; the SSE2 set makes two calls of two.
inline constexpr int kOvmGroup = 4;

struct ovm_Kernels {
    const char* isa; // "avx2" or "sse2"
    double (*one[kOvmFunctions])(double);
    double (*pow)(double, double);
    // r[k] := f(a[k]) for the kOvmGroup lanes of a group.
    void (*group[kOvmFunctions])(const double* a, double* r);
    void (*powGroup)(const double* t, const double* w, double* r);
    // t[k] := t[k]^v group by group while every base of a group lies in [lo, hi] (where
    // the power is normal: mathlib::NormalPowers with pow); returns the lanes done.
    int (*powRange)(double* t, double v, double lo, double hi, int n);
};

// AVX2 with FMA and the FMA scalar forms; SSE2 and the plain scalar forms.
extern const ovm_Kernels kOvmAvx2;
extern const ovm_Kernels kOvmSse2;
