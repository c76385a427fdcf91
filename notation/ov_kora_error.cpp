// Error messages of every error code of the system.
#include <array>
#include <cstddef>
#include <cstdio>

#include "notation/ov_kora.h"
#include "platform/ov_screen.h"

namespace {

// Ties a code to a printf format. The format may hold one conversion only, the %04X for the code,
// because ov_StrErrorText passes nothing else with it; a new entry must keep to that.
struct NumberedError {
    int16_t code;
    const char* text;
};

// Class 0: the whole code is the error number.
constexpr NumberedError kNumbered[] = {
    {1, "Error: %04Xh EOT. End-of-Term.\n"},
    {2, "Error: %04Xh FUNCEXP. Exponent of function.\n"},
    {3, "Error: %04Xh NUMEXP. Number is illegal.\n"},
    {4, "Error: %04Xh BRACKET. Number of ( ).\n"},
    {5, "Error: %04Xh POW. Syntax.\n"},
    {6, "Error: %04Xh SORT. Sorting error.\n"},
    {7, "Error: %04Xh POWEREXP. '^-(' illegal. Please add bracket.\n"},
    {8, "Error: %04Xh CONST. Const-ID is illegal.\n"},
    {10, "Error: %04Xh SIN. Syntax.\n"},
    {11, "Error: %04Xh COSCOT. Syntax.\n"},
    {12, "Error: %04Xh TAN. Syntax.\n"},
    {20, "Error: %04Xh LN. Syntax.\n"},
    {21, "Error: %04Xh LOG. Syntax.\n"},
    {22, "Error: %04Xh ARC. Syntax of ARCUS or AREA.\n"},
    {23, "Error: %04Xh SGN. Syntax.\n"},
    {30, "Error: %04Xh CALCCOT.\n"},
    {31, "Error: %04Xh CALCLN.\n"},
    {32, "Error: %04Xh CALCLOG.\n"},
    {33, "Error: %04Xh CALCARCSIN.\n"},
    {34, "Error: %04Xh CALCARCCOS.\n"},
    {35, "Error: %04Xh CALCCOTH.\n"},
    {36, "Error: %04Xh CALCARCOSH.\n"},
    {37, "Error: %04Xh CALCARTANH.\n"},
    {38, "Error: %04Xh CALCARCOTH.\n"},
    {39, "Error: %04Xh CALC. Unknown 'of'.\n"},
    {40, "Error: %04Xh CALCDIV.\n"},
    {41, "Error: %04Xh CALCPOW.\n"},
    {50, "Error: %04Xh AMOUNT. Number of |.\n"},
    {51, "Error: %04Xh AMOUNT. Syntax of |.\n"},
    {52, "Error: %04Xh AMOUNT. Priority of |.\n"},
    {60, "Error: %04Xh StrToVar. Illegal SIN, COS, TAN, COT, LN, LOG\n"},
    {70, "Error: %04Xh MEMORY. Memory problem: Allocation, Locking, Freeing.\n"},
    {kErrLength, "Error: %04Xh LENGTH. Term is too long.\n"},
    {kErrNumbers, "Error: %04Xh NUMBERS. Too many numbers.\n"},
    {82, "Error: %04Xh RECORDS. Too many records or levels.\n"},
    {83, "Error: %04Xh NUMREF. Illegal number reference.\n"},
    {84, "Error: %04Xh PARAMETER. Illegal parameter reference.\n"},
    {85, "Error: %04Xh LEVEL. Bracket closed below top level.\n"},
    {kErrNumRange, "Error: %04Xh NUMRANGE. Number does not fit.\n"},
    {87, "Error: %04Xh LEVEL. Bracket or | not closed.\n"},
    {88, "Error: %04Xh PARAMETER. A parameter has no value.\n"},
    {89, "Error: %04Xh OPTION. Not in this build: vector math needs SLEEF.\n"},
};

// For class 0 codes that the table does not list, such as 9, and for 0 itself.
constexpr const char* kNoMessage1 = "Error: %04Xh ERROR. no message present #1.\n";
// For codes whose high byte has no text of its own: 0x0241 falls in class 2, which is empty.
constexpr const char* kNoMessage2 = "Error: %04Xh ERROR. no message present #2.\n";

// Classes 1 and 10 to 15: the low byte is the offending character.
constexpr std::array<const char*, 16> kClassText = {
    nullptr,
    "Test-Error: %04Xh. '%c' caused an error.\n",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Syntax-Error: %04Xh. %c+ is illegal.\n",
    "Syntax-Error: %04Xh. %c- is illegal.\n",
    "Syntax-Error: %04Xh. %c* is illegal.\n",
    "Syntax-Error: %04Xh. %c/ is illegal.\n",
    "Syntax-Error: %04Xh. %c^ is illegal.\n",
    "Syntax-Error: %04Xh. %c) is illegal.\n",
};

// A linear search, so the table needs no order. The result is never null and can go straight to
// snprintf as a format.
const char* numbered_text(int16_t code) {
    for (const NumberedError& e : kNumbered)
        if (e.code == code) return e.text;
    return kNoMessage1;
}

} // namespace

// The high byte of the code picks the class, and outside class 0 the low byte is a character.
// 0x0161 is class 1 with 'a' and gives "Test-Error: 0161h. 'a' caused an error."
int16_t ov_StrErrorText(char* StrZiel, int16_t nSize, int16_t code) {
    // The step through uint16_t prevents sign extension: -1 prints as FFFFh, not as FFFFFFFFh.
    const auto word = static_cast<unsigned>(static_cast<uint16_t>(code));
    // High bytes from 0x80 up turn negative here; the cls < 0 test below catches them before the
    // class table is indexed.
    const auto cls = static_cast<int8_t>(word >> 8);
    // A negative nSize becomes 0; converted directly it would be a huge size.
    const auto size = static_cast<std::size_t>(nSize > 0 ? nSize : 0);
    // With size 0 snprintf writes nothing, accepts a null target and still returns the length, so
    // a caller can ask for the length alone.
    char* const target = size > 0 ? StrZiel : nullptr;
    int n = 0;
    if (cls == 0) {
        n = std::snprintf(target, size, numbered_text(code), word);
    } else if (cls < 0 || cls > 15 || kClassText[cls] == nullptr) {
        n = std::snprintf(target, size, kNoMessage2, word);
    } else {
        n = std::snprintf(target, size, kClassText[cls], word, static_cast<int>(word & 0xFF));
    }
    // snprintf counts what the whole message needs, so a result of nSize or more means that the
    // text was cut.
    return static_cast<int16_t>(n);
}

int16_t StrError(int16_t code) {
    char text[kErrorTextSize];
    ov_StrErrorText(text, kErrorTextSize, code);
    // The text goes in as an argument, not as the format, since the offending character can itself
    // be a percent sign, as in code 0x0125.
    return static_cast<int16_t>(plat::scr_printf("%s", text));
}
