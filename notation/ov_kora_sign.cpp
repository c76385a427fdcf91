// Stages 7 and 8: every minus becomes a product with the shared -1, and the implicit
// multiplications are written out.
#include <array>
#include <cstring>

#include "notation/ov_kora_stage.h"

using kora::Source;
using kora::Target;
using kora::Trace;

namespace {

// Length of the operand at i that a minus may negate (x, p0N, zNNN); 0 for none.
int nx_OperandLength(const Source& s, int i) {
    switch (s[i]) {
    case 'x': return 1;
    case 'p': return s[i + 1] == '0' && s.is_digit(i + 2) ? 3 : 0;
    case 'z': return s.digits(i + 1, 3) >= 0 ? 4 : 0;
    default: return 0;
    }
}

bool nx_IsOperator(int c) {
    return c == '*' || c == '/' || c == '^';
}

// The letters of the function names, which are still spelled out at this stage.
bool nx_IsNameLetter(int c) {
    return c != 0 && std::strchr("acghilnorst", c) != nullptr;
}

// Index after the bracket group that opens at i.
int nx_GroupEnd(const Source& s, int i) {
    int depth = 0;
    for (int j = i; j < s.size(); ++j) {
        if (s[j] == '(' || s[j] == '[') ++depth;
        if ((s[j] == ')' || s[j] == ']') && --depth == 0) return j + 1;
    }
    return s.size();
}

// Index after the item at i: an operand, a group or a function with its argument,
// together with the powers it is raised to.
int nx_ItemEnd(const Source& s, int i) {
    int j = i;
    while (nx_IsNameLetter(s[j]))
        ++j;
    // A function's negated argument is an item of its own, with its powers, and may be
    // a function again: sin -cos x^2 ends behind the 2.
    if (j > i && s[j] == '-') return nx_ItemEnd(s, j + 1);
    if (j > i && s[j] == '+') ++j;
    if (const int len = nx_OperandLength(s, j))
        j += len;
    else if (s[j] == '(' || s[j] == '[')
        j = nx_GroupEnd(s, j);
    while (s[j] == '^') {
        ++j;
        if (s[j] == '+' || s[j] == '-') ++j;
        j = nx_ItemEnd(s, j);
    }
    return j;
}

} // namespace

// What replaces a minus is written from it; a closing bracket from the last character
// of what it encloses.
int16_t kora::TranslateNegX(char* StrZiel, const char* StrQuell, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    std::array<int16_t, kStrSize + 1> closes{}; // brackets still to close, by position
    int i = 0;
    // A negated item ends where the next one begins: its bracket closes before the
    // operator or sign that stands there (x/-x-x is x/(-x)-x).
    auto close = [&](int k) {
        out.from(k - 1);
        for (; closes[k] > 0; --closes[k])
            out.put(')');
    };
    auto copy = [&](int k) {
        close(k);
        out.copy(s, k);
    };
    while (i < s.size()) {
        close(i);
        // A unary plus after *, / or ^ is nothing: x*+x is x*x, not (x*)+x.
        if (s[i] == '+' && nx_IsOperator(s[i - 1])) {
            ++i;
            continue;
        }
        if (s[i] != '-') {
            copy(i++);
            continue;
        }
        const int len = nx_OperandLength(s, i + 1);
        const bool bBracket = s[i + 1] == '(' || s[i + 1] == '[';
        out.from(i);
        // A negated divisor, exponent or function argument is bracketed whole, with its
        // powers: x/-x^2 is x/(-(x^2)), not (x/-1)*x^2; sin -x^2 is sin(-(x^2)).
        if (kora::BindsNextItem(s[i - 1]) && (len > 0 || bBracket || nx_IsNameLetter(s[i + 1]))) {
            out.put("(z000*");
            ++closes[nx_ItemEnd(s, i + 1)];
            ++i;
            continue;
        }
        if (len == 0 && !bBracket) {
            copy(i++); // before a function name: left for the function stage
            continue;
        }
        // After an operand or an opening bracket the minus also stood for the sum.
        if (nx_OPofChar(static_cast<int16_t>(s[i - 1])) < 0) out.put('+');
        if (bBracket) {
            out.put("z000*");
            copy(i + 1);
            i += 2;
            continue;
        }
        // A negated base stays unbracketed, so that the power binds first.
        const bool bPower = s[i + 1 + len] == '^';
        out.put(bPower ? "z000*" : "(z000*");
        for (int k = 1; k <= len; ++k)
            copy(i + k);
        if (!bPower) out.put(')');
        i += 1 + len;
    }
    close(s.size());
    return out.result();
}

namespace {

bool am_EndsOperand(int c) {
    return (c >= '0' && c <= '9') || c == 'x' || c == ')' || c == ']';
}

// An operand, a bracket, or the first letter of a function name.
bool am_BeginsOperand(int c) {
    return c != 0 && std::strchr("zxp([aclst", c) != nullptr;
}

} // namespace

// An implicit * is written from the factor that it joins on.
int16_t kora::TranslateAddMul(char* StrZiel, const char* StrQuell, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    for (int i = 0; i < s.size(); ++i) {
        out.copy(s, i);
        if (!am_EndsOperand(s[i]) || !am_BeginsOperand(s[i + 1])) continue;
        out.from(i + 1);
        out.put('*');
    }
    return out.result();
}

int16_t TranslateNegX(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslateNegX(StrZiel, StrQuell, t);
}

int16_t TranslateAddMul(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslateAddMul(StrZiel, StrQuell, t);
}
