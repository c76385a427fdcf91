// The query of a request to the plotting server, read into what the libraries take: the
// formula, the window with the plotters' frame of it, the switches and the parameters. A
// query that cannot be drawn is refused here with the reason, before any formula is built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "calc/ov_formula.h"

namespace ovplot {

// Longer queries are refused as a whole (the HTTP layer allows request lines of 8192).
inline constexpr std::size_t kQueryMaxLength = 8192;
// Characters of a typed formula, as the translator takes it.
inline constexpr std::size_t kFormulaMaxLength = kStrMaxLen;

// f, x0, x1, y0, y1, w, h (required), derive, ext and strict (0 or 1, default 0), pa to pf.
struct PlotQuery {
    std::string formula; // UTF-8 as typed, at most 255 characters
    orvida::PlotWindow window{};
    orvida::PlotFrame frame{}; // MakePlotFrame of window
    bool derive = false;
    bool ext = false;
    bool strict = false; // the system's syntax alone, without the common names
    orvida::Formula::Parameters parameters{};
};

// f and x (required), strict, pa to pf.
struct EvalQuery {
    std::string formula;
    double x = 0.0;
    bool strict = false;
    orvida::Formula::Parameters parameters{};
};

// The query as it follows '?' in the request line: name=value pairs joined by '&',
// percent-encoded, '+' for a blank (as a browser's form encoding has it). Names other than
// the fields above are passed over; a field given twice, a value that is not what its
// field takes, a missing field and a window the plotters cannot draw are refused, with a
// one-line reason in why.
bool ParsePlotQuery(std::string_view query, PlotQuery& out, std::string& why);
bool ParseEvalQuery(std::string_view query, EvalQuery& out, std::string& why);

} // namespace ovplot
