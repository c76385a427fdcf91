// The decoder of the prepared program.
#include "calc/ov_program.h"

#include <algorithm>
#include <bit>

#include "calc/ov_calc_step.h"

namespace {

constexpr bool ovp_AtRest(double v) {
    return std::bit_cast<uint64_t>(v) == 0; // +0.0 exactly: -0.0 would combine differently
}

constexpr bool ovp_Combines(int16_t op) {
    return op == kOpAdd || op == kOpMul || op == kOpDiv || op == kOpPow || op == kOpExp ||
           op == kOpExn;
}

constexpr bool ovp_ConstantOperand(const ovp_Step& s) {
    return s.of == kOfStd && s.source == kFromValue;
}

// Whole powers by a constant up to the loop's limit are multiplied out, without pow.
constexpr bool ovp_OpReachesHook(const ovp_Step& s) {
    switch (s.op) {
    case kOpPow: return true;
    case kOpExp: return !ovp_ConstantOperand(s) || s.value > ovc::kExpLoopMax;
    case kOpExn: return !ovp_ConstantOperand(s) || -s.value > ovc::kExpLoopMax;
    default: return false;
    }
}

// How often EXP by a constant multiplies, counted as its loop counts; -1 for any other
// step.
int16_t ovp_PowerOf(const ovp_Step& s) {
    if (s.op != kOpExp || !ovp_ConstantOperand(s) || s.value > ovc::kExpLoopMax) return -1;
    int16_t count = 0;
    for (int16_t k = 0; k < s.value; ++k)
        ++count;
    return count;
}

// The target of record i, if every evaluation treats it alike: a later group record or
// the end marker e.
bool ovp_TargetOk(const Vello_data* Struktur, int i, int e) {
    const int t = Struktur[i].to;
    return t > i && t <= e && (t == e || Struktur[t].zf != 0);
}

// The rows of the accumulators: a group's row from its first combination until its own
// step has read it, then free for the next group.
struct ovp_Rows {
    int16_t of[kProgramSteps + 1]; // row of each record's accumulator, -1 while it has none
    int16_t spare[kProgramSteps];
    int16_t spareCount = 0;
    int16_t count = kEndRow + 1;

    int16_t Take() { return spareCount > 0 ? spare[--spareCount] : count++; }
};

// The step of record i; its target's row is taken before its own row is given back, so
// that the two differ.
void ovp_MakeStep(const Vello_data& r, int i, int e, ovp_Rows& rows, ovp_Step& s) {
    s.value = r.value;
    s.source = kFromValue;
    if (r.xf != 0) {
        s.source = kFromX;
    } else if (r.zf != 0 && rows.of[i] >= 0) {
        s.source = rows.of[i];
    }
    s.of = r.of;
    s.op = r.op;
    s.target = -1;
    s.first = false;
    s.passSteps = 1;
    s.bThroughOwn = false;
    s.sinCos = 0;
    s.range = -1;
    if (ovp_Combines(r.op)) {
        s.first = rows.of[r.to] < 0;
        if (s.first) rows.of[r.to] = r.to == e ? kEndRow : rows.Take();
        s.target = rows.of[r.to];
    }
    if (r.zf != 0 && rows.of[i] >= 0) rows.spare[rows.spareCount++] = rows.of[i];
    s.power = ovp_PowerOf(s);
    s.hook = vello::FunctionOf(s.of).calls || ovp_OpReachesHook(s);
}

} // namespace

bool ovp_Compile(const Vello_data* Struktur, ovp_Program& p) {
    // -1 when there are more records than the block path takes.
    const int e = vello::EndMarker(Struktur, kProgramSteps);
    if (e < 0 || !ovp_AtRest(Struktur[e].value)) return false;
    ovp_Rows rows;
    std::fill_n(rows.of, e + 1, int16_t{-1});
    p.firstHook = static_cast<int16_t>(e);
    for (int i = 0; i < e; ++i) {
        const Vello_data& r = Struktur[i];
        if ((r.zf != 0 && !ovp_AtRest(r.value)) || !ovp_TargetOk(Struktur, i, e)) return false;
        ovp_MakeStep(r, i, e, rows, p.step[i]);
        if (p.step[i].hook && p.firstHook == e) p.firstHook = static_cast<int16_t>(i);
    }
    p.count = static_cast<int16_t>(e);
    p.ranges = 0;
    p.bEndWritten = rows.of[e] == kEndRow;
    p.rows = rows.count;
    p.lanes = 1;
    return true;
}
