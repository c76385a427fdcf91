/*
 * Evaluates a notation text in one pass by recursive descent, without building a tree. The
 * outermost level and each bracket fold their items into an accumulator of their own; an item is a
 * stored number, x, a parameter, a nested bracket or a function applied to its argument. The
 * methods share one read position, i_, which only moves forward. Malformed text ends the reading
 * with a std::runtime_error that names the position and quotes the text.
 */
#include "notation_value.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

class Reader {
  public:
    Reader(const char* s, const double* zahl, double x, const double* params)
        : s_(s), zahl_(zahl), x_(x), params_(params) {}

    double formula() {
        const double v = level(0);
        if (s_[i_] != 0) fail("text after the formula");
        return v;
    }

  private:
    [[noreturn]] void fail(const char* why) const {
        throw std::runtime_error(std::string(why) + " at " + std::to_string(i_) + " in " + s_);
    }

    int digits(int n) {
        int v = 0;
        for (int k = 0; k < n; ++k) {
            if (s_[i_] < '0' || s_[i_] > '9') fail("digit expected");
            v = v * 10 + (s_[i_++] - '0');
        }
        return v;
    }

    // No operator binds tighter than another: x+z001*z002 comes out as (x+z001)*z002. With close 0
    // the level runs to the terminator, which is how the outermost one is read.
    double level(char close) {
        double acc = 0.0;
        char op = '+';
        while (s_[i_] != close) {
            if (s_[i_] == 0) fail("unclosed bracket");
            const char c = s_[i_];
            if (c == '+' || c == '*' || c == '/' || c == '^') {
                op = c;
                ++i_;
                // An operator joins the next item: one before ) ] or the end has none.
                if (s_[i_] == close || s_[i_] == ')' || s_[i_] == ']' || s_[i_] == 0)
                    fail("operator without an operand");
                continue;
            }
            const double v = item();
            switch (op) {
            case '+': acc += v; break;
            case '*': acc *= v; break;
            case '/': acc /= v; break;
            default: acc = std::pow(acc, v); break;
            }
            // An operator serves one item only, so items standing side by side are added: xz001 is
            // x + z001.
            op = '+';
        }
        // A closing bracket is consumed, but the terminator is left in place, so that i_ stays
        // inside the text.
        if (close) ++i_;
        return acc;
    }

    double item() {
        const char c = s_[i_++];
        switch (c) {
        case 'z': {
            const int slot = digits(3);
            if (slot > 63) fail("slot out of range");
            return zahl_[slot];
        }
        case 'x': return x_;
        case 'p': {
            const int n = digits(2);
            // p01 to p06 read params_[0] to params_[5]. A null params_ is refused only once the
            // text names a parameter.
            if (n < 1 || n > 6 || !params_) fail("parameter");
            return params_[n - 1];
        }
        case '(': return level(')');
        case '[': return std::fabs(level(']'));
        case 's': {
            const int code = digits(2);
            double arg;
            // Without the second s the argument is just the next item: in s10x*z001 the sine takes
            // x alone, and level multiplies afterwards.
            if (s_[i_] == 's') {
                if (s_[i_ + 1] != '(') fail("argument bracket expected");
                i_ += 2;
                arg = level(')');
            } else {
                arg = item();
            }
            return apply(code, arg);
        }
        default: fail("unexpected character");
        }
    }

    double apply(int code, double a) const {
        switch (code) {
        case 5: return a > 0 ? 1.0 : a < 0 ? -1.0 : 0.0;
        case 10: return std::sin(a);
        case 11: return std::cos(a);
        case 12: return std::tan(a);
        case 13: return 1.0 / std::tan(a);
        case 15: return std::asin(a);
        case 16: return std::acos(a);
        case 17: return std::atan(a);
        // This inverse cotangent lies between 0 and pi and has no jump at 0: a = -1 gives 3*pi/4,
        // not -pi/4.
        case 18: return M_PI / 2 - std::atan(a);
        case 20: return std::log(a);
        case 21: return std::log10(a);
        case 30: return std::sinh(a);
        case 31: return std::cosh(a);
        case 32: return std::tanh(a);
        case 33: return 1.0 / std::tanh(a);
        case 35: return std::asinh(a);
        case 36: return std::acosh(a);
        case 37: return std::atanh(a);
        case 38: return 0.5 * std::log((1 + a) / (a - 1));
        default: fail("unknown function code");
        }
    }

    const char* s_;
    const double* zahl_;
    double x_;
    const double* params_;
    int i_ = 0;
};

} // namespace

double NotationValue(const char* notation, const double* zahl, double x, const double* params) {
    return Reader(notation, zahl, x, params).formula();
}
