/*
 * Translates one formula with blanks, a decimal comma and an exponent, and checks the exact
 * notation it yields.
 */
#include <gtest/gtest.h>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"

TEST(Smoke, Pipeline) {
    double zahl[64] = {};
    double konst[64] = {};
    InitConst(zahl, konst);
    char out[256] = {};
    EXPECT_EQ(TranslateString(out, "2sin(x)^2 - |x| + 3,5E-2x", zahl, konst, 1), 0);
    EXPECT_STREQ(out, "+(z001*(s10s(x)^z002))+(z000*[x])+(z003*x)");
}
