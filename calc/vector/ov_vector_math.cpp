// The pairing of this machine, chosen once.
#include "calc/vector/ov_vector_math.h"

namespace {

// A processor with AVX2 but no FMA gets the SSE2 pairing.
bool ovm_HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace

const ovm_Kernels* ovm_Avx2() {
    static const bool bAvx2 = ovm_HasAvx2();
    return bAvx2 ? &kOvmAvx2 : nullptr;
}

const ovm_Kernels* ovm_Sse2() {
    return &kOvmSse2;
}

const ovm_Kernels* ovm_Machine() {
    // Fixed at the first call, so scalar and vector calls keep using one table.
    static const ovm_Kernels* const kernels = ovm_Avx2() != nullptr ? ovm_Avx2() : ovm_Sse2();
    return kernels;
}
