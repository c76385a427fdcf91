// Vello/1, the formula structure: a canonical notation string becomes a flat array of
// records that forms the formula's tree by target indices; it is sorted into
// evaluation order, gets its parameter values and is optimised in small steps.
//
// Records are addressed by index. The records in use stand at 0 to n-1, followed by the
// end marker (number -1) at n, which is also the formula's root accumulator. Operations
// that take no capacity (SortStruct, GetParameter, SetParameter, CalcConst, ov_CalcX)
// need a structure that holds its end marker, as every successful build leaves it.
// Results are 16-bit error codes, 0 = success, printed by StrError. The functions have C
// linkage, so that a C host can call them as well.
#pragma once

#include <stdint.h>

#include "platform/ov_clink.h"

typedef struct Vello_data {
    int16_t number; // own index; -1 marks the end marker
    int16_t to;     // index of the record whose value receives this record's result
    int16_t prio;   // bracket depth, 0 = top level; -1 = marked for deletion
    int16_t op;     // how the result combines into the target (kOp...)
    int16_t of;     // function applied to the operand first (kOf...), 0 = none
    int16_t xf;     // 1 = the operand is the variable x
    int16_t pf;     // parameter number 1 to 6, else 0
    int16_t zf;     // 1 = group record: value is an accumulator of its members
    double value;   // operand, or the accumulator (0.0 while no evaluation runs)
} Vello_data;

// One of the six parameters a to f; entry k belongs to pf = k + 1.
typedef struct parameter_data {
    double value;
    int16_t flag; // 1 = the structure uses this parameter
} parameter_data;

OV_CONSTANT(int, kParameterCount, 6);

// The constant table, which the evaluation library fills: its slots and two of its IDs.
OV_CONSTANT(int, kConstCount, 64); // slots of the constant and the number table
OV_CONSTANT(int, kConstPi, 11);    // ID of pi in the constant table
OV_CONSTANT(int, kConstEuler, 10); // ID of Euler's number

// Op codes: how a result r combines into the target's value t.
OV_CONSTANT(int16_t, kOpAdd, 0);   // t + r
OV_CONSTANT(int16_t, kOpMul, 2);   // t * r
OV_CONSTANT(int16_t, kOpDiv, 3);   // t / r
OV_CONSTANT(int16_t, kOpPow, 5);   // t to the power r
OV_CONSTANT(int16_t, kOpExp, 6);   // t to a whole power r >= 0, multiplied out
OV_CONSTANT(int16_t, kOpExn, 7);   // t to a whole power r < 0, multiplied out
OV_CONSTANT(int16_t, kOpFunc, 10); // no combining

// Function codes; in the notation the two digits behind s.
OV_CONSTANT(int16_t, kOfStd, 0);
OV_CONSTANT(int16_t, kOfAmount, 3);
OV_CONSTANT(int16_t, kOfSgn, 5);
OV_CONSTANT(int16_t, kOfSin, 10);
OV_CONSTANT(int16_t, kOfCos, 11);
OV_CONSTANT(int16_t, kOfTan, 12);
OV_CONSTANT(int16_t, kOfCot, 13);
OV_CONSTANT(int16_t, kOfArcsin, 15);
OV_CONSTANT(int16_t, kOfArccos, 16);
OV_CONSTANT(int16_t, kOfArctan, 17);
OV_CONSTANT(int16_t, kOfArccot, 18);
OV_CONSTANT(int16_t, kOfLn, 20);
OV_CONSTANT(int16_t, kOfLog, 21);
OV_CONSTANT(int16_t, kOfSinh, 30);
OV_CONSTANT(int16_t, kOfCosh, 31);
OV_CONSTANT(int16_t, kOfTanh, 32);
OV_CONSTANT(int16_t, kOfCoth, 33);
OV_CONSTANT(int16_t, kOfArsinh, 35);
OV_CONSTANT(int16_t, kOfArcosh, 36);
OV_CONSTANT(int16_t, kOfArtanh, 37);
OV_CONSTANT(int16_t, kOfArcoth, 38);

// Error codes of the structure operations.
OV_CONSTANT(int16_t, kErrCalcCot, 30);  // 30 to 39: CalcConst, by function
OV_CONSTANT(int16_t, kErrCalcOf, 39);   // a function code CalcConst does not know
OV_CONSTANT(int16_t, kErrCalcDiv, 40);  // division by the constant 0
OV_CONSTANT(int16_t, kErrAmount, 52);   // ] at a depth other than that of the last [
OV_CONSTANT(int16_t, kErrFunction, 60); // a function code followed by no argument
OV_CONSTANT(int16_t, kErrMemory, 70);   // the heap could not supply a scratch table
// Our own, for notations no translator writes (StrToStruct is a public entry):
OV_CONSTANT(int16_t, kErrRecords, 82);   // more records or levels than Anzahl - 1
OV_CONSTANT(int16_t, kErrNumberRef, 83); // z without three digits, or a slot >= 64
OV_CONSTANT(int16_t, kErrParamRef, 84);  // p without two digits, or outside 1 to 6
OV_CONSTANT(int16_t, kErrClosing, 85);   // ) or ] below the top level
OV_CONSTANT(int16_t, kErrUnclosed, 87);  // a ( or [ still open at the end
// A notation longer than 255 characters gets the translator's kErrLength (80).

#ifdef __cplusplus
struct VelloCodeName {
    int16_t code;
    const char* name;
};

// The names the structure listing prints.
inline constexpr VelloCodeName kOpNames[] = {
    {kOpAdd, "ADD"}, {kOpMul, "MUL"}, {kOpDiv, "DIV"},   {kOpPow, "POW"},
    {kOpExp, "EXP"}, {kOpExn, "EXN"}, {kOpFunc, "FUNC"},
};

// The name of an op code; nullptr for a code without a name.
constexpr const char* OpName(int16_t op) {
    for (const VelloCodeName& e : kOpNames)
        if (e.code == op) return e.name;
    return nullptr;
}

namespace vello {

// What a function step gives.
enum class FnResult : uint8_t {
    ok,      // v holds the result
    domain,  // outside the domain; v unchanged
    pole,    // outside the domain at a pole, which a plotter may draw; v unchanged
    unknown, // no function of this code; v unchanged
};

// Where a function is defined. What mathematics defines is defined; cot and coth are
// refused where tan or tanh is exactly 0, which their own step tests.
enum class Domain : uint8_t {
    all,
    closedUnit,  // -1 <= a <= 1: arcsin, arccos
    positive,    // a > 0: ln, log
    fromOne,     // a >= 1: arcosh
    openUnit,    // -1 < a < 1: artanh
    outsideUnit, // a < -1 or a > 1: arcoth
};

// What an x of the records costs, in x of the cheapest formulas: a call into the math
// library with its tests is some twelve times an x of a few additions in the
// measurements (bench/RESULTS.md); the other steps are next to nothing beside the x's own
// load and store.
inline constexpr uint8_t kLibraryCallWeight = 12;

// What the system knows about one function code.
struct FunctionCode {
    int16_t of;
    const char* name; // as the structure listing prints it
    Domain domain;
    // What its step gives outside the domain, or where cot and coth meet a zero of tan
    // or tanh: a pole where the function runs off to infinity there, a plain gap
    // elsewhere; ok for a function that never fails.
    FnResult failure;
    int16_t calcError; // what CalcConst returns when it fails on a constant; 0 never
    bool calls;        // calls the math library, which may report through the hook
    uint8_t weight;    // what an x of it costs (kLibraryCallWeight)
};

inline constexpr FunctionCode kFunctions[] = {
    {kOfStd, "std", Domain::all, FnResult::ok, 0, false, 0},
    {kOfAmount, "amount", Domain::all, FnResult::ok, 0, false, 0},
    {kOfSgn, "sgn", Domain::all, FnResult::ok, 0, false, 0},
    {kOfSin, "sin", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfCos, "cos", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfTan, "tan", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfCot, "cot", Domain::all, FnResult::pole, kErrCalcCot, true, kLibraryCallWeight},
    {kOfArcsin, "arcsin", Domain::closedUnit, FnResult::domain, 33, true, kLibraryCallWeight},
    {kOfArccos, "arccos", Domain::closedUnit, FnResult::domain, 34, true, kLibraryCallWeight},
    {kOfArctan, "arctan", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfArccot, "arccot", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfLn, "ln", Domain::positive, FnResult::pole, 31, true, kLibraryCallWeight},
    {kOfLog, "log", Domain::positive, FnResult::pole, 32, true, kLibraryCallWeight},
    {kOfSinh, "sinh", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfCosh, "cosh", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfTanh, "tanh", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfCoth, "coth", Domain::all, FnResult::domain, 35, true, kLibraryCallWeight},
    {kOfArsinh, "arsinh", Domain::all, FnResult::ok, 0, true, kLibraryCallWeight},
    {kOfArcosh, "arcosh", Domain::fromOne, FnResult::domain, 36, true, kLibraryCallWeight},
    {kOfArtanh, "artanh", Domain::openUnit, FnResult::pole, 37, true, kLibraryCallWeight},
    {kOfArcoth, "arcoth", Domain::outsideUnit, FnResult::pole, 38, true, kLibraryCallWeight},
};

// A code without a row: no function, which CalcConst does not know.
inline constexpr FunctionCode kNoFunction = {
    -1, nullptr, Domain::all, FnResult::unknown, kErrCalcOf, false, 0};

constexpr const FunctionCode& FunctionOf(int16_t of) {
    for (const FunctionCode& f : kFunctions)
        if (f.of == of) return f;
    return kNoFunction;
}

// Whether the step of a function code never fails: the x record after it need not keep
// the holder.
constexpr bool NeverFails(int16_t of) {
    return FunctionOf(of).failure == FnResult::ok;
}

// One past the largest function code.
constexpr int16_t FunctionCodeEnd() {
    int16_t end = 0;
    for (const FunctionCode& f : kFunctions)
        end = f.of >= end ? static_cast<int16_t>(f.of + 1) : end;
    return end;
}

// Whether a row is sound: it fails exactly where CalcConst has a code for it, and fails
// where it has a domain.
constexpr bool RowSound(const FunctionCode& f) {
    const bool bFails = f.failure != FnResult::ok;
    return f.failure != FnResult::unknown && bFails == (f.calcError != 0) &&
           (f.domain == Domain::all || bFails);
}
constexpr bool RowsSound() {
    for (const FunctionCode& f : kFunctions)
        if (!RowSound(f) || &FunctionOf(f.of) != &f) return false;
    return true;
}
static_assert(RowsSound(), "one sound row per function code");

// Index of the end marker.
constexpr int EndMarker(const Vello_data* Struktur) {
    int e = 0;
    while (Struktur[e].number != -1)
        ++e;
    return e;
}

// Index of the end marker within the first Anzahl records; -1 when there is none.
constexpr int EndMarker(const Vello_data* Struktur, int Anzahl) {
    for (int e = 0; e < Anzahl; ++e)
        if (Struktur[e].number == -1) return e;
    return -1;
}

} // namespace vello

// The name of a function code; nullptr for a code without a row.
constexpr const char* FunctionName(int16_t of) {
    return vello::FunctionOf(of).name;
}
#endif

OV_EXTERN_C_BEGIN

// Writes record number of Struktur from the arguments; returns number + 1.
int16_t SetStruct(Vello_data* Struktur, int16_t number, int16_t to, int16_t prio, int16_t op,
                  int16_t of, int16_t xf, int16_t pf, int16_t zf, double value);

// Builds the structure of a canonical notation into at most Anzahl records, end marker
// included; z references take their values from Zahlen (64 slots). 0, 52, 60, 70, 80,
// 82 to 85 or 87; after an error the array holds no end marker and must not be used.
int16_t StrToStruct(Vello_data* Struktur, int16_t Anzahl, const char* String, const double* Zahlen);

// Brings the records into evaluation order: by depth, deepest first, stable.
// 0, or 70 with the structure unchanged.
int16_t SortStruct(Vello_data* Struktur);

// Sets each entry's flag by whether a record uses its parameter; 1 if any does.
int16_t GetParameter(Vello_data* Struktur, parameter_data* ArrayParameter);

// Writes the parameters' values into their records, which become constants; 1 if any.
int16_t SetParameter(Vello_data* Struktur, parameter_data* ArrayParameter);

// The optimiser. A pass is: *count := 0; CalcConst; CalcOperation; CalcMoving; repeated
// while *count is not 0 afterwards. Parameters must be set first.

// Computes functions of constant operands; whole constant exponents get EXP or EXN.
// Reads pi from Konstanten[11]. 0, or 30 to 39.
int16_t CalcConst(Vello_data* Struktur, const double* Konstanten);

// Merges one pair of constant members of a group; adds 1 to *count. 0, 40, 70 or 82;
// after 70 the structure is unchanged.
int16_t CalcOperation(Vello_data* Struktur, int16_t Anzahl, uint16_t* count);

// Lets one group with a single member take that member's place; adds 1 to *count.
// 0, 70 or 82; after 70 the structure is unchanged.
int16_t CalcMoving(Vello_data* Struktur, int16_t Anzahl, uint16_t* count);

// The optimiser's passes until one changes nothing; 0, or the first non-zero code of
// CalcConst, CalcOperation or CalcMoving.
int16_t OptimizeStruct(Vello_data* Struktur, int16_t Anzahl, const double* Konstanten);

// Removes record index if it carries the deletion mark (prio -1). 0, 70 or 82; after 70
// the structure is unchanged.
int16_t DeleteStruct(Vello_data* Struktur, int16_t Anzahl, int16_t index);

OV_EXTERN_C_END
