// Sorting into evaluation order, and the parameters.
#include <cmath>

#include "tests/unit/vello_fixture.h"

namespace {

class Sort : public VelloTest {};

TEST_F(Sort, ExampleOrderAndTargets) {
    Numbers({2.0});
    ASSERT_EQ(Build("+(z001*x)+s10s(x)"), 0);
    ASSERT_EQ(SortStruct(var.data()), 0);
    ExpectRows({
        {3, 1, kOpAdd, kOfStd, 0, 0, 0, 2.0}, // old 1: the number 2.0
        {3, 1, kOpMul, kOfStd, 1, 0, 0, 0.0}, // old 2: x
        {4, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, // old 4: x in the sin bracket
        {5, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0}, // old 0: the bracket
        {5, 0, kOpAdd, kOfSin, 0, 0, 1, 0.0}, // old 3: the sin bracket
        kEnd,
    });
    for (double x : {-1.5, 0.25, 3.0}) {
        EXPECT_DOUBLE_EQ(Eval(x), 2.0 * x + std::sin(x));
        EXPECT_EQ(bDomain, 0);
    }
}

TEST_F(Sort, SortingASortedStructureChangesNothing) {
    Numbers({2.0, 3.0});
    ASSERT_EQ(Build("+(z001*(s10s(x+[x*z002])^z002))+((x))"), 0);
    ASSERT_EQ(SortStruct(var.data()), 0);
    const auto once = var;
    ASSERT_EQ(SortStruct(var.data()), 0);
    EXPECT_TRUE(SameRecords(var.data(), once.data(), Elements()));
    // Every record stands before the record it combines into.
    for (int i = 0; var[i].number != -1; ++i)
        EXPECT_GT(var[i].to, i) << i;
}

TEST_F(Sort, OnlyTheEndMarker) {
    ASSERT_EQ(Build(""), 0);
    ASSERT_EQ(SortStruct(var.data()), 0);
    ExpectRows({kEnd});
    for (parameter_data& p : parameter)
        p.flag = 1;
    EXPECT_EQ(GetParameter(var.data(), parameter.data()), 0);
    for (const parameter_data& p : parameter)
        EXPECT_EQ(p.flag, 0);
    EXPECT_EQ(SetParameter(var.data(), parameter.data()), 0);
}

TEST_F(Sort, HeapFailureLeavesTheStructureUnchanged) {
    ASSERT_EQ(Build("+(x*(x+x))+x"), 0);
    const auto built = var;
    for (int n : {1, 2}) {
        FailAllocation fail(n);
        EXPECT_EQ(SortStruct(var.data()), kErrMemory) << "allocation " << n;
        EXPECT_TRUE(SameRecords(var.data(), built.data(), 64));
    }
}

// Records marked for deletion have no place in the sorted order; whatever named them
// must still name a record of the structure.
TEST_F(Sort, MarkedRecordsAreDroppedAndTargetsStayInside) {
    ASSERT_EQ(Build("+(x*(x+x))+x"), 0); // 0 ( 1 x 2 ( 3 x 4 x 5 x 6 end
    var[2].prio = -1;                    // the inner bracket
    ASSERT_EQ(SortStruct(var.data()), 0);
    ASSERT_EQ(Elements(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(var[i].to, 0);
        EXPECT_LE(var[i].to, 5);
        EXPECT_NE(var[i].prio, -1);
    }
    EXPECT_EQ(var[0].to, 5); // an x of the dropped bracket now names the end marker
}

TEST_F(Sort, OneParameter) {
    ASSERT_EQ(Build("+p01"), 0);
    EXPECT_EQ(GetParameter(var.data(), parameter.data()), 1);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(parameter[k].flag, k == 0 ? 1 : 0) << k;
    parameter[0].value = 2.5;
    EXPECT_EQ(SetParameter(var.data(), parameter.data()), 1);
    EXPECT_EQ(var[0].value, 2.5);
    EXPECT_EQ(var[0].pf, 0);
    EXPECT_EQ(GetParameter(var.data(), parameter.data()), 0);
    EXPECT_EQ(SetParameter(var.data(), parameter.data()), 0);
}

TEST_F(Sort, TheSameParameterTwice) {
    ASSERT_EQ(Build("+p02*p02+p06"), 0);
    EXPECT_EQ(GetParameter(var.data(), parameter.data()), 1);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(parameter[k].flag, k == 1 || k == 5 ? 1 : 0) << k;
    parameter[1].value = -4.0;
    parameter[5].value = 0.5;
    EXPECT_EQ(SetParameter(var.data(), parameter.data()), 1);
    EXPECT_EQ(var[0].value, -4.0);
    EXPECT_EQ(var[1].value, -4.0);
    EXPECT_EQ(var[2].value, 0.5);
}

TEST_F(Sort, ParameterNumbersOutsideOneToSixAreIgnored) {
    ASSERT_EQ(Build("+x"), 0);
    var[0].pf = 7; // not from a build: the builder refuses such a reference
    EXPECT_EQ(GetParameter(var.data(), parameter.data()), 0);
    EXPECT_EQ(SetParameter(var.data(), parameter.data()), 0);
    EXPECT_EQ(var[0].pf, 7);
}

} // namespace
