// Random formulas of the whole typed grammar, through translator, builder and evaluator,
// against the reference reading of the typed text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "structure/ov_vello.h"
#include "tests/support/capture.h"
#include "tests/support/formula_generator.h"
#include "tests/support/formula_reference.h"

namespace {

// Both readings get these same six values: the reference takes the array itself, the built
// structure has them set through SetParameter.
constexpr double kParams[6] = {1.5, -0.7, 2.25, 0.3, 3.1, -2.4};
// The points cover both signs and hit 0 and +-1 exactly, where functions such as ln, 1/x and
// artanh have the edges of their domains.
constexpr double kXs[] = {-2.6, -1.0, -0.35, 0.0, 0.5, 1.0, 2.0, 3.3};
using ov_test::FormulaGenerator;

std::string Describe(const std::string& typed, const char* notation, double x,
                     const ReferenceResult& ref, double y, int16_t bDomain) {
    // 17 significant digits identify a double exactly, so a reported value can be compared to the
    // last bit. The reference's value and scale are printed only for status value.
    std::ostringstream o;
    o.precision(17);
    o << "\"" << typed << "\" -> " << notation << " at x = " << x << ": reference "
      << StatusName(ref.status);
    if (ref.status == ReferenceStatus::value)
        o << " " << ref.value << " (scale " << ref.scale << ")";
    o << ", system " << y << (bDomain ? " undefined" : "");
    return o.str();
}

TEST(FormulaProperty, StructuresAgreeWithTheTypedFormula) {
    std::array<double, 64> zahl{}, konst{};
    InitConst(zahl.data(), konst.data());
    std::array<Vello_data, 64> var{};
    // The fixed seed gives the same draws on each run, so a reported formula comes up again when
    // the test is repeated.
    FormulaGenerator gen(20240611);
    constexpr int kDraws = 6000;
    constexpr int kShown = 40;
    int translated = 0, built = 0, compared = 0, undefinedChecked = 0;
    std::vector<std::string> failures;
    CaptureOutput([&] { // the math-error hook prints
        for (int n = 0; n < kDraws; ++n) {
            const std::string typed = gen.Next();
            char notation[kStrSize];
            // Only the status and message of this reading are used. Whether a text is a formula
            // does not depend on x, so 0.0 serves as well as any other point.
            const ReferenceResult parsed = FormulaReference(typed, 0.0, kParams, konst.data());
            if (TranslateString(notation, typed.c_str(), zahl.data(), konst.data(), 0) != 0) {
                // Every draw is a formula of the grammar, far below the capacity limits.
                if (parsed.status != ReferenceStatus::not_a_formula)
                    failures.push_back("\"" + typed + "\" does not translate");
                continue;
            }
            ++translated;
            if (parsed.status == ReferenceStatus::not_a_formula) {
                failures.push_back("\"" + typed + "\" -> " + notation + " translates, but " +
                                   parsed.message);
                continue;
            }
            const int16_t rc = StrToStruct(var.data(), 64, notation, zahl.data());
            // Such a formula is dropped without a failure, but it is not counted as built either,
            // so the minimum for built at the end limits how many can go this way.
            if (rc == kErrRecords) continue; // more records than the 64 this test gives
            if (rc != 0) {
                failures.push_back("\"" + typed + "\" -> " + notation +
                                   " does not build: " + std::to_string(rc));
                continue;
            }
            ++built;
            if (SortStruct(var.data()) != 0) {
                failures.push_back("\"" + typed + "\" does not sort");
                continue;
            }
            // Zeroed afresh for each formula, so nothing carries over from the one before.
            parameter_data parameter[6] = {};
            for (int k = 0; k < 6; ++k)
                parameter[k].value = kParams[k];
            GetParameter(var.data(), parameter);
            SetParameter(var.data(), parameter);
            for (double x : kXs) {
                const ReferenceResult ref = FormulaReference(typed, x, kParams, konst.data());
                // Cleared before each evaluation, so that a fault at one x cannot be taken for a
                // fault at the next.
                bDomainGLOBAL = 0;
                // -1 is neither of the values tested below, so an evaluator that left bDomain
                // unwritten would fail for a value as well as for an undefined point.
                int16_t bDomain = -1, bPaint = -1;
                double y = 0.0;
                ov_CalcX(var.data(), x, &y, {&bDomain, &bPaint}, konst.data());
                // Stays true for overflow and boundary: those points are evaluated but neither
                // judged nor counted.
                bool ok = true;
                if (ref.status == ReferenceStatus::value) {
                    ++compared;
                    ok = bDomain == 0 && ReferenceAgrees(ref, y);
                } else if (ref.status == ReferenceStatus::undefined) {
                    ++undefinedChecked;
                    // Where the reference is undefined only the flag counts; y may be anything.
                    ok = bDomain == 1;
                }
                if (!ok) {
                    failures.push_back(Describe(typed, notation, x, ref, y, bDomain));
                    break; // one report for each formula
                }
            }
        }
    });
    // The flag is global, so it is put back for the tests that run after this one.
    bDomainGLOBAL = 0;
    // The shortest formulas show a fault most plainly.
    std::stable_sort(
        failures.begin(), failures.end(),
        [](const std::string& l, const std::string& r) { return l.size() < r.size(); });
    for (std::size_t k = 0; k < failures.size() && k < kShown; ++k)
        ADD_FAILURE() << failures[k];
    // Counts every failure, including those beyond the 40 printed.
    EXPECT_EQ(failures.size(), 0u)
        << "formulas that disagree (the " << kShown << " shortest shown)";
    // Enough of the draws must reach every check.
    EXPECT_GT(translated, 9 * kDraws / 10);
    EXPECT_GT(built, 9 * kDraws / 10);
    // 6000 draws at 8 points give at most 48000 evaluations. More than 18000 must be compared as
    // values and more than 3000 as domain faults, or the test could pass by skipping nearly
    // everything.
    EXPECT_GT(compared, 3 * kDraws);
    EXPECT_GT(undefinedChecked, kDraws / 2);
    std::printf("%d drawn, %d translated, %d built, %d values and %d domain faults compared\n",
                kDraws, translated, built, compared, undefinedChecked);
}

// Texts just beside the grammar: neither the reference nor the system takes them. Bars
// and brackets that cross are refused by the syntax test with the builder's code (52).
TEST(FormulaProperty, NearMissesAreNoFormulas) {
    std::array<double, 64> zahl{}, konst{};
    std::array<Vello_data, 64> var{};
    InitConst(zahl.data(), konst.data());
    const char* const texts[] = {
        "--x",     "+-x",       "2+-3",    "x-+x",  "x^+-x",       "||x||", "||",    "x^-(x)",
        "sin |x|", "sin sin x", "sin^2 x", "c64",   "2E",          "3E-x",  "3E+x",  "3E.",
        "3E.5",    "xE2",       "3arc",    "x*arc", "arcarctan 5", "(|x)|", "|(x|)", "x)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FormulaReference(text, 0.5, kParams, konst.data()).status,
                  ReferenceStatus::not_a_formula);
        char notation[kStrSize];
        // A refusal by either stage is enough. Only a text that the translator accepts goes on to
        // the builder, which must then return an error.
        if (TranslateString(notation, text, zahl.data(), konst.data(), 0) != 0) continue;
        EXPECT_NE(StrToStruct(var.data(), 64, notation, zahl.data()), 0)
            << "translates to " << notation << " and builds";
    }
}

} // namespace
