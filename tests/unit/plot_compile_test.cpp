// The one-call compile StrToFunction and the clearing operations. The compiles that may
// read parameters run in a child process with a standard input of their own, and the
// child reports what it saw on its standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/support/capture.h"
#include "tests/unit/vello_fixture.h"

namespace {

// Line ends as '/', so that the report is one line for the regular expression.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n') c = '/';
    return s;
}

class Compile : public VelloTest {
  protected:
    void SetUp() override {
        VelloTest::SetUp();
        bOptimization = 0;
    }
    void TearDown() override {
        bOptimization = 0;
        VelloTest::TearDown();
    }

    void Translate(const char* typed) {
        ASSERT_EQ(TranslateString(notation, typed, zahl.data(), konst.data(), 0), 0) << typed;
    }

    // StrToFunction on the notation; its printed text goes to out.
    int16_t Run(std::string& out) {
        int16_t r = -1;
        out = CaptureOutput([&] {
            r = StrToFunction(var.data(), 64, notation, zahl.data(), konst.data(),
                              parameter.data());
        });
        return r;
    }

    // In a child whose standard input holds input: the result, the printed text and y at
    // x = 2 on standard error.
    void ReportRun(const std::string& input) {
        StdinFrom(input);
        std::string out;
        const int16_t r = Run(out);
        const double y = r == 0 ? Eval(2.0) : 0.0;
        std::fprintf(stderr, "r=%d out=%s a=%g c=%g y=%g\n", r, OneLine(out).c_str(),
                     parameter[0].value, parameter[2].value, y);
        std::exit(0);
    }

    char notation[kStrSize] = {};
};

// The parameters c and a are asked for in the order a, c, each by its index.
TEST_F(Compile, PromptsForTheUsedParametersInOrder) {
    Translate("c*x+a");
    EXPECT_EXIT(ReportRun("5\n7\n"), testing::ExitedWithCode(0),
                "^r=0 out=/Parameter #0: Parameter #2:  a=5 c=7 y=19\n$");
}

TEST_F(Compile, NoParametersNoPrompt) {
    Translate("2x+1");
    // An empty input: a read would end the child before its report.
    EXPECT_EXIT(ReportRun(""), testing::ExitedWithCode(0), "^r=0 out=/ a=0 c=0 y=5\n$");
}

// A build error is printed and returned as 1 before any parameter is asked for.
TEST_F(Compile, BuildErrorWithoutPrompts) {
    std::snprintf(notation, sizeof notation, "+p01+s10");
    EXPECT_EXIT(ReportRun(""), testing::ExitedWithCode(0),
                "^r=1 out=Error: 003Ch StrToVar\\. Illegal SIN, COS, TAN, COT, LN, LOG/ a=0 "
                "c=0 y=0\n$");
}

// Without bOptimization the result is the sorted structure; with it, the structure
// optimised until a pass changes nothing, as the steps one by one make it.
TEST_F(Compile, OptimisesOnlyWhenTheHostAsks) {
    Translate("2*3*x+ln(c10)");
    ASSERT_EQ(Build(notation), 0);
    ASSERT_EQ(SortStruct(var.data()), 0);
    const auto sorted = var;
    const int nSorted = Elements();
    ASSERT_EQ(Optimize(), 0);
    const auto optimised = var;
    const int nOptimised = Elements();
    ASSERT_LT(nOptimised, nSorted);

    std::string out;
    for (int16_t opt : {0, 1}) {
        SCOPED_TRACE(opt);
        bOptimization = opt;
        var.fill(Vello_data{7, 7, 7, 7, 7, 7, 7, 7, 7.0});
        ASSERT_EQ(Run(out), 0);
        EXPECT_EQ(out, "\n");
        EXPECT_EQ(Elements(), opt ? nOptimised : nSorted);
        EXPECT_TRUE(SameRecords(var.data(), opt ? optimised.data() : sorted.data(), Elements()));
        EXPECT_NEAR(Eval(2.0), 12.0 + 1.0, 1e-9);
    }
}

// An optimiser error is printed and returned as 1; ln 0 is folded only when optimising.
TEST_F(Compile, OptimiserErrorIsReported) {
    Translate("x+ln 0");
    std::string out;
    EXPECT_EQ(Run(out), 0);
    bOptimization = 1;
    EXPECT_EQ(Run(out), 1);
    EXPECT_EQ(out, "\nError: 001Fh CALCLN.\n");
}

TEST_F(Compile, ClearStructZeroesEveryRecordOfTheArray) {
    var.fill(Vello_data{7, 7, 7, 7, 7, 7, 7, 7, 7.0});
    stf_ClearStruct(var.data(), 10);
    EXPECT_EQ(var[10].number, 7) << "records beyond Anzahl are left alone";
    stf_ClearStruct(var.data(), 64);
    for (const Vello_data& r : var) {
        const Vello_data zero{};
        EXPECT_TRUE(SameRecords(&r, &zero, 1));
    }
}

TEST_F(Compile, ClearZFStructPutsTheAccumulatorsToRest) {
    Translate("2(x+1)+sin(x)");
    Prepare(notation);
    const auto rest = var;
    ov_ClearZFStruct(var.data());
    EXPECT_TRUE(SameRecords(var.data(), rest.data(), Elements())) << "at rest: unchanged";

    for (int i = 0; i < Elements(); ++i)
        if (var[i].zf != 0) var[i].value = 5.0 + i;
    ov_ClearZFStruct(var.data());
    EXPECT_TRUE(SameRecords(var.data(), rest.data(), Elements()));
}

} // namespace
