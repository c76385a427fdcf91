// The record-major evaluation of a block of x values that the batch evaluator and the
// plotters share: each record runs once over all lanes of the block, so that its dispatch
// is paid once per block and the common records (no function, ADD or MUL) become loops
// over the lanes, several records in one loop where they can. Each lane computes exactly
// what one record-by-record pass computes at its x. Internal to the evaluation library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "calc/ov_calc.h"
#include "calc/ov_calc_step.h"
#include "calc/ov_program.h"
#include "calc/vector/ov_vector_math.h"
#include "structure/ov_vello.h"
#include "structure/ov_vello_function.h"

inline constexpr int kBlockLanes = 512;       // x of one block at most
inline constexpr int kBlockRowDoubles = 4096; // 32 KiB of accumulator rows

// The holder of all lanes: one source for every lane of the block.
struct cb_Operand {
    int16_t source;
    double value; // when source is kFromValue
};

// Addresses that agree in their last 12 bits are taken for the same one by the
// processor's store forwarding for a while: a loop whose rows lie just above its operand's
// lanes in that sense waits for stores it does not depend on.
inline constexpr std::size_t kPage = 4096;

// The lanes of one block.
struct cb_Lanes {
    int n;           // lanes in use
    int stride;      // doubles per row
    const double* x; // the lanes' x
    double* end;     // the end marker's row; null when nothing combines into it
    double* rows;    // within area, half a page away from x
    double* holder;  // the holder's lanes, after the rows
    alignas(64) double area[kBlockRowDoubles + kBlockLanes + kPage / sizeof(double)];
    uint8_t bDomain[kBlockLanes];
    uint8_t bPaint[kBlockLanes];
    alignas(64) double sinCos[kBlockLanes]; // the other of sin and cos of x (kSinCosKeeps)
    int sinCosLanes;                        // the first lanes that have it
    const ovp_Range* ranges;                // the program's (ovp_Step::range)
    uint8_t bHook[kBlockLanes];             // the math library reported an error in this lane
    bool bFlagged;                          // some lane of the block has a flag
    int16_t* reported;                      // where it reports (ovc::Reported)
    mathlib::ErrorCapture* capture;         // told the index of each lane's x, where not null
    int64_t base;                           // the index of the block's first x
};

// An operand's lanes: an array, or one value for all.
struct cb_View {
    const double* lanes;
    double value;
    double operator[](int l) const { return lanes != nullptr ? lanes[l] : value; }
};

// The program of a sorted structure at rest (ovp_Compile), with the steps that run in one
// loop joined and the block size that its rows allow. False where ovp_Compile is. pow is
// the quiet pow of its evaluation, for which each POW by a constant finds the bases where
// its power is normal (mathlib::NormalPowers): vector math gives SLEEF's.
OV_API bool cb_Compile(const Vello_data* Struktur, ovp_Program& p,
                       double (*pow)(double, double) = &mathlib::LibmCalls::pow);

// Whether the arrays of a batch lie apart, or y is x itself: the block paths read all x
// of a block before they write its results.
bool cxs_Separate(const double* x, const double* y, const int16_t* bDomain, const int16_t* bPaint,
                  int32_t n);

// The batch over a program made by cb_Compile, block by block, as ov_CalcXs runs it; false
// (nothing done) when the arrays overlap otherwise than y being x, which the caller then
// evaluates one x after the other. The math library's reports are read from reported.
// C gives the quiet calls (mathlib::LibmCalls, or ovm_SleefCalls for vector math).
template <class C = mathlib::LibmCalls>
bool cxs_Program(const ovp_Program& p, const double* x, double* y, int16_t* bDomain,
                 int16_t* bPaint, int32_t n, double halfPi, const ovc::Host& host);

// t := a + t or a * t in every lane, t being 0.0 before the first combination.
void cb_Pass(double* t, int16_t op, cb_View a, bool first, int n);

// EXP by a constant, and DIV by a constant that is not 0, in every lane of t.
void cb_PowerLanes(double* t, int power, int n);
void cb_DivideLanes(double* t, double v, int n);

// The s->passSteps steps from s in one loop over the block.
void cb_RunPass(const ovp_Step* s, cb_Lanes& b);

// --- Running it ---------------------------------------------------------------------

// The quiet calls of a block's rules: Rules::Calls where it names them, else the C
// library's.
template <class Rules, class = void> struct cb_CallsOf { using type = mathlib::LibmCalls; };
template <class Rules> struct cb_CallsOf<Rules, std::void_t<typename Rules::Calls>> {
    using type = typename Rules::Calls;
};

// Whether C is vector math, whose quiet lanes run in groups (ovm_QuietLanes).
template <class C> inline constexpr bool kGroupCalls = std::is_same_v<C, ovm_SleefCalls>;

inline void cb_ClearFlags(cb_Lanes& b) {
    std::fill_n(b.bDomain, kBlockLanes, uint8_t{0});
    std::fill_n(b.bPaint, kBlockLanes, uint8_t{0});
    std::fill_n(b.bHook, kBlockLanes, uint8_t{0});
    b.bFlagged = false;
}

// The rows within the area, so that they lie half a page away from the lanes' x.
inline double* cb_RowsBeside(cb_Lanes& b, const double* x) {
    const std::uintptr_t want = (reinterpret_cast<std::uintptr_t>(x) + kPage / 2) % kPage;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(b.area) % kPage;
    return b.area + (want + kPage - at) % kPage / sizeof(double);
}

// The next block: n lanes at x. The end marker's row lies at end, or among the rows when
// end is null.
inline void cb_Begin(cb_Lanes& b, const ovp_Program& p, const double* x, int n, double* end) {
    if (b.bFlagged) cb_ClearFlags(b);
    b.n = n;
    b.sinCosLanes = 0;
    b.ranges = p.range;
    b.stride = p.lanes;
    b.x = x;
    b.rows = cb_RowsBeside(b, x);
    b.holder = b.rows + p.rows * p.lanes;
    if (!p.bEndWritten) {
        b.end = nullptr;
    } else {
        b.end = end != nullptr ? end : b.rows + kEndRow * p.lanes;
    }
}

inline double* cb_Row(cb_Lanes& b, int16_t row) {
    return row == kEndRow ? b.end : b.rows + row * b.stride;
}

inline cb_View cb_ViewOf(cb_Lanes& b, cb_Operand o) {
    switch (o.source) {
    case kFromX: return {b.x, 0.0};
    case kFromValue: return {nullptr, o.value};
    case kFromHolder: return {b.holder, 0.0};
    default: return {b.rows + o.source * b.stride, 0.0};
    }
}

// The end marker's value in lane l.
inline double cb_EndAt(const cb_Lanes& b, int l) {
    return b.end != nullptr ? b.end[l] : 0.0;
}

// A lane's flags from one step. The reported flag is taken and cleared here, so that the
// next lane's report can be told apart.
template <bool kTrackHook> void cb_Note(cb_Lanes& b, int l, ovc::Flags f, bool bHook) {
    if (f.bDomain != 0) {
        b.bDomain[l] = 1;
        b.bFlagged = true;
    }
    if (f.bPaint != 0) {
        b.bPaint[l] = 1;
        b.bFlagged = true;
    }
    if (kTrackHook && bHook && *b.reported != 0) {
        *b.reported = 0;
        b.bHook[l] = 1;
        b.bFlagged = true;
    }
}

// The functions that are the quiet call alone wherever their argument lies in the math
// library's quiet range (mathlib::QuietTrig, QuietLog), where the function table's
// domain test passes as well: lanes that lie there need no test, no flag and no report.
// C gives the call (mathlib::LibmCalls: the C library's).
template <int16_t kOf> struct cb_Plain {
    static constexpr bool kHas = false;
    static bool Quiet(double) { return false; }
    template <class C> static double Call(double a) { return a; }
};
#define OV_PLAIN_FUNCTION(code, quiet, call)                                                       \
    template <> struct cb_Plain<code> {                                                            \
        static constexpr bool kHas = true;                                                         \
        static bool Quiet(double a) { return quiet(a); }                                           \
        template <class C> static double Call(double a) { return C::call(a); }                     \
    };
OV_PLAIN_FUNCTION(kOfSin, mathlib::QuietTrig, sin)
OV_PLAIN_FUNCTION(kOfCos, mathlib::QuietTrig, cos)
OV_PLAIN_FUNCTION(kOfTan, mathlib::QuietTrig, tan)
OV_PLAIN_FUNCTION(kOfLn, mathlib::QuietLog, log)
OV_PLAIN_FUNCTION(kOfLog, mathlib::QuietLog, log10)
#undef OV_PLAIN_FUNCTION

// The quiet call in every lane while the lanes lie in the quiet range: into the
// holder and, by ADD or MUL when kCombine, into the row t in the same loop, as the
// combination's own loop combines (t being 0.0 before the first combination). Returns the
// first lane that does not lie there, n when all do. The test stands in the loop, where
// the call's latency covers it and x is read once.
template <int16_t kOf, bool kCombine, bool kMul, bool kFirst, class C>
int cb_PlainRun(double* __restrict t, double* __restrict holder, const double* __restrict a,
                int n) {
    for (int l = 0; l < n; ++l) {
        if (!cb_Plain<kOf>::Quiet(a[l])) return l;
        const double v = cb_Plain<kOf>::template Call<C>(a[l]);
        holder[l] = v;
        if constexpr (kCombine) {
            const double u = kFirst ? 0.0 : t[l];
            t[l] = kMul ? v * u : v + u;
        }
    }
    return n;
}

// Whether a step's combination can be made in the loop of its function: ADD or MUL.
inline bool cb_Combines(const ovp_Step& s) {
    return s.target >= 0 && (s.op == kOpAdd || s.op == kOpMul);
}

// The combination by ADD or MUL of the holder's lanes from up to to - 1, as cb_PlainRun
// makes it.
inline void cb_CombineSpan(const ovp_Step& s, cb_Lanes& b, int from, int to) {
    double* t = cb_Row(b, s.target);
    for (int l = from; l < to; ++l) {
        const double u = s.first ? 0.0 : t[l];
        t[l] = s.op == kOpMul ? b.holder[l] * u : b.holder[l] + u;
    }
}

inline void cb_CombineFrom(const ovp_Step& s, cb_Lanes& b, int from) {
    cb_CombineSpan(s, b, from, b.n);
}

// Vector math: the quiet lanes by groups into the holder, then their combination.
template <int16_t kOf> int cb_GroupLanes(const ovp_Step& s, cb_Lanes& b, const double* a) {
    const int from = ovm_QuietLanes(ovm_IndexOf(kOf), a, b.holder, b.n);
    if (cb_Combines(s)) cb_CombineSpan(s, b, 0, from);
    return from;
}

template <int16_t kOf, class C> int cb_PlainLanes(const ovp_Step& s, cb_Lanes& b, const double* a) {
    if constexpr (kGroupCalls<C>) return cb_GroupLanes<kOf>(s, b, a);
    if (!cb_Combines(s)) return cb_PlainRun<kOf, false, false, false, C>(nullptr, b.holder, a, b.n);
    double* t = cb_Row(b, s.target);
    if (s.op == kOpMul)
        return s.first ? cb_PlainRun<kOf, true, true, true, C>(t, b.holder, a, b.n)
                       : cb_PlainRun<kOf, true, true, false, C>(t, b.holder, a, b.n);
    return s.first ? cb_PlainRun<kOf, true, false, true, C>(t, b.holder, a, b.n)
                   : cb_PlainRun<kOf, true, false, false, C>(t, b.holder, a, b.n);
}

// sin and cos of x where a program takes both (kSinCosKeeps, kSinCosTakes): the C library's
// sincos gives the bits of its sin and its cos (a test holds it to that) for little more
// than one of them. The keeping step makes both in the lanes that lie in the quiet range,
// up to the first that does not, and keeps the other's value; the taking step takes it
// there, x's range being the same. Returns the lanes done, whose values are in the holder.
template <int16_t kOf> int cb_SinCosLanes(const ovp_Step& s, cb_Lanes& b, const double* a) {
    if (s.sinCos == kSinCosTakes) {
        std::copy_n(b.sinCos, b.sinCosLanes, b.holder);
        return b.sinCosLanes;
    }
    int l = 0;
    for (; l < b.n && cb_Plain<kOf>::Quiet(a[l]); ++l) {
        double sin = 0.0, cos = 0.0;
        ::sincos(a[l], &sin, &cos);
        b.holder[l] = kOf == kOfSin ? sin : cos;
        b.sinCos[l] = kOf == kOfSin ? cos : sin;
    }
    b.sinCosLanes = l;
    return l;
}

// The lanes in the quiet range up to the first that is not, as cb_PlainLanes makes them,
// sin and cos of x from one call where the program has both.
template <int16_t kOf, class C> int cb_QuietLanes(const ovp_Step& s, cb_Lanes& b, const double* a) {
    if constexpr ((kOf == kOfSin || kOf == kOfCos) && !kGroupCalls<C>) {
        if (s.sinCos != 0) {
            const int kept = cb_SinCosLanes<kOf>(s, b, a);
            const int from = kept + cb_PlainRun<kOf, false, false, false, C>(
                                        nullptr, b.holder + kept, a + kept, b.n - kept);
            if (cb_Combines(s)) cb_CombineSpan(s, b, 0, from);
            return from;
        }
    }
    return cb_PlainLanes<kOf, C>(s, b, a);
}

// The function step of s in every lane for one function code, whose test and call are
// inlined: the holder then differs by lane. True when the step's combination is made too:
// lanes in the quiet range run the plain call first, the rest the full step.
template <int16_t kOf, bool kTrackHook, class C>
bool cb_FunctionLoop(const ovp_Step& s, cb_Lanes& b, cb_View a, cb_View h, double halfPi) {
    int from = 0;
    bool bCombined = false;
    if constexpr (cb_Plain<kOf>::kHas) {
        if (a.lanes == nullptr && cb_Plain<kOf>::Quiet(a.value)) {
            std::fill_n(b.holder, b.n, cb_Plain<kOf>::template Call<C>(a.value));
            return false;
        }
        if (a.lanes != nullptr) {
            from = cb_QuietLanes<kOf, C>(s, b, a.lanes);
            bCombined = cb_Combines(s);
            if (from == b.n) return bCombined;
        }
    }
    const bool bValue = s.source != kFromX;
    for (int l = from; l < b.n; ++l) {
        if (b.capture != nullptr) b.capture->at(b.base + l);
        double v = bValue ? a[l] : h[l];
        ovc::Flags f;
        ovc::Raise(vello::ApplyFunction<C>(kOf, a[l], halfPi, v), f);
        b.holder[l] = v;
        cb_Note<kTrackHook>(b, l, f, s.hook);
    }
    if (bCombined) cb_CombineFrom(s, b, from);
    return bCombined;
}

using cb_FunctionFn = bool (*)(const ovp_Step&, cb_Lanes&, cb_View, cb_View, double);

template <bool kTrackHook, class C, std::size_t... I>
constexpr auto cb_FunctionTable(std::index_sequence<I...>) {
    return std::array<cb_FunctionFn, sizeof...(I)>{
        &cb_FunctionLoop<static_cast<int16_t>(I), kTrackHook, C>...};
}

// One loop per function code; codes beyond the table have no function (ApplyFunction's
// unknown), which the loop of code -1 stands for.
inline constexpr std::size_t kFunctionCodes = vello::FunctionCodeEnd();
template <bool kTrackHook, class C>
inline constexpr auto
    kFunctionLoops = cb_FunctionTable<kTrackHook, C>(std::make_index_sequence<kFunctionCodes>{});

// The function step of s over the block; bCombined tells whether its combination was
// made in the same loop.
template <class Rules>
cb_Operand cb_FunctionLanes(const ovp_Step& s, cb_Lanes& b, cb_Operand holder, const Rules& rules,
                            bool& bCombined) {
    const cb_View a = cb_ViewOf(b, {s.source, s.value});
    bCombined = false;
    if (s.of == kOfAmount) {
        for (int l = 0; l < b.n; ++l)
            b.holder[l] = a[l] < 0.0 ? -a[l] : a[l]; // as the function table has it
        return {kFromHolder, 0.0};
    }
    const cb_View h = cb_ViewOf(b, holder);
    using C = typename cb_CallsOf<Rules>::type;
    const auto code = static_cast<std::size_t>(s.of);
    const cb_FunctionFn loop = s.of >= 0 && code < kFunctionCodes
                                   ? kFunctionLoops<Rules::kTrackHook, C>[code]
                                   : &cb_FunctionLoop<-1, Rules::kTrackHook, C>;
    bCombined = loop(s, b, a, h, rules.halfPi);
    return {kFromHolder, 0.0};
}

// POW in every lane while base and exponent lie where pow is the quiet call alone
// (mathlib::QuietPow), which no refusal reaches, the base being positive: the first lane
// that does not, n when all do. A lane's row is written only when its power is quiet.
template <bool kValue, class C>
int cb_PlainPowers(double* __restrict t, const double* __restrict w, double v, int n) {
    if constexpr (kGroupCalls<C>) return ovm_QuietPowers(t, kValue ? nullptr : w, v, n);
    for (int l = 0; l < n; ++l) {
        const double e = kValue ? v : w[l];
        if (!mathlib::QuietPow(t[l], e)) return l;
        const double r = C::pow(t[l], e);
        if (!mathlib::QuietPowResult(r)) return l;
        t[l] = r;
    }
    return n;
}

// POW by a constant in every lane while the base lies where the power is normal
// (mathlib::NormalPowers): the first lane that does not, n when all do.
template <class C> int cb_NormalPowers(double* __restrict t, double v, const ovp_Range& r, int n) {
    for (int l = 0; l < n; ++l) {
        if (!(t[l] >= r.lo && t[l] <= r.hi)) return l;
        t[l] = C::pow(t[l], v);
    }
    return n;
}

// The other combinations, one loop per op, each inlining its rule; POW takes the quiet
// lanes first, by the normal range of a constant exponent where the C library's pow is
// the call.
template <int16_t kOp, bool kTrackHook, class C>
void cb_CombineLoop(const ovp_Step& s, cb_Lanes& b, double* t, cb_View w) {
    int from = 0;
    if constexpr (kOp == kOpPow) {
        if (kGroupCalls<C> && w.lanes == nullptr && s.range >= 0) {
            const ovp_Range& r = b.ranges[s.range];
            from = ovm_NormalPowers(t, w.value, r.lo, r.hi, b.n);
            from += cb_PlainPowers<true, C>(t + from, nullptr, w.value, b.n - from);
        } else if (std::is_same_v<C, mathlib::LibmCalls> && w.lanes == nullptr && s.range >= 0) {
            from = cb_NormalPowers<C>(t, w.value, b.ranges[s.range], b.n);
        } else {
            from = w.lanes != nullptr ? cb_PlainPowers<false, C>(t, w.lanes, 0.0, b.n)
                                      : cb_PlainPowers<true, C>(t, nullptr, w.value, b.n);
        }
    }
    for (int l = from; l < b.n; ++l) {
        if (b.capture != nullptr) b.capture->at(b.base + l);
        ovc::Flags f;
        ovc::Combine<C>(kOp, t[l], w[l], f);
        cb_Note<kTrackHook>(b, l, f, s.hook);
    }
}

using cb_CombineFn = void (*)(const ovp_Step&, cb_Lanes&, double*, cb_View);

template <bool kTrackHook, class C, std::size_t... I>
constexpr auto cb_CombineTable(std::index_sequence<I...>) {
    return std::array<cb_CombineFn, sizeof...(I)>{
        &cb_CombineLoop<static_cast<int16_t>(I), kTrackHook, C>...};
}

// Codes beyond the table combine nothing, as ovc::Combine has it.
inline constexpr std::size_t kCombineCodes = kOpExn + 1;
template <bool kTrackHook, class C>
inline constexpr auto
    kCombineLoops = cb_CombineTable<kTrackHook, C>(std::make_index_sequence<kCombineCodes>{});

// The combination step of s in every lane, by ovc::Combine where no loop of its own
// does the same.
template <class Rules> void cb_CombineLanes(const ovp_Step& s, cb_Lanes& b, cb_Operand v) {
    double* t = cb_Row(b, s.target);
    const cb_View w = cb_ViewOf(b, v);
    if (s.op == kOpAdd || s.op == kOpMul) {
        cb_Pass(t, s.op, w, s.first, b.n);
        return;
    }
    if (s.first) std::fill_n(t, b.n, 0.0);
    if (s.power >= 0) {
        cb_PowerLanes(t, s.power, b.n);
        return;
    }
    if (s.op == kOpDiv && w.lanes == nullptr && w.value != 0.0) {
        cb_DivideLanes(t, w.value, b.n);
        return;
    }
    const auto code = static_cast<std::size_t>(s.op);
    if (s.op < 0 || code >= kCombineCodes) return;
    kCombineLoops<Rules::kTrackHook, typename cb_CallsOf<Rules>::type>[code](s, b, t, w);
}

// One record over the block; returns the holder after it. Without a function the
// holder is the operand itself, which needs no lanes of its own.
template <class Rules>
cb_Operand cb_RunStep(const ovp_Step& s, cb_Lanes& b, cb_Operand holder, const Rules& rules) {
    bool bCombined = false;
    const cb_Operand v = s.of == kOfStd ? cb_Operand{s.source, s.value}
                                        : cb_FunctionLanes(s, b, holder, rules, bCombined);
    if (s.target >= 0 && !bCombined) cb_CombineLanes<Rules>(s, b, v);
    return v;
}

// The holder after the steps of a loop, which have no function. When the loop ends with
// the group's own step, the group has no row and the holder is not read (cb_Compile): any
// value will do.
inline cb_Operand cb_HolderAfterPass(const ovp_Step* s) {
    const ovp_Step& last = s[s->passSteps - 1];
    if (s->bThroughOwn && last.source == s->target) return {kFromValue, 0.0};
    return {last.source, last.value};
}

// Steps from up to to - 1 over the block, record by record, joined ones in one loop.
template <class Rules>
cb_Operand cb_RunSteps(const ovp_Program& p, int from, int to, cb_Lanes& b, cb_Operand holder,
                       const Rules& rules) {
    for (int i = from; i < to;) {
        const ovp_Step& s = p.step[i];
        if (s.passSteps > 1 && i + s.passSteps <= to) {
            cb_RunPass(&s, b);
            holder = cb_HolderAfterPass(&s);
            i += s.passSteps;
            continue;
        }
        holder = cb_RunStep(s, b, holder, rules);
        ++i;
    }
    return holder;
}

// Steps from on in lane l alone, with the flags that the lane has so far; returns the end
// marker's value. The rows of the lane are those of the block.
template <class Rules>
double cb_RunLane(const ovp_Program& p, int from, cb_Lanes& b, int l, cb_Operand holder,
                  const Rules& rules, ovc::Flags& f) {
    double v = holder.source == kFromValue ? holder.value : cb_ViewOf(b, holder)[l];
    for (int i = from; i < p.count; ++i) {
        const ovp_Step& s = p.step[i];
        const bool bValue = s.source != kFromX;
        const double a = cb_ViewOf(b, {s.source, s.value})[l];
        if (bValue) v = a;
        using C = typename cb_CallsOf<Rules>::type;
        ovc::Raise(vello::ApplyFunction<C>(s.of, a, rules.halfPi, v), f);
        if (s.target < 0) continue;
        double& t = cb_Row(b, s.target)[l];
        if (s.first) t = 0.0;
        ovc::Combine<C>(s.op, t, v, f);
    }
    return cb_EndAt(b, l);
}
