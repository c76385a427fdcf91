// What lets the chief headers serve a C host as well: C linkage for the libraries'
// functions and constants that a C compiler reads as enumerators. A C block is the
// libraries' interface, exported from a shared build.
#pragma once

#include "platform/ov_api.h"

#ifdef __cplusplus
#define OV_EXTERN_C_BEGIN                                                                          \
    extern "C" {                                                                                   \
    OV_API_BEGIN
#define OV_EXTERN_C_END                                                                            \
    OV_API_END                                                                                     \
    }
// A typed constant in C++; an enumerator of type int in C, which every value fits.
#define OV_CONSTANT(type, name, value) inline constexpr type name = value
#else
#define OV_EXTERN_C_BEGIN OV_API_BEGIN
#define OV_EXTERN_C_END OV_API_END
#define OV_CONSTANT(type, name, value) enum { name = (value) }
#endif
