// The code generator for x86-64: each step of the program in SSE2 scalar instructions,
// written straight out with the assembler (no register allocator: its cost would be ten
// times the program's evaluation for thousands of calls). Each value has its register
// (ov_jit_x86_registers.h); the records are never touched. ADD, MUL, a division by a
// constant that is not 0 and a whole power by a constant are compiled; functions and the
// other combinations call the evaluator's own steps (ov_jit_steps.cpp), so that domain
// tests, the math wrappers and the math-error hook are the very ones of ov_CalcX. SSE2
// rounds every operation to double on its own: no fused multiply-add, no reassociation;
// each operation is the one the evaluator performs, on the same operands.
//
// The code is placed where no page of the process is writable and executable at once
// (ov_jit_memory.cpp). An assembler's error is caught by the holder's error handler
// (xj_Errors), not after each instruction.
#include <asmjit/x86.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "calc/jit/ov_jit.h"
#include "calc/jit/ov_jit_memory.h"
#include "calc/jit/ov_jit_x86_registers.h"
#include "calc/ov_calc.h"
#include "calc/vector/ov_vector_math.h"
#include "platform/ov_math.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello_function.h"

namespace {

using namespace asmjit;
using namespace xj;

// The constants of one function, placed after its code, each lanes wide, so that an
// instruction takes its operand straight from memory.
struct xj_Pool {
    x86::Assembler& a;
    int lanes;
    std::vector<std::pair<uint64_t, Label>> entries;

    x86::Mem At(double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (const auto& e : entries)
            if (e.first == bits) return x86::ptr(e.second);
        entries.emplace_back(bits, a.newLabel());
        return x86::ptr(entries.back().second);
    }

    void Place() {
        if (entries.empty()) return;
        a.align(AlignMode::kData, 32);
        for (const auto& e : entries) {
            a.bind(e.second);
            a.embedUInt64(e.first, static_cast<std::size_t>(lanes));
        }
    }
};

// Whether a whole power's first product 1.0 * t can be left out: it is t itself in every
// bit but for a signalling NaN, which it quiets; from the second power on the next product
// quiets it alike (a NaN operand first gives its own bits), so the power is the same.
constexpr bool xj_FirstFactor(int power) {
    return power >= 2;
}

// Whether each row's value may be -0.0, step by step, for both generators. The first
// combination into a row adds its operand to the row's 0.0, which changes nothing but a
// -0.0 into +0.0; where that cannot matter the addition is left out.
struct xj_Signs {
    const ovp_Program& p;
    std::vector<bool> negZero = std::vector<bool>(static_cast<std::size_t>(p.rows), true);

    // Whether the operand of s, after its function, may be -0.0. The sign of a function's
    // zero is not followed: only sgn, which gives +0.0, is known never to give -0.0.
    bool OperandNegZero(const ovp_Step& s) const {
        if (s.of == kOfSgn) return false;
        if (s.of != kOfStd || s.source == kFromX) return true;
        if (s.source == kFromValue)
            return std::bit_cast<uint64_t>(s.value) == std::bit_cast<uint64_t>(-0.0);
        return negZero[static_cast<std::size_t>(s.source)];
    }

    // Whether the first addition of step i into its row can be left out: 0.0 + v is v but
    // for v = -0.0, and where v cannot be -0.0, or the next step adds to the row an
    // operand w that cannot be -0.0, (0.0 + v) + w is v + w in every bit. If so, the row
    // holds v itself from here on, -0.0 and all.
    bool FirstAddIsV(int i) {
        const ovp_Step& s = p.step[i];
        if (!s.first || s.op != kOpAdd) return false;
        const bool bNegZero = OperandNegZero(s);
        bool bLeftOut = !bNegZero;
        if (!bLeftOut && i + 1 < p.count) {
            const ovp_Step& next = p.step[i + 1];
            bLeftOut = next.target == s.target && next.op == kOpAdd && !OperandNegZero(next);
        }
        if (bLeftOut) negZero[static_cast<std::size_t>(s.target)] = bNegZero;
        return bLeftOut;
    }

    // What the row may hold after s combined its operand into it.
    void Follow(const ovp_Step& s) {
        const auto t = static_cast<std::size_t>(s.target);
        if (s.op == kOpAdd) {
            negZero[t] = s.first ? false : negZero[t] && OperandNegZero(s);
            return;
        }
        negZero[t] = true;
    }
};

// Whole powers of x shared between steps, for both generators. A power m >= 2 of t is the
// products p_1 = t, p_j = p_(j-1) * t (xj_FirstFactor), so that t^6 is the fifth product
// of t^7, bit for bit, as in a polynomial written out. A row whose first addition put
// 0.0 + x into it (as it does where a power follows) takes its power from the products
// kept for that value, and makes only those not made yet; that first addition is left
// out where the power is made already. The products are kept in the registers of rows the
// program does not have, else in slots of the frame. Where a program raises fewer than
// two such powers nothing is kept.
struct xj_Chains {
    static constexpr int kLongest = 32; // a longer power is multiplied out on its own

    const ovp_Program& p;
    std::vector<bool> bZeroPlusX = std::vector<bool>(static_cast<std::size_t>(p.rows));
    int made = 1;        // p_1 to p_made are at hand
    int slots = 0;       // p_2 to p_(slots + 1) are kept
    int inRegisters = 0; // the first of them in the registers of rows p.rows on

    explicit xj_Chains(const ovp_Program& program) : p(program) {
        int powers = 0, longest = 1;
        for (int i = 0; i < p.count; ++i) {
            if (!Shares(p.step[i])) continue;
            ++powers;
            longest = std::max(longest, static_cast<int>(p.step[i].power));
        }
        if (powers >= 2) slots = longest - 1;
    }

    // Registers free for the products: those of rows the program does not have, where no
    // call takes them.
    void UseRegisters(bool bCalls) {
        inRegisters = bCalls ? 0 : std::clamp(kRegisterRows - p.rows, 0, slots);
    }
    int FrameSlots() const { return slots - inRegisters; }
    // p_j in a register (Row(RowOf(j))), or in frame slot FrameSlotOf(j).
    bool KeptInRegister(int j) const { return j - 2 < inRegisters; }
    int RowOf(int j) const { return p.rows + j - 2; }
    int FrameSlotOf(int j) const { return j - 2 - inRegisters; }

    static bool Shares(const ovp_Step& s) {
        return s.target >= 0 && s.op == kOpExp && s.power >= 2 && s.power <= kLongest;
    }

    // Whether step s takes its power from the products.
    bool Takes(const ovp_Step& s) const {
        return slots > 0 && Shares(s) && bZeroPlusX[static_cast<std::size_t>(s.target)];
    }

    // Whether step i is a first addition of x whose row only a power made already reads.
    bool LeavesOut(int i) const {
        const ovp_Step& s = p.step[i];
        if (!(slots > 0 && s.target >= 0 && ZeroPlusX(s, false) && i + 1 < p.count)) return false;
        const ovp_Step& next = p.step[i + 1];
        return next.target == s.target && Shares(next) && next.power <= made;
    }

    // After s combined into its row; bLeftOut: its first addition was left out, the row
    // holding its operand itself.
    void Follow(const ovp_Step& s, bool bLeftOut) {
        if (s.target < 0) return;
        bZeroPlusX[static_cast<std::size_t>(s.target)] = ZeroPlusX(s, bLeftOut);
    }
    static bool ZeroPlusX(const ovp_Step& s, bool bLeftOut) {
        return s.first && !bLeftOut && s.op == kOpAdd && s.of == kOfStd && s.source == kFromX;
    }

    // row := row^m, with scratch; the emitter e keeps the products: e.ChainGet(to, j),
    // e.ChainPut(j, from), e.Move(to, from), e.Mul(to, by).
    template <class E, class R> void Power(E& e, int m, R row, R scratch) {
        if (m <= made) {
            e.ChainGet(row, m);
            return;
        }
        if (made >= 2) {
            e.ChainGet(scratch, made);
        } else {
            e.Move(scratch, row);
        }
        for (int j = made + 1; j <= m; ++j) {
            e.Mul(scratch, row);
            e.ChainPut(j, scratch);
        }
        e.Move(row, scratch);
        made = m;
    }
};

// Whether the operand of s is loaded straight into its row: a first addition of a constant
// that is not -0.0 leaves the constant itself there (xj_Signs::FirstAddIsV).
bool xj_LoadsIntoRow(const ovp_Step& s) {
    return s.first && s.op == kOpAdd && s.of == kOfStd && s.source == kFromValue && s.target >= 0 &&
           InRegister(s.target) &&
           std::bit_cast<uint64_t>(s.value) != std::bit_cast<uint64_t>(-0.0);
}

// Where a value lies, as the code tests it before the C library's call; NaN lies nowhere.
enum class xj_Range : uint8_t {
    everywhere,
    quietTrig,      // |a| <= mathlib::kPartialLoss (mathlib::QuietTrig)
    positive,       // a > 0 (mathlib::QuietLog)
    normal,         // DBL_MIN <= |a| <= DBL_MAX
    finite,         // |a| <= DBL_MAX
    positiveFinite, // 0 < a <= DBL_MAX
    closedUnit,     // |a| <= 1, and the others of vello::Domain
    fromOne,
    openUnit,
    outsideUnit,
};

// A range as the code tests it: at most two bounds, each on a or |a| and naming the side
// that lies outside, in the order of xj_Range. NaN lies outside every one.
enum class xj_Out : uint8_t { above, atOrAbove, below, atOrBelow };
struct xj_Bound {
    bool bAbs;
    double bound;
    xj_Out out;
};
struct xj_Test {
    int n;
    xj_Bound bound[2];
};
constexpr xj_Test kTests[] = {
    {0, {}},                                                                 // everywhere
    {1, {{true, mathlib::kPartialLoss, xj_Out::above}}},                     // quietTrig
    {1, {{false, 0.0, xj_Out::atOrBelow}}},                                  // positive
    {2, {{true, DBL_MIN, xj_Out::below}, {true, DBL_MAX, xj_Out::above}}},   // normal
    {1, {{true, DBL_MAX, xj_Out::above}}},                                   // finite
    {2, {{false, 0.0, xj_Out::atOrBelow}, {false, DBL_MAX, xj_Out::above}}}, // positiveFinite
    {1, {{true, 1.0, xj_Out::above}}},                                       // closedUnit
    {1, {{false, 1.0, xj_Out::below}}},                                      // fromOne
    {1, {{true, 1.0, xj_Out::atOrAbove}}},                                   // openUnit
    {1, {{true, 1.0, xj_Out::atOrBelow}}},                                   // outsideUnit
};
static_assert(std::size(kTests) == static_cast<std::size_t>(xj_Range::outsideUnit) + 1);

// The functions whose step is one call where the argument lies in a range: the function
// table's own call inside its domain test, and for sin, cos, tan, ln and log the C
// library's inside mathlib's quiet range. Those called everywhere report their own math
// errors, as the table's step does.
struct xj_Quick {
    int16_t of;
    double (*fn)(double);
    xj_Range range;
};

// The range where the function table's domain test passes: the one table of domains.
constexpr xj_Range xj_InDomain(int16_t of) {
    switch (vello::FunctionOf(of).domain) {
    case vello::Domain::all: return xj_Range::everywhere;
    case vello::Domain::closedUnit: return xj_Range::closedUnit;
    case vello::Domain::positive: return xj_Range::positive;
    case vello::Domain::fromOne: return xj_Range::fromOne;
    case vello::Domain::openUnit: return xj_Range::openUnit;
    case vello::Domain::outsideUnit: return xj_Range::outsideUnit;
    }
    return xj_Range::everywhere;
}

// ln and log: their domain is mathlib's quiet range as well.
constexpr xj_Quick kQuick[] = {
    {kOfSin, ::sin, xj_Range::quietTrig},
    {kOfCos, ::cos, xj_Range::quietTrig},
    {kOfTan, ::tan, xj_Range::quietTrig},
    {kOfLn, ::log, xj_InDomain(kOfLn)}, // ln and log: mathlib::Cores (QuickCall)
    {kOfLog, ::log10, xj_InDomain(kOfLog)},
    {kOfArctan, ::atan, xj_InDomain(kOfArctan)},
    {kOfSinh, mathlib::sinh, xj_InDomain(kOfSinh)},
    {kOfCosh, mathlib::cosh, xj_InDomain(kOfCosh)},
    {kOfTanh, mathlib::tanh, xj_InDomain(kOfTanh)},
    {kOfArsinh, ov_math::asinh, xj_InDomain(kOfArsinh)},
    {kOfArcsin, ::asin, xj_InDomain(kOfArcsin)},
    {kOfArccos, ::acos, xj_InDomain(kOfArccos)},
    {kOfArcosh, ov_math::acosh, xj_InDomain(kOfArcosh)},
    {kOfArtanh, ov_math::atanh, xj_InDomain(kOfArtanh)},
    {kOfArcoth, ov_math::acoth, xj_InDomain(kOfArcoth)},
};
static_assert(xj_InDomain(kOfLn) == xj_Range::positive, "QuietLog is the domain of ln and log");

const xj_Quick* xj_QuickOf(int16_t of) {
    for (const xj_Quick& q : kQuick)
        if (q.of == of) return &q;
    return nullptr;
}

// Whether the code calls out for a function: it computes |u| itself and needs nothing for
// std; every other code is a call, the math library's or the evaluator's step (sgn, and
// wherever a quick range does not hold).
constexpr bool xj_CallsFor(int16_t of) {
    return of != kOfStd && of != kOfAmount;
}
constexpr bool xj_CallsForLibrary() {
    for (const vello::FunctionCode& f : vello::kFunctions)
        if (f.calls && !xj_CallsFor(f.of)) return false;
    return true;
}
static_assert(xj_CallsForLibrary(), "a function that calls the math library is a call");

struct xj_Emitter {
    x86::Assembler& a;
    const ovp_Program& p;
    double halfPi;
    int frame;                // bytes below the saved registers
    const ovm_Kernels* calls; // vector math's scalar forms; null: the C library's
    uint32_t open = 0;        // register rows holding a value that a later step reads
    xj_Signs signs{p};
    xj_Chains chains{p};
    xj_Pool pool{a, 1, {}};

    x86::Mem Slot(int row) const { return x86::qword_ptr(x86::rsp, 8 * row); }
    x86::Mem XSlot() const { return x86::qword_ptr(x86::rsp, 8 * p.rows); }
    x86::Mem HolderSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 1)); }
    // The operands of a power kept across the C library's call, for its slow path.
    x86::Mem BaseSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 4)); }
    x86::Mem ExponentSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 5)); }
    // The step's flag record (bDomain, bPaint), which the evaluator's steps raise.
    x86::Mem FlagsSlot() const { return x86::dword_ptr(x86::rsp, 8 * (p.rows + 2)); }
    x86::Mem DomainFlag() const { return x86::word_ptr(x86::rsp, 8 * (p.rows + 2)); }
    x86::Mem PaintFlag() const { return x86::word_ptr(x86::rsp, 8 * (p.rows + 2) + 2); }
    // Where code that calls keeps the address of the host's flags, and those of y and of
    // the two flags it is given: no register is kept across the calls, so that the code
    // saves none.
    x86::Mem HostSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 3)); }
    x86::Mem KeptSlot(int k) const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 6 + k)); }
    // sin and cos of x from one call (QuickPair).
    x86::Mem SinSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 9)); }
    x86::Mem CosSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 10)); }
    static constexpr int kSlotsBeyondRows = 11;
    x86::Mem ChainSlot(int j) const {
        return x86::qword_ptr(x86::rsp, 8 * (p.rows + kSlotsBeyondRows + chains.FrameSlotOf(j)));
    }
    void ChainGet(x86::Xmm to, int j) {
        chains.KeptInRegister(j) ? a.movapd(to, Row(chains.RowOf(j))) : a.movsd(to, ChainSlot(j));
    }
    void ChainPut(int j, x86::Xmm from) {
        chains.KeptInRegister(j) ? a.movapd(Row(chains.RowOf(j)), from)
                                 : a.movsd(ChainSlot(j), from);
    }
    void Move(x86::Xmm to, x86::Xmm from) {
        if (to != from) a.movapd(to, from);
    }
    void Mul(x86::Xmm to, x86::Xmm by) { a.mulsd(to, by); }

    void Constant(x86::Xmm to, double v) { a.movsd(to, pool.At(v)); }

    // The operand of a step, in a register: x, a row's register, or kA.
    x86::Xmm Operand(const ovp_Step& s) {
        if (s.source == kFromX) return kX;
        if (s.source == kFromValue) {
            Constant(kA, s.value);
            return kA;
        }
        if (InRegister(s.source)) return Row(s.source);
        a.movsd(kA, Slot(s.source));
        return kA;
    }

    // The register rows in keep survive a call in their slots.
    void Save(uint32_t keep) {
        for (int r = 0; r < kRegisterRows; ++r)
            if (keep & (1u << r)) a.movsd(Slot(r), Row(r));
    }
    void Restore(uint32_t keep, int i) {
        for (int r = 0; r < kRegisterRows; ++r)
            if (keep & (1u << r)) a.movsd(Row(r), Slot(r));
        if (XReadAfter(i)) a.movsd(kX, XSlot());
    }

    // Whether a step after step i reads x: only then does x outlive a call of step i.
    bool XReadAfter(int i) const {
        return std::any_of(p.step + i + 1, p.step + p.count,
                           [](const ovp_Step& s) { return s.source == kFromX; });
    }
    // Whether the holder outlives a call of step i: the next step reads what step i left.
    bool HolderReadAfter(int i) const { return i + 1 < p.count && ovp_ReadsHolder(p.step[i + 1]); }

    void Call(const void* fn) {
        a.lea(x86::rsi, FlagsSlot());
        a.mov(x86::rax, reinterpret_cast<uint64_t>(fn));
        a.call(x86::rax);
    }

    // |a| as the evaluator takes it, -a where a < 0 and a itself otherwise (-0.0 and NaN
    // stay as they are), in kA: 0 - a is -a exactly.
    x86::Xmm Amount(x86::Xmm v) {
        const Label done = a.newLabel();
        if (v != kA) a.movapd(kA, v);
        a.ucomisd(kA, pool.At(0.0));
        a.jp(done);  // NaN
        a.jae(done); // a >= 0, -0.0 too
        a.movapd(kB, kA);
        a.xorpd(kA, kA);
        a.subsd(kA, kB);
        a.bind(done);
        return kA;
    }

    void CallC(const void* fn) {
        a.mov(x86::rax, reinterpret_cast<uint64_t>(fn));
        a.call(x86::rax);
    }

    // Jumps to slow unless r lies in the range.
    void Unless(xj_Range range, x86::Xmm r, Label slow) {
        const x86::Mem absMask = pool.At(std::bit_cast<double>(uint64_t{0x7fffffffffffffff}));
        const xj_Test& t = kTests[static_cast<std::size_t>(range)];
        bool bAbs = false;
        for (int k = 0; k < t.n; ++k) {
            const xj_Bound& b = t.bound[k];
            // Every register but the operands is free here, before a call; the mask is
            // loaded on its own, since a packed operand in memory must be aligned to 16.
            if (b.bAbs && !bAbs) {
                a.movsd(x86::xmm3, absMask);
                a.movapd(x86::xmm2, r);
                a.andpd(x86::xmm2, x86::xmm3);
                bAbs = true;
            }
            a.ucomisd(b.bAbs ? x86::xmm2 : r, pool.At(b.bound));
            a.jp(slow); // NaN
            switch (b.out) {
            case xj_Out::above: a.ja(slow); break;
            case xj_Out::atOrAbove: a.jae(slow); break;
            case xj_Out::below: a.jb(slow); break;
            case xj_Out::atOrBelow: a.jbe(slow); break;
            }
        }
    }

    // The library's function step: the result in kA. The operand is the fallback of a
    // value record, the holder that of an x record. Where the argument lies where the
    // function is the C library's call alone (mathlib's quiet forms), the code calls it
    // straight; elsewhere the evaluator's own step, with its tests, flags and reports.
    x86::Xmm Function(const ovp_Step& s, x86::Xmm v, int i) {
        if (s.of == kOfAmount) return Amount(v);
        if (v != kA) a.movapd(kA, v);
        const uint32_t keep = open & ~(s.source >= 0 && InRegister(s.source) ? 1u << s.source : 0u);
        Save(keep);
        const Label slow = a.newLabel(), done = a.newLabel();
        if (const xj_Quick* q = xj_QuickOf(s.of)) {
            Unless(q->range, kA, slow);
            if (!QuickPair(s)) CallC(reinterpret_cast<const void*>(QuickCall(*q)));
            if (q->range == xj_Range::everywhere) {
                Restore(keep, i);
                return kA;
            }
            a.jmp(done);
        }
        a.bind(slow);
        // The fallback, second argument: the test before left kA and the holder alone.
        a.movapd(kB, s.source == kFromX ? kHolder : kA);
        Constant(x86::xmm2, halfPi); // the third argument
        a.mov(x86::edi, static_cast<int>(s.of));
        Call(reinterpret_cast<const void*>(&ovj_Function));
        a.bind(done);
        Restore(keep, i);
        return kA;
    }

    // sin and cos of x in one call where the program takes both (cb_Compile marks the two
    // steps): the C library's sincos gives the bits of its sin and its cos (a test holds it
    // to that), for little more than one of them. The keeping step calls it; the taking
    // step's quiet range is the same, so there both values are in their slots. Vector
    // math keeps its own calls.
    bool QuickPair(const ovp_Step& s) {
        if (calls != nullptr || s.sinCos == 0) return false;
        if (s.sinCos == kSinCosKeeps) {
            a.lea(x86::rdi, SinSlot());
            a.lea(x86::rsi, CosSlot());
            void (*both)(double, double*, double*) = ::sincos;
            CallC(reinterpret_cast<const void*>(both));
        }
        a.movsd(kA, s.of == kOfSin ? SinSlot() : CosSlot());
        return true;
    }

    // The quiet call of q: in vector math SLEEF's scalar form for the functions it takes.
    // The slow path needs no such choice: it is reached only where mathlib's wrappers take
    // their checked:: branch, the same in every policy.
    double (*QuickCall(const xj_Quick& q) const)(double) {
        const int fn = ovm_IndexOf(q.of);
        if (calls != nullptr && fn >= 0) return calls->one[fn];
        // ln and log as mathlib::LibmCalls takes them.
        if (q.of == kOfLn) return mathlib::Cores().log;
        if (q.of == kOfLog) return mathlib::Cores().log10;
        return q.fn;
    }

    // POW of a positive finite base by a finite exponent with a normal result is the
    // quiet pow alone (mathlib::QuietPow, QuietPowResult): t in kA, v in kB. A constant
    // exponent is tested when the code is made. Jumps to slow (t and v as they came) where
    // it is not; else the power is in kA. The bases where a constant's power is normal are
    // the program's, found for the pow the code calls (cb_Compile).
    void QuickPower(const ovp_Step& s, Label slow) {
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        double (*pow)(double, double) = calls != nullptr ? calls->pow : mathlib::Cores().pow;
        if (bConstant && s.range >= 0) {
            const ovp_Range& r = p.range[s.range];
            a.ucomisd(kA, pool.At(r.lo));
            a.jp(slow); // NaN
            a.jb(slow);
            a.ucomisd(kA, pool.At(r.hi));
            a.ja(slow);
            CallC(reinterpret_cast<const void*>(pow));
            return;
        }
        Unless(xj_Range::positiveFinite, kA, slow);
        if (!bConstant) Unless(xj_Range::finite, kB, slow);
        a.movsd(BaseSlot(), kA);
        a.movsd(ExponentSlot(), kB);
        CallC(reinterpret_cast<const void*>(pow));
        const Label again = a.newLabel(), done = a.newLabel();
        Unless(xj_Range::normal, kA, again);
        a.jmp(done);
        a.bind(again);
        a.movsd(kA, BaseSlot());
        a.movsd(kB, ExponentSlot());
        a.jmp(slow);
        a.bind(done);
    }

    // Whether the constant operand of a combination the library's step makes goes straight
    // into its argument register: where no later step reads it as the holder.
    bool ConstantIntoB(const ovp_Step& s, int i) const {
        return s.target >= 0 && !Inlines(s) && s.of == kOfStd && s.source == kFromValue &&
               !HolderReadAfter(i);
    }

    // t combined with v by the library's step, t being the row of s.
    void CallCombine(const ovp_Step& s, x86::Xmm v, int i) {
        const int t = s.target;
        if (ConstantIntoB(s, i))
            Constant(kB, s.value);
        else
            a.movapd(kB, v);
        if (s.first) {
            a.xorpd(kA, kA);
        } else if (InRegister(t)) {
            a.movapd(kA, Row(t));
        } else {
            a.movsd(kA, Slot(t));
        }
        const uint32_t keep = open & ~(InRegister(t) ? 1u << t : 0u);
        Save(keep);
        if (HolderReadAfter(i)) a.movsd(HolderSlot(), kHolder);
        const Label slow = a.newLabel(), done = a.newLabel();
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        if (s.op == kOpPow && (!bConstant || std::isfinite(s.value))) {
            QuickPower(s, slow);
            a.jmp(done);
        }
        a.bind(slow);
        a.mov(x86::edi, static_cast<int>(s.op));
        Call(reinterpret_cast<const void*>(&ovj_Combine));
        a.bind(done);
        Restore(keep, i);
        if (HolderReadAfter(i)) a.movsd(kHolder, HolderSlot());
        if (InRegister(t)) {
            a.movapd(Row(t), kA);
        } else {
            a.movsd(Slot(t), kA);
        }
    }

    // The combinations compiled here, on t in its register (or kB for a slot row); a
    // constant operand is taken from the pool.
    bool Inline(const ovp_Step& s, x86::Xmm t, x86::Xmm v) {
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        switch (s.op) {
        case kOpAdd: bConstant ? a.addsd(t, pool.At(s.value)) : a.addsd(t, v); return true;
        case kOpMul: bConstant ? a.mulsd(t, pool.At(s.value)) : a.mulsd(t, v); return true;
        case kOpDiv:
            if (bConstant && s.value != 0.0) {
                a.divsd(t, pool.At(s.value));
                return true;
            }
            Divide(t, bConstant ? kA : v, bConstant);
            return true;
        case kOpExp:
            if (s.power < 0) return false;
            if (s.power == 0) {
                NoFactor(t);
                return true;
            }
            // p := 1.0, then p := p * t as often as the loop multiplies; v is the exponent.
            // From the second power on the first product is t itself (xj_FirstFactor).
            if (xj_FirstFactor(s.power)) {
                a.movapd(kA, t);
            } else {
                Constant(kA, 1.0);
                a.mulsd(kA, t);
            }
            for (int k = 1; k < s.power; ++k)
                a.mulsd(kA, t);
            a.movapd(t, kA);
            return true;
        default: return false;
        }
    }

    // t := the empty product of t, 1.0 but t itself where t is NaN (ovc::NoFactor): the
    // NaN mask of t keeps t's bits, 0.0 elsewhere, and 1.0 is added.
    void NoFactor(x86::Xmm t) {
        a.movapd(kA, t);
        a.cmpsd(kA, kA, 3); // unordered: all ones where NaN
        a.andpd(kA, t);
        a.addsd(kA, pool.At(1.0));
        a.movapd(t, kA);
    }

    // t := t / v as the evaluator divides: by 0 the step fails, with a pole where t is not
    // 0, and t stays; a NaN divisor divides. The flags go into the step's flag record.
    void Divide(x86::Xmm t, x86::Xmm v, bool bConstant) {
        const Label divide = a.newLabel(), done = a.newLabel(), pole = a.newLabel();
        if (bConstant) a.movsd(kA, pool.At(0.0)); // the constant 0 itself
        a.ucomisd(v, pool.At(0.0));
        a.jp(divide);
        a.jne(divide);
        a.mov(DomainFlag(), 1);
        a.ucomisd(t, pool.At(0.0));
        a.jp(pole);
        a.je(done);
        a.bind(pole);
        a.mov(PaintFlag(), 1);
        a.jmp(done);
        a.bind(divide);
        a.divsd(t, v);
        a.bind(done);
    }

    bool Inlines(const ovp_Step& s) const {
        return s.op == kOpAdd || s.op == kOpMul || s.op == kOpDiv ||
               (s.op == kOpExp && s.power >= 0);
    }

    // Whether an inline step may raise a flag: a division by anything but a constant that
    // is not 0.
    static bool Raises(const ovp_Step& s) {
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        return s.op == kOpDiv && !(bConstant && s.value != 0.0);
    }

    void Combine(const ovp_Step& s, x86::Xmm v, int i) {
        const int t = s.target;
        if (!Inlines(s)) {
            CallCombine(s, v, i);
            signs.Follow(s);
            chains.Follow(s, false);
            return;
        }
        const x86::Xmm reg = InRegister(t) ? Row(t) : kB;
        if (signs.FirstAddIsV(i)) {
            if (InRegister(t)) {
                if (reg != v) a.movapd(reg, v);
            } else {
                a.movsd(Slot(t), v);
            }
            chains.Follow(s, true);
            return;
        }
        if (s.first) {
            a.xorpd(reg, reg); // the accumulator at rest
        } else if (!InRegister(t)) {
            a.movsd(reg, Slot(t));
        }
        if (chains.Takes(s)) {
            chains.Power(*this, s.power, reg, kA);
        } else {
            Inline(s, reg, v);
        }
        if (!InRegister(t)) a.movsd(Slot(t), reg);
        signs.Follow(s);
        chains.Follow(s, false);
    }

    // A constant that only an inline ADD, MUL or DIV takes needs no register.
    bool PoolOperand(const ovp_Step& s, int i) const {
        if (s.of != kOfStd || s.source != kFromValue || s.target < 0 || !Inlines(s)) return false;
        // The holder of the next step is this operand.
        if (i + 1 < p.count && ovp_ReadsHolder(p.step[i + 1])) return false;
        if (s.op == kOpExp) return true;     // the exponent is counted out, never read
        return !(s.first && s.op == kOpAdd); // else moved into the row (FirstAddIsV)
    }

    void Step(int i) {
        const ovp_Step& s = p.step[i];
        if (chains.LeavesOut(i)) {
            signs.Follow(s);
            chains.Follow(s, false);
            if (InRegister(s.target)) open |= 1u << s.target;
            return;
        }
        x86::Xmm v = kA;
        if (xj_LoadsIntoRow(s)) {
            v = Row(s.target);
            Constant(v, s.value);
        } else if (!PoolOperand(s, i) && !ConstantIntoB(s, i)) {
            v = Operand(s);
        }
        if (s.source >= 0 && InRegister(s.source)) open &= ~(1u << s.source);
        if (s.of != kOfStd) v = Function(s, v, i);
        // Only an x record with a function that may fail reads the holder.
        if (HolderReadAfter(i) && v != kHolder) a.movapd(kHolder, v);
        if (s.target < 0) return;
        Combine(s, v, i);
        if (InRegister(s.target)) open |= 1u << s.target;
    }

    // Whether step s calls the library or raises a flag itself: then the code keeps the
    // frame with its flag record.
    bool Calls(const ovp_Step& s) const {
        return xj_CallsFor(s.of) || (s.target >= 0 && (!Inlines(s) || Raises(s)));
    }

    // The flags as ov_CalcX settles them: bDomain raised by a step or by the host's
    // reported flag (bDomainGLOBAL for the C interface), bPaint by a step and only while
    // the host's paint switch (bExtPaint) is set. d and q receive them.
    void Settle(bool bCalls, x86::Xmm y, x86::Gp d, x86::Gp q) {
        static_assert(offsetof(ovc::Host, reported) == 0 && offsetof(ovc::Host, ext) == 8);
        if (bCalls) a.mov(x86::rcx, HostSlot());
        a.mov(x86::r8, x86::qword_ptr(x86::rcx));
        // bDomain: y not a number, the reported flag, a step's flag (0 or 1).
        if (bCalls) {
            a.movzx(x86::eax, x86::word_ptr(x86::r8));
            a.or_(x86::ax, DomainFlag());
            a.setne(x86::r10b);
        }
        a.xor_(x86::eax, x86::eax);
        a.ucomisd(y, y);
        a.setp(x86::al);
        if (!bCalls) {
            a.cmp(x86::word_ptr(x86::r8), 0);
            a.setne(x86::r10b);
        }
        a.or_(x86::al, x86::r10b);
        a.mov(x86::word_ptr(d), x86::ax);
        if (!bCalls) {
            a.mov(x86::word_ptr(q), 0);
            return;
        }
        // bPaint: a step's flag while the paint switch is set.
        a.mov(x86::r9, x86::qword_ptr(x86::rcx, 8));
        a.xor_(x86::eax, x86::eax);
        a.cmp(x86::word_ptr(x86::r9), 0);
        a.cmovne(x86::ax, PaintFlag());
        a.mov(x86::word_ptr(q), x86::ax);
    }

    // void (double x, double* y, int16_t* bDomain, int16_t* bPaint, const ovc::Host* host):
    // xmm0, rdi, rsi, rdx, rcx. Code that calls the library keeps these addresses and its
    // own flag record in the frame.
    void Body() {
        bool bCalls = false;
        for (int i = 0; i < p.count; ++i)
            bCalls |= Calls(p.step[i]);
        chains.UseRegisters(bCalls);
        if (bCalls) {
            // The return address leaves the stack 8 off 16.
            frame = (8 * (p.rows + kSlotsBeyondRows + chains.FrameSlots()) + 15) / 16 * 16 + 8;
        } else if (chains.FrameSlots() > 0) {
            frame = 8 * (p.rows + kSlotsBeyondRows + chains.FrameSlots());
        } else if (p.rows <= kRegisterRows) {
            frame = 0; // nothing to save, no row beyond the registers
        }
        if (frame > 0) a.sub(x86::rsp, frame);
        if (bCalls) {
            a.mov(KeptSlot(0), x86::rdi);
            a.mov(KeptSlot(1), x86::rsi);
            a.mov(KeptSlot(2), x86::rdx);
            a.mov(HostSlot(), x86::rcx);
            a.mov(FlagsSlot(), 0);
            // x outlives a call only where a step after one reads it (Restore).
            bool bXKept = false;
            for (int i = 0; i < p.count; ++i)
                bXKept |= Calls(p.step[i]) && XReadAfter(i);
            if (bXKept) a.movsd(XSlot(), kA);
            // The evaluator's operand starts at 0.0, for an x record that reads it.
            if (std::any_of(p.step, p.step + p.count, ovp_ReadsHolder)) a.xorpd(kHolder, kHolder);
        }
        a.movapd(kX, kA);
        for (int i = 0; i < p.count; ++i)
            Step(i);
        const x86::Xmm y = p.bEndWritten ? Row(kEndRow) : kA;
        if (!p.bEndWritten) a.xorpd(kA, kA);
        if (bCalls) {
            a.mov(x86::rdi, KeptSlot(0));
            a.mov(x86::rsi, KeptSlot(1));
            a.mov(x86::rdx, KeptSlot(2));
        }
        a.movsd(x86::qword_ptr(x86::rdi), y);
        Settle(bCalls, y, x86::rsi, x86::rdx);
        if (frame > 0) a.add(x86::rsp, frame);
        a.ret();
        pool.Place();
    }
};

// Whether no step of p can raise a flag or reach the math-error hook: no function, and
// only the combinations that cannot fail and are compiled.
bool xj_Lanewise(const ovp_Program& p) {
    for (int i = 0; i < p.count; ++i) {
        const ovp_Step& s = p.step[i];
        if (xj_CallsFor(s.of)) return false; // |x| never fails
        if (s.target < 0 || s.op == kOpAdd || s.op == kOpMul) continue;
        const bool bConstant = s.source == kFromValue && s.of == kOfStd;
        // A divisor that may be 0 stops the lanes where it is (xj_Lanes::StopAtZero).
        if (s.op == kOpDiv && !(bConstant && s.value == 0.0)) continue;
        if (s.op == kOpExp && s.power >= 0) continue;
        return false;
    }
    return true;
}

// The lanes of such a program: each step as the scalar code does it, in packed
// instructions that round every lane as the scalar ones do. SSE2 takes two lanes, AVX2
// four. Rows beyond the registers live in the frame; the first addition into a row is
// left out where the scalar code leaves it out.
struct xj_Lanes {
    x86::Assembler& a;
    const ovp_Program& p;
    bool bAvx;
    int width;
    xj_Signs signs{p};
    xj_Chains chains{p};
    xj_Pool pool{a, width, {}};
    // The registers of rows neither the program nor the products take: the first gathers
    // the NaN lanes of y, the others hold the constants the steps combine, loaded once.
    int firstFree = kRegisterRows;
    std::array<std::pair<uint64_t, int>, kRegisterRows> held{}; // bits, row register
    int nHeld = 0;
    // x is read from the array by the one step that reads it, straight into its row where
    // it is a first addition there; else loaded for the whole block.
    bool bXOnce = false;

    // The register of a role, as wide as the lanes.
    x86::Vec V(x86::Xmm role) const {
        return bAvx ? x86::Vec(x86::ymm(role.id())) : x86::Vec(role);
    }
    x86::Vec Reg(int row) const { return V(Row(row)); }
    x86::Mem Slot(int row) const { return x86::ptr(x86::rsp, 8 * width * row); }
    // x and y of the block: rdi and rsi point past the arrays' ends, r9 counts the bytes
    // up from minus their length to 0, so that one addition steps both and ends the loop.
    static x86::Mem XBlock() { return x86::ptr(x86::rdi, x86::r9); }
    static x86::Mem YBlock() { return x86::ptr(x86::rsi, x86::r9); }
    bool HasNaNRow() const { return firstFree < kRegisterRows; }
    x86::Vec NaNRow() const { return Reg(firstFree); }
    // The register that holds the constant v, or -1.
    int Held(double v) const {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int k = 0; k < nHeld; ++k)
            if (held[static_cast<std::size_t>(k)].first == bits)
                return held[static_cast<std::size_t>(k)].second;
        return -1;
    }
    x86::Mem ChainSlot(int j) const { return Slot(p.rows + chains.FrameSlotOf(j)); }
    void ChainGet(x86::Vec to, int j) {
        chains.KeptInRegister(j) ? Move(to, Reg(chains.RowOf(j))) : Load(to, ChainSlot(j));
    }
    void ChainPut(int j, x86::Vec from) {
        chains.KeptInRegister(j) ? Move(Reg(chains.RowOf(j)), from) : Store(ChainSlot(j), from);
    }

    void Move(x86::Vec to, x86::Vec from) {
        if (to == from) return;
        bAvx ? a.vmovapd(to, from) : a.movapd(to.xmm(), from.xmm());
    }
    void Load(x86::Vec to, const x86::Mem& m) { bAvx ? a.vmovupd(to, m) : a.movupd(to.xmm(), m); }
    void Store(const x86::Mem& m, x86::Vec from) {
        bAvx ? a.vmovupd(m, from) : a.movupd(m, from.xmm());
    }
    void Zero(x86::Vec r) { bAvx ? a.vxorpd(r, r, r) : a.xorpd(r.xmm(), r.xmm()); }
    void Add(x86::Vec t, x86::Vec v) { bAvx ? a.vaddpd(t, t, v) : a.addpd(t.xmm(), v.xmm()); }
    void Mul(x86::Vec t, x86::Vec v) { bAvx ? a.vmulpd(t, t, v) : a.mulpd(t.xmm(), v.xmm()); }
    void Div(x86::Vec t, x86::Vec v) { bAvx ? a.vdivpd(t, t, v) : a.divpd(t.xmm(), v.xmm()); }
    // The same with a constant of the pool, aligned as the packed operands want it.
    void Add(x86::Vec t, const x86::Mem& m) { bAvx ? a.vaddpd(t, t, m) : a.addpd(t.xmm(), m); }
    void Mul(x86::Vec t, const x86::Mem& m) { bAvx ? a.vmulpd(t, t, m) : a.mulpd(t.xmm(), m); }
    void Div(x86::Vec t, const x86::Mem& m) { bAvx ? a.vdivpd(t, t, m) : a.divpd(t.xmm(), m); }

    // The pool holds each constant once per lane, aligned for the packed loads.
    void Constant(x86::Vec to, double v) {
        if (const int row = Held(v); row >= 0) {
            Move(to, Reg(row));
            return;
        }
        bAvx ? a.vmovapd(to, pool.At(v)) : a.movapd(to.xmm(), pool.At(v));
    }

    x86::Vec Operand(const ovp_Step& s) {
        if (s.source == kFromX) {
            if (bXOnce) Load(V(kX), XBlock());
            return V(kX);
        }
        if (s.source == kFromValue) {
            Constant(V(kA), s.value);
            return V(kA);
        }
        if (InRegister(s.source)) return Reg(s.source);
        Load(V(kA), Slot(s.source));
        return V(kA);
    }

    // |a| in every lane as the scalar code takes it: -a (0 - a, exact) where a < 0, a
    // itself otherwise, -0.0 and NaN included; in V(kA).
    x86::Vec Amount(x86::Vec v) {
        const x86::Mem zero = pool.At(0.0);
        Move(V(kA), v);
        Zero(V(kB));
        if (bAvx) {
            a.vsubpd(V(kB), V(kB), V(kA));
            a.vcmppd(V(kLaneMask), V(kA), zero, 1); // a < 0
            a.vblendvpd(V(kA), V(kA), V(kB), V(kLaneMask));
            return V(kA);
        }
        a.subpd(kB, kA);
        a.movapd(kLaneMask, kA);
        a.cmppd(kLaneMask, zero, 1); // a < 0
        a.andpd(kB, kLaneMask);
        a.andnpd(kLaneMask, kA);
        a.orpd(kLaneMask, kB);
        Move(V(kA), V(kLaneMask));
        return V(kA);
    }

    // Whether the constant operand of s is taken from the pool by its combination
    // itself: for ADD, MUL and DIV, unless the first addition moves it into the row.
    static bool PoolOperand(const ovp_Step& s) {
        if (s.source != kFromValue || s.of != kOfStd || (s.first && s.op == kOpAdd)) return false;
        return s.op == kOpAdd || s.op == kOpMul || s.op == kOpDiv;
    }

    void Combine(const ovp_Step& s, x86::Vec reg, x86::Vec v, bool bPool) {
        if (bPool && Held(s.value) >= 0) {
            v = Reg(Held(s.value));
            bPool = false;
        }
        const x86::Mem m = bPool ? pool.At(s.value) : x86::Mem();
        switch (s.op) {
        case kOpAdd: bPool ? Add(reg, m) : Add(reg, v); return;
        case kOpMul: bPool ? Mul(reg, m) : Mul(reg, v); return;
        case kOpDiv:
            if (!bPool && !(s.of == kOfStd && s.source == kFromValue)) StopAtZero(v);
            bPool ? Div(reg, m) : Div(reg, v);
            return;
        default: break;
        }
        // EXP by a constant
        if (chains.Takes(s)) {
            chains.Power(*this, s.power, reg, V(kA));
            return;
        }
        if (s.power == 0) {
            NoFactor(reg);
            return;
        }
        if (bAvx && xj_FirstFactor(s.power)) {
            // The second product at once, in three operands: t^2 is t * t itself.
            const x86::Vec to = s.power == 2 ? reg : V(kA);
            a.vmulpd(to, reg, reg);
            for (int k = 2; k < s.power; ++k)
                Mul(V(kA), reg);
            Move(reg, to);
            return;
        }
        if (xj_FirstFactor(s.power)) {
            Move(V(kA), reg);
        } else {
            Constant(V(kA), 1.0);
            Mul(V(kA), reg);
        }
        for (int k = 1; k < s.power; ++k)
            Mul(V(kA), reg);
        Move(reg, V(kA));
    }

    void Step(int i) {
        const ovp_Step& s = p.step[i];
        if (s.target < 0) return;
        if (chains.LeavesOut(i)) {
            signs.Follow(s);
            chains.Follow(s, false);
            return;
        }
        const bool bPool = PoolOperand(s);
        x86::Vec v = V(kA);
        const int t = s.target;
        const bool bFirstIsV = signs.FirstAddIsV(i);
        if (bFirstIsV && bXOnce && s.source == kFromX && s.of == kOfStd && InRegister(t)) {
            Load(Reg(t), XBlock());
            chains.Follow(s, true);
            return;
        }
        if (xj_LoadsIntoRow(s)) {
            v = Reg(s.target);
            Constant(v, s.value);
        } else if (!bPool && !(s.op == kOpExp && s.source == kFromValue && s.of == kOfStd)) {
            v = Operand(s); // EXP by a constant has its power: the value itself is not read
        }
        if (s.of == kOfAmount) v = Amount(v);
        const x86::Vec reg = InRegister(t) ? Reg(t) : V(kB);
        if (bFirstIsV) {
            if (InRegister(t))
                Move(reg, v);
            else
                Store(Slot(t), v);
            chains.Follow(s, true);
            return;
        }
        if (s.first)
            Zero(reg);
        else if (!InRegister(t))
            Load(reg, Slot(t));
        Combine(s, reg, v, bPool);
        if (!InRegister(t)) Store(Slot(t), reg);
        signs.Follow(s);
        chains.Follow(s, false);
    }

    // t := 1.0 in every lane, t itself where it is NaN, as the scalar code's NoFactor.
    void NoFactor(x86::Vec t) {
        if (bAvx) {
            a.vcmppd(V(kA), t, t, 3); // unordered: all ones where NaN
            a.vandpd(V(kA), V(kA), t);
            a.vaddpd(V(kA), V(kA), pool.At(1.0));
        } else {
            a.movapd(kA, t.xmm());
            a.cmppd(kA, kA, 3);
            a.andpd(kA, t.xmm());
            a.addpd(kA, pool.At(1.0));
        }
        Move(t, V(kA));
    }

    // A division by a value that may be 0 (not a constant): where a lane's divisor is ±0,
    // the step flags that x, which the lanes cannot, so they stop before this block; the
    // caller takes the x from there. A NaN divisor divides, as the step has it.
    void StopAtZero(x86::Vec v) {
        if (bAvx) {
            a.vcmppd(V(kLaneMask), v, pool.At(0.0), 0); // equal, ordered
        } else {
            a.movapd(kLaneMask, v.xmm());
            a.cmppd(kLaneMask, pool.At(0.0), 0);
        }
        bAvx ? a.vmovmskpd(x86::eax, V(kLaneMask)) : a.movmskpd(x86::eax, kLaneMask);
        a.test(x86::eax, x86::eax);
        a.jnz(stop);
    }
    Label stop = {};

    // The lanes of y in reg that are not numbers: kept in the NaN row, where a lane once
    // unordered stays all ones (itself a NaN); else or-ed into r10d, a bit per lane.
    void NoteNaN(x86::Vec reg) {
        if (HasNaNRow()) {
            bAvx ? a.vcmppd(NaNRow(), NaNRow(), reg, 3) : a.cmppd(NaNRow().xmm(), reg.xmm(), 3);
            return;
        }
        if (bAvx) {
            a.vcmppd(V(kA), reg, reg, 3); // unordered: all ones where NaN
            a.vmovmskpd(x86::eax, V(kA));
        } else {
            a.movapd(kA, reg.xmm());
            a.cmppd(kA, kA, 3);
            a.movmskpd(x86::eax, kA);
        }
        a.or_(x86::r10d, x86::eax);
    }

    // y's lanes: stored past the caches where the caller asked for it (ecx), since an array
    // beyond the last-level cache would only be read back from memory to be overwritten.
    // The streamed store stands after the loop, so that the usual one takes no jump.
    void StoreY(x86::Vec v) {
        stream = a.newLabel();
        stored = a.newLabel();
        streamed = v;
        a.test(x86::ecx, x86::ecx);
        a.jnz(stream);
        Store(YBlock(), v);
        a.bind(stored);
    }
    void StreamY() {
        a.bind(stream);
        bAvx ? a.vmovntpd(YBlock(), streamed) : a.movntpd(YBlock(), streamed.xmm());
        a.jmp(stored);
    }

    // The free row registers: the NaN row, then the constants the steps combine, in the
    // order they come.
    void HoldConstants() {
        firstFree = p.rows + chains.inRegisters;
        for (int i = 0; i < p.count && firstFree + 1 + nHeld < kRegisterRows; ++i) {
            const ovp_Step& s = p.step[i];
            if (s.target < 0 || !PoolOperand(s) || Held(s.value) >= 0) continue;
            const int row = firstFree + 1 + nHeld;
            Constant(Reg(row), s.value);
            held[static_cast<std::size_t>(nHeld++)] = {std::bit_cast<uint64_t>(s.value), row};
        }
        if (HasNaNRow()) Zero(NaNRow());
    }
    Label stream = {}, stored = {};
    x86::Vec streamed = {};

    // (x, y, blocks, stream, nan) in rdi, rsi, rdx, ecx, r8; the blocks done in rax, and
    // whether some y of them is NaN in *nan.
    void Body() {
        chains.UseRegisters(false);
        const int frame = (8 * width * (p.rows + chains.FrameSlots()) + 15) / 16 * 16;
        const int shift = std::countr_zero(static_cast<unsigned>(8 * width));
        Label loop = a.newLabel(), done = a.newLabel();
        stop = a.newLabel();
        a.xor_(x86::r10d, x86::r10d);
        a.sub(x86::rsp, frame);
        a.mov(x86::r9, x86::rdx);
        a.shl(x86::r9, shift);
        a.jz(done);
        a.add(x86::rdi, x86::r9);
        a.add(x86::rsi, x86::r9);
        a.neg(x86::r9);
        HoldConstants();
        const auto xReads = std::count_if(p.step, p.step + p.count, [](const ovp_Step& s) {
            return s.target >= 0 && s.source == kFromX;
        });
        bXOnce = xReads == 1;
        a.align(AlignMode::kCode, 64);
        a.bind(loop);
        // A formula without x stores its one value: its x need not be read.
        if (xReads > 1) Load(V(kX), XBlock());
        for (int i = 0; i < p.count; ++i)
            Step(i);
        if (p.bEndWritten) {
            StoreY(Reg(kEndRow));
            NoteNaN(Reg(kEndRow));
        } else {
            Zero(V(kA));
            StoreY(V(kA));
        }
        a.add(x86::r9, 8 * width);
        a.jnz(loop);
        a.bind(stop); // r9: minus the bytes of the blocks not done
        if (HasNaNRow())
            bAvx ? a.vmovmskpd(x86::r10d, NaNRow()) : a.movmskpd(x86::r10d, NaNRow().xmm());
        a.bind(done);
        if (bAvx) a.vzeroupper();
        a.add(x86::rsp, frame);
        a.mov(x86::dword_ptr(x86::r8), x86::r10d);
        a.neg(x86::r9);
        a.shr(x86::r9, shift);
        a.mov(x86::rax, x86::rdx);
        a.sub(x86::rax, x86::r9);
        a.ret();
        StreamY();
        pool.Place();
    }
};

// The assembler's first error, where one came: the code is then thrown away. Emitting goes
// on past it, as the assembler allows; what follows is thrown away with it.
struct xj_Errors : ErrorHandler {
    Error first = kErrorOk;
    void handleError(Error e, const char*, BaseEmitter*) override {
        if (first == kErrorOk) first = e;
    }
};

// The code that emit writes with an assembler for this machine, placed in the pages: its
// address, or null where the assembler failed or no memory was had. pages as jm_Place
// sets it.
template <class Emit> void* xj_Make(const Emit& emit, void*& pages) {
    CodeHolder code;
    if (code.init(Environment::host()) != kErrorOk) return nullptr;
    xj_Errors errors;
    code.setErrorHandler(&errors);
    x86::Assembler a(&code);
    a.addEncodingOptions(EncodingOptions::kOptimizedAlign);
    emit(a);
    if (errors.first != kErrorOk) return nullptr;
    return jm_Place(code, pages);
}

// The lanes of a program that no step can flag, in the widest lanes the CPU has, at
// most widest x per block.
void xj_GenerateLanes(const ovp_Program& p, int widest, ovj_Code& out) {
    if (!xj_Lanewise(p)) return;
    const bool bAvx = widest >= kLanesAvx2 && CpuInfo::host().hasFeature(CpuFeatures::X86::kAVX2);
    const int width = bAvx ? kLanesAvx2 : kLanesSse2;
    void* rx = xj_Make(
        [&](x86::Assembler& a) {
            xj_Lanes e{a, p, bAvx, width};
            e.Body();
        },
        out.lanePages);
    if (rx == nullptr) return;
    out.laneMemory = rx;
    out.lanes = reinterpret_cast<ovj_Lanes>(rx);
    out.width = width;
}

// The frame: a slot per row, x, the holder and the flag record; Body makes it keep the
// stack aligned for calls. Code without calls keeps only the rows beyond the registers.
int xj_Frame(const ovp_Program& p) {
    return (8 * (p.rows + 2) + 15) / 16 * 16;
}

} // namespace

bool ovj_Available() {
    return true;
}

bool ovj_Generate(const ovp_Program& p, double halfPi, const ovm_Kernels* calls, int widest,
                  ovj_Code& out) {
    out = {};
    void* rx = xj_Make(
        [&](x86::Assembler& a) {
            xj_Emitter e{a, p, halfPi, xj_Frame(p), calls};
            e.Body();
        },
        out.pages);
    if (rx == nullptr) return false;
    out.memory = rx;
    out.entry = reinterpret_cast<ovj_Entry>(rx);
    xj_GenerateLanes(p, widest, out);
    return true;
}

void ovj_Release(ovj_Code& code) {
    jm_Release(code.pages, code.memory);
    jm_Release(code.lanePages, code.laneMemory);
    code = {};
}
