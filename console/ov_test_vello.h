// ov_test, the structure test: the structure work areas, the structure test menu and
// the listing of a structure on the screen or the printer.
#pragma once

#include <cstdint>

#include "calc/ov_calc.h"
#include "platform/ov_printer.h"
#include "structure/ov_vello.h"

inline constexpr int16_t kVarSize = 64; // records of var, end marker included

// The second title line of every screen and of the listing's credit line.
inline constexpr const char* kCredit = "(C) Orvida-Team, Deutschland, 22.12.2026";

// Work areas that the console owns and hands to the libraries; all zero at start.
extern Vello_data var[kVarSize];
extern parameter_data parameter[kParameterCount];
extern ovc_bool bFlag;

// Builds the structure from str9 and offers the structure test menu. Returns 0 when
// the user leaves it with ESC, 1 when a build or a sort failed (its message printed).
int16_t VelloTest();

// The listing's title block: credit line, the formula as typed (String1), the notation
// (String2), the column heads and a rule.
void PrintTitle(plat::TextStream Stream, const char* String1, const char* String2);

// The row of record Number of var.
void PrintVar(plat::TextStream Stream, int16_t Number);

// The credit line and the formula line of the title block, with String as the formula.
void PrintStr(plat::TextStream Stream, const char* String);
