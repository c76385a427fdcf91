// Stages 1 to 3: normalisation, syntax test, the short name of the decimal logarithm.
#include <cstring>

#include "notation/ov_kora.h"
#include "notation/ov_kora_text.h"

using kora::Source;
using kora::Target;

int16_t TranslateStr(char* StrZiel, const char* StrQuell) {
    const Source s(StrQuell);
    Target out(StrZiel);
    out.put('+');
    bool bAbsOpen = false;
    for (int i = 0; i < s.size(); ++i) {
        int c = s[i];
        // E stays upper case: it is the exponent mark, the lower-case e a parameter.
        if (c >= 'A' && c <= 'Z' && c != 'E') c += 'a' - 'A';
        if (c == '|') {
            out.put(bAbsOpen ? ']' : '[');
            bAbsOpen = !bAbsOpen;
            continue;
        }
        if (c == ',') c = '.';
        if (c == ' ') continue;
        out.put(c);
    }
    return out.result();
}

namespace {

bool ts_OneOf(int c, const char* set) {
    return c != 0 && std::strchr(set, c) != nullptr;
}

// Characters that cannot stand directly before a closing bracket, a * or /, and a ^.
// An opening absolute-value bracket counts like an opening bracket: |/3| is no formula.
constexpr const char* kBeforeClosing = "([*+-/^gnst";
constexpr const char* kBeforeProduct = "([*+-/^ghnst";
constexpr const char* kBeforePower = "([*+-/^";

// Bars and brackets that cross: the structure builder would refuse the notation with
// this code, so the syntax test refuses the formula with it.
constexpr int16_t kErrAmountPriority = 52;

// The characters a formula may consist of after normalisation.
constexpr const char* kSyntaxAlphabet = "()*+-./0123456789E[]^abcdefghilnorstx";

} // namespace

int16_t TestSyntax(const char* String) {
    const Source s(String);
    int n = 0;    // bracket depth
    int b = 0;    // vertical bars
    int nBar = 0; // bracket depth of the open absolute value
    for (int i = 1; i < s.size(); ++i) {
        const int c = s[i];
        const int p = s[i - 1];
        const bool bLast = s[i + 1] == 0;
        switch (c) {
        case '(': ++n; break;
        case ')':
            if (--n < 0) return 4;
            if (ts_OneOf(p, kBeforeClosing)) return static_cast<int16_t>(0x0F00 + p);
            if (b % 2 != 0 && n < nBar) return kErrAmountPriority; // (|x)|
            break;
        case '*':
            if (ts_OneOf(p, kBeforeProduct)) return static_cast<int16_t>(0x0C00 + p);
            if (bLast) return 1;
            break;
        case '/':
            if (ts_OneOf(p, kBeforeProduct)) return static_cast<int16_t>(0x0D00 + p);
            if (bLast) return 1;
            break;
        case '+':
            if (ts_OneOf(p, "+-") && i != 1) return static_cast<int16_t>(0x0A00 + p);
            if (bLast) return 1;
            break;
        case '-':
            if (ts_OneOf(p, "+-") && i != 1) return static_cast<int16_t>(0x0B00 + p);
            if (bLast) return 1;
            break;
        case '^':
            if (ts_OneOf(p, kBeforePower)) return static_cast<int16_t>(0x0E00 + p);
            if (s[i + 1] == '-' && s[i + 2] == '(') return 7;
            if (bLast) return 1;
            break;
        case '[':
            // The bars alternate; a [ or ] out of turn was typed as it stands.
            if (b % 2 != 0) return static_cast<int16_t>(0x0100 + c);
            ++b;
            nBar = n;
            break;
        case ']':
            if (b % 2 == 0) return static_cast<int16_t>(0x0100 + c);
            if (p == '[') return 51;
            if (ts_OneOf(p, kBeforeClosing)) return static_cast<int16_t>(0x0F00 + p);
            if (n != nBar) return kErrAmountPriority; // |(x|)
            ++b;
            break;
        default: break;
        }
    }
    if (n != 0) return 4;
    if (b % 2 != 0) return 50;
    for (int i = 0; i < s.size(); ++i)
        if (!ts_OneOf(s[i], kSyntaxAlphabet)) return static_cast<int16_t>(0x0100 + s[i]);
    return 0;
}

int16_t TranslateLog(char* StrZiel, const char* StrQuell) {
    const Source s(StrQuell);
    Target out(StrZiel);
    if (s.size() > 0) out.put(s[0]);
    for (int i = 1; i < s.size(); ++i) {
        if (s[i] == 'g' && s[i - 1] == 'l')
            out.put("og");
        else
            out.put(s[i]);
    }
    return out.result();
}
