// The optimiser: constant functions folded, constant members of a group merged, groups
// with a single member collapsed; each step makes at most one structural change.
#include "platform/ov_mathlib.h"
#include "structure/ov_vello.h"
#include "structure/ov_vello_function.h"
#include "structure/ov_vello_internal.h"
#include "structure/ov_vello_trace.h"
#include <cmath>

using vello::EndMarker;
using vello::FnResult;
using vello::Origins;
using vello::ScratchTable;

namespace {

// A number whose value is known: no x, no group, and no parameter not yet set, so
// that a value given to a parameter later still meets its function and its power.
bool IsKnownNumber(const Vello_data& r) {
    return r.xf == 0 && r.zf == 0 && r.pf == 0;
}

// Folds the function of a known number. A math error is no reason to refuse the formula
// but a reason not to fold: the record keeps its function, so that every evaluation
// reports the error as it would without the optimiser.
int16_t cc_Fold(Vello_data& r, double halfPi) {
    double v = r.value;
    mathlib::ErrorCapture capture;
    if (vello::ApplyFunction(r.of, r.value, halfPi, v) != FnResult::ok)
        return vello::FunctionOf(r.of).calcError;
    if (capture.count() != 0) return 0;
    r.value = v;
    r.of = kOfStd;
    return 0;
}

} // namespace

int16_t vello::CalcConst(Vello_data* Struktur, const double* Konstanten, Origins& origin) {
    origin.acquit();
    const double halfPi = Konstanten[kConstPi] * 0.5;
    for (Vello_data* r = Struktur; r->number != -1; ++r) {
        if (r->of != kOfStd && IsKnownNumber(*r)) {
            if (int16_t code = cc_Fold(*r, halfPi)) {
                origin.blame(static_cast<int>(r - Struktur));
                return code;
            }
        }
        // The exponent must be the number itself, not the argument of a function kept.
        if (r->op == kOpPow && IsKnownNumber(*r) && r->of == kOfStd && vello::IsWhole(r->value))
            r->op = r->value >= 0.0 ? kOpExp : kOpExn;
    }
    return 0;
}

namespace {

// A constant number: no x, no group, no parameter, not marked for deletion, and no
// function still to apply (CalcOperation alone, or after a failed CalcConst, must not
// merge sin 0.5 as 0.5).
bool co_IsPlain(const Vello_data& r) {
    return IsKnownNumber(r) && r.of == kOfStd && r.prio != -1;
}

bool co_IsPower(int16_t op) {
    return op == kOpPow || op == kOpExp || op == kOpExn;
}

enum class co_Merge { none, merged, divZero };

// Folds j's constant into i's. i keeps its own op, so the pair may only be merged
// where that keeps the group's value: i added or multiplied in combines by j's op;
// i dividing combines by the inverse (x/2/4 = x/(2*4), x/2*4 = x/(2/4)); i as a power
// or with any other op is left alone (x^2^3 is (x^2)^3, not x^(2^3)).
co_Merge co_Combine(int16_t opi, double& vi, int16_t opj, double vj) {
    if (opj == kOpDiv && vj == 0.0) return co_Merge::divZero;
    if (opi == kOpDiv) {
        if (opj == kOpDiv) {
            vi = vi * vj;
        } else if (opj == kOpMul && vj != 0.0) {
            vi = vi / vj;
        } else {
            return co_Merge::none;
        }
        return co_Merge::merged;
    }
    if (opi != kOpAdd && opi != kOpMul) return co_Merge::none;
    if (opj == kOpAdd) {
        vi = vj + vi;
    } else if (opj == kOpMul) {
        vi = vj * vi;
    } else if (opj == kOpDiv) {
        vi = vi / vj;
    } else if (co_IsPower(opj)) {
        // What an evaluation refuses or reports stays for every evaluation to flag.
        if (vello::PowerRefused(opj, vi, vj)) return co_Merge::none;
        mathlib::ErrorCapture capture;
        vi = mathlib::pow(vi, vj);
        if (capture.count() != 0) return co_Merge::none;
    } else {
        return co_Merge::none;
    }
    return co_Merge::merged;
}

// The ops, one bit each, of members that j may be merged past: sums and products may be
// regrouped, a power may not (t^x^2 is not (t^2)^x for t < 0).
constexpr unsigned co_Bit(int16_t op) {
    return op >= 0 && op < 16 ? 1u << op : 0u;
}
constexpr unsigned co_PassesOver(int16_t opj) {
    if (opj == kOpAdd) return co_Bit(kOpAdd);
    if (opj == kOpMul || opj == kOpDiv) return co_Bit(kOpMul) | co_Bit(kOpDiv);
    return 0u;
}

// Two numbers whose merge leaves the range of doubles stay apart: in the formula's own
// order it may never get there (x*1E200*1E200*0 is 0 at x = 0, x/1E-300/1E-300*0 too).
bool co_LeavesRange(double merged, double vi, const Vello_data& j) {
    if (!std::isfinite(vi) || !std::isfinite(j.value)) return false;
    if (!std::isfinite(merged)) return true;
    return merged == 0.0 && j.op != kOpAdd && vi != 0.0 && j.value != 0.0;
}

// The index map of one deletion, taken before the change that leads to it: when the
// heap cannot supply it, the change is not made and the structure stays as it was,
// still a correct structure of the same formula, rather than holding a merged or moved
// record twice.
using DeleteMap = ScratchTable<int16_t>;

// Removes record index, marked for deletion, with the map already taken; the origins
// move with their records.
void ds_Remove(Vello_data* Struktur, DeleteMap& map, int e, int index, Origins& origin) {
    for (int k = 0; k < map.size(); ++k)
        map.set(k, static_cast<int16_t>(k));
    if (index < 0 || index >= e || Struktur[index].prio != -1) return;
    for (int k = index + 1; k <= e; ++k) {
        Struktur[k - 1] = Struktur[k];
        origin.move(k - 1, k);
        map.set(k, static_cast<int16_t>(k - 1));
    }
    for (int k = 0; k < e - 1; ++k) {
        Struktur[k].to = map.get(Struktur[k].to, Struktur[k].to);
        Struktur[k].number = static_cast<int16_t>(k);
    }
}

// Marks record index and removes it.
void MarkAndRemove(Vello_data* Struktur, DeleteMap& map, int e, int index, Origins& origin) {
    Struktur[index].prio = -1;
    ds_Remove(Struktur, map, e, index, origin);
}

} // namespace

int16_t vello::CalcOperation(Vello_data* Struktur, int16_t Anzahl, uint16_t* count,
                             Origins& origin) {
    origin.acquit();
    const int e = EndMarker(Struktur, Anzahl);
    if (e < 0) return kErrRecords;
    for (int i = 0; i < e; ++i) {
        Vello_data& a = Struktur[i];
        if (!co_IsPlain(a)) continue;
        // Members keep their formula order, so the partner stands behind i.
        unsigned passed = 0; // ops of the members between i and j
        for (int j = i + 1; j < e; ++j) {
            const Vello_data& b = Struktur[j];
            if (b.to != a.to || b.prio == -1) continue;
            const bool bBlocked = (passed & ~co_PassesOver(b.op)) != 0;
            double v = a.value;
            co_Merge m =
                !co_IsPlain(b) || bBlocked ? co_Merge::none : co_Combine(a.op, v, b.op, b.value);
            if (m == co_Merge::divZero) {
                origin.blame(j);
                return kErrCalcDiv;
            }
            if (m == co_Merge::merged && co_LeavesRange(v, a.value, b)) m = co_Merge::none;
            if (m == co_Merge::none) {
                passed |= co_Bit(b.op);
                continue;
            }
            DeleteMap map(Anzahl);
            if (!map.ok()) return kErrMemory;
            a.value = v;
            MarkAndRemove(Struktur, map, e, j, origin);
            ++*count;
            return 0;
        }
    }
    return 0;
}

namespace {

int cm_Members(const Vello_data* Struktur, int e, int b) {
    int n = 0;
    for (int k = 0; k < e; ++k)
        if (Struktur[k].to == b && Struktur[k].prio != -1) ++n;
    return n;
}

bool cm_IsPureBracket(const Vello_data& p) {
    return p.zf == 1 && p.xf == 0 && p.pf == 0 && p.of == kOfStd;
}

// Whether p, the record at i, may take the place of its target.
bool cm_CanMove(const Vello_data* Struktur, int e, int i) {
    const Vello_data& p = Struktur[i];
    const int b = p.to;
    if (b < 0 || b > e || b == i) return false;
    const Vello_data& r = Struktur[b];
    if (cm_Members(Struktur, e, b) != 1) return false;
    if (b == e && !cm_IsPureBracket(p)) return false;
    if (r.prio == -1) return false;
    if (r.of == kOfAmount || r.of == kOfSgn) return false;
    if (p.of != kOfStd && r.of != kOfStd) return false;
    return p.op == kOpAdd;
}

} // namespace

int16_t vello::CalcMoving(Vello_data* Struktur, int16_t Anzahl, uint16_t* count, Origins& origin) {
    origin.acquit();
    const int e = EndMarker(Struktur, Anzahl);
    if (e < 0) return kErrRecords;
    for (int i = 0; i < e; ++i) {
        if (!cm_CanMove(Struktur, e, i)) continue;
        DeleteMap map(Anzahl);
        if (!map.ok()) return kErrMemory;
        const Vello_data& p = Struktur[i];
        const int16_t b = p.to;
        Vello_data& r = Struktur[b];
        // The function and where it was typed go together: a later failure of the
        // merged record is the failure of that function.
        if (p.of != kOfStd) {
            r.of = p.of;
            origin.move(b, i);
        }
        r.xf = p.xf;
        r.pf = p.pf;
        r.zf = p.zf;
        r.value = p.value;
        for (int k = 0; k < e; ++k)
            if (Struktur[k].to == i) Struktur[k].to = b;
        MarkAndRemove(Struktur, map, e, i, origin);
        ++*count;
        return 0;
    }
    return 0;
}

int16_t vello::DeleteStruct(Vello_data* Struktur, int16_t Anzahl, int16_t index, Origins& origin) {
    const int e = EndMarker(Struktur, Anzahl);
    if (e < 0) return kErrRecords;
    DeleteMap map(Anzahl); // old index -> new index
    if (!map.ok()) return kErrMemory;
    ds_Remove(Struktur, map, e, index, origin);
    return 0;
}

int16_t vello::OptimizeStruct(Vello_data* Struktur, int16_t Anzahl, const double* Konstanten,
                              Origins& origin) {
    uint16_t counter = 0;
    do {
        counter = 0;
        if (int16_t r = CalcConst(Struktur, Konstanten, origin)) return r;
        if (int16_t r = CalcOperation(Struktur, Anzahl, &counter, origin)) return r;
        if (int16_t r = CalcMoving(Struktur, Anzahl, &counter, origin)) return r;
    } while (counter != 0);
    return 0;
}

// Without a trace.

int16_t CalcConst(Vello_data* Struktur, const double* Konstanten) {
    Origins none;
    return vello::CalcConst(Struktur, Konstanten, none);
}

int16_t CalcOperation(Vello_data* Struktur, int16_t Anzahl, uint16_t* count) {
    Origins none;
    return vello::CalcOperation(Struktur, Anzahl, count, none);
}

int16_t CalcMoving(Vello_data* Struktur, int16_t Anzahl, uint16_t* count) {
    Origins none;
    return vello::CalcMoving(Struktur, Anzahl, count, none);
}

int16_t DeleteStruct(Vello_data* Struktur, int16_t Anzahl, int16_t index) {
    Origins none;
    return vello::DeleteStruct(Struktur, Anzahl, index, none);
}

int16_t OptimizeStruct(Vello_data* Struktur, int16_t Anzahl, const double* Konstanten) {
    Origins none;
    return vello::OptimizeStruct(Struktur, Anzahl, Konstanten, none);
}
