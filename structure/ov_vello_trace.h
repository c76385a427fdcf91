// The builder, the sort and the optimiser with a trace beside the records: for each
// record, where in the notation the token that made it stands. A refusal that only the
// optimiser finds (ln 0, a division by the constant 0) can so be shown in the typed text,
// through the translator's origin map and ov_TypedSpan. C++ only; the functions of
// ov_vello.h are these with no trace.
#pragma once

#include <cstdint>

#include "structure/ov_vello.h"

namespace vello {
OV_API_BEGIN

// The origin array of a structure: entry i belongs to record i and holds the index in
// the notation of the token that made the record, -1 for the end marker:
// - a function's record (an operand with a function, a function's group, s..^): the s
//   of its function code, so that a function that fails points at its name;
// - a group without a function: its ( or [;
// - an operand: its z, x or p.
// The array moves with the records. A group that takes its single member's place keeps
// the origin of the one of the two that brings the function, its own when neither does
// (a bracket around a number stays the bracket, the divisor in 1/(3-3)). Two constants
// merged into one keep the first one's.
//
// Constructed without an array, every call does nothing, as the functions of ov_vello.h
// use it; no index outside the array is read or written.
class Origins {
  public:
    Origins() = default;
    // origin holds count entries, count = Anzahl of the structure.
    Origins(int16_t* origin, int count)
        : at_(count > 0 ? origin : nullptr), size_(at_ != nullptr ? count : 0) {}

    // The origin of record i; -1 outside the array or without one.
    int16_t get(int i) const { return contains(i) ? at_[i] : static_cast<int16_t>(-1); }
    void set(int i, int at) {
        if (contains(i)) at_[i] = static_cast<int16_t>(at);
    }
    // Record to takes record from's origin.
    void move(int to, int from) { set(to, get(from)); }

    // The origin of the record whose failure the last optimiser step (CalcConst,
    // CalcOperation, CalcMoving) or OptimizeStruct returned: the failing function's
    // record for 30 to 39, the divisor for 40; -1 when it returned no such failure.
    int16_t failed() const { return failed_; }
    void blame(int i) { failed_ = get(i); }
    void acquit() { failed_ = -1; }

  private:
    bool contains(int i) const { return i >= 0 && i < size_; }

    int16_t* at_ = nullptr;
    int size_ = 0;
    int16_t failed_ = -1;
};

// As the functions of the same name in ov_vello.h, with the same results and records,
// and the origins kept beside the records. A front that shows where a formula is wrong:
//   Origins origin(array, Anzahl);
//   StrToStruct(..., origin); GetParameter/SetParameter; SortStruct(..., origin);
//   if (int16_t r = OptimizeStruct(..., origin)) ov_TypedSpan(typed, notation,
//       translator's origin map, origin.failed());
int16_t StrToStruct(Vello_data* Struktur, int16_t Anzahl, const char* String, const double* Zahlen,
                    Origins& origin);
int16_t SortStruct(Vello_data* Struktur, Origins& origin);
int16_t CalcConst(Vello_data* Struktur, const double* Konstanten, Origins& origin);
int16_t CalcOperation(Vello_data* Struktur, int16_t Anzahl, uint16_t* count, Origins& origin);
int16_t CalcMoving(Vello_data* Struktur, int16_t Anzahl, uint16_t* count, Origins& origin);
int16_t OptimizeStruct(Vello_data* Struktur, int16_t Anzahl, const double* Konstanten,
                       Origins& origin);
int16_t DeleteStruct(Vello_data* Struktur, int16_t Anzahl, int16_t index, Origins& origin);

OV_API_END
} // namespace vello
