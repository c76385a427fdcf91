/* A host that defines the libraries' flags itself, as older hosts do: the libraries then
   read and write these, not their own, in a static link and a shared one alike. */
#include <stdio.h>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "structure/ov_vello.h"

int16_t bDomainGLOBAL = 0;
int16_t bExtPaint = 1;     /* poles reported */
int16_t bOptimization = 1; /* the one-call compile optimises */

enum { kRecords = 64 };

static int16_t records_of(const Vello_data* s) {
    int16_t n = 0;
    while (s[n].number != -1)
        ++n;
    return n;
}

int main(void) {
    double zahl[kZahlSize] = {0};
    double konst[kConstCount] = {0};
    char notation[kStrSize];
    Vello_data s[kRecords];
    parameter_data p[kParameterCount] = {{0}};
    int16_t bDomain = 0, bPaint = 0;
    ovc_bool flags = {&bDomain, &bPaint};
    double y = 0.0;
    InitConst(zahl, konst);

    /* 1/x at 0: undefined, and a pole, reported because this host's bExtPaint is set. */
    if (ov_TranslateString(notation, "1/x", zahl, konst) != 0) return 1;
    if (StrToFunction(s, kRecords, notation, zahl, konst, p) != 0) return 1;
    ov_CalcX(s, 0.0, &y, flags, konst);
    printf("1/x at 0: undefined %d, pole %d\n", bDomain, bPaint);

    /* 2*3+x: this host's bOptimization makes the one-call compile fold 2*3 into 6, one
       record before x and the end marker. */
    if (ov_TranslateString(notation, "2*3+x", zahl, konst) != 0) return 1;
    if (StrToFunction(s, kRecords, notation, zahl, konst, p) != 0) return 1;
    printf("2*3+x: %d records, the first %g\n", records_of(s), s[0].value);

    /* Once bDomainGLOBAL is raised every x is undefined, until the host clears it. */
    bDomainGLOBAL = 1;
    ov_CalcX(s, 1.0, &y, flags, konst);
    printf("raised: undefined %d", bDomain);
    bDomainGLOBAL = 0;
    ov_CalcX(s, 1.0, &y, flags, konst);
    printf(", cleared: undefined %d, y %g\n", bDomain, y);
    printf("version %s\n", ov_Version());
    return 0;
}
