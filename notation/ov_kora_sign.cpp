// Stages 7 and 8: every minus becomes a product with the shared -1, and the implicit
// multiplications are written out.
#include <cstring>

#include "notation/ov_kora.h"
#include "notation/ov_kora_text.h"

using kora::Source;
using kora::Target;

namespace {

// Length of the operand at i that a minus may negate (x, p0N, zNNN); 0 for none.
int nx_OperandLength(const Source& s, int i) {
    switch (s[i]) {
    case 'x': return 1;
    case 'p': return s[i + 1] == '0' && s.is_digit(i + 2) ? 3 : 0;
    case 'z': return s.three_digits(i + 1) >= 0 ? 4 : 0;
    default: return 0;
    }
}

} // namespace

int16_t TranslateNegX(char* StrZiel, const char* StrQuell) {
    const Source s(StrQuell);
    Target out(StrZiel);
    int i = 0;
    while (i < s.size()) {
        if (s[i] != '-') {
            out.put(s[i++]);
            continue;
        }
        const int len = nx_OperandLength(s, i + 1);
        const bool bBracket = s[i + 1] == '(' || s[i + 1] == '[';
        if (len == 0 && !bBracket) {
            out.put(s[i++]); // before a function name: left for the function stage
            continue;
        }
        // After an operand or an opening bracket the minus also stood for the sum.
        if (nx_OPofChar(static_cast<int16_t>(s[i - 1])) < 0) out.put('+');
        if (bBracket) {
            out.put("z000*");
            out.put(s[i + 1]);
            i += 2;
            continue;
        }
        // A negated base stays unbracketed, so that the power binds first.
        const bool bPower = s[i + 1 + len] == '^';
        out.put(bPower ? "z000*" : "(z000*");
        for (int k = 1; k <= len; ++k) out.put(s[i + k]);
        if (!bPower) out.put(')');
        i += 1 + len;
    }
    return out.result();
}

namespace {

bool am_EndsOperand(int c) { return (c >= '0' && c <= '9') || c == 'x' || c == ')' || c == ']'; }

// An operand, a bracket, or the first letter of a function name.
bool am_BeginsOperand(int c) { return c != 0 && std::strchr("zxp([aclst", c) != nullptr; }

} // namespace

int16_t TranslateAddMul(char* StrZiel, const char* StrQuell) {
    const Source s(StrQuell);
    Target out(StrZiel);
    for (int i = 0; i < s.size(); ++i) {
        out.put(s[i]);
        if (am_EndsOperand(s[i]) && am_BeginsOperand(s[i + 1])) out.put('*');
    }
    return out.result();
}
