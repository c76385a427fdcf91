// The math-error hook. It lives beside the wrappers that call it, so that every library
// that computes (the translator included) links without the evaluator; a host that wants
// another hook defines its own matherr, and this object is then not linked in.
#include <array>
#include <cstdio>

#include "platform/ov_mathlib.h"
#include "platform/ov_screen.h"

namespace {

// Output formats, indexed by the error type 1 to 6.
constexpr std::array<const char*, 7> kMathErrFormat = {
    nullptr,
    "DOMAIN:%s  arg1:%e  arg2:%e\n",
    "SING:%s  arg1:%e  arg2:%e\n",
    "OVERFLOW:%s  arg1:%e  arg2:%e\n",
    "UNDERFLOW:%s  arg1:%e  arg2:%e\n",
    "TLOSS:%s  arg1:%e  arg2:%e\n",
    "PLOSS:%s  arg1:%e  arg2:%e\n",
};

} // namespace

int16_t matherr(matherr_data* e) {
    e->retval = 0.0;
    bDomainGLOBAL = 1;
    if (e->type < 1 || e->type >= static_cast<int16_t>(kMathErrFormat.size())) return 1;
    char text[128];
    std::snprintf(text, sizeof text, kMathErrFormat[e->type], e->name, e->arg1, e->arg2);
    plat::_settextposition(20, 1);
    plat::scr_printf("%s", text);
    return 1;
}
