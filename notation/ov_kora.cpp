// The translation pipeline and the character classes.
#include "notation/ov_kora.h"

#include <array>
#include <cstring>

namespace {

struct CharClass {
    int16_t op;     // OPofChar
    int16_t nx;     // nx_OPofChar
    int16_t pow;    // pow_OPofChar
    int16_t muldiv; // muldiv_OPofChar
    int16_t digit;  // IsCharDigit
};

constexpr std::array<CharClass, 256> make_classes() {
    std::array<CharClass, 256> t{};
    for (auto& e : t)
        e = {0, -1, 10, 10, 0};
    for (int c = '0'; c <= '9'; ++c)
        t[c].digit = 1;
    t['.'].digit = 1;
    t['*'] = {2, 2, 2, 10, 0};
    t['/'] = {3, 3, 3, 10, 0};
    t['^'] = {5, 5, 10, 10, 0};
    t['+'] = {0, 0, 0, 0, 0};
    // The last letters of the function names: a sign after them is no operator.
    for (int c : {'g', 'n', 's', 't'})
        t[c] = {10, 10, 10, 10, 0};
    return t;
}

constexpr std::array<CharClass, 256> kClass = make_classes();

const CharClass& class_of(int16_t c) {
    return kClass[static_cast<uint8_t>(c & 0xFF)];
}

} // namespace

int16_t OPofChar(int16_t c) {
    return class_of(c).op;
}
int16_t nx_OPofChar(int16_t c) {
    return class_of(c).nx;
}
int16_t pow_OPofChar(int16_t c) {
    return class_of(c).pow;
}
int16_t muldiv_OPofChar(int16_t c) {
    return class_of(c).muldiv;
}
int16_t IsCharDigit(int16_t c) {
    return class_of(c).digit;
}

int16_t ts_ClearStr(char* buffer, int16_t count) {
    if (count > 0) std::memset(buffer, 0, static_cast<std::size_t>(count));
    return count;
}

namespace {

// Stages that cannot fail by their own rules still stop when their output would not
// fit; TranslateParameter's 1 only says that it wrote a parameter.
bool ts_Overflowed(int16_t r) {
    return r == kErrLength;
}

} // namespace

namespace {

// The code of the first failing stage, 0 when all pass.
int16_t ts_Pipeline(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                    const double* ArrayConst) {
    char A[kStrSize];
    char B[kStrSize];
    ts_ClearStr(A, kStrSize);
    ts_ClearStr(B, kStrSize);

    int16_t r = TranslateStr(A, StrQuell);
    if (r) return r;
    if ((r = TestSyntax(A))) return r;
    if (ts_Overflowed(r = TranslateLog(B, A))) return r;
    ts_ClearStr(A, kStrSize);
    if ((r = TranslateNumber(A, B, ArrayZahl, ArrayConst))) return r;
    ts_ClearStr(B, kStrSize);
    if (ts_Overflowed(r = Translate10Exp(B, A, ArrayZahl))) return r;
    ts_ClearStr(A, kStrSize);
    if (ts_Overflowed(r = TranslateParameter(A, B))) return r;
    ts_ClearStr(B, kStrSize);
    if (ts_Overflowed(r = TranslateNegX(B, A))) return r;
    ts_ClearStr(A, kStrSize);
    if (ts_Overflowed(r = TranslateAddMul(A, B))) return r;
    ts_ClearStr(B, kStrSize);
    if ((r = TranslateFunction(B, A))) return r;
    ts_ClearStr(A, kStrSize);
    if (ts_Overflowed(r = TranslatePow(A, B))) return r;
    ts_ClearStr(B, kStrSize);
    if (ts_Overflowed(r = TranslateMulDiv(StrZiel, A))) return r;
    ts_ClearStr(A, kStrSize);
    if ((r = TestStr(StrZiel))) return r;
    return 0;
}

} // namespace

int16_t ov_TranslateString(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                           const double* ArrayConst) {
    // Notation and numbers go into scratch tables that replace the caller's only on
    // success: after a failure the last good notation still has its own numbers.
    // A text that fills its whole 256-byte buffer holds more than a buffer can: refuse
    // it rather than translate only its first 255 characters.
    if (strnlen(StrQuell, kStrSize) > kStrMaxLen) return kErrLength;
    char notation[kStrSize] = {};
    double zahl[kZahlSize];
    std::memcpy(zahl, ArrayZahl, sizeof zahl);
    const int16_t r = ts_Pipeline(notation, StrQuell, zahl, ArrayConst);
    if (r != 0) return r;
    std::memcpy(StrZiel, notation, kStrSize);
    std::memcpy(ArrayZahl, zahl, sizeof zahl);
    return 0;
}

int16_t TranslateString(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                        const double* ArrayConst, int16_t bShowError) {
    const int16_t r = ov_TranslateString(StrZiel, StrQuell, ArrayZahl, ArrayConst);
    if (r == 0) return 0;
    if (bShowError) StrError(r);
    return 1;
}
