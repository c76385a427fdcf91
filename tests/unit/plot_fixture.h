// Shared pieces of the plotter tests: a recording canvas installed for each test, the
// typed formula made ready as a host would, and call lists written as moves and lines.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/ov_canvas_record.h"
#include "tests/unit/vello_fixture.h"

using Calls = std::vector<plat::PenCall>;

inline plat::PenCall M(int16_t x, int16_t y) {
    return {plat::PenCall::Kind::moveto, x, y};
}
inline plat::PenCall L(int16_t x, int16_t y) {
    return {plat::PenCall::Kind::lineto, x, y};
}

// Pole lines run to these ends with nYMax 5000: 4096 - 5000 and 5000 - 4096.
inline constexpr int16_t kYMax = 5000;
inline constexpr int16_t kBottom = -904;
inline constexpr int16_t kTop = 904;

inline std::string CallText(const Calls& calls) {
    std::ostringstream s;
    for (const plat::PenCall& c : calls)
        s << (c.kind == plat::PenCall::Kind::moveto ? "M(" : "L(") << c.x << "," << c.y << ") ";
    return s.str();
}

// One call of a plotter: the columns and scales.
struct PlotArgs {
    int16_t nXStart;
    int16_t nXEnd;
    double dXStep;
    double dYScale;
};

class PlotTest : public VelloTest {
  protected:
    void SetUp() override {
        VelloTest::SetUp();
        before = plat::set_canvas(&canvas);
    }
    void TearDown() override {
        plat::set_canvas(before);
        VelloTest::TearDown();
    }

    // The typed formula translated, built, sorted and with parameters set.
    void Formula(const char* typed) {
        char notation[kStrSize];
        ASSERT_EQ(TranslateString(notation, typed, zahl.data(), konst.data(), 0), 0) << typed;
        Prepare(notation);
    }

    Calls Plot(const PlotArgs& a) {
        canvas.clear();
        ov_CalcFunction(var.data(), kYMax, a.nXStart, a.nXEnd, a.dXStep, a.dYScale, konst.data());
        ExpectAtRest();
        return canvas.calls();
    }

    Calls Derive(const PlotArgs& a) {
        canvas.clear();
        ov_DeriveFunction(var.data(), kYMax, a.nXStart, a.nXEnd, a.dXStep, a.dYScale, konst.data());
        ExpectAtRest();
        return canvas.calls();
    }

    // The group values and the end marker are 0.0, as every plot must leave them.
    void ExpectAtRest() const {
        for (int i = 0; i < Elements(); ++i)
            if (var[i].zf != 0 || var[i].number == -1) {
                EXPECT_EQ(var[i].value, 0.0) << "record " << i << " not at rest";
            }
    }

    plat::RecordingCanvas canvas;
    plat::Canvas* before = nullptr;
};

#define EXPECT_CALLS(actual, ...)                                                                  \
    do {                                                                                           \
        const Calls expected_calls = __VA_ARGS__;                                                  \
        const Calls actual_calls = (actual);                                                       \
        EXPECT_EQ(actual_calls, expected_calls) << "  actual:   " << CallText(actual_calls)        \
                                                << "\n  expected: " << CallText(expected_calls);   \
    } while (false)
