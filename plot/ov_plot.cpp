// ov_plot: draws the graph of a formula in x, and of its derivative, into an SVG picture
// through the libraries' one-call compile and plotters; or serves the interactive page.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "platform/ov_canvas_record.h"
#include "platform/ov_input.h"
#include "platform/ov_screen.h"
#include "platform/ov_terminal.h"
#include "plot/ov_plot_frame.h"
#include "plot/ov_plot_options.h"
#include "plot/ov_plot_picture.h"
#include "plot/ov_plot_server.h"

// The host's flags: the one-call compile optimises by bOptimization, set from the options;
// the server sets bExtPaint for its evaluations (ov_plot_server.cpp).
int16_t bDomainGLOBAL = 0;
int16_t bExtPaint = 0;
int16_t bOptimization = 0;

namespace {

using ovplot::Frame;
using ovplot::Options;

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kBadOptions = 2;
// As many records as any formula of 255 characters can need.
constexpr int16_t kVarSize = kStrMaxLen + 1;

// The host's tables, as the console holds them.
struct Tables {
    char notation[kStrSize] = {};
    double zahl[kZahlSize] = {};
    double konst[kConstCount] = {};
    Vello_data var[kVarSize] = {};
    parameter_data parameter[kParameterCount] = {};
};

void pl_Fail(const char* what) {
    std::fprintf(stderr, "ov_plot: %s\n", what);
}

[[noreturn]] void pl_InputEnded() {
    std::fflush(stdout);
    pl_Fail("the input ended before every parameter had a value");
    std::exit(kRefused);
}

// The library's text output (prompts, error messages, math errors) goes to standard
// error as a plain transcript; the returned stream is the old standard output.
std::FILE* pl_SeparateOutput() {
    std::fflush(stdout);
    const int data = dup(STDOUT_FILENO);
    if (data < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return nullptr;
    plat::scr_set_transcript(true);
    return fdopen(data, "w");
}

// The highest number slot that the notation refers to (z and three digits).
int pl_HighestSlot(const char* notation) {
    int highest = 0;
    for (const char* p = std::strchr(notation, 'z'); p != nullptr; p = std::strchr(p + 1, 'z')) {
        int slot = 0;
        for (int d = 1; d <= 3 && p[d] >= '0' && p[d] <= '9'; ++d)
            slot = slot * 10 + (p[d] - '0');
        highest = std::max(highest, slot);
    }
    return highest;
}

// Every parameter given on the command line becomes a number of the formula, so that
// the compile asks only for the others. 0, or the code of the limit that was exceeded.
int16_t pl_BindParameters(const Options& o, Tables& t) {
    int slot[kParameterCount] = {};
    int next = pl_HighestSlot(t.notation);
    std::string bound;
    for (const char* p = t.notation; *p != '\0'; ++p) {
        const int k = p[0] == 'p' && p[1] == '0' ? p[2] - '1' : -1;
        if (k < 0 || k >= kParameterCount || !o.parameter[k]) {
            bound.push_back(*p);
            continue;
        }
        if (slot[k] == 0) {
            if (++next >= kZahlSize) return kErrNumbers;
            slot[k] = next;
            t.zahl[next] = *o.parameter[k];
        }
        char ref[8];
        std::snprintf(ref, sizeof ref, "z%03d", slot[k]);
        bound += ref;
        p += 2;
    }
    if (bound.size() > static_cast<std::size_t>(kStrMaxLen)) return kErrLength;
    std::snprintf(t.notation, sizeof t.notation, "%s", bound.c_str());
    return 0;
}

// The formula translated and compiled into t.var; false after the message is printed.
bool pl_Compile(const Options& o, Tables& t, const std::string& formula) {
    if (formula.size() > static_cast<std::size_t>(kStrMaxLen)) {
        StrError(kErrLength);
        return false;
    }
    if (TranslateString(t.notation, formula.c_str(), t.zahl, t.konst, 1) != 0) return false;
    if (int16_t r = pl_BindParameters(o, t)) {
        StrError(r);
        return false;
    }
    return StrToFunction(t.var, kVarSize, t.notation, t.zahl, t.konst, t.parameter) == 0;
}

// What a graph left out besides the points where the formula is undefined, so that a
// curve with a piece missing is never taken for the whole.
void pl_Tell(const ov_plot_report& r, const Frame& f, bool derivative) {
    const char* graph = derivative ? "the derivative" : "the graph";
    if (r.nRange > 0)
        std::fprintf(stderr, "ov_plot: %s left out %d columns beyond +-32767 pixels\n", graph,
                     static_cast<int>(r.nRange));
    if (r.nInvalid > 0)
        std::fprintf(stderr, "ov_plot: %s left out %d columns whose value is not a number\n", graph,
                     static_cast<int>(r.nInvalid));
    if (r.nJump > 0)
        std::fprintf(stderr,
                     "ov_plot: %s left out %d columns as poles, where it changes sign by more "
                     "than %d pixels\n",
                     graph, static_cast<int>(r.nJump), static_cast<int>(f.plot.nXEnd));
}

// The math errors of a plot: a formula like sinh(1000x) meets one in nearly every column,
// and one line about them all says more than hundreds.
void pl_TellMath(const ov_plot_report& r, const ov_math_error& first, bool derivative) {
    if (r.nMath == 0 && first.count == 0) return;
    char line[kErrorTextSize];
    ov_MathErrorText(line, sizeof line, &first);
    const char* what = derivative ? "sample" : "column";
    std::fprintf(stderr, "ov_plot: %s met a math error in %d %s%s, the first: %s\n",
                 derivative ? "the derivative" : "the graph", static_cast<int>(r.nMath), what,
                 r.nMath == 1 ? "" : "s", line);
}

// What one graph left out and its math errors, told on standard error; false after the
// system's message when the plotters drew nothing (no memory). The graphs are drawn
// quietly, with the plotters' own paint switch instead of the global flag.
bool pl_Told(int16_t r, const ov_plot_report& report, const orvida::MathErrors& errors,
             const Frame& f, bool derivative) {
    if (r != 0) {
        StrError(r);
        return false;
    }
    pl_TellMath(report, errors, derivative);
    pl_Tell(report, f, derivative);
    return true;
}

bool pl_WriteCalls(std::FILE* out, const Options& o, const Frame& f, const Tables& t) {
    for (const bool derivative : {false, true}) {
        if (derivative && !o.derive) break;
        std::vector<plat::PenCall> calls;
        ov_plot_report report{};
        orvida::MathErrors errors{};
        const int16_t r = ovplot::PlotCalls(t.var, t.konst, f.plot, derivative, o.ext_paint, calls,
                                            report, errors);
        if (!pl_Told(r, report, errors, f, derivative)) return false;
        if (derivative) std::fputs("\n", out);
        plat::write_calls(out, calls);
    }
    return true;
}

bool pl_WriteSvg(std::FILE* out, const Options& o, const Frame& f, const Tables& t,
                 const std::string& title) {
    orvida::PlotPicture graphs[2];
    for (const bool derivative : {false, true}) {
        if (derivative && !o.derive) break;
        orvida::PlotPicture& p = graphs[derivative ? 1 : 0];
        const int16_t r = orvida::PlotStructure(t.var, t.konst, f.plot, derivative, o.ext_paint, p);
        if (!pl_Told(r, p.report, p.errors, f, derivative)) return false;
    }
    const std::string svg =
        ovplot::SvgPicture(f, o.x, o.y, title, graphs[0], o.derive ? &graphs[1] : nullptr);
    std::fwrite(svg.data(), 1, svg.size(), out);
    return true;
}

std::FILE* pl_OpenOutput(const Options& o, std::FILE* standard) {
    if (o.output.empty()) return standard;
    std::FILE* f = std::fopen(o.output.c_str(), "w");
    if (f == nullptr)
        std::fprintf(stderr, "ov_plot: cannot write '%s': %s\n", o.output.c_str(),
                     std::strerror(errno));
    return f;
}

bool pl_Close(std::FILE* out, std::FILE* standard) {
    const bool bWritten = std::fflush(out) == 0 && std::ferror(out) == 0;
    const bool bClosed = out == standard || std::fclose(out) == 0;
    if (!bWritten || !bClosed) pl_Fail("writing the output failed");
    return bWritten && bClosed;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ovplot::ParseOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "ov_plot: %s\nTry 'ov_plot --help'.\n", error.c_str());
        return kBadOptions;
    }
    if (o.help) {
        std::fputs(ovplot::kUsage, stdout);
        return kDone;
    }
    if (o.serve) return ovplot::Serve(o.serve_host, o.serve_port);
    Frame f{};
    if (!ovplot::MakeFrame(o.x, o.y, o.width, o.height, f, error)) {
        std::fprintf(stderr, "ov_plot: %s\n", error.c_str());
        return kBadOptions;
    }
    std::FILE* standard = pl_SeparateOutput();
    if (standard == nullptr) {
        pl_Fail("cannot set up the output");
        return kRefused;
    }
    plat::in_set_end_handler(pl_InputEnded);
    // The one-call compile optimises by this flag; the plotters take their paint switch
    // with each plot instead.
    bOptimization = o.optimise ? 1 : 0;

    static Tables t;
    InitConst(t.zahl, t.konst);
    const std::string formula = plat::utf8_to_cp437(o.formula);
    const bool bCompiled = pl_Compile(o, t, formula);
    std::fflush(stdout);
    if (!bCompiled) return kRefused;

    std::FILE* out = pl_OpenOutput(o, standard);
    if (out == nullptr) return kRefused;
    const bool bDrawn = o.calls ? pl_WriteCalls(out, o, f, t)
                                : pl_WriteSvg(out, o, f, t, ovplot::Cp437ToUtf8(formula));
    std::fflush(stdout);
    const bool bClosed = pl_Close(out, standard);
    return bDrawn && bClosed ? kDone : kRefused;
}
