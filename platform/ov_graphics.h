// The graphics library of the plotters: a pen that moves and draws straight lines in
// 16-bit view coordinates (y grows downward, the origin where the host placed it).
//
// What the pen draws on is a canvas that the host program installs: an SVG picture, a
// list of calls for tests (ov_canvas_svg.h, ov_canvas_record.h), or nothing.
#pragma once

#include <cstdint>

#include "platform/ov_api.h"

namespace plat {
OV_API_BEGIN

struct Canvas {
    virtual ~Canvas();
    // Sets the current point without drawing.
    virtual void moveto(int16_t x, int16_t y) = 0;
    // Draws from the current point to (x, y), which becomes the current point.
    virtual void lineto(int16_t x, int16_t y) = 0;
};

// Installs c (nullptr: none) for the calling thread and returns the canvas installed
// before. While none is installed the pen draws nothing.
Canvas* set_canvas(Canvas* c);

// The pen, passed to the installed canvas.
void _moveto(int16_t x, int16_t y);
void _lineto(int16_t x, int16_t y);

OV_API_END
} // namespace plat
