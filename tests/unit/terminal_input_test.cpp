// Key and line input without a terminal: escape sequences, UTF-8, the line buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ov_input.h"

namespace {

using plat::EscDecoder;
using Step = EscDecoder::Step;

struct SequenceCase {
    std::string body; // bytes after ESC
    // The expected scan code; 0 is for a sequence that is complete but stands for no known key.
    int16_t scan;
};

// Feeds all bytes; every one but the last must ask for more.
Step FeedAll(EscDecoder& d, const std::string& body) {
    // A sequence that is Done too early also comes back as NotSequence, so the caller's check for
    // Done fails on it. The body must not be empty, since back() is taken below.
    for (std::size_t i = 0; i + 1 < body.size(); ++i)
        if (d.feed(static_cast<unsigned char>(body[i])) != Step::More) return Step::NotSequence;
    return d.feed(static_cast<unsigned char>(body.back()));
}

TEST(EscDecoder, WholeSequencesGiveTheirScanCode) {
    const SequenceCase cases[] = {
        {"[A", 0x48},   {"[B", 0x50},   {"OC", 0x4D}, {"OD", 0x4B},  {"[3~", 0x53}, {"[5~", 0x49},
        {"[15~", 0x3F}, {"[24~", 0x86}, {"OP", 0x3B}, {"[[A", 0x3B}, {"[1;5A", 0},  {"[200~", 0},
    };
    // Each case gets a fresh decoder, so no state of the sequence before can help or harm it.
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.body);
        EscDecoder d;
        EXPECT_EQ(FeedAll(d, c.body), Step::Done);
        EXPECT_EQ(d.scan_code(), c.scan);
    }
}

TEST(EscDecoder, ParameterBytesAskForMore) {
    EscDecoder d;
    EXPECT_EQ(d.feed('['), Step::More);
    EXPECT_TRUE(d.started());
    EXPECT_EQ(d.feed('1'), Step::More);
    EXPECT_EQ(d.feed(';'), Step::More);
}

// Bytes that cannot open a sequence are turned down at once and leave the decoder unstarted, even
// a second ESC or a carriage return.
TEST(EscDecoder, OtherBytesAfterEscAreNoSequence) {
    const unsigned char others[] = {'x', 'J', 0x1B, '\r', 0xC3};
    for (const unsigned char b : others) {
        EscDecoder d;
        EXPECT_EQ(d.feed(b), Step::NotSequence) << int(b);
        EXPECT_FALSE(d.started());
    }
}

// The same carriage return that is refused right after ESC ends a sequence already under way:
// Done, with scan code 0.
TEST(EscDecoder, BrokenOffSequenceIsUnknownKey) {
    EscDecoder d;
    EXPECT_EQ(FeedAll(d, "[1\r"), Step::Done);
    EXPECT_EQ(d.scan_code(), 0);
}

TEST(EscDecoder, EndlessParametersEndAsUnknownKey) {
    EscDecoder d;
    ASSERT_EQ(d.feed('['), Step::More);
    int fed = 1;
    Step s = Step::More;
    // The limit of 100 makes a decoder that never ends fail the test instead of hanging it. fed
    // counts the opening bracket too, so at most 16 bytes may follow it.
    while (s == Step::More && fed < 100) {
        s = d.feed(';');
        ++fed;
    }
    EXPECT_EQ(s, Step::Done);
    EXPECT_LE(fed, 17);
    EXPECT_EQ(d.scan_code(), 0);
}

TEST(Utf8, DecodeRejectsMalformedSequences) {
    EXPECT_EQ(plat::utf8_decode("a"), 'a');
    // The payload bits of both bytes are joined: 00011 from C3 and 100100 from A4 give 0xE4.
    EXPECT_EQ(plat::utf8_decode("\xC3\xA4"), 0xE4);
    EXPECT_EQ(plat::utf8_decode("\xE2\x82\xAC"), 0x20AC);
    EXPECT_EQ(plat::utf8_decode("\xF0\x9F\x98\x80"), 0x1F600);
    // C0 80 would spell U+0000 in two bytes where one is enough; only the shortest form counts.
    EXPECT_EQ(plat::utf8_decode("\xC0\x80"), -1);         // overlong
    EXPECT_EQ(plat::utf8_decode("\xE0\x80\x80"), -1);     // overlong
    // These bytes would give U+D800, which UTF-8 does not allow.
    EXPECT_EQ(plat::utf8_decode("\xED\xA0\x80"), -1);     // surrogate
    EXPECT_EQ(plat::utf8_decode("\xC3x"), -1);            // bad continuation
    EXPECT_EQ(plat::utf8_decode("\xC3"), -1);             // cut short
    EXPECT_EQ(plat::utf8_decode("\xF4\x90\x80\x80"), -1); // beyond U+10FFFF
}

TEST(Utf8, LineBecomesCodePage437) {
    // Some literals are split before an e because a hex escape takes in every hex digit that
    // follows, and e is one.
    const std::pair<std::string, std::string> cases[] = {
        {"x+1\n", "x+1\n"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xC3\x84\xC3\x96\xC3\x9C\n",
         "Gr\x81\xE1"
         "e \x8E\x99\x9A\n"},
        {"\xCF\x80x", "\xE3x"},    // pi has a code page 437 code
        {"2\xE2\x82\xAC", "2?"},   // the euro sign has none
        {"\xF0\x9F\x98\x80", "?"}, // nor has an emoji
        {"\x84\x81", "\x84\x81"},  // already code page 437: unchanged
        {"\xC3x", "\xC3x"},        // broken sequence: bytes as they are
        {"\xC0\x80", "\xC0\x80"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(plat::utf8_to_cp437(in), out) << in;
}

TEST(Utf8, LineEndsAndKeySequences) {
    struct Case {
        std::string raw;
        bool terminal;
        std::string line;
    };
    // With terminal set, key sequences are dropped and not carried out: two cursor-left keys
    // before sin give 2xsin, not sin2x. A lone ESC goes, while the character after it stays.
    const Case cases[] = {
        {"x+1\r\n", false, "x+1\n"}, // CR LF is one line end
        {"x+1\r\n", true, "x+1\n"},
        {"\r\n", false, "\n"},
        {"a\rb\n", false, "a\rb\n"}, // a CR inside the line stays
        {"2x\x1b[D\x1b[Dsin\n", true, "2xsin\n"},
        {"x\x1bOA+1\n", true, "x+1\n"},
        {"\xC3\xBC\x1b[3~\n", true, "\x81\n"},
        {"x\x1b\n", true, "x\n"},
        {"x\x1b[1\n", true, "x\n"}, // a broken sequence leaves the line end alone
        {"x\x1bq\n", true, "xq\n"},
        {"2x\x1b[D\n", false, "2x\x1b[D\n"}, // from a pipe, bytes as they come
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::cp437_line(c.raw, c.terminal), c.line) << c.raw;
}

// Empties the buffer while reading it, so it has to be the last look at what a scan left over.
std::string Rest(plat::LineBuffer& b) {
    std::string rest;
    while (!b.empty())
        rest.push_back(b.get());
    return rest;
}

TEST(LineBuffer, GivesTheLineCharacterByCharacter) {
    plat::LineBuffer b;
    EXPECT_TRUE(b.empty());
    b.take_line("ab\n");
    EXPECT_EQ(b.get(), 'a');
    EXPECT_EQ(Rest(b), "b\n");
    EXPECT_TRUE(b.empty());
}

// The line end counts as space: a blank line is used up whole and gives false. Where text follows,
// only the blanks before it go, and those after it stay.
TEST(LineBuffer, SkipSpaceTellsWhetherTextRemains) {
    plat::LineBuffer b;
    b.take_line(" \t \r\n");
    EXPECT_FALSE(b.skip_space());
    EXPECT_TRUE(b.empty());
    b.take_line("  7 \n");
    EXPECT_TRUE(b.skip_space());
    EXPECT_EQ(Rest(b), "7 \n");
}

template <typename T> struct ScanCase {
    std::string text;
    bool ok;
    T value; // expected value; the start value 99 when not ok
    std::string rest;
};

// Runs one table through either scan method, passed as a member pointer. Each case checks the
// result, the value and the unread text, the last by draining the buffer.
template <typename T>
void ExpectScans(const std::vector<ScanCase<T>>& cases, bool (plat::LineBuffer::*scan)(T&)) {
    for (const ScanCase<T>& c : cases) {
        SCOPED_TRACE(c.text);
        plat::LineBuffer b;
        b.take_line(c.text);
        // 99 occurs in the tables only as the expected value of failed scans, so a scan that fails
        // but still writes its target is noticed.
        T v = 99;
        EXPECT_EQ((b.*scan)(v), c.ok);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(Rest(b), c.rest);
    }
}

// Leading zeros neither use up digits nor mean octal: 0010000 is 10000. A sign without a digit
// after it is left in the buffer with the rest.
TEST(LineBuffer, ScanInt) {
    ExpectScans<int16_t>(
        {
            {"42\n", true, 42, "\n"},
            {"-7x\n", true, -7, "x\n"},
            {"+5 6\n", true, 5, " 6\n"},
            {"0010000\n", true, 10000, "\n"},
            {"70000\n", true, 32767, "\n"}, // saturated, not wrapped to 4464
            {"-99999999999\n", true, -32768, "\n"},
            {"abc\n", false, 99, "abc\n"},
            {"-x\n", false, 99, "-x\n"},
            {"2.5\n", true, 2, ".5\n"},
        },
        &plat::LineBuffer::scan_int);
}

// The first comma or point is the decimal sign and a second one ends the number, so 2,5,7 gives
// 2.5 and leaves ,7. Hexadecimal, inf and nan, which strtod would take, are not read as such. Text
// that is no number stays in the buffer, whereas one out of range is consumed although the scan
// fails.
TEST(LineBuffer, ScanDouble) {
    ExpectScans<double>(
        {
            {"2.5\n", true, 2.5, "\n"},
            {"-3\n", true, -3.0, "\n"},
            {"1e-4\n", true, 1e-4, "\n"},
            {"6E3 x\n", true, 6000.0, " x\n"},
            {"+.5\n", true, 0.5, "\n"},
            {"5.\n", true, 5.0, "\n"},
            {"1e\n", true, 1.0, "e\n"}, // an exponent without digits is not part of it
            {"1e+\n", true, 1.0, "e+\n"},
            {"2,5\n", true, 2.5, "\n"}, // a decimal comma, as in formulas
            {",5\n", true, 0.5, "\n"},
            {"2,5,7\n", true, 2.5, ",7\n"},
            {"-1,5e2x\n", true, -150.0, "x\n"},
            {",\n", false, 99.0, ",\n"},
            {"0x10\n", true, 0.0, "x10\n"},
            {"abc\n", false, 99.0, "abc\n"},
            {".\n", false, 99.0, ".\n"},
            {"inf\n", false, 99.0, "inf\n"},
            {"nan\n", false, 99.0, "nan\n"},
            {"1e999\n", false, 99.0, "\n"}, // beyond the range: consumed, value kept
            {"-1e999\n", false, 99.0, "\n"},
        },
        &plat::LineBuffer::scan_double);
}

} // namespace
