// The timing and evaluation screens of the structure test: speed test, comparison
// with and without optimisation, and y for one x.
#include "console/ov_test.h"
#include "console/ov_test_vello.h"
#include "console/ov_test_vello_work.h"
#include "platform/ov_screen.h"
#include "platform/ov_terminal.h"

namespace {

using plat::scr_printf;

constexpr int16_t kMaxLoop = 10000;
constexpr int16_t kSpeedRow = 10;
constexpr int16_t kPlainRow = 6;
constexpr int16_t kOptimisedRow = 8;
constexpr float kSecondsPerTick = 0.001f;

float Seconds() {
    return static_cast<float>(cend - cstart) * kSecondsPerTick;
}

const char* TrueFalse(int16_t flag) {
    return flag != 0 ? "TRUE" : "FALSE";
}

void Evaluate(VelloWork& w) {
    bFlag.bDomain = &w.bDomain;
    bFlag.bPaint = &w.bPaint;
    ov_CalcX(var, w.dtmp0, &w.dtmp1, bFlag, ConstTable);
}

Outcome SortWhenNeeded(const char* header) {
    return bsorted != 0 ? Outcome::Done : SortScreen(header);
}

void Heading() {
    clear();
    PrintNotationLine();
    scr_printf("Prozedur: y=ov_CalcX( Struktur, x, &y, bFlag, Konstanten)\n\n");
}

// False when the pass count was refused; the option then ends without a run. The
// refused count stays in nLoop (an entry beyond the 16-bit range as its limit).
bool Settings(VelloWork& w) {
    scr_printf("Anzahl der Durchl\x84ufe: %05d\n\n", w.nLoop);
    scr_printf("x-Wert: %e\n\n", w.dtmp0);
    scr_printf("Weiter mit <RETURN>, \x84ndern mit <SPACE>\n\n");
    do
        key = plat::kbd_getch();
    while (key != plat::kKeyReturn && key != plat::kKeySpace);
    if (key == plat::kKeyReturn) return true;
    scr_printf("Bitte Anzahl der Durchl\x84ufe eingeben: ");
    plat::in_read_int(w.nLoop);
    if (w.nLoop < 0 || w.nLoop > kMaxLoop) {
        scr_printf("\nFehler: Wert zu gro\xE1!\n");
        ContinueWithReturn();
        return false;
    }
    scr_printf("\nBitte x-Wert eingeben: ");
    plat::in_read_double(w.dtmp0);
    return true;
}

void StartWait() {
    clear();
    scr_printf("Start mit <RETURN>!");
    WaitReturn();
}

// The counter display on its row is part of the timed work.
void RunPasses(VelloWork& w, int16_t row) {
    for (w.i = 0; w.i < w.nLoop; ++w.i) {
        Evaluate(w);
        plat::_settextposition(row, 1);
        scr_printf("%05d ...\n", w.i + 1);
    }
}

// A new structure from str9, sorted, with the values that option P gave to its
// parameters. False when the build or the sort failed (message printed).
bool Rebuild(const VelloWork& w) {
    retvalue = StrToStruct(var, kVarSize, str9, Zahl);
    if (ReportFailure(retvalue)) return false;
    if (w.bParametersSet) SetParameter(var, parameter);
    retvalue = SortStruct(var);
    return !ReportFailure(retvalue);
}

} // namespace

Outcome SpeedTest(VelloWork& w) {
    if (SortWhenNeeded("Prozedur: BOOL SortStruct( Struktur )\n\n") == Outcome::Failed)
        return Outcome::Failed;
    Heading();
    if (!Settings(w)) return Outcome::Done;
    StartWait();
    cstart = plat::clock_ms();
    RunPasses(w, kSpeedRow);
    cend = plat::clock_ms();
    scr_printf("\n\nZeit:\t\t\t%4.2f s\n\n", Seconds());
    ContinueWithReturn();
    return Outcome::Done;
}

Outcome CompareOptimisation(VelloWork& w) {
    Heading();
    if (!Settings(w)) return Outcome::Done;
    StartWait();

    cstart = plat::clock_ms();
    if (!Rebuild(w)) return Outcome::Failed;
    RunPasses(w, kPlainRow);
    cend = plat::clock_ms();
    w.time_no = Seconds();

    cstart = plat::clock_ms();
    if (!Rebuild(w)) return Outcome::Failed;
    OptimiseCompletely(w);
    RunPasses(w, kOptimisedRow);
    cend = plat::clock_ms();
    w.time_opt = Seconds();

    scr_printf("\n\nZeit ohne Optimierung:\t\t %4.3f s\n\n", w.time_no);
    scr_printf("Zeit mit Optimierung:\t\t %4.3f s\n\n", w.time_opt);
    scr_printf("Zeitvorteil: \t\t\t %4.3f s\n", w.time_opt - w.time_no);
    w.time_per = SavingPercent(w.time_no, w.time_opt);
    scr_printf("oder ... \t\t\t-%4.3f %%\n\n", w.time_per);
    ContinueWithReturn();
    return Outcome::Done;
}

Outcome ComputeOnce(VelloWork& w) {
    if (SortWhenNeeded("Prozedur: BOOL SortStruct( void )\n\n") == Outcome::Failed)
        return Outcome::Failed;
    Heading();
    scr_printf("Bitte x-Wert eingeben: ");
    plat::in_read_double(w.dtmp0);
    cstart = plat::clock_ms();
    Evaluate(w);
    cend = plat::clock_ms();
    scr_printf("\n\nx = %f   %e", w.dtmp0, w.dtmp0);
    scr_printf("     y = %f   %e\n\n", w.dtmp1, w.dtmp1);
    scr_printf("bDomain ist %s\n", TrueFalse(w.bDomain));
    scr_printf("bPaint ist %s\n\n", TrueFalse(w.bPaint));
    scr_printf("Globale Variablen:\n");
    scr_printf("    bDomainGLOBAL ist %s\n", TrueFalse(bDomainGLOBAL));
    scr_printf("\nZeit:\t\t\t%4.2f s\n\n", Seconds());
    ContinueWithReturn();
    return Outcome::Done;
}
