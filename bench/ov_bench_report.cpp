/*
 * Turns benchmark timings into a markdown report: the collector files seconds per iteration under
 * each benchmark's name while the runs are printed, and the report functions look them up again by
 * the same name. The benchmarks therefore have to run before the tables are built. Figures are
 * passed around as functions from a formula's index to an optional number, so a table, its mean
 * and the targets at the end all draw on the same source. A missing measurement is an empty
 * optional that passes through scaling, ratios and means and is printed as "n/a".
 */
#include "bench/ov_bench_report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <thread>

#if OV_BENCH_HAVE_MUPARSER
#include <muParserDef.h>
#endif

namespace ovb {
namespace {

using Value = std::optional<double>;

// Appends the pieces in order; a chain of operator+ on temporaries makes GCC 12 warn
// falsely (-Wrestrict) at -O3.
void Append(std::string& out, std::initializer_list<std::string_view> pieces) {
    // The pieces are only views: temporaries such as the result of std::to_string live until the
    // end of the caller's full expression, long enough for this loop. No piece may view out
    // itself, because an earlier append can move its buffer.
    for (std::string_view p : pieces)
        out.append(p);
}

// A time with three significant digits, a ratio with two decimals.
enum class Style { time, ratio };

// The number of decimals follows the unrounded magnitude: 1.234 gives "1.23", 12.34 gives "12.3"
// and 123.4 gives "123". A value just under a limit keeps the finer format, so 9.999 prints as
// "10.00". Ratios ignore the magnitude.
std::string Cell(Value v, Style style) {
    if (!v) return "n/a";
    const double a = std::fabs(*v);
    const char* format = style == Style::ratio ? "%.2f"
                         : a < 10.0            ? "%.2f"
                         : a < 100.0           ? "%.1f"
                                               : "%.0f";
    char text[64];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

// A zero or negative divisor counts as a missing figure, so no infinity reaches a table or a mean.
Value Ratio(Value a, Value b) {
    if (!a || !b || *b <= 0.0) return std::nullopt;
    return *a / *b;
}

// With one side missing the other stands in, so a peer that is not built does not empty the
// comparison; the result is missing only when both are.
Value Fastest(Value a, Value b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

Value Scaled(Value v, double factor) {
    if (!v) return std::nullopt;
    return *v * factor;
}

// One column of a table. The function gets the zero-based formula index and is called twice per
// formula, once for the row and once for the mean, so it has to give the same answer both times.
// The style formats the mean as well as the rows.
struct Column {
    std::string title;
    Style style;
    std::function<Value(std::size_t)> value;
};

// Header and alignment rule grow in one loop because markdown needs the same number of cells in
// both. Rows are numbered from 1, as in the benchmark names.
std::string Table(const Summary& s, const std::vector<Column>& columns) {
    std::string out = "| # | formula |";
    std::string rule = "|--:|:--|";
    for (const Column& c : columns) {
        Append(out, {" ", c.title, " |"});
        rule += "--:|";
    }
    Append(out, {"\n", rule, "\n"});
    for (std::size_t i = 0; i < s.formulas.size(); ++i) {
        Append(out, {"| ", std::to_string(i + 1), " | ", CodeCell(s.formulas[i]), " |"});
        for (const Column& c : columns)
            Append(out, {" ", Cell(c.value(i), c.style), " |"});
        out += "\n";
    }
    out += "| | geometric mean |";
    for (const Column& c : columns) {
        // The mean is taken over the column's own unrounded values, so a ratio column shows the
        // mean of its ratios. A single gap in the column turns this cell into "n/a".
        std::vector<Value> all;
        for (std::size_t i = 0; i < s.formulas.size(); ++i)
            all.push_back(c.value(i));
        Append(out, {" ", Cell(GeometricMean(all), c.style), " |"});
    }
    out += "\n";
    return out;
}

// Takes the first processor's entry only. If the file can't be opened the first getline fails and
// the fallback text is returned.
std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("model name", 0) != 0) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        std::size_t first = line.find_first_not_of(" \t", colon + 1);
        return first == std::string::npos ? "" : line.substr(first);
    }
    return "unknown CPU";
}

// Clang is tested first because it defines __GNUC__ too and would otherwise be reported as GCC.
std::string Compiler() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown compiler";
#endif
}

} // namespace

// Over all formulas, or nothing when one of them has no figure: a mean over a part
// would not compare with the others.
Value GeometricMean(const std::vector<Value>& values) {
    // Without this check an empty list would divide zero by zero below.
    if (values.empty()) return std::nullopt;
    double logs = 0.0;
    for (const Value& v : values) {
        if (!v || *v <= 0.0) return std::nullopt;
        // Summing logarithms keeps a long product from overflowing or underflowing. It also weighs
        // ratios evenly: 0.5 and 2 have opposite logarithms, so their mean is 1.
        logs += std::log(*v);
    }
    return std::exp(logs / static_cast<double>(values.size()));
}

// A formula as a code span in a table cell: the bars of |x| would end the cell.
std::string CodeCell(const std::string& s) {
    std::string out = "`";
    for (char c : s) {
        if (c == '|') out += '\\';
        out += c;
    }
    out += '`';
    return out;
}

std::string TimeCell(Value v) {
    return Cell(v, Style::time);
}

std::string RatioCell(Value v) {
    return Cell(v, Style::ratio);
}

// The index counts from zero but the name from one: kind "eval", engine "ours" and index 0 give
// "eval/ours/01". Registration and lookup have to agree on this exact string, since a name that
// differs reads as a missing figure.
std::string BenchName(const char* kind, const char* engine, std::size_t index) {
    char text[16];
    std::snprintf(text, sizeof text, "%02zu", index + 1);
    std::string name;
    Append(name, {kind, "/", engine, "/", text});
    return name;
}

Collector::Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

// Plain runs and the median may arrive in either order: the median overwrites what is stored, and
// fromMedian_ then keeps later plain runs from replacing it. Without a median the last plain run
// stands.
void Collector::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& r : runs) {
        // A failed run stores nothing, so a benchmark that only fails shows as "n/a"; the console
        // still prints it through the base class.
        if (r.error_occurred) continue;
        // The function name leaves out the suffixes the library adds to the full name, such as the
        // one for real time, so the key stays equal to what BenchName builds.
        const std::string& name = r.run_name.function_name;
        // Threaded runs are timed by the clock on the wall; the calling thread's CPU time
        // would leave out the workers.
        const double perIteration =
            r.run_name.time_type == "real_time" ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
        // The adjusted times are in the run's own unit and the multiplier is that unit's count per
        // second: 250 ns / 1e9 gives 2.5e-7 s.
        const double seconds = perIteration / benchmark::GetTimeUnitMultiplier(r.time_unit);
        repetitions_ = std::max<long>(repetitions_, static_cast<long>(r.repetitions));
        if (r.run_type == Run::RT_Aggregate) {
            if (r.aggregate_name != "median") continue;
            seconds_[name] = seconds;
            // A name not seen before reads as false in this map, so the branch below accepts its
            // first plain run.
            fromMedian_[name] = true;
        } else if (!fromMedian_[name]) {
            seconds_[name] = seconds;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

// Uses find because operator[] would insert a zero, and a benchmark that never ran would look like
// one that took no time.
Value Collector::Seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    return it->second;
}

std::string MachineLine() {
    std::string line;
    Append(line, {CpuModel(), ", ", std::to_string(std::thread::hardware_concurrency()),
                  " logical CPUs"});
    utsname u{};
    if (uname(&u) == 0) Append(line, {", ", u.sysname, " ", u.release});
    // The build type and revision macros have to be string literals, since they are joined to
    // their neighbours at compile time.
    Append(line, {"; ", Compiler(), ", " OV_BENCH_BUILD_TYPE " build of " OV_BENCH_REVISION});
#if OV_BENCH_HAVE_MUPARSER
    Append(line, {"; muParser ", mu::ParserVersion});
#else
    line += "; muParser not found";
#endif
#if OV_BENCH_HAVE_FPARSER
    line += "; FParser " OV_BENCH_FPARSER_VERSION;
#else
    line += "; FParser not found";
#endif
    char date[32];
    const std::time_t now = std::time(nullptr);
    // The date is in UTC, so near midnight it can differ from the local one.
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    Append(line, {"; ", date});
    return line;
}

std::string MarkdownTables(const Collector& c, const Summary& s) {
    // Makes a figure that looks up its benchmark on each call and scales seconds to the displayed
    // unit: 1e9 for ns, 1e6 for µs. It holds the collector by reference, so it must not outlive
    // this function's arguments.
    const auto t = [&c](const char* kind, const char* engine, double unit) {
        return [&c, kind, engine, unit](std::size_t i) {
            return Scaled(c.Seconds(BenchName(kind, engine, i)), unit);
        };
    };
    using Figure = std::function<Value(std::size_t)>;
    // Both figures are copied into the result, so a ratio built from a temporary figure stays
    // valid.
    const auto ratio = [](Figure a, Figure b) -> Figure {
        return [a, b](std::size_t i) { return Ratio(a(i), b(i)); };
    };
    // With a batch of 1000 the factor is 1e6, so a call of 2e-6 s comes out as 2 ns per x. The
    // batch has to be the size the benchmarks really ran with, or all per-x figures are off by the
    // same factor.
    const double perX = 1e9 / s.batch; // ns per x from seconds per call over the batch
    const Figure ours = t("eval", "ours", 1e9);
    const Figure mu = t("eval", "muparser", 1e9);
    const Figure fp = t("eval", "fparser", 1e9);
    const Figure limit = t("eval", "limit", 1e9);
    const Figure handle = t("eval", "handle", 1e9);
    const Figure pointer = t("eval", "limitptr", 1e9);
    // The faster peer is picked anew for each formula, so a mean over this figure can mix both
    // libraries and be lower than either one's own mean.
    const Figure peer = [&](std::size_t i) { return Fastest(mu(i), fp(i)); };
    const Figure vsPeer = ratio(ours, peer);
    const Figure vsLimit = ratio(ours, limit);
    const Figure handleVsPointer = ratio(handle, pointer);
    const Figure handleVsPeer = ratio(handle, peer);
    const Figure batch = t("batch", "ours", perX);
    const Figure bulk = t("batch", "muparser", perX);
    const Figure loop = t("batch", "limit", perX);
    const Figure arrays = t("batch", "handle", perX);
    const Figure arraysVsLoop = ratio(arrays, loop);
    const Figure compOurs = t("compile", "ours", 1e6);
    const Figure compMu = t("compile", "muparser", 1e6);
    const Figure compFp = t("compile", "fparser", 1e6);
    const Figure compPeer = [&](std::size_t i) { return Fastest(compMu(i), compFp(i)); };
    const Figure compVsPeer = ratio(compOurs, compPeer);
    const Figure generation = t("prepare", "handle", 1e6);
    const Figure typed = t("typed", "handle", 1e6);
    const Figure typedVsPeer = ratio(typed, compPeer);
    const Figure plotNs = t("plot", "ours", perX);
    const Figure plotRate = [&](std::size_t i) -> Value {
        const Value ns = plotNs(i);
        if (!ns || *ns <= 0.0) return std::nullopt;
        // 1e9 / ns is columns per second, and dividing by a million leaves 1e3 / ns: 4 ns per
        // column gives 250.
        return 1e3 / *ns; // million columns per second
    };

    // Follows the same path as the last row of Table, so the headline and the targets agree with
    // the tables.
    const auto mean = [&](const Figure& f) {
        std::vector<Value> all;
        for (std::size_t i = 0; i < s.formulas.size(); ++i)
            all.push_back(f(i));
        return GeometricMean(all);
    };

    std::string out;
    const Style T = Style::time;
    const Style R = Style::ratio;
    Append(out, {"Machine: ", s.machine, "\n\n"});
    Append(out, {"Headline (geometric means over ", std::to_string(s.formulas.size()),
                 " formulas; below 1, ours is faster): through the prepared handle one "
                 "evaluation takes ",
                 Cell(mean(handleVsPointer), R),
                 " of the time of hand-written C++ called through a pointer and ",
                 Cell(mean(handleVsPeer), R), " of the fastest peer's; arrays through it ",
                 Cell(mean(arraysVsLoop), R),
                 " of the hand-written loop's; the typed formula to "
                 "a handle ",
                 Cell(mean(typedVsPeer), R), " of the fastest peer's parse, of which ",
                 Cell(mean(generation), T),
                 " µs are the code generation. Without the handle, "
                 "`ov_CalcX` takes ",
                 Cell(mean(vsPeer), R), " of the fastest peer's time and ", Cell(mean(vsLimit), R),
                 " of inlined C++'s; one compile ", Cell(mean(compVsPeer), R),
                 " of the fastest peer's.\n\n"});

    out += "### One evaluation, ns per call of one x\n\n";
    out += Table(s, {{"ours (`ov_CalcX`)", T, ours},
                     {"muParser", T, mu},
                     {"FParser", T, fp},
                     {"C++", T, limit},
                     {"ours / fastest peer", R, vsPeer},
                     {"ours / C++", R, vsLimit}});
    out += "\n### One evaluation through the handle, ns per call of one x\n\n";
    out += Table(s, {{"handle (`ov_CalcXp`)", T, handle},
                     {"C++ via pointer", T, pointer},
                     {"C++ inlined", T, limit},
                     {"muParser", T, mu},
                     {"FParser", T, fp},
                     {"handle / C++ via pointer", R, handleVsPointer},
                     {"handle / fastest peer", R, handleVsPeer},
                     {"handle / `ov_CalcX`", R, ratio(handle, ours)}});
    Append(out, {"\n### Batch, ns per x over an array of ", std::to_string(s.batch), " x\n\n"});
    out += Table(s, {{"ours (`ov_CalcXs`)", T, batch},
                     {"handle (`ov_CalcXsp`)", T, arrays},
                     {"muParser bulk", T, bulk},
                     {"C++ loop", T, loop},
                     {"ours / muParser bulk", R, ratio(batch, bulk)},
                     {"ours / C++ loop", R, ratio(batch, loop)},
                     {"handle / C++ loop", R, arraysVsLoop},
                     {"handle / `ov_CalcXs`", R, ratio(arrays, batch)}});
    out += "\n### Compile, µs per formula\n\n";
    out += Table(s, {{"ours", T, compOurs},
                     {"muParser", T, compMu},
                     {"FParser", T, compFp},
                     {"ours / fastest peer", R, compVsPeer}});
    out += "\n### Typed formula to handle, µs per formula\n\n";
    out += Table(s, {{"generation (`ov_Prepare`)", T, generation},
                     {"typed to handle", T, typed},
                     {"muParser", T, compMu},
                     {"FParser", T, compFp},
                     {"typed to handle / fastest peer", R, typedVsPeer},
                     {"generation / typed to handle", R, ratio(generation, typed)}});
    Append(out, {"\n### Plotter `ov_CalcFunction`, ", std::to_string(s.batch),
                 " columns on a canvas that draws nothing\n\n"});
    out += Table(s, {{"million columns per second", T, plotRate}, {"ns per column", T, plotNs}});
    out += "\nNotes:\n\n";
    for (const std::string& n : s.notes)
        Append(out, {"- ", n, "\n"});

    // Formulas where f exceeds bound, as "#k (ratio)"; nothing when f has a gap.
    const auto over = [&](const Figure& f, double bound) -> std::optional<std::string> {
        // An empty list means no formula exceeds the bound, while no list at all means it can't be
        // told; the helpers below keep the two apart.
        std::string list;
        for (std::size_t i = 0; i < s.formulas.size(); ++i) {
            const Value v = f(i);
            if (!v) return std::nullopt;
            // Compares the unrounded value, so a ratio slightly above the bound is listed even if
            // it prints as the bound itself.
            if (*v <= bound) continue;
            Append(list,
                   {list.empty() ? "" : ", ", "#", std::to_string(i + 1), " (", Cell(v, R), ")"});
        }
        return list;
    };
    // Three outcomes: a target that lacks a figure is neither met nor missed.
    const auto verdict = [](std::optional<bool> met) {
        return !met ? "not judged (a figure is n/a)" : *met ? "**met**" : "**missed**";
    };
    // An unknown half makes the whole unknown, even when the other half has already failed.
    const auto both = [](std::optional<bool> a, std::optional<bool> b) -> std::optional<bool> {
        if (!a || !b) return std::nullopt;
        return *a && *b;
    };
    const auto atMost = [](Value v, double bound) -> std::optional<bool> {
        if (!v) return std::nullopt;
        return *v <= bound;
    };
    const auto none = [](const std::optional<std::string>& list) -> std::optional<bool> {
        if (!list) return std::nullopt;
        return list->empty();
    };
    const auto exceptions = [](const std::optional<std::string>& list) {
        return !list ? std::string("n/a") : list->empty() ? std::string("none") : *list;
    };

    out += "\n## Targets of this run\n\n";
    {
        const Value m = mean(handleVsPointer);
        // The bound just below 1 turns "at most" into "less than": a ratio of exactly 1.0 is
        // listed as not faster.
        const auto slower = over(handleVsPeer, 1.0 - 1e-12);
        Append(out, {"- One evaluation through the handle at most 1.2 × hand-written C++ through "
                     "a pointer (geometric mean), and faster than muParser and FParser on every "
                     "formula: ",
                     Cell(m, R),
                     " × C++ via pointer; formulas not faster than the fastest peer "
                     "(handle / fastest peer): ",
                     exceptions(slower), ". ", verdict(both(atMost(m, 1.2), none(slower))), ".\n"});
    }
    {
        const Value m = mean(arraysVsLoop);
        const auto beyond = over(arraysVsLoop, 1.5);
        Append(out, {"- Arrays through the handle at most 1.0 × the hand-written loop (geometric "
                     "mean) and at most 1.5 × on every formula: ",
                     Cell(m, R), " ×; formulas beyond 1.5 ×: ", exceptions(beyond), ". ",
                     verdict(both(atMost(m, 1.0), none(beyond))), ".\n"});
    }
    {
        const Value m = mean(typedVsPeer);
        Append(out, {"- Typed formula to handle faster than the fastest peer's parse (geometric "
                     "mean): ",
                     Cell(mean(typed), T), " µs against the fastest peer's ",
                     Cell(mean(compPeer), T), " µs, ", Cell(m, R), " × (per formula, faster on ",
                     [&] {
                         const auto slower = over(typedVsPeer, 1.0 - 1e-12);
                         std::size_t n = 0;
                         // Counts separately from the list above, skipping gaps, so the count
                         // still appears when one missing figure leaves no list. With 26 formulas
                         // and two slower ones the text starts "24 of 26; not on #".
                         for (std::size_t i = 0; i < s.formulas.size(); ++i)
                             if (const Value v = typedVsPeer(i); v && *v < 1.0) ++n;
                         std::string text =
                             std::to_string(n) + " of " + std::to_string(s.formulas.size());
                         if (slower && !slower->empty()) text += "; not on " + *slower;
                         return text;
                     }(),
                     "). ", verdict(atMost(m, 1.0 - 1e-12)), ".\n"});
    }
    {
        const Value m = mean(plotRate);
        // Without a positive earlier figure there is no target, and met stays empty, which reads
        // as not judged. An earlier 40 million would ask for 200.
        const Value target = s.plotBefore > 0.0 ? Value(5.0 * s.plotBefore) : std::nullopt;
        std::optional<bool> met;
        // A rate is better when higher, so this test runs the opposite way to the time ratios
        // above.
        if (m && target) met = *m >= *target;
        Append(out,
               {"- Plotter columns per second at least 5 × the figure before handles (",
                Cell(s.plotBefore, T), " million, so ", Cell(target, T), " million): ", Cell(m, T),
                " million, ", Cell(Ratio(m, s.plotBefore), R), " × before. ", verdict(met), ".\n"});
    }
    return out;
}

bool ParseArguments(int argc, char** argv, const char* program, std::string& formulasPath,
                    std::string& resultsPath) {
    // A path not given keeps the caller's value and a repeated option overrides the earlier one.
    // The first unknown argument stops the loop, with the paths before it already stored.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--formulas=", 0) == 0) {
            // 11 is the length of "--formulas=", as 10 below is that of "--results="; each has to
            // change with its option's name.
            formulasPath = a.substr(11);
        } else if (a.rfind("--results=", 0) == 0) {
            resultsPath = a.substr(10);
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\n", program, argv[i]);
            return false;
        }
    }
    return true;
}

} // namespace ovb
