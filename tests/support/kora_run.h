// Runs the twelve stages one by one, each into a buffer of its own, as the notation
// test screen does, and keeps every intermediate string.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"

enum Stage {
    kTranslateStr,
    kTestSyntax,
    kTranslateLog,
    kTranslateNumber,
    kTranslate10Exp,
    kTranslateParameter,
    kTranslateNegX,
    kTranslateAddMul,
    kTranslateFunction,
    kTranslatePow,
    kTranslateMulDiv,
    kTestStr,
    kStageCount
};

struct KoraRun {
    std::array<std::string, kStageCount> out; // output of each writing stage
    int failed_stage = -1;                    // the stage that returned an error, or -1
    int16_t code = 0;                         // its code
    double zahl[kZahlSize] = {};
    double konst[kZahlSize] = {};
};

KoraRun RunStages(const char* formula);
