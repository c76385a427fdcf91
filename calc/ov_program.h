// The prepared program: a sorted structure at rest decoded once into a linear program
// of steps, each saying where its operand comes from, which function and op it applies and
// into which accumulator it combines. The one representation that every fast path runs:
// the block evaluator behind ov_CalcXs and the plotters, the prepared handle's
// interpreter and its code generators. Internal to the evaluation library.
#pragma once

#include <cstdint>

#include "structure/ov_vello.h"

inline constexpr int kProgramSteps = 512; // larger structures are not decoded

// Where an operand comes from: a row (>= 0) or one of these.
inline constexpr int16_t kFromX = -1;      // the lane's x
inline constexpr int16_t kFromValue = -2;  // one value for every lane
inline constexpr int16_t kFromHolder = -3; // the holder's lanes, set by a function step

// Row 0 is the end marker's; the group records share the others, each from its first
// combination to its own step, after which nothing reads it.
inline constexpr int16_t kEndRow = 0;

// One record as a step.
struct ovp_Step {
    double value;   // the operand when source is kFromValue
    int16_t source; // kFromX, kFromValue or the row of the record's own accumulator
    int16_t target; // row of the target's accumulator; -1 when op combines nothing
    int16_t of;
    int16_t op;
    int16_t power; // EXP by a constant multiplied out: how often; -1 otherwise
    bool first;    // the first combination into the target row, which is 0.0 before it
    bool hook;     // may reach the math-error hook
    // Set by the block evaluator (cb_Compile); 1 and false as decoded.
    int8_t passSteps; // > 1: this and the next steps run in one loop (cb_RunPass)
    bool bThroughOwn; // that loop goes on through the group's own step into its parent
    int8_t sinCos;    // kSinCosKeeps, kSinCosTakes or 0 (cb_Compile)
    int8_t range;     // POW by a constant: its ovp_Program::range, or -1 (cb_Compile)
};

// sin and cos of x from one call: the step that makes both and keeps the other's value,
// and the later step of the other function that takes it.
inline constexpr int8_t kSinCosKeeps = 1;
inline constexpr int8_t kSinCosTakes = 2;

// The bases whose power by a step's constant exponent is normal (mathlib::NormalPowers).
struct ovp_Range {
    double lo, hi;
};
inline constexpr int kProgramRanges = 8;

struct ovp_Program {
    ovp_Step step[kProgramSteps];
    ovp_Range range[kProgramRanges];
    int8_t ranges;     // in use
    int16_t count;     // records before the end marker
    int16_t firstHook; // first step that may reach the hook; count when none
    bool bEndWritten;  // something combines into the end marker
    int16_t rows;      // rows of accumulators, the end marker's included
    int lanes;         // set by the block evaluator: block size, so that the rows fit
};

// The program of a sorted structure at rest. False when evaluations of the structure
// would not all behave alike (an accumulator not at rest, a target that is no later
// group record nor the end marker) or it has more records than kProgramSteps; such a
// structure is left to ov_CalcX.
bool ovp_Compile(const Vello_data* Struktur, ovp_Program& p);

// Whether a step reads what the step before left in the holder: an x record with a
// function that may fail keeps the holder where it fails.
constexpr bool ovp_ReadsHolder(const ovp_Step& s) {
    return s.source == kFromX && !vello::NeverFails(s.of);
}
