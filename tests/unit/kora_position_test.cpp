// Where a refused formula is wrong, in the text as it was typed, and where every character
// of a translated notation was typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/kora_run.h"
#include "calc/ov_calc.h"
#include "notation/ov_kora.h"

namespace {

struct Tables {
    double zahl[kZahlSize] = {};
    double konst[kZahlSize] = {};
    Tables() { InitConst(zahl, konst); }
};

// A typed text and, drawn under it, the characters a user is shown (none: no place).
struct PlaceCase {
    std::string typed;
    std::string marks;
    int16_t code;
    int16_t stage;
};

std::string Repeated(const std::string& s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k)
        r += s;
    return r;
}

std::string MarkAt(int start, int length) {
    return std::string(start, ' ') + std::string(length, '^');
}

// The place as a user sees it: the typed text with the marks under it.
std::string Drawn(const std::string& typed, ov_text_span where) {
    std::string marks = where.start < 0 ? "" : MarkAt(where.start, where.length);
    return "\n" + typed + "\n" + marks;
}

// One row per way to fail; stage: 1 TranslateStr ... 12 TestStr.
// clang-format off
const PlaceCase kPlaces[] = {
    // EOT: the operator that ends the formula; a blank formula has no place.
    {"2*sin x+",
     "       ^",                 1, 2},
    {"   ",
     "",                         1, 12},
    // NUMEXP: the number up to its empty exponent, blanks inside.
    {"X + 3E -x",
     "    ^^^^",                 3, 4},
    // BRACKET: a ) with no (, or the outermost ( that is never closed.
    {"x*)",
     "  ^",                      4, 2},
    {"(x) + sin(x+(2x",
     "         ^",               4, 2},
    {"x ^ -(x)",
     "  ^^^^",                   7, 2},
    {"Sin X + c64",
     "        ^^^",              8, 4},
    // Function names: a name without an argument is shown whole, a letter that begins
    // no name alone; numbers and parameters before them are references by now.
    {"2 SIN |x|",
     "  ^^^",                    10, 9},
    {"s x",
     "^",                        10, 9},
    {"a + 2,5x - sinh",
     "           ^^^^",          10, 9},
    {"co",
     "^",                        11, 9},
    {"arccosh x",
     "^^^^^^",                   11, 9},
    {"c10*b*x^2 + 12,5 cos",
     "                 ^^^",     11, 9},
    {"x + tan",
     "    ^^^",                  12, 9},
    {"l",
     "^",                        20, 9},
    {"3 LN",
     "  ^^",                     20, 9},
    {"lo x",
     "^",                        21, 9},
    {"  lg",
     "  ^^",                     21, 9},
    {"arsin x",
     "^",                        22, 9},
    {"arcsgn(x)",
     "^^^",                      22, 9},
    {"3arc",
     " ^^^",                     22, 9},
    {"2 * SGN",
     "    ^^^",                  23, 9},
    // Bars: the one left open, the two of an empty pair, the one that crosses a bracket.
    {"|x| + |x",
     "      ^",                  50, 2},
    {"| |",
     "^^^",                      51, 2},
    {"(|x)|",
     "   ^",                     52, 2},
    {"|(x|)",
     "   ^",                     52, 2},
    // LENGTH: the first typed character that does not fit (as a form of the formula).
    {Repeated("+x^2", 40),       MarkAt(4 * 36 + 2, 1),   kErrLength, 4},
    {std::string(kStrMaxLen, 'x'), MarkAt(kStrMaxLen - 1, 1), kErrLength, 1},
    {std::string(254, ' ') + "x+1", MarkAt(kStrMaxLen, 1),  kErrLength, 1},
    // NUMBERS: the 64th number, whole.
    {Repeated("c10", 63) + "+12,5", MarkAt(3 * 63 + 1, 4), kErrNumbers, 4},
    // NUMRANGE: the number without its sign.
    {"x - 1E999",
     "    ^^^^^",                kErrNumRange, 4},
    // Characters: refused by the syntax test, or left over for the final test.
    {"x + sqrt(x)",
     "     ^",                   0x0171, 2},
    {"2 + Y",
     "    ^",                    0x0179, 2},
    {"|x[|",
     "  ^",                      0x015B, 2},
    {"xE2",
     " ^",                       0x0145, 12},
    {"x-h",
     " ^",                       0x012D, 12},
    {"2sin(x)^2 - |x| + 3,5E-2x + a*x^2 - c11*x/4 + cos(x)^2*e + h",
     "                                                           ^", 0x0168, 12},
    // Where two characters meet: both, with the blanks between them.
    {"x + +2",
     "  ^^^",                    0x0A2B, 2},
    {"--x",
     "^^",                       0x0B2D, 2},
    {"SIN * x",
     "  ^^^",                    0x0C6E, 2},
    {"(/x)",
     "^^",                       0x0D28, 2},
    {"x*^2",
     " ^^",                      0x0E2A, 2},
    {"|x+|",
     "  ^^",                     0x0F2B, 2},
    {"  ()",
     "  ^^",                     0x0F28, 2},
};
// clang-format on

TEST(TranslatePosition, EveryRefusalShowsItsPlaceInTheTypedText) {
    for (const PlaceCase& c : kPlaces) {
        SCOPED_TRACE(c.typed);
        Tables t;
        char out[kStrSize] = "+old";
        ov_translate_info info;
        std::memset(&info, 0x55, sizeof info);
        EXPECT_EQ(ov_TranslateStringAt(out, c.typed.c_str(), t.zahl, t.konst, &info), c.code);
        EXPECT_EQ(info.stage, c.stage) << ov_StageName(info.stage);
        EXPECT_EQ(Drawn(c.typed, info.where), "\n" + c.typed + "\n" + c.marks);
        EXPECT_STREQ(out, "+old");
        EXPECT_TRUE(std::all_of(std::begin(info.origin), std::end(info.origin),
                                [](int16_t o) { return o == -1; }));
        // The pipeline without the place says the same, and so do the stages called one
        // by one (they read at most 255 characters, so the longer text is left out).
        EXPECT_EQ(ov_TranslateString(out, c.typed.c_str(), t.zahl, t.konst), c.code);
        if (c.typed.size() > static_cast<size_t>(kStrMaxLen)) continue;
        const KoraRun run = RunStages(c.typed.c_str());
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.failed_stage + 1, c.stage);
    }
}

TEST(TranslatePosition, StageNamesAreTheStageFunctions) {
    const char* names[] = {"",
                           "TranslateStr",
                           "TestSyntax",
                           "TranslateLog",
                           "TranslateNumber",
                           "Translate10Exp",
                           "TranslateParameter",
                           "TranslateNegX",
                           "TranslateAddMul",
                           "TranslateFunction",
                           "TranslatePow",
                           "TranslateMulDiv",
                           "TestStr"};
    for (int16_t stage = 0; stage <= 12; ++stage)
        EXPECT_STREQ(ov_StageName(stage), names[stage]) << stage;
    EXPECT_STREQ(ov_StageName(13), "");
    EXPECT_STREQ(ov_StageName(-1), "");
}

// The notation of a typed text, with where each of its characters was typed.
struct Translated {
    std::string notation;
    ov_translate_info info;
};

Translated Translate(const std::string& typed) {
    Tables t;
    char out[kStrSize] = {};
    Translated r;
    EXPECT_EQ(ov_TranslateStringAt(out, typed.c_str(), t.zahl, t.konst, &r.info), 0) << typed;
    r.notation = out;
    return r;
}

// Where each occurrence of token in the notation was typed; -2 where the characters of
// one occurrence disagree.
std::vector<int> TypedAt(const Translated& t, const std::string& token) {
    std::vector<int> at;
    for (size_t k = t.notation.find(token); k != std::string::npos;
         k = t.notation.find(token, k + 1)) {
        int from = t.info.origin[k];
        for (size_t j = k; j < k + token.size(); ++j)
            if (t.info.origin[j] != from) from = -2;
        at.push_back(from);
    }
    return at;
}

TEST(TranslateOrigin, EveryCharacterOfAShortNotation) {
    // 2x - a: 2 at 0, x at 1, the minus at 3, a at 5. The leading sign was typed nowhere;
    // a z000* and its bracket stand for the minus, the implicit * for the factor it joins,
    // an inserted ( for the first character of what it encloses, a ) for the last.
    const Translated t = Translate("2x - a");
    ASSERT_EQ(t.notation, "+(z001*x)+((z000*p01))");
    const int16_t expected[] = {-1, 0, 0, 0, 0, 0, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 5, 5, 5, 5, 5};
    for (size_t k = 0; k < t.notation.size(); ++k)
        EXPECT_EQ(t.info.origin[k], expected[k]) << k << ": " << t.notation[k];
    EXPECT_EQ(t.info.origin[t.notation.size()], -1);
    EXPECT_EQ(t.info.stage, 0);
    EXPECT_EQ(t.info.where.start, -1);
    EXPECT_EQ(t.info.where.length, 0);
}

TEST(TranslateOrigin, ReferencesLandOnWhatTheyStandFor) {
    struct Case {
        const char* typed;
        const char* token;
        std::vector<int> at;
    } cases[] = {
        // 0 2, 1 sin, 5 x, 8 2, 10 the minus, 12 and 14 the bars, 13 x, 18 3,5E-2, 24 x
        {"2sin(x)^2 - |x| + 3,5E-2x", "z001", {0}},
        {"2sin(x)^2 - |x| + 3,5E-2x", "s10", {1}},
        {"2sin(x)^2 - |x| + 3,5E-2x", "x", {5, 13, 24}},
        {"2sin(x)^2 - |x| + 3,5E-2x", "z002", {8}},
        {"2sin(x)^2 - |x| + 3,5E-2x", "z000", {10}},
        {"2sin(x)^2 - |x| + 3,5E-2x", "[", {12}},
        {"2sin(x)^2 - |x| + 3,5E-2x", "]", {14}},
        {"2sin(x)^2 - |x| + 3,5E-2x", "z003", {18}},
        // 2 A, 6 2, 10 b, 16 c, 18 the minus before sin at 20, 24 a, 29 lg, 32 c11
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "p01", {2, 24}},
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "z001", {6}},
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "p02", {10}},
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "p03", {16}},
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "z000", {18}},
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "s10", {20}},
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "s21", {29}},
        {"  A*x^2 + b*x + c - sin(a) + lg c11", "z002", {32}},
        // A folded 3*10^5 is the 3; x-1 is a number -1 at its digit.
        {"3*10^5 x", "z001", {0}},
        {"x-1", "z000", {2}},
        {"arcosh(x)", "s36", {0}},
    };
    for (const Case& c : cases) {
        const Translated t = Translate(c.typed);
        EXPECT_EQ(TypedAt(t, c.token), c.at) << c.typed << " -> " << t.notation << ": " << c.token;
    }
}

bool OneOf(int c, const char* set) {
    return c != 0 && std::strchr(set, c) != nullptr;
}

// What a character of the notation means matches what was typed at its origin: x an x, a
// parameter its letter, a function code a letter, a number a digit, point, comma or c.
void ExpectOriginsMean(const std::string& typed) {
    const Translated t = Translate(typed);
    const std::string& n = t.notation;
    auto typed_at = [&](size_t k) {
        const int at = t.info.origin[k];
        EXPECT_TRUE(at >= 0 && at < static_cast<int>(typed.size())) << k;
        return at >= 0 && at < static_cast<int>(typed.size())
                   ? std::tolower(static_cast<unsigned char>(typed[at]))
                   : 0;
    };
    EXPECT_EQ(t.info.origin[0], -1);
    for (size_t k = 1; k < n.size(); ++k) {
        SCOPED_TRACE(typed + " -> " + n + " at " + std::to_string(k));
        EXPECT_NE(typed_at(k), ' ');
        if (n[k] == 'x') {
            EXPECT_EQ(typed_at(k), 'x');
        } else if (n[k] == 'p') {
            EXPECT_EQ(typed_at(k), 'a' + (n[k + 2] - '1'));
        } else if (n[k] == 's' && std::isdigit(static_cast<unsigned char>(n[k + 1]))) {
            EXPECT_TRUE(OneOf(typed_at(k), "aclst"));
        } else if (n[k] == 'z' && n.compare(k, 4, "z000") != 0) {
            EXPECT_TRUE(OneOf(typed_at(k), "0123456789.,c"));
        }
    }
}

TEST(TranslateOrigin, EveryCharacterComesFromWhatItMeans) {
    for (const char* typed :
         {"2sin(x)^2 - |x| + 3,5E-2x", "a*x^2+b*x+c", "x/-sin -cos x", "2^-sin -x^2-x", "(x)(x)2",
          "ARSINH -2^2", "x*+|x-2|", "-c10^2 + d/e - f", "2,5*10^-3 x"})
        ExpectOriginsMean(typed);
    // Formulas of any shape that translate.
    std::mt19937 rng(2024);
    const std::string alphabet = "()*+-/0123456789abcdefx|, ";
    int translated = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string typed;
        const int len = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i)
            typed += alphabet[rng() % alphabet.size()];
        Tables t;
        char out[kStrSize];
        if (ov_TranslateString(out, typed.c_str(), t.zahl, t.konst) != 0) continue;
        ExpectOriginsMean(typed);
        ++translated;
    }
    EXPECT_GT(translated, 100);
}

} // namespace

namespace {

// A token of the notation (its nth occurrence) and the characters of the typed text a
// user is shown for it.
struct SpanCase {
    std::string typed;
    std::string token;
    int occurrence;
    std::string marks;
};

// clang-format off
const SpanCase kSpans[] = {
    // Function codes: the whole name with its prefix, blanks inside, lg as typed.
    {"2 ARC SIN x",  "s15",  0, "  ^^^^^^^"},
    {"lg x + LOG x", "s21",  0, "^^"},
    {"lg x + LOG x", "s21",  1, "       ^^^"},
    {"sinh(x) + 1",  "s30",  0, "^^^^"},
    // Numbers without their sign, comma and exponent included; a constant; a number
    // -1 written as z000 its digit, a minus written as z000 the minus.
    {"x - 2,5E-3",   "z001", 0, "    ^^^^^^"},
    {"C11 * x",      "z001", 0, "^^^"},
    {"x-1",          "z000", 0, "  ^"},
    {"-x",           "z000", 0, "^"},
    // A folded a*10^b is its first number.
    {"3*10^5 x",     "z001", 0, "^"},
    // A parameter, x, a bar: the character.
    {"b + |x|",      "p02",  0, "^"},
    {"b + |x|",      "x",    0, "     ^"},
    {"b + |x|",      "[",    0, "    ^"},
    // A typed bracket is its character; one the translator wrote covers what it
    // encloses, also where that begins with a typed bracket or bar.
    {"(x)*2",        "(",    1, "^"},
    {"(x)*2",        "(",    0, "^^^^^"},
    {"|x|*2",        "(",    0, "^^^^^"},
    {"2x + 1",       "(",    0, "^^"},
    {"-x",           "(",    1, "^^"},
};
// clang-format on

TEST(TypedSpan, ATokenOfTheNotationIsMarkedWholeAsTyped) {
    for (const SpanCase& c : kSpans) {
        SCOPED_TRACE(c.typed + ": " + c.token);
        const Translated t = Translate(c.typed);
        size_t at = t.notation.find(c.token);
        for (int k = 0; k < c.occurrence && at != std::string::npos; ++k)
            at = t.notation.find(c.token, at + 1);
        ASSERT_NE(at, std::string::npos) << t.notation;
        const ov_text_span where = ov_TypedSpan(c.typed.c_str(), t.notation.c_str(), t.info.origin,
                                                static_cast<int16_t>(at));
        EXPECT_EQ(Drawn(c.typed, where), "\n" + c.typed + "\n" + c.marks) << t.notation;
    }
}

TEST(TypedSpan, APlaceNobodyTypedHasNoSpan) {
    const std::string typed = "2x + 1";
    const Translated t = Translate(typed);
    const auto size = static_cast<int16_t>(t.notation.size());
    // The leading sign, past the end, before the start, and without a map or texts.
    for (int16_t index : {int16_t(0), size, int16_t(size + 1), int16_t(-1), int16_t(300)}) {
        const ov_text_span where =
            ov_TypedSpan(typed.c_str(), t.notation.c_str(), t.info.origin, index);
        EXPECT_EQ(where.start, -1) << index;
        EXPECT_EQ(where.length, 0) << index;
    }
    EXPECT_EQ(ov_TypedSpan(typed.c_str(), t.notation.c_str(), nullptr, 1).start, -1);
    EXPECT_EQ(ov_TypedSpan(nullptr, t.notation.c_str(), t.info.origin, 1).start, -1);
    EXPECT_EQ(ov_TypedSpan(typed.c_str(), nullptr, t.info.origin, 1).start, -1);
}

// The first reference to a parameter in a translated notation, where the typed letter's
// place begins; none for a parameter the formula does not use.
TEST(ParameterAt, FirstReferenceOfEachParameter) {
    const struct {
        const char* typed;
        int16_t at[kParameterCount]; // of a to f
    } cases[] = {
        {"a*x^2+b*x+c", {2, 17, 24, -1, -1, -1}}, // +(p01*(x^z001))+(p02*x)+p03
        {"b*x+b", {-1, 2, -1, -1, -1, -1}},       // +(p02*x)+p02
        {"f+e x", {-1, -1, -1, -1, 6, 1}},        // +p06+(p05*x)
        {"x", {-1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        Tables t;
        char notation[kStrSize];
        ASSERT_EQ(ov_TranslateString(notation, c.typed, t.zahl, t.konst), 0) << c.typed;
        for (int16_t k = 0; k < kParameterCount; ++k)
            EXPECT_EQ(ov_ParameterAt(notation, static_cast<int16_t>(k + 1)), c.at[k])
                << c.typed << " " << notation << " parameter " << k + 1;
    }
}

} // namespace
