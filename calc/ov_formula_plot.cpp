// The front's plots: the window onto the plotters' 16-bit view, and the pen's calls
// gathered into runs of points and pole lines.
#include "calc/ov_formula_plot.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "calc/ov_formula.h"
#include "platform/ov_graphics.h"

namespace orvida {

namespace {

// Pole lines end at view y +-(nYMax - 4096); with the largest nYMax that is 28671 pixels
// from the axis, so they run off any picture that lies within kPlotHeightLimit.
constexpr int16_t kPoleYMax = 32767;

bool fp_Fail(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

bool fp_Range(double a, double b) {
    return std::isfinite(a) && std::isfinite(b) && a < b && std::isfinite(b - a);
}

// The pen's calls: a line from where the last one ended continues its run; a vertical
// line from there to one of the plotters' pole ends is a pole line.
class fp_Canvas : public plat::Canvas {
  public:
    fp_Canvas(PlotPicture& picture, int16_t nYMax)
        : picture_(picture), bottom_(static_cast<int16_t>(4096 - nYMax)),
          top_(static_cast<int16_t>(nYMax - 4096)) {}

    void moveto(int16_t x, int16_t y) override {
        if (x != pen_.x || y != pen_.y) bJoined_ = false;
        pen_ = {x, y};
    }

    // No exception may leave the pen: it would pass through the plotters, which hold a
    // copy of the structure. Without memory the picture stops growing, and says so.
    void lineto(int16_t x, int16_t y) override {
        const PlotPicture::Point to{x, y};
        try {
            if (!bFull_) Draw(to);
        } catch (const std::bad_alloc&) {
            bFull_ = true;
        }
        pen_ = to;
    }

    bool full() const { return bFull_; }

  private:
    void Draw(PlotPicture::Point to) {
        if (to.x == pen_.x && to.y != pen_.y && (to.y == bottom_ || to.y == top_)) {
            picture_.poles.push_back({to.x, pen_.y, to.y});
            bJoined_ = false;
            return;
        }
        if (!bJoined_) picture_.paths.push_back({pen_});
        picture_.paths.back().push_back(to);
        bJoined_ = true;
    }

    PlotPicture& picture_;
    int16_t bottom_;
    int16_t top_;
    PlotPicture::Point pen_{0, 0};
    bool bJoined_ = false; // the last run ends at the pen
    bool bFull_ = false;
};

} // namespace

bool MakePlotFrame(const PlotWindow& w, PlotFrame& f, std::string* why) {
    if (!fp_Range(w.x0, w.x1))
        return fp_Fail(why, "the x range must be two finite numbers, the first smaller");
    if (!fp_Range(w.y0, w.y1))
        return fp_Fail(why, "the y range must be two finite numbers, the first smaller");
    if (w.width < kPlotMinSize || w.width > kPlotMaxSize || w.height < kPlotMinSize ||
        w.height > kPlotMaxSize)
        return fp_Fail(why, "width and height must lie from 16 to 8000 pixels");
    const double step = (w.x1 - w.x0) / w.width;
    const double scale = w.height / (w.y1 - w.y0);
    const double first = std::floor(w.x0 / step);
    const double last = std::ceil(w.x1 / step);
    if (!(first >= -kPlotColumnLimit && last <= kPlotColumnLimit))
        return fp_Fail(why, "the x range lies too far from 0 for its width: at this size its "
                            "columns would lie beyond +-32000 pixels from x = 0 (widen the "
                            "range, or narrow the picture)");
    const double extent = std::max(std::fabs(w.y0), std::fabs(w.y1)) * scale;
    if (!(extent <= kPlotHeightLimit))
        return fp_Fail(why, "the y range lies too far from 0 for its height: at this size it "
                            "would reach beyond +-28000 pixels from y = 0 (widen the range, or "
                            "lower the picture)");
    f.dXStep = step;
    f.dYScale = scale;
    f.nXStart = static_cast<int16_t>(first);
    // Columns are evaluated while below nXEnd, and the last one is only looked ahead to;
    // nXEnd is also the jump threshold, which should be no less than the picture's
    // height, so the columns run on past the right edge where the range ends early.
    f.nXEnd = static_cast<int16_t>(std::max(last + 2.0, static_cast<double>(w.height)));
    f.nYMax = kPoleYMax;
    f.originX = -w.x0 / step;
    f.originY = w.y1 * scale;
    return true;
}

ov_plot_view PlotView(const PlotFrame& frame, bool derive, bool extPaint) {
    return {frame.nYMax,
            frame.nXStart,
            frame.nXEnd,
            frame.dXStep,
            frame.dYScale,
            static_cast<int16_t>(extPaint ? 1 : 0),
            static_cast<int16_t>(derive ? 1 : 0)};
}

int16_t PlotStructure(const Vello_data* records, const double* Konstanten, const PlotFrame& frame,
                      bool derive, bool extPaint, PlotPicture& picture) {
    picture = PlotPicture{};
    fp_Canvas canvas(picture, frame.nYMax);
    // The canvas belongs to the calling thread for the plot's time.
    plat::Canvas* const before = plat::set_canvas(&canvas);
    const ov_plot_view view = PlotView(frame, derive, extPaint);
    const int16_t r = ov_PlotQuiet(records, &view, Konstanten, &picture.report, &picture.errors);
    plat::set_canvas(before);
    if (r != 0 || canvas.full()) {
        picture = PlotPicture{};
        return r != 0 ? r : kErrMemory;
    }
    return 0;
}

PlotPicture Formula::Plot(const PlotFrame& frame, bool derive, bool extPaint) const {
    PlotPicture picture;
    if (!ok() || nRecords_ == 0) return picture;
    PlotStructure(records_.data(), konst_.data(), frame, derive, extPaint, picture);
    return picture;
}

} // namespace orvida
