// The console driven through a pipe: scripted keys and lines in, the transcript compared
// byte for byte with the screens it must show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "child_process.h"
#include "console_screens.h"
#include "vello_screens.h"

namespace {

// A string of its own, so that + joins it to the keys that follow and no hex digit behind it is
// read as part of the \x escape.
const std::string kEsc = "\x1b";

// n must not be negative: the cast would turn it into a huge length.
std::string Returns(int n) {
    return std::string(static_cast<std::size_t>(n), '\n');
}

Forms WorkedExample() {
    Forms f;
    f.input = "2sin(x)^2 - |x| + 3,5E-2x";
    // One string for each form, each built from the one before; a repeated string is a form that
    // left its predecessor as it was. Blanks go, |x| becomes [x] and 3,5 becomes 3.5 first; then
    // numbers become z entries, missing * are written, and brackets go round the power before they
    // go round the products.
    f.str = {"+2sin(x)^2-[x]+3.5E-2x",
             "+2sin(x)^2-[x]+3.5E-2x",
             "+z001sin(x)^z002-[x]+z003x",
             "+z001sin(x)^z002-[x]+z003x",
             "+z001sin(x)^z002-[x]+z003x",
             "+z001sin(x)^z002+z000*[x]+z003x",
             "+z001*sin(x)^z002+z000*[x]+z003*x",
             "+z001*s10s(x)^z002+z000*[x]+z003*x",
             "+z001*(s10s(x)^z002)+z000*[x]+z003*x",
             "+(z001*(s10s(x)^z002))+(z000*[x])+(z003*x)"};
    // Index 0 holds the -1 that turns -[x] into +z000*[x]. The formula's numbers follow in reading
    // order, 2, 2 and 3,5E-2 = 0.035, and the two equal ones keep separate entries. The remaining
    // places are 0.
    f.zahl = {-1.0, 2.0, 2.0, 0.035};
    return f;
}

// A formula that no stage after the first changes.
Forms Unchanged(const std::string& input, const std::string& form) {
    // A formula with a number, such as x+1, fits only while the early stage screens are compared:
    // later its 1 becomes z001, which neither the form nor the table here shows.
    Forms f;
    f.input = input;
    f.str.fill(form);
    f.zahl = {-1.0};
    return f;
}

// The script must hold every key up to the point of interest; expected is the whole transcript,
// not an excerpt. Typed keys and lines are not echoed, so they do not appear in it.
struct Session {
    const char* name;
    std::string script;
    std::string expected;
};

void ExpectSessions(const std::vector<Session>& sessions) {
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.name);
        // Each session gets a fresh console, and a mismatch does not stop the ones after it.
        const ConsoleRun run = RunConsole(s.script);
        EXPECT_TRUE(EndedCleanly(run)) << "status " << run.status;
        EXPECT_EQ(run.out, s.expected);
    }
}

// --version: one line with the project's version and status 0, before the terminal is
// touched: no screen, no key read.
TEST(ConsolePipe, VersionIsOneLine) {
    // With empty input a key read would meet the end at once, and 2>&1 brings error output into
    // the comparison, so a stray message fails the test too.
    FILE* p = popen(OV_TEST_BINARY " --version </dev/null 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    // pclose gives a wait status, not the exit code, hence the two macros.
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, std::string("ov_test ") + OV_PROJECT_VERSION + "\n");
}

TEST(ConsolePipe, MainMenuKeys) {
    // The first line end of a script leaves the intro, or the menu would not be reached. After P,
    // one Return ends the formula and one leaves the build screen; a failed translation needs one
    // more for its failure screen.
    const std::string start = kIntro + kMenu;
    ExpectSessions({
        {"ESC then J quits", "\n" + kEsc + "J", start + kQuit},
        {"ESC then j quits", "\n" + kEsc + "j", start + kQuit},
        {"other keys are ignored", "\nxyz1 \t\x7f\xc3\xa4" + kEsc + "J", start + kQuit},
        {"ESC then N redraws the menu", "\n" + kEsc + "N" + kEsc + "J",
         start + kQuit + kMenu + kQuit},
        {"ESC then any other key redraws", "\n" + kEsc + "x" + kEsc + kEsc + kEsc + "J",
         start + kQuit + kMenu + kQuit + kMenu + kQuit},
        {"other keys before the intro's Return are discarded", "ab \x1b\n" + kEsc + "J",
         start + kQuit},
        {"p chooses the translation and the structure test", "\npx+1\n\n" + kEsc + kEsc + "J",
         start + kFormulaPrompt + BuildScreen("+x+z001") + kVelloMenu + kMenu + kQuit},
        {"a failed translation shows its message once, then the failure screen",
         "\nPx++2\n\n\n" + kEsc + kEsc + "J",
         start + kFormulaPrompt + "Syntax-Error: 0A2Bh. ++ is illegal.\n" + kFailure +
             BuildScreen("") + kVelloMenu + kMenu + kQuit},
    });
}

TEST(ConsolePipe, EndOfInputEndsEveryKindOfRead) {
    const std::string menu = kIntro + kMenu;
    // The sessions with this formula end at stage 1 or before. An unfinished line is dropped at
    // the end of input: x+1 without its line end brings no stage screen.
    const Forms sum = Unchanged("x+1", "+x+1");
    ExpectSessions({
        {"at the intro's Return wait", "", kIntro},
        {"at the main menu", "\n", menu},
        {"at the quit question", "\n" + kEsc, menu + kQuit},
        {"at the formula input", "\nl", menu + kFormulaPrompt},
        {"in the middle of a line", "\nlx+1", menu + kFormulaPrompt},
        {"at a stage screen's Return wait", "\nlx+1\n",
         menu + kFormulaPrompt + StageScreen(1, sum)},
        {"at the failure screen", "\nLx++2\n\n",
         menu + kFormulaPrompt + StageScreen(1, Unchanged("x++2", "+x++2")) + StageHeader(2) +
             "Syntax-Error: 0A2Bh. ++ is illegal.\n" + kFailure},
    });
}

TEST(ConsolePipe, EmptyLinesAreSkippedWithoutNewPrompt) {
    // The three line ends after L are empty lines; x+1 is then read at the same prompt, which is
    // why the prompt is expected once.
    const ConsoleRun run = RunConsole("\nL\n\n\nx+1\n");
    EXPECT_TRUE(EndedCleanly(run));
    EXPECT_EQ(run.out, kIntro + kMenu + kFormulaPrompt + StageScreen(1, Unchanged("x+1", "+x+1")));
}

TEST(ConsolePipe, CrLfEndsALineAsLfDoes) {
    // The transcript stops at stage 1: if the LF after x+1 and its CR counted as a further Return,
    // the screen of stage 2 would follow.
    const ConsoleRun run = RunConsole("\r\nL\r\nx+1\r\n");
    EXPECT_TRUE(EndedCleanly(run));
    EXPECT_EQ(run.out, kIntro + kMenu + kFormulaPrompt + StageScreen(1, Unchanged("x+1", "+x+1")));
}

TEST(ConsolePipe, LineOfBlanksOnlyIsAFormula) {
    // It passes every stage up to the final test as the leading sign alone.
    const ConsoleRun run = RunConsole("\nL   \n" + Returns(11));
    EXPECT_TRUE(EndedCleanly(run));
    std::string expected = kIntro + kMenu + kFormulaPrompt;
    const Forms blanks = Unchanged("   ", "+");
    for (int step = 1; step <= 11; ++step)
        expected += StageScreen(step, blanks);
    expected += StageHeader(12) + "Error: 0001h EOT. End-of-Term.\n" + kFailure;
    EXPECT_EQ(run.out, expected);
}

TEST(ConsolePipe, PassingFormulaShowsTwelveStagesSummaryAndFinalChoice) {
    // Keys other than Return are discarded at the Return waits, keys other than P and ESC
    // do nothing at the final choice.
    const std::string script = "\nL2sin(x)^2 - |x| + 3,5E-2x\n" + Returns(3) + "a \x1b" +
                               Returns(10) + "xq1" + kEsc + kEsc + "J";
    // The 13 Returns leave twelve stages and the summary. The ESC among the discarded keys must
    // not end the test early; of the last two, one leaves the final choice and one opens the quit
    // question.
    const ConsoleRun run = RunConsole(script);
    EXPECT_TRUE(EndedCleanly(run));
    EXPECT_EQ(run.out,
              kIntro + kMenu + kFormulaPrompt + PassingKoraTest(WorkedExample()) + kMenu + kQuit);
}

TEST(ConsolePipe, WrittenParameterIsNoFailure) {
    // The parameter stage answers 1 when it wrote a parameter reference.
    const ConsoleRun run = RunConsole("\nLa*x^2+b*x+c\n" + Returns(13) + kEsc + kEsc + "J");
    EXPECT_TRUE(EndedCleanly(run));
    // The summary pads the form to 60 columns: 27 characters and 33 blanks.
    const std::string summary_end = "Kora/1 - String     " +
                                    std::string("+(p01*(x^z001))+(p02*x)+p03") +
                                    std::string(33, ' ') + "\n\n" + kContinue + kFinalChoice;
    EXPECT_NE(run.out.find(summary_end), std::string::npos);
    // The word comes from the failure screen's text, so its absence shows that no stage was taken
    // as failed.
    EXPECT_EQ(run.out.find("fehlerhaft"), std::string::npos);
}

TEST(ConsolePipe, FinalChoicePStartsTheStructureTest) {
    // No second formula prompt is expected: the structure test takes over the x already
    // translated.
    const ConsoleRun run = RunConsole("\nLx\n" + Returns(13) + "p\n" + kEsc + kEsc + "J");
    EXPECT_TRUE(EndedCleanly(run));
    EXPECT_EQ(run.out, kIntro + kMenu + kFormulaPrompt + PassingKoraTest(Unchanged("x", "+x")) +
                           BuildScreen("+x") + kVelloMenu + kMenu + kQuit);
}

TEST(ConsolePipe, SummaryCutsLongFormsAtSixtyCharacters) {
    std::string formula = "x";
    for (int i = 0; i < 39; ++i)
        formula += "+x";
    const Forms f = Unchanged(formula, "+" + formula);
    // The form has 80 characters, the sign, 40 x and 39 plus signs; a form of 60 or fewer would
    // leave the cut untested.
    ASSERT_GT(f.str[9].size(), 60u);
    const ConsoleRun run = RunConsole("\nL" + formula + "\n" + Returns(13) + kEsc + kEsc + "J");
    EXPECT_TRUE(EndedCleanly(run));
    EXPECT_EQ(run.out, kIntro + kMenu + kFormulaPrompt + PassingKoraTest(f) + kMenu + kQuit);
}

TEST(ConsolePipe, LineOf255CharactersArrivesWhole) {
    // The x stands last, so losing the 255th character would show as the form + instead of +x.
    const std::string formula = std::string(254, ' ') + "x";
    const ConsoleRun run = RunConsole("\nL" + formula + "\n");
    EXPECT_TRUE(EndedCleanly(run));
    EXPECT_EQ(run.out, kIntro + kMenu + kFormulaPrompt + StageScreen(1, Unchanged(formula, "+x")));
}

TEST(ConsolePipe, LongerLineIsCutAndItsRestGoesToTheNextLineRead) {
    // The 256th character (y) is lost; the rest "2x" is the next formula, while the
    // Return waits in between take their keys from the input, not from that rest.
    const std::string kept = std::string(254, ' ') + "x";
    // No line follows the last L: the formula 2x can come only from the kept rest.
    const std::string script = "\nL" + kept + "y2x\n" + Returns(13) + kEsc + "L";
    const ConsoleRun run = RunConsole(script);
    EXPECT_TRUE(EndedCleanly(run));
    Forms blank_x = Unchanged(kept, "+x");
    EXPECT_EQ(run.out, kIntro + kMenu + kFormulaPrompt + PassingKoraTest(blank_x) + kMenu +
                           kFormulaPrompt + StageScreen(1, Unchanged("2x", "+2x")));
}

TEST(ConsolePipe, FormulaRejectedBySyntaxTestShowsTwoScreens) {
    // The Returns end the line, leave stage 1 and leave the failure screen, which leads back to
    // the main menu.
    const ConsoleRun run = RunConsole("\nLx++2\n\n\n" + kEsc + "J");
    EXPECT_TRUE(EndedCleanly(run));
    EXPECT_EQ(run.out, kIntro + kMenu + kFormulaPrompt +
                           StageScreen(1, Unchanged("x++2", "+x++2")) + StageHeader(2) +
                           "Syntax-Error: 0A2Bh. ++ is illegal.\n" + kFailure + kMenu + kQuit);
}

TEST(ConsolePipe, FormTooLongForAnUntestedStageIsAFailure) {
    // 200 x fit every buffer until the products stage writes 399 characters.
    const std::string formula(200, 'x');
    const Forms f = Unchanged(formula, "+" + formula);
    // Seven Returns pass stages 1 to 7, and the eighth leaves the failure screen; stage 8 would
    // have to put 199 stars between the 200 x.
    const ConsoleRun run = RunConsole("\nL" + formula + "\n" + Returns(8) + kEsc + "J");
    EXPECT_TRUE(EndedCleanly(run));
    std::string expected = kIntro + kMenu + kFormulaPrompt;
    for (int step = 1; step <= 7; ++step)
        expected += StageScreen(step, f);
    expected +=
        StageHeader(8) + "Error: 0050h LENGTH. Term is too long.\n" + kFailure + kMenu + kQuit;
    EXPECT_EQ(run.out, expected);
}

} // namespace
