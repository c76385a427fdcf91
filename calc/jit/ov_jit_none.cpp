// Where no code generator serves this machine: the prepared handle interprets.
#include "calc/jit/ov_jit.h"

bool ovj_Generate(const ovp_Program&, double, const ovm_Kernels*, int, ovj_Code&) {
    return false;
}

void ovj_Release(ovj_Code&) {}

bool ovj_Available() {
    return false;
}
