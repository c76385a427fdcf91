// The structure test: building the structure from str9 and the menu with which the
// user lists, prints, sorts, parameterises and optimises it.
#include "console/ov_test_vello.h"

#include "console/ov_test.h"
#include "console/ov_test_vello_work.h"
#include "platform/ov_screen.h"
#include "platform/ov_terminal.h"

Vello_data var[kVarSize];
parameter_data parameter[kParameterCount];
// Evaluate points its members at the flags of the current VelloWork before each ov_CalcX call, so
// those pointers mean nothing once that run of VelloTest has ended.
ovc_bool bFlag;

namespace {

using plat::scr_printf;

constexpr int16_t kClearedRecords = 8;
constexpr int16_t kRowsPerPage = 21;

// The optimiser counts its changes in an unsigned 16-bit counter, the menu in its signed
// i; both conversions are explicit and wrap modulo 2^16, never undefined.
using CountedStep = int16_t (*)(Vello_data*, int16_t, uint16_t*);

// Lends i to the optimiser as its counter: the step starts from the value i has now, and i takes
// over what the step leaves. The step's own return value is dropped.
void CountedCall(CountedStep step, int16_t& i) {
    uint16_t count = static_cast<uint16_t>(i);
    step(var, kVarSize, &count);
    i = static_cast<int16_t>(count);
}

// A record whose number is -1 closes the structure. The index is not checked, so callers keep it
// within 0 to kVarSize - 1.
bool IsEndMarker(int16_t index) {
    return var[index].number == -1;
}

void HomeScreen() {
    plat::_clearscreen();
    plat::_settextposition(1, 1);
}

Outcome ListOnScreen(VelloWork& w) {
    const plat::TextStream screen = plat::TextStream::screen();
    HomeScreen();
    PrintTitle(screen, FunctionBuf, str9);
    w.j = 0;
    // Stopping at index 63 at the latest keeps the PrintVar after the loop inside var, even when
    // no end marker is found.
    for (w.i = 0; w.i < kVarSize - 1 && !IsEndMarker(w.i); ++w.i) {
        PrintVar(screen, w.i);
        // A full page waits for Return and starts again under a new title. With 21 records before
        // the end marker, the marker's row stands alone on the second page.
        if (++w.j < kRowsPerPage) continue;
        w.j = 0;
        ContinueWithReturn();
        HomeScreen();
        PrintTitle(screen, FunctionBuf, str9);
    }
    // The loop stops on the end marker without printing it; this call adds its row, shown as EOT.
    PrintVar(screen, w.i);
    ContinueWithReturn();
    return Outcome::Done;
}

// Walks the records as ListOnScreen does, but without page breaks or waits.
void PrintListing(plat::Printer& printer, VelloWork& w) {
    const plat::TextStream stream = plat::TextStream::printer(printer);
    PrintTitle(stream, FunctionBuf, str9);
    for (w.i = 0; w.i < kVarSize - 1 && !IsEndMarker(w.i); ++w.i)
        PrintVar(stream, w.i);
    PrintVar(stream, w.i);
}

Outcome PrintOut(VelloWork& w) {
    clear();
    scr_printf("Drucke  Vello/1  ...\n\nBitte warten ...\n\n");
    plat::Printer printer;
    if (!printer.is_open()) {
        scr_printf("Drucker (Datei PRN) kann nicht ge\x94"
                   "ffnet werden!\n");
    } else {
        PrintListing(printer, w);
        // Closed explicitly because its result is what tells a failed write from a finished
        // listing.
        if (!printer.close()) scr_printf("Drucker (Datei PRN): Fehler beim Schreiben!\n");
    }
    ContinueWithReturn();
    return Outcome::Done;
}

Outcome Sort(VelloWork&) {
    return SortScreen("Prozedur: BOOL SortStruct( Struktur )\n\n");
}

Outcome SetParameters(VelloWork& w) {
    clear();
    scr_printf("Prozedur: void SetParameter( ArrayParameter )\n\n");
    scr_printf("Parameter einlesen ...\n\n");
    for (int k = 0; k < kParameterCount; ++k) {
        GetParameter(var, parameter);
        // Parameters whose flag is 0 are not asked for.
        if (parameter[k].flag == 0) continue;
        // The letter follows from the index: k = 2 asks for 'c'.
        w.zeichen = static_cast<char>('a' + k);
        scr_printf("\n\nParameter '%c': ", w.zeichen);
        plat::in_read_double(parameter[k].value);
    }
    SetParameter(var, parameter);
    // Lets CompareOptimisation apply the same values again to the structures it rebuilds from
    // str9, which would otherwise lack them.
    w.bParametersSet = true;
    scr_printf("Parameter gesetzt.\n\n");
    ContinueWithReturn();
    return Outcome::Done;
}

Outcome OptimiseAll(VelloWork& w) {
    clear();
    scr_printf("Optimieren\n");
    PrintNotationLine();
    scr_printf("Prozeduren: CalcConst, CalcOperation, CalcMoving\n\n");
    scr_printf("Elemente vor Optimierung: %d\n\n", ElementCount());
    OptimiseCompletely(w);
    scr_printf("Elemente nach Optimierung: %d\n\n", ElementCount());
    ContinueWithReturn();
    return Outcome::Done;
}

Outcome FoldConstants(VelloWork&) {
    clear();
    PrintNotationLine();
    scr_printf("Prozedur: CalcConst\n\n");
    CalcConst(var, ConstTable);
    ContinueWithReturn();
    return Outcome::Done;
}

// Options 2 and 3: one step of the optimiser with the counts before and after.
Outcome OneStep(VelloWork& w, const char* header, CountedStep step) {
    clear();
    PrintNotationLine();
    scr_printf("%s", header);
    scr_printf("Elemente vor Optimierung: %d\n\n", ElementCount());
    // The screen shows the effect through the two element counts; w.i only gives the counter a
    // place and is not printed.
    CountedCall(step, w.i);
    scr_printf("Elemente nach Optimierung: %d\n\n", ElementCount());
    ContinueWithReturn();
    return Outcome::Done;
}

Outcome MergeOperations(VelloWork& w) {
    return OneStep(w, "Prozedur: CalcOperation\n\n", CalcOperation);
}

Outcome CombineStructure(VelloWork& w) {
    return OneStep(w, "Prozedur: CalcMoving\n\n", CalcMoving);
}

struct MenuOption {
    MenuRow row;
    Outcome (*run)(VelloWork&);
};

// Menu order and key lookup both come from this table. Letters must be upper case, since VelloTest
// converts the key before the search, and a key used twice would reach only its first row.
constexpr MenuOption kOptions[] = {
    {{'L', "Listen", "\n", false}, ListOnScreen},
    {{'D', "Drucken", "\n\n", false}, PrintOut},
    {{'S', "Sortieren", "\n\n", false}, Sort},
    {{'P', "Parameter setzen", "\n\n", false}, SetParameters},
    {{'O', "Optimieren (komplett)", "\n\n", false}, OptimiseAll},
    // Split so that the c is no hex digit of the escape.
    {{'1',
      "konstante Ausdr\x81"
      "cke ausrechnen",
      "\n", true},
     FoldConstants},
    {{'2', "m\x94gliche Operationen durchf\x81hren", "\n", true}, MergeOperations},
    {{'3', "Vello/1 - Struktur zusammenfassen", "\n\n", true}, CombineStructure},
    {{'T', "Geschwindigkeitstest", "\n\n", false}, SpeedTest},
    {{'V', "Vergleich: mit und ohne Optimierung", "\n\n", false}, CompareOptimisation},
    {{'R', "Rechnen", "\n\n", false}, ComputeOnce},
};

void ShowMenu() {
    clear();
    for (const MenuOption& option : kOptions)
        PrintMenuRow(option.row);
    PrintMenuEnd("Men\x81");
}

const MenuOption* FindOption(int16_t k) {
    for (const MenuOption& option : kOptions)
        if (option.row.key == k) return &option;
    return nullptr;
}

// The first records start from zero, whatever an earlier structure left in them.
void ClearFirstRecords() {
    for (int16_t n = 0; n < kClearedRecords; ++n)
        var[n] = Vello_data{};
}

// False when the build failed; its message is then printed.
bool BuildScreen() {
    clear();
    scr_printf("Prozedur: BOOL StrToStruct( Struktur, Anzahl, String, Zahlen )\n\n");
    retvalue = StrToStruct(var, kVarSize, str9, Zahl);
    if (ReportFailure(retvalue)) return false;
    scr_printf("- kein Fehler -\n\n");
    scr_printf("String:  %s\n\n", str9);
    ContinueWithReturn();
    return true;
}

} // namespace

// Counts the end marker too: a marker at index 5 gives 6. Without one in the first 63 records the
// result is 64, the size of var.
int16_t ElementCount() {
    int16_t n = 0;
    while (n < kVarSize - 1 && !IsEndMarker(n))
        ++n;
    return static_cast<int16_t>(n + 1);
}

bool ReportFailure(int16_t code) {
    if (code == 0) return false;
    StrError(code);
    return true;
}

Outcome SortScreen(const char* header) {
    clear();
    scr_printf("%s", header);
    retvalue = SortStruct(var);
    if (ReportFailure(retvalue)) return Outcome::Failed;
    scr_printf("- kein Fehler -\n\n");
    // Spares SpeedTest and ComputeOnce a second sort. RunOneTest sets it back to 0 for the next
    // formula.
    bsorted = 1;
    ContinueWithReturn();
    return Outcome::Done;
}

// CalcOperation and CalcMoving share w.i, the second starting from what the first left, and a pass
// that ends with 0 is the last. CalcConst hands back no count here, so its work alone does not
// call for another pass. The reset belongs inside the loop, as each pass must be judged by its own
// changes.
void OptimiseCompletely(VelloWork& w) {
    do {
        w.i = 0;
        CalcConst(var, ConstTable);
        CountedCall(CalcOperation, w.i);
        CountedCall(CalcMoving, w.i);
    } while (w.i != 0);
}

void PrintNotationLine() {
    // Pads or cuts the notation to exactly 60 characters, so a long one cannot run on over the
    // screen.
    scr_printf("Kora/1 - String     %-60.60s\n\n", str9);
}

// The records are cleared before the build, and the menu opens only on a structure that was built.
// w lives for one call, so x, pass count and the note that parameters were set do not carry over
// to the next formula. After a result of 1 the caller adds the general failure note.
int16_t VelloTest() {
    ClearFirstRecords();
    VelloWork w;
    if (!BuildScreen()) return 1;
    for (;;) {
        ShowMenu();
        key = KeyUpper(plat::kbd_getch());
        if (key == plat::kKeyEsc) return 0;
        const MenuOption* option = FindOption(key);
        // A key without an option just redraws the menu. Done returns to the menu as well; only
        // Failed ends the test.
        if (option != nullptr && option->run(w) == Outcome::Failed) return 1;
    }
}
