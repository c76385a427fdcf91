// The twelve stages with their trace: each tells where every character it wrote came
// from in its source, and where in its source it failed. The public stages of ov_kora.h
// call these and drop the trace; the pipeline composes the traces back to the typed text.
#pragma once

#include "notation/ov_kora.h"
#include "notation/ov_kora_text.h"

namespace kora {

int16_t TranslateStr(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TestSyntax(const char* String, Trace& t);
int16_t TranslateLog(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TranslateNumber(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                        const double* ArrayConst, Trace& t);
int16_t Translate10Exp(char* StrZiel, const char* StrQuell, double* ArrayZahl, Trace& t);
int16_t TranslateParameter(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TranslateNegX(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TranslateAddMul(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TranslateFunction(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TranslatePow(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TranslateMulDiv(char* StrZiel, const char* StrQuell, Trace& t);
int16_t TestStr(const char* String, Trace& t);

// Where the number text that begins at i ends (digits, points, one exponent), as
// TranslateNumber reads it; i itself when no digit or point stands there.
int NumberEnd(const Source& s, int i);

} // namespace kora
