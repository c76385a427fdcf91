// Kora/1, the notation translator: a typed formula becomes the canonical notation
// string in twelve fixed stages, or fails with a numbered error code.
//
// Buffers are char arrays of 256 bytes (at most 255 characters and the terminating
// zero); tables are arrays of 64 doubles. Stages take the target first, the source
// second and the tables after them. Results are 16-bit error codes, 0 = success.
//
// The functions have C linkage, so that a C host can call them as well.
#pragma once

#include <stdint.h>

#include "platform/ov_clink.h"

OV_CONSTANT(int, kStrSize, 256);   // bytes of every notation buffer
OV_CONSTANT(int, kStrMaxLen, 255); // characters a notation buffer can hold
OV_CONSTANT(int, kZahlSize, 64);   // slots of the number table

// Error codes of our own for the capacity limits (class 0, unused by the tables).
OV_CONSTANT(int16_t, kErrLength, 80);   // a form of the formula exceeds 255 characters
OV_CONSTANT(int16_t, kErrNumbers, 81);  // more than 63 numbers and constants
OV_CONSTANT(int16_t, kErrNumRange, 86); // a typed number does not fit a double

// Bytes of a buffer that holds any error message with its terminating zero.
OV_CONSTANT(int, kErrorTextSize, 128);

OV_EXTERN_C_BEGIN

// The pipeline: 0 on success, 1 when a stage failed (its message printed when
// bShowError is nonzero).
int16_t TranslateString(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                        const double* ArrayConst, int16_t bShowError);

// The pipeline for a host that shows errors its own way: the code of the failing stage,
// 0 on success; prints nothing. StrZiel and ArrayZahl change only on success.
int16_t ov_TranslateString(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                           const double* ArrayConst);

// Where a refusal lies in the typed text: the index of its first character in StrQuell
// (blanks and case as typed) and how many characters it covers; start -1 (length 0)
// when it has no place.
typedef struct ov_text_span {
    int16_t start;
    int16_t length;
} ov_text_span;

// What ov_TranslateStringAt tells beside the code.
typedef struct ov_translate_info {
    int16_t stage;      // 1..12: the stage that failed (pipeline order); 0 on success
    ov_text_span where; // the place of the refusal in the typed text
    // On success: for each character of the notation, the index in the typed text it came
    // from (-1 for the leading sign and past the end); all -1 after a failure.
    int16_t origin[kStrSize];
} ov_translate_info;

// ov_TranslateString that also fills *info (when not null); same code, same effect on
// StrZiel and ArrayZahl.
int16_t ov_TranslateStringAt(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                             const double* ArrayConst, ov_translate_info* info);

// Where the notation character at index was typed, as a user is to be shown it: for a
// function code (s and two digits) the whole name with its prefix as typed (arcsin, LN,
// lg), for a number reference the whole number without its sign (2,5E-3) or the
// constant (c11), for x, a parameter, a typed bracket or bar, a minus, that character;
// a bracket the translator inserted covers what it encloses. StrQuell and StrNotation
// are the typed text and its notation, origin is the map ov_TranslateStringAt gave with
// them (kStrSize entries). Start -1 (length 0) when index lies outside the notation or
// its character was typed nowhere.
ov_text_span ov_TypedSpan(const char* StrQuell, const char* StrNotation, const int16_t* origin,
                          int16_t index);

// The index in a notation of the first reference to parameter number (p01 to p06, as
// TranslateParameter writes them); -1 when StrNotation has none.
int16_t ov_ParameterAt(const char* StrNotation, int16_t number);

// The name of the stage function of a stage number (1 "TranslateStr" ... 12 "TestStr");
// "" for 0 and every other number.
const char* ov_StageName(int16_t stage);

// Prints the message of an error code; returns the count of characters written.
int16_t StrError(int16_t code);

// Writes the message that StrError prints into StrZiel, which holds nSize bytes (cut
// short and zero-terminated when it does not fit; kErrorTextSize always suffices).
// Returns the length of the whole message.
int16_t ov_StrErrorText(char* StrZiel, int16_t nSize, int16_t code);

// Sets count bytes of buffer to zero; returns count.
int16_t ts_ClearStr(char* buffer, int16_t count);

// The twelve stages, in pipeline order.
int16_t TranslateStr(char* StrZiel, const char* StrQuell);
int16_t TestSyntax(const char* String);
int16_t TranslateLog(char* StrZiel, const char* StrQuell);
int16_t TranslateNumber(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                        const double* ArrayConst);
int16_t Translate10Exp(char* StrZiel, const char* StrQuell, double* ArrayZahl);
int16_t TranslateParameter(char* StrZiel, const char* StrQuell);
int16_t TranslateNegX(char* StrZiel, const char* StrQuell);
int16_t TranslateAddMul(char* StrZiel, const char* StrQuell);
int16_t TranslateFunction(char* StrZiel, const char* StrQuell);
int16_t TranslatePow(char* StrZiel, const char* StrQuell);
int16_t TranslateMulDiv(char* StrZiel, const char* StrQuell);
int16_t TestStr(const char* String);

// Character classes; only the low 8 bits of c count.
int16_t OPofChar(int16_t c);
int16_t nx_OPofChar(int16_t c);
int16_t pow_OPofChar(int16_t c);
int16_t muldiv_OPofChar(int16_t c);
int16_t IsCharDigit(int16_t c);

OV_EXTERN_C_END
