// The batch evaluator ov_CalcXs against the same x evaluated by ov_CalcX one call after
// the other: results bit for bit, flags, bDomainGLOBAL and the structure afterwards, and
// the printed math-error lines (in any order).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calc/ov_calc_block.h"
#include "tests/support/capture.h"
#include "tests/support/formula_generator.h"
#include "tests/unit/vello_fixture.h"

namespace {

constexpr double kParams[6] = {1.5, -0.7, 2.25, 0.3, 3.1, -2.4};
constexpr double kUnset = -12345.678; // in y before a run: shows what was not written
constexpr int16_t kUnsetFlag = -7;

// What a run over the x leaves behind.
struct Outcome {
    std::vector<double> y;
    std::vector<int16_t> bDomain, bPaint;
    int16_t global = 0;
    std::vector<Vello_data> records;
    std::vector<std::string> lines; // sorted
};

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The host's flags at the start of a run.
struct Host {
    int16_t global;
    int16_t ext;
};

enum class Way { oneByOne, batch };

// Evaluates x[0] to x[n - 1] on a copy of the records, one call after the other or in one
// batch.
Outcome Evaluate(Way way, const std::vector<Vello_data>& records, const std::vector<double>& x,
                 int n, Host host, const double* konst) {
    Outcome o;
    o.records = records;
    o.y.assign(static_cast<std::size_t>(n), kUnset);
    o.bDomain.assign(static_cast<std::size_t>(n), kUnsetFlag);
    o.bPaint.assign(static_cast<std::size_t>(n), kUnsetFlag);
    bDomainGLOBAL = host.global;
    bExtPaint = host.ext;
    const std::string out = CaptureOutput([&] {
        if (way == Way::batch) {
            ov_CalcXs(o.records.data(), x.data(), o.y.data(), o.bDomain.data(), o.bPaint.data(), n,
                      konst);
            return;
        }
        for (int j = 0; j < n; ++j)
            ov_CalcX(o.records.data(), x[j], &o.y[j], {&o.bDomain[j], &o.bPaint[j]}, konst);
    });
    o.global = bDomainGLOBAL;
    o.lines = SortedLines(out);
    bDomainGLOBAL = 0;
    bExtPaint = 0;
    return o;
}

// Bit for bit, signed zeros included, but NaN: the arithmetic makes NaNs of one sign,
// libm hands some back with the other, and where two NaNs meet in an addition or a
// multiplication the sign of the result is that of the operand that the compiler put
// first, which the code does not fix, in ov_CalcX as in the batch.
bool SameY(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// The first element where the two runs differ, or an empty text.
std::string Difference(const Outcome& a, const Outcome& b) {
    std::ostringstream o;
    o.precision(17);
    for (std::size_t j = 0; j < a.y.size(); ++j) {
        if (!SameY(a.y[j], b.y[j])) o << "y[" << j << "] " << a.y[j] << " vs " << b.y[j] << "; ";
        if (a.bDomain[j] != b.bDomain[j])
            o << "bDomain[" << j << "] " << a.bDomain[j] << " vs " << b.bDomain[j] << "; ";
        if (a.bPaint[j] != b.bPaint[j])
            o << "bPaint[" << j << "] " << a.bPaint[j] << " vs " << b.bPaint[j] << "; ";
        if (!o.str().empty()) return o.str();
    }
    if (a.global != b.global) o << "bDomainGLOBAL " << a.global << " vs " << b.global << "; ";
    if (a.records.size() != b.records.size() ||
        std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(Vello_data)) != 0)
        o << "the structures differ afterwards; ";
    if (a.lines != b.lines)
        o << a.lines.size() << " vs " << b.lines.size() << " math-error lines, or other ones; ";
    return o.str();
}

// Special x: zeros of both signs, the bounds of the domains, the overflow of sinh, the
// loss of the trigonometric functions, a subnormal, the infinities and NaN.
std::vector<double> SpecialXs() {
    const double inf = std::numeric_limits<double>::infinity();
    return {0.0,    -0.0,  1.0,    -1.0,
            0.5,    -0.5,  2.0,    -2.0,
            1e-310, 710.0, -710.0, 1e3,
            -1e3,   1e9,   -1e9,   1e300,
            -1e300, inf,   -inf,   std::numeric_limits<double>::quiet_NaN(),
            3.3,    -2.6,  0.25,   1.5707963267948966};
}

// n x: the special ones and random ones, in random order.
std::vector<double> RandomXs(std::mt19937& rng, int n) {
    std::vector<double> x = SpecialXs();
    std::uniform_real_distribution<double> unit(-4.0, 4.0), exponent(-3.0, 12.0);
    while (static_cast<int>(x.size()) < n) {
        switch (rng() % 4) {
        case 0: x.push_back(static_cast<double>(static_cast<int>(rng() % 11) - 5)); break;
        case 1: x.push_back((rng() % 2 ? -1.0 : 1.0) * std::pow(10.0, exponent(rng))); break;
        default: x.push_back(unit(rng)); break;
        }
    }
    std::shuffle(x.begin(), x.end(), rng);
    x.resize(static_cast<std::size_t>(n));
    return x;
}

class Batch : public VelloTest {
  protected:
    void SetUp() override {
        VelloTest::SetUp();
        for (int k = 0; k < kParameterCount; ++k)
            parameter[k].value = kParams[k];
    }

    std::vector<Vello_data> Records() const {
        return std::vector<Vello_data>(var.begin(), var.begin() + Elements());
    }

    // The block size that the batch takes for the records; 0 when it calls ov_CalcX.
    static int Lanes(const std::vector<Vello_data>& records) {
        ovp_Program p;
        return cb_Compile(records.data(), p) ? p.lanes : 0;
    }

    // Both ways over the same x; returns the calls' outcome.
    Outcome ExpectSame(const std::vector<Vello_data>& records, const std::vector<double>& x, int n,
                       Host host, const std::string& what) {
        const Outcome calls = Evaluate(Way::oneByOne, records, x, n, host, konst.data());
        const Outcome batch = Evaluate(Way::batch, records, x, n, host, konst.data());
        const std::string d = Difference(calls, batch);
        EXPECT_EQ(d, "") << what << ", n = " << n << ", bDomainGLOBAL " << host.global
                         << ", bExtPaint " << host.ext;
        return calls;
    }
};

// Thousands of random formulas, unoptimised and optimised, at special and random x, with
// either value of the host's flags, over one to three blocks.
TEST_F(Batch, AgreesWithCallsOneByOneOnRandomFormulas) {
    ov_test::FormulaGenerator gen(7321);
    std::mt19937 rng(99);
    constexpr int kDraws = 2000;
    int structures = 0, blockwise = 0, withErrors = 0, errorsAfterTheFirst = 0, withGaps = 0;
    for (int draw = 0; draw < kDraws && !HasFailure(); ++draw) {
        const std::string typed = gen.Next();
        for (bool optimise : {false, true}) {
            if (!Ready(typed, optimise)) continue;
            const std::vector<Vello_data> records = Records();
            ++structures;
            const int lanes = Lanes(records);
            if (lanes > 0) ++blockwise;
            const int block = lanes > 0 ? lanes : kBlockLanes;
            const int n = draw % 8 == 0 ? 2 * block + 5 : block + 9;
            const std::vector<double> x = RandomXs(rng, n);
            const Host host{static_cast<int16_t>(rng() % 4 == 0), static_cast<int16_t>(rng() % 2)};
            const std::string what = "\"" + typed + "\"" + (optimise ? " optimised" : "");
            const Outcome calls = ExpectSame(records, x, n, host, what);
            const int shorter[] = {1, block - 1, block, block + 1,
                                   1 + static_cast<int>(rng() % static_cast<uint32_t>(n))};
            ExpectSame(records, x, shorter[rng() % 5], host, what);
            // How much of the ground the draws cover.
            if (host.global == 0 && calls.global != 0) {
                ++withErrors;
                if (calls.bDomain[0] == 0) ++errorsAfterTheFirst;
            }
            if (std::count(calls.bDomain.begin(), calls.bDomain.end(), 1) > 0) ++withGaps;
        }
    }
    EXPECT_GT(structures, 3 * kDraws / 2);
    EXPECT_GT(blockwise, structures * 99 / 100);
    EXPECT_GT(withErrors, structures / 10);
    EXPECT_GT(errorsAfterTheFirst, structures / 20);
    EXPECT_GT(withGaps, structures / 3);
    std::printf("%d structures, %d block by block, %d with math errors (%d after the first x), "
                "%d with undefined points\n",
                structures, blockwise, withErrors, errorsAfterTheFirst, withGaps);
}

// The flags of a few formulas worked out by hand: a math error marks its element and
// every later one, a domain failure only its own; bPaint only with bExtPaint.
TEST_F(Batch, FlagsOfDomainFailuresAndMathErrors) {
    const struct {
        const char* typed;
        bool optimise;
        std::vector<double> x;
        std::vector<int16_t> bDomain; // with bDomainGLOBAL 0 at the start
        std::vector<int16_t> bPaint;  // with bExtPaint set
        int16_t global;               // bDomainGLOBAL afterwards
    } cases[] = {
        // Outside -1 to 1 the test fails, at a pole, without a report.
        {"artanh x", false, {0.5, 1.0, -0.5, -2.0, 0.3}, {0, 1, 0, 1, 0}, {0, 1, 0, 1, 0}, 0},
        // sinh(1000) overflows: the report marks it and every later element.
        {"sinh(1000x)", false, {0.5, 1.0, -0.5, 0.3}, {0, 1, 1, 1}, {0, 0, 0, 0}, 1},
        // POW of 0 by -2 goes to pow, which reports the pole.
        {"x^-2", false, {2.0, 0.0, 1.0}, {0, 1, 1}, {0, 0, 0}, 1},
        // Multiplied out (EXN), 0 fails the test without a report.
        {"x^-2", true, {2.0, 0.0, 1.0}, {0, 1, 0}, {0, 0, 0}, 0},
        {"sinh(1000x)", true, {0.1, 0.5, 1.0, 0.2}, {0, 0, 1, 1}, {0, 0, 0, 0}, 1},
        {"ln x", true, {1.0, 0.0, 2.0, -1.0}, {0, 1, 0, 1}, {0, 1, 0, 1}, 0},
        {"1/x", true, {1.0, 0.0, 2.0}, {0, 1, 0}, {0, 1, 0}, 0},
        {"0/x", true, {1.0, 0.0, 2.0}, {0, 1, 0}, {0, 0, 0}, 0},
        {"x^0", false, {1.0, 0.0, 2.0}, {0, 1, 0}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(Ready(c.typed, c.optimise));
        ASSERT_GT(Lanes(Records()), 0) << "the batch must take it block by block";
        const int n = static_cast<int>(c.x.size());
        for (int16_t ext : {0, 1}) {
            const Outcome calls = ExpectSame(Records(), c.x, n, {0, ext}, c.typed);
            EXPECT_EQ(calls.bDomain, c.bDomain);
            EXPECT_EQ(calls.bPaint, ext ? c.bPaint : std::vector<int16_t>(c.x.size(), 0));
            EXPECT_EQ(calls.global, c.global);
            // Raised at the start, it marks every element and stays.
            const Outcome raised = ExpectSame(Records(), c.x, n, {1, ext}, c.typed);
            EXPECT_EQ(raised.bDomain, std::vector<int16_t>(c.x.size(), 1));
            EXPECT_EQ(raised.global, 1);
        }
    }
}

// The first math error on either side of a block boundary, and in the last, short block.
TEST_F(Batch, FirstMathErrorAtTheBlockBoundaries) {
    ASSERT_TRUE(Ready("sinh(1000x)", false)); // overflows from x = 0.72 on
    const int lanes = Lanes(Records());
    ASSERT_GT(lanes, 1);
    const int n = 2 * lanes + 3;
    for (int at : {0, lanes - 1, lanes, lanes + 1, 2 * lanes, n - 1}) {
        std::vector<double> x(static_cast<std::size_t>(n), 0.5);
        x[static_cast<std::size_t>(at)] = -2.0;
        const int later = at + 1 + (n - at) / 2; // a second report, where there is room
        if (later < n) x[static_cast<std::size_t>(later)] = 3.0;
        const Outcome calls = ExpectSame(Records(), x, n, {0, 0}, "error at " + std::to_string(at));
        for (int j = 0; j < n; ++j)
            ASSERT_EQ(calls.bDomain[j], j >= at ? 1 : 0) << "at " << at << ", j = " << j;
        EXPECT_EQ(calls.lines.size(), later < n ? 2u : 1u);
    }
}

// sin and cos of one x from one call: in blocks whose x all lie in the functions' quiet
// range, and in blocks where one x beyond it (1e9, infinity, NaN) stops the shared calls,
// at the block's start, within it and at its end; cos before sin, a second sin, and cos
// of another argument beside them.
TEST_F(Batch, SinAndCosOfOneXFromOneCall) {
    const char* const formulas[] = {"sin(x)*cos(x)/(1+x^2)", "cos x-sin x", "sin x+cos(2x)+cos x",
                                    "sin(x)^2+cos(x)^2+sin x", "ln(cos x)/sin x"};
    std::mt19937 rng(31);
    for (const char* typed : formulas) {
        for (bool optimise : {false, true}) {
            ASSERT_TRUE(Ready(typed, optimise));
            const std::vector<Vello_data> records = Records();
            const int lanes = Lanes(records);
            ASSERT_GT(lanes, 2) << typed;
            const int n = 2 * lanes + 5;
            std::uniform_real_distribution<double> quiet(-7.0, 7.0);
            for (double beyond : {1e9, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), 0.5}) {
                for (int at : {0, lanes / 2, lanes - 1, lanes + 3}) {
                    std::vector<double> x(static_cast<std::size_t>(n));
                    for (double& v : x)
                        v = quiet(rng);
                    x[static_cast<std::size_t>(at)] = beyond;
                    for (int16_t ext : {0, 1})
                        ExpectSame(records, x, n, {0, ext},
                                   std::string(typed) + " at " + std::to_string(at));
                }
            }
            ExpectSame(records, RandomXs(rng, n), n, {0, 0}, typed);
        }
    }
}

// POW by a constant exponent that is not whole takes the C library's pow alone where the
// base lies where the power is normal: at the ends of that range and beyond them, where
// the power underflows or overflows and is reported, as the calls one by one.
TEST_F(Batch, PowersAtTheEndsOfTheNormalRange) {
    for (double e : kPowerEndExponents) {
        Numbers({e});
        ASSERT_EQ(Build("+(x^z001)"), 0);
        ASSERT_EQ(SortStruct(var.data()), 0);
        std::vector<double> x = PowerEndBases(e);
        x.push_back(2.0);
        const int n = static_cast<int>(x.size());
        for (int16_t ext : {0, 1})
            ExpectSame(Records(), x, n, {0, ext}, "x^" + std::to_string(e));
        // One x a call: every x from a clear bDomainGLOBAL.
        for (double v : x)
            ExpectSame(Records(), {v}, 1, {0, 0}, "x^" + std::to_string(e) + " at one x");
    }
}

TEST_F(Batch, NothingHappensForNoElements) {
    ASSERT_TRUE(Ready("sinh(1000x)", true));
    const std::vector<Vello_data> before = Records();
    double x = 1.0, y = kUnset;
    int16_t d = kUnsetFlag, p = kUnsetFlag;
    for (int16_t global : {0, 1}) {
        for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()}) {
            bDomainGLOBAL = global;
            const std::string out =
                CaptureOutput([&] { ov_CalcXs(var.data(), &x, &y, &d, &p, n, konst.data()); });
            EXPECT_EQ(out, "");
            EXPECT_EQ(bDomainGLOBAL, global);
            EXPECT_EQ(y, kUnset);
            EXPECT_EQ(d, kUnsetFlag);
            EXPECT_EQ(p, kUnsetFlag);
            EXPECT_EQ(std::memcmp(var.data(), before.data(), before.size() * sizeof(Vello_data)),
                      0);
        }
    }
    bDomainGLOBAL = 0;
}

// Large n over a structure with many accumulators at a time (the brackets of a product),
// whose blocks are shorter.
TEST_F(Batch, ManyBlocksOfAStructureWithManyGroups) {
    ASSERT_TRUE(Ready("(x+1)(x-2)(x+3)(x-4)(x+5)(x-6)(x+7)(x-8)(x+9)(x-1)(x+2)(x-3)(x+4)(x-5)"
                      "/(x+6)(x-7)(x+8)(x-9)",
                      false));
    const std::vector<Vello_data> records = Records();
    const int lanes = Lanes(records);
    ASSERT_GT(lanes, 0);
    ASSERT_LT(lanes, kBlockLanes);
    std::mt19937 rng(5);
    const int n = 20 * lanes + 7;
    for (int16_t ext : {0, 1})
        ExpectSame(records, RandomXs(rng, n), n, {0, ext}, "many groups");
}

// Structures whose first call differs from the next ones: the batch calls ov_CalcX for
// them. Each is first shown to be such a case.
TEST_F(Batch, StructuresThatEvaluationsChange) {
    const struct {
        const char* what;
        const char* typed; // 2x+3: 2 and x into the group 2, which goes to the end marker 4
        void (*change)(std::vector<Vello_data>& r);
        double x; // of every element
    } cases[] = {
        {"group not at rest", "2x+3", [](std::vector<Vello_data>& r) { r[2].value = 5.0; }, 1.5},
        // -0.0 + -0.0 is -0.0, but -0.0 + 0.0 is 0.0.
        {"end marker at -0.0", "x", [](std::vector<Vello_data>& r) { r.back().value = -0.0; },
         -0.0},
        // Into the constant 3, which keeps what it receives.
        {"target that is no group", "2x+3", [](std::vector<Vello_data>& r) { r[0].to = 3; }, 1.5},
    };
    for (const auto& c : cases) {
        const std::vector<double> x(40, c.x);
        ASSERT_TRUE(Ready(c.typed, false));
        std::vector<Vello_data> r = Records();
        ASSERT_GT(Lanes(r), 0);
        c.change(r);
        ASSERT_EQ(Lanes(r), 0) << c.what;
        const Outcome calls = ExpectSame(r, x, 40, {0, 1}, c.what);
        EXPECT_NE(std::memcmp(&calls.y[0], &calls.y[1], sizeof(double)), 0)
            << c.what << ": the first call must differ from the next one";
    }
}

TEST_F(Batch, StructuresTheBlockPathDoesNotTake) {
    std::vector<double> x = SpecialXs();
    const int n = static_cast<int>(x.size());
    // Unsorted: the group of 2x comes before its members.
    ASSERT_EQ(Build("+(z001*x)+x"), 0);
    ASSERT_EQ(Lanes(Records()), 0);
    ExpectSame(Records(), x, n, {0, 1}, "unsorted");
    // More records than a block takes: x added 600 times.
    std::vector<Vello_data> many(602);
    int16_t k = 0;
    while (k < 600)
        k = SetStruct(many.data(), k, 600, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0);
    SetStruct(many.data(), 600, 0, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0);
    many[600].number = -1;
    many.resize(601);
    ASSERT_EQ(Lanes(many), 0);
    const Outcome calls = ExpectSame(many, x, n, {0, 0}, "600 records");
    EXPECT_EQ(calls.y[2], 600.0); // x = 1
}

// y may be x itself; arrays that overlap otherwise get what the calls one by one give.
TEST_F(Batch, ArraysThatShareMemory) {
    ASSERT_TRUE(Ready("x*x+1", true));
    std::mt19937 rng(3);
    const int n = 300;
    const std::vector<double> x = RandomXs(rng, n + 1);
    auto oneByOne = [&](double* in, double* out, int16_t* d, int16_t* p) {
        for (int j = 0; j < n; ++j)
            ov_CalcX(var.data(), in[j], &out[j], {&d[j], &p[j]}, konst.data());
    };
    const struct {
        const char* what;
        int yAt; // y starts at x + yAt
    } cases[] = {{"in place", 0}, {"one further", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> a = x, b = x;
        std::vector<int16_t> da(n), pa(n), db(n), pb(n);
        oneByOne(a.data(), a.data() + c.yAt, da.data(), pa.data());
        ov_CalcXs(var.data(), b.data(), b.data() + c.yAt, db.data(), pb.data(), n, konst.data());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
        EXPECT_EQ(da, db);
        EXPECT_EQ(pa, pb);
    }
}

} // namespace
