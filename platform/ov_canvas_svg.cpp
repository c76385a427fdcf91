/*
 * Streams pen moves and lines as SVG path data while tracking the current point. A move only
 * shifts that point; the next line decides whether an M must precede its L. Lines recognised as
 * poles are held back in a fixed array and written as a second path once the first is closed,
 * since two elements cannot be interleaved on one stream.
 */
#include "platform/ov_canvas_svg.h"

namespace plat {

void SvgCanvas::begin_path(const char* attributes, const char* pole_attributes) {
    if (open_) end_path();
    std::fprintf(out_, "<path %s d=\"", attributes);
    open_ = true;
    written_at_pen_ = false;
    pole_attributes_ = pole_attributes;
    pole_count_ = 0;
}

void SvgCanvas::end_path() {
    if (!open_) return;
    std::fputs("\"/>\n", out_);
    open_ = false;
    if (pole_count_ == 0) return;
    std::fprintf(out_, "<path %s d=\"", pole_attributes_);
    for (std::size_t k = 0; k < pole_count_; ++k)
        std::fprintf(out_, "M%d %dL%d %d", poles_[k].x, poles_[k].y0, poles_[k].x, poles_[k].y1);
    std::fputs("\"/>\n", out_);
    pole_count_ = 0;
}

void SvgCanvas::set_pole_ends(int16_t bottom, int16_t top) {
    poles_known_ = true;
    pole_bottom_ = bottom;
    pole_top_ = top;
}

bool SvgCanvas::is_pole_line(int16_t x, int16_t y) const {
    return open_ && pole_attributes_ != nullptr && poles_known_ && x == pen_x_ && y != pen_y_ &&
           (y == pole_bottom_ || y == pole_top_) && pole_count_ < poles_.size();
}

void SvgCanvas::moveto(int16_t x, int16_t y) {
    if (x != pen_x_ || y != pen_y_) written_at_pen_ = false;
    pen_x_ = x;
    pen_y_ = y;
}

void SvgCanvas::lineto(int16_t x, int16_t y) {
    if (is_pole_line(x, y)) {
        poles_[pole_count_++] = {x, pen_y_, y};
        pen_x_ = x;
        pen_y_ = y;
        // The held-back line leaves a gap in the open path, so the next line must start with its
        // own M.
        written_at_pen_ = false;
        return;
    }
    if (open_) {
        if (!written_at_pen_) std::fprintf(out_, "M%d %d", pen_x_, pen_y_);
        std::fprintf(out_, "L%d %d", x, y);
    }
    pen_x_ = x;
    pen_y_ = y;
    written_at_pen_ = open_;
}

} // namespace plat
