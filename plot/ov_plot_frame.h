// The picture's layout: from the ranges and the size, the plotters' arguments and where
// their view coordinates lie in the picture; and the SVG around the graphs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "plot/ov_plot_options.h"

namespace ovplot {

struct Frame {
    // The plotters' arguments.
    double dXStep;
    double dYScale;
    int16_t nXStart;
    int16_t nXEnd;
    int16_t nYMax;
    // The picture: the graph's area from (left, top), and the view origin in it.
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
bool MakeFrame(const Options& o, Frame& f, std::string& error);

// The picture up to the graphs: background, grid, axes, tick labels, legend, and the
// opening of the group in view coordinates, clipped to the graph's area. title is the
// formula in UTF-8.
void WriteSvgHead(std::FILE* out, const Options& o, const Frame& f, const std::string& title);
void WriteSvgTail(std::FILE* out);

inline constexpr const char kPathF[] = "class=\"f\" stroke=\"#1c5fb8\"";
inline constexpr const char kPathDerivative[] = "class=\"derivative\" stroke=\"#d2461e\"";
// Pole lines: dashed, in their graph's colour.
inline constexpr const char kPolesF[] =
    "class=\"f-poles\" stroke=\"#1c5fb8\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"";
inline constexpr const char kPolesDerivative[] =
    "class=\"derivative-poles\" stroke=\"#d2461e\" stroke-width=\"1.5\" "
    "stroke-dasharray=\"6 4\"";

} // namespace ovplot
