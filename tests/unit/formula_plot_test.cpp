// The front's plots: windows onto the plotters' 16-bit view, and pictures that hold what
// the plotters draw, as runs of points and pole lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "calc/ov_formula.h"
#include "platform/ov_canvas_record.h"
#include "platform/ov_graphics.h"
#include "tests/support/capture.h"

using orvida::Formula;
using orvida::PlotFrame;
using orvida::PlotPicture;
using orvida::PlotWindow;

namespace {

struct FrameCase {
    PlotWindow window;
    PlotFrame frame;
};

// -10 to 10 over 800 columns is 1/40 a column, columns -400 to 400, run on to the height
// 500; 10 units over 500 pixels is 50 a unit, and y = 5 lies 250 pixels above the axis.
// 0 to 1 over 16 columns: 1/16, columns 0 to 16, on to 32; 2 over 32 pixels: 16 a unit.
const FrameCase kFrames[] = {
    {{-10, 10, -5, 5, 800, 500}, {0.025, 50.0, -400, 500, 32767, 400.0, 250.0}},
    {{0, 1, -1, 1, 16, 32}, {0.0625, 16.0, 0, 32, 32767, 0.0, 16.0}},
    {{-3, -1, 0, 4, 20, 16}, {0.1, 4.0, -30, 16, 32767, 30.0, 16.0}},
};

TEST(PlotFrames, TheWindowOntoThePlottersView) {
    for (const FrameCase& c : kFrames) {
        PlotFrame f{};
        ASSERT_TRUE(orvida::MakePlotFrame(c.window, f));
        EXPECT_DOUBLE_EQ(f.dXStep, c.frame.dXStep);
        EXPECT_DOUBLE_EQ(f.dYScale, c.frame.dYScale);
        EXPECT_EQ(f.nXStart, c.frame.nXStart);
        EXPECT_EQ(f.nXEnd, c.frame.nXEnd);
        EXPECT_EQ(f.nYMax, c.frame.nYMax);
        EXPECT_DOUBLE_EQ(f.originX, c.frame.originX);
        EXPECT_DOUBLE_EQ(f.originY, c.frame.originY);
    }
}

TEST(PlotFrames, RefusesWindowsTheViewCannotHold) {
    const double inf = INFINITY;
    const struct {
        PlotWindow window;
        const char* why;
    } cases[] = {
        {{1, 1, -1, 1, 100, 100}, "the x range must be two finite numbers, the first smaller"},
        {{-inf, 1, -1, 1, 100, 100}, "the x range must be two finite numbers, the first smaller"},
        {{-1, 1, NAN, 1, 100, 100}, "the y range must be two finite numbers, the first smaller"},
        {{-1, 1, -1, 1, 15, 100}, "width and height must lie from 16 to 8000 pixels"},
        {{-1, 1, -1, 1, 100, 8001}, "width and height must lie from 16 to 8000 pixels"},
        // 1000 to 1001 at 800 columns: column 800000.
        {{1000, 1001, -1, 1, 800, 500},
         "the x range lies too far from 0 for its width: at this size its columns would lie "
         "beyond +-32000 pixels from x = 0 (widen the range, or narrow the picture)"},
        {{-1, 1, 100, 101, 100, 500},
         "the y range lies too far from 0 for its height: at this size it would reach beyond "
         "+-28000 pixels from y = 0 (widen the range, or lower the picture)"},
        {{-1e308, 1e308, -1, 1, 100, 100},
         "the x range must be two finite numbers, the first smaller"},
    };
    for (const auto& c : cases) {
        PlotFrame f{};
        std::string why;
        EXPECT_FALSE(orvida::MakePlotFrame(c.window, f, &why)) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

// y = x at 1/4 a column and 4 pixels a unit: column k at k/4 has the value k/4, scaled k,
// drawn at view y -k; the columns run from -8 to 15, the last only looked ahead to.
TEST(PlotPictures, ALineIsOneRunOfPoints) {
    PlotFrame f{};
    ASSERT_TRUE(orvida::MakePlotFrame({-2, 2, -2, 2, 16, 16}, f));
    const PlotPicture p = Formula("x").Plot(f);
    ASSERT_EQ(p.paths.size(), 1u);
    std::vector<PlotPicture::Point> want;
    for (int16_t k = -8; k <= 14; ++k)
        want.push_back({k, static_cast<int16_t>(-k)});
    EXPECT_EQ(p.paths[0], want);
    EXPECT_TRUE(p.poles.empty());
    EXPECT_EQ(p.errors.count, 0);
}

// 1/x at 1/4 a column and 4 pixels a unit: a gap at column 0, both sides drawn apart.
// With the paint switch a pole line stands at each column beside it, off the picture the
// way the curve runs: down into the pole on the left, from where the curve then ends (-2
// at column -2, view y 8), and on the right from column 1's own value (4, view y -16),
// where the curve falls out of the pole.
TEST(PlotPictures, PolesStandApartFromTheCurve) {
    PlotFrame f{};
    ASSERT_TRUE(orvida::MakePlotFrame({-2, 2, -8, 8, 16, 64}, f));
    const Formula g("1/x");
    const PlotPicture plain = g.Plot(f);
    EXPECT_EQ(plain.paths.size(), 2u);
    EXPECT_TRUE(plain.poles.empty());
    for (const auto& path : plain.paths)
        for (const PlotPicture::Point& q : path)
            EXPECT_NE(q.x, 0) << "no point at the pole";
    const PlotPicture ext = g.Plot(f, false, true);
    const std::vector<PlotPicture::Pole> want = {{-1, 8, 32767 - 4096}, {1, -16, 4096 - 32767}};
    EXPECT_EQ(ext.poles, want);
    for (const auto& path : ext.paths)
        for (const PlotPicture::Point& q : path)
            EXPECT_NE(q.x, 0) << "no point at the pole";
}

// The segments a list of pen calls draws, in order of their coordinates.
using Segment = std::array<int16_t, 4>;
std::vector<Segment> Segments(const std::vector<plat::PenCall>& calls) {
    std::vector<Segment> s;
    int16_t x = 0, y = 0;
    for (const plat::PenCall& c : calls) {
        if (c.kind == plat::PenCall::Kind::lineto) s.push_back({x, y, c.x, c.y});
        x = c.x;
        y = c.y;
    }
    std::sort(s.begin(), s.end());
    return s;
}
std::vector<Segment> Segments(const PlotPicture& p) {
    std::vector<Segment> s;
    for (const auto& path : p.paths)
        for (std::size_t k = 1; k < path.size(); ++k)
            s.push_back({path[k - 1].x, path[k - 1].y, path[k].x, path[k].y});
    for (const PlotPicture::Pole& pole : p.poles)
        s.push_back({pole.x, pole.y0, pole.x, pole.y1});
    std::sort(s.begin(), s.end());
    return s;
}

// The picture holds every line the C interface's plotter draws for the same formula,
// window and switch, and nothing else; the math errors are counted, not printed.
TEST(PlotPictures, HoldWhatThePlottersDraw) {
    const PlotWindow windows[] = {{-6.2832, 6.2832, -4, 4, 640, 400}, {-2, 2, -3, 3, 64, 48}};
    for (const char* typed :
         {"tan x", "1/x", "sinh(100x)", "x^0,5", "|x|-1", "2sin(x)^2 - |x| + 3,5E-2x"}) {
        const Formula f(typed);
        ASSERT_TRUE(f.ok()) << typed;
        // The same formula through the C interface.
        std::array<double, kZahlSize> zahl{};
        std::array<double, kConstCount> konst{};
        std::array<Vello_data, 256> var{};
        std::array<char, kStrSize> notation{};
        InitConst(zahl.data(), konst.data());
        ASSERT_EQ(ov_TranslateString(notation.data(), typed, zahl.data(), konst.data()), 0);
        ASSERT_EQ(StrToStruct(var.data(), 256, notation.data(), zahl.data()), 0);
        ASSERT_EQ(SortStruct(var.data()), 0);
        ASSERT_EQ(OptimizeStruct(var.data(), 256, konst.data()), 0);
        for (const PlotWindow& w : windows) {
            PlotFrame fr{};
            ASSERT_TRUE(orvida::MakePlotFrame(w, fr));
            for (bool derive : {false, true})
                for (bool ext : {false, true}) {
                    plat::RecordingCanvas canvas(8192);
                    plat::Canvas* before = plat::set_canvas(&canvas);
                    bExtPaint = ext ? 1 : 0;
                    CaptureOutput([&] {
                        if (derive)
                            ov_DeriveFunction(var.data(), fr.nYMax, fr.nXStart, fr.nXEnd, fr.dXStep,
                                              fr.dYScale, konst.data());
                        else
                            ov_CalcFunction(var.data(), fr.nYMax, fr.nXStart, fr.nXEnd, fr.dXStep,
                                            fr.dYScale, konst.data());
                    });
                    bExtPaint = 0;
                    bDomainGLOBAL = 0;
                    plat::set_canvas(before);
                    PlotPicture p;
                    EXPECT_EQ(CaptureOutput([&] { p = f.Plot(fr, derive, ext); }), "");
                    EXPECT_EQ(Segments(p), Segments(canvas.calls()))
                        << typed << (derive ? " derivative" : "") << (ext ? " ext" : "");
                }
        }
    }
    PlotFrame fr{};
    ASSERT_TRUE(orvida::MakePlotFrame({-10, 10, -5, 5, 640, 400}, fr));
    const PlotPicture p = Formula("sinh(1000x)").Plot(fr);
    EXPECT_EQ(p.report.nMath, 675) << "as ov_plot counts them for this window";
    EXPECT_GE(p.errors.count, 675);
    EXPECT_EQ(orvida::MathErrorText(p.errors),
              "OVERFLOW:sinh  arg1:-1.000000e+04  arg2:0.000000e+00");
    EXPECT_TRUE(Formula("2+-3").Plot(fr).paths.empty());
}

} // namespace
