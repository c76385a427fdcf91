// Messages of the error codes, compared byte for byte, and the character classes.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/capture.h"
#include "notation/ov_kora.h"

namespace {

struct MessageCase {
    int16_t code;
    const char* text;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MessageCase. Without it a failing case would be shown as raw bytes, pointer included, instead of
// by its code.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

// Both TEST_P bodies run for every case of the three instantiations below. Those suites get a
// prefix, as in Numbered/ErrorMessage, which keeps them apart from the plain TESTs that use the
// same suite name.
class ErrorMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessage, IsPrintedExactly) {
    const MessageCase& c = GetParam();
    int16_t count = 0;
    const std::string printed = CaptureOutput([&] { count = StrError(c.code); });
    EXPECT_EQ(printed, c.text);
    // The result counts the line feed but no terminator, so code 4 gives 37. These texts are plain
    // ASCII, where bytes and characters are the same number.
    EXPECT_EQ(count, static_cast<int16_t>(std::string(c.text).size()));
}

// The same message into a buffer, and nothing on the screen.
TEST_P(ErrorMessage, IsWrittenIntoABufferAlike) {
    const MessageCase& c = GetParam();
    char text[kErrorTextSize];
    int16_t length = 0;
    EXPECT_EQ(CaptureOutput([&] { length = ov_StrErrorText(text, kErrorTextSize, c.code); }), "");
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, static_cast<int16_t>(std::string(c.text).size()));
}

// The number is shown as four hex digits, so 10 reads 000Ah and 88 reads 0058h. That also pins the
// named constants: kErrLength has to be 0x50, or its text no longer matches.
INSTANTIATE_TEST_SUITE_P(
    Numbered, ErrorMessage,
    testing::Values(
        MessageCase{1, "Error: 0001h EOT. End-of-Term.\n"},
        MessageCase{2, "Error: 0002h FUNCEXP. Exponent of function.\n"},
        MessageCase{3, "Error: 0003h NUMEXP. Number is illegal.\n"},
        MessageCase{4, "Error: 0004h BRACKET. Number of ( ).\n"},
        MessageCase{5, "Error: 0005h POW. Syntax.\n"},
        MessageCase{6, "Error: 0006h SORT. Sorting error.\n"},
        MessageCase{7, "Error: 0007h POWEREXP. '^-(' illegal. Please add bracket.\n"},
        MessageCase{8, "Error: 0008h CONST. Const-ID is illegal.\n"},
        MessageCase{10, "Error: 000Ah SIN. Syntax.\n"},
        MessageCase{11, "Error: 000Bh COSCOT. Syntax.\n"},
        MessageCase{12, "Error: 000Ch TAN. Syntax.\n"},
        MessageCase{20, "Error: 0014h LN. Syntax.\n"},
        MessageCase{21, "Error: 0015h LOG. Syntax.\n"},
        MessageCase{22, "Error: 0016h ARC. Syntax of ARCUS or AREA.\n"},
        MessageCase{23, "Error: 0017h SGN. Syntax.\n"}, MessageCase{30, "Error: 001Eh CALCCOT.\n"},
        MessageCase{31, "Error: 001Fh CALCLN.\n"}, MessageCase{32, "Error: 0020h CALCLOG.\n"},
        MessageCase{33, "Error: 0021h CALCARCSIN.\n"},
        MessageCase{34, "Error: 0022h CALCARCCOS.\n"}, MessageCase{35, "Error: 0023h CALCCOTH.\n"},
        MessageCase{36, "Error: 0024h CALCARCOSH.\n"},
        MessageCase{37, "Error: 0025h CALCARTANH.\n"},
        MessageCase{38, "Error: 0026h CALCARCOTH.\n"},
        MessageCase{39, "Error: 0027h CALC. Unknown 'of'.\n"},
        MessageCase{40, "Error: 0028h CALCDIV.\n"}, MessageCase{41, "Error: 0029h CALCPOW.\n"},
        MessageCase{50, "Error: 0032h AMOUNT. Number of |.\n"},
        MessageCase{51, "Error: 0033h AMOUNT. Syntax of |.\n"},
        MessageCase{52, "Error: 0034h AMOUNT. Priority of |.\n"},
        MessageCase{60, "Error: 003Ch StrToVar. Illegal SIN, COS, TAN, COT, LN, LOG\n"},
        MessageCase{70, "Error: 0046h MEMORY. Memory problem: Allocation, Locking, Freeing.\n"},
        MessageCase{kErrLength, "Error: 0050h LENGTH. Term is too long.\n"},
        MessageCase{kErrNumbers, "Error: 0051h NUMBERS. Too many numbers.\n"},
        MessageCase{kErrNumRange, "Error: 0056h NUMRANGE. Number does not fit.\n"},
        MessageCase{88, "Error: 0058h PARAMETER. A parameter has no value.\n"}));

// Codes without a text get one of two fallbacks: #1 for gaps from 0 to 255, such as 9 and 71, and
// #2 for the values tried outside that range. 0x0941 and 0x1000 lie on either side of the classes
// 0A to 0F, and -1 is shown as its 16 bits, FFFF.
INSTANTIATE_TEST_SUITE_P(
    NoMessage, ErrorMessage,
    testing::Values(MessageCase{0, "Error: 0000h ERROR. no message present #1.\n"},
                    MessageCase{9, "Error: 0009h ERROR. no message present #1.\n"},
                    MessageCase{71, "Error: 0047h ERROR. no message present #1.\n"},
                    MessageCase{255, "Error: 00FFh ERROR. no message present #1.\n"},
                    MessageCase{0x0200, "Error: 0200h ERROR. no message present #2.\n"},
                    MessageCase{0x0941, "Error: 0941h ERROR. no message present #2.\n"},
                    MessageCase{0x1000, "Error: 1000h ERROR. no message present #2.\n"},
                    MessageCase{-1, "Error: FFFFh ERROR. no message present #2.\n"}));

// The high byte picks the second character of the illegal pair, 0A to 0F standing for + - * / ^ )
// in turn, and the low byte is the first: 0x0E2A is 0E with 2A, which gives "*^". Class 01 names a
// single character.
INSTANTIATE_TEST_SUITE_P(
    Classes, ErrorMessage,
    testing::Values(MessageCase{0x0171, "Test-Error: 0171h. 'q' caused an error.\n"},
                    MessageCase{0x0A2B, "Syntax-Error: 0A2Bh. ++ is illegal.\n"},
                    MessageCase{0x0B2D, "Syntax-Error: 0B2Dh. -- is illegal.\n"},
                    MessageCase{0x0C6E, "Syntax-Error: 0C6Eh. n* is illegal.\n"},
                    MessageCase{0x0D68, "Syntax-Error: 0D68h. h/ is illegal.\n"},
                    MessageCase{0x0E2A, "Syntax-Error: 0E2Ah. *^ is illegal.\n"},
                    MessageCase{0x0F5E, "Syntax-Error: 0F5Eh. ^) is illegal.\n"}));

TEST(ErrorMessage, ForeignCharacterIsShownAsItselfInUtf8) {
    int16_t count = 0;
    // 0x84 is one byte in the code page but two in UTF-8, so 41 bytes are printed while the count
    // stays 40.
    const std::string printed = CaptureOutput([&] { count = StrError(0x0184); });
    EXPECT_EQ(printed, "Test-Error: 0184h. '\xC3\xA4' caused an error.\n");
    EXPECT_EQ(count, 40); // characters of the message, one per code page byte
}

// A short buffer gets the message's beginning, terminated; none at all is left alone.
// Either way the result is the length of the whole message.
TEST(ErrorMessage, BufferTooShortHoldsTheBeginning) {
    // One byte more than the size passed below; the # in it would show a write past the tenth
    // byte.
    char text[11];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(ov_StrErrorText(text, 10, 4), 37); // "Error: 0004h BRACKET. Number of ( ).\n"
    EXPECT_STREQ(text, "Error: 00");
    EXPECT_EQ(text[10], '#');
    // Size 0 leaves no room even for a terminator, so the text stays as it was. A null pointer is
    // then allowed too, which lets a caller ask for the length first.
    EXPECT_EQ(ov_StrErrorText(text, 0, 4), 37);
    EXPECT_EQ(ov_StrErrorText(nullptr, 0, 4), 37);
    EXPECT_STREQ(text, "Error: 00");
}

// op gives 0 both for + and for characters that are no operator; nx tells them apart with -1. pow
// gives 10 for ^ as well, and muldiv gives 10 in every row but that of +. The minus is classed
// like x, and the point counts as a digit.
TEST(CharacterClasses, FollowTheTable) {
    struct Row {
        int c;
        int16_t op, nx, pow, muldiv, digit;
    } rows[] = {
        {'*', 2, 2, 2, 10, 0},    {'/', 3, 3, 3, 10, 0},    {'^', 5, 5, 10, 10, 0},
        {'+', 0, 0, 0, 0, 0},     {'g', 10, 10, 10, 10, 0}, {'n', 10, 10, 10, 10, 0},
        {'s', 10, 10, 10, 10, 0}, {'t', 10, 10, 10, 10, 0}, {'0', 0, -1, 10, 10, 1},
        {'9', 0, -1, 10, 10, 1},  {'.', 0, -1, 10, 10, 1},  {'h', 0, -1, 10, 10, 0},
        {'(', 0, -1, 10, 10, 0},  {'[', 0, -1, 10, 10, 0},  {')', 0, -1, 10, 10, 0},
        {']', 0, -1, 10, 10, 0},  {'-', 0, -1, 10, 10, 0},  {'x', 0, -1, 10, 10, 0},
        {0, 0, -1, 10, 10, 0},    {132, 0, -1, 10, 10, 0},  {255, 0, -1, 10, 10, 0},
    };
    for (const Row& r : rows) {
        const auto c = static_cast<int16_t>(r.c);
        EXPECT_EQ(OPofChar(c), r.op) << r.c;
        EXPECT_EQ(nx_OPofChar(c), r.nx) << r.c;
        EXPECT_EQ(pow_OPofChar(c), r.pow) << r.c;
        EXPECT_EQ(muldiv_OPofChar(c), r.muldiv) << r.c;
        EXPECT_EQ(IsCharDigit(c), r.digit) << r.c;
    }
    // Only the low 8 bits count: a sign-extended char and its byte agree.
    EXPECT_EQ(OPofChar(static_cast<int16_t>(0x012A)), 2);
    // Where char is signed, 0x84 widens to -124, which has to give the same -1 as the row for 132.
    EXPECT_EQ(nx_OPofChar(static_cast<int16_t>(static_cast<char>(0x84))), -1);
}

TEST(ClearStr, ZeroFillsTheCountAndReturnsIt) {
    char buf[8] = "abcdefg";
    EXPECT_EQ(ts_ClearStr(buf, 5), 5);
    // The length 8 is given because a plain C string would end at the first zero. The f and g that
    // remain show that nothing past the count was touched.
    EXPECT_EQ(std::string(buf, 8), std::string("\0\0\0\0\0fg\0", 8));
}

} // namespace
