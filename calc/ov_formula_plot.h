// The front's plots: where a plot lies, the frame the plotters take for it, and the
// picture they drew, gathered from the pen's calls (calc/ov_formula_plot.cpp). A formula
// draws its own (Formula::Plot, calc/ov_formula.h); PlotStructure draws a host's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "structure/ov_vello.h"

namespace orvida {
OV_API_BEGIN

// Math errors met by an evaluation or a plot: how many, and the first (in the order of x).
using MathErrors = ov_math_error;

// Where a plot lies: the x range onto width columns, the y range onto height pixels.
struct PlotWindow {
    double x0, x1; // x0 < x1, finite
    double y0, y1; // y0 < y1, finite
    int width;     // kPlotMinSize to kPlotMaxSize pixels
    int height;
};

inline constexpr int kPlotMinSize = 16;
inline constexpr int kPlotMaxSize = 8000;
// The plotters' view is 16 bits wide: a window's columns lie within +-kPlotColumnLimit
// pixels of x = 0, and its y range within +-kPlotHeightLimit of y = 0, which keeps the
// pole lines' ends (28671 pixels from the axis) off any picture.
inline constexpr int kPlotColumnLimit = 32000;
inline constexpr int kPlotHeightLimit = 28000;

// A window as the plotters take it: their arguments, and where view coordinates lie in
// the picture (picture x = originX + view x, picture y = originY + view y; view x k is
// x = k * dXStep, view y v is y = -v / dYScale).
struct PlotFrame {
    double dXStep;
    double dYScale;
    int16_t nXStart;
    int16_t nXEnd;
    int16_t nYMax;
    double originX;
    double originY;
};

// The frame of a window, or false with the reason in *why (when given): a range that is
// empty or not finite, a size outside kPlotMinSize to kPlotMaxSize, columns beyond
// +-32000 pixels from x = 0, or a y range reaching beyond +-28000 pixels from y = 0 (the
// plotters' view is 16 bits wide).
bool MakePlotFrame(const PlotWindow& window, PlotFrame& frame, std::string* why = nullptr);

// The plotters' view of a frame (derive: the derivative's plotter), with bExtPaint at
// extPaint, for ov_PlotQuiet.
ov_plot_view PlotView(const PlotFrame& frame, bool derive, bool extPaint);

// What the plotters drew for a formula, in view coordinates: the curve as runs of joined
// points (a lone point is a run of two equal points), the pole lines apart from it, what
// was left out, and the math errors met.
struct PlotPicture {
    struct Point {
        int16_t x, y;
        bool operator==(const Point&) const = default;
    };
    struct Pole {
        int16_t x, y0, y1; // from the curve's end at y0 to the line's end at y1
        bool operator==(const Pole&) const = default;
    };
    std::vector<std::vector<Point>> paths;
    std::vector<Pole> poles;
    ov_plot_report report{};
    MathErrors errors{};
};

// The picture of a structure the host compiled itself (sorted, with its end marker; the
// records are only read), as Formula::Plot draws its own: 0, or 70 when memory runs out
// (picture then empty).
int16_t PlotStructure(const Vello_data* records, const double* Konstanten, const PlotFrame& frame,
                      bool derive, bool extPaint, PlotPicture& picture);

OV_API_END
} // namespace orvida
