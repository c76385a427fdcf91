/*
 * Turns a recorded list of pen calls into plain text, in the order given.
 */
#include "platform/ov_canvas_record.h"

namespace plat {

void write_calls(std::FILE* out, const std::vector<PenCall>& calls) {
    for (const PenCall& c : calls)
        std::fprintf(out, "%s %d %d\n", c.kind == PenCall::Kind::moveto ? "moveto" : "lineto", c.x,
                     c.y);
}

} // namespace plat
