// The standard input's two queues when it is a pipe, and the end of input in each read.
// Every case runs in a child process of its own, with its own standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/ov_terminal.h"
#include "tests/support/capture.h"

namespace {

std::string RestOfLine() {
    std::string rest;
    for (char c = plat::in_getc(); c != '\n'; c = plat::in_getc())
        rest.push_back(c);
    return rest;
}

// A number read skips line ends before the number and drops the rest of its line, whose
// line feed stays for the next line read; a word that is no number is dropped as well.
TEST(TerminalStdinDeathTest, NumberReadsSkipLineEndsAndDropTheRestOfTheirLine) {
    EXPECT_EXIT(
        {
            StdinFrom("  \n\n 42 7 rest\n2,5e1;x\nabc\n-1\nK");
            int16_t n = 0;
            double d = 0.0;
            double e = 0.0;
            double f = 0.0;
            const bool got_n = plat::in_read_int(n);
            const bool got_d = plat::in_read_double(d);
            const std::string rest = RestOfLine();
            const bool got_e = plat::in_read_double(e);
            const bool got_f = plat::in_read_double(f);
            const int key = plat::kbd_getch();
            std::fprintf(stderr, "%d %d %d %g [%s] %d %g %d %g %c\n", got_n, got_d, n, d,
                         rest.c_str(), got_e, e, got_f, f, key);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "1 1 42 25 \\[\\] 0 0 1 -1 K");
}

TEST(TerminalStdinDeathTest, KeysComeFromTheStreamNotFromTheLineBuffer) {
    EXPECT_EXIT(
        {
            StdinFrom("abc\nZ");
            const char first = plat::in_getc();
            const int key = plat::kbd_getch();
            const std::string rest = RestOfLine();
            std::fprintf(stderr, "%c %c [%s]\n", first, key, rest.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "a Z \\[bc\\]");
}

TEST(TerminalStdinDeathTest, KeyCodesFromAPipe) {
    // CR and LF are both Return; ESC stays ESC even before [ (no timing on a pipe); UTF-8
    // arrives in code page 437, and a character without a code is skipped.
    EXPECT_EXIT(
        {
            StdinFrom("\r\n\x1b[A\xC3\xA4\xE2\x82\xACz");
            for (int i = 0; i < 7; ++i)
                std::fprintf(stderr, "%d ", plat::kbd_getch());
            std::fprintf(stderr, "\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "13 13 27 91 65 132 122 ");
}

struct EndCase {
    const char* name;
    std::string input; // what standard input holds before it ends
    void (*read)();
};

TEST(TerminalStdinDeathTest, EndOfInputEndsTheProgramCleanlyInEveryRead) {
    const EndCase cases[] = {
        {"key read", "", [] { plat::kbd_getch(); }},
        {"key read in a cut-off character", "\xC3", [] { plat::kbd_getch(); }},
        {"line read", "", [] { plat::in_getc(); }},
        {"line read of a last line without line feed", "abc", [] { plat::in_getc(); }},
        {"integer read after blank lines", " \n\t\n",
         [] {
             int16_t n = 0;
             plat::in_read_int(n);
         }},
        {"double read", "",
         [] {
             double d = 0.0;
             plat::in_read_double(d);
         }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                StdinFrom(c.input);
                c.read();
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(Clock, CountsMillisecondsForward) {
    const int32_t a = plat::clock_ms();
    usleep(20000);
    const int32_t b = plat::clock_ms();
    EXPECT_GE(a, 0);
    EXPECT_GE(b - a, 20);
}

} // namespace
