// The library's bDomainGLOBAL, for a host that defines none. It stands alone in this
// object: a static link takes it only when the host has no definition of its own, and a
// shared library's references bind to the host's definition where there is one.
#include "platform/ov_mathlib.h"

int16_t bDomainGLOBAL = 0;
