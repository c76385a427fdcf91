// The structure test's working values and the pieces that its menu options share.
#pragma once

#include <cstdint>

// The working values of one run of the structure test, set afresh at each entry.
struct VelloWork {
    double dtmp0 = 1.0; // x of the evaluations
    double dtmp1 = 0.0; // y of the last evaluation
    int16_t bDomain = 0;
    int16_t bPaint = 0;
    int16_t nLoop = 1000;        // passes of the timing runs
    bool bParametersSet = false; // option P has run: V's new structures get its values too
    int16_t i = 0;               // record index, pass index, change counter of the optimiser
    int16_t j = 0;               // rows on the current listing page
    char zeichen = 0;            // letter of the parameter asked for
    float time_no = 0.0f;
    float time_opt = 0.0f;
    float time_per = 0.0f;
};

// Failed: a build or sort failed, its message printed; the structure test ends with 1.
enum class Outcome { Done, Failed };

// Records up to and including the end marker.
int16_t ElementCount();

// Prints the message of a failed library call; true when code is not 0.
bool ReportFailure(int16_t code);

// clear(), header, SortStruct; on success "- kein Fehler -", bsorted 1 and the wait.
Outcome SortScreen(const char* header);

// Repeats the three optimiser steps until a pass changes nothing.
void OptimiseCompletely(VelloWork& w);

// The notation line of the optimiser and evaluation screens.
void PrintNotationLine();

// The saving of the optimised run in percent. A run without optimisation that took no
// measurable time has no measurable saving either: 0, never a division by zero.
inline float SavingPercent(float time_no, float time_opt) {
    if (time_no == 0.0f) return 0.0f;
    return static_cast<float>((1.0 - time_opt / time_no) * 100.0);
}

// The options of the timing and evaluation screens.
Outcome SpeedTest(VelloWork& w);
Outcome CompareOptimisation(VelloWork& w);
Outcome ComputeOnce(VelloWork& w);
