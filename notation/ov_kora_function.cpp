// Stage 9: function names become function codes.
#include "notation/ov_kora_stage.h"

using kora::Source;
using kora::Span;
using kora::Target;
using kora::Trace;

namespace {

// A family of the circular functions with its hyperbolic, arc and area members.
struct TrigFamily {
    char plain[3], hyperbolic[3], arc[3], area[3];
    int16_t error;
};

constexpr TrigFamily kSin = {"10", "30", "15", "35", 10};
constexpr TrigFamily kCos = {"11", "31", "16", "36", 11};
constexpr TrigFamily kTan = {"12", "32", "17", "37", 12};
constexpr TrigFamily kCot = {"13", "33", "18", "38", 11};

// A function without prefixes and hyperbolic forms.
struct PlainFunction {
    char code[3];
    int letters;
    int16_t error;
};

constexpr PlainFunction kSgn = {"05", 3, 23};
constexpr PlainFunction kLn = {"20", 2, 20};
constexpr PlainFunction kLog = {"21", 3, 21};

// Where a refusal lies: at a letter that begins no name, that letter; at a prefix that
// stands before no name of its family, the prefix; at a name without an argument, the
// whole name with its prefix.
class FunctionStage {
  public:
    FunctionStage(char* StrZiel, const char* StrQuell, Trace& t) : s_(StrQuell), out_(StrZiel, t) {}

    int16_t run() {
        while (i_ < s_.size()) {
            if (const int16_t r = step()) return out_.result(r, where_);
        }
        // A prefix at the very end names no function: 3arc is no formula.
        if (arc_ || area_) return out_.result(22, prefix_span());
        return out_.result();
    }

  private:
    int16_t step() {
        out_.from(i_);
        where_ = {i_, 1};
        switch (s_[i_]) {
        case 'a': return prefix();
        case 's':
            if (next_is("in")) return trig(kSin);
            if (next_is("gn")) return plain(kSgn);
            return 10;
        case 'c':
            if (next_is("os")) return trig(kCos);
            if (next_is("ot")) return trig(kCot);
            return 11;
        case 't': return next_is("an") ? trig(kTan) : 12;
        case 'l':
            if (s_[i_ + 1] == 'n') return plain(kLn);
            if (s_[i_ + 1] == 'o') return s_[i_ + 2] == 'g' ? plain(kLog) : 21;
            return 20;
        default:
            if (arc_ || area_) return prefix_fault();
            out_.put(s_[i_++]);
            return 0;
        }
    }

    Span prefix_span() const { return {prefix_at_, arc_ ? 3 : 2}; }

    int16_t prefix_fault() {
        where_ = prefix_span();
        return 22;
    }

    bool next_is(const char* two) const { return s_[i_ + 1] == two[0] && s_[i_ + 2] == two[1]; }

    // ar (when the h of the area name stands five places after the a) or arc; a second
    // prefix after the first names no function (arcarctan).
    int16_t prefix() {
        if (arc_ || area_) return prefix_fault();
        prefix_at_ = i_;
        if (s_[i_ + 1] == 'r' && s_[i_ + 5] == 'h') {
            area_ = true;
            i_ += 2;
            return 0;
        }
        if (next_is("rc")) {
            arc_ = true;
            i_ += 3;
            return 0;
        }
        return 22;
    }

    // A minus directly before the name becomes a product with -1, written from the minus.
    void minus(int before) {
        if (s_[before] != '-' || out_.back() != '-') return;
        if (OPofChar(static_cast<int16_t>(s_[before - 1])) >= 1)
            out_.pop();
        else
            out_.set_back('+');
        out_.from(before);
        out_.put("z000*");
    }

    // The name's argument: a bracket (marked, the marker written from it) or one operand,
    // after a unary plus that is skipped; so sin+cos x is refused, and sin+(x) marks its
    // bracket like sin(x).
    int16_t argument(Span name, int16_t error) {
        switch (s_[i_]) {
        case '(':
            out_.from(i_);
            out_.put('s');
            return 0;
        case '+': ++i_; return argument(name, error);
        case 'z':
        case 'p':
        case 'x': return 0;
        default: where_ = name; return error;
        }
    }

    void code(const char* digits) {
        out_.put('s');
        out_.put(digits);
    }

    // The code is written from the name's first letter, its prefix included.
    int16_t trig(const TrigFamily& f) {
        const int name_at = arc_ || area_ ? prefix_at_ : i_;
        minus(name_at - 1);
        out_.from(name_at);
        if (arc_) {
            code(f.arc);
            i_ += 3;
        } else if (area_) {
            code(f.area);
            i_ += 4;
        } else if (s_[i_ + 3] == 'h') {
            code(f.hyperbolic);
            i_ += 4;
        } else {
            code(f.plain);
            i_ += 3;
        }
        arc_ = area_ = false;
        return argument({name_at, i_ - name_at}, f.error);
    }

    // The prefix flags stay as they are: a prefix before such a name is an error.
    int16_t plain(const PlainFunction& f) {
        const int name_at = i_;
        minus(name_at - 1);
        out_.from(name_at);
        code(f.code);
        i_ += f.letters;
        return argument({name_at, f.letters}, f.error);
    }

    Source s_;
    Target out_;
    int i_ = 0;
    bool arc_ = false;
    bool area_ = false;
    int prefix_at_ = 0; // where the prefix of the flag that is on begins
    Span where_;        // where the step's refusal lies
};

} // namespace

int16_t kora::TranslateFunction(char* StrZiel, const char* StrQuell, Trace& t) {
    return FunctionStage(StrZiel, StrQuell, t).run();
}

int16_t TranslateFunction(char* StrZiel, const char* StrQuell) {
    Trace t;
    return kora::TranslateFunction(StrZiel, StrQuell, t);
}
