// The comparison screen's saving in percent, also when the plain run took no time.
#include <gtest/gtest.h>

#include <cmath>

#include "console/ov_test_vello_work.h"

namespace {

TEST(ConsoleSaving, PercentOfThePlainRun) {
    struct Case {
        float time_no, time_opt, percent;
    };
    const Case cases[] = {
        {2.0f, 1.0f, 50.0f},                      // optimised run twice as fast
        {1.0f, 1.5f, -50.0f},                     // optimised run slower: a negative saving
        {0.5f, 0.5f, 0.0f},   {0.0f, 0.0f, 0.0f}, // neither run measurable
        {0.0f, 0.004f, 0.0f},                     // only the optimised run measurable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time_no);
        const float p = SavingPercent(c.time_no, c.time_opt);
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_NEAR(p, c.percent, 1e-4);
    }
}

} // namespace
