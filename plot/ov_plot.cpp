// ov_plot: draws the graph of a formula in x, and of its derivative, into an SVG picture
// through the libraries' one-call compile and plotters; or serves the interactive page.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "calc/ov_calc.h"
#include "calc/ov_formula_names.h"
#include "notation/ov_kora.h"
#include "platform/ov_canvas_record.h"
#include "platform/ov_input.h"
#include "platform/ov_screen.h"
#include "platform/ov_terminal.h"
#include "plot/ov_plot_frame.h"
#include "plot/ov_plot_options.h"
#include "plot/ov_plot_picture.h"
#include "plot/ov_plot_server.h"

// The libraries' flags are their own: the one-call compile optimises by bOptimization, set
// from the options; the server sets bExtPaint for its evaluations (ov_plot_server.cpp).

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

// The one-call compile's steps (StrToFunction), with ov_plot's own prompt, which names
// the letter, where the console's names its number after an empty line. 0, or the code
// of the step that refused.
int16_t pl_Structure(Tables& t) {
    stf_ClearStruct(t.var, kVarSize);
    if (int16_t r = StrToStruct(t.var, kVarSize, t.notation, t.zahl)) return r;
    GetParameter(t.var, t.parameter);
    for (int k = 0; k < kParameterCount; ++k) {
        if (t.parameter[k].flag != 1) continue;
        plat::scr_printf("Parameter %c: ", static_cast<char>('a' + k));
        plat::in_read_double(t.parameter[k].value);
    }
    SetParameter(t.var, t.parameter);
    if (int16_t r = SortStruct(t.var)) return r;
    return bOptimization != 0 ? OptimizeStruct(t.var, kVarSize, t.konst) : 0;
}

// The system's message of a refusal; unless --strict also the typed text with the refused
// place marked below it (place in characters) and what to write instead, where a name
// the system lacks calls for it.
void pl_Refused(const Options& o, const orvida::NameReading& r, int16_t code, ov_text_span place) {
    StrError(code);
    std::fflush(stdout);
    if (o.strict || place.start < 0) return;
    std::fprintf(
        stderr, "    %s\n    %*s%s\n", o.formula.c_str(), place.start, "",
        std::string(static_cast<std::size_t>(std::max<int16_t>(place.length, 1)), '^').c_str());
    const std::string_view hint = orvida::NameHint(o.formula, r, code, place, 0);
    if (!hint.empty())
        std::fprintf(stderr, "    hint: %.*s\n", static_cast<int>(hint.size()), hint.data());
}

// The formula (UTF-8, as typed) read, translated and compiled into t.var; false after the
// message is printed. Read in code page 437, as the console reads it.
bool pl_Compile(const Options& o, Tables& t) {
    const orvida::NameReading r = orvida::ReadNames(o.formula, {.strict = o.strict, .cp437 = true});
    if (r.code != 0) {
        pl_Refused(o, r, r.code, r.where);
        return false;
    }
    ov_translate_info info;
    if (int16_t code = ov_TranslateStringAt(t.notation, r.text.data(), t.zahl, t.konst, &info)) {
        pl_Refused(o, r, code, orvida::TypedPlace(r, info.where));
        return false;
    }
    if (int16_t r = pl_BindParameters(o, t)) {
        StrError(r);
        return false;
    }
    if (int16_t r = pl_Structure(t)) {
        StrError(r);
        return false;
    }
    return true;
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

// Where the picture goes: standard output, or a new file beside the named one that
// replaces it by rename once whole. The rename replaces a symbolic link itself instead of
// writing through it into the file it points at, and a failed run leaves FILE as it was.
struct Output {
    std::FILE* file = nullptr;
    std::string temp; // empty: standard output
};

bool pl_Standard(const Options& o) {
    return o.output.empty() || o.output == "-";
}

// A device or pipe (/dev/null, /dev/stdout, a FIFO), through a link or not, is written to
// as it is: there is no file to replace, and replacing /dev/stdout would be a harm.
bool pl_Device(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void pl_CannotWrite(const Options& o) {
    std::fprintf(stderr, "ov_plot: cannot write '%s': %s\n", o.output.c_str(),
                 std::strerror(errno));
}

Output pl_OpenOutput(const Options& o, std::FILE* standard) {
    if (pl_Standard(o)) return {standard, ""};
    if (pl_Device(o.output)) {
        std::FILE* f = std::fopen(o.output.c_str(), "w");
        if (f == nullptr) pl_CannotWrite(o);
        return {f, ""};
    }
    const std::size_t slash = o.output.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : o.output.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? o.output : o.output.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        pl_CannotWrite(o);
        return {};
    }
    // The mode a plain creation would give, not mkstemp's private 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return {fdopen(fd, "w"), temp};
}

// The output flushed and closed, and a file put in its place; false after the message.
bool pl_Close(const Output& out, const Options& o, bool drawn) {
    const bool bWritten = std::fflush(out.file) == 0 && std::ferror(out.file) == 0;
    const bool bClosed = pl_Standard(o) || std::fclose(out.file) == 0;
    if (!bWritten || !bClosed) pl_Fail("writing the output failed");
    if (out.temp.empty()) return bWritten && bClosed;
    const bool bKept = drawn && bWritten && bClosed;
    if (bKept && std::rename(out.temp.c_str(), o.output.c_str()) == 0) return true;
    if (bKept) pl_CannotWrite(o);
    std::remove(out.temp.c_str());
    return false;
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
    if (o.version) {
        std::printf("ov_plot %s\n", ov_Version());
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
    const bool bCompiled = pl_Compile(o, t);
    std::fflush(stdout);
    if (!bCompiled) return kRefused;

    const Output out = pl_OpenOutput(o, standard);
    if (out.file == nullptr) return kRefused;
    const bool bDrawn = o.calls ? pl_WriteCalls(out.file, o, f, t)
                                : pl_WriteSvg(out.file, o, f, t, ovplot::Cp437ToUtf8(formula));
    std::fflush(stdout);
    const bool bClosed = pl_Close(out, o, bDrawn);
    return bDrawn && bClosed ? kDone : kRefused;
}
