// Where a character of a translated notation was typed, as the span a user is shown: the
// translator's origin map gives the first typed character, the typed text read as the
// first stage reads it (blanks gone, lower case) gives how far the token runs.
#include <algorithm>
#include <cstring>

#include "notation/ov_kora.h"
#include "notation/ov_kora_stage.h"

using kora::Source;

namespace {

constexpr ov_text_span kNowhere = {-1, 0};

// The names of the function codes as they stand in the normalised text; log may have
// been typed lg.
struct tsp_Name {
    int16_t code;
    const char* name;
};

constexpr tsp_Name kNames[] = {
    {5, "sgn"},     {10, "sin"},    {11, "cos"},    {12, "tan"},    {13, "cot"},
    {15, "arcsin"}, {16, "arccos"}, {17, "arctan"}, {18, "arccot"}, {20, "ln"},
    {21, "log"},    {21, "lg"},     {30, "sinh"},   {31, "cosh"},   {32, "tanh"},
    {33, "coth"},   {35, "arsinh"}, {36, "arcosh"}, {37, "artanh"}, {38, "arcoth"},
};

// The typed text as the first stage writes it, with where each of its characters was
// typed.
struct tsp_Typed {
    explicit tsp_Typed(const char* typed) {
        // A text too long to translate keeps its first 255 characters, which is all an
        // origin can name.
        kora::TranslateStr(text, typed, trace);
    }

    // The index of the character typed at at; -1 when none was.
    int find(int at) const {
        const Source n(text);
        for (int k = 0; k < n.size(); ++k)
            if (trace.origin[k] == at) return k;
        return -1;
    }

    char text[kStrSize] = {};
    kora::Trace trace;
};

bool tsp_NameAt(const Source& n, int k, const char* name) {
    for (int j = 0; name[j] != '\0'; ++j)
        if (n[k + j] != name[j]) return false;
    return true;
}

int tsp_NameLength(const Source& n, int k, int code) {
    for (const tsp_Name& f : kNames)
        if (f.code == code && tsp_NameAt(n, k, f.name)) return static_cast<int>(strlen(f.name));
    return 1;
}

// A constant is c and two digits; z000 may stand for a minus, which is one character.
int tsp_NumberLength(const Source& n, int k) {
    if (n[k] == 'c') return 3;
    const int end = kora::NumberEnd(n, k);
    return end > k ? end - k : 1;
}

// How many characters of the normalised text, from k, the notation's token at index
// stands for.
int tsp_Length(const Source& notation, int index, const Source& n, int k) {
    switch (notation[index]) {
    case 's': {
        const int code = notation.digits(index + 1, 2);
        return code >= 0 ? tsp_NameLength(n, k, code) : 1;
    }
    case 'z': return tsp_NumberLength(n, k);
    default: return 1;
    }
}

// The bracket that closes the one opened at index; -1 when none does.
int tsp_Closing(const Source& notation, int index) {
    int depth = 0;
    for (int i = index; i < notation.size(); ++i) {
        const int c = notation[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && --depth == 0) return i;
    }
    return -1;
}

// Whether the bracket at index was written where none was typed. An inserted bracket
// is written from the first character of what it encloses, so it shares its origin with
// a bracket typed there, which then stands behind it.
bool tsp_Inserted(const Source& notation, const int16_t* origin, int index, const Source& n,
                  int k) {
    const int c = notation[index];
    if (n[k] != c) return true;
    for (int i = index + 1; i < notation.size(); ++i)
        if ((notation[i] == '(' || notation[i] == '[') && origin[i] == origin[index]) return true;
    return false;
}

ov_text_span tsp_Span(int first, int last) {
    if (first < 0 || last < first) return kNowhere;
    return {static_cast<int16_t>(first), static_cast<int16_t>(last - first + 1)};
}

} // namespace

ov_text_span ov_TypedSpan(const char* StrQuell, const char* StrNotation, const int16_t* origin,
                          int16_t index) {
    if (!StrQuell || !StrNotation || !origin) return kNowhere;
    const Source notation(StrNotation);
    if (index < 0 || index >= notation.size()) return kNowhere;
    const int at = origin[index];
    if (at < 0) return kNowhere;
    const tsp_Typed typed(StrQuell);
    const Source n(typed.text);
    const int k = typed.find(at);
    if (k < 0) return kNowhere;
    const int c = notation[index];
    // A bracket written where none was typed stands for what it encloses; its ) was
    // written from the last character of that.
    if ((c == '(' || c == '[') && tsp_Inserted(notation, origin, index, n, k)) {
        const int close = tsp_Closing(notation, index);
        return tsp_Span(at, close >= 0 ? std::max<int>(origin[close], at) : at);
    }
    const int length = std::min(tsp_Length(notation, index, n, k), n.size() - k);
    return tsp_Span(at, typed.trace.origin[k + length - 1]);
}
