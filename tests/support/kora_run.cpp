/*
 * Carries one formula through the stages in a fixed order, each reading the buffer an earlier one
 * filled. Every stage's text is stored before its code is judged, so a failing stage leaves its
 * text behind and the later entries of out stay empty.
 */
#include "kora_run.h"

KoraRun RunStages(const char* formula) {
    KoraRun r;
    InitConst(r.zahl, r.konst);
    char buf[kStageCount][kStrSize] = {};
    char src[kStrSize] = {};
    // Input is cut after kStrMaxLen characters; the zeros src starts with end the text.
    for (int i = 0; i < kStrMaxLen && formula[i]; ++i)
        src[i] = formula[i];

    auto record = [&](int stage, int16_t code, const char* text) {
        r.out[stage] = text;
        // Code 1 from kTranslateParameter does not count as a failure, so the run goes on and code
        // stays 0.
        if (code != 0 && !(stage == kTranslateParameter && code == 1)) {
            r.failed_stage = stage;
            r.code = code;
            return false;
        }
        return true;
    };
    if (!record(kTranslateStr, TranslateStr(buf[0], src), buf[0])) return r;
    if (!record(kTestSyntax, TestSyntax(buf[0]), buf[0])) return r;
    if (!record(kTranslateLog, TranslateLog(buf[2], buf[0]), buf[2])) return r;
    if (!record(kTranslateNumber, TranslateNumber(buf[3], buf[2], r.zahl, r.konst), buf[3]))
        return r;
    if (!record(kTranslate10Exp, Translate10Exp(buf[4], buf[3], r.zahl), buf[4])) return r;
    if (!record(kTranslateParameter, TranslateParameter(buf[5], buf[4]), buf[5])) return r;
    if (!record(kTranslateNegX, TranslateNegX(buf[6], buf[5]), buf[6])) return r;
    if (!record(kTranslateAddMul, TranslateAddMul(buf[7], buf[6]), buf[7])) return r;
    if (!record(kTranslateFunction, TranslateFunction(buf[8], buf[7]), buf[8])) return r;
    if (!record(kTranslatePow, TranslatePow(buf[9], buf[8]), buf[9])) return r;
    if (!record(kTranslateMulDiv, TranslateMulDiv(buf[10], buf[9]), buf[10])) return r;
    // The result of record is not needed here, as nothing follows that an error could stop.
    record(kTestStr, TestStr(buf[10]), buf[10]);
    return r;
}
