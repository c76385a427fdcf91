// ov_test: the interactive test console of Kora/1 and Vello/1. The user types a formula
// and watches every translation stage, or the whole translation, at work.
#include <cstdio>
#include <cstring>

#include "console/ov_test.h"

#include "console/ov_test_vello.h"
#include "platform/ov_screen.h"
#include "platform/ov_terminal.h"

char FunctionBuf[kStrSize];
char str0[kStrSize], str1[kStrSize], str2[kStrSize], str3[kStrSize], str4[kStrSize], str5[kStrSize],
    str6[kStrSize], str7[kStrSize], str8[kStrSize], str9[kStrSize];
double Zahl[kZahlSize];
double ConstTable[kConstCount];
int32_t cstart, cend;
int16_t key, bkey, retvalue, bsorted;

// This host's own flags, used by the libraries in place of theirs: no domain error yet, no
// paint reports, no optimising compile.
int16_t bDomainGLOBAL = 0;
int16_t bExtPaint = 0;
int16_t bOptimization = 0;

namespace {

using plat::scr_printf;

constexpr const char* kContinue = "Weiter mit <RETURN>!";

// The introductory screen, one output call per row.
constexpr const char* kIntroRows[] = {
    "OV_TEST.EXE ist ein Test-Programm f\x81r Kora/1 und Vello/1\n\n",
    "Es soll Programmiern (und interessierten Anwendern verdeutlichen,\n",
    "wie Orvida 2.0 die eingegebenen Formeln verarbeitet.\n\n",
    "Der Quellcode f\x81r dieses Programm und f\x81r die\n",
    "           Koraform/1     Kora/1\n",
    "und dem\n",
    "           Vellorun/1   Vello/1\n",
    "ist erh\x84ltlich (siehe OV_HELP.TXT)\n\n\n",
    "F\x81r den normalen Anwender ist dieses Programm wenig Interessant.\n",
    "Es kann mit  DEL OV_TEST.EXE  gel\x94scht werden.\n\n\n",
    "Weiter mit <RETURN>!\n",
};

void ShowIntro() {
    plat::_clearscreen();
    plat::_settextposition(1, 1);
    for (const char* row : kIntroRows)
        scr_printf("%s", row);
    WaitReturn();
}

constexpr MenuRow kVelloTestRow = {'P', "Vello/1 - Test", "\n\n", false};
constexpr MenuRow kTests[] = {{'L', "Kora/1 - Test", "\n\n", false}, kVelloTestRow};
// After the notation test only the structure test is offered.
constexpr MenuRow kAfterKoraTest[] = {kVelloTestRow};

// A menu of the tests: its rows and the ESC row.
void ShowTests(std::span<const MenuRow> rows, const char* esc) {
    clear();
    for (const MenuRow& row : rows)
        PrintMenuRow(row);
    PrintMenuEnd(esc);
}

void ShowMainMenu() {
    ShowTests(kTests, "Ende");
}

// The quit question; only J (or j) ends the program, any other answer redraws the menu.
void AskQuit() {
    scr_printf("\n\nProgramm beenden? (J/N) ");
    if (KeyUpper(plat::kbd_getch()) == 'J') plat::term_exit(0);
    ShowMainMenu();
}

// Leaves key at L or P.
void ChooseTest() {
    ShowMainMenu();
    while (ReadChoice(kTests) == plat::kKeyEsc)
        AskQuit();
}

void RunOneTest() {
    ChooseTest();
    clear();
    scr_printf("Funktion:  ");
    InputStr(FunctionBuf);
    bsorted = 0;
    if (key == 'L') {
        retvalue = KoraTest();
        if (retvalue != 0) ShowFailure();
        return;
    }
    retvalue = TranslateString(str9, FunctionBuf, Zahl, ConstTable, 1);
    if (retvalue != 0) ShowFailure();
    // Also after a failure: the structure test works on what str9 then holds.
    retvalue = VelloTest();
    if (retvalue != 0) ShowFailure();
}

// ---- Notation test -------------------------------------------------------------------

constexpr const char* kSource = "Quellstring: ";
constexpr const char* kTarget = "Zielstring:  ";

struct ShownString {
    const char* label; // nullptr: no such line
    const char* text;
};

struct StageScreen {
    const char* header;
    int16_t (*run)();
    bool tested; // its result decides about failure, as in the pipeline
    ShownString shown[2];
    bool numbers; // the number lines follow
};

constexpr StageScreen kStageScreens[] = {
    {"Prozedur: BOOL TranslateStr( StrZiel, StrQuell )\n\n",
     [] { return TranslateStr(str0, FunctionBuf); },
     true,
     {{kSource, FunctionBuf}, {kTarget, str0}},
     false},
    {"Prozedur: BOOL TestSyntax( String )\n\n",
     [] { return TestSyntax(str0); },
     true,
     {{"String: ", str0}, {nullptr, nullptr}},
     false},
    {"Prozedur: BOOL TranslateLog( StrZiel, StrQuell )\n\n",
     [] { return TranslateLog(str1, str0); },
     false,
     {{kSource, str0}, {kTarget, str1}},
     false},
    {"Prozedur: BOOL TranslateNumber( StrZiel, StrQuell, ArrayZahl, ArrayConst )\n\n",
     [] { return TranslateNumber(str2, str1, Zahl, ConstTable); },
     true,
     {{kSource, str1}, {kTarget, str2}},
     true},
    {"Prozedur: BOOL Translate10Exp( StrZiel, StrQuell, ArrayZahl )\n\n",
     [] { return Translate10Exp(str3, str2, Zahl); },
     false,
     {{kSource, str2}, {kTarget, str3}},
     false},
    {"Prozedur: BOOL TranslateParameter( StrZiel, StrQuell )\n\n",
     [] { return TranslateParameter(str4, str3); },
     false,
     {{kSource, str3}, {kTarget, str4}},
     false},
    {"Prozedur: BOOL TranslateNegX( StrZiel, StrQuell )\n\n",
     [] { return TranslateNegX(str5, str4); },
     false,
     {{kSource, str4}, {kTarget, str5}},
     false},
    {"Prozedur: BOOL TranslateAddMul( StrZiel, StrQuell )\n\n",
     [] { return TranslateAddMul(str6, str5); },
     false,
     {{kSource, str5}, {kTarget, str6}},
     false},
    {"Prozedur: BOOL TranslateFunction( StrZiel, StrQuell )\n\n",
     [] { return TranslateFunction(str7, str6); },
     true,
     {{kSource, str6}, {kTarget, str7}},
     false},
    {"Prozedur: BOOL TranslatePow( StrZiel, StrQuell )\n\n",
     [] { return TranslatePow(str8, str7); },
     false,
     {{kSource, str7}, {kTarget, str8}},
     false},
    {"Prozedur: BOOL TranslateMulDiv( StrZiel, StrQuell )\n\n",
     [] { return TranslateMulDiv(str9, str8); },
     false,
     {{kSource, str8}, {kTarget, str9}},
     false},
    {"Prozedur: BOOL TestStr( String )\n\n",
     [] { return TestStr(str9); },
     true,
     {{"String:  ", str9}, {nullptr, nullptr}},
     false},
};

struct SummaryRow {
    const char* label;
    const char* text;
    const char* end;
};

// The row of the final test carries the label TestSyntax, as it always has.
constexpr SummaryRow kSummaryRows[] = {
    {"Eingabe            ", FunctionBuf, "\n\n"}, {"TranslateStr       ", str0, "\n"},
    {"TestSyntax         ", str0, "\n"},          {"TranslateLog       ", str1, "\n"},
    {"TranslateNumber    ", str2, "\n"},          {"Translate10Exp     ", str3, "\n"},
    {"TranslateParameter ", str4, "\n"},          {"TranslateNegX      ", str5, "\n"},
    {"TranslateAddMul    ", str6, "\n"},          {"TranslateFunction  ", str7, "\n"},
    {"TranslatePow       ", str8, "\n"},          {"TranslateMulDiv    ", str9, "\n"},
    {"TestSyntax         ", str9, "\n\n"},        {"Kora/1 - String     ", str9, "\n\n"},
};

char* const kNotationBuffers[] = {str0, str1, str2, str3, str4, str5, str6, str7, str8, str9};

// An untested stage still fails when its form no longer fits a buffer: a cut-off
// intermediate string must not be shown as a success.
bool StageFailed(const StageScreen& stage, int16_t result) {
    return stage.tested ? result != 0 : result == kErrLength;
}

void PrintNumberLines() {
    for (int row = 0; row < 4; ++row) {
        const int n = row * 3;
        scr_printf("Zahl[%02d]:  %+e  Zahl[%02d]:  %+e  Zahl[%02d]:  %+e\n", n, Zahl[n], n + 1,
                   Zahl[n + 1], n + 2, Zahl[n + 2]);
    }
    scr_printf("\n");
    scr_printf("Const[10]: %+e  Const[11]: %+e  Const[12]: %+e\n", ConstTable[10], ConstTable[11],
               ConstTable[12]);
}

// Returns 1 when the stage failed; its message is then the last line on the screen.
int16_t ShowStage(const StageScreen& stage) {
    clear();
    scr_printf("%s", stage.header);
    const int16_t result = stage.run();
    if (stage.tested) retvalue = result;
    if (StageFailed(stage, result)) {
        StrError(result);
        return 1;
    }
    scr_printf("- kein Fehler -\n\n");
    for (const ShownString& line : stage.shown)
        if (line.label != nullptr) scr_printf("%s%s\n\n", line.label, line.text);
    if (stage.numbers) PrintNumberLines();
    ContinueWithReturn();
    return 0;
}

void ShowSummary() {
    clear();
    for (const SummaryRow& row : kSummaryRows)
        scr_printf("%s%-60.60s%s", row.label, row.text, row.end);
    ContinueWithReturn();
}

// The offer of the structure test on the final notation string.
int16_t FinalChoice() {
    ShowTests(kAfterKoraTest, "Men\x81");
    if (ReadChoice(kAfterKoraTest) == plat::kKeyEsc) return 0;
    retvalue = VelloTest();
    if (retvalue != 0) ShowFailure();
    return 0;
}

} // namespace

void clear() {
    plat::_clearscreen();
    plat::_settextposition(1, 1);
    scr_printf("Test-Programm f\x81r  Kora/1  und  Vello/1   Version 1.00\n");
    scr_printf("%s\n\n", kCredit);
}

int16_t InputStr(char* String) {
    int i = 0;
    do {
        i = 0;
        do {
            String[i] = plat::in_getc();
            ++i;
        } while (String[i - 1] != '\n' && i < kStrSize);
    } while (String[0] == '\n');
    String[i - 1] = '\0';
    return 0;
}

void WaitReturn() {
    while (plat::kbd_getch() != plat::kKeyReturn) {
    }
}

void ContinueWithReturn() {
    scr_printf("%s", kContinue);
    WaitReturn();
}

void ShowFailure() {
    scr_printf("\nFunktion ist fehlerhaft!\n");
    ContinueWithReturn();
}

int16_t KeyUpper(int16_t k) {
    return k >= 'a' && k <= 'z' ? static_cast<int16_t>(k - 'a' + 'A') : k;
}

void PrintMenuRow(const MenuRow& row) {
    scr_printf("%s<%c> %s%s", row.bStep ? "    " : "", row.key, row.text, row.end);
}

void PrintMenuEnd(const char* text) {
    scr_printf("<ESC> %s\n\nBitte w\x84hlen: ", text);
}

int16_t ReadChoice(std::span<const MenuRow> rows) {
    bkey = 1;
    for (;;) {
        key = KeyUpper(plat::kbd_getch());
        if (key == plat::kKeyEsc) return key;
        for (const MenuRow& row : rows) {
            if (row.key != key) continue;
            bkey = 0;
            return key;
        }
    }
}

int16_t KoraTest() {
    // Zero-filled like the pipeline's work buffers: a stage that looks past the end of
    // its source then sees zeros, not the tail of an earlier, longer formula.
    for (char* buffer : kNotationBuffers)
        ts_ClearStr(buffer, kStrSize);
    for (const StageScreen& stage : kStageScreens)
        if (ShowStage(stage) != 0) return 1;
    ShowSummary();
    return FinalChoice();
}

int main(int argc, char** argv) {
    // Answered before the terminal is touched, so that scripts can ask for it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ov_test %s\n", ov_Version());
        return 0;
    }
    plat::term_start();
    InitConst(Zahl, ConstTable);
    ShowIntro();
    for (;;)
        RunOneTest();
}
