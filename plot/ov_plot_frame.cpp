#include "plot/ov_plot_frame.h"

#include <algorithm>
#include <cmath>

#include "calc/ov_formula.h"

namespace ovplot {
namespace {

constexpr int kLeft = 64; // margins for the tick labels and the legend
constexpr int kTop = 40;
constexpr int kRight = 24;
constexpr int kBottom = 40;

constexpr double kTickPixels = 70.0; // about one tick label per this many pixels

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

void fr_Grid(std::FILE* out, const Options& o, const Frame& f) {
    const int right = f.left + f.width;
    const int bottom = f.top + f.height;
    const fr_Ticks tx = fr_MakeTicks(o.x, f.width);
    const fr_Ticks ty = fr_MakeTicks(o.y, f.height);
    std::fprintf(out, "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n");
    for (long k = tx.first; k <= tx.last; ++k) {
        const double px = f.origin_x + k * tx.step / f.dXStep;
        std::fprintf(out, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", px, f.top, px,
                     bottom);
    }
    for (long k = ty.first; k <= ty.last; ++k) {
        const double py = f.origin_y - k * ty.step * f.dYScale;
        std::fprintf(out, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", f.left, py,
                     right, py);
    }
    std::fprintf(out, "</g>\n");

    std::fprintf(out, "<g class=\"labels\" font-family=\"sans-serif\" font-size=\"12\" "
                      "fill=\"#333\">\n");
    char text[32];
    for (long k = tx.first; k <= tx.last; ++k) {
        fr_Label(text, k * tx.step);
        std::fprintf(out, "<text x=\"%.2f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
                     f.origin_x + k * tx.step / f.dXStep, bottom + 18, text);
    }
    for (long k = ty.first; k <= ty.last; ++k) {
        fr_Label(text, k * ty.step);
        std::fprintf(out, "<text x=\"%d\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n", f.left - 8,
                     f.origin_y - k * ty.step * f.dYScale + 4, text);
    }
    std::fprintf(out, "</g>\n");
}

// The axes where they lie inside the area, and the area's frame.
void fr_Axes(std::FILE* out, const Options& o, const Frame& f) {
    const int right = f.left + f.width;
    const int bottom = f.top + f.height;
    std::fprintf(out, "<g class=\"axes\" stroke=\"#555\" stroke-width=\"1\" fill=\"none\">\n");
    if (o.y.min <= 0.0 && 0.0 <= o.y.max)
        std::fprintf(out, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", f.left,
                     f.origin_y, right, f.origin_y);
    if (o.x.min <= 0.0 && 0.0 <= o.x.max)
        std::fprintf(out, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", f.origin_x,
                     f.top, f.origin_x, bottom);
    std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" stroke=\"#999\"/>\n",
                 f.left, f.top, f.width, f.height);
    std::fprintf(out, "</g>\n");
}

void fr_Legend(std::FILE* out, const Options& o, const Frame& f, const std::string& title) {
    std::fprintf(out,
                 "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"14\">\n"
                 "<text x=\"%d\" y=\"%d\" fill=\"#1c5fb8\">f(x) = %s</text>\n",
                 f.left, f.top - 14, fr_Escape(title).c_str());
    if (o.derive)
        std::fprintf(out,
                     "<text x=\"%d\" y=\"%d\" fill=\"#d2461e\" text-anchor=\"end\">"
                     "f\xE2\x80\xB2(x)</text>\n",
                     f.left + f.width, f.top - 14);
    std::fprintf(out, "</g>\n");
}

} // namespace

bool MakeFrame(const Options& o, Frame& f, std::string& error) {
    // The plotters' arguments as the library makes them of the window, so that every host
    // draws the same columns.
    orvida::PlotFrame p{};
    if (!orvida::MakePlotFrame({o.x.min, o.x.max, o.y.min, o.y.max, o.width, o.height}, p, &error))
        return false;
    f.dXStep = p.dXStep;
    f.dYScale = p.dYScale;
    f.nXStart = p.nXStart;
    f.nXEnd = p.nXEnd;
    f.nYMax = p.nYMax;
    f.left = kLeft;
    f.top = kTop;
    f.width = o.width;
    f.height = o.height;
    f.picture_width = kLeft + o.width + kRight;
    f.picture_height = kTop + o.height + kBottom;
    f.origin_x = kLeft + p.originX;
    f.origin_y = kTop + p.originY;
    return true;
}

void WriteSvgHead(std::FILE* out, const Options& o, const Frame& f, const std::string& title) {
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "viewBox=\"0 0 %d %d\">\n"
                 "<title>%s</title>\n"
                 "<rect width=\"%d\" height=\"%d\" fill=\"#fff\"/>\n",
                 f.picture_width, f.picture_height, f.picture_width, f.picture_height,
                 fr_Escape(title).c_str(), f.picture_width, f.picture_height);
    fr_Grid(out, o, f);
    fr_Axes(out, o, f);
    fr_Legend(out, o, f, title);
    // The area in view coordinates: column k at k, a scaled value Y at -Y.
    std::fprintf(out,
                 "<defs><clipPath id=\"area\"><rect x=\"%.3f\" y=\"%.3f\" width=\"%d\" "
                 "height=\"%d\"/></clipPath></defs>\n"
                 "<g class=\"graphs\" transform=\"translate(%.3f %.3f)\" "
                 "clip-path=\"url(#area)\" fill=\"none\" stroke-width=\"2\" "
                 "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
                 o.x.min / f.dXStep, -o.y.max * f.dYScale, f.width, f.height, f.origin_x,
                 f.origin_y);
}

void WriteSvgTail(std::FILE* out) {
    std::fputs("</g>\n</svg>\n", out);
}

} // namespace ovplot
