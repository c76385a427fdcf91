// The structure test driven through a pipe: its menu, the listing on the screen and in
// the printer file, sorting, parameters, the optimiser steps and the timing and
// evaluation screens, compared byte for byte (time figures by their form).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "vello_screens.h"

namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1b";

// The builder example: 2x + sin x.
const std::string kExample = "2x+sin(x)";
const std::string kExampleForm = "+(z001*x)+s10s(x)";
const std::string kExampleBuilt = //
    "  0000  0005  0000  ADD   std     00  00  01  0.000000e+00  \n\r"
    "  0001  0000  0001  ADD   std     00  00  00  2.000000e+00  \n\r"
    "  0002  0000  0001  MUL   std     01  00  00  0.000000e+00  \n\r"
    "  0003  0005  0000  ADD   sin     00  00  01  0.000000e+00  \n\r"
    "  0004  0003  0001  ADD   std     01  00  00  0.000000e+00  \n\r"
    "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r";
const std::string kExampleSorted = //
    "  0000  0003  0001  ADD   std     00  00  00  2.000000e+00  \n\r"
    "  0001  0003  0001  MUL   std     01  00  00  0.000000e+00  \n\r"
    "  0002  0004  0001  ADD   std     01  00  00  0.000000e+00  \n\r"
    "  0003  0005  0000  ADD   std     00  00  01  0.000000e+00  \n\r"
    "  0004  0005  0000  ADD   sin     00  00  01  0.000000e+00  \n\r"
    "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r";

// The optimiser example: 2*3 + sin 0.5.
const std::string kConstants = "2*3+sin(0.5)";
const std::string kConstantsForm = "+(z001*z002)+s10z003";

const std::string kEndMarkerRow =
    "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r";

// From the introduction through P and the formula into the structure test menu; keys
// act there, then ESC leaves it and the program ends.
std::string Script(const std::string& formula, const std::string& keys) {
    return "\nP" + formula + "\n\n" + keys + kEsc + kEsc + "J";
}

std::string Expected(const std::string& notation, const std::string& screens) {
    return ToVelloMenu(notation) + screens + kMenu + kQuit;
}

std::string ListingPage(const std::string& formula, const std::string& notation,
                        const std::string& rows) {
    return "\f" + ListingTitle(formula, notation) + rows + kContinue;
}

ConsoleRun RunChecked(const std::string& script, const std::string& workdir = {}) {
    ConsoleRun run = RunConsole(script, workdir);
    EXPECT_TRUE(EndedCleanly(run)) << "status " << run.status;
    return run;
}

// A fresh working directory for the console, removed afterwards.
class WorkDir {
  public:
    WorkDir() {
        char name[] = "/tmp/ov_test_XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~WorkDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VelloPipe, MenuKeysInEitherCaseAndOthersRedrawTheMenu) {
    // l lists, as L does; z, a blank and 9 are no options and each redraws the menu.
    const ConsoleRun run = RunChecked(Script(kExample, "z 9l\n"));
    ExpectSameTranscript(
        run.out, Expected(kExampleForm, kVelloMenu + kVelloMenu + kVelloMenu +
                                            ListingPage(kExample, kExampleForm, kExampleBuilt) +
                                            kVelloMenu));
}

TEST(VelloPipe, ListingOfTheBuiltAndOfTheSortedStructure) {
    const ConsoleRun run = RunChecked(Script(kExample, "L\nS\nL\n"));
    ExpectSameTranscript(
        run.out, Expected(kExampleForm, ListingPage(kExample, kExampleForm, kExampleBuilt) +
                                            kVelloMenu + kSortScreen + kVelloMenu +
                                            ListingPage(kExample, kExampleForm, kExampleSorted) +
                                            kVelloMenu));
}

std::string SumOfX(int n) {
    std::string formula = "x";
    for (int k = 1; k < n; ++k)
        formula += "+x";
    return formula;
}

std::string XRow(int number, int end_marker) {
    char row[80];
    std::snprintf(row, sizeof row,
                  "  %04d  %04d  0000  ADD   std     01  00  00  0.000000e+00  \n\r", number,
                  end_marker);
    return row;
}

TEST(VelloPipe, ListingPagesHoldTwentyOneRows) {
    // 21 rows fill a page; the end marker's row then stands alone on the next one.
    for (const int records : {20, 21, 22}) {
        SCOPED_TRACE(records);
        const std::string formula = SumOfX(records);
        const std::string form = "+" + formula;
        std::string first, second;
        for (int k = 0; k < records; ++k)
            (k < 21 ? first : second) += XRow(k, records);
        const bool two_pages = records >= 21;
        const std::string pages = two_pages
                                      ? "\f" + ListingTitle(formula, form) + first + kContinue +
                                            ListingPage(formula, form, second + kEndMarkerRow)
                                      : ListingPage(formula, form, first + kEndMarkerRow);
        const ConsoleRun run = RunChecked(Script(formula, two_pages ? "L\n\n" : "L\n"));
        ExpectSameTranscript(run.out, Expected(form, pages + kVelloMenu));
    }
}

std::string PrintScreen(const std::string& message = {}) {
    return kTitle + "Drucke  Vello/1  ...\n\nBitte warten ...\n\n" + message + kContinue;
}

TEST(VelloPipe, PrintAppendsTheListingToThePrinterFile) {
    WorkDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string listing = ListingTitle(kExample, kExampleForm) + kExampleBuilt;

    // A first printout creates the file, a second one is appended whole, without pages.
    ConsoleRun run = RunChecked(Script(kExample, "D\nD\n"), dir.path());
    ExpectSameTranscript(
        run.out, Expected(kExampleForm, PrintScreen() + kVelloMenu + PrintScreen() + kVelloMenu));
    EXPECT_EQ(ReadFile(dir.file("PRN")), listing + listing);

    // What the file held before stays in front.
    std::ofstream(dir.file("PRN"), std::ios::binary | std::ios::trunc) << "earlier\n";
    run = RunChecked(Script(kExample, "D\n"), dir.path());
    EXPECT_EQ(ReadFile(dir.file("PRN")), "earlier\n" + listing);
}

TEST(VelloPipe, PrinterFileGetsCodePage437WhileTheScreenShowsUtf8) {
    // The failed formula 2xü stays in the input buffer; the structure test then lists
    // the structure of the formula before it.
    WorkDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string script =
        "\nP" + kExample + "\n\n" + kEsc + "P2x\xC3\xBC\n\n\nD\nL\n" + kEsc + kEsc + "J";
    const ConsoleRun run = RunChecked(script, dir.path());
    const std::string typed_utf8 = "2x\xC3\xBC";
    const std::string typed_437 = "2x\x81";
    std::string title_utf8 = ListingTitle(typed_utf8, kExampleForm);
    title_utf8.insert(title_utf8.find("  \n\rKora/1") - 1, " "); // 60 characters, not bytes
    ExpectSameTranscript(run.out, ToVelloMenu(kExampleForm) + kMenu + kFormulaPrompt +
                                      "Test-Error: 0181h. 'ü' caused an error.\n" + kFailure +
                                      BuildScreen(kExampleForm) + kVelloMenu + PrintScreen() +
                                      kVelloMenu + "\f" + title_utf8 + kExampleBuilt + kContinue +
                                      kVelloMenu + kMenu + kQuit);
    EXPECT_EQ(ReadFile(dir.file("PRN")), ListingTitle(typed_437, kExampleForm) + kExampleBuilt);
}

TEST(VelloPipe, PrinterFileThatCannotBeWrittenIsReported) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& prn);
        std::string message;
    };
    const Case cases[] = {
        {"PRN is a directory", [](const std::string& prn) { fs::create_directory(prn); },
         "Drucker (Datei PRN) kann nicht geöffnet werden!\n"},
        {"PRN is a full device",
         [](const std::string& prn) { fs::create_symlink("/dev/full", prn); },
         "Drucker (Datei PRN): Fehler beim Schreiben!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        ASSERT_FALSE(dir.path().empty());
        c.prepare(dir.file("PRN"));
        const ConsoleRun run = RunChecked(Script(kExample, "D\n"), dir.path());
        ExpectSameTranscript(run.out, Expected(kExampleForm, PrintScreen(c.message) + kVelloMenu));
    }
}

std::string ParameterScreen(const std::string& questions) {
    return kTitle + "Prozedur: void SetParameter( ArrayParameter )\n\nParameter einlesen ...\n\n" +
           questions + "Parameter gesetzt.\n\n" + kContinue;
}

const std::string kParameterForm = "+(p02*x)+p04";
const std::string kParameterBuilt = //
    "  0000  0004  0000  ADD   std     00  00  01  0.000000e+00  \n\r"
    "  0001  0000  0001  ADD   std     00  02  00  0.000000e+00  \n\r"
    "  0002  0000  0001  MUL   std     01  00  00  0.000000e+00  \n\r"
    "  0003  0004  0000  ADD   std     00  04  00  0.000000e+00  \n\r"
    "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r";
const std::string kParameterSet = //
    "  0000  0004  0000  ADD   std     00  00  01  0.000000e+00  \n\r"
    "  0001  0000  0001  ADD   std     00  00  00  2.500000e+00  \n\r"
    "  0002  0000  0001  MUL   std     01  00  00  0.000000e+00  \n\r"
    "  0003  0004  0000  ADD   std     00  00  00  -3.000000e+00  \n\r"
    "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r";

TEST(VelloPipe, ParametersAreAskedInOrderAndOnlyOnce) {
    // b before d; the second use asks nothing, since the parameters are plain values now.
    const ConsoleRun run = RunChecked(Script("b*x+d", "L\nP2.5\n-3\n\nP\nL\n"));
    ExpectSameTranscript(
        run.out, Expected(kParameterForm,
                          ListingPage("b*x+d", kParameterForm, kParameterBuilt) + kVelloMenu +
                              ParameterScreen("\n\nParameter 'b': \n\nParameter 'd': ") +
                              kVelloMenu + ParameterScreen("") + kVelloMenu +
                              ListingPage("b*x+d", kParameterForm, kParameterSet) + kVelloMenu));
}

TEST(VelloPipe, FormulaWithoutParametersAsksNothing) {
    const ConsoleRun run = RunChecked(Script(kExample, "P\n"));
    ExpectSameTranscript(run.out, Expected(kExampleForm, ParameterScreen("") + kVelloMenu));
}

std::string CountScreen(const std::string& head, int before, int after) {
    return kTitle + head + "Elemente vor Optimierung: " + std::to_string(before) +
           "\n\nElemente nach Optimierung: " + std::to_string(after) + "\n\n" + kContinue;
}

TEST(VelloPipe, CompleteOptimisationOfTheOptimiserExample) {
    const std::string head = "Optimieren\n" + NotationLine(kConstantsForm) +
                             "Prozeduren: CalcConst, CalcOperation, CalcMoving\n\n";
    const std::string optimised = //
        "  0000  0001  0000  ADD   std     00  00  00  6.479426e+00  \n\r"
        "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r";
    // Sorted first, as the example is; a second O finds nothing more to do.
    const ConsoleRun run = RunChecked(Script(kConstants, "S\nO\nO\nL\n"));
    ExpectSameTranscript(
        run.out, Expected(kConstantsForm, kSortScreen + kVelloMenu + CountScreen(head, 5, 2) +
                                              kVelloMenu + CountScreen(head, 2, 2) + kVelloMenu +
                                              ListingPage(kConstants, kConstantsForm, optimised) +
                                              kVelloMenu));
}

TEST(VelloPipe, SingleStepsChangeAtMostOneRecordEach) {
    const std::string line = NotationLine(kConstantsForm);
    const std::string operation = line + "Prozedur: CalcOperation\n\n";
    const std::string moving = line + "Prozedur: CalcMoving\n\n";
    const std::string constants = kTitle + line + "Prozedur: CalcConst\n\n" + kContinue;
    // 2 merges 3 into 2, 3 lets the bracket take the 6's place, 1 folds sin 0.5, and
    // 2 then merges it into 6; after that neither step finds anything.
    const ConsoleRun run = RunChecked(Script(kConstants, "2\n3\n1\n2\n2\n3\n"));
    ExpectSameTranscript(
        run.out, Expected(kConstantsForm, CountScreen(operation, 5, 4) + kVelloMenu +
                                              CountScreen(moving, 4, 3) + kVelloMenu + constants +
                                              kVelloMenu + CountScreen(operation, 3, 2) +
                                              kVelloMenu + CountScreen(operation, 2, 2) +
                                              kVelloMenu + CountScreen(moving, 2, 2) + kVelloMenu));
}

std::string ComputeScreen(const std::string& notation, const std::string& math_error,
                          const std::string& xy, bool domain, bool global) {
    auto flag = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
    return EvalHeading(notation) + "Bitte x-Wert eingeben: " + math_error + "\n\n" + xy +
           "\n\nbDomain ist " + flag(domain) + "\nbPaint ist FALSE\n\nGlobale Variablen:\n" +
           "    bDomainGLOBAL ist " + flag(global) + "\n\nZeit:\t\t\t# s\n\n" + kContinue;
}

TEST(VelloPipe, ComputeShowsXYAndTheFlags) {
    struct Case {
        const char* formula;
        std::string notation;
        std::string x;
        std::string math_error; // the math-error line, written before the result
        std::string xy;
        bool domain, global;
    };
    const Case cases[] = {
        {"ln(x)", "+s20s(x)", "0", "",
         "x = 0.000000   0.000000e+00     y = 0.000000   0.000000e+00", true, false},
        {"ln(x)", "+s20s(x)", "1", "",
         "x = 1.000000   1.000000e+00     y = 0.000000   0.000000e+00", false, false},
        {"1/x", "+(z001/x)", "0", "", "x = 0.000000   0.000000e+00     y = 1.000000   1.000000e+00",
         true, false},
        {kExample.c_str(), kExampleForm, "-2.5e-1", "",
         "x = -0.250000   -2.500000e-01     y = -0.747404   -7.474040e-01", false, false},
        // Outside its domain artanh is refused before the logarithm: no line, and y is what
        // the bracket held.
        {"artanh(x)", "+s37s(x)", "-2", "",
         "x = -2.000000   -2.000000e+00     y = -2.000000   -2.000000e+00", true, false},
        {"sinh(x)", "+s30s(x)", "1000", "OVERFLOW:sinh  arg1:1.000000e+03  arg2:0.000000e+00\n",
         "x = 1000.000000   1.000000e+03     y = 0.000000   0.000000e+00", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula + std::string(" at ") + c.x);
        const ConsoleRun run = RunChecked(Script(c.formula, "R\n" + c.x + "\n\n"));
        ExpectSameTranscript(MaskTimes(run.out),
                             Expected(c.notation, kSortScreenOfR +
                                                      ComputeScreen(c.notation, c.math_error, c.xy,
                                                                    c.domain, c.global) +
                                                      kVelloMenu));
    }
}

TEST(VelloPipe, GlobalDomainFlagStaysRaisedForTheRestOfTheRun) {
    // Once the math library has reported an error, every later result is flagged;
    // a second R needs no sort.
    const ConsoleRun run = RunChecked(Script("sinh(x)", "R\n1000\n\nR0.5\n\n"));
    ExpectSameTranscript(
        MaskTimes(run.out),
        Expected("+s30s(x)",
                 kSortScreenOfR +
                     ComputeScreen("+s30s(x)",
                                   "OVERFLOW:sinh  arg1:1.000000e+03  arg2:0.000000e+00\n",
                                   "x = 1000.000000   1.000000e+03     y = 0.000000   "
                                   "0.000000e+00",
                                   true, true) +
                     kVelloMenu +
                     ComputeScreen("+s30s(x)", "",
                                   "x = 0.500000   5.000000e-01     y = 0.521095   "
                                   "5.210953e-01",
                                   true, true) +
                     kVelloMenu));
}

// The y figures of every compute screen in a transcript, in %e form.
std::vector<double> YValues(const std::string& out) {
    std::vector<double> ys;
    const std::string mark = "   y = ";
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const std::size_t e = out.find("   ", at + mark.size()) + 3;
        ys.push_back(std::strtod(out.c_str() + e, nullptr));
    }
    return ys;
}

TEST(VelloPipe, OptimisedStructureComputesTheSameY) {
    struct Case {
        const char* formula;
        double x;
        double y;
    };
    const double x = 1.5;
    const Case cases[] = {
        {"2x+sin(x)", x, 2 * x + std::sin(x)},
        {"2*3+sin(0.5)", x, 6 + std::sin(0.5)},
        {"2sin(x)^2 - |x| + 3,5E-2x", x, 2 * std::pow(std::sin(x), 2) - x + 0.035 * x},
        {"x/2/4", x, x / 8},
        {"x^2^3", x, std::pow(x * x, 3)},
        {"x^(-2)+cos(2*0.5)", x, 1 / (x * x) + std::cos(1.0)},
        {"(((x)))*ln(3)-5", x, x * std::log(3.0) - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const ConsoleRun run = RunChecked(Script(c.formula, "S\nR1.5\n\nO\nR1.5\n\n"));
        const std::vector<double> ys = YValues(run.out);
        ASSERT_EQ(ys.size(), 2u);
        EXPECT_NEAR(ys[0], c.y, 1e-6 * std::fabs(c.y));
        EXPECT_NEAR(ys[1], c.y, 1e-6 * std::fabs(c.y));
        // The whole y line, %f and %e, is the same before and after.
        const std::size_t first = run.out.find("   y = ");
        const std::size_t second = run.out.find("   y = ", first + 1);
        EXPECT_EQ(run.out.substr(first, run.out.find('\n', first) - first),
                  run.out.substr(second, run.out.find('\n', second) - second));
    }
}

std::string TimeScreen(int passes) {
    return kStartScreen + PassCounter(passes) + "\n\nZeit:\t\t\t# s\n\n" + kContinue;
}

std::string Entered(const std::string& notation, const std::string& shown_count,
                    const std::string& shown_x) {
    return EvalHeading(notation) + Settings(shown_count, shown_x) +
           "Bitte Anzahl der Durchläufe eingeben: ";
}

TEST(VelloPipe, SpeedTestWithAcceptedAndRefusedCounts) {
    struct Case {
        const char* entry;
        int passes;       // -1: refused
        const char* kept; // the count the next settings show
    };
    const Case cases[] = {
        {"0", 0, "00000"},      {"10000", 10000, "10000"}, {"10001", -1, "10001"},
        {"-1", -1, "-0001"},    {"100000", -1, "32767"}, // beyond 16 bits: kept at the limit
        {"65541", -1, "32767"},                          // would wrap to 5
    };
    const std::string form = kExampleForm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Keys other than Return and Space are ignored at the settings, letters too.
        std::string keys = "T\nx\x1b" + std::string(" ") + c.entry + "\n";
        std::string screens = kSortScreen + Entered(form, "01000", "1.000000e+00");
        if (c.passes >= 0) {
            keys += "0.5\n\n\n";
            screens += "\nBitte x-Wert eingeben: " + TimeScreen(c.passes) + kVelloMenu;
        } else {
            keys += "\n";
            screens += kCountRefused + kVelloMenu;
        }
        // The next T shows what stayed; a new entry of 2 passes ends it quickly. x stays
        // as entered (0.5) when the count was accepted.
        keys += "T 2\n1\n\n\n";
        screens += Entered(form, c.kept, c.passes >= 0 ? "5.000000e-01" : "1.000000e+00") +
                   "\nBitte x-Wert eingeben: " + TimeScreen(2) + kVelloMenu;
        const ConsoleRun run = RunChecked(Script(kExample, keys));
        ExpectSameTranscript(MaskTimes(run.out), Expected(form, screens));
    }
}

TEST(VelloPipe, SpeedTestReturnKeepsCountAndX) {
    const ConsoleRun run = RunChecked(Script(kExample, "S\nTq\n\n\n"));
    ExpectSameTranscript(MaskTimes(run.out),
                         Expected(kExampleForm, kSortScreen + kVelloMenu +
                                                    EvalHeading(kExampleForm) +
                                                    Settings("01000", "1.000000e+00") +
                                                    TimeScreen(1000) + kVelloMenu));
}

std::string CompareScreen(int passes) {
    return kStartScreen + PassCounter(passes) + PassCounter(passes) +
           "\n\nZeit ohne Optimierung:\t\t # s\n\nZeit mit Optimierung:\t\t # s\n\n"
           "Zeitvorteil: \t\t\t # s\noder ... \t\t\t-# %\n\n" +
           kContinue;
}

TEST(VelloPipe, ComparisonRebuildsAndOptimisesTheStructure) {
    struct Case {
        const char* entry;
        int passes; // -1: refused
    };
    const Case cases[] = {{"0", 0}, {"10000", 10000}, {"10001", -1}, {"-1", -1}, {"100000", -1}};
    const std::string form = kParameterForm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The structure is built anew, and the values typed with P hold in it as well.
        std::string keys = "P2.5\n-3\n\nV " + std::string(c.entry) + "\n";
        std::string screens = ParameterScreen("\n\nParameter 'b': \n\nParameter 'd': ") +
                              kVelloMenu + Entered(form, "01000", "1.000000e+00");
        std::string rows = kParameterSet;
        if (c.passes >= 0) {
            keys += "2\n\n\n";
            screens += "\nBitte x-Wert eingeben: " + CompareScreen(c.passes) + kVelloMenu;
            // Sorted and optimised, with b = 2.5 and d = -3 as typed.
            rows = "  0000  0002  0001  ADD   std     00  00  00  2.500000e+00  \n\r"
                   "  0001  0002  0001  MUL   std     01  00  00  0.000000e+00  \n\r"
                   "  0002  0004  0000  ADD   std     00  00  01  0.000000e+00  \n\r"
                   "  0003  0004  0000  ADD   std     00  00  00  -3.000000e+00  \n\r"
                   "   EOT  0000  0000  ADD   std     00  00  01  0.000000e+00  \n\r";
        } else {
            keys += "\n";
            screens += kCountRefused + kVelloMenu;
        }
        keys += "L\n";
        screens += ListingPage("b*x+d", form, rows) + kVelloMenu;
        const ConsoleRun run = RunChecked(Script("b*x+d", keys));
        ExpectSameTranscript(MaskTimes(run.out), Expected(form, screens));
        // The masked comparison has already required a number in the percent line (no
        // nan or inf); with nothing measurable without optimisation it is 0.
        if (c.passes == 0 &&
            run.out.find("Zeit ohne Optimierung:\t\t 0.000 s\n") != std::string::npos) {
            EXPECT_NE(run.out.find("oder ... \t\t\t-0.000 %\n"), std::string::npos);
        }
    }
}

TEST(VelloPipe, ComparisonLeavesTheSortFlagAlone) {
    // After V the structure is sorted, but R still sorts, as the flag says it must.
    const ConsoleRun run = RunChecked(Script(kExample, "V 0\n1\n\n\nR1\n\n"));
    const std::string out = MaskTimes(run.out);
    EXPECT_NE(out.find(CompareScreen(0) + kVelloMenu + kSortScreenOfR), std::string::npos);
}

TEST(VelloPipe, StructureTestAfterAFailedTranslation) {
    const std::string failed = "Syntax-Error: 0A2Bh. ++ is illegal.\n" + kFailure;
    struct Case {
        const char* name;
        std::string before; // keys of an earlier test
        std::string before_out;
        const char* formula;
        std::string message;
        std::string notation; // what str9 holds then
        std::string rows;
    };
    const Case cases[] = {
        {"right after start: empty", "", "", "x++2", failed, "", kEndMarkerRow},
        {"after a formula: its notation", "P" + kExample + "\n\n" + kEsc,
         kFormulaPrompt + BuildScreen(kExampleForm) + kVelloMenu + kMenu, "x++2", failed,
         kExampleForm, kExampleBuilt},
        {"only the final test failed: still empty", "", "", "   ",
         "Error: 0001h EOT. End-of-Term.\n" + kFailure, "", kEndMarkerRow},
        {"the final test failed after a formula: its notation", "P" + kExample + "\n\n" + kEsc,
         kFormulaPrompt + BuildScreen(kExampleForm) + kVelloMenu + kMenu, "   ",
         "Error: 0001h EOT. End-of-Term.\n" + kFailure, kExampleForm, kExampleBuilt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script =
            "\n" + c.before + "P" + c.formula + "\n\n\nL\n" + kEsc + kEsc + "J";
        const ConsoleRun run = RunChecked(script);
        ExpectSameTranscript(run.out, kIntro + kMenu + c.before_out + kFormulaPrompt + c.message +
                                          BuildScreen(c.notation) + kVelloMenu +
                                          ListingPage(c.formula, c.notation, c.rows) + kVelloMenu +
                                          kMenu + kQuit);
    }
}

// After a failed translation the structure test computes the last good formula with its
// own numbers, never the old notation with the failed formula's numbers.
TEST(VelloPipe, FailedTranslationKeepsTheLastFormulasNumbers) {
    const struct { const char* failing; } cases[] = {{"3+sin"}, {"7*8+c64"}, {"9x-h"}, {"4E999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        const std::string script =
            "\nPx+5\n\n" + kEsc + "P" + c.failing + "\n\n\nR\n1\n\n" + kEsc + kEsc + "J";
        const ConsoleRun run = RunChecked(script);
        const std::vector<double> ys = YValues(run.out);
        ASSERT_EQ(ys.size(), 1u);
        EXPECT_DOUBLE_EQ(ys[0], 6.0);
    }
}

// A value typed with P holds in every later evaluation, whatever ran before or after it.
TEST(VelloPipe, ParameterValuesHoldAfterTheOptimiserAndTheComparison) {
    const double a = 1.5, x = 2.0;
    const struct {
        const char* formula;
        const char* keys;
        double y;
    } cases[] = {
        {"x^a", "O\nP1.5\n\nR\n2\n\n", std::pow(x, a)},
        {"sin a", "1\nP1.5\n\nR\n2\n\n", std::sin(a)},
        {"sin a+x^a", "O\n1\n2\n3\nP1.5\n\nS\nR2\n\nO\nR2\n\n", std::sin(a) + std::pow(x, a)},
        {"x^a", "P1.5\n\nV 0\n2\n\n\nR\n2\n\n", std::pow(x, a)},
        {"x^a", "P1.5\n\nO\nV 0\n2\n\n\nR\n2\n\n", std::pow(x, a)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " with " + c.keys);
        const ConsoleRun run = RunChecked(Script(c.formula, c.keys));
        const std::vector<double> ys = YValues(run.out);
        ASSERT_FALSE(ys.empty());
        for (double y : ys)
            EXPECT_NEAR(y, c.y, 1e-6);
        EXPECT_EQ(run.out.find("bDomain ist TRUE"), std::string::npos);
    }
}

TEST(VelloPipe, FailedBuildShowsItsMessageAndOneFailureScreen) {
    // 64 records and the end marker do not fit the 64 of the structure.
    const std::string formula = SumOfX(64);
    const std::string failed =
        kTitle + "Prozedur: BOOL StrToStruct( Struktur, Anzahl, String, Zahlen )\n\n" +
        "Error: 0052h RECORDS. Too many records or levels.\n" + kFailure;
    // From the main menu's P and from the notation test's final choice.
    const ConsoleRun p = RunChecked("\nP" + formula + "\n\n" + kEsc + "J");
    ExpectSameTranscript(p.out, kIntro + kMenu + kFormulaPrompt + failed + kMenu + kQuit);
    const ConsoleRun l =
        RunChecked("\nL" + formula + "\n" + std::string(13, '\n') + "P\n" + kEsc + "J");
    Forms f;
    f.input = formula;
    f.str.fill("+" + formula);
    f.zahl = {-1.0};
    ExpectSameTranscript(l.out, kIntro + kMenu + kFormulaPrompt + PassingKoraTest(f) + failed +
                                    kMenu + kQuit);
}

} // namespace

// A number prompt takes one line. A decimal comma reads as a point, as in formulas, and
// whatever follows the number on its line is dropped: the session goes on exactly as with
// the plain numbers, whose transcript the tests above check. Every number prompt of the
// structure test: the parameters, x of the computation, the count and x of the speed
// test and of the comparison.
TEST(VelloPipe, NumberPromptsTakeACommaAndDropTheRestOfTheLine) {
    struct Answers {
        const char* b;
        const char* d;
        const char* x;
        const char* count;
        const char* xTimed;
        const char* countCompared;
        const char* xCompared;
    };
    const auto session = [](const Answers& a) {
        return Script("b*x+d", std::string("P") + a.b + "\n" + a.d + "\n\nR\n" + a.x + "\n\nT " +
                                   a.count + "\n" + a.xTimed + "\n\n\nV " + a.countCompared + "\n" +
                                   a.xCompared + "\n\n\n");
    };
    const Answers plain = {"2.5", "-3", "0.5", "2", "1.25", "3", "-0.75"};
    const std::string want = MaskTimes(RunChecked(session(plain)).out);
    // b x + d at x = 0.5: 2.5 * 0.5 - 3.
    ASSERT_NE(want.find("y = -1.750000"), std::string::npos) << want;
    const Answers variants[] = {
        {"2,5", "-3", "0,5", "2", "1,25", "3", "-0,75"},
        {"2,5abc", "-3 7", "0,5;", "2abc", "1,25 x", "3,9", "-0,75,1"},
        {"2.5abc", "-3,0", "0.5x1", "2 2", "1.25e0", "3 3", "-0.75 ,"},
    };
    for (const Answers& a : variants) {
        SCOPED_TRACE(std::string(a.b) + " " + a.d + " " + a.x + " " + a.count + " " + a.xTimed +
                     " " + a.countCompared + " " + a.xCompared);
        ExpectSameTranscript(MaskTimes(RunChecked(session(a)).out), want);
    }
}
