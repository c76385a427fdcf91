// The host program defines the flags that the libraries read; for the tests, this file.
#include <cstdint>

int16_t bDomainGLOBAL = 0;
int16_t bExtPaint = 0;
int16_t bOptimization = 0;
