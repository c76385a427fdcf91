// The picture's layout: from the ranges and the size, the plotters' arguments and where
// their view coordinates lie in the picture; and the SVG picture of what they drew.
#pragma once

#include <string>
#include <string_view>

#include "calc/ov_formula.h"

#include "plot/ov_plot_options.h"

namespace ovplot {

struct Frame {
    orvida::PlotFrame plot; // the plotters' arguments; its origin lies in the graph's area
    // The picture: the graph's area from (left, top), and the view origin in the picture.
    int left;
    int top;
    int width;
    int height;
    int picture_width;
    int picture_height;
    double origin_x;
    double origin_y;
};

// False with a message when the ranges do not fit the plotters' 16-bit view at this size.
bool MakeFrame(const Range& x, const Range& y, int width, int height, Frame& f, std::string& error);

// The whole picture as text: background, grid, axes, tick labels, legend, and the graphs
// in view coordinates, clipped to the graph's area; the derivative's graph and legend only
// when it is given. title is the formula in UTF-8.
std::string SvgPicture(const Frame& f, const Range& x, const Range& y, const std::string& title,
                       const orvida::PlotPicture& graph, const orvida::PlotPicture* derivative);

// Text of the libraries (code page 437, as the translator reads a formula) as UTF-8, so
// that the picture's text is valid UTF-8 whatever the formula held.
std::string Cp437ToUtf8(std::string_view cp437);

inline constexpr const char kPathF[] = "class=\"f\" stroke=\"#1c5fb8\"";
inline constexpr const char kPathDerivative[] = "class=\"derivative\" stroke=\"#d2461e\"";
// Pole lines: dashed, in their graph's colour.
inline constexpr const char kPolesF[] =
    "class=\"f-poles\" stroke=\"#1c5fb8\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"";
inline constexpr const char kPolesDerivative[] =
    "class=\"derivative-poles\" stroke=\"#d2461e\" stroke-width=\"1.5\" "
    "stroke-dasharray=\"6 4\"";

} // namespace ovplot
