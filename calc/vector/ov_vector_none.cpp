// A build without SLEEF: no pairing, and the handles refuse vector math.
#include "calc/vector/ov_vector_math.h"

const ovm_Kernels* ovm_Avx2() {
    return nullptr;
}

const ovm_Kernels* ovm_Sse2() {
    return nullptr;
}

const ovm_Kernels* ovm_Machine() {
    return nullptr;
}
