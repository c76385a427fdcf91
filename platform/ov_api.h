// What a shared build of the libraries exports: they are compiled with hidden visibility,
// so that only the declarations of the installed headers become the libraries' interface
// and nothing of their inner helpers or of the C++ library's inline code is bound from
// outside. Beside those: what one library calls in another below it (platform/ov_alloc.h,
// structure/ov_vello_trace.h), the platform's screen and keyboard that the programs use,
// and the few inner functions that the unit tests call. A static build is unaffected.
#pragma once

#if defined(__GNUC__)
// One declaration.
#define OV_API __attribute__((visibility("default")))
// Every declaration up to OV_API_END (a namespace's interface, a C block).
#define OV_API_BEGIN _Pragma("GCC visibility push(default)")
#define OV_API_END _Pragma("GCC visibility pop")
#else
#define OV_API
#define OV_API_BEGIN
#define OV_API_END
#endif
