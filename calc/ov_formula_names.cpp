#include "calc/ov_formula_names.h"

#include <algorithm>
#include <cstddef>

#include "platform/ov_input.h"
#include "platform/ov_screen.h"

namespace orvida {

namespace {

// A name read as a word of its own and given the system's spelling. Longest first, so
// that asinh is tried before asin.
struct cn_Rename {
    std::string_view typed;
    std::string_view system;
};

constexpr cn_Rename kRenames[] = {
    {"arcsinh", "arsinh"}, {"arccosh", "arcosh"}, {"arctanh", "artanh"}, {"arccoth", "arcoth"},
    {"asinh", "arsinh"},   {"acosh", "arcosh"},   {"atanh", "artanh"},   {"acoth", "arcoth"},
    {"asin", "arcsin"},    {"acos", "arccos"},    {"atan", "arctan"},    {"acot", "arccot"},
    {"pi", "c11"},
};

// A name that takes its arguments in a bracket: the reading of name(u) is
// open u close, and of pow(u, v) open u between v close. The outer bracket keeps the
// result one item, since the system's powers chain from left to right (2^(x)^0,5 would
// be (2^x)^0.5) and a name takes one item (sin (x)^0,5 would be (sin x)^0.5).
struct cn_Call {
    std::string_view name;
    std::string_view open;
    std::string_view close;
    std::string_view between; // empty: one argument
};

constexpr cn_Call kCalls[] = {
    {"log10", "log(", ")", ""}, {"sqrt", "((", ")^0,5)", ""}, {"exp", "(c10^(", "))", ""},
    {"abs", "(|", "|)", ""},    {"pow", "((", "))", ")^("},
};

// Characters read wherever they stand. A superscript before a digit also ends its power
// with a product, or x²2 would become x^22.
struct cn_Symbol {
    std::string_view typed; // UTF-8
    std::string_view system;
    bool bPower;
};

constexpr cn_Symbol kSymbols[] = {
    {"**", "^", false},           {"\xCF\x80", "c11", false}, // π
    {"\xC2\xB2", "^2", true},     {"\xC2\xB3", "^3", true},   // ² ³
    {"\xC2\xB7", "*", false},     {"\xC3\x97", "*", false},   // · ×
    {"\xE2\x88\x92", "-", false},                             // minus sign U+2212
};

// Hints for words that name a function the system lacks.
struct cn_Missing {
    std::string_view word;
    std::string_view hint;
};

constexpr cn_Missing kMissing[] = {
    {"min", "the system has no function min"},
    {"max", "the system has no function max"},
    {"floor", "the system has no function floor"},
    {"ceil", "the system has no function ceil"},
    {"round", "the system has no function round"},
    {"trunc", "the system has no function trunc"},
    {"int", "the system has no function int"},
    {"frac", "the system has no function frac"},
    {"mod", "the system has no function mod"},
    {"fact", "the system has no function fact"},
    {"gamma", "the system has no function gamma"},
    {"hypot", "the system has no function hypot: write (x^2+y^2)^0,5"},
    {"atan2", "the system has no function atan2"},
    {"cbrt", "the system has no function cbrt: write x^(1/3), which is undefined below 0"},
    {"sign", "the system has no function sign: its sign function is sgn"},
    {"log2", "the system has no function log2: write ln(x)/ln(2)"},
    {"arsin", "the system has no function arsin: write arcsin or asin"},
    {"arcos", "the system has no function arcos: write arccos or acos"},
    {"artan", "the system has no function artan: write arctan or atan"},
    {"arcot", "the system has no function arcot: write arccot or acot"},
};

constexpr std::string_view kHintE = "e is the parameter e: Euler's number is c10, or write exp(x)";
constexpr std::string_view kHintBracket =
    "sqrt, exp, abs and log10 are read only with their argument in brackets: sqrt(x)";
constexpr std::string_view kHintPow =
    "pow is read only with two arguments in its bracket, parted by a comma: pow(x, 2)";
constexpr std::string_view kHintEmbedded =
    "a name such as pi, sqrt or asin is read only as a word of its own: write x*pi or x pi";
constexpr std::string_view kHintLog =
    "log is the decimal logarithm (base 10); the natural logarithm is ln";

bool cn_Letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool cn_Digit(char c) {
    return c >= '0' && c <= '9';
}

bool cn_NumberChar(char c) {
    return cn_Digit(c) || c == '.' || c == ',';
}

char cn_Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text at i begins with name, in either case.
bool cn_StartsWith(std::string_view text, std::size_t i, std::string_view name) {
    if (text.size() - i < name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (cn_Lower(text[i + k]) != name[k]) return false;
    return true;
}

// The end of the run of letters from i.
std::size_t cn_RunEnd(std::string_view text, std::size_t i) {
    while (i < text.size() && cn_Letter(text[i]))
        ++i;
    return i;
}

// The end of the run of letters and digits from i: a word as the hints look for it
// (log2, atan2).
std::size_t cn_WordEnd(std::string_view text, std::size_t i) {
    while (i < text.size() && (cn_Letter(text[i]) || cn_Digit(text[i])))
        ++i;
    return i;
}

// Letters that the system reads as items of their own, multiplied implicitly: x and the
// parameters (c before two digits being a constant).
bool cn_Items(std::string_view letters) {
    return std::all_of(letters.begin(), letters.end(), [](char c) {
        const char l = cn_Lower(c);
        return l == 'x' || (l >= 'a' && l <= 'f');
    });
}

std::size_t cn_SkipBlanks(std::string_view text, std::size_t i, std::size_t end) {
    while (i < end && text[i] == ' ')
        ++i;
    return i;
}

// The index of the bracket that closes the one at open, within end; end when none does.
std::size_t cn_Close(std::string_view text, std::size_t open, std::size_t end) {
    int depth = 0;
    for (std::size_t i = open; i < end; ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i;
    }
    return end;
}

// The comma that parts pow's arguments: the first one at the bracket's own level, outside
// inner brackets and bar groups; end when there is none.
std::size_t cn_Comma(std::string_view text, std::size_t from, std::size_t end) {
    int depth = 0;
    bool bBar = false;
    for (std::size_t i = from; i < end; ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == '|') bBar = !bBar;
        if (c == ',' && depth == 0 && !bBar) return i;
    }
    return end;
}

// The one bounded path into the read text. After the first piece that does not fit
// nothing more is written, and the reading is refused with that piece's place.
class cn_Writer {
  public:
    explicit cn_Writer(NameReading& r) : r_(r) {}

    bool full() const { return r_.code != 0; }

    // A piece the reading wrote in place of what was typed.
    void Put(std::string_view s, std::size_t from, std::size_t to) {
        Keep(s, from, to);
        if (!full()) r_.rewritten = true;
    }

    // A piece as typed (or only converted to code page 437).
    void Keep(std::string_view s, std::size_t from, std::size_t to) {
        if (full()) return;
        const ov_text_span span{static_cast<int16_t>(from), static_cast<int16_t>(to - from)};
        if (s.size() > static_cast<std::size_t>(kStrMaxLen - r_.size)) {
            r_.code = kErrLength;
            r_.where = span;
            return;
        }
        for (const char c : s) {
            r_.text[static_cast<std::size_t>(r_.size)] = c;
            r_.from[static_cast<std::size_t>(r_.size)] = span;
            ++r_.size;
        }
    }

    void Unread(UnreadName kind, std::size_t from, std::size_t to) {
        if (r_.unread != UnreadName::none) return;
        r_.unread = kind;
        r_.unreadAt = {static_cast<int16_t>(from), static_cast<int16_t>(to - from)};
    }

  private:
    NameReading& r_;
};

class cn_Reader {
  public:
    cn_Reader(std::string_view typed, NameOptions options, cn_Writer& out)
        : t_(typed), o_(options), out_(out) {}

    // Reads typed from begin to end into the writer.
    void Read(std::size_t begin, std::size_t end) {
        std::size_t i = begin;
        while (i < end && !out_.full())
            i = Step(i, end);
    }

  private:
    // Reads what starts at i; the index after it.
    std::size_t Step(std::size_t i, std::size_t end) {
        if (o_.strict) return Other(i, end);
        if (cn_Letter(t_[i])) return Word(i, end);
        if (cn_NumberChar(t_[i])) return Number(i, end);
        for (const cn_Symbol& s : kSymbols) {
            if (t_.compare(i, s.typed.size(), s.typed) != 0 || i + s.typed.size() > end) continue;
            const std::size_t next = i + s.typed.size();
            out_.Put(s.system, i, next);
            if (s.bPower && next < end && cn_NumberChar(t_[next])) out_.Put("*", i, next);
            return next;
        }
        return Other(i, end);
    }

    // A run of letters: a call, a name, or the system's letters as typed.
    std::size_t Word(std::size_t i, std::size_t end) {
        const std::size_t run = std::min(cn_RunEnd(t_, i), end);
        for (const cn_Call& c : kCalls) {
            if (!cn_StartsWith(t_, i, c.name) || i + c.name.size() > end) continue;
            const std::size_t after = i + c.name.size();
            const bool bWhole = after == end || (!cn_Letter(t_[after]) && !cn_Digit(t_[after]));
            const std::size_t open = cn_SkipBlanks(t_, after, end);
            if (bWhole && open < end && t_[open] == '(') {
                if (std::size_t next = Call(c, i, open, end)) return next;
            }
            out_.Unread(c.between.empty() ? UnreadName::bracket : UnreadName::pow, i, run);
            return Letters(i, run);
        }
        for (const cn_Rename& r : kRenames) {
            if (!cn_StartsWith(t_, i, r.typed) || i + r.typed.size() > run) continue;
            if (!cn_Items(t_.substr(i + r.typed.size(), run - i - r.typed.size()))) continue;
            out_.Put(r.system, i, i + r.typed.size());
            return Letters(i + r.typed.size(), run);
        }
        if (Embeds(i, run)) out_.Unread(UnreadName::embedded, i, run);
        return Letters(i, run);
    }

    // Whether a name stands inside the run from i to run.
    bool Embeds(std::size_t i, std::size_t run) const {
        for (std::size_t k = i; k < run; ++k) {
            for (const cn_Rename& r : kRenames)
                if (cn_StartsWith(t_, k, r.typed) && k + r.typed.size() <= run) return true;
            for (const cn_Call& c : kCalls)
                if (cn_StartsWith(t_, k, c.name) && k + c.name.size() <= run) return true;
        }
        return false;
    }

    std::size_t Letters(std::size_t i, std::size_t run) {
        for (; i < run; ++i)
            out_.Keep(t_.substr(i, 1), i, i + 1);
        return run;
    }

    // name( at i with its bracket at open: 0 when pow lacks its comma, so that the caller
    // leaves the word as typed; otherwise the index after the closing bracket (or end,
    // when none closes it: the system refuses the open bracket as it would refuse it typed).
    std::size_t Call(const cn_Call& c, std::size_t i, std::size_t open, std::size_t end) {
        const std::size_t close = cn_Close(t_, open, end);
        std::size_t comma = close;
        if (!c.between.empty()) {
            comma = cn_Comma(t_, open + 1, close);
            if (comma == close) return 0;
        }
        out_.Put(c.open, i, open + 1);
        Read(open + 1, comma);
        if (!c.between.empty()) {
            out_.Put(c.between, comma, comma + 1);
            Read(comma + 1, close);
        }
        if (close == end) return end;
        out_.Put(c.close, close, close + 1);
        return close + 1;
    }

    // A number as the system reads it, its exponent written with a small e (1e3, 2.5e-3)
    // given the system's E. A number right after a letter (c10e3, x2e3) is left alone: its
    // digits may be a constant's.
    std::size_t Number(std::size_t i, std::size_t end) {
        std::size_t k = i;
        while (k < end && cn_NumberChar(t_[k]))
            ++k;
        const bool bAfterLetter = i > 0 && cn_Letter(t_[i - 1]);
        const bool bDigits = std::any_of(t_.begin() + static_cast<std::ptrdiff_t>(i),
                                         t_.begin() + static_cast<std::ptrdiff_t>(k), cn_Digit);
        std::size_t digits = k + 1;
        if (digits < end && (t_[digits] == '+' || t_[digits] == '-')) ++digits;
        std::size_t last = digits;
        while (last < end && cn_Digit(t_[last]))
            ++last;
        const bool bExponent = !bAfterLetter && bDigits && k < end && t_[k] == 'e' &&
                               last > digits && (last == end || !cn_NumberChar(t_[last]));
        if (!bExponent) return Letters(i, k);
        Letters(i, k);
        out_.Put("E", k, k + 1);
        return Letters(k + 1, last);
    }

    // One character that the reading leaves: as typed, or in code page 437.
    std::size_t Other(std::size_t i, std::size_t end) {
        if (!o_.cp437) return Letters(i, i + 1);
        const auto lead = static_cast<unsigned char>(t_[i]);
        const std::size_t n = plat::utf8_length(lead);
        const int32_t cp = n == 0 || i + n > end ? -1 : plat::utf8_decode(t_.substr(i, n));
        if (cp < 0) return Letters(i, i + 1); // not UTF-8: passed on, as utf8_to_cp437 does
        const int code = plat::unicode_to_cp437(static_cast<char32_t>(cp));
        const char c = code < 0 ? '?' : static_cast<char>(code);
        out_.Keep(std::string_view(&c, 1), i, i + n);
        return i + n;
    }

    std::string_view t_;
    NameOptions o_;
    cn_Writer& out_;
};

// Byte offsets as places of the typed text: characters with cp437 (a byte that is no
// UTF-8 counts as one), bytes otherwise.
class cn_Places {
  public:
    cn_Places(std::string_view typed, bool bChars) {
        typed = typed.substr(0, std::min<std::size_t>(typed.size(), kTypedMaxBytes));
        int16_t places = 0;
        std::size_t i = 0;
        while (i < typed.size()) {
            const std::size_t next = i + (bChars ? cn_Width(typed, i) : 1);
            for (; i < next; ++i)
                at_[i] = places;
            ++places;
        }
        at_[i] = places;
    }

    int16_t At(std::size_t byte) const { return at_[std::min(byte, at_.size() - 1)]; }

    ov_text_span Span(ov_text_span bytes) const {
        if (bytes.start < 0) return bytes;
        const int16_t start = At(static_cast<std::size_t>(bytes.start));
        const int16_t end = At(static_cast<std::size_t>(bytes.start + bytes.length));
        return {start, static_cast<int16_t>(end - start)};
    }

  private:
    static std::size_t cn_Width(std::string_view t, std::size_t i) {
        const std::size_t n = plat::utf8_length(static_cast<unsigned char>(t[i]));
        if (n == 0 || i + n > t.size() || plat::utf8_decode(t.substr(i, n)) < 0) return 1;
        return n;
    }

    std::array<int16_t, kTypedMaxBytes + 1> at_{};
};

bool cn_Overlaps(ov_text_span a, ov_text_span b) {
    if (a.start < 0 || b.start < 0) return false;
    return a.start < b.start + std::max<int16_t>(b.length, 1) &&
           b.start < a.start + std::max<int16_t>(a.length, 1);
}

// The first typed word (letters and digits from a letter) for which take gives a hint.
template <class Take> std::string_view cn_FirstWord(std::string_view typed, Take take) {
    for (std::size_t i = 0; i < typed.size();) {
        if (!cn_Letter(typed[i]) || (i > 0 && cn_Letter(typed[i - 1]))) {
            ++i;
            continue;
        }
        const std::size_t end = cn_WordEnd(typed, i);
        if (std::string_view h = take(i, end); !h.empty()) return h;
        i = end;
    }
    return {};
}

std::string_view cn_MissingHint(std::string_view typed) {
    return cn_FirstWord(typed, [&](std::size_t i, std::size_t end) -> std::string_view {
        for (const cn_Missing& m : kMissing)
            if (end - i == m.word.size() && cn_StartsWith(typed, i, m.word)) return m.hint;
        return {};
    });
}

// log as a word of its own (log x, log(x), 2log x), not log10(.
bool cn_LogWord(std::string_view typed, std::size_t i, std::size_t end) {
    return cn_RunEnd(typed, i) - i == 3 && cn_StartsWith(typed, i, "log") &&
           !(end - i == 5 && cn_StartsWith(typed, i, "log10"));
}

} // namespace

NameReading ReadNames(std::string_view typed, NameOptions options) {
    typed = typed.substr(
        0, std::min({typed.size(), typed.find('\0'), static_cast<std::size_t>(kTypedMaxBytes)}));
    NameReading r;
    r.cp437 = options.cp437;
    const cn_Places places(typed, options.cp437);
    r.typedSize = places.At(typed.size());
    if (r.typedSize > kStrMaxLen) {
        r.code = kErrLength;
        r.where = {static_cast<int16_t>(kStrMaxLen), 1};
        return r;
    }
    cn_Writer out(r);
    cn_Reader(typed, options, out).Read(0, typed.size());
    r.text[static_cast<std::size_t>(r.size)] = '\0';
    if (options.cp437) {
        for (int16_t k = 0; k < r.size; ++k)
            r.from[static_cast<std::size_t>(k)] = places.Span(r.from[static_cast<std::size_t>(k)]);
        r.where = places.Span(r.where);
        r.unreadAt = places.Span(r.unreadAt);
    }
    return r;
}

ov_text_span TypedPlace(const NameReading& reading, ov_text_span read) {
    if (read.start < 0) return {-1, 0};
    if (read.start >= reading.size) {
        // Past the read text: as far past the typed text.
        return {static_cast<int16_t>(reading.typedSize + read.start - reading.size), read.length};
    }
    const int16_t last =
        std::min<int16_t>(static_cast<int16_t>(read.start + read.length), reading.size);
    const ov_text_span first = reading.from[static_cast<std::size_t>(read.start)];
    int16_t start = first.start;
    int16_t stop = static_cast<int16_t>(first.start + first.length);
    for (int16_t k = read.start; k < last; ++k) {
        const ov_text_span s = reading.from[static_cast<std::size_t>(k)];
        start = std::min(start, s.start);
        stop = std::max<int16_t>(stop, static_cast<int16_t>(s.start + s.length));
    }
    // A zero-length place (where two characters meet) stays zero-length.
    return {start, read.length == 0 ? int16_t{0} : static_cast<int16_t>(stop - start)};
}

std::string_view NameHint(std::string_view typed, const NameReading& reading, int16_t code,
                          ov_text_span place, char parameter) {
    constexpr int16_t kErrUnset = 88; // orvida::kErrUnsetParameter
    if (code == kErrUnset && parameter == 'e') return kHintE;
    if (std::string_view h = cn_MissingHint(typed); !h.empty()) return h;
    if (cn_Overlaps(reading.unreadAt, place)) {
        switch (reading.unread) {
        case UnreadName::bracket: return kHintBracket;
        case UnreadName::pow: return kHintPow;
        case UnreadName::embedded: return kHintEmbedded;
        case UnreadName::none: break;
        }
    }
    const cn_Places places(typed, reading.cp437);
    return cn_FirstWord(typed, [&](std::size_t i, std::size_t end) -> std::string_view {
        const ov_text_span word{places.At(i), static_cast<int16_t>(places.At(end) - places.At(i))};
        return cn_LogWord(typed, i, end) && cn_Overlaps(word, place) ? kHintLog
                                                                     : std::string_view();
    });
}

std::string_view NameNote(std::string_view typed, bool usesE) {
    if (usesE) return kHintE;
    return cn_FirstWord(typed, [&](std::size_t i, std::size_t end) -> std::string_view {
        return cn_LogWord(typed, i, end) ? kHintLog : std::string_view();
    });
}

} // namespace orvida
