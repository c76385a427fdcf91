// The SSE2 pairing, for every x86-64 processor: two calls of two lanes, and the scalar
// forms without fused multiply-adds, which give the same bits.
#include <emmintrin.h>
#include <sleef.h>

#include "calc/vector/ov_vector_kernels.h"

namespace {

// The one-lane forms use the same u10 accuracy variant as the two-lane calls below. A change to
// one side must be made on the other too, or the bits of a result would depend on which path
// computed it.
double v2_Sin1(double x) {
    return Sleef_sind1_u10purec(x);
}
double v2_Cos1(double x) {
    return Sleef_cosd1_u10purec(x);
}
double v2_Tan1(double x) {
    return Sleef_tand1_u10purec(x);
}
double v2_Log1(double x) {
    return Sleef_logd1_u10purec(x);
}
double v2_Log101(double x) {
    return Sleef_log10d1_u10purec(x);
}
double v2_Pow1(double x, double y) {
    return Sleef_powd1_u10purec(x, y);
}

// The group in two halves.
template <class F> void v2_Halves(F f, const double* a, double* r) {
    // The first half is stored before the second is loaded, so r may be a itself, but an r one
    // element past a would overwrite a[2] before it is read. Unaligned loads and stores ask for no
    // 16-byte alignment.
    _mm_storeu_pd(r, f(_mm_loadu_pd(a)));
    _mm_storeu_pd(r + 2, f(_mm_loadu_pd(a + 2)));
}

void v2_Sin(const double* a, double* r) {
    v2_Halves([](__m128d v) { return Sleef_sind2_u10sse2(v); }, a, r);
}
void v2_Cos(const double* a, double* r) {
    v2_Halves([](__m128d v) { return Sleef_cosd2_u10sse2(v); }, a, r);
}
void v2_Tan(const double* a, double* r) {
    v2_Halves([](__m128d v) { return Sleef_tand2_u10sse2(v); }, a, r);
}
void v2_Log(const double* a, double* r) {
    v2_Halves([](__m128d v) { return Sleef_logd2_u10sse2(v); }, a, r);
}
void v2_Log10(const double* a, double* r) {
    v2_Halves([](__m128d v) { return Sleef_log10d2_u10sse2(v); }, a, r);
}
void v2_Pow(const double* t, const double* w, double* r) {
    _mm_storeu_pd(r, Sleef_powd2_u10sse2(_mm_loadu_pd(t), _mm_loadu_pd(w)));
    _mm_storeu_pd(r + 2, Sleef_powd2_u10sse2(_mm_loadu_pd(t + 2), _mm_loadu_pd(w + 2)));
}

// Raises t to the power v in place and returns how many leading elements were replaced, always an
// even number. With n = 5 and every value in range it returns 4 and leaves t[4] to the caller;
// with t[3] out of range it returns 2, and t[2] stays untouched as well.
int v2_PowRange(double* t, double v, double lo, double hi, int n) {
    const __m128d e = _mm_set1_pd(v), l = _mm_set1_pd(lo), h = _mm_set1_pd(hi);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128d a = _mm_loadu_pd(t + k);
        // Both bounds are inclusive. A NaN compares false, so it ends the run like a value out of
        // range.
        const __m128d in = _mm_and_pd(_mm_cmpge_pd(a, l), _mm_cmple_pd(a, h));
        if (_mm_movemask_pd(in) != 0x3) break;
        _mm_storeu_pd(t + k, Sleef_powd2_u10sse2(a, e));
    }
    return k;
}

} // namespace

const ovm_Kernels kOvmSse2 = {
    "sse2",  {v2_Sin1, v2_Cos1, v2_Tan1, v2_Log1, v2_Log101},
    v2_Pow1, {v2_Sin, v2_Cos, v2_Tan, v2_Log, v2_Log10},
    v2_Pow,  v2_PowRange,
};
