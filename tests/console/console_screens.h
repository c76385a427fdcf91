// The console's screens as a pipe shows them: UTF-8, a form feed where a screen is
// cleared, no cursor movement.
#pragma once

#include <array>
#include <string>

inline const std::string kTitle = "\fTest-Programm für  Kora/1  und  Vello/1   Version 1.00\n"
                                  "(C) Orvida-Team, Deutschland, 22.12.2026\n\n";

inline const std::string kIntro = "\fOV_TEST.EXE ist ein Test-Programm für Kora/1 und Vello/1\n\n"
                                  "Es soll Programmiern (und interessierten Anwendern "
                                  "verdeutlichen,\n"
                                  "wie Orvida 2.0 die eingegebenen Formeln verarbeitet.\n\n"
                                  "Der Quellcode für dieses Programm und für die\n"
                                  "           Koraform/1     Kora/1\n"
                                  "und dem\n"
                                  "           Vellorun/1   Vello/1\n"
                                  "ist erhältlich (siehe OV_HELP.TXT)\n\n\n"
                                  "Für den normalen Anwender ist dieses Programm wenig "
                                  "Interessant.\n"
                                  "Es kann mit  DEL OV_TEST.EXE  gelöscht werden.\n\n\n"
                                  "Weiter mit <RETURN>!\n";

inline const std::string kMenu =
    kTitle + "<L> Kora/1 - Test\n\n<P> Vello/1 - Test\n\n<ESC> Ende\n\nBitte wählen: ";
inline const std::string kQuit = "\n\nProgramm beenden? (J/N) ";
inline const std::string kFormulaPrompt = kTitle + "Funktion:  ";
inline const std::string kContinue = "Weiter mit <RETURN>!";
inline const std::string kFailure = "\nFunktion ist fehlerhaft!\n" + kContinue;
inline const std::string kFinalChoice =
    kTitle + "<P> Vello/1 - Test\n\n<ESC> Menü\n\nBitte wählen: ";

// What the stages make of one formula: str0 to str9, and the number table afterwards.
struct Forms {
    std::string input;
    std::array<std::string, 10> str;
    std::array<double, 12> zahl;
};

// Screen of stage 1 to 12 after a success.
std::string StageScreen(int step, const Forms& f);

// Header of stage 1 to 12, as the screen shows it before the stage runs.
std::string StageHeader(int step);

// The twelve stage screens, the summary and the final choice of a formula that passes.
std::string PassingKoraTest(const Forms& f);
