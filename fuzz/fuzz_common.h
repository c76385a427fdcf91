// Pieces the fuzz targets share: reporting a broken property, the checks that hold for
// every structure (at rest after each evaluation, batch equal to single calls), and the
// optimiser loop.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "calc/ov_calc.h"
#include "structure/ov_vello.h"

namespace fuzz {

// A broken property is a finding: say which and stop, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("\nFUZZ FINDING: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// The math-error hook prints on standard output; a fuzzer has no use for those lines.
inline void SilenceStdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) Fail("cannot silence stdout");
}

inline bool SameValue(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

inline bool SameRecord(const Vello_data& p, const Vello_data& q) {
    return p.number == q.number && p.to == q.to && p.prio == q.prio && p.op == q.op &&
           p.of == q.of && p.xf == q.xf && p.pf == q.pf && p.zf == q.zf &&
           SameValue(p.value, q.value);
}

// Records including the end marker; the structure must hold one within capacity.
inline int Elements(const Vello_data* s, int capacity) {
    for (int n = 0; n < capacity; ++n)
        if (s[n].number == -1) return n + 1;
    Fail("no end marker within %d records", capacity);
}

// Built, sorted or optimised, a structure is a tree by index: every record knows its
// own index and combines into a group record or the end marker.
inline void ExpectTree(const Vello_data* s, int capacity, const char* when) {
    const int n = Elements(s, capacity) - 1;
    for (int i = 0; i < n; ++i) {
        const Vello_data& r = s[i];
        if (r.number != i) Fail("%s: record %d has number %d", when, i, r.number);
        if (r.to < 0 || r.to > n || (r.to < n && s[r.to].zf != 1))
            Fail("%s: record %d combines into %d, no group", when, i, r.to);
    }
}

// A structure at rest: every accumulator 0.0, everything else as before.
inline std::vector<Vello_data> Snapshot(const Vello_data* s, int capacity) {
    return std::vector<Vello_data>(s, s + Elements(s, capacity));
}

inline void ExpectAtRest(const Vello_data* s, const std::vector<Vello_data>& before,
                         const char* after) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Vello_data& r = s[i];
        if (!SameRecord(r, before[i])) Fail("record %zu changed by %s", i, after);
        if ((r.zf != 0 || r.number == -1) && r.value != 0.0)
            Fail("accumulator %zu holds %g after %s", i, r.value, after);
    }
}

struct Value {
    double y;
    int16_t bDomain;
    int16_t bPaint;
};

// One evaluation from a clean global flag, with the at-rest check.
inline Value Evaluate(Vello_data* s, const std::vector<Vello_data>& rest, double x,
                      const double* konst) {
    Value v{0.0, -1, -1};
    bDomainGLOBAL = 0;
    const double r = ov_CalcX(s, x, &v.y, {&v.bDomain, &v.bPaint}, konst);
    if (!SameValue(r, v.y)) Fail("ov_CalcX returns %g but stores %g", r, v.y);
    if ((v.bDomain != 0 && v.bDomain != 1) || (v.bPaint != 0 && v.bPaint != 1))
        Fail("flags %d %d", v.bDomain, v.bPaint);
    ExpectAtRest(s, rest, "ov_CalcX");
    return v;
}

// The batch gives what the same calls in a row give, the global flag included.
template <std::size_t N>
void ExpectBatchAsSingle(Vello_data* s, const std::vector<Vello_data>& rest, const double (&xs)[N],
                         const double* konst) {
    double single[N], batch[N];
    int16_t dSingle[N], pSingle[N], dBatch[N], pBatch[N];
    bDomainGLOBAL = 0;
    for (std::size_t j = 0; j < N; ++j)
        ov_CalcX(s, xs[j], &single[j], {&dSingle[j], &pSingle[j]}, konst);
    const int16_t globalSingle = bDomainGLOBAL;
    bDomainGLOBAL = 0;
    ov_CalcXs(s, xs, batch, dBatch, pBatch, static_cast<int32_t>(N), konst);
    ExpectAtRest(s, rest, "ov_CalcXs");
    for (std::size_t j = 0; j < N; ++j)
        if (!SameValue(single[j], batch[j]) || dSingle[j] != dBatch[j] || pSingle[j] != pBatch[j])
            Fail("ov_CalcXs at x = %g: %.17g %d %d, ov_CalcX %.17g %d %d", xs[j], batch[j],
                 dBatch[j], pBatch[j], single[j], dSingle[j], pSingle[j]);
    if (globalSingle != bDomainGLOBAL) Fail("ov_CalcXs leaves bDomainGLOBAL %d", bDomainGLOBAL);
    bDomainGLOBAL = 0;
}

// The prepared handle, with machine code and interpreted, gives what ov_CalcX and ov_CalcXs
// give, and leaves the structure as it was.
template <std::size_t N>
void ExpectPreparedAsEvaluator(Vello_data* s, const std::vector<Vello_data>& rest,
                               const double (&xs)[N], const double* konst) {
    for (bool native : {true, false}) {
        if (native)
            unsetenv("ORVIDA_JIT");
        else
            setenv("ORVIDA_JIT", "0", 1);
        ov_prepared* h = nullptr;
        if (ov_Prepare(s, konst, &h) != 0) Fail("ov_Prepare refuses a structure");
        ExpectAtRest(s, rest, "ov_Prepare");
        const char* how = native ? "native" : "interpreted";
        double want[N], got[N];
        int16_t dWant[N], pWant[N], dGot[N], pGot[N];
        for (std::size_t j = 0; j < N; ++j) {
            bDomainGLOBAL = 0;
            ov_CalcX(s, xs[j], &want[j], {&dWant[j], &pWant[j]}, konst);
            const int16_t globalWant = bDomainGLOBAL;
            bDomainGLOBAL = 0;
            ov_CalcXp(h, xs[j], &got[j], {&dGot[j], &pGot[j]});
            if (!SameValue(want[j], got[j]) || dWant[j] != dGot[j] || pWant[j] != pGot[j] ||
                globalWant != bDomainGLOBAL)
                Fail("ov_CalcXp (%s) at x = %g: %.17g %d %d, ov_CalcX %.17g %d %d", how, xs[j],
                     got[j], dGot[j], pGot[j], want[j], dWant[j], pWant[j]);
        }
        bDomainGLOBAL = 0;
        ov_CalcXs(s, xs, want, dWant, pWant, static_cast<int32_t>(N), konst);
        const int16_t globalWant = bDomainGLOBAL;
        bDomainGLOBAL = 0;
        ov_CalcXsp(h, xs, got, dGot, pGot, static_cast<int32_t>(N));
        for (std::size_t j = 0; j < N; ++j)
            if (!SameValue(want[j], got[j]) || dWant[j] != dGot[j] || pWant[j] != pGot[j])
                Fail("ov_CalcXsp (%s) at x = %g: %.17g %d %d, ov_CalcXs %.17g %d %d", how, xs[j],
                     got[j], dGot[j], pGot[j], want[j], dWant[j], pWant[j]);
        if (globalWant != bDomainGLOBAL) Fail("ov_CalcXsp (%s) leaves bDomainGLOBAL", how);
        bDomainGLOBAL = 0;
        ov_ReleasePrepared(h);
    }
    unsetenv("ORVIDA_JIT");
}

struct CodeRange {
    int first, last;
};

// An error is one of the codes the operation may give.
inline int ExpectCode(int code, const char* operation, std::initializer_list<CodeRange> ranges) {
    for (CodeRange r : ranges)
        if (code >= r.first && code <= r.last) return code;
    Fail("%s gives the code %d", operation, code);
}

// Optimiser passes until one changes nothing: the first error code, or 0. A math error
// raised while folding constants counts as a failure as well (-1): the folded value is
// then the hook's 0.0, not the formula's.
inline int Optimise(Vello_data* s, int16_t capacity, const double* konst) {
    constexpr int kPassLimit = 1000; // far above one pass per record
    bDomainGLOBAL = 0;
    for (int pass = 0; pass < kPassLimit; ++pass) {
        uint16_t count = 0;
        if (int16_t r = CalcConst(s, konst)) return ExpectCode(r, "CalcConst", {{30, 39}});
        if (int16_t r = CalcOperation(s, capacity, &count))
            return ExpectCode(r, "CalcOperation", {{40, 40}, {70, 70}, {82, 82}});
        if (int16_t r = CalcMoving(s, capacity, &count))
            return ExpectCode(r, "CalcMoving", {{70, 70}, {82, 82}});
        if (count == 0) return bDomainGLOBAL != 0 ? -1 : 0;
    }
    Fail("the optimiser does not come to rest");
}

} // namespace fuzz
