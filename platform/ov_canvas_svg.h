// A canvas that writes the pen's lines as the data of SVG path elements, straight to a
// stream: drawing allocates nothing, and a path of any length needs no buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/ov_api.h"

#include "platform/ov_graphics.h"

namespace plat {
OV_API_BEGIN

class SvgCanvas : public Canvas {
  public:
    explicit SvgCanvas(std::FILE* out) : out_(out) {}

    // Starts a path element; attributes is attribute text of the caller's making
    // (for example class="f"). The calls until end_path become its data. With
    // pole_attributes, the pole lines among them (see set_pole_ends) go into a path of
    // their own with those attributes, written after it, so that they can be told apart.
    void begin_path(const char* attributes, const char* pole_attributes = nullptr);
    void end_path();

    // The view y values at which the plotters end their pole lines.
    void set_pole_ends(int16_t bottom, int16_t top);

    // A move is written only when a line starts somewhere else than the last one ended,
    // so that a polyline drawn piece by piece is one subpath.
    void moveto(int16_t x, int16_t y) override;
    void lineto(int16_t x, int16_t y) override;

  private:
    struct Segment {
        int16_t x, y0, y1;
    };
    bool is_pole_line(int16_t x, int16_t y) const;

    std::FILE* out_;
    const char* pole_attributes_ = nullptr;
    bool poles_known_ = false;
    int16_t pole_bottom_ = 0;
    int16_t pole_top_ = 0;
    // A few pole lines per graph; any beyond these stay in the graph's own path.
    std::array<Segment, 64> poles_{};
    std::size_t pole_count_ = 0;
    bool open_ = false;
    int16_t pen_x_ = 0; // the current point; (0, 0) until the first move
    int16_t pen_y_ = 0;
    bool written_at_pen_ = false; // the path's data ends at the current point
};

OV_API_END
} // namespace plat
