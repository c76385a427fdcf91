#include "platform/ov_graphics.h"

namespace plat {
namespace {

// The graphics library's one piece of state, as on the host's graphics screen: one per
// thread, so that plots drawn on several threads at once go each to its own canvas.
thread_local Canvas* g_canvas = nullptr;

} // namespace

Canvas::~Canvas() = default;

Canvas* set_canvas(Canvas* c) {
    Canvas* before = g_canvas;
    g_canvas = c;
    return before;
}

void _moveto(int16_t x, int16_t y) {
    if (g_canvas != nullptr) g_canvas->moveto(x, y);
}

void _lineto(int16_t x, int16_t y) {
    if (g_canvas != nullptr) g_canvas->lineto(x, y);
}

} // namespace plat
