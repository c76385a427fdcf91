// The math-error hook. It lives beside the wrappers that call it, so that every library
// that computes (the translator included) links without the evaluator; a host that wants
// another hook defines its own matherr, and this object is then not linked in.
#include "platform/ov_mathlib.h"
#include "platform/ov_screen.h"

int16_t matherr(matherr_data* e) {
    e->retval = 0.0;
    bDomainGLOBAL = 1;
    char text[128];
    if (mathlib::FormatError(text, sizeof text, e->type, e->name, e->arg1, e->arg2) == 0) return 1;
    plat::_settextposition(20, 1);
    plat::scr_printf("%s", text);
    return 1;
}
