// The plotters' drawing of a structure that the program compiled itself, taken quietly
// through ov_PlotQuiet as the pen's calls; orvida::PlotStructure gives it as runs of points
// and pole lines.
#pragma once

#include <cstdint>
#include <vector>

#include "calc/ov_formula.h"
#include "platform/ov_canvas_record.h"

namespace ovplot {

// The plot of the structure (derive: of its derivative) in the frame, with the paint switch
// ext, as the pen's calls, with what it left out and its math errors; 0, or the library's
// code when it drew nothing (70: no memory).
int16_t PlotCalls(const Vello_data* records, const double* konst, const orvida::PlotFrame& frame,
                  bool derive, bool ext, std::vector<plat::PenCall>& calls, ov_plot_report& report,
                  orvida::MathErrors& errors);

} // namespace ovplot
