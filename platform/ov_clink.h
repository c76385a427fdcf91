// What lets the chief headers serve a C host as well: C linkage for the libraries'
// functions and constants that a C compiler reads as enumerators.
#pragma once

#ifdef __cplusplus
#define OV_EXTERN_C_BEGIN extern "C" {
#define OV_EXTERN_C_END }
// A typed constant in C++; an enumerator of type int in C, which every value fits.
#define OV_CONSTANT(type, name, value) inline constexpr type name = value
#else
#define OV_EXTERN_C_BEGIN
#define OV_EXTERN_C_END
#define OV_CONSTANT(type, name, value) enum { name = (value) }
#endif
