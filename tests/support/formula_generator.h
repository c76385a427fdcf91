// A generator of random formulas of the whole typed grammar, for the property tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>

namespace ov_test {

// Function draws an index with Pick(20), so that number must change along with this list.
inline constexpr const char* kFunctions[] = {
    "sin",    "cos",    "tan",    "cot",    "sinh",   "cosh",   "tanh", "coth", "arcsin", "arccos",
    "arctan", "arccot", "arsinh", "arcosh", "artanh", "arcoth", "sgn",  "ln",   "log",    "lg"};

// The comma belongs here because Point writes it as a decimal mark too.
inline bool IsDigitOrPoint(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

// Draws formulas of the typed grammar. Numbers stay between 0.1 and 20 and exponents
// small, so that most values stay in range.
class FormulaGenerator {
  public:
    // The same seed gives the same formulas, provided that draws happen in a fixed order.
    explicit FormulaGenerator(uint32_t seed) : rng_(seed) {}

    std::string Next() {
        for (;;) {
            inBar_ = false;
            std::string s = Sum(0);
            // The limit applies before Dress, which may add up to three blanks, so a result can
            // have 63 characters. A rejected formula has still used up its random numbers.
            if (s.size() <= 60) return Dress(s);
        }
    }

  private:
    // The parts of a braced list are drawn from left to right, unlike the operands of +.
    static std::string Cat(std::initializer_list<std::string> parts) {
        std::string s;
        for (const std::string& p : parts)
            s += p;
        return s;
    }
    // A plain remainder rather than a standard distribution, whose results may differ between
    // libraries. n must be positive; the result runs from 0 to n - 1.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::string Sum(int depth) {
        std::string s;
        if (Chance(25)) s += Chance(50) ? "-" : "+";
        // One to three terms at the top, one or two inside brackets, bars or arguments, which
        // keeps nested parts short.
        const int terms = 1 + Pick(depth == 0 ? 3 : 2);
        for (int i = 0; i < terms; ++i) {
            if (i > 0) s += Chance(50) ? "+" : "-";
            s += Term(depth);
        }
        return s;
    }

    std::string Term(int depth) {
        std::string s = Factor(depth);
        const int more = Pick(depth < 2 ? 3 : 2);
        for (int i = 0; i < more; ++i) {
            const int op = Pick(10);
            // Of ten draws, three give *, three give / and four put the factors side by side.
            if (op < 6) {
                s += op < 3 ? "*" : "/";
                s += Signed(depth);
            } else {
                // Implicit multiplication, unless the two would run into one number or
                // the parameter c would become a constant.
                const std::string f = Factor(depth);
                // 2 and 3 become 2*3 instead of 23, and c before 12 becomes c*12 instead of the
                // constant c12.
                if ((IsDigitOrPoint(s.back()) || s.back() == 'c') && IsDigitOrPoint(f[0])) s += "*";
                s += f;
            }
        }
        return s;
    }

    // A factor after *, / or a function name, with its optional sign.
    std::string Signed(int depth) {
        const int k = Pick(10);
        if (k == 0) return "+" + Factor(depth);
        // Cat fixes the order of the two draws; with + the compiler could make either call first,
        // and one seed could give different formulas.
        if (k == 1) return Cat({"-", Number(), Powers(depth)});
        if (k == 2) return "-" + Factor(depth);
        return Factor(depth);
    }

    std::string Factor(int depth) { return Cat({Item(depth), Powers(depth)}); }

    std::string Powers(int depth) {
        std::string s;
        // No power in 75 of 100 cases, one in about 19 and a chain such as x^2^3 in about 6.
        const int n = Chance(75) ? 0 : (Chance(75) ? 1 : 2);
        for (int i = 0; i < n; ++i)
            s += "^" + Exponent(depth);
        return s;
    }

    std::string Exponent(int depth) {
        const int k = Pick(20);
        if (k < 2) return "-" + SmallNumber();
        if (k == 2) return "+" + SmallItem(depth);
        // The powers come after the negated item, so an exponent can itself carry a chain, as in
        // x^-a^2.
        if (k == 3) return Cat({"-", Negatable(depth), Powers(depth)});
        return SmallItem(depth);
    }

    // What a minus after ^ may negate: anything but a number or a bracket.
    std::string Negatable(int depth) {
        // From depth 2 on only the first three cases can be drawn, so nothing nests further.
        // Inside bars, case 3 falls through to a function.
        switch (Pick(depth >= 2 ? 3 : 5)) {
        case 0: return "x";
        case 1: return Parameter();
        case 2: return Constant();
        case 3:
            if (!inBar_) return Bars(depth);
            [[fallthrough]];
        default: return Function(depth);
        }
    }

    std::string SmallItem(int depth) {
        const int k = Pick(20);
        if (k < 10) return SmallNumber();
        if (k < 13) return "x";
        if (k < 15) return Parameter();
        // Ends the nesting for exponents, one level earlier than Item does.
        if (depth >= 2) return SmallNumber();
        if (k < 17) return "(" + Sum(depth + 1) + ")";
        if (k < 18 && !inBar_) return Bars(depth);
        return Function(depth);
    }

    std::string Item(int depth) {
        const int k = Pick(100);
        if (k < 28) return Number();
        if (k < 52) return "x";
        if (k < 62) return Parameter();
        if (k < 70) return Constant();
        // Together with the depth + 1 passed to each nested part, this bounds the recursion: at
        // depth 3 an item is a number, a name or x.
        if (depth >= 3) return "x";
        if (k < 80) return "(" + Sum(depth + 1) + ")";
        if (k < 87 && !inBar_) return Bars(depth);
        return Function(depth);
    }

    std::string Bars(int depth) {
        // Opening and closing bars look alike, so bars are not drawn inside bars, even through
        // brackets or a function between them. As they never nest, resetting to false on the way
        // out is enough; there is no outer state to restore.
        inBar_ = true;
        const std::string s = "|" + Sum(depth + 1) + "|";
        inBar_ = false;
        return s;
    }

    std::string Function(int depth) {
        std::string s = kFunctions[Pick(20)];
        const int k = Pick(10);
        // Arguments may stand without brackets, as in sin-2.5 or lnx. A minus takes a number or a
        // whole factor, while a plus goes on to the choices below.
        if (k < 2) return s + "-" + Number();
        if (k < 4) return s + "-" + Factor(depth + 1);
        if (k < 5) s += "+";
        switch (Pick(6)) {
        case 0: return s + Number();
        case 1: return s + Constant();
        case 2: return s + Parameter();
        case 3: return s + "x";
        default: return s + "(" + Sum(depth + 1) + ")";
        }
    }

    // One of a to f. This includes c, which Term must keep apart from a following digit.
    std::string Parameter() { return std::string(1, static_cast<char>('a' + Pick(6))); }

    std::string Constant() {
        // Half of the draws go to c10 and c11, the rest over c00 to c63. The slot has two digits
        // at most, so the text fits the buffer.
        const int slot = Chance(50) ? 10 + Pick(2) : Pick(64);
        char text[8];
        std::snprintf(text, sizeof text, "c%02d", slot);
        return text;
    }

    char Point() { return Chance(40) ? ',' : '.'; }

    std::string SmallNumber() {
        static const char* const kSmall[] = {"0", "1", "2", "3", "0.5", "1.5", "2.5", ".5"};
        std::string s = kSmall[Pick(8)];
        // Each point may turn into a comma, so 0.5 also appears as 0,5.
        for (char& c : s)
            if (c == '.') c = Point();
        return s;
    }

    std::string Number() {
        std::string s;
        switch (Pick(5)) {
        case 0:
        case 1: s = std::to_string(1 + Pick(20)); break;
        case 2:
            // The list holds several draws, so Cat is needed here to keep their order.
            s = Cat({std::to_string(Pick(10)), std::string(1, Point()), std::to_string(Pick(10)),
                     Chance(50) ? std::to_string(1 + Pick(9)) : ""});
            break;
        case 3: s = Cat({std::string(1, Point()), std::to_string(1 + Pick(9))}); break;
        default: {
            const int ex = Pick(3) - 1;
            // With exponent 1 the leading digit is held at 1, so the largest value is 1.9E1, or
            // 19. With exponent -1 it starts at 1E-1, or 0.1.
            s = std::to_string(1 + Pick(ex > 0 ? 1 : 9));
            if (Chance(50)) s += Cat({std::string(1, Point()), std::to_string(Pick(10))});
            s += "E";
            if (ex < 0)
                s += "-";
            else if (Chance(30))
                s += "+";
            s += std::to_string(ex < 0 ? -ex : ex);
            break;
        }
        }
        return s;
    }

    // Blanks anywhere and upper case letters, but for e, which would become the exponent
    // mark.
    std::string Dress(std::string s) {
        if (Chance(30)) {
            const int n = 1 + Pick(3);
            // The size is read again for each blank because s grows, and the + 1 allows a blank at
            // the very end. A blank may also split a number or a name.
            for (int i = 0; i < n; ++i)
                s.insert(static_cast<std::size_t>(Pick(static_cast<int>(s.size()) + 1)), " ");
        }
        if (Chance(15)) {
            // Subtracting 32 turns an ASCII small letter into its capital. Each letter is drawn
            // separately, so mixed forms such as sIn occur.
            for (char& c : s)
                if (c >= 'a' && c <= 'z' && c != 'e' && Chance(50)) c = static_cast<char>(c - 32);
        }
        return s;
    }

    std::mt19937 rng_;
    bool inBar_ = false;
};

} // namespace ov_test
