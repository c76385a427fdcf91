// Stages 1 to 3: normalisation, syntax test, the short name of the decimal logarithm.
#include <array>
#include <cstring>

#include "notation/ov_kora_stage.h"

using kora::Source;
using kora::Target;
using kora::Trace;

int16_t kora::TranslateStr(char* StrZiel, const char* StrQuell, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    out.put('+'); // the leading sign was typed nowhere
    bool bAbsOpen = false;
    for (int i = 0; i < s.size(); ++i) {
        out.from(i);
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

// A fault where two characters meet: the one before the operator and the operator.
int16_t ts_Pair(Trace& t, int cls, int p, int i) {
    return t.fail(static_cast<int16_t>((cls << 8) + p), i - 1, 2);
}

} // namespace

int16_t kora::TestSyntax(const char* String, Trace& t) {
    const Source s(String);
    t.where = {};
    int n = 0;    // bracket depth
    int b = 0;    // vertical bars
    int nBar = 0; // bracket depth of the open absolute value
    int iBar = 0; // where the open absolute value begins
    // Where the bracket that opened each depth stands: an unclosed one is the fault.
    std::array<int16_t, kStrSize> opened{};
    for (int i = 1; i < s.size(); ++i) {
        const int c = s[i];
        const int p = s[i - 1];
        const bool bLast = s[i + 1] == 0;
        switch (c) {
        case '(': opened[++n] = static_cast<int16_t>(i); break;
        case ')':
            if (--n < 0) return t.fail(4, i, 1);
            if (ts_OneOf(p, kBeforeClosing)) return ts_Pair(t, 0x0F, p, i);
            if (b % 2 != 0 && n < nBar) return t.fail(kErrAmountPriority, i, 1); // (|x)|
            break;
        case '*':
            if (ts_OneOf(p, kBeforeProduct)) return ts_Pair(t, 0x0C, p, i);
            if (bLast) return t.fail(1, i, 1);
            break;
        case '/':
            if (ts_OneOf(p, kBeforeProduct)) return ts_Pair(t, 0x0D, p, i);
            if (bLast) return t.fail(1, i, 1);
            break;
        case '+':
            if (ts_OneOf(p, "+-") && i != 1) return ts_Pair(t, 0x0A, p, i);
            if (bLast) return t.fail(1, i, 1);
            break;
        case '-':
            if (ts_OneOf(p, "+-") && i != 1) return ts_Pair(t, 0x0B, p, i);
            if (bLast) return t.fail(1, i, 1);
            break;
        case '^':
            if (ts_OneOf(p, kBeforePower)) return ts_Pair(t, 0x0E, p, i);
            if (s[i + 1] == '-' && s[i + 2] == '(') return t.fail(7, i, 3);
            if (bLast) return t.fail(1, i, 1);
            break;
        case '[':
            // The bars alternate; a [ or ] out of turn was typed as it stands.
            if (b % 2 != 0) return t.fail(static_cast<int16_t>(0x0100 + c), i, 1);
            ++b;
            nBar = n;
            iBar = i;
            break;
        case ']':
            if (b % 2 == 0) return t.fail(static_cast<int16_t>(0x0100 + c), i, 1);
            if (p == '[') return t.fail(51, i - 1, 2);
            if (ts_OneOf(p, kBeforeClosing)) return ts_Pair(t, 0x0F, p, i);
            if (n != nBar) return t.fail(kErrAmountPriority, i, 1); // |(x|)
            ++b;
            break;
        default: break;
        }
    }
    // Of several unclosed brackets the outermost, where the unclosed part begins.
    if (n != 0) return t.fail(4, opened[1], 1);
    if (b % 2 != 0) return t.fail(50, iBar, 1);
    for (int i = 0; i < s.size(); ++i)
        if (!ts_OneOf(s[i], kSyntaxAlphabet))
            return t.fail(static_cast<int16_t>(0x0100 + s[i]), i, 1);
    return 0;
}

int16_t kora::TranslateLog(char* StrZiel, const char* StrQuell, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    if (s.size() > 0) out.copy(s, 0);
    for (int i = 1; i < s.size(); ++i) {
        out.from(i);
        if (s[i] == 'g' && s[i - 1] == 'l')
            out.put("og");
        else
            out.put(s[i]);
    }
    return out.result();
}

int16_t TranslateStr(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslateStr(StrZiel, StrQuell, t);
}

int16_t TestSyntax(const char* String) {
    Trace t;
    return kora::TestSyntax(String, t);
}

int16_t TranslateLog(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslateLog(StrZiel, StrQuell, t);
}
