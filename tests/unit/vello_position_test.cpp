// Where a formula that the optimiser refuses is wrong, in the text as it was typed, and
// the records' origins that lead there: the traced builder, sort and optimiser give the
// records the plain ones give, with each record's origin at the token that made it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "structure/ov_vello_trace.h"
#include "tests/support/formula_generator.h"
#include "tests/unit/vello_fixture.h"

namespace {

using Origin = std::array<int16_t, 64>;

// The typed text with the marks under it, as a user sees a place.
std::string Drawn(const std::string& typed, ov_text_span where) {
    std::string marks;
    if (where.start >= 0) marks = std::string(where.start, ' ') + std::string(where.length, '^');
    return "\n" + typed + "\n" + marks;
}

class VelloPosition : public VelloTest {
  protected:
    // Translated, built, its parameters set to values, sorted and optimised, all traced;
    // the optimiser's code.
    int16_t Run(const std::string& typed, const std::array<double, 6>& values = {}) {
        EXPECT_EQ(ov_TranslateStringAt(notation, typed.c_str(), zahl.data(), konst.data(), &info),
                  0);
        vello::Origins o(origin.data(), 64);
        EXPECT_EQ(vello::StrToStruct(var.data(), 64, notation, zahl.data(), o), 0);
        SetValues(var.data(), values);
        EXPECT_EQ(vello::SortStruct(var.data(), o), 0);
        int16_t r = 0;
        CaptureOutput([&] { r = vello::OptimizeStruct(var.data(), 64, konst.data(), o); });
        failed = o.failed();
        return r;
    }

    void SetValues(Vello_data* records, const std::array<double, 6>& values) {
        for (int k = 0; k < kParameterCount; ++k)
            parameter[k].value = values[k];
        GetParameter(records, parameter.data());
        SetParameter(records, parameter.data());
    }

    ov_text_span Place(const std::string& typed) const {
        return ov_TypedSpan(typed.c_str(), notation, info.origin, failed);
    }

    char notation[kStrSize] = {};
    ov_translate_info info{};
    Origin origin{};
    int16_t failed = -2;
};

struct RefusalCase {
    std::string typed;
    std::string marks;
    int16_t code;
    std::array<double, 6> values; // a to f
};

// clang-format off
const RefusalCase kRefusals[] = {
    // 30 CALCCOT: tan of the constant is 0, c11 - c11 only after two passes.
    {"cot 0",
     "^^^",                        30, {}},
    {"x + COT(C11 - c11)",
     "    ^^^",                    30, {}},
    // 31 CALCLN: of two ln only the failing one; a parameter before it; an ln whose
    // argument is another ln folded to 0; an ln bracket moved out through two brackets
    // before its argument has become 0.
    {"ln 0",
     "^^",                         31, {}},
    {"ln x + ln 0",
     "       ^^",                  31, {}},
    {"x+ln(2-2)",
     "  ^^",                       31, {}},
    {"a + ln 0",
     "    ^^",                     31, {2.0}},
    {"ln(ln 1)",
     "^^",                         31, {}},
    {"2 * ((LN(1+1+1-3)))",
     "      ^^",                   31, {}},
    // 32 CALCLOG: lg as typed.
    {"2*lg(1-1)",
     "  ^^",                       32, {}},
    {"LOG 0",
     "^^^",                        32, {}},
    // 33 to 38: the name with its prefix, blanks inside as typed.
    {"x * ARC SIN 2",
     "    ^^^^^^^",                33, {}},
    {"arccos(1,5)",
     "^^^^^^",                     34, {}},
    {"sinh x + coth(3*0)",
     "         ^^^^",              35, {}},
    {"arcosh 0,5",
     "^^^^^^",                     36, {}},
    {"ARTANH 1",
     "^^^^^^",                     37, {}},
    {"arcoth(0,5)",
     "^^^^^^",                     38, {}},
    // 40 CALCDIV: the divisor; a bracket that became 0 is its (, a number the whole
    // number, a function that gave 0 its name, a parameter its letter.
    {"2/0",
     "  ^",                        40, {}},
    {"x*2/(3-3)",
     "    ^",                      40, {}},
    {"x + 1/(3-3)",
     "      ^",                    40, {}},
    {"x/2/0",
     "    ^",                      40, {}},
    {"2/0,0E5",
     "  ^^^^^",                    40, {}},
    {"1/sin 0",
     "  ^^^",                      40, {}},
    {"x + 2/a",
     "      ^",                    40, {0.0}},
};
// clang-format on

TEST_F(VelloPosition, EveryOptimiserRefusalShowsItsPlaceInTheTypedText) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Run(c.typed, c.values), c.code);
        EXPECT_EQ(Drawn(c.typed, Place(c.typed)), "\n" + c.typed + "\n" + c.marks);
    }
}

TEST_F(VelloPosition, AnOptimisedFormulaHasNoPlace) {
    EXPECT_EQ(Run("ln 2 + sin(x) / 4"), 0);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(Place("ln 2 + sin(x) / 4").start, -1);
}

TEST_F(VelloPosition, WantOfMemoryHasNoPlace) {
    // A failure before it must not stay blamed after a step that fails for memory.
    ASSERT_EQ(ov_TranslateStringAt(notation, "x/(1-1)", zahl.data(), konst.data(), &info), 0);
    vello::Origins o(origin.data(), 64);
    ASSERT_EQ(vello::StrToStruct(var.data(), 64, "+s20z000", zahl.data(), o), 0); // ln -1
    EXPECT_EQ(vello::CalcConst(var.data(), konst.data(), o), 31);
    EXPECT_EQ(o.failed(), 1);
    ASSERT_EQ(vello::StrToStruct(var.data(), 64, notation, zahl.data(), o), 0);
    ASSERT_EQ(vello::SortStruct(var.data(), o), 0);
    const FailAllocation gone(1);
    uint16_t count = 0;
    EXPECT_EQ(vello::CalcOperation(var.data(), 64, &count, o), kErrMemory);
    EXPECT_EQ(o.failed(), -1);
}

// A group that takes its single member's place keeps the origin of the one that brings
// the function: the function of a refusal is found by where it was typed.
TEST_F(VelloPosition, AMergedRecordKeepsTheOriginOfItsFunction) {
    struct Case {
        const char* notation;
        std::vector<int16_t> origins; // of the records left, end marker -1
    } cases[] = {
        // +((s20s(x))): the ln group takes x and keeps its s at 3; the brackets at 2
        // and 1 then take the ln record, which brings its function and its origin.
        {"+((s20s(x)))", {3, -1}},
        // +x*(z001): the bracket takes the number, which brings no function: the (.
        {"+x*(z001)", {1, 3, -1}},
        // +s20s((x)): the inner bracket takes x and keeps its (; the ln group takes
        // that and keeps its s.
        {"+s20s((x))", {1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notation);
        Origin o{};
        o.fill(99);
        vello::Origins origins(o.data(), 64);
        ASSERT_EQ(vello::StrToStruct(var.data(), 64, c.notation, zahl.data(), origins), 0);
        ASSERT_EQ(vello::SortStruct(var.data(), origins), 0);
        uint16_t count = 0;
        do {
            count = 0;
            ASSERT_EQ(vello::CalcMoving(var.data(), 64, &count, origins), 0);
        } while (count != 0);
        ASSERT_EQ(Elements(), static_cast<int>(c.origins.size()));
        EXPECT_EQ(std::vector<int16_t>(o.begin(), o.begin() + Elements()), c.origins);
    }
}

TEST_F(VelloPosition, ASortThatFindsNoMemoryLeavesTheOriginsAlone) {
    vello::Origins o(origin.data(), 64);
    ASSERT_EQ(vello::StrToStruct(var.data(), 64, "+(z001*x)+s10s(x)", zahl.data(), o), 0);
    const Origin before = origin;
    const std::array<Vello_data, 64> records = var;
    const FailAllocation gone(1);
    EXPECT_EQ(vello::SortStruct(var.data(), o), kErrMemory);
    EXPECT_EQ(origin, before);
    EXPECT_TRUE(SameRecords(var.data(), records.data(), 6));
}

// The tokens of a notation that make a record, by where they begin: z, x, p, a function
// code with what it applies to (its s), ( and [.
std::map<int, char> RecordTokens(const std::string& n) {
    auto operand = [&](size_t i) -> size_t {
        if (n[i] == 'z') return 4;
        if (n[i] == 'p') return 3;
        return n[i] == 'x' ? 1 : 0;
    };
    std::map<int, char> tokens;
    for (size_t i = 0; i < n.size();) {
        const char c = n[i];
        if (c == 's' && std::isdigit(static_cast<unsigned char>(n[i + 1]))) {
            tokens[static_cast<int>(i)] = 's';
            i += 3;
            i += n[i] == 's' ? 2 : operand(i);
        } else if (operand(i) > 0 || c == '(' || c == '[') {
            tokens[static_cast<int>(i)] = c;
            i += std::max<size_t>(operand(i), 1);
        } else {
            ++i;
        }
    }
    return tokens;
}

int Code(const std::string& n, int16_t at, int digits) {
    return std::stoi(n.substr(static_cast<size_t>(at) + 1, static_cast<size_t>(digits)));
}

// Whether a record's origin is a token that can have made it: the function's code for
// a record with a function, the bracket of a group; for an operand its own token, the
// ( of a bracket that took its place, or for a folded constant its former function.
bool KindMatches(const Vello_data& r, const std::string& n, char token, int16_t at) {
    if (r.of == kOfAmount) return token == '[' && r.zf == 1;
    if (r.of != kOfStd) return token == 's' && Code(n, at, 2) == r.of;
    if (r.zf == 1) return token == '(';
    if (r.xf == 1) return token == 'x' || token == '(';
    if (r.pf != 0) return (token == 'p' && Code(n, at, 2) == r.pf) || token == '(';
    return token == 'z' || token == 'p' || token == 's' || token == '(';
}

// Every record but the end marker has its own origin at a token of its kind; the end
// marker has none. Straight from the builder (exact), every token has its record.
void ExpectOrigins(const Vello_data* records, const Origin& origin, const std::string& n,
                   bool bExact) {
    const std::map<int, char> tokens = RecordTokens(n);
    std::set<int> seen;
    int k = 0;
    for (; records[k].number != -1; ++k) {
        SCOPED_TRACE("record " + std::to_string(k) + " of " + n);
        const auto t = tokens.find(origin[k]);
        ASSERT_NE(t, tokens.end()) << origin[k];
        EXPECT_TRUE(KindMatches(records[k], n, t->second, origin[k])) << t->second;
        EXPECT_TRUE(seen.insert(origin[k]).second) << "two records from one token";
        if (bExact) {
            // A function code makes a group where a bracket or a power follows it.
            const char behind = t->second == 's' ? n[static_cast<size_t>(origin[k]) + 3] : 0;
            const bool bGroup =
                t->second == '(' || t->second == '[' || behind == 's' || behind == '^';
            EXPECT_EQ(records[k].zf == 1, bGroup);
        }
    }
    EXPECT_EQ(origin[k], -1);
    if (bExact) {
        EXPECT_EQ(seen.size(), tokens.size()) << n;
    }
}

// What the optimiser's code says failed: the function of 30 to 38, by the table of
// CalcConst's codes; for 40 a constant 0 that divides.
void ExpectBlamed(const Vello_data* records, const Origin& origin, int16_t code, int16_t at) {
    const std::map<int16_t, int16_t> function = {
        {30, kOfCot},  {31, kOfLn},     {32, kOfLog},    {33, kOfArcsin}, {34, kOfArccos},
        {35, kOfCoth}, {36, kOfArcosh}, {37, kOfArtanh}, {38, kOfArcoth},
    };
    int k = 0;
    while (records[k].number != -1 && origin[k] != at)
        ++k;
    ASSERT_NE(records[k].number, -1) << "no record has the blamed origin " << at;
    const Vello_data& r = records[k];
    if (code == kErrCalcDiv) {
        EXPECT_EQ(r.op, kOpDiv);
        EXPECT_EQ(r.value, 0.0);
        EXPECT_EQ(r.zf + r.xf + r.pf + r.of, 0);
    } else {
        EXPECT_EQ(r.of, function.at(code));
        EXPECT_EQ(r.zf, 0);
    }
}

TEST_F(VelloPosition, TracedOperationsGiveThePlainOnesRecordsWithOriginsOfTheirKind) {
    ov_test::FormulaGenerator gen(1789);
    int optimised = 0;
    std::map<int16_t, int> refused;
    for (int round = 0; round < 3000; ++round) {
        const std::string typed = gen.Next();
        SCOPED_TRACE(typed);
        char n[kStrSize];
        if (ov_TranslateStringAt(n, typed.c_str(), zahl.data(), konst.data(), &info) != 0) continue;
        std::array<Vello_data, 64> plain{};
        Origin o{};
        o.fill(77);
        vello::Origins origins(o.data(), 64);
        const int16_t built = StrToStruct(plain.data(), 64, n, zahl.data());
        ASSERT_EQ(vello::StrToStruct(var.data(), 64, n, zahl.data(), origins), built);
        if (built != 0) continue;
        ASSERT_TRUE(SameRecords(var.data(), plain.data(), Elements()));
        ExpectOrigins(var.data(), o, n, true);

        const std::array<double, 6> values = {0.0, 1.0, -1.0, 0.5, 2.0, 3.0};
        SetValues(plain.data(), values);
        SetValues(var.data(), values);
        ASSERT_EQ(SortStruct(plain.data()), 0);
        ASSERT_EQ(vello::SortStruct(var.data(), origins), 0);
        ASSERT_TRUE(SameRecords(var.data(), plain.data(), Elements()));
        ExpectOrigins(var.data(), o, n, true);

        int16_t r_plain = 0;
        int16_t r_traced = 0;
        CaptureOutput([&] {
            r_plain = OptimizeStruct(plain.data(), 64, konst.data());
            r_traced = vello::OptimizeStruct(var.data(), 64, konst.data(), origins);
        });
        ASSERT_EQ(r_traced, r_plain);
        ASSERT_TRUE(SameRecords(var.data(), plain.data(), Elements()));
        ExpectOrigins(var.data(), o, n, false);
        if (r_traced == 0) {
            EXPECT_EQ(origins.failed(), -1);
            ++optimised;
            continue;
        }
        ++refused[r_traced];
        ExpectBlamed(var.data(), o, r_traced, origins.failed());
    }
    // Most formulas come through; the refusals cover most of the codes.
    EXPECT_GT(optimised, 1000);
    EXPECT_GE(refused.size(), 6u);
}

} // namespace
