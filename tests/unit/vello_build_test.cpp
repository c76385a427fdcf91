// The structure builder.
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/unit/vello_fixture.h"

namespace {

// Checks how a formula in the internal notation becomes an array of linked records. A typical test
// loads the numbers that z001 and its successors stand for, has Build fill the fixture's var from
// a notation, and compares the rows up to the end marker. The numbers must be in place before
// Build, because their values are copied into the records. Other tests expect an error code
// instead, and look at what a failed build leaves in the array. Capacity is tested on arrays of
// exact size outside the fixture, and the last tests cover the single-record writer, the error
// texts and the listing names.
class Builder : public VelloTest {};

TEST_F(Builder, ExampleRecordByRecord) {
    Numbers({2.0});
    ASSERT_EQ(Build("+(z001*x)+s10s(x)"), 0);
    // A row's position is its record number, and its first value is the record that receives its
    // result. Rows 1 and 2 go to the bracket at 0, row 4 to the sine at 3, and both groups to 5,
    // the end marker. The second value is the bracket depth.
    ExpectRows({
        {5, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0}, // the bracket (z001*x)
        {0, 1, kOpAdd, kOfStd, 0, 0, 0, 2.0}, // z001
        {0, 1, kOpMul, kOfStd, 1, 0, 0, 0.0}, // *x
        {5, 0, kOpAdd, kOfSin, 0, 0, 1, 0.0}, // sin of the bracket (x)
        {3, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, // x
        kEnd,
    });
}

// The rows stand in record order, since their positions are what the first value of each row
// refers to.
struct BuildCase {
    const char* notation;
    std::vector<Row> rows; // end marker included
};

// Named after its notation in the test list.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << '"' << c.notation << '"';
}

class BuildCases : public VelloTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildCases, Records) {
    // z001 is 5 and z002 is 7, so the value column shows which number a record took.
    Numbers({5.0, 7.0});
    ASSERT_EQ(Build(GetParam().notation), 0);
    ExpectRows(GetParam().rows);
}

// In the last case the inner bracket is record 2: it goes to record 0 at depth 1, and its members
// 3 and 4 go to 2 at depth 2. A function written straight before x or a parameter needs no group:
// s20x is one record with kOfLn and the x flag. For p06 the record keeps the parameter's number 6,
// and its value stays 0.
INSTANTIATE_TEST_SUITE_P(
    Builder, BuildCases,
    ::testing::Values(
        BuildCase{"", {kEnd}}, BuildCase{"+x", {{1, 0, kOpAdd, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        // The first record is added whatever stands before it.
        BuildCase{"*z001", {{1, 0, kOpAdd, kOfStd, 0, 0, 0, 5.0}, kEnd}},
        BuildCase{"^x", {{1, 0, kOpAdd, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        BuildCase{
            "+[x]",
            {{2, 0, kOpAdd, kOfAmount, 0, 0, 1, 0.0}, {0, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        BuildCase{"+[x]*[x]",
                  {{4, 0, kOpAdd, kOfAmount, 0, 0, 1, 0.0},
                   {0, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0},
                   {4, 0, kOpMul, kOfAmount, 0, 0, 1, 0.0},
                   {2, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0},
                   kEnd}},
        BuildCase{
            "+s10s(x)",
            {{2, 0, kOpAdd, kOfSin, 0, 0, 1, 0.0}, {0, 1, kOpAdd, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        // The empty group is directly followed by x, whose MUL the end pass makes ADD.
        BuildCase{
            "+()*x",
            {{2, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0}, {2, 0, kOpAdd, kOfStd, 1, 0, 0, 0.0}, kEnd}},
        // A function group without members before its power keeps that POW.
        BuildCase{
            "+s10^z002",
            {{2, 0, kOpAdd, kOfSin, 0, 0, 1, 0.0}, {2, 0, kOpPow, kOfStd, 0, 0, 0, 7.0}, kEnd}},
        BuildCase{"+z001/s20x+p06^s05p02",
                  {{4, 0, kOpAdd, kOfStd, 0, 0, 0, 5.0},
                   {4, 0, kOpDiv, kOfLn, 1, 0, 0, 0.0},
                   {4, 0, kOpAdd, kOfStd, 0, 6, 0, 0.0},
                   {4, 0, kOpPow, kOfSgn, 0, 2, 0, 0.0},
                   kEnd}},
        BuildCase{"+(z001^(x/z002))",
                  {{5, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},
                   {0, 1, kOpAdd, kOfStd, 0, 0, 0, 5.0},
                   {0, 1, kOpPow, kOfStd, 0, 0, 1, 0.0},
                   {2, 2, kOpAdd, kOfStd, 1, 0, 0, 0.0},
                   {2, 2, kOpDiv, kOfStd, 0, 0, 0, 7.0},
                   kEnd}}));

TEST_F(Builder, TranslatorExample) {
    char notation[kStrSize];
    ASSERT_EQ(TranslateString(notation, "2sin(x)^2 - |x| + 3,5E-2x", zahl.data(), konst.data(), 0),
              0);
    // The translation has to run first: it writes the notation and also fills zahl, from which 2
    // and 0.035 reach the records.
    ASSERT_EQ(Build(notation), 0);
    // Thirteen records put the end marker at 13, the target of the three top-level groups. A
    // change in the number of records changes the first value of those rows too.
    ExpectRows({
        {13, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},   // (z001*(...))
        {0, 1, kOpAdd, kOfStd, 0, 0, 0, 2.0},    // z001
        {0, 1, kOpMul, kOfStd, 0, 0, 1, 0.0},    // *(s10s(x)^z002)
        {2, 2, kOpAdd, kOfSin, 0, 0, 1, 0.0},    // s10s(x)
        {3, 3, kOpAdd, kOfStd, 1, 0, 0, 0.0},    // x
        {2, 2, kOpPow, kOfStd, 0, 0, 0, 2.0},    // ^z002
        {13, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},   // (z000*[x])
        {6, 1, kOpAdd, kOfStd, 0, 0, 0, -1.0},   // z000
        {6, 1, kOpMul, kOfAmount, 0, 0, 1, 0.0}, // *[x]
        {8, 2, kOpAdd, kOfStd, 1, 0, 0, 0.0},    // x
        {13, 0, kOpAdd, kOfStd, 0, 0, 1, 0.0},   // (z003*x)
        {10, 1, kOpAdd, kOfStd, 0, 0, 0, 0.035}, // z003
        {10, 1, kOpMul, kOfStd, 1, 0, 0, 0.0},   // *x
        kEnd,
    });
}

struct ErrorCase {
    const char* notation;
    int16_t code;
};

// GoogleTest finds this overload through the namespace of ErrorCase, so the two must stay
// together; without it a failing case would be printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << '"' << c.notation << "\" code " << c.code;
}

class BuildErrors : public VelloTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(BuildErrors, Code) {
    EXPECT_EQ(Build(GetParam().notation), GetParam().code) << GetParam().notation;
}

// The same stray ] gives different codes: in "+x]", with no [ before it, kErrClosing, but in
// "+[x]]", after a matched pair, kErrAmount.
INSTANTIATE_TEST_SUITE_P(Builder, BuildErrors,
                         ::testing::Values(
                             // Only the last [ is remembered: a nested amount fails at the outer ].
                             ErrorCase{"+[x+[x]]", kErrAmount}, ErrorCase{"+[x]]", kErrAmount},
                             ErrorCase{"+[(x])", kErrAmount},
                             // A function code needs z, x, p, s or ^ behind its digits.
                             ErrorCase{"+s10(x)", kErrFunction}, ErrorCase{"+s10+x", kErrFunction},
                             ErrorCase{"+s10", kErrFunction}, ErrorCase{"+s1x", kErrFunction},
                             ErrorCase{"+sx", kErrFunction}, ErrorCase{"+s", kErrFunction},
                             // Our own codes for what no translator writes.
                             ErrorCase{"+z064", kErrNumberRef}, ErrorCase{"+z999", kErrNumberRef},
                             ErrorCase{"+z01", kErrNumberRef}, ErrorCase{"+z", kErrNumberRef},
                             ErrorCase{"+s10z1x", kErrNumberRef}, ErrorCase{"+p07", kErrParamRef},
                             ErrorCase{"+p00", kErrParamRef}, ErrorCase{"+p1", kErrParamRef},
                             ErrorCase{"+s10p9", kErrParamRef}, ErrorCase{"+x)", kErrClosing},
                             ErrorCase{"+(x))", kErrClosing}, ErrorCase{"+x]", kErrClosing},
                             // A bracket still open at the end: typed [ (|x[, [[x, [x[+2).
                             ErrorCase{"+[(x*[)", kErrUnclosed}, ErrorCase{"+[[x", kErrUnclosed},
                             ErrorCase{"+[x[+z001", kErrUnclosed}, ErrorCase{"+(x", kErrUnclosed},
                             ErrorCase{"+s10s(x", kErrUnclosed}));

TEST_F(Builder, AfterAnErrorNoEndMarkerIsWritten) {
    // No record in the array can have the number 99, so an element that still shows it was not
    // written.
    for (Vello_data& r : var)
        r = {99, 99, 99, 99, 99, 99, 99, 99, 99.0};
    ASSERT_EQ(Build("+x+[x+[x]]"), kErrAmount);
    // x, [, x, [ and x are numbered 0 to 4 before the outer ] fails.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(var[i].number, i);
    // Element 5 would hold the end marker after a successful build.
    for (int i = 5; i < 64; ++i)
        EXPECT_EQ(var[i].number, 99) << i;
}

// Builds into an array of exactly Anzahl records, so that the sanitizer sees any
// write past it.
int16_t BuildInto(int16_t Anzahl, const std::string& notation, const double* zahl) {
    // A count of 0 or below still gets one element, as a negative size would turn into a huge one.
    // StrToStruct receives Anzahl unchanged and has to refuse it itself.
    std::vector<Vello_data> v(static_cast<std::size_t>(Anzahl > 0 ? Anzahl : 1));
    return StrToStruct(v.data(), Anzahl, notation.c_str(), zahl);
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

TEST_F(Builder, Capacity) {
    // Anzahl includes the end marker, and each bracket takes a record of its own: "+((x))" needs
    // two groups, x and the marker, which is 4. The 200 open brackets run out of records before
    // the end of the text, so the code is kErrRecords and not kErrUnclosed.
    const struct {
        int16_t Anzahl;
        std::string notation;
        int16_t code;
    } cases[] = {
        {1, "", 0},
        {1, "+x", kErrRecords},
        {0, "", kErrRecords},
        {-3, "+x", kErrRecords},
        {4, "+x+x+x", 0},
        {4, "+x+x+x+x", kErrRecords},
        {64, "+" + Repeat("x+", 62) + "x", 0},           // 63 records and the end marker
        {64, "+" + Repeat("x+", 63) + "x", kErrRecords}, // 64 records
        {4, "+((x))", 0},
        {4, "+(((x)))", kErrRecords},
        {2, "+s10^", 0},
        {1, "+s10^", kErrRecords},
        {64, "+" + Repeat("(", 62) + "x" + Repeat(")", 62), 0},
        {64, "+" + Repeat("(", 63) + "x" + Repeat(")", 63), kErrRecords},
        {64, "+" + Repeat("(", 200), kErrRecords},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildInto(c.Anzahl, c.notation, zahl.data()), c.code)
            << c.Anzahl << " " << c.notation;
}

TEST_F(Builder, NotationOf255CharactersIsAccepted) {
    // One sign, 50 times five characters and a last four make 1 + 250 + 4 = 255.
    const std::string n255 = "+" + Repeat("z001+", 50) + "z001"; // 51 records
    ASSERT_EQ(n255.size(), 255u);
    ASSERT_EQ(Build(n255.c_str()), 0);
    EXPECT_EQ(var[51].number, -1);
    EXPECT_EQ(var[50].to, 51);

    // A single character more, 256 in all, is already refused.
    EXPECT_EQ(Build((n255 + "+").c_str()), kErrLength);
    EXPECT_EQ(Build(("+" + std::string(400, 'x')).c_str()), kErrLength);
}

TEST_F(Builder, HeapFailureLeavesTheArrayAlone) {
    for (int n : {1, 2}) {
        for (Vello_data& r : var)
            r = {99, 99, 99, 99, 99, 99, 99, 99, 99.0};
        // Taken before the failure is armed, so that the copy itself cannot meet it.
        const auto before = var;
        // Lasts until the end of the loop body. Failing the first and then the second allocation
        // covers an error with nothing allocated yet and one with a block already held.
        FailAllocation fail(n);
        EXPECT_EQ(Build("+(x*x)"), kErrMemory) << "allocation " << n;
        EXPECT_TRUE(SameRecords(var.data(), before.data(), 64));
    }
    // The same notation builds once the guard is gone, so a failed build does not block the next
    // one.
    ASSERT_EQ(Build("+(x*x)"), 0);
}

TEST_F(Builder, SetStructWritesOneRecord) {
    // After the index 7 the arguments follow the order of the fields below. The result 8 is the
    // next index, which lets a caller pass it straight to the following call.
    EXPECT_EQ(SetStruct(var.data(), 7, 1, 2, 3, 4, 5, 6, 1, 2.5), 8);
    const Vello_data& r = var[7];
    EXPECT_EQ(r.number, 7);
    EXPECT_EQ(r.to, 1);
    EXPECT_EQ(r.prio, 2);
    EXPECT_EQ(r.op, 3);
    EXPECT_EQ(r.of, 4);
    EXPECT_EQ(r.xf, 5);
    EXPECT_EQ(r.pf, 6);
    EXPECT_EQ(r.zf, 1);
    EXPECT_EQ(r.value, 2.5);
}

TEST(VelloErrorText, MessagesOfTheStructureCodes) {
    const struct {
        int16_t code;
        const char* text;
    } cases[] = {
        {kErrAmount, "Error: 0034h AMOUNT. Priority of |.\n"},
        {kErrFunction, "Error: 003Ch StrToVar. Illegal SIN, COS, TAN, COT, LN, LOG\n"},
        {kErrMemory, "Error: 0046h MEMORY. Memory problem: Allocation, Locking, Freeing.\n"},
        {kErrRecords, "Error: 0052h RECORDS. Too many records or levels.\n"},
        {kErrNumberRef, "Error: 0053h NUMREF. Illegal number reference.\n"},
        {kErrParamRef, "Error: 0054h PARAMETER. Illegal parameter reference.\n"},
        {kErrClosing, "Error: 0055h LEVEL. Bracket closed below top level.\n"},
        {kErrUnclosed, "Error: 0057h LEVEL. Bracket or | not closed.\n"},
    };
    // The comparison is exact, down to the newline at the end of each message.
    for (const auto& c : cases)
        EXPECT_EQ(CaptureOutput([&] { StrError(c.code); }), c.text);
}

TEST(VelloNames, ListingNames) {
    EXPECT_STREQ(OpName(kOpExn), "EXN");
    EXPECT_STREQ(OpName(kOpFunc), "FUNC");
    // Codes without a name give a null pointer, not an empty text, so a caller must test the
    // result before printing it.
    EXPECT_EQ(OpName(1), nullptr);
    EXPECT_STREQ(FunctionName(kOfAmount), "amount");
    EXPECT_STREQ(FunctionName(kOfArcoth), "arcoth");
    EXPECT_EQ(FunctionName(14), nullptr);
}

} // namespace
