/*
 * Builds the text the console is expected to print for a formula that passes all twelve steps, to
 * be compared with real output, so each blank and newline counts. PassingKoraTest joins the
 * screens of steps 1 to 12 in order, then a summary of the same strings and the closing choice.
 * Everything variable comes from one Forms object: the typed input, the notation buffers in str
 * and the numbers in zahl.
 */
#include "console_screens.h"

#include <cstdio>

namespace {

// In step order; steps count from 1, so step s is entry s - 1.
constexpr const char* kProcedures[12] = {
    "BOOL TranslateStr( StrZiel, StrQuell )",
    "BOOL TestSyntax( String )",
    "BOOL TranslateLog( StrZiel, StrQuell )",
    "BOOL TranslateNumber( StrZiel, StrQuell, ArrayZahl, ArrayConst )",
    "BOOL Translate10Exp( StrZiel, StrQuell, ArrayZahl )",
    "BOOL TranslateParameter( StrZiel, StrQuell )",
    "BOOL TranslateNegX( StrZiel, StrQuell )",
    "BOOL TranslateAddMul( StrZiel, StrQuell )",
    "BOOL TranslateFunction( StrZiel, StrQuell )",
    "BOOL TranslatePow( StrZiel, StrQuell )",
    "BOOL TranslateMulDiv( StrZiel, StrQuell )",
    "BOOL TestStr( String )",
};

struct SummaryRow {
    const char* label;
    // Rows for a test repeat the index of the row before, since a test shows a string without
    // producing a new one.
    int index; // of the notation buffer shown
    const char* end;
};

constexpr SummaryRow kSummaryRows[] = {
    {"TranslateStr       ", 0, "\n"},    {"TestSyntax         ", 0, "\n"},
    {"TranslateLog       ", 1, "\n"},    {"TranslateNumber    ", 2, "\n"},
    {"Translate10Exp     ", 3, "\n"},    {"TranslateParameter ", 4, "\n"},
    {"TranslateNegX      ", 5, "\n"},    {"TranslateAddMul    ", 6, "\n"},
    {"TranslateFunction  ", 7, "\n"},    {"TranslatePow       ", 8, "\n"},
    {"TranslateMulDiv    ", 9, "\n"},    {"TestSyntax         ", 9, "\n\n"},
    {"Kora/1 - String     ", 9, "\n\n"},
};

// The format must take exactly three doubles. The longest line used here is about 80 characters,
// well within the buffer; snprintf would cut a longer one.
std::string Printf(const char* fmt, double a, double b, double c) {
    char line[160];
    std::snprintf(line, sizeof line, fmt, a, b, c);
    return line;
}

// The twelve numbers come from f, but the Const line is fixed text and does not follow any value
// in f.
std::string NumberLines(const Forms& f) {
    const auto& z = f.zahl;
    return Printf("Zahl[00]:  %+e  Zahl[01]:  %+e  Zahl[02]:  %+e\n", z[0], z[1], z[2]) +
           Printf("Zahl[03]:  %+e  Zahl[04]:  %+e  Zahl[05]:  %+e\n", z[3], z[4], z[5]) +
           Printf("Zahl[06]:  %+e  Zahl[07]:  %+e  Zahl[08]:  %+e\n", z[6], z[7], z[8]) +
           Printf("Zahl[09]:  %+e  Zahl[10]:  %+e  Zahl[11]:  %+e\n\n", z[9], z[10], z[11]) +
           "Const[10]: +2.718282e+00  Const[11]: +3.141593e+00  Const[12]: +0.000000e+00\n";
}

std::string Source(const std::string& s) {
    return "Quellstring: " + s + "\n\n";
}
std::string Target(const std::string& s) {
    return "Zielstring:  " + s + "\n\n";
}

// Left-aligned in exactly 60 characters (the forms here are ASCII).
std::string Field60(const std::string& s) {
    // A form of 70 characters loses its last 10, one of 5 gains 55 blanks, so what follows the
    // field keeps its column.
    std::string cut = s.substr(0, 60);
    cut.resize(60, ' ');
    return cut;
}

} // namespace

// step must be 1 to 12, as it indexes the table unchecked.
std::string StageHeader(int step) {
    return kTitle + "Prozedur: " + kProcedures[step - 1] + "\n\n";
}

// Steps 3 to 11 each turn one buffer into the next: step 3 shows str[0] and str[1], step 11 shows
// str[8] and str[9]. Step 1 starts from the typed input instead, and steps 2 and 12 only test, so
// they show a single string.
std::string StageScreen(int step, const Forms& f) {
    std::string lines;
    if (step == 1)
        lines = Source(f.input) + Target(f.str[0]);
    else if (step == 2)
        lines = "String: " + f.str[0] + "\n\n";
    else if (step == 12)
        lines = "String:  " + f.str[9] + "\n\n";
    else
        lines = Source(f.str[step - 3]) + Target(f.str[step - 2]);
    // Only step 4 adds the number table, below its two strings and before the prompt to continue.
    if (step == 4) lines += NumberLines(f);
    return StageHeader(step) + "- kein Fehler -\n\n" + lines + kContinue;
}

std::string PassingKoraTest(const Forms& f) {
    std::string out;
    for (int step = 1; step <= 12; ++step)
        out += StageScreen(step, f);
    // The typed input has its own line because it is not one of the str buffers that the rows
    // index.
    out += kTitle + "Eingabe            " + Field60(f.input) + "\n\n";
    for (const SummaryRow& row : kSummaryRows)
        out += row.label + Field60(f.str[row.index]) + row.end;
    out += kContinue;
    return out + kFinalChoice;
}
