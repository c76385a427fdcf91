// The tests define the libraries' flags themselves, as a host may, and the libraries then
// use these in place of their own.
#include <cstdint>

int16_t bDomainGLOBAL = 0;
int16_t bExtPaint = 0;
int16_t bOptimization = 0;
