/* A host that wants only the translator links the translator and the platform layer,
   nothing above them. */
#include <stdio.h>
#include <string.h>

#include "notation/ov_kora.h"

int main(void) {
    double zahl[kZahlSize] = {0};
    double konst[64] = {0}; /* the constant table, unused by this formula */
    char notation[kStrSize];
    char text[kErrorTextSize];
    zahl[0] = -1.0;

    /* 2x becomes the product of the first number slot and x; sin is function 10. */
    if (ov_TranslateString(notation, "2x+sin(x)", zahl, konst) != 0) return 1;
    if (strcmp(notation, "+(z001*x)+s10s(x)") != 0 || zahl[1] != 2.0) {
        printf("notation %s, z001 = %g\n", notation, zahl[1]);
        return 1;
    }
    /* An unclosed bracket: numbered error 4. */
    if (ov_TranslateString(notation, "(x", zahl, konst) != 4) return 1;
    ov_StrErrorText(text, kErrorTextSize, 4);
    if (strcmp(text, "Error: 0004h BRACKET. Number of ( ).\n") != 0) {
        printf("message %s", text);
        return 1;
    }
    /* With its place: the syntax test finds the ( at index 2 never closed. */
    ov_translate_info info;
    if (ov_TranslateStringAt(notation, "  (x", zahl, konst, &info) != 4) return 1;
    if (info.stage != 2 || strcmp(ov_StageName(info.stage), "TestSyntax") != 0 ||
        info.where.start != 2 || info.where.length != 1) {
        printf("stage %d, start %d, length %d\n", info.stage, info.where.start, info.where.length);
        return 1;
    }
    return 0;
}
