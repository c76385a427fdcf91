// ov_plot: draws the graph of a formula in x, and of its derivative, into an SVG picture
// through the libraries' one-call compile and plotters.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "platform/ov_canvas_record.h"
#include "platform/ov_canvas_svg.h"
#include "platform/ov_input.h"
#include "platform/ov_screen.h"
#include "platform/ov_terminal.h"
#include "plot/ov_plot_frame.h"
#include "plot/ov_plot_options.h"

// Fixed by this host from its options.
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
                     graph, static_cast<int>(r.nJump), static_cast<int>(f.nXEnd));
}

// The math errors of a plot, received quietly: a formula like sinh(1000x) meets one in
// nearly every column, and one line about them all says more than hundreds.
void pl_Sink(const ov_math_error* e, void* context) {
    auto* first = static_cast<ov_math_error*>(context);
    if (first->count++ == 0) *first = *e;
}

void pl_TellMath(const ov_plot_report& r, const ov_math_error& first, bool derivative) {
    if (r.nMath == 0 && first.count == 0) return;
    char line[kErrorTextSize];
    ov_MathErrorText(line, sizeof line, &first);
    const char* what = derivative ? "sample" : "column";
    std::fprintf(stderr, "ov_plot: %s met a math error in %d %s%s, the first: %s\n",
                 derivative ? "the derivative" : "the graph", static_cast<int>(r.nMath), what,
                 r.nMath == 1 ? "" : "s", line);
}

void pl_Plot(const Frame& f, Tables& t, bool derivative) {
    ov_plot_report r{};
    ov_math_error first{};
    ov_SetMathSink(pl_Sink, &first);
    if (derivative)
        ov_DeriveFunctionReport(t.var, f.nYMax, f.nXStart, f.nXEnd, f.dXStep, f.dYScale, t.konst,
                                &r);
    else
        ov_CalcFunctionReport(t.var, f.nYMax, f.nXStart, f.nXEnd, f.dXStep, f.dYScale, t.konst, &r);
    ov_SetMathSink(nullptr, nullptr);
    pl_TellMath(r, first, derivative);
    pl_Tell(r, f, derivative);
}

void pl_WriteCalls(std::FILE* out, const Options& o, const Frame& f, Tables& t) {
    // At most two calls per column: room for all of them at once.
    plat::RecordingCanvas canvas(2 * static_cast<std::size_t>(f.nXEnd - f.nXStart));
    plat::set_canvas(&canvas);
    pl_Plot(f, t, false);
    plat::write_calls(out, canvas.calls());
    if (o.derive) {
        canvas.clear();
        pl_Plot(f, t, true);
        std::fputs("\n", out);
        plat::write_calls(out, canvas.calls());
    }
    plat::set_canvas(nullptr);
}

void pl_WriteSvg(std::FILE* out, const Options& o, const Frame& f, Tables& t,
                 const std::string& title) {
    ovplot::WriteSvgHead(out, o, f, title);
    plat::SvgCanvas canvas(out);
    plat::set_canvas(&canvas);
    canvas.set_pole_ends(static_cast<int16_t>(4096 - f.nYMax),
                         static_cast<int16_t>(f.nYMax - 4096));
    canvas.begin_path(ovplot::kPathF, ovplot::kPolesF);
    pl_Plot(f, t, false);
    canvas.end_path();
    if (o.derive) {
        canvas.begin_path(ovplot::kPathDerivative, ovplot::kPolesDerivative);
        pl_Plot(f, t, true);
        canvas.end_path();
    }
    plat::set_canvas(nullptr);
    ovplot::WriteSvgTail(out);
}

// The typed formula as UTF-8 again, after the translation to code page 437, so that the
// picture's text is valid UTF-8 whatever the command line held.
std::string pl_Utf8(const std::string& cp437) {
    std::string out;
    for (const char c : cp437) {
        char seq[3];
        out.append(seq, plat::cp437_to_utf8(static_cast<unsigned char>(c), seq));
    }
    return out;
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
    Frame f{};
    if (!ovplot::MakeFrame(o, f, error)) {
        std::fprintf(stderr, "ov_plot: %s\n", error.c_str());
        return kBadOptions;
    }
    std::FILE* standard = pl_SeparateOutput();
    if (standard == nullptr) {
        pl_Fail("cannot set up the output");
        return kRefused;
    }
    plat::in_set_end_handler(pl_InputEnded);
    bExtPaint = o.ext_paint ? 1 : 0;
    bOptimization = o.optimise ? 1 : 0;

    static Tables t;
    InitConst(t.zahl, t.konst);
    const std::string formula = plat::utf8_to_cp437(o.formula);
    const bool bCompiled = pl_Compile(o, t, formula);
    std::fflush(stdout);
    if (!bCompiled) return kRefused;

    std::FILE* out = pl_OpenOutput(o, standard);
    if (out == nullptr) return kRefused;
    if (o.calls)
        pl_WriteCalls(out, o, f, t);
    else
        pl_WriteSvg(out, o, f, t, pl_Utf8(formula));
    std::fflush(stdout);
    return pl_Close(out, standard) ? kDone : kRefused;
}
