// The project's one version, from project() in the top CMakeLists.txt, which gives it to
// this file alone; the programs, the Python package and the installed packages take it
// from here or from the same place.
#include "calc/ov_calc.h"

const char* ov_Version(void) {
    return OV_VERSION;
}
