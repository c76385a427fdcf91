// Stages 4 to 6: numbers and constants become references, a*10^b is folded,
// parameter letters become parameter references.
#include <cmath>
#include <cstdlib>

#include "notation/ov_kora_stage.h"
#include "platform/ov_mathlib.h"

using kora::Source;
using kora::Span;
using kora::Target;
using kora::Trace;

namespace {

constexpr int kLastSlot = kZahlSize - 1;

// The number text at i (digits, points, one exponent) ends before end; bExponent is
// false when an exponent mark has no digits, and end is then after the mark and its
// sign. A sign or a point alone is no exponent: 3E-x would lose its minus, 3E.5 its
// fraction.
struct tn_Text {
    int end;
    bool bExponent;
};

tn_Text tn_NumberEnd(const Source& s, int i) {
    int j = i;
    while (IsCharDigit(static_cast<int16_t>(s[j]))) {
        ++j;
        if (s[j] != 'E') continue;
        ++j;
        if (s[j] == '+' || s[j] == '-') ++j;
        if (!s.is_digit(j)) return {j, false};
        while (IsCharDigit(static_cast<int16_t>(s[j])))
            ++j;
        break;
    }
    return {j, true};
}

} // namespace

int kora::NumberEnd(const Source& s, int i) {
    return tn_NumberEnd(s, i).end;
}

namespace {

struct tn_Number {
    double value;
    bool bFits; // false: beyond the double range, or a nonzero number that became 0
};

// The value of the longest beginning of the text that is a decimal number.
tn_Number tn_Value(const Source& s, int from, int to, bool bNegative) {
    char text[kStrSize + 1];
    int n = 0;
    if (bNegative) text[n++] = '-';
    for (int k = from; k < to; ++k)
        text[n++] = static_cast<char>(s[k]);
    text[n] = '\0';
    char* read_end = nullptr;
    const double value = std::strtod(text, &read_end);
    if (std::isinf(value)) return {value, false};
    if (value != 0.0) return {value, true};
    for (const char* p = text; p < read_end && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9') return {value, false};
    return {value, true};
}

} // namespace

// A reference stands for the whole constant or number: it is written from its first
// character (the c of a constant, the first digit of a number, not its sign).
int16_t kora::TranslateNumber(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                              const double* ArrayConst, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    int n = 1; // next slot of the number table
    int i = 0;
    while (i < s.size()) {
        const int c = s[i];
        if (!IsCharDigit(static_cast<int16_t>(c))) {
            out.copy(s, i++);
            continue;
        }
        // A constant: c and a two-digit Const-ID; a third digit starts a number.
        if (s[i - 1] == 'c' && s.is_digit(i + 1) && c != '.') {
            const Span constant = {i - 1, 3};
            const int id = (c - '0') * 10 + (s[i + 1] - '0');
            if (id > kLastSlot) return out.result(8, constant);
            if (n > kLastSlot) return out.result(kErrNumbers, constant);
            ArrayZahl[n] = ArrayConst[id];
            out.pop(); // the c
            out.from(i - 1);
            out.put_zref(n++);
            i += 2;
            continue;
        }
        const tn_Text text = tn_NumberEnd(s, i);
        const int end = text.end;
        if (!text.bExponent) return out.result(3, {i, end - i});

        // A sign before the number becomes its own, unless it is the leading sign. A
        // minus before a power stays in the text: the power binds first, so the minus
        // stage must make it a product with -1, as it does for x. After an operator or
        // any function name (h ends the hyperbolic ones) the sign is the number's own,
        // also before a power: sinh -2^x is (sinh(-2))^x, as sin -2^x is.
        const int sign = s[i - 1];
        bool bNegative = false;
        bool bBracketed = s[i - 1] == '(';
        if ((sign == '-' || sign == '+') && i - 1 != 0) {
            const int q = s[i - 2];
            const bool bKeepMinus = sign == '-' && s[end] == '^' && q != 'h';
            if (OPofChar(static_cast<int16_t>(q)) >= 1) {
                bNegative = sign == '-';
                out.pop();
            } else if (bKeepMinus) {
                // left as it stands
            } else if (q == '(') {
                bNegative = sign == '-';
                out.pop();
                bBracketed = true;
            } else {
                bNegative = sign == '-';
                out.set_back('+');
            }
        }

        const Span number_text = {i, end - i};
        const tn_Number number = tn_Value(s, i, end, bNegative);
        if (!number.bFits) return out.result(kErrNumRange, number_text);
        const double value = number.value;
        if (n > kLastSlot) return out.result(kErrNumbers, number_text);
        int ref = 0;
        if (value != -1.0) {
            ArrayZahl[n] = value;
            ref = n;
        }
        ++n;
        const int first = i;
        i = end;
        // A number alone in brackets loses them.
        if (bBracketed && s[i] == ')') {
            out.pop();
            ++i;
        }
        out.from(first);
        out.put_zref(ref);
    }
    return out.result();
}

namespace {

// The slot of the number reference at i, or -1 when none stands there.
int te_Ref(const Source& s, int i) {
    return s[i] == 'z' ? s.digits(i + 1, 3) : -1;
}

// True when R1 at i may take the factor: it must not be an exponent, a divisor or a
// function's single argument (a sign between them does not change that).
bool te_FoldableAt(const Source& s, int i) {
    int k = i - 1;
    if (s[k] == '+' || s[k] == '-') --k;
    return !kora::BindsNextItem(s[k]);
}

// Length of "*R2^R3" at i when R2 holds exactly 10 and R3 is no base of a further
// power; 0 otherwise. The exponent's slot comes back in r3.
int te_Pattern(const Source& s, int i, const double* ArrayZahl, int& r3) {
    if (s[i] != '*' || s[i + 5] != '^' || s[i + 10] == '^') return 0;
    const int r2 = te_Ref(s, i + 1);
    r3 = te_Ref(s, i + 6);
    if (r2 < 0 || r2 > kLastSlot || r3 < 0 || r3 > kLastSlot) return 0;
    return ArrayZahl[r2] == 10.0 ? 10 : 0;
}

// m times 10 to the power e, when that is a double again. A product beyond the range
// is not folded: the evaluation then computes it and reports the overflow.
bool te_Fold(double m, double e, double& folded) {
    constexpr double kMaxExponent = 308.0;
    if (!(e >= -kMaxExponent && e <= kMaxExponent)) return false;
    folded = m * mathlib::pow(10.0, e);
    return std::isfinite(folded) && (folded == 0.0) == (m == 0.0);
}

} // namespace

int16_t kora::Translate10Exp(char* StrZiel, const char* StrQuell, double* ArrayZahl, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    int i = 0;
    while (i < s.size()) {
        const int r1 = te_Ref(s, i);
        int r3 = 0;
        // Slot 0 is the shared -1 and is never changed.
        if (r1 < 1 || r1 > kLastSlot || !te_FoldableAt(s, i) ||
            te_Pattern(s, i + 4, ArrayZahl, r3) == 0) {
            out.copy(s, i++);
            continue;
        }
        for (int k = 0; k < 4; ++k)
            out.copy(s, i++);
        // A run of patterns folds into the same R1: 2*10^3*10^2 is 200000.
        while (int len = te_Pattern(s, i, ArrayZahl, r3)) {
            double folded = 0.0;
            if (!te_Fold(ArrayZahl[r1], ArrayZahl[r3], folded)) break;
            ArrayZahl[r1] = folded;
            i += len;
        }
    }
    return out.result();
}

namespace {

// Where a letter belongs to a function name: the character before it and the one after
// it (0 = any).
struct NameContext {
    char before;
    char after;
};

struct ParameterLetter {
    char letter;
    char digit;
    NameContext names[2];
};

// a and c also stand in the function names: tan, tanh, arctan, the ar and arc prefixes,
// and cos, cot and their relatives. A t before the a makes it a name's only where an n
// follows (tan): in cot a, the a is a parameter.
constexpr ParameterLetter kParameters[] = {
    {'a', '1', {{'t', 'n'}, {0, 'r'}}},
    {'b', '2', {}},
    {'c', '3', {{'r', 0}, {0, 'o'}}},
    {'d', '4', {}},
    {'e', '5', {}},
    {'f', '6', {}},
};

bool tp_InName(const Source& s, int i, const NameContext& n) {
    if (n.before == 0 && n.after == 0) return false;
    return (n.before == 0 || s[i - 1] == n.before) && (n.after == 0 || s[i + 1] == n.after);
}

const ParameterLetter* tp_Parameter(const Source& s, int i) {
    for (const ParameterLetter& p : kParameters) {
        if (s[i] != p.letter) continue;
        for (const NameContext& n : p.names)
            if (tp_InName(s, i, n)) return nullptr;
        return &p;
    }
    return nullptr;
}

} // namespace

int16_t kora::TranslateParameter(char* StrZiel, const char* StrQuell, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    int16_t bWritten = 0;
    for (int i = 0; i < s.size(); ++i) {
        out.from(i);
        const ParameterLetter* p = tp_Parameter(s, i);
        if (!p) {
            out.put(s[i]);
            continue;
        }
        out.put('p');
        out.put('0');
        out.put(p->digit);
        bWritten = 1;
    }
    return out.result(bWritten);
}

int16_t ov_ParameterAt(const char* StrNotation, int16_t number) {
    const Source s(StrNotation);
    for (int i = 0; i < s.size(); ++i)
        if (s[i] == 'p' && s.digits(i + 1, 2) == number) return static_cast<int16_t>(i);
    return -1;
}

int16_t TranslateNumber(char* StrZiel, const char* StrQuell, double* ArrayZahl,
                        const double* ArrayConst) {
    Trace t;
    return kora::TranslateNumber(StrZiel, StrQuell, ArrayZahl, ArrayConst, t);
}

int16_t Translate10Exp(char* StrZiel, const char* StrQuell, double* ArrayZahl) {
    Trace t;
    return kora::Translate10Exp(StrZiel, StrQuell, ArrayZahl, t);
}

int16_t TranslateParameter(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslateParameter(StrZiel, StrQuell, t);
}
