// The block path's loops and its program, and the batch evaluator: what n calls of
// ov_CalcX give, computed block by block with each record running over the whole block.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "calc/ov_calc.h"
#include "calc/ov_calc_block.h"

namespace {

// --- Loops over the lanes ------------------------------------------------------------

// The lanes go in groups of this many, which the compiler turns into vector operations
// also where it does not vectorise loops of unknown length.
constexpr int kGroup = 8;

// EXP by a constant: u multiplied power times, as the step's loop multiplies.
double cb_Raise(double u, int power) {
    double p = ovc::NoFactor(u);
    for (int m = 0; m < power; ++m)
        p = u * p;
    return p;
}

// The same for a group of lanes side by side.
void cb_RaiseGroup(double* __restrict u, int power) {
    double p[kGroup];
    for (int k = 0; k < kGroup; ++k)
        p[k] = ovc::NoFactor(u[k]);
    for (int m = 0; m < power; ++m)
        for (int k = 0; k < kGroup; ++k)
            p[k] = u[k] * p[k];
    for (int k = 0; k < kGroup; ++k)
        u[k] = p[k];
}

// A combination that cannot fail, of a step that follows into the same row within one
// loop, as the step applies it to the row's value u: by an operand of lanes b or of the
// one value v (for power the count). Squares and cubes multiply as the loop of EXP does,
// without the loop: 1.0 times u is u, since u comes from arithmetic and is no signalling
// NaN.
enum class cb_Then : uint8_t {
    none,
    addLanes,
    addValue,
    mulLanes,
    mulValue,
    divValue,
    square,
    cube,
    power,
};
constexpr int kThens = 9;

template <cb_Then kThen> double cb_ThenLane(double u, const double* __restrict b, double v, int l) {
    switch (kThen) {
    case cb_Then::none: return u;
    case cb_Then::addLanes: return b[l] + u;
    case cb_Then::addValue: return v + u;
    case cb_Then::mulLanes: return b[l] * u;
    case cb_Then::mulValue: return v * u;
    case cb_Then::divValue: return u / v;
    case cb_Then::square: return u * u;
    case cb_Then::cube: return u * (u * u);
    case cb_Then::power: return cb_Raise(u, static_cast<int>(v));
    }
    return u;
}

// The same for the group of lanes from l.
template <cb_Then kThen>
void cb_ThenGroup(double* __restrict u, const double* __restrict b, double v, int l) {
    if constexpr (kThen == cb_Then::power) {
        cb_RaiseGroup(u, static_cast<int>(v));
    } else {
        for (int k = 0; k < kGroup; ++k)
            u[k] = cb_ThenLane<kThen>(u[k], b, v, l + k);
    }
}

// One loop over the row t: a step's operand a (lanes, or the value va) combined by ADD or
// MUL, t being 0.0 before it when kFirst, then the next step's b.
template <bool kMulA, bool kArrayA, bool kFirst, cb_Then kThen>
void cb_PairLoop(double* __restrict t, const double* __restrict a, double va,
                 const double* __restrict b, double vb, int n) {
    auto first = [&](int l) {
        const double w = kArrayA ? a[l] : va;
        const double u = kFirst ? 0.0 : t[l];
        return kMulA ? w * u : w + u;
    };
    int l = 0;
    for (; l + kGroup <= n; l += kGroup) {
        double u[kGroup];
        for (int k = 0; k < kGroup; ++k)
            u[k] = first(l + k);
        cb_ThenGroup<kThen>(u, b, vb, l);
        for (int k = 0; k < kGroup; ++k)
            t[l + k] = u[k];
    }
    for (; l < n; ++l)
        t[l] = cb_ThenLane<kThen>(first(l), b, vb, l);
}

// One loop through a group's own step: the group's first member a and its next step's b,
// then the group's own step, which adds the group's value as the first member of its
// parent t, and the parent's next step d. The group's row is never written: only its own
// step reads it.
template <bool kArrayA, cb_Then kThenB, cb_Then kThenD>
void cb_ChainLoop(double* __restrict t, const double* __restrict a, double va,
                  const double* __restrict b, double vb, const double* __restrict d, double vd,
                  int n) {
    int l = 0;
    for (; l + kGroup <= n; l += kGroup) {
        double u[kGroup];
        for (int k = 0; k < kGroup; ++k)
            u[k] = (kArrayA ? a[l + k] : va) + 0.0;
        cb_ThenGroup<kThenB>(u, b, vb, l);
        for (int k = 0; k < kGroup; ++k)
            u[k] = u[k] + 0.0;
        cb_ThenGroup<kThenD>(u, d, vd, l);
        for (int k = 0; k < kGroup; ++k)
            t[l + k] = u[k];
    }
    for (; l < n; ++l) {
        const double u = cb_ThenLane<kThenB>((kArrayA ? a[l] : va) + 0.0, b, vb, l);
        t[l] = cb_ThenLane<kThenD>(u + 0.0, d, vd, l);
    }
}

using cb_PairFn = void (*)(double*, const double*, double, const double*, double, int);
using cb_ChainFn = void (*)(double*, const double*, double, const double*, double, const double*,
                            double, int);

// The loops by index.
constexpr int cb_PairIndex(bool bMulA, bool bArrayA, bool bFirst, cb_Then then) {
    return ((bMulA * 2 + bArrayA) * 2 + bFirst) * kThens + static_cast<int>(then);
}

template <int kIndex> constexpr cb_PairFn cb_PairAt() {
    constexpr auto kThen = static_cast<cb_Then>(kIndex % kThens);
    constexpr int kRest = kIndex / kThens;
    return &cb_PairLoop<kRest / 4 % 2 != 0, kRest / 2 % 2 != 0, kRest % 2 != 0, kThen>;
}

constexpr int cb_ChainIndex(bool bArrayA, cb_Then thenB, cb_Then thenD) {
    return (bArrayA * kThens + static_cast<int>(thenB)) * kThens + static_cast<int>(thenD);
}

template <int kIndex> constexpr cb_ChainFn cb_ChainAt() {
    constexpr auto kThenD = static_cast<cb_Then>(kIndex % kThens);
    constexpr auto kThenB = static_cast<cb_Then>(kIndex / kThens % kThens);
    return &cb_ChainLoop<kIndex / (kThens * kThens) != 0, kThenB, kThenD>;
}

template <std::size_t... I> constexpr auto cb_PairTable(std::index_sequence<I...>) {
    return std::array<cb_PairFn, sizeof...(I)>{cb_PairAt<static_cast<int>(I)>()...};
}
template <std::size_t... I> constexpr auto cb_ChainTable(std::index_sequence<I...>) {
    return std::array<cb_ChainFn, sizeof...(I)>{cb_ChainAt<static_cast<int>(I)>()...};
}

constexpr auto kPairLoops = cb_PairTable(std::make_index_sequence<8 * kThens>{});
constexpr auto kChainLoops = cb_ChainTable(std::make_index_sequence<2 * kThens * kThens>{});

// What a step does as the Then of a loop: none when it cannot be one.
cb_Then cb_ThenOf(const ovp_Step& s) {
    if (s.of != kOfStd || s.target < 0) return cb_Then::none;
    const bool bValue = s.source == kFromValue;
    if (s.op == kOpAdd) return bValue ? cb_Then::addValue : cb_Then::addLanes;
    if (s.op == kOpMul) return bValue ? cb_Then::mulValue : cb_Then::mulLanes;
    if (s.power == 2) return cb_Then::square;
    if (s.power == 3) return cb_Then::cube;
    if (s.power >= 0) return cb_Then::power;
    if (s.op == kOpDiv && bValue && s.value != 0.0) return cb_Then::divValue;
    return cb_Then::none;
}

// The lanes or the value of a Then's operand.
cb_View cb_ThenView(cb_Lanes& b, const ovp_Step& s) {
    if (s.power >= 0) return {nullptr, static_cast<double>(s.power)};
    return cb_ViewOf(b, {s.source, s.value});
}

// A step and the next one into the same row.
void cb_RunPair(const ovp_Step* s, cb_Lanes& b) {
    const cb_View a = cb_ViewOf(b, {s[0].source, s[0].value});
    const cb_View w = cb_ThenView(b, s[1]);
    const int index =
        cb_PairIndex(s[0].op == kOpMul, a.lanes != nullptr, s[0].first, cb_ThenOf(s[1]));
    kPairLoops[static_cast<std::size_t>(index)](cb_Row(b, s[0].target), a.lanes, a.value, w.lanes,
                                                w.value, b.n);
}

// A group's first member, perhaps its next step, its own step and perhaps the parent's
// next step.
void cb_RunChain(const ovp_Step* s, cb_Lanes& b) {
    int own = 1;
    cb_Then thenB = cb_Then::none;
    cb_View w{nullptr, 0.0};
    if (s[1].target == s[0].target) {
        thenB = cb_ThenOf(s[1]);
        w = cb_ThenView(b, s[1]);
        own = 2;
    }
    cb_Then thenD = cb_Then::none;
    cb_View d{nullptr, 0.0};
    if (own + 1 < s[0].passSteps) {
        thenD = cb_ThenOf(s[own + 1]);
        d = cb_ThenView(b, s[own + 1]);
    }
    const cb_View a = cb_ViewOf(b, {s[0].source, s[0].value});
    const int index = cb_ChainIndex(a.lanes != nullptr, thenB, thenD);
    kChainLoops[static_cast<std::size_t>(index)](cb_Row(b, s[own].target), a.lanes, a.value,
                                                 w.lanes, w.value, d.lanes, d.value, b.n);
}

// --- Joining the steps of the block path ------------------------------------------

// Whether a step combines by ADD or MUL without a function: it cannot fail.
bool cb_Simple(const ovp_Step& s) {
    return s.of == kOfStd && s.target >= 0 && (s.op == kOpAdd || s.op == kOpMul);
}

// Whether step i is simple and the next step combines into the same row in one loop.
bool cb_PairAt(const ovp_Program& p, int i) {
    if (i + 1 >= p.count) return false;
    const ovp_Step& s = p.step[i];
    const ovp_Step& next = p.step[i + 1];
    return cb_Simple(s) && next.target == s.target && cb_ThenOf(next) != cb_Then::none;
}

// The steps of a loop through a group's own step from step i (cb_ChainLoop), or 0. The
// group starts at step i; the loop leaves it without a row, so it may end with the own
// step only where the next step does not read the holder, which would be that row.
int cb_ChainAt(const ovp_Program& p, int i) {
    const ovp_Step& s = p.step[i];
    if (!cb_Simple(s) || s.op != kOpAdd || !s.first) return 0;
    const int own = cb_PairAt(p, i) ? i + 2 : i + 1;
    if (own >= p.count) return 0;
    const ovp_Step& o = p.step[own];
    const bool bOwn = o.source == s.target && o.of == kOfStd && o.op == kOpAdd && o.first;
    if (!bOwn) return 0;
    const ovp_Step* next = own + 1 < p.count ? &p.step[own + 1] : nullptr;
    if (next != nullptr && next->target == o.target && cb_ThenOf(*next) != cb_Then::none)
        return own + 2 - i;
    if (next != nullptr && ovp_ReadsHolder(*next)) return 0;
    return own + 1 - i;
}

// Joins the steps that run in one loop, from the left.
void cb_JoinSteps(ovp_Program& p) {
    for (int i = 0; i < p.count;) {
        ovp_Step& s = p.step[i];
        const int chain = cb_ChainAt(p, i);
        if (chain > 0) {
            s.passSteps = static_cast<int8_t>(chain);
            s.bThroughOwn = true;
        } else if (cb_PairAt(p, i)) {
            s.passSteps = 2;
        }
        i += s.passSteps;
    }
}

// The first sin of x and the first cos of x, where the program has both: the earlier of
// them makes both in one call (cb_FunctionLoop).
void cb_PairSinCos(ovp_Program& p) {
    int sin = -1, cos = -1;
    for (int i = 0; i < p.count; ++i) {
        const ovp_Step& s = p.step[i];
        if (s.source != kFromX) continue;
        if (s.of == kOfSin && sin < 0) sin = i;
        if (s.of == kOfCos && cos < 0) cos = i;
    }
    if (sin < 0 || cos < 0) return;
    p.step[std::min(sin, cos)].sinCos = kSinCosKeeps;
    p.step[std::max(sin, cos)].sinCos = kSinCosTakes;
}

// The normal range of each POW by a constant, for the quiet pow (cb_CombineLoop, the
// generated code), as far as the program's table goes.
void cb_NormalRanges(ovp_Program& p, double (*pow)(double, double)) {
    p.ranges = 0;
    for (int i = 0; i < p.count; ++i) {
        ovp_Step& s = p.step[i];
        s.range = -1;
        if (s.op != kOpPow || s.of != kOfStd || s.source != kFromValue) continue;
        if (p.ranges == kProgramRanges) continue;
        ovp_Range& r = p.range[p.ranges];
        if (!mathlib::NormalPowers(pow, s.value, r.lo, r.hi)) continue;
        s.range = p.ranges++;
    }
}

// --- The batch -----------------------------------------------------------------------

// The evaluator's rules for the block: its function table, with the system's pi / 2 and
// the quiet calls C, and every lane's math errors told apart.
template <class C> struct cxs_Rules {
    static constexpr bool kTrackHook = true;
    using Calls = C;
    double halfPi;
};

// The holder at the start of every evaluation.
constexpr cb_Operand kHolderAtStart = {kFromValue, 0.0};

void cxs_OneByOne(Vello_data* Struktur, const double* x, double* y, int16_t* bDomain,
                  int16_t* bPaint, int32_t n, const double* Konstanten) {
    for (int32_t j = 0; j < n; ++j)
        ov_CalcX(Struktur, x[j], &y[j], {&bDomain[j], &bPaint[j]}, Konstanten);
}

// y of the block's lanes, unless the end marker's row was y itself.
void cxs_Values(const cb_Lanes& b, double* y) {
    if (b.end == y) return;
    if (b.end == nullptr) {
        std::fill_n(y, b.n, 0.0);
        return;
    }
    std::copy_n(b.end, b.n, y);
}

// What the host's flags say after each of the calls one by one.
struct cxs_Host {
    bool bExtPaint;
    bool bSticky;   // a report marks every later x as well
    bool bReported; // a report in this lane, or before it where sticky
    bool bReached;  // the math library reported during the batch
};

void cxs_Flags(const cb_Lanes& b, int16_t* bDomain, int16_t* bPaint, cxs_Host& host) {
    if (!b.bFlagged && !host.bReported) {
        std::fill_n(bDomain, b.n, int16_t{0});
        std::fill_n(bPaint, b.n, int16_t{0});
        return;
    }
    for (int l = 0; l < b.n; ++l) {
        if (b.bHook[l] != 0) host.bReported = host.bReached = true;
        bDomain[l] = static_cast<int16_t>(b.bDomain[l] != 0 || host.bReported);
        bPaint[l] = static_cast<int16_t>(b.bPaint[l] != 0 && host.bExtPaint);
        host.bReported &= host.bSticky;
    }
}

// The block path. The reported flag is cleared while it runs, so that each lane's report
// is seen, and left as the calls one by one leave it.
template <class C>
void cxs_Blocks(const ovp_Program& p, const double* x, double* y, int16_t* bDomain, int16_t* bPaint,
                int32_t n, double halfPi, const ovc::Host& from) {
    const int16_t global = *from.reported;
    *from.reported = 0;
    cxs_Host host{*from.ext != 0, from.bSticky, from.bSticky && global != 0, false};
    const cxs_Rules<C> rules{halfPi};
    cb_Lanes b;
    cb_ClearFlags(b);
    b.reported = from.reported;
    b.capture = from.capture;
    for (int32_t j = 0; j < n; j += p.lanes) {
        const int m = static_cast<int>(std::min<int32_t>(p.lanes, n - j));
        // With y being x, the x of the block are still read while the end row is written.
        cb_Begin(b, p, x + j, m, x == y ? nullptr : y + j);
        b.base = j;
        cb_RunSteps(p, 0, p.count, b, kHolderAtStart, rules);
        cxs_Values(b, y + j);
        cxs_Flags(b, bDomain + j, bPaint + j, host);
    }
    // A y that is not a number is undefined as well. Looked for once at the end, when the
    // stores of y are long done: a block's own y, just written by lanes of eight bytes,
    // would stall each load of sixteen.
    if (ovc::AnyNaN(y, static_cast<std::size_t>(n)))
        for (int32_t j = 0; j < n; ++j)
            if (y[j] != y[j]) bDomain[j] = 1;
    *from.reported = host.bReached ? int16_t{1} : global;
}

struct cxs_Bytes {
    std::uintptr_t begin;
    std::uintptr_t end;
};

template <class T> cxs_Bytes cxs_BytesOf(const T* p, int32_t n) {
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    return {begin, begin + sizeof(T) * static_cast<std::uintptr_t>(n)};
}

bool cxs_Overlap(cxs_Bytes a, cxs_Bytes b) {
    return a.begin < b.end && b.begin < a.end;
}

} // namespace

// The block path reads all x of a block before it writes results, and writes each array
// in one go: so the arrays must not overlap, except y being x itself, where each x is
// read before its y is written, as the calls one by one do it.
bool cxs_Separate(const double* x, const double* y, const int16_t* bDomain, const int16_t* bPaint,
                  int32_t n) {
    const cxs_Bytes xs = cxs_BytesOf(x, n), ys = cxs_BytesOf(y, n);
    const cxs_Bytes ds = cxs_BytesOf(bDomain, n), ps = cxs_BytesOf(bPaint, n);
    return (x == y || !cxs_Overlap(xs, ys)) && !cxs_Overlap(xs, ds) && !cxs_Overlap(xs, ps) &&
           !cxs_Overlap(ys, ds) && !cxs_Overlap(ys, ps) && !cxs_Overlap(ds, ps);
}

bool cb_Compile(const Vello_data* Struktur, ovp_Program& p, double (*pow)(double, double)) {
    if (!ovp_Compile(Struktur, p)) return false;
    cb_JoinSteps(p);
    cb_PairSinCos(p);
    cb_NormalRanges(p, pow);
    // A power of two: rows that are a multiple of 1 KiB apart lie far enough from each other
    // within a page (cb_RowsBeside).
    const int lanes = std::min(kBlockLanes, kBlockRowDoubles / p.rows);
    p.lanes = static_cast<int>(std::bit_floor(static_cast<unsigned>(lanes)));
    return true;
}

void cb_Pass(double* t, int16_t op, cb_View a, bool first, int n) {
    const int index = cb_PairIndex(op == kOpMul, a.lanes != nullptr, first, cb_Then::none);
    kPairLoops[static_cast<std::size_t>(index)](t, a.lanes, a.value, nullptr, 0.0, n);
}

void cb_PowerLanes(double* __restrict t, int power, int n) {
    int l = 0;
    for (; l + kGroup <= n; l += kGroup)
        cb_RaiseGroup(t + l, power);
    for (; l < n; ++l)
        t[l] = cb_Raise(t[l], power);
}

void cb_DivideLanes(double* __restrict t, double v, int n) {
    int l = 0;
    for (; l + kGroup <= n; l += kGroup)
        for (int k = 0; k < kGroup; ++k)
            t[l + k] = t[l + k] / v;
    for (; l < n; ++l)
        t[l] = t[l] / v;
}

void cb_RunPass(const ovp_Step* s, cb_Lanes& b) {
    if (s->bThroughOwn) {
        cb_RunChain(s, b);
    } else {
        cb_RunPair(s, b);
    }
}

template <class C>
bool cxs_Program(const ovp_Program& p, const double* x, double* y, int16_t* bDomain,
                 int16_t* bPaint, int32_t n, double halfPi, const ovc::Host& host) {
    if (!cxs_Separate(x, y, bDomain, bPaint, n)) return false;
    cxs_Blocks<C>(p, x, y, bDomain, bPaint, n, halfPi, host);
    return true;
}

template bool cxs_Program<mathlib::LibmCalls>(const ovp_Program&, const double*, double*, int16_t*,
                                              int16_t*, int32_t, double, const ovc::Host&);
template bool cxs_Program<ovm_SleefCalls>(const ovp_Program&, const double*, double*, int16_t*,
                                          int16_t*, int32_t, double, const ovc::Host&);

void ov_CalcXs(Vello_data* Struktur, const double* x, double* y, int16_t* bDomain, int16_t* bPaint,
               int32_t n, const double* Konstanten) {
    if (n <= 0) return;
    ovp_Program p;
    if (!cxs_Separate(x, y, bDomain, bPaint, n) || !cb_Compile(Struktur, p)) {
        cxs_OneByOne(Struktur, x, y, bDomain, bPaint, n, Konstanten);
        return;
    }
    cxs_Blocks<mathlib::LibmCalls>(p, x, y, bDomain, bPaint, n, Konstanten[kConstPi] * 0.5,
                                   ovc::kGlobalHost);
}
