// A checker for the plotters' pen calls: which columns the curve must show, worked out
// from ov_CalcX at each column, against what was drawn. It holds the drawing to its
// rules without replaying the plotters' window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ov_canvas_record.h"
#include "structure/ov_vello.h"

namespace ov_test {

// One plotter call's arguments beside the structure.
struct PlotFrame {
    int16_t nYMax;
    int16_t nXStart;
    int16_t nXEnd;
    double dXStep;
    double dYScale;
};

// What one check looked at, so that a test can show that it checked something.
struct PlotCheckCounts {
    int columns = 0;    // columns evaluated, nXStart to nXEnd - 1
    int valid = 0;      // of them defined and in range
    int undefined = 0;  // ov_CalcX reported bDomain (for the derivative: either sample)
    int notANumber = 0; // defined, but the scaled value is not a number
    int outOfRange = 0; // defined, scaled beyond +-32767
    int poles = 0;      // gaps with bPaint after the bExtPaint test
    int drawn = 0;      // valid columns up to nXEnd - 2 found drawn at their height
    // Valid columns left out, by the rule that leaves them out.
    int leftBeforePole = 0; // a pole line at the column into the next, a pole
    int leftAtJump = 0;     // the jump test made the column a pole
    // Edges of the plot.
    int firstAlone = 0;  // the first column drawn as a point, no line leaving it
    int signAtStart = 0; // derivatives whose first two drawn columns are of opposite sign
    // The pieces drawn.
    int points = 0;
    int lines = 0;
    int poleLines = 0;
    int bridges = 0; // lines from a lone gap at its right neighbour's height
};

struct PlotCheck {
    std::vector<std::string> violations; // empty when the drawing keeps the rules
    PlotCheckCounts counts;
};

// Checks calls, recorded from ov_CalcFunction (derivative false) or ov_DeriveFunction
// with this frame, against the columns that ov_CalcX gives on the same structure under
// the current bExtPaint. Evaluating prints what the math-error hook prints;
// bDomainGLOBAL is left as it was.
PlotCheck CheckPlot(Vello_data* s, const double* konst, bool derivative, const PlotFrame& frame,
                    const std::vector<plat::PenCall>& calls);

// The first column k of the frame at which columns k and k + 1, as CheckPlot reads them,
// are valid on opposite sides of the axis, or frame.nXEnd where none is: a start that
// puts a change of sign into the first two columns. Prints and leaves bDomainGLOBAL as
// CheckPlot does.
int16_t FirstSignChange(Vello_data* s, const double* konst, bool derivative,
                        const PlotFrame& frame);

// The frame as text, for messages.
std::string FrameText(bool derivative, const PlotFrame& frame);

} // namespace ov_test
