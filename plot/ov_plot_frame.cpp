#include "plot/ov_plot_frame.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/ov_screen.h"

namespace ovplot {
namespace {

constexpr int kLeft = 64; // margins for the tick labels and the legend
constexpr int kTop = 40;
constexpr int kRight = 24;
constexpr int kBottom = 40;

constexpr double kTickPixels = 70.0; // about one tick label per this many pixels

// Formatted text appended to the picture: measured first, then written into the room made
// for it, so that no text is cut short and nothing is written beyond the string.
[[gnu::format(printf, 2, 3)]] void fr_Append(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, again);
    }
    va_end(again);
}

// The smallest of 1, 2, 5 times a power of ten that is at least raw.
double fr_NiceStep(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1.0 - 1e-9)) return m * power;
    return 10.0 * power;
}

// A tick value as a short label; -0 shows as 0.
void fr_Label(char (&text)[32], double v) {
    if (std::fabs(v) < 1e-12) v = 0.0;
    std::snprintf(text, sizeof text, "%.6g", v);
}

// Text for an SVG text node or attribute: markup characters as entities, control
// characters (which XML does not allow) as '?'.
std::string fr_Escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '?' : c;
        }
    }
    return out;
}

struct fr_Ticks {
    double step;
    long first; // tick values are k * step for first <= k <= last
    long last;
};

fr_Ticks fr_MakeTicks(const Range& r, int pixels) {
    const double step = fr_NiceStep((r.max - r.min) * kTickPixels / pixels);
    return {step, static_cast<long>(std::ceil(r.min / step - 1e-9)),
            static_cast<long>(std::floor(r.max / step + 1e-9))};
}

void fr_Grid(std::string& out, const Range& x, const Range& y, const Frame& f) {
    const int right = f.left + f.width;
    const int bottom = f.top + f.height;
    const fr_Ticks tx = fr_MakeTicks(x, f.width);
    const fr_Ticks ty = fr_MakeTicks(y, f.height);
    fr_Append(out, "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n");
    for (long k = tx.first; k <= tx.last; ++k) {
        const double px = f.origin_x + k * tx.step / f.plot.dXStep;
        fr_Append(out, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", px, f.top, px,
                  bottom);
    }
    for (long k = ty.first; k <= ty.last; ++k) {
        const double py = f.origin_y - k * ty.step * f.plot.dYScale;
        fr_Append(out, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", f.left, py, right,
                  py);
    }
    fr_Append(out, "</g>\n");

    fr_Append(out, "<g class=\"labels\" font-family=\"sans-serif\" font-size=\"12\" "
                   "fill=\"#333\">\n");
    char text[32];
    for (long k = tx.first; k <= tx.last; ++k) {
        fr_Label(text, k * tx.step);
        fr_Append(out, "<text x=\"%.2f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
                  f.origin_x + k * tx.step / f.plot.dXStep, bottom + 18, text);
    }
    for (long k = ty.first; k <= ty.last; ++k) {
        fr_Label(text, k * ty.step);
        fr_Append(out, "<text x=\"%d\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n", f.left - 8,
                  f.origin_y - k * ty.step * f.plot.dYScale + 4, text);
    }
    fr_Append(out, "</g>\n");
}

// The axes where they lie inside the area, and the area's frame.
void fr_Axes(std::string& out, const Range& x, const Range& y, const Frame& f) {
    const int right = f.left + f.width;
    const int bottom = f.top + f.height;
    fr_Append(out, "<g class=\"axes\" stroke=\"#555\" stroke-width=\"1\" fill=\"none\">\n");
    if (y.min <= 0.0 && 0.0 <= y.max)
        fr_Append(out, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", f.left, f.origin_y,
                  right, f.origin_y);
    if (x.min <= 0.0 && 0.0 <= x.max)
        fr_Append(out, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", f.origin_x, f.top,
                  f.origin_x, bottom);
    fr_Append(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" stroke=\"#999\"/>\n", f.left,
              f.top, f.width, f.height);
    fr_Append(out, "</g>\n");
}

void fr_Legend(std::string& out, const Frame& f, const std::string& title, bool derivative) {
    fr_Append(out,
              "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"14\">\n"
              "<text x=\"%d\" y=\"%d\" fill=\"#1c5fb8\">f(x) = %s</text>\n",
              f.left, f.top - 14, fr_Escape(title).c_str());
    if (derivative)
        fr_Append(out,
                  "<text x=\"%d\" y=\"%d\" fill=\"#d2461e\" text-anchor=\"end\">"
                  "f\xE2\x80\xB2(x)</text>\n",
                  f.left + f.width, f.top - 14);
    fr_Append(out, "</g>\n");
}

// One graph: its runs of points as one path, and its pole lines in a path of their own
// after it.
void fr_Graph(std::string& out, const orvida::PlotPicture& p, const char* attributes,
              const char* pole_attributes) {
    fr_Append(out, "<path %s d=\"", attributes);
    for (const std::vector<orvida::PlotPicture::Point>& run : p.paths) {
        for (std::size_t k = 0; k < run.size(); ++k)
            fr_Append(out, "%c%d %d", k == 0 ? 'M' : 'L', run[k].x, run[k].y);
    }
    out += "\"/>\n";
    if (p.poles.empty()) return;
    fr_Append(out, "<path %s d=\"", pole_attributes);
    for (const orvida::PlotPicture::Pole& q : p.poles)
        fr_Append(out, "M%d %dL%d %d", q.x, q.y0, q.x, q.y1);
    out += "\"/>\n";
}

} // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
    std::string out;
    for (const char c : cp437) {
        char seq[3];
        out.append(seq, plat::cp437_to_utf8(static_cast<unsigned char>(c), seq));
    }
    return out;
}

bool MakeFrame(const Range& x, const Range& y, int width, int height, Frame& f,
               std::string& error) {
    // The plotters' arguments as the library makes them of the window, so that every host
    // draws the same columns.
    if (!orvida::MakePlotFrame({x.min, x.max, y.min, y.max, width, height}, f.plot, &error))
        return false;
    f.left = kLeft;
    f.top = kTop;
    f.width = width;
    f.height = height;
    f.picture_width = kLeft + width + kRight;
    f.picture_height = kTop + height + kBottom;
    f.origin_x = kLeft + f.plot.originX;
    f.origin_y = kTop + f.plot.originY;
    return true;
}

std::string SvgPicture(const Frame& f, const Range& x, const Range& y, const std::string& title,
                       const orvida::PlotPicture& graph, const orvida::PlotPicture* derivative) {
    std::string out;
    fr_Append(out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
              "viewBox=\"0 0 %d %d\">\n"
              "<title>%s</title>\n"
              "<rect width=\"%d\" height=\"%d\" fill=\"#fff\"/>\n",
              f.picture_width, f.picture_height, f.picture_width, f.picture_height,
              fr_Escape(title).c_str(), f.picture_width, f.picture_height);
    fr_Grid(out, x, y, f);
    fr_Axes(out, x, y, f);
    fr_Legend(out, f, title, derivative != nullptr);
    // The area in view coordinates: column k at k, a scaled value Y at -Y.
    fr_Append(out,
              "<defs><clipPath id=\"area\"><rect x=\"%.3f\" y=\"%.3f\" width=\"%d\" "
              "height=\"%d\"/></clipPath></defs>\n"
              "<g class=\"graphs\" transform=\"translate(%.3f %.3f)\" "
              "clip-path=\"url(#area)\" fill=\"none\" stroke-width=\"2\" "
              "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
              x.min / f.plot.dXStep, -y.max * f.plot.dYScale, f.width, f.height, f.origin_x,
              f.origin_y);
    fr_Graph(out, graph, kPathF, kPolesF);
    if (derivative != nullptr) fr_Graph(out, *derivative, kPathDerivative, kPolesDerivative);
    out += "</g>\n</svg>\n";
    return out;
}

} // namespace ovplot
