// The code generator for x86-64: each step of the program in SSE2 scalar instructions,
// written straight out with the assembler (no register allocator: its cost would be ten
// times the program's evaluation for thousands of calls). x lives in xmm15, the holder in
// xmm14, the first twelve rows in xmm2 to xmm13 and the others in the stack frame; the
// records are never touched. ADD, MUL, a division by a constant that is not 0 and a whole
// power by a constant are compiled; functions and the other combinations call the
// evaluator's own steps (ov_jit_steps.cpp), so that domain tests, the math wrappers and
// the math-error hook are the very ones of ov_CalcX. SSE2 rounds every operation to
// double on its own: no fused multiply-add, no reassociation; each operation is the one
// the evaluator performs, on the same operands.
//
// No page of the process is writable and executable at once (xj_Pages).
#include <asmjit/x86.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "calc/jit/ov_jit.h"
#include "calc/ov_calc.h"
#include "calc/vector/ov_vector_math.h"
#include "platform/ov_math.h"
#include "platform/ov_mathlib.h"
#include "structure/ov_vello_function.h"

namespace {

using namespace asmjit;

constexpr int kRegisterRows = 12; // rows 0 to 11 in xmm2 to xmm13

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

    Error Place() {
        if (entries.empty()) return kErrorOk;
        if (Error e = a.align(AlignMode::kData, 32)) return e;
        for (const auto& e : entries) {
            if (Error r = a.bind(e.second)) return r;
            if (Error r = a.embedUInt64(e.first, static_cast<std::size_t>(lanes))) return r;
        }
        return kErrorOk;
    }
};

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
    switch (vello::DomainOf(of).domain) {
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
    {kOfLn, ::log, xj_InDomain(kOfLn)},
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

struct xj_Emitter {
    x86::Assembler& a;
    const ovp_Program& p;
    double halfPi;
    int frame;                // bytes below the saved registers
    const ovm_Kernels* calls; // vector math's scalar forms; null: the C library's
    uint32_t open = 0;        // register rows holding a value that a later step reads
    bool bFailed = false;
    xj_Signs signs{p};
    xj_Pool pool{a, 1, {}};

    static x86::Xmm Reg(int row) { return x86::xmm(static_cast<uint32_t>(2 + row)); }
    static bool InRegister(int row) { return row < kRegisterRows; }
    x86::Mem Slot(int row) const { return x86::qword_ptr(x86::rsp, 8 * row); }
    x86::Mem XSlot() const { return x86::qword_ptr(x86::rsp, 8 * p.rows); }
    x86::Mem HolderSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 1)); }
    // The operands of a power kept across the C library's call, for its slow path.
    x86::Mem BaseSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 4)); }
    x86::Mem ExponentSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 5)); }

    void Check(Error e) { bFailed |= e != kErrorOk; }

    void Constant(x86::Xmm to, double v) { Check(a.movsd(to, pool.At(v))); }

    // The operand of a step, in a register: x, a row's register, or xmm0.
    x86::Xmm Operand(const ovp_Step& s) {
        if (s.source == kFromX) return x86::xmm15;
        if (s.source == kFromValue) {
            Constant(x86::xmm0, s.value);
            return x86::xmm0;
        }
        if (InRegister(s.source)) return Reg(s.source);
        Check(a.movsd(x86::xmm0, Slot(s.source)));
        return x86::xmm0;
    }

    // The register rows in keep survive a call in their slots.
    void Save(uint32_t keep) {
        for (int r = 0; r < kRegisterRows; ++r)
            if (keep & (1u << r)) Check(a.movsd(Slot(r), Reg(r)));
    }
    void Restore(uint32_t keep) {
        for (int r = 0; r < kRegisterRows; ++r)
            if (keep & (1u << r)) Check(a.movsd(Reg(r), Slot(r)));
        Check(a.movsd(x86::xmm15, XSlot()));
    }

    void Call(const void* fn) {
        Check(a.mov(x86::rsi, x86::rbx));
        Check(a.mov(x86::rax, reinterpret_cast<uint64_t>(fn)));
        Check(a.call(x86::rax));
    }

    // |a| as the evaluator takes it, -a where a < 0 and a itself otherwise (-0.0 and NaN
    // stay as they are), in xmm0: 0 - a is -a exactly.
    x86::Xmm Amount(x86::Xmm v) {
        const Label done = a.newLabel();
        if (v != x86::xmm0) Check(a.movapd(x86::xmm0, v));
        Check(a.ucomisd(x86::xmm0, pool.At(0.0)));
        Check(a.jp(done));  // NaN
        Check(a.jae(done)); // a >= 0, -0.0 too
        Check(a.movapd(x86::xmm1, x86::xmm0));
        Check(a.xorpd(x86::xmm0, x86::xmm0));
        Check(a.subsd(x86::xmm0, x86::xmm1));
        Check(a.bind(done));
        return x86::xmm0;
    }

    void CallC(const void* fn) {
        Check(a.mov(x86::rax, reinterpret_cast<uint64_t>(fn)));
        Check(a.call(x86::rax));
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
                Check(a.movsd(x86::xmm3, absMask));
                Check(a.movapd(x86::xmm2, r));
                Check(a.andpd(x86::xmm2, x86::xmm3));
                bAbs = true;
            }
            Check(a.ucomisd(b.bAbs ? x86::xmm2 : r, pool.At(b.bound)));
            Check(a.jp(slow)); // NaN
            switch (b.out) {
            case xj_Out::above: Check(a.ja(slow)); break;
            case xj_Out::atOrAbove: Check(a.jae(slow)); break;
            case xj_Out::below: Check(a.jb(slow)); break;
            case xj_Out::atOrBelow: Check(a.jbe(slow)); break;
            }
        }
    }

    // The library's function step: the result in xmm0. The operand is the fallback of a
    // value record, the holder that of an x record. Where the argument lies where the
    // function is the C library's call alone (mathlib's quiet forms), the code calls it
    // straight; elsewhere the evaluator's own step, with its tests, flags and reports.
    x86::Xmm Function(const ovp_Step& s, x86::Xmm v) {
        if (s.of == kOfAmount) return Amount(v);
        if (v != x86::xmm0) Check(a.movapd(x86::xmm0, v));
        Check(a.movapd(x86::xmm1, s.source == kFromX ? x86::xmm14 : x86::xmm0));
        const uint32_t keep = open & ~(s.source >= 0 && InRegister(s.source) ? 1u << s.source : 0u);
        Save(keep);
        const Label slow = a.newLabel(), done = a.newLabel();
        if (const xj_Quick* q = xj_QuickOf(s.of)) {
            Unless(q->range, x86::xmm0, slow);
            CallC(reinterpret_cast<const void*>(QuickCall(*q)));
            if (q->range == xj_Range::everywhere) {
                Restore(keep);
                return x86::xmm0;
            }
            Check(a.jmp(done));
        }
        Check(a.bind(slow));
        Constant(x86::xmm2, halfPi);
        Check(a.mov(x86::edi, static_cast<int>(s.of)));
        Call(reinterpret_cast<const void*>(&ovj_Function));
        Check(a.bind(done));
        Restore(keep);
        return x86::xmm0;
    }

    // The quiet call of q: in vector math SLEEF's scalar form for the functions it takes.
    // The slow path needs no such choice: it is reached only where mathlib's wrappers take
    // their checked:: branch, the same in every policy.
    double (*QuickCall(const xj_Quick& q) const)(double) {
        const int fn = ovm_IndexOf(q.of);
        return calls != nullptr && fn >= 0 ? calls->one[fn] : q.fn;
    }

    // POW of a positive finite base by a finite exponent with a normal result is the
    // quiet pow alone (mathlib::QuietPow, QuietPowResult): t in xmm0, v in xmm1. A
    // constant exponent is tested when the code is made. Jumps to slow (t and v as they
    // came) where it is not; else the power is in xmm0.
    void QuickPower(const ovp_Step& s, Label slow) {
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        Unless(xj_Range::positiveFinite, x86::xmm0, slow);
        if (!bConstant) Unless(xj_Range::finite, x86::xmm1, slow);
        Check(a.movsd(BaseSlot(), x86::xmm0));
        Check(a.movsd(ExponentSlot(), x86::xmm1));
        double (*pow)(double, double) = calls != nullptr ? calls->pow : ::pow;
        CallC(reinterpret_cast<const void*>(pow));
        const Label again = a.newLabel(), done = a.newLabel();
        Unless(xj_Range::normal, x86::xmm0, again);
        Check(a.jmp(done));
        Check(a.bind(again));
        Check(a.movsd(x86::xmm0, BaseSlot()));
        Check(a.movsd(x86::xmm1, ExponentSlot()));
        Check(a.jmp(slow));
        Check(a.bind(done));
    }

    // t combined with v by the library's step, t being the row of s.
    void CallCombine(const ovp_Step& s, x86::Xmm v) {
        const int t = s.target;
        Check(a.movapd(x86::xmm1, v));
        if (s.first) {
            Check(a.xorpd(x86::xmm0, x86::xmm0));
        } else if (InRegister(t)) {
            Check(a.movapd(x86::xmm0, Reg(t)));
        } else {
            Check(a.movsd(x86::xmm0, Slot(t)));
        }
        const uint32_t keep = open & ~(InRegister(t) ? 1u << t : 0u);
        Save(keep);
        Check(a.movsd(HolderSlot(), x86::xmm14));
        const Label slow = a.newLabel(), done = a.newLabel();
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        if (s.op == kOpPow && (!bConstant || std::isfinite(s.value))) {
            QuickPower(s, slow);
            Check(a.jmp(done));
        }
        Check(a.bind(slow));
        Check(a.mov(x86::edi, static_cast<int>(s.op)));
        Call(reinterpret_cast<const void*>(&ovj_Combine));
        Check(a.bind(done));
        Restore(keep);
        Check(a.movsd(x86::xmm14, HolderSlot()));
        if (InRegister(t)) {
            Check(a.movapd(Reg(t), x86::xmm0));
        } else {
            Check(a.movsd(Slot(t), x86::xmm0));
        }
    }

    // The combinations compiled here, on t in its register (or xmm1 for a slot row); a
    // constant operand is taken from the pool.
    bool Inline(const ovp_Step& s, x86::Xmm t, x86::Xmm v) {
        const bool bConstant = s.of == kOfStd && s.source == kFromValue;
        switch (s.op) {
        case kOpAdd: Check(bConstant ? a.addsd(t, pool.At(s.value)) : a.addsd(t, v)); return true;
        case kOpMul: Check(bConstant ? a.mulsd(t, pool.At(s.value)) : a.mulsd(t, v)); return true;
        case kOpDiv:
            if (bConstant && s.value != 0.0) {
                Check(a.divsd(t, pool.At(s.value)));
                return true;
            }
            Divide(t, bConstant ? x86::xmm0 : v, bConstant);
            return true;
        case kOpExp:
            if (s.power < 0) return false;
            if (s.power == 0) {
                NoFactor(t);
                return true;
            }
            // p := 1.0, then p := t * p as often as the loop multiplies; v is the exponent.
            Constant(x86::xmm0, 1.0);
            for (int k = 0; k < s.power; ++k)
                Check(a.mulsd(x86::xmm0, t));
            Check(a.movapd(t, x86::xmm0));
            return true;
        default: return false;
        }
    }

    // t := the empty product of t, 1.0 but t itself where t is NaN (ovc::NoFactor): the
    // NaN mask of t keeps t's bits, 0.0 elsewhere, and 1.0 is added.
    void NoFactor(x86::Xmm t) {
        Check(a.movapd(x86::xmm0, t));
        Check(a.cmpsd(x86::xmm0, x86::xmm0, 3)); // unordered: all ones where NaN
        Check(a.andpd(x86::xmm0, t));
        Check(a.addsd(x86::xmm0, pool.At(1.0)));
        Check(a.movapd(t, x86::xmm0));
    }

    // t := t / v as the evaluator divides: by 0 the step fails, with a pole where t is not
    // 0, and t stays; a NaN divisor divides. The flags go into the record rbx points to.
    void Divide(x86::Xmm t, x86::Xmm v, bool bConstant) {
        const Label divide = a.newLabel(), done = a.newLabel(), pole = a.newLabel();
        if (bConstant) Check(a.movsd(x86::xmm0, pool.At(0.0))); // the constant 0 itself
        Check(a.ucomisd(v, pool.At(0.0)));
        Check(a.jp(divide));
        Check(a.jne(divide));
        Check(a.mov(x86::word_ptr(x86::rbx), 1));
        Check(a.ucomisd(t, pool.At(0.0)));
        Check(a.jp(pole));
        Check(a.je(done));
        Check(a.bind(pole));
        Check(a.mov(x86::word_ptr(x86::rbx, 2), 1));
        Check(a.jmp(done));
        Check(a.bind(divide));
        Check(a.divsd(t, v));
        Check(a.bind(done));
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
            CallCombine(s, v);
            signs.Follow(s);
            return;
        }
        const x86::Xmm reg = InRegister(t) ? Reg(t) : x86::xmm1;
        if (signs.FirstAddIsV(i)) {
            if (InRegister(t)) {
                if (reg != v) Check(a.movapd(reg, v));
            } else {
                Check(a.movsd(Slot(t), v));
            }
            return;
        }
        if (s.first) {
            Check(a.xorpd(reg, reg)); // the accumulator at rest
        } else if (!InRegister(t)) {
            Check(a.movsd(reg, Slot(t)));
        }
        Inline(s, reg, v);
        if (!InRegister(t)) Check(a.movsd(Slot(t), reg));
        signs.Follow(s);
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
        x86::Xmm v = PoolOperand(s, i) ? x86::xmm0 : Operand(s);
        if (s.source >= 0 && InRegister(s.source)) open &= ~(1u << s.source);
        if (s.of != kOfStd) v = Function(s, v);
        // Only an x record with a function that may fail reads the holder.
        if (i + 1 < p.count && ovp_ReadsHolder(p.step[i + 1]) && v != x86::xmm14)
            Check(a.movapd(x86::xmm14, v));
        if (s.target < 0) return;
        Combine(s, v, i);
        if (InRegister(s.target)) open |= 1u << s.target;
    }

    // Whether step s calls the library or raises a flag itself: then the code keeps the
    // frame with its flag record.
    bool Calls(const ovp_Step& s) const {
        const bool bFunction = s.of != kOfStd && s.of != kOfAmount;
        return bFunction || (s.target >= 0 && (!Inlines(s) || Raises(s)));
    }

    x86::Mem FlagsSlot() const { return x86::dword_ptr(x86::rsp, 8 * (p.rows + 2)); }
    // Where code that calls keeps the address of the host's flags.
    x86::Mem HostSlot() const { return x86::qword_ptr(x86::rsp, 8 * (p.rows + 3)); }

    // The flags as ov_CalcX settles them: bDomain raised by a step or by the host's
    // reported flag (bDomainGLOBAL for the C interface), bPaint by a step and only while
    // the host's paint switch (bExtPaint) is set. d and q receive them.
    void Settle(bool bCalls, x86::Gp d, x86::Gp q) {
        static_assert(offsetof(ovc::Host, reported) == 0 && offsetof(ovc::Host, ext) == 8);
        if (bCalls) Check(a.mov(x86::rcx, HostSlot()));
        Check(a.mov(x86::r9, x86::qword_ptr(x86::rcx, 8)));
        Check(a.mov(x86::r8, x86::qword_ptr(x86::rcx)));
        Check(a.movzx(x86::ecx, x86::word_ptr(x86::r8)));
        if (bCalls) Check(a.or_(x86::cx, x86::word_ptr(x86::rsp, 8 * (p.rows + 2))));
        // y, in xmm0, not a number: undefined too.
        Check(a.ucomisd(x86::xmm0, x86::xmm0));
        Check(a.setp(x86::r10b));
        Check(a.movzx(x86::r10d, x86::r10b));
        Check(a.or_(x86::ecx, x86::r10d));
        Check(a.test(x86::cx, x86::cx));
        Check(a.setne(x86::al));
        Check(a.movzx(x86::eax, x86::al));
        Check(a.mov(x86::word_ptr(d), x86::ax));
        if (!bCalls) {
            Check(a.mov(x86::word_ptr(q), 0));
            return;
        }
        Check(a.xor_(x86::eax, x86::eax));
        Check(a.cmp(x86::word_ptr(x86::r9), 0));
        Check(a.je(paintDone));
        Check(a.movzx(x86::eax, x86::word_ptr(x86::rsp, 8 * (p.rows + 2) + 2)));
        Check(a.bind(paintDone));
        Check(a.mov(x86::word_ptr(q), x86::ax));
    }
    Label paintDone = {};

    // void (double x, double* y, int16_t* bDomain, int16_t* bPaint, const ovc::Host* host):
    // xmm0, rdi, rsi, rdx, rcx. Code that calls the library keeps y and the flags' addresses
    // in r12 to r14, and its own flag record, which rbx points to, and host in the frame.
    void Body() {
        bool bCalls = false;
        for (int i = 0; i < p.count; ++i)
            bCalls |= Calls(p.step[i]);
        paintDone = a.newLabel();
        const x86::Gp saved[] = {x86::rbx, x86::r12, x86::r13, x86::r14};
        if (bCalls) {
            for (const x86::Gp& r : saved)
                Check(a.push(r));
            // Four pushes and the return address leave the stack 8 off 16.
            frame = (8 * (p.rows + 6) + 15) / 16 * 16 + 8;
        } else if (p.rows <= kRegisterRows) {
            frame = 0; // nothing to save, no row beyond the registers
        }
        if (frame > 0) Check(a.sub(x86::rsp, frame));
        if (bCalls) {
            Check(a.mov(x86::r12, x86::rdi));
            Check(a.mov(x86::r13, x86::rsi));
            Check(a.mov(x86::r14, x86::rdx));
            Check(a.mov(HostSlot(), x86::rcx));
            Check(a.mov(FlagsSlot(), 0));
            Check(a.lea(x86::rbx, FlagsSlot()));
            Check(a.movsd(XSlot(), x86::xmm0));
            Check(a.xorpd(x86::xmm14, x86::xmm14)); // the evaluator's operand starts at 0.0
        }
        Check(a.movapd(x86::xmm15, x86::xmm0));
        for (int i = 0; i < p.count && !bFailed; ++i)
            Step(i);
        if (p.bEndWritten) {
            Check(a.movapd(x86::xmm0, Reg(kEndRow)));
        } else {
            Check(a.xorpd(x86::xmm0, x86::xmm0));
        }
        Check(a.movsd(x86::qword_ptr(bCalls ? x86::r12 : x86::rdi), x86::xmm0));
        Settle(bCalls, bCalls ? x86::r13 : x86::rsi, bCalls ? x86::r14 : x86::rdx);
        if (frame > 0) Check(a.add(x86::rsp, frame));
        if (bCalls)
            for (int k = 3; k >= 0; --k)
                Check(a.pop(saved[k]));
        Check(a.ret());
        Check(pool.Place());
    }
};

// Whether no step of p can raise a flag or reach the math-error hook: no function, and
// only the combinations that cannot fail and are compiled.
bool xj_Lanewise(const ovp_Program& p) {
    for (int i = 0; i < p.count; ++i) {
        const ovp_Step& s = p.step[i];
        if (s.of != kOfStd && s.of != kOfAmount) return false; // |x| never fails
        if (s.target < 0 || s.op == kOpAdd || s.op == kOpMul) continue;
        const bool bConstant = s.source == kFromValue;
        if (s.op == kOpDiv && bConstant && s.value != 0.0) continue;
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
    bool bFailed = false;
    xj_Signs signs{p};
    xj_Pool pool{a, width, {}};

    void Check(Error e) { bFailed |= e != kErrorOk; }
    x86::Vec V(uint32_t k) const { return bAvx ? x86::Vec(x86::ymm(k)) : x86::Vec(x86::xmm(k)); }
    x86::Vec Reg(int row) const { return V(static_cast<uint32_t>(2 + row)); }
    static bool InRegister(int row) { return row < kRegisterRows; }
    x86::Mem Slot(int row) const { return x86::ptr(x86::rsp, 8 * width * row); }

    void Move(x86::Vec to, x86::Vec from) {
        if (to == from) return;
        Check(bAvx ? a.vmovapd(to, from) : a.movapd(to.xmm(), from.xmm()));
    }
    void Load(x86::Vec to, const x86::Mem& m) {
        Check(bAvx ? a.vmovupd(to, m) : a.movupd(to.xmm(), m));
    }
    void Store(const x86::Mem& m, x86::Vec from) {
        Check(bAvx ? a.vmovupd(m, from) : a.movupd(m, from.xmm()));
    }
    void Zero(x86::Vec r) { Check(bAvx ? a.vxorpd(r, r, r) : a.xorpd(r.xmm(), r.xmm())); }
    void Add(x86::Vec t, x86::Vec v) {
        Check(bAvx ? a.vaddpd(t, t, v) : a.addpd(t.xmm(), v.xmm()));
    }
    void Mul(x86::Vec t, x86::Vec v) {
        Check(bAvx ? a.vmulpd(t, t, v) : a.mulpd(t.xmm(), v.xmm()));
    }
    void Div(x86::Vec t, x86::Vec v) {
        Check(bAvx ? a.vdivpd(t, t, v) : a.divpd(t.xmm(), v.xmm()));
    }

    // The pool holds each constant once per lane, aligned for the packed loads.
    void Constant(x86::Vec to, double v) {
        Check(bAvx ? a.vmovapd(to, pool.At(v)) : a.movapd(to.xmm(), pool.At(v)));
    }

    x86::Vec Operand(const ovp_Step& s) {
        if (s.source == kFromX) return V(15);
        if (s.source == kFromValue) {
            Constant(V(0), s.value);
            return V(0);
        }
        if (InRegister(s.source)) return Reg(s.source);
        Load(V(0), Slot(s.source));
        return V(0);
    }

    // |a| in every lane as the scalar code takes it: -a (0 - a, exact) where a < 0, a
    // itself otherwise, -0.0 and NaN included; in V(0).
    x86::Vec Amount(x86::Vec v) {
        const x86::Mem zero = pool.At(0.0);
        Move(V(0), v);
        Zero(V(1));
        if (bAvx) {
            Check(a.vsubpd(V(1), V(1), V(0)));
            Check(a.vcmppd(V(14), V(0), zero, 1)); // a < 0
            Check(a.vblendvpd(V(0), V(0), V(1), V(14)));
            return V(0);
        }
        Check(a.subpd(V(1).xmm(), V(0).xmm()));
        Check(a.movapd(V(14).xmm(), V(0).xmm()));
        Check(a.cmppd(V(14).xmm(), zero, 1)); // a < 0
        Check(a.andpd(V(1).xmm(), V(14).xmm()));
        Check(a.andnpd(V(14).xmm(), V(0).xmm()));
        Check(a.orpd(V(14).xmm(), V(1).xmm()));
        Move(V(0), V(14));
        return V(0);
    }

    void Step(int i) {
        const ovp_Step& s = p.step[i];
        if (s.target < 0) return;
        x86::Vec v = Operand(s);
        if (s.of == kOfAmount) v = Amount(v);
        const int t = s.target;
        const x86::Vec reg = InRegister(t) ? Reg(t) : V(1);
        if (signs.FirstAddIsV(i)) {
            if (InRegister(t))
                Move(reg, v);
            else
                Store(Slot(t), v);
            return;
        }
        if (s.first)
            Zero(reg);
        else if (!InRegister(t))
            Load(reg, Slot(t));
        switch (s.op) {
        case kOpAdd: Add(reg, v); break;
        case kOpMul: Mul(reg, v); break;
        case kOpDiv: Div(reg, v); break;
        default: // EXP by a constant
            if (s.power == 0) {
                NoFactor(reg);
                break;
            }
            Constant(V(0), 1.0);
            for (int k = 0; k < s.power; ++k)
                Mul(V(0), reg);
            Move(reg, V(0));
            break;
        }
        if (!InRegister(t)) Store(Slot(t), reg);
        signs.Follow(s);
    }

    // t := 1.0 in every lane, t itself where it is NaN, as the scalar code's NoFactor.
    void NoFactor(x86::Vec t) {
        if (bAvx) {
            Check(a.vcmppd(V(0), t, t, 3)); // unordered: all ones where NaN
            Check(a.vandpd(V(0), V(0), t));
            Check(a.vaddpd(V(0), V(0), pool.At(1.0)));
        } else {
            Check(a.movapd(V(0).xmm(), t.xmm()));
            Check(a.cmppd(V(0).xmm(), V(0).xmm(), 3));
            Check(a.andpd(V(0).xmm(), t.xmm()));
            Check(a.addpd(V(0).xmm(), pool.At(1.0)));
        }
        Move(t, V(0));
    }

    // The lanes of y in reg that are not numbers, or-ed into r8d, a bit per lane.
    void NoteNaN(x86::Vec reg) {
        if (bAvx) {
            Check(a.vcmppd(V(0), reg, reg, 3)); // unordered: all ones where NaN
            Check(a.vmovmskpd(x86::eax, V(0)));
        } else {
            Check(a.movapd(V(0).xmm(), reg.xmm()));
            Check(a.cmppd(V(0).xmm(), V(0).xmm(), 3));
            Check(a.movmskpd(x86::eax, V(0).xmm()));
        }
        Check(a.or_(x86::r8d, x86::eax));
    }

    // y's lanes: stored past the caches where the caller asked for it (ecx), since an array
    // beyond the last-level cache would only be read back from memory to be overwritten.
    void StoreY(x86::Vec v) {
        Label stream = a.newLabel(), next = a.newLabel();
        Check(a.test(x86::ecx, x86::ecx));
        Check(a.jnz(stream));
        Store(x86::ptr(x86::rsi), v);
        Check(a.jmp(next));
        Check(a.bind(stream));
        Check(bAvx ? a.vmovntpd(x86::ptr(x86::rsi), v) : a.movntpd(x86::ptr(x86::rsi), v.xmm()));
        Check(a.bind(next));
    }

    // (x, y, blocks, stream) in rdi, rsi, rdx, ecx; whether some y is NaN in eax.
    void Body(int frame) {
        Label loop = a.newLabel(), done = a.newLabel();
        Check(a.xor_(x86::r8d, x86::r8d));
        Check(a.sub(x86::rsp, frame));
        Check(a.test(x86::rdx, x86::rdx));
        Check(a.jz(done));
        Check(a.bind(loop));
        // A formula without x stores its one value: its x need not be read.
        if (std::any_of(p.step, p.step + p.count,
                        [](const ovp_Step& s) { return s.source == kFromX; }))
            Load(V(15), x86::ptr(x86::rdi));
        for (int i = 0; i < p.count && !bFailed; ++i)
            Step(i);
        if (p.bEndWritten) {
            StoreY(Reg(kEndRow));
            NoteNaN(Reg(kEndRow));
        } else {
            Zero(V(0));
            StoreY(V(0));
        }
        Check(a.add(x86::rdi, 8 * width));
        Check(a.add(x86::rsi, 8 * width));
        Check(a.dec(x86::rdx));
        Check(a.jnz(loop));
        Check(a.bind(done));
        if (bAvx) Check(a.vzeroupper());
        Check(a.add(x86::rsp, frame));
        Check(a.mov(x86::eax, x86::r8d));
        Check(a.ret());
        Check(pool.Place());
    }
};

// The pages of generated code: memory mapped twice, written through one mapping and run
// through the other, so that no page is writable and executable at once, and so that a
// handle costs no system call. The mappings are shared, so a forked process must not write
// where its parent may still run code, nor the parent where the child may: after a fork
// both take a fresh allocator and leave the old one's pages as they are, only releasing
// into it what came from it. Allocators are never destroyed: a handle may be released at
// any time.
std::atomic<unsigned> xj_forks{0};

void xj_Forked() {
    xj_forks.fetch_add(1);
}

// An allocator and the ones it took over from, which stay reachable: their pages may
// still run code, and handles release into them.
struct xj_Generation {
    JitAllocator allocator;
    xj_Generation* older;
};

struct xj_Current {
    std::atomic<xj_Generation*> pages{nullptr};
    std::atomic<unsigned> generation{0};
};

JitAllocator* xj_Pages() {
    static xj_Current current;
    static const bool bWatched = pthread_atfork(nullptr, xj_Forked, xj_Forked) == 0;
    if (!bWatched) return nullptr;
    const unsigned generation = xj_forks.load();
    xj_Generation* pages = current.pages.load();
    if (pages != nullptr && current.generation.load() == generation) return &pages->allocator;
    JitAllocator::CreateParams params{};
    params.options = JitAllocatorOptions::kUseDualMapping;
    auto* fresh = new (std::nothrow) xj_Generation{JitAllocator(&params), pages};
    if (fresh == nullptr) return nullptr;
    if (!current.pages.compare_exchange_strong(pages, fresh)) {
        delete fresh; // another thread was quicker
        return &current.pages.load()->allocator;
    }
    current.generation.store(generation);
    return &fresh->allocator;
}

// The code of the holder placed in the pages: its executable address, or null; from is
// set to the allocator it came from.
void* xj_Place(CodeHolder& code, void*& allocator) {
    JitAllocator* from = xj_Pages();
    allocator = from;
    if (from == nullptr) return nullptr;
    if (code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk) return nullptr;
    const std::size_t size = code.codeSize();
    void* rx = nullptr;
    void* rw = nullptr;
    if (from->alloc(&rx, &rw, size) != kErrorOk) return nullptr;
    if (code.relocateToBase(reinterpret_cast<uint64_t>(rx)) != kErrorOk || code.codeSize() > size ||
        code.copyFlattenedData(rw, size, CopySectionFlags::kPadSectionBuffer) != kErrorOk) {
        from->release(rx);
        return nullptr;
    }
    return rx;
}

// The lanes of a program that no step can flag, in the widest lanes the CPU has.
void xj_GenerateLanes(const ovp_Program& p, ovj_Code& out) {
    if (!xj_Lanewise(p)) return;
    const bool bAvx = CpuInfo::host().hasFeature(CpuFeatures::X86::kAVX2);
    const int width = bAvx ? 4 : 2;
    CodeHolder code;
    if (code.init(Environment::host()) != kErrorOk) return;
    x86::Assembler a(&code);
    xj_Lanes e{a, p, bAvx, width};
    e.Body((8 * width * p.rows + 15) / 16 * 16);
    if (e.bFailed) return;
    void* rx = xj_Place(code, out.lanePages);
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

bool ovj_Generate(const ovp_Program& p, double halfPi, const ovm_Kernels* calls, ovj_Code& out) {
    out = {};
    CodeHolder code;
    if (code.init(Environment::host()) != kErrorOk) return false;
    x86::Assembler a(&code);
    xj_Emitter e{a, p, halfPi, xj_Frame(p), calls};
    e.Body();
    if (e.bFailed) return false;
    void* rx = xj_Place(code, out.pages);
    if (rx == nullptr) return false;
    out.memory = rx;
    out.entry = reinterpret_cast<ovj_Entry>(rx);
    xj_GenerateLanes(p, out);
    return true;
}

void ovj_Release(ovj_Code& code) {
    if (code.memory != nullptr) static_cast<JitAllocator*>(code.pages)->release(code.memory);
    if (code.laneMemory != nullptr)
        static_cast<JitAllocator*>(code.lanePages)->release(code.laneMemory);
    code = {};
}
