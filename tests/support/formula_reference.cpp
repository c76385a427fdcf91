#include "formula_reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Width of the band around a domain edge in which the reading refuses to judge, relative
// to the operand's scale: thousands of roundings, more than any reordering of the same
// operations can move an operand.
constexpr double kNear = 1e-12;
// Intermediates beyond these magnitudes are too close to the ends of the double range to
// be compared with a computation that rounds differently.
constexpr double kHuge = 1e300;
constexpr double kTiny = 1e-300;
// Beyond pi * 2^26 a double has lost half the digits of a trigonometric phase.
constexpr double kPhaseLoss = 3.14159265358979323846 * 67108864.0;

// A value and the size of its rounding (see ReferenceResult::scale); NaN once lost to a
// fault that has already been noted.
struct Val {
    double v;
    double s;
    // For a product or quotient of factors: log2 of the largest and smallest magnitude a
    // partial product of its nonzero factors may reach in some order; NaN elsewhere.
    double hi = NAN;
    double lo = NAN;
};

bool Lost(const Val& a) {
    return std::isnan(a.v);
}

// Whether a could be b, or lie on the other side of b, had it been rounded differently.
bool Near(const Val& a, double b) {
    return a.s > 0.0 && std::fabs(a.v - b) <= kNear * a.s;
}

// The extremes of the partial products a factor brings, in log2 of magnitude.
double HighOf(const Val& a) {
    if (!std::isnan(a.hi)) return a.hi;
    return a.v == 0.0 ? 0.0 : std::max(std::log2(std::fabs(a.v)), 0.0);
}
double LowOf(const Val& a) {
    if (!std::isnan(a.lo)) return a.lo;
    return a.v == 0.0 ? 0.0 : std::min(std::log2(std::fabs(a.v)), 0.0);
}

// Weight of an input's rounding in a result: |d| * s, and nothing from an exact input.
double Moved(double d, double s) {
    return s == 0.0 ? 0.0 : std::fabs(d) * s;
}

struct NotAFormula {
    std::size_t at; // position in the normalised text
    const char* expected;
};

struct Name {
    std::string_view text;
    int code;
};

enum Fn {
    kSin,
    kCos,
    kTan,
    kCot,
    kSinh,
    kCosh,
    kTanh,
    kCoth,
    kArcsin,
    kArccos,
    kArctan,
    kArccot,
    kArsinh,
    kArcosh,
    kArtanh,
    kArcoth,
    kSgn,
    kLn,
    kLog
};

// Longest names first, so that sinh is not read as sin followed by h.
constexpr Name kNames[] = {
    {"arcsin", kArcsin}, {"arccos", kArccos}, {"arctan", kArctan}, {"arccot", kArccot},
    {"arsinh", kArsinh}, {"arcosh", kArcosh}, {"artanh", kArtanh}, {"arcoth", kArcoth},
    {"sinh", kSinh},     {"cosh", kCosh},     {"tanh", kTanh},     {"coth", kCoth},
    {"sin", kSin},       {"cos", kCos},       {"tan", kTan},       {"cot", kCot},
    {"sgn", kSgn},       {"log", kLog},       {"ln", kLn},         {"lg", kLog},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

class Reader {
  public:
    Reader(const std::string& typed, double x, const double* params, const double* konst,
           bool anyOrder)
        : anyOrder_(anyOrder), x_(x), params_(params), konst_(konst) {
        // Blanks vanish (2 3 is 23), case counts only for the exponent mark E, comma is a point.
        for (std::size_t i = 0; i < typed.size(); ++i) {
            char c = typed[i];
            if (c == ' ') continue;
            if (c >= 'A' && c <= 'Z' && c != 'E') c = static_cast<char>(c - 'A' + 'a');
            if (c == ',') c = '.';
            text_ += c;
            column_.push_back(i + 1);
        }
    }

    ReferenceResult Run() {
        ReferenceResult r;
        try {
            const Val y = Sum();
            if (p_ != text_.size()) throw NotAFormula{p_, "an operator or the end"};
            if (undefined_) {
                r.status = ReferenceStatus::undefined;
            } else if (boundary_) {
                r.status = ReferenceStatus::boundary;
            } else if (range_ || Lost(y)) {
                r.status = ReferenceStatus::overflow;
            } else {
                r.status = ReferenceStatus::value;
                r.value = y.v;
                r.scale = y.s;
            }
        } catch (const NotAFormula& e) {
            r.status = ReferenceStatus::not_a_formula;
            const std::size_t col = e.at < column_.size() ? column_[e.at] : 0;
            r.message = "expected " + std::string(e.expected) +
                        (e.at < text_.size() ? " at column " + std::to_string(col) + " ('" +
                                                   text_.substr(e.at) + "')"
                                             : " at the end");
        }
        return r;
    }

  private:
    char Peek(std::size_t k = 0) const { return p_ + k < text_.size() ? text_[p_ + k] : '\0'; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++p_;
        return true;
    }
    bool AtSign() const { return Peek() == '+' || Peek() == '-'; }
    bool AtNumber() const { return IsDigit(Peek()) || Peek() == '.'; }
    // One sign at most: whatever follows a sign must not be another one.
    void NoSecondSign() {
        if (AtSign()) throw NotAFormula{p_, "no second sign"};
    }

    const Name* NameHere() const {
        for (const Name& n : kNames)
            if (std::string_view(text_).substr(p_, n.text.size()) == n.text) return &n;
        return nullptr;
    }

    // Whether an item starts here, so that it multiplies the one before.
    bool AtItem() const {
        const char c = Peek();
        if (AtNumber() || c == '(' || c == 'x' || (c >= 'a' && c <= 'f')) return true;
        if (c == '|') return !inBar_; // inside a bar group the next bar closes it
        return NameHere() != nullptr;
    }

    // A leading sign negates the first term, after the powers of its first factor: -2^2 is -4.
    Val Sum() {
        bool negate = false;
        if (AtSign()) {
            negate = Peek() == '-';
            ++p_;
            NoSecondSign();
        }
        Val y = Term();
        if (negate) y = Neg(y);
        while (AtSign()) {
            const bool minus = Peek() == '-';
            ++p_;
            NoSecondSign();
            const Val t = Term();
            y = Add(y, minus ? Neg(t) : t);
        }
        return y;
    }

    // Implicit multiplication has the priority of * and /: x/2x is (x/2)·x.
    Val Term() {
        Val y = Factor();
        for (;;) {
            if (Take('*')) {
                y = Mul(y, Operand());
            } else if (Take('/')) {
                y = Div(y, Operand());
            } else if (AtItem()) {
                y = Mul(y, Factor());
            } else {
                return y;
            }
        }
    }

    // What follows * or /: a plus is nothing, a minus negates the factor with its powers.
    Val Operand() {
        if (Take('+')) {
            NoSecondSign();
            return Factor();
        }
        if (Take('-')) {
            NoSecondSign();
            // A minus before a typed number is that number's sign, tighter than ^: x*-2^2 is 4x.
            if (AtNumber()) return Powers(Neg(Number()));
            return Neg(Factor());
        }
        return Factor();
    }

    Val Factor() { return Powers(Item()); }

    // Power chains go from left to right: x^2^3 is (x^2)^3, not x^(2^3).
    Val Powers(Val base) {
        while (Take('^'))
            base = Pow(base, Exponent());
        return base;
    }

    // A minus after ^ negates the item with its own powers: x^-x^2 is x^(-(x^2)).
    Val Exponent() {
        if (Take('+')) {
            NoSecondSign();
            return Item();
        }
        if (Take('-')) {
            NoSecondSign();
            if (AtNumber()) return Neg(Number());
            // x^-(x) is not a formula; x^(-x) is.
            if (Peek() == '(') throw NotAFormula{p_, "no bracket after ^- (write ^(-...))"};
            return Neg(Factor());
        }
        return Item();
    }

    Val Item() {
        const char c = Peek();
        if (AtNumber()) return Number();
        if (Take('(')) {
            const Val y = Sum();
            if (!Take(')')) throw NotAFormula{p_, "')'"};
            return y;
        }
        if (c == '|' && !inBar_) {
            // Bars do not nest: within a bar group the next bar always closes it.
            ++p_;
            if (Peek() == '|') throw NotAFormula{p_, "something between the bars"};
            inBar_ = true;
            const Val y = Sum();
            if (!Take('|')) throw NotAFormula{p_, "the closing '|'"};
            inBar_ = false;
            return {std::fabs(y.v), y.s};
        }
        if (const Name* n = NameHere()) {
            p_ += n->text.size();
            return Function(n->code);
        }
        // c with two digits is a constant, so c101 is c10·1, while c1 is the parameter c times 1.
        if (c == 'c' && IsDigit(Peek(1)) && IsDigit(Peek(2))) {
            const int slot = (Peek(1) - '0') * 10 + (Peek(2) - '0');
            if (slot >= 64) throw NotAFormula{p_, "a constant c00 to c63"};
            p_ += 3;
            return {konst_[slot], 0.0};
        }
        if (c >= 'a' && c <= 'f') {
            ++p_;
            return {params_[c - 'a'], 0.0};
        }
        if (Take('x')) return {x_, 0.0};
        throw NotAFormula{p_, "a number, constant, parameter, x, bracket, bar or function"};
    }

    // Digits and points, then an exponent; worth what strtod reads of it (1.2.3 is 1.2).
    Val Number() {
        const std::size_t start = p_;
        while (AtNumber())
            ++p_;
        if (Take('E')) {
            if (AtSign()) ++p_;
            if (!IsDigit(Peek())) throw NotAFormula{p_, "the digits of an exponent"};
            // Points after the exponent's digits still belong to the number's text, of
            // which only the longest beginning counts: 1E2.3 is 100.
            while (AtNumber())
                ++p_;
        }
        const std::string token = text_.substr(start, p_ - start);
        return {std::strtod(token.c_str(), nullptr), 0.0};
    }

    // A function takes one item: sin 2x is sin(2)·x and sin x^2 is (sin x)^2.
    Val Function(int code) {
        Val a;
        if (Take('-')) {
            NoSecondSign();
            // Before a typed number a minus is its sign: sin -2^x is (sin(-2))^x, sin -x^2 not.
            a = AtNumber() ? Neg(Number()) : Neg(Factor());
        } else {
            if (Take('+')) NoSecondSign();
            const char c = Peek();
            if (c == '|' || c == '^' || NameHere())
                throw NotAFormula{p_, "a number, constant, parameter, x or bracket as argument"};
            a = Item();
        }
        return Apply(code, a);
    }

    // The faults. Undefined outweighs the others: the system evaluates every part.
    Val Undefined() {
        undefined_ = true;
        return {NAN, 0.0};
    }
    Val Boundary() {
        boundary_ = true;
        return {NAN, 0.0};
    }
    Val Range() {
        range_ = true;
        return {NAN, 0.0};
    }
    Val Result(double r, double s) {
        if (!std::isfinite(r) || std::fabs(r) > kHuge || (r != 0.0 && std::fabs(r) < kTiny))
            return Range();
        if (!std::isfinite(s)) return Boundary();
        return {r, s};
    }

    static Val Neg(const Val& a) { return {-a.v, a.s}; }

    Val Add(const Val& a, const Val& b) {
        if (Lost(a) || Lost(b)) return {NAN, 0.0};
        const double r = a.v + b.v;
        const double bb = r - a.v;
        const bool exact = std::isfinite(r) && (a.v - (r - bb)) + (b.v - bb) == 0.0;
        // In another order the partial sums may reach the terms' own sizes.
        if (anyOrder_) return Result(r, a.s + b.s + std::fabs(a.v) + std::fabs(b.v));
        return Result(r, a.s + b.s + (exact ? 0.0 : std::fabs(r)));
    }

    Val Mul(const Val& a, const Val& b) {
        if (Lost(a) || Lost(b)) return {NAN, 0.0};
        const double r = a.v * b.v;
        if (r == 0.0 && a.v != 0.0 && b.v != 0.0) return Range(); // underflow
        const bool exact = !anyOrder_ && std::isfinite(r) && std::fma(a.v, b.v, -r) == 0.0;
        const Val m = Result(r, Moved(b.v, a.s) + Moved(a.v, b.s) + (exact ? 0.0 : std::fabs(r)));
        return anyOrder_ ? Regrouped(m, HighOf(a) + HighOf(b), LowOf(a) + LowOf(b)) : m;
    }

    // Factors may be multiplied in another order, in which a zero among them no longer
    // comes first: where some order leaves the range, nothing is certain.
    Val Regrouped(Val m, double hi, double lo) {
        if (Lost(m)) return m;
        if (hi > std::log2(kHuge) || lo < std::log2(kTiny)) return Range();
        m.hi = hi;
        m.lo = lo;
        return m;
    }

    Val Div(const Val& a, const Val& b) {
        if (Lost(a) || Lost(b)) return {NAN, 0.0};
        if (Near(b, 0.0)) return Boundary();
        if (b.v == 0.0) return Undefined();
        const double r = a.v / b.v;
        if (r == 0.0 && a.v != 0.0) return Range(); // underflow
        const bool exact = !anyOrder_ && std::isfinite(r) && std::fma(r, b.v, -a.v) == 0.0;
        const Val m =
            Result(r, Moved(1.0 / b.v, a.s) + Moved(r / b.v, b.s) + (exact ? 0.0 : std::fabs(r)));
        return anyOrder_ ? Regrouped(m, HighOf(a) - LowOf(b), LowOf(a) - HighOf(b)) : m;
    }

    // Whether t^v, v whole, is exact: the multiplications it stands for are.
    static bool ExactPower(double t, double v, double r) {
        if (v == 0.0) return r == 1.0;
        const double n = std::fabs(v);
        if (n > 64.0) return false;
        double p = 1.0;
        for (int k = 0; k < n; ++k) {
            const double q = p * t;
            if (!std::isfinite(q) || std::fma(p, t, -q) != 0.0) return false;
            p = q;
        }
        if (v > 0.0) return p == r;
        return std::isfinite(r) && r != 0.0 && std::fma(r, p, -1.0) == 0.0;
    }

    // 0^0 is undefined, and so is a power that overflows (the system's own rule).
    Val Pow(const Val& t, const Val& v) {
        if (Lost(t) || Lost(v)) return {NAN, 0.0};
        const bool whole = std::trunc(v.v) == v.v;
        const bool tNearZero = Near(t, 0.0);
        if ((t.v < 0.0 || tNearZero) && Near(v, std::round(v.v))) return Boundary();
        if (tNearZero && (!whole || v.v <= 0.0 || Near(v, 0.0))) return Boundary();
        if (t.v == 0.0 && Near(v, 0.0)) return Boundary();
        if (t.v < 0.0 && !whole) return Undefined();
        // A constant exponent 0 multiplied out makes 0^0 the empty product 1.
        if (anyOrder_ && t.v == 0.0 && v.v == 0.0) return Boundary();
        if (t.v == 0.0 && v.v <= 0.0) return Undefined();
        const double r = std::pow(t.v, v.v);
        const double logT = std::log(std::fabs(t.v));
        if (std::isinf(r)) {
            // Certain only when the exponent of the result clears the top of the range by
            // more than its rounding.
            const double spread = Moved(v.v / t.v, t.s) + Moved(logT, v.s);
            if (v.v * logT - kNear * spread > std::log(DBL_MAX) + 1e-6) return Undefined();
            return Boundary();
        }
        // A power that underflows the system reports as well; this reading leaves it out.
        if (t.v != 0.0 && std::fabs(r) < DBL_MIN) return Range();
        const double dt = t.v == 0.0 ? (v.v == 1.0 ? 1.0 : 0.0) : v.v * r / t.v;
        const double dv = r == 0.0 ? 0.0 : r * logT;
        const bool exact =
            !anyOrder_ && t.s == 0.0 && v.s == 0.0 && whole && ExactPower(t.v, v.v, r);
        return Result(r, Moved(dt, t.s) + Moved(dv, v.s) + (exact ? 0.0 : std::fabs(r)));
    }

    Val Ln(const Val& a, bool decimal) {
        if (Near(a, 0.0)) return Boundary();
        if (a.v <= 0.0) return Undefined();
        const double r = decimal ? std::log10(a.v) : std::log(a.v);
        const double d = decimal ? 1.0 / (a.v * std::log(10.0)) : 1.0 / a.v;
        return Result(r, Moved(d, a.s) + std::fabs(r));
    }

    // f(a) for a smooth f with derivative d at a.
    Val Smooth(double r, double d, const Val& a) { return Result(r, Moved(d, a.s) + std::fabs(r)); }

    Val Trig(int code, const Val& a) {
        // Beyond that phase the system reports a loss of significance.
        if (Near({std::fabs(a.v), a.s}, kPhaseLoss)) return Boundary();
        if (std::fabs(a.v) > kPhaseLoss) return Undefined();
        switch (code) {
        case kSin: return Smooth(std::sin(a.v), std::cos(a.v), a);
        case kCos: return Smooth(std::cos(a.v), std::sin(a.v), a);
        default: {
            const double t = std::tan(a.v);
            return Smooth(t, 1.0 + t * t, a);
        }
        }
    }

    // sinh and cosh are undefined where they overflow (the system's rule).
    Val Hyperbolic(int code, const Val& a) {
        const auto f = [code](double v) { return code == kSinh ? std::sinh(v) : std::cosh(v); };
        const double r = f(a.v);
        if (std::isinf(r)) {
            const double inward = std::fabs(a.v) - kNear * a.s;
            return std::isinf(f(inward)) ? Undefined() : Boundary();
        }
        return Smooth(r, code == kSinh ? std::cosh(a.v) : std::sinh(a.v), a);
    }

    // The inverse hyperbolic functions as mathematics defines them, with the slopes
    // 1/sqrt(v^2 + 1), 1/sqrt(v^2 - 1) and 1/(1 - v^2); at the edges of their domains
    // the slope is infinite, and an argument near one is undecidable.

    Val Apply(int code, const Val& a) {
        if (Lost(a)) return a;
        const Val one{1.0, 0.0};
        switch (code) {
        case kSin:
        case kCos:
        case kTan: return Trig(code, a);
        case kCot: return Div(one, Trig(kTan, a)); // cot = 1/tan, undefined where tan is 0
        case kSinh:
        case kCosh: return Hyperbolic(code, a);
        case kTanh: {
            const double t = std::tanh(a.v);
            return Smooth(t, 1.0 - t * t, a);
        }
        case kCoth: {
            const double t = std::tanh(a.v);
            return Div(one, Smooth(t, 1.0 - t * t, a));
        }
        case kArcsin:
        case kArccos:
            if (Near(a, 1.0) || Near(a, -1.0)) return Boundary();
            if (a.v > 1.0 || a.v < -1.0) return Undefined();
            return Smooth(code == kArcsin ? std::asin(a.v) : std::acos(a.v),
                          1.0 / std::sqrt(1.0 - a.v * a.v), a);
        case kArctan: return Smooth(std::atan(a.v), 1.0 / (1.0 + a.v * a.v), a);
        case kArccot: // pi/2 - atan v, with the table's ten-digit pi
            return Add({konst_[11] * 0.5, 0.0},
                       Neg(Smooth(std::atan(a.v), 1.0 / (1.0 + a.v * a.v), a)));
        case kArsinh: return Smooth(std::asinh(a.v), 1.0 / std::hypot(a.v, 1.0), a);
        case kArcosh:
            if (Near(a, 1.0)) return Boundary();
            if (a.v < 1.0) return Undefined();
            if (a.v == 1.0) return Result(0.0, 0.0); // exactly 1: the slope does not matter
            return Smooth(std::acosh(a.v), 1.0 / std::sqrt((a.v - 1.0) * (a.v + 1.0)), a);
        case kArtanh:
            if (Near(a, 1.0) || Near(a, -1.0)) return Boundary();
            if (a.v >= 1.0 || a.v <= -1.0) return Undefined();
            return Smooth(std::atanh(a.v), 1.0 / ((1.0 - a.v) * (1.0 + a.v)), a);
        case kArcoth:
            if (Near(a, 1.0) || Near(a, -1.0)) return Boundary();
            if (a.v >= -1.0 && a.v <= 1.0) return Undefined();
            return Smooth(std::atanh(1.0 / a.v), 1.0 / ((a.v - 1.0) * (a.v + 1.0)), a);
        case kSgn:
            if (Near(a, 0.0)) return Boundary();
            return {a.v > 0.0 ? 1.0 : (a.v == 0.0 ? 0.0 : -1.0), 0.0};
        case kLn: return Ln(a, false);
        default: return Ln(a, true);
        }
    }

    std::string text_;
    std::vector<std::size_t> column_; // column in the typed text of each normalised char
    std::size_t p_ = 0;
    bool inBar_ = false;
    bool undefined_ = false, boundary_ = false, range_ = false;
    bool anyOrder_; // the scale of any order of the same operations, not only this one
    double x_;
    const double* params_;
    const double* konst_;
};

} // namespace

ReferenceResult FormulaReference(const std::string& typed, double x, const double* params,
                                 const double* konst) {
    return Reader(typed, x, params, konst, false).Run();
}

ReferenceResult FormulaReferenceAnyOrder(const std::string& typed, double x, const double* params,
                                         const double* konst) {
    return Reader(typed, x, params, konst, true).Run();
}

bool ReferenceAgrees(const ReferenceResult& r, double y, double rel) {
    if (r.status != ReferenceStatus::value) return false;
    return std::fabs(y - r.value) <= rel * std::max(r.scale, std::fabs(r.value));
}

const char* StatusName(ReferenceStatus s) {
    switch (s) {
    case ReferenceStatus::value: return "value";
    case ReferenceStatus::undefined: return "undefined";
    case ReferenceStatus::overflow: return "overflow";
    case ReferenceStatus::boundary: return "boundary";
    case ReferenceStatus::not_a_formula: return "not a formula";
    }
    return "?";
}
