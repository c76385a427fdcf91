// Stages 10 to 12: brackets around every power chain and every product chain, so that
// powers bind before products and products before sums; the final alphabet test.
#include <array>
#include <cstring>

#include "notation/ov_kora_stage.h"

using kora::Source;
using kora::Target;
using kora::Trace;

namespace {

bool ch_Opening(int c) {
    return c == '(' || c == '[';
}
bool ch_Closing(int c) {
    return c == ')' || c == ']';
}

// One kind of chain: what triggers it and what ends its members.
struct ChainKind {
    bool (*trigger)(int c);
    bool (*stop)(int c);
};

constexpr ChainKind kPowerChain = {
    [](int c) { return c == '^'; },
    [](int c) { return pow_OPofChar(static_cast<int16_t>(c)) < 5; },
};

constexpr ChainKind kProductChain = {
    [](int c) { return c == '*' || c == '/'; },
    [](int c) { return muldiv_OPofChar(static_cast<int16_t>(c)) < 2; },
};

// Position of the chain's first character, left of the trigger at k.
int ch_Start(const Source& s, int k, const ChainKind& kind) {
    int depth = 0;
    for (int j = k - 1; j > 0; --j) {
        const int c = s[j];
        if (ch_Closing(c)) {
            ++depth;
        } else if (ch_Opening(c)) {
            if (--depth < 0) return j + 1;
        } else if (depth == 0 && kind.stop(c)) {
            return j + 1;
        }
    }
    return 1; // the leading sign ends every chain
}

// Right of the trigger at k: where the chain ends (directly before a closing bracket
// that leaves it, a stop character at its depth, or the end of the text), and whether
// the trigger is the chain's last one.
struct ChainEnd {
    int pos;
    bool bLast;
};

ChainEnd ch_ScanRight(const Source& s, int k, const ChainKind& kind) {
    int depth = 0;
    bool bLast = true;
    for (int j = k + 1; j < s.size(); ++j) {
        const int c = s[j];
        if (ch_Opening(c)) {
            ++depth;
        } else if (ch_Closing(c)) {
            if (--depth < 0) return {j, bLast};
        } else if (depth == 0) {
            if (kind.stop(c)) return {j, bLast};
            if (kind.trigger(c)) bLast = false;
        }
    }
    return {s.size(), bLast};
}

// Records one bracket pair per chain (as many as the text holds) and writes the source
// with them; at one position the closing brackets come first. A bracket is written from
// the chain's character beside it: its first for (, its last for ).
int16_t ch_Bracket(char* StrZiel, const char* StrQuell, const ChainKind& kind, Trace& t) {
    const Source s(StrQuell);
    Target out(StrZiel, t);
    std::array<int16_t, kStrSize + 1> opens{};
    std::array<int16_t, kStrSize + 1> closes{};
    for (int k = 1; k < s.size(); ++k) {
        if (!kind.trigger(s[k])) continue;
        const ChainEnd end = ch_ScanRight(s, k, kind);
        if (!end.bLast) continue;
        ++opens[ch_Start(s, k, kind)];
        ++closes[end.pos];
    }
    if (s.size() > 0) out.copy(s, 0);
    for (int pos = 1; pos <= s.size(); ++pos) {
        out.from(pos - 1);
        for (int n = 0; n < closes[pos]; ++n)
            out.put(')');
        out.from(pos);
        for (int n = 0; n < opens[pos]; ++n)
            out.put('(');
        if (pos < s.size()) out.put(s[pos]);
    }
    return out.result();
}

} // namespace

int16_t kora::TranslatePow(char* StrZiel, const char* StrQuell, Trace& t) {
    return ch_Bracket(StrZiel, StrQuell, kPowerChain, t);
}

int16_t kora::TranslateMulDiv(char* StrZiel, const char* StrQuell, Trace& t) {
    return ch_Bracket(StrZiel, StrQuell, kProductChain, t);
}

int16_t kora::TestStr(const char* String, Trace& t) {
    const Source s(String);
    t.where = {};
    for (int i = 0; i < s.size(); ++i) {
        const int c = s[i];
        if (std::strchr("()*+/0123456789[]^psxz", c) == nullptr)
            return t.fail(static_cast<int16_t>(0x0100 + c), i, 1);
    }
    // An empty text has no leading sign and is no formula either; it has no place.
    if (s.size() == 0) return 1;
    const int last = s.size() - 1;
    return std::strchr("*+/^", s[last]) != nullptr ? t.fail(1, last, 1) : 0;
}

int16_t TranslatePow(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslatePow(StrZiel, StrQuell, t);
}

int16_t TranslateMulDiv(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslateMulDiv(StrZiel, StrQuell, t);
}

int16_t TestStr(const char* String) {
    Trace t;
    return kora::TestStr(String, t);
}
