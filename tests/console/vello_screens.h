// The structure test's screens as a pipe shows them (see console_screens.h).
#pragma once

#include <string>

#include "console_screens.h"

inline const std::string kVelloMenu = kTitle + "<L> Listen\n"
                                               "<D> Drucken\n\n"
                                               "<S> Sortieren\n\n"
                                               "<P> Parameter setzen\n\n"
                                               "<O> Optimieren (komplett)\n\n"
                                               "    <1> konstante Ausdrücke ausrechnen\n"
                                               "    <2> mögliche Operationen durchführen\n"
                                               "    <3> Vello/1 - Struktur zusammenfassen\n\n"
                                               "<T> Geschwindigkeitstest\n\n"
                                               "<V> Vergleich: mit und ohne Optimierung\n\n"
                                               "<R> Rechnen\n\n"
                                               "<ESC> Menü\n\nBitte wählen: ";

inline const std::string kSortScreen =
    kTitle + "Prozedur: BOOL SortStruct( Struktur )\n\n- kein Fehler -\n\n" + kContinue;
inline const std::string kSortScreenOfR =
    kTitle + "Prozedur: BOOL SortStruct( void )\n\n- kein Fehler -\n\n" + kContinue;
inline const std::string kStartScreen = kTitle + "Start mit <RETURN>!";
inline const std::string kCountRefused = "\nFehler: Wert zu groß!\n" + kContinue;

// The screen after a successful build of notation.
std::string BuildScreen(const std::string& notation);

// The main menu's P path up to the structure test menu: formula typed, translated and
// built into notation.
std::string ToVelloMenu(const std::string& notation);

// The listing's title block (screen or printer: the text is the same bytes when the
// formula is plain ASCII), with its "\n\r" line ends.
std::string ListingTitle(const std::string& formula, const std::string& notation);

// Heading of the optimiser and evaluation screens with the notation line.
std::string NotationLine(const std::string& notation);
std::string EvalHeading(const std::string& notation);

// The settings block of T and V for a count and an x in %05d and %e form.
std::string Settings(const std::string& count, const std::string& x);

// "%05d ...\n" for the passes 1 to n.
std::string PassCounter(int n);

// Replaces the figures of the time lines (and of V's percent line) by #, after checking
// their form (digits, decimals as each line prints them). Everything else stays.
std::string MaskTimes(const std::string& transcript);

// EXPECT_EQ for long transcripts: on a mismatch, names the first differing byte and
// shows both sides around it.
void ExpectSameTranscript(const std::string& actual, const std::string& expected);
