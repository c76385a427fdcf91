/* A host that builds, sorts and optimises structures without evaluating them links the
   structure library and what lies below it, not the evaluator. */
#include <stdio.h>

#include "notation/ov_kora.h"
#include "structure/ov_vello.h"

int main(void) {
    double zahl[kZahlSize] = {0};
    double konst[kConstCount] = {0};
    char notation[kStrSize];
    Vello_data s[64];
    parameter_data p[kParameterCount] = {{0}};
    zahl[0] = -1.0;
    konst[kConstPi] = 3.141592653589793;

    /* 2*3 + b: the parameter b is set to 4, so the optimiser folds everything into one
       constant, 10, that stands alone before the end marker. */
    if (ov_TranslateString(notation, "2*3+b", zahl, konst) != 0) return 1;
    if (StrToStruct(s, 64, notation, zahl) != 0) return 1;
    if (GetParameter(s, p) != 1 || p[1].flag != 1 || p[0].flag != 0) return 1;
    p[1].value = 4.0;
    SetParameter(s, p);
    if (SortStruct(s) != 0 || OptimizeStruct(s, 64, konst) != 0) return 1;
    if (s[1].number != -1 || s[0].value != 10.0 || s[0].xf != 0 || s[0].pf != 0) {
        printf("records: %d %g, end %d\n", s[0].number, s[0].value, s[1].number);
        return 1;
    }
    return 0;
}
