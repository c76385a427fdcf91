// The AVX2 pairing: four lanes with fused multiply-adds, and the scalar forms built the
// same way, which give the same bits. Compiled for AVX2 and FMA; used only where the
// processor has both (ovm_Machine).
#include <immintrin.h>
#include <sleef.h>

#include "calc/vector/ov_vector_kernels.h"

namespace {

// These scalar forms finish the lanes that fill no group, so variant and accuracy (u10) must
// change together with the vector forms below, or results would depend on a lane's position.
double v4_Sin1(double x) {
    return Sleef_sind1_u10purecfma(x);
}
double v4_Cos1(double x) {
    return Sleef_cosd1_u10purecfma(x);
}
double v4_Tan1(double x) {
    return Sleef_tand1_u10purecfma(x);
}
double v4_Log1(double x) {
    return Sleef_logd1_u10purecfma(x);
}
double v4_Log101(double x) {
    return Sleef_log10d1_u10purecfma(x);
}
double v4_Pow1(double x, double y) {
    return Sleef_powd1_u10purecfma(x, y);
}

// Loads and stores are unaligned because callers pass a + l, which need not lie on a 32-byte
// boundary.
void v4_Sin(const double* a, double* r) {
    _mm256_storeu_pd(r, Sleef_sind4_u10avx2(_mm256_loadu_pd(a)));
}
void v4_Cos(const double* a, double* r) {
    _mm256_storeu_pd(r, Sleef_cosd4_u10avx2(_mm256_loadu_pd(a)));
}
void v4_Tan(const double* a, double* r) {
    _mm256_storeu_pd(r, Sleef_tand4_u10avx2(_mm256_loadu_pd(a)));
}
void v4_Log(const double* a, double* r) {
    _mm256_storeu_pd(r, Sleef_logd4_u10avx2(_mm256_loadu_pd(a)));
}
void v4_Log10(const double* a, double* r) {
    _mm256_storeu_pd(r, Sleef_log10d4_u10avx2(_mm256_loadu_pd(a)));
}
void v4_Pow(const double* t, const double* w, double* r) {
    _mm256_storeu_pd(r, Sleef_powd4_u10avx2(_mm256_loadu_pd(t), _mm256_loadu_pd(w)));
}

// Works in place on whole groups only: with n = 10 and every base in range it returns 8, leaving
// the last two to the caller.
int v4_PowRange(double* t, double v, double lo, double hi, int n) {
    const __m256d e = _mm256_set1_pd(v), l = _mm256_set1_pd(lo), h = _mm256_set1_pd(hi);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d a = _mm256_loadu_pd(t + k);
        // Both bounds are inclusive, and the ordered comparisons are false for NaN, so a NaN base
        // also ends the loop.
        const __m256d in =
            _mm256_and_pd(_mm256_cmp_pd(a, l, _CMP_GE_OQ), _mm256_cmp_pd(a, h, _CMP_LE_OQ));
        // One lane outside leaves its whole group unwritten, so from t + k on the bases are still
        // intact.
        if (_mm256_movemask_pd(in) != 0xF) break;
        _mm256_storeu_pd(t + k, Sleef_powd4_u10avx2(a, e));
    }
    return k;
}

} // namespace

// Entries follow the order of ovm_Fn, since callers index both tables by it.
const ovm_Kernels kOvmAvx2 = {
    "avx2",  {v4_Sin1, v4_Cos1, v4_Tan1, v4_Log1, v4_Log101},
    v4_Pow1, {v4_Sin, v4_Cos, v4_Tan, v4_Log, v4_Log10},
    v4_Pow,  v4_PowRange,
};
