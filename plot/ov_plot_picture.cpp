#include "plot/ov_plot_picture.h"

#include "platform/ov_graphics.h"

namespace ovplot {

int16_t PlotCalls(const Vello_data* records, const double* konst, const orvida::PlotFrame& frame,
                  bool derive, bool ext, std::vector<plat::PenCall>& calls, ov_plot_report& report,
                  orvida::MathErrors& errors) {
    // At most two calls per column: room for all of them at once.
    plat::RecordingCanvas canvas(2 * static_cast<std::size_t>(frame.nXEnd - frame.nXStart));
    const ov_plot_view view = orvida::PlotView(frame, derive, ext);
    // The canvas belongs to the calling thread for the plot's time.
    plat::Canvas* const before = plat::set_canvas(&canvas);
    const int16_t r = ov_PlotQuiet(records, &view, konst, &report, &errors);
    plat::set_canvas(before);
    calls = canvas.calls();
    return r;
}

} // namespace ovplot
