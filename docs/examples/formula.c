/* A C host: translates a formula, builds its structure, gives the parameter a its
   value, sorts and optimises the structure and evaluates it. */
#include <stdio.h>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "structure/ov_vello.h"

enum { kRecords = 64 };

static int show_error(int16_t code) {
    char text[kErrorTextSize];
    ov_StrErrorText(text, kErrorTextSize, code);
    printf("%s", text);
    return 1;
}

static void show_value(Vello_data* records, const double* konst, double x) {
    int16_t bDomain = 0;
    int16_t bPaint = 0;
    ovc_bool flags = {&bDomain, &bPaint};
    double y = 0.0;
    ov_CalcX(records, x, &y, flags, konst);
    if (bDomain)
        printf("y(%g) is undefined\n", x);
    else
        printf("y(%g) = %g\n", x, y);
}

int main(void) {
    double zahl[kZahlSize] = {0};
    double konst[kConstCount] = {0};
    char notation[kStrSize];
    Vello_data records[kRecords];
    parameter_data parameters[kParameterCount] = {{0}};
    int16_t r;

    InitConst(zahl, konst);
    r = ov_TranslateString(notation, "a*x^2 - 3x + 2/x", zahl, konst);
    if (r == 0) r = StrToStruct(records, kRecords, notation, zahl);
    if (r != 0) return show_error(r);
    GetParameter(records, parameters);
    parameters[0].value = 0.5; /* a */
    SetParameter(records, parameters);
    r = SortStruct(records);
    if (r == 0) r = OptimizeStruct(records, kRecords, konst);
    if (r != 0) return show_error(r);

    show_value(records, konst, 2.0);
    show_value(records, konst, 0.0);

    /* A prepared handle: the structure made ready once (machine code where the machine
       allows), then evaluated for many x at a time. */
    {
        const double xs[4] = {-1.0, 1.0, 4.0, 0.0};
        double ys[4];
        int16_t undefined[4], poles[4];
        ov_prepared* handle = NULL;
        int k;
        r = ov_Prepare(records, konst, &handle);
        if (r != 0) return show_error(r);
        ov_CalcXsp(handle, xs, ys, undefined, poles, 4);
        for (k = 0; k < 4; ++k) {
            if (undefined[k])
                printf("y(%g) is undefined\n", xs[k]);
            else
                printf("y(%g) = %g\n", xs[k], ys[k]);
        }
        ov_ReleasePrepared(handle);
    }

    /* A refused formula: the code and the system's message. */
    r = ov_TranslateString(notation, "2+-3", zahl, konst);
    printf("code %04X: ", (unsigned)(uint16_t)r);
    show_error(r);
    return 0;
}
