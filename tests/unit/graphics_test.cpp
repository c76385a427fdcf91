// The graphics layer: the installed canvas, the recording canvas's text and the SVG
// canvas's path data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ov_canvas_record.h"
#include "platform/ov_canvas_svg.h"
#include "platform/ov_graphics.h"

namespace {

// What body writes to a stream, as text.
template <typename Body> std::string Written(Body body) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    body(f);
    std::fclose(f);
    std::string text(data, size);
    std::free(data);
    return text;
}

TEST(Graphics, PenCallsGoToTheInstalledCanvas) {
    plat::RecordingCanvas first;
    plat::RecordingCanvas second;
    plat::Canvas* outer = plat::set_canvas(&first);
    plat::_moveto(1, 2);
    EXPECT_EQ(plat::set_canvas(&second), &first);
    plat::_lineto(-3, 4);
    EXPECT_EQ(plat::set_canvas(nullptr), &second);
    plat::_lineto(5, 6); // no canvas: drawn nowhere
    EXPECT_EQ(plat::set_canvas(outer), nullptr);
    EXPECT_EQ(first.calls(), (std::vector<plat::PenCall>{{plat::PenCall::Kind::moveto, 1, 2}}));
    EXPECT_EQ(second.calls(), (std::vector<plat::PenCall>{{plat::PenCall::Kind::lineto, -3, 4}}));
}

TEST(Graphics, CallsAsText) {
    plat::RecordingCanvas c;
    c.moveto(-1, 32767);
    c.lineto(0, -32768);
    EXPECT_EQ(Written([&](std::FILE* f) { plat::write_calls(f, c.calls()); }),
              "moveto -1 32767\nlineto 0 -32768\n");
}

// Pieces that join end to start form one subpath; a point is a line of length 0; a move
// that is not followed by a line writes nothing.
TEST(Graphics, SvgPathData) {
    const std::string text = Written([](std::FILE* f) {
        plat::SvgCanvas c(f);
        c.lineto(9, 9); // outside a path: nothing written, but the pen moves
        c.begin_path("class=\"f\"");
        c.lineto(1, 1); // from where the pen stands
        c.moveto(1, 1);
        c.lineto(2, -3);
        c.moveto(5, 5);
        c.lineto(5, 5);
        c.moveto(7, 7);
        c.moveto(8, -8);
        c.lineto(9, -9);
        c.end_path();
        c.begin_path("class=\"g\"");
        c.end_path();
    });
    EXPECT_EQ(text, "<path class=\"f\" d=\"M9 9L1 1L2 -3M5 5L5 5M8 -8L9 -9\"/>\n"
                    "<path class=\"g\" d=\"\"/>\n");
}

// Vertical lines to a pole end go into a dashed path of their own after the graph's;
// other vertical lines, and every line of a graph without pole attributes, stay.
TEST(Graphics, SvgPoleLinesApart) {
    const std::string text = Written([](std::FILE* f) {
        plat::SvgCanvas c(f);
        c.set_pole_ends(-904, 904);
        c.begin_path("class=\"f\"", "class=\"p\"");
        c.moveto(1, 2);
        c.lineto(2, 3);
        c.moveto(3, 20);
        c.lineto(3, 904);
        c.moveto(5, -40);
        c.lineto(5, -904);
        c.moveto(5, -40);
        c.lineto(6, -20);
        c.moveto(7, 1);
        c.lineto(7, 30);
        c.end_path();
        c.begin_path("class=\"g\"");
        c.moveto(3, 20);
        c.lineto(3, 904);
        c.end_path();
    });
    EXPECT_EQ(text, "<path class=\"f\" d=\"M1 2L2 3M5 -40L6 -20M7 1L7 30\"/>\n"
                    "<path class=\"p\" d=\"M3 20L3 904M5 -40L5 -904\"/>\n"
                    "<path class=\"g\" d=\"M3 20L3 904\"/>\n");
}

} // namespace
