/*
 * Composes the texts a console session is expected to print and checks a captured transcript
 * against such a text. The screen builders join shared constants with the caller's strings, so
 * spacing and line ends count byte for byte. Measured times vary between runs: MaskTimes turns
 * them into # where IsFigure accepts their form, which has to happen before ExpectSameTranscript
 * compares the transcript with a text that holds the same #.
 */
#include "vello_screens.h"

#include <cstdio>
#include <gtest/gtest.h>

std::string BuildScreen(const std::string& notation) {
    return kTitle + "Prozedur: BOOL StrToStruct( Struktur, Anzahl, String, Zahlen )\n\n" +
           "- kein Fehler -\n\nString:  " + notation + "\n\n" + kContinue;
}

std::string ToVelloMenu(const std::string& notation) {
    return kIntro + kMenu + kFormulaPrompt + BuildScreen(notation) + kVelloMenu;
}

namespace {

// Cuts or pads to exactly 60 bytes, not characters: a 70-byte text loses its last 10, a 3-byte one
// gains 57 spaces.
std::string Field60(const std::string& s) {
    std::string cut = s.substr(0, 60);
    cut.resize(60, ' ');
    return cut;
}

// What follows the prefix of a time line up to its end: a figure with a fixed number
// of decimals (and a minus sign where the line allows one), then the unit.
struct TimeLine {
    const char* prefix;
    bool signed_figure;
    std::size_t decimals;
    const char* unit;
};

// Empty text is refused, which makes IsFigure reject both ".50 s" and "3. s".
bool IsDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

bool IsFigure(std::string rest, const TimeLine& t) {
    const std::string unit = t.unit;
    if (rest.size() < unit.size() || rest.compare(rest.size() - unit.size(), unit.size(), unit))
        return false;
    rest.resize(rest.size() - unit.size());
    if (t.signed_figure && !rest.empty() && rest[0] == '-') rest.erase(0, 1);
    const std::size_t point = rest.find('.');
    if (point == std::string::npos) return false;
    const std::string decimals = rest.substr(point + 1);
    return IsDigits(rest.substr(0, point)) && IsDigits(decimals) && decimals.size() == t.decimals;
}

} // namespace

std::string ListingTitle(const std::string& formula, const std::string& notation) {
    return "Vello/1      (C) Orvida-Team, Deutschland, 22.12.2026\n\r"
           "Function: " +
           Field60(formula) + "\n\rKora/1: " + Field60(notation) +
           "\n\rnumber  to    prio  op    of      xf  pf  zf  value         \n\r" +
           std::string(60, '-') + "\n\r";
}

std::string NotationLine(const std::string& notation) {
    return "Kora/1 - String     " + Field60(notation) + "\n\n";
}

std::string EvalHeading(const std::string& notation) {
    return kTitle + NotationLine(notation) +
           "Prozedur: y=ov_CalcX( Struktur, x, &y, bFlag, Konstanten)\n\n";
}

std::string Settings(const std::string& count, const std::string& x) {
    return "Anzahl der Durchläufe: " + count + "\n\nx-Wert: " + x +
           "\n\nWeiter mit <RETURN>, ändern mit <SPACE>\n\n";
}

std::string PassCounter(int n) {
    std::string out;
    // Room for the largest int: ten digits, " ...", the newline and the terminator make exactly
    // 16.
    char line[16];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(line, sizeof line, "%05d ...\n", i);
        out += line;
    }
    return out;
}

std::string MaskTimes(const std::string& transcript) {
    static constexpr TimeLine kLines[] = {
        {"Zeit:\t\t\t", false, 2, " s"},
        {"Zeit ohne Optimierung:\t\t ", false, 3, " s"},
        {"Zeit mit Optimierung:\t\t ", false, 3, " s"},
        {"Zeitvorteil: \t\t\t ", true, 3, " s"},
        {"oder ... \t\t\t-", true, 3, " %"},
    };
    std::string out;
    std::size_t pos = 0;
    while (pos < transcript.size()) {
        std::size_t end = transcript.find('\n', pos);
        end = end == std::string::npos ? transcript.size() : end;
        std::string line = transcript.substr(pos, end - pos);
        for (const TimeLine& t : kLines) {
            const std::string prefix = t.prefix;
            if (line.rfind(prefix, 0) != 0) continue;
            // With the first prefix, "0.05 s" has the two decimals asked for, and the line becomes
            // the prefix, # and " s". A figure of another form stays as it is, so a later
            // comparison shows it.
            if (IsFigure(line.substr(prefix.size()), t)) line = prefix + "#" + t.unit;
            break;
        }
        out += line;
        // A last line without a newline gets none; end + 1 then lies past the size and ends the
        // loop.
        if (end < transcript.size()) out += '\n';
        pos = end + 1;
    }
    return out;
}

void ExpectSameTranscript(const std::string& actual, const std::string& expected) {
    if (actual == expected) return;
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // at never exceeds the shorter size, so from is a valid start for both substr calls. A
    // difference at byte 300 shows bytes 180 to 419 of each side, where they exist.
    const std::size_t from = at > 120 ? at - 120 : 0;
    ADD_FAILURE() << "transcripts differ at byte " << at << " (sizes " << actual.size() << ", "
                  << expected.size() << ")\n--- actual:\n"
                  << ::testing::PrintToString(actual.substr(from, 240)) << "\n--- expected:\n"
                  << ::testing::PrintToString(expected.substr(from, 240));
}
