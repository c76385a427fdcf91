// The registers of the generated code and what each holds for the whole function, in the
// scalar code and its lanes alike: there is no register allocator, each value has its
// register. The lanes take the ymm of an xmm's role where they are four wide.
#pragma once

#include <asmjit/x86.h>

#include <cstdint>

namespace xj {

using asmjit::x86::Xmm;

// x.
inline constexpr Xmm kX = asmjit::x86::xmm15;
// The holder: the operand before the step, which an x record's failing function gives.
// The lanes have none and use its register for a mask.
inline constexpr Xmm kHolder = asmjit::x86::xmm14;
inline constexpr Xmm kLaneMask = kHolder;

// The first twelve rows in xmm2 to xmm13, the others in the stack frame.
inline constexpr int kRegisterRows = 12;
constexpr bool InRegister(int row) {
    return row < kRegisterRows;
}
constexpr Xmm Row(int row) {
    return asmjit::x86::xmm(2 + static_cast<uint32_t>(row));
}
static_assert(Row(kRegisterRows - 1).id() < kHolder.id());

// Scratch: a step's operand and its result, which are a call's first argument and its
// value; and a second value, a call's second argument.
inline constexpr Xmm kA = asmjit::x86::xmm0;
inline constexpr Xmm kB = asmjit::x86::xmm1;

} // namespace xj
