#include "plot/ov_plot_picture.h"

#include "platform/ov_graphics.h"

namespace ovplot {
namespace {

ov_plot_view pp_View(const orvida::PlotFrame& f, bool derive, bool ext) {
    return {f.nYMax,
            f.nXStart,
            f.nXEnd,
            f.dXStep,
            f.dYScale,
            static_cast<int16_t>(ext ? 1 : 0),
            static_cast<int16_t>(derive ? 1 : 0)};
}

// The canvas belongs to the calling thread for the plot's time.
int16_t pp_Draw(plat::Canvas& canvas, const Vello_data* records, const double* konst,
                const ov_plot_view& view, ov_plot_report& report, orvida::MathErrors& errors) {
    plat::Canvas* const before = plat::set_canvas(&canvas);
    const int16_t r = ov_PlotQuiet(records, &view, konst, &report, &errors);
    plat::set_canvas(before);
    return r;
}

} // namespace

int16_t PlotStructure(const Vello_data* records, const double* konst,
                      const orvida::PlotFrame& frame, bool derive, bool ext,
                      orvida::PlotPicture& picture) {
    return orvida::PlotStructure(records, konst, frame, derive, ext, picture);
}

int16_t PlotCalls(const Vello_data* records, const double* konst, const orvida::PlotFrame& frame,
                  bool derive, bool ext, std::vector<plat::PenCall>& calls, ov_plot_report& report,
                  orvida::MathErrors& errors) {
    // At most two calls per column: room for all of them at once.
    plat::RecordingCanvas canvas(2 * static_cast<std::size_t>(frame.nXEnd - frame.nXStart));
    const int16_t r = pp_Draw(canvas, records, konst, pp_View(frame, derive, ext), report, errors);
    calls = canvas.calls();
    return r;
}

} // namespace ovplot
