// A host with a math-error hook of its own: its matherr replaces the libraries' one,
// which then is not linked in and prints nothing.
#include <cstdio>
#include <cstring>

#include "platform/ov_math.h"
#include "platform/ov_mathlib.h"

int16_t bDomainGLOBAL = 0;

namespace {
int nCalls = 0;
char name[16];
} // namespace

int16_t matherr(matherr_data* e) {
    ++nCalls;
    std::snprintf(name, sizeof name, "%s", e->name);
    e->retval = -1.0;
    return 1;
}

int main() {
    // artanh at -1: the quotient is 0, so log reports a singularity, and the hook's
    // value -1 comes back halved.
    const double r = ov_math::atanh(-1.0);
    if (nCalls != 1 || std::strcmp(name, "log") != 0 || r != -0.5 || bDomainGLOBAL != 0) {
        std::printf("calls %d, name %s, result %g, flag %d\n", nCalls, name, r, bDomainGLOBAL);
        return 1;
    }
    return 0;
}
