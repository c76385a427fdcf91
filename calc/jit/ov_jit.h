// Machine code for the prepared program: one function per program that evaluates it at
// one x, computing exactly what ov_CalcX computes on the structure, flags included.
// Internal to the evaluation library; without a code generator for the machine every call gives
// null, and the prepared handle runs the program's interpreter instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calc/ov_calc_step.h"
#include "calc/ov_program.h"
#include "calc/vector/ov_vector_kernels.h"

// y at x, stored through y, with the flags as ov_CalcX gives them, the host's flags read
// through host (bDomainGLOBAL and bExtPaint themselves for the C interface).
using ovj_Entry = void (*)(double x, double* y, int16_t* bDomain, int16_t* bPaint,
                           const ovc::Host* host);

// y of blocks * width x side by side, for a program without a step that can fail or reach
// the math-error hook but a division by a value that may be 0: no flag can be raised
// where no divisor is 0, so the lanes need none, and they stop before the first block
// where one is. Returns the blocks done; *nan tells whether some y of them is not a
// number, which the caller then marks undefined. With stream set y is stored past the
// caches and must be aligned to the block's bytes; plat::ov_PastDone orders it.
using ovj_Lanes = int64_t (*)(const double* x, double* y, int64_t blocks, int stream, int32_t* nan);

// x per block of lanes: SSE2's two, AVX2's four.
inline constexpr int kLanesSse2 = 2;
inline constexpr int kLanesAvx2 = 4;

struct ovj_Code {
    ovj_Entry entry;
    void* memory;    // where it lies
    void* pages;     // the allocator it came from
    ovj_Lanes lanes; // null where the program may raise a flag
    int width;       // x per block of lanes: kLanesSse2 or kLanesAvx2
    void* laneMemory;
    void* lanePages;
};

// The code of p, or false (nothing allocated) where this machine gets none: no generator,
// the generator refused, or no executable memory. halfPi is the system's pi / 2; calls,
// where not null, gives the quiet calls of vector math (ovm_SleefCalls' scalar forms).
// The lanes are the widest the machine has, at most widest x per block (ovj_LaneWidth).
bool ovj_Generate(const ovp_Program& p, double halfPi, const ovm_Kernels* calls, int widest,
                  ovj_Code& code);

// Gives back the pages of generated code.
void ovj_Release(ovj_Code& code);

// Whether code is generated on this machine at all.
bool ovj_Available();

// Whether the environment allows it: ORVIDA_JIT=0 asks for the interpreter everywhere,
// for debugging.
bool ovj_Wanted();

// The widest lanes the environment allows: ORVIDA_JIT=sse2 asks for SSE2's even where the
// machine has wider ones, so that tests and debugging reach them there; kLanesAvx2 else.
int ovj_LaneWidth();

// The steps that generated code hands to the library rather than compiling them: they
// are the ones ov_CalcX runs, with the same helpers, so that every bit agrees.
// The function step of of at a: the result, or fallback where the function fails.
double ovj_Function(int of, double a, double fallback, double halfPi, ovc::Flags* f);
// The combination of v into t by op.
double ovj_Combine(int op, double t, double v, ovc::Flags* f);
