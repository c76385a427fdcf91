// The benchmark: our evaluator and its prepared handle against muParser, FParser and
// hand-written C++ over the formulas of formulas.tsv, in one process. All engines must
// agree, and the handle must give ov_CalcX's bits, before anything is timed; afterwards
// the harness prints its own tables (and writes them with --results).
//
//   ov_bench [--formulas=FILE] [--results=FILE] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ov_bench_engines.h"
#include "bench/ov_bench_formulas.h"
#include "bench/ov_bench_limit.h"
#include "bench/ov_bench_report.h"
#include "calc/ov_calc.h"

#if OV_BENCH_HAVE_PLOT
#include "platform/ov_graphics.h"
#endif
#if OV_BENCH_HAVE_OPENMP
#include <omp.h>
#endif

// The host flags the libraries read.
int16_t bDomainGLOBAL = 0;
// CheckHandles runs its comparison with this flag as found and then flipped, and puts the found
// value back at its end.
int16_t bExtPaint = 0;
int16_t bOptimization = 0;

namespace ovb {
namespace {

// One evaluation steps x from 0.1 in small steps and starts again past the batch's last x,
// so that every formula stays where it was checked to be defined.
constexpr double kXFirst = 0.1;
// A full sweep is (2.019 - 0.1) / 1e-6, about 1.92 million values. SweepXs() keeps them all in
// memory, so a step ten times smaller would cost ten times the memory and checking time.
constexpr double kXStep = 1e-6;
constexpr double kXLast = 2.019;

// The batch and the plot share their x: column k stands for x = k * kColumnStep, for the
// kColumns columns from kFirstColumn, 0.1 to 2.019.
constexpr int kColumns = 1920;
constexpr int16_t kFirstColumn = 100;
constexpr double kColumnStep = 1e-3;
// Pixels per unit: the steepest formula (the polynomial of degree 7, about 1600 at the
// last x) stays well inside 16 bits, so no plot ends early.
constexpr double kYScale = 10.0;
constexpr int16_t kYMax = 32767; // pole lines run off any picture, as ov_plot has it

// The plotter's geometric mean before prepared handles, million columns per second
// (bench/RESULTS.md at d61edc8): what its figure is held to.
constexpr double kPlotBefore = 44.9;

// Relative tolerance of Agree(): at a value near 1600 it lets two engines differ by 1.6e-9.
constexpr double kAgreement = 1e-12;
// Inside the timed range and off the zeros of the formulas, where a relative test would
// measure nothing but cancellation.
constexpr double kCheckX[] = {0.1, 0.37, 0.83, 1.29, 1.74, 2.01};

// Sized here and filled in place by main before the first Case is made. Each MuBulk keeps the
// address of these elements from its construction on, so the vector must not be resized or
// reassigned afterwards.
std::vector<double> gXs(kColumns);
// Scratch output shared by the checks and the batch benchmarks. Each run overwrites it, so nothing
// may rely on its contents from one check or benchmark to the next.
std::vector<double> gYs(kColumns);
[[maybe_unused]] std::vector<int16_t> gDomain(kColumns);
[[maybe_unused]] std::vector<int16_t> gPaint(kColumns);

// One formula with each engine that compiled it. The cases live behind unique_ptr because the
// benchmark lambdas keep raw pointers to them, and because MuScalar gives its parser the address
// of its own member x_, which a move would leave behind.
struct Case {
    Formula text;
    Ours ours;
    // Declared after ours, so it is released before the structure and constants it was prepared
    // from are destroyed.
    Handle handle; // of the compiled structure
#if OV_BENCH_HAVE_MUPARSER
    MuScalar mu;
#if OV_BENCH_HAVE_MUPARSER_BULK
    // Bound to the batch array at construction. Later calls to bulk.Eval() therefore pass the
    // output and the count, but no x.
    MuBulk bulk{gXs.data()};
#endif
#endif
#if OV_BENCH_HAVE_FPARSER
    Fp fp;
#endif
};

using Cases = std::vector<std::unique_ptr<Case>>;

#if OV_BENCH_HAVE_PLOT
// Counts the lines it is asked for and draws none.
class NullCanvas final : public plat::Canvas {
  public:
    void moveto(int16_t, int16_t) override {}
    void lineto(int16_t, int16_t) override { ++lines; }
    // Check() sets this to 0 before its plot and reads it after. The timed plots go on counting,
    // and nobody reads the total.
    long lines = 0;
};
NullCanvas gCanvas;
#endif

// The symmetric relative test. Non-finite values fail first, since two equal infinities would
// otherwise give a NaN difference. 1000 against 1000.0000000005 passes, the difference of 5e-10
// being below 1e-12 * 1000 = 1e-9. Two zeros pass as 0 <= 0, while zero against any other ordinary
// value fails, which is why kCheckX keeps away from zeros.
bool Agree(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= kAgreement * std::max(std::fabs(a), std::fabs(b));
}

// Compiles one formula for every engine built in. Each step runs if the steps before it left error
// empty, so at the end who names the engine that failed. The index i counts from 0, and messages
// print i + 1 to match the line in the formula file.
bool Compile(Case& c, std::size_t i) {
    std::string error = c.ours.Compile(c.text.ours.c_str());
    const char* who = "ours";
    if (error.empty()) {
        // The handle is made from the structure and constants that the step above has just filled,
        // so this cannot move ahead of it.
        error = c.handle.Prepare(c.ours.Structure(), c.ours.Constants());
        who = "ours (handle)";
    }
#if OV_BENCH_HAVE_MUPARSER
    if (error.empty()) {
        error = c.mu.Compile(c.text.mu);
        who = "muParser";
    }
#if OV_BENCH_HAVE_MUPARSER_BULK
    if (error.empty()) {
        error = c.bulk.Compile(c.text.mu);
        who = "muParser (bulk)";
    }
#endif
#endif
#if OV_BENCH_HAVE_FPARSER
    if (error.empty()) {
        error = c.fp.Compile(c.text.fp);
        who = "FParser";
    }
#endif
    if (error.empty()) return true;
    std::fprintf(stderr, "ov_bench: formula %zu (%s): %s: %s\n", i + 1, c.text.ours.c_str(), who,
                 error.c_str());
    return false;
}

// Both the checks against the other engines and HandleMismatch() report through here. The 17
// significant digits of x are enough to read the same double back when a failure has to be
// reproduced.
void PrintMismatch(std::size_t i, const Case& c, double x, const std::string& what) {
    std::fprintf(stderr,
                 "ov_bench: formula %zu, ours `%s`, muParser `%s`, FParser `%s`, at x = %.17g: "
                 "%s.\nNothing is timed until every formula passes; the run stops here.\n",
                 i + 1, c.text.ours.c_str(), c.text.mu.c_str(), c.text.fp.c_str(), x, what.c_str());
}

// At each check x every engine against the hand-written C++; over the batch's x our
// evaluator must meet no undefined point, the batch engines must match their own scalar
// values, and no plot may end early.
bool Check(Cases& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case& c = *cases[i];
        for (double x : kCheckX) {
            // The reference is found by index alone, so formula i of the file must be the formula
            // of kLimit[i]. main compares the counts, and a swapped pair of lines shows up here as
            // a disagreement.
            const double want = kLimit[i](x);
            // Undefined() also looks at bDomainGLOBAL, so a value left from an earlier point would
            // be charged to this one.
            bDomainGLOBAL = 0;
            const double ours = c.ours.Eval(x);
            std::vector<std::pair<const char*, double>> got = {{"ours", ours}};
            if (c.ours.Undefined()) {
                PrintMismatch(i, c, x, "our evaluator reports an undefined point");
                return false;
            }
#if OV_BENCH_HAVE_MUPARSER
            try {
                // muParser reports an evaluation error by throwing. Caught here, it becomes a
                // message that names the formula and the x instead of ending the program.
                got.push_back({"muParser", c.mu.Eval(x)});
            } catch (const mu::Parser::exception_type& e) {
                PrintMismatch(i, c, x, "muParser fails: " + e.GetMsg());
                return false;
            }
#endif
#if OV_BENCH_HAVE_FPARSER
            got.push_back({"FParser", c.fp.Eval(x)});
            // FParser returns a number even when it fails and keeps the error aside for the latest
            // Eval(), so this test has to follow that call directly.
            if (c.fp.Failed()) {
                PrintMismatch(i, c, x, "FParser reports an evaluation error");
                return false;
            }
#endif
            // Each engine is held to the hand-written value and not to the others. Two engines can
            // therefore differ from each other by about twice the tolerance and still pass.
            for (const auto& [who, y] : got) {
                if (Agree(y, want)) continue;
                char what[200];
                std::snprintf(what, sizeof what,
                              "%s gives %.17g, hand-written C++ %.17g: more than %g apart, "
                              "relative",
                              who, y, want, kAgreement);
                PrintMismatch(i, c, x, what);
                return false;
            }
        }

        // The check values alone would miss a pole or a gap between them, so every x of the batch
        // goes through our evaluator too.
        for (int k = 0; k < kColumns; ++k) {
            const double x = gXs[k];
            bDomainGLOBAL = 0;
            const double y = c.ours.Eval(x);
            if (c.ours.Undefined() || !std::isfinite(y)) {
                PrintMismatch(i, c, x, "our evaluator meets an undefined point in the timed range");
                return false;
            }
            // 32000 leaves a margin below the 32767 of int16_t. With 10 pixels per unit it allows
            // values up to 3200 in size, and the steepest formula, at about 1600, reaches 16000.
            if (!(std::fabs(y * kYScale) < 32000.0)) {
                PrintMismatch(i, c, x, "the scaled value leaves the plotter's 16 bits");
                return false;
            }
        }
#if OV_BENCH_HAVE_PLOT
        // The counter still holds the lines of the formula before, so it starts again for each
        // plot.
        gCanvas.lines = 0;
        // set_canvas() hands back the canvas that was in place, and it is put back right after the
        // plot, before any return.
        plat::Canvas* before = plat::set_canvas(&gCanvas);
        // The end column is 100 + 1920 = 2020. The sum is an int, hence the cast back to the
        // int16_t that the plotter takes.
        ov_CalcFunction(c.ours.Structure(), kYMax, kFirstColumn,
                        static_cast<int16_t>(kFirstColumn + kColumns), kColumnStep, kYScale,
                        c.ours.Constants());
        plat::set_canvas(before);
        // The last column is only looked ahead to: a curve without gaps or poles joins
        // the others by kColumns - 2 lines.
        if (gCanvas.lines != kColumns - 2) {
            PrintMismatch(i, c, gXs[0], "the plotter draws a gap, a pole or ends early");
            return false;
        }
#endif
#if OV_BENCH_HAVE_CALCXS
        bDomainGLOBAL = 0;
        ov_CalcXs(c.ours.Structure(), gXs.data(), gYs.data(), gDomain.data(), gPaint.data(),
                  kColumns, c.ours.Constants());
        for (int k = 0; k < kColumns; ++k) {
            // The array result is held to the scalar evaluator within kAgreement here.
            // CheckHandles compares bits, but between the two array functions.
            if (gDomain[k] == 0 && Agree(gYs[k], c.ours.Eval(gXs[k]))) continue;
            PrintMismatch(i, c, gXs[k], "ov_CalcXs differs from ov_CalcX");
            return false;
        }
#endif
#if OV_BENCH_HAVE_MUPARSER_BULK
        // Bulk mode reads the x bound at construction, so element k of the result belongs to
        // gXs[k] and is compared with a scalar Eval() at that x.
        c.bulk.Eval(gYs.data(), kColumns);
        for (int k = 0; k < kColumns; ++k) {
            if (Agree(gYs[k], c.mu.Eval(gXs[k]))) continue;
            PrintMismatch(i, c, gXs[k], "muParser's bulk mode differs from its Eval()");
            return false;
        }
#endif
    }
    bDomainGLOBAL = 0;
    return true;
}

// What one evaluation gives: y, its two flags and the host's math-error flag after it.
struct Outcome {
    double y;
    int16_t bDomain, bPaint, bGlobal;
};

// Compares the bytes of y and not its value: 0.0 and -0.0 count as different, and two NaNs with
// the same bits as equal, where == would say the opposite both times. The fields are compared one
// by one because the struct may hold padding bytes, which have no defined value.
bool Same(const Outcome& a, const Outcome& b) {
    return std::memcmp(&a.y, &b.y, sizeof a.y) == 0 && a.bDomain == b.bDomain &&
           a.bPaint == b.bPaint && a.bGlobal == b.bGlobal;
}

// Prints the raw bits beside the decimal form, since two NaNs can print alike and still differ in
// their bits.
std::string Describe(const char* who, const Outcome& o) {
    uint64_t bits = 0;
    std::memcpy(&bits, &o.y, sizeof bits);
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s gives %.17g (bits %016llx), bDomain %d, bPaint %d, "
                  "bDomainGLOBAL %d",
                  who, o.y, static_cast<unsigned long long>(bits), o.bDomain, o.bPaint, o.bGlobal);
    return text;
}

// Returns false in every case, so that the caller can report and leave in one statement. The
// message includes bExtPaint because the caller tries two settings and a difference may show under
// one of them.
bool HandleMismatch(std::size_t i, const Case& c, double x, const char* who, const Outcome& got,
                    const char* reference, const Outcome& want) {
    PrintMismatch(i, c, x,
                  Describe(who, got) + "; " + Describe(reference, want) + " (bExtPaint " +
                      std::to_string(bExtPaint) + "): the handle must give the evaluator's bits");
    return false;
}

// The x of the single evaluation's sweep, in the order the timed loop takes them.
std::vector<double> SweepXs() {
    std::vector<double> xs;
    for (double x = kXFirst; x <= kXLast; x += kXStep)
        xs.push_back(x);
    return xs;
}

// The handle against ov_CalcX bit for bit, both flags and bDomainGLOBAL included, at
// every x a timed loop takes: the check values, the single evaluation's sweep and the
// batch's array, the array also through ov_CalcXsp against ov_CalcXs. Once with the
// host's bExtPaint and once with it set, where the paint flag carries something.
bool CheckHandles(Cases& cases) {
    // Built once, outside the loops, because it holds nearly two million values and is the same
    // for every formula and both paint settings.
    const std::vector<double> sweep = SweepXs();
    std::vector<double> xs(std::begin(kCheckX), std::end(kCheckX));
    xs.insert(xs.end(), gXs.begin(), gXs.end());
    xs.insert(xs.end(), sweep.begin(), sweep.end());
    const int16_t host = bExtPaint;
    std::vector<double> ys(kColumns);
    std::vector<int16_t> domain(kColumns), paint(kColumns);
    // The host's own setting comes first, then the other one: 0 gives the pair 0 and 1, any other
    // value gives itself and 0.
    for (const int16_t paintSetting : {host, static_cast<int16_t>(host != 0 ? 0 : 1)}) {
        bExtPaint = paintSetting;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Case& c = *cases[i];
            for (double x : xs) {
                // Cleared before each of the two evaluators, so that each starts from the same
                // state and want.bGlobal and got.bGlobal show what that evaluator alone left
                // behind.
                bDomainGLOBAL = 0;
                Outcome want{c.ours.Eval(x), 0, 0, 0};
                // Domain() and Paint() describe the latest Eval(), so they are read before the
                // object evaluates again.
                want.bDomain = c.ours.Domain();
                want.bPaint = c.ours.Paint();
                want.bGlobal = bDomainGLOBAL;
                bDomainGLOBAL = 0;
                Outcome got{c.handle.Eval(x), 0, 0, 0};
                got.bDomain = c.handle.Domain();
                got.bPaint = c.handle.Paint();
                got.bGlobal = bDomainGLOBAL;
                if (!Same(got, want))
                    return HandleMismatch(i, c, x, "ov_CalcXp", got, "ov_CalcX", want);
            }
            // For an array there is one bDomainGLOBAL for the whole call and not one per x. It is
            // saved after the handle's run and cleared again, so that the reference run starts
            // equally clean.
            bDomainGLOBAL = 0;
            c.handle.Eval(gXs.data(), ys.data(), domain.data(), paint.data(), kColumns);
            const int16_t global = bDomainGLOBAL;
            bDomainGLOBAL = 0;
#if OV_BENCH_HAVE_CALCXS
            const char* reference = "ov_CalcXs";
            ov_CalcXs(c.ours.Structure(), gXs.data(), gYs.data(), gDomain.data(), gPaint.data(),
                      kColumns, c.ours.Constants());
#else
            const char* reference = "ov_CalcX";
            // Without ov_CalcXs the scalar evaluator fills the same arrays. bDomainGLOBAL is left
            // alone between the columns, so that it ends as the result of the whole pass, like
            // that of an array call.
            for (int k = 0; k < kColumns; ++k) {
                gYs[k] = c.ours.Eval(gXs[k]);
                gDomain[k] = c.ours.Domain();
                gPaint[k] = c.ours.Paint();
            }
#endif
            for (int k = 0; k < kColumns; ++k) {
                // Every column carries the same saved flag, so a difference in bDomainGLOBAL alone
                // is reported at column 0, whichever x caused it.
                const Outcome got{ys[k], domain[k], paint[k], global};
                const Outcome want{gYs[k], gDomain[k], gPaint[k], bDomainGLOBAL};
                if (!Same(got, want))
                    return HandleMismatch(i, c, gXs[k], "ov_CalcXsp", got, reference, want);
            }
        }
    }
    // The benchmarks run after this check, so they have to find the host's setting and not the
    // flipped one.
    bExtPaint = host;
    bDomainGLOBAL = 0;
    return true;
}

// The timed loop of every single evaluation, whichever engine f calls. The addition, the
// comparison and the restart are inside the timing, so each engine carries the same small
// overhead. DoNotOptimize() forces each result to be computed although nobody uses it.
template <class F> void Sweep(benchmark::State& s, F&& f) {
    double x = kXFirst;
    for (auto _ : s) {
        benchmark::DoNotOptimize(f(x));
        x += kXStep;
        // Tested after the step, so f is called with no x beyond kXLast. A restart comes about
        // once in 1.92 million iterations.
        if (x > kXLast) x = kXFirst;
    }
}

// F is a template argument and hence a constant, so the compiler can inline the formula into the
// loop. LimitPointerEval() measures the opposite case.
template <LimitFn F> void LimitEval(benchmark::State& s) {
    Sweep(s, [](double x) { return F(x); });
}

template <LimitFn F> void LimitBatch(benchmark::State& s) {
    const double* xs = gXs.data();
    double* ys = gYs.data();
    for (auto _ : s) {
        for (int k = 0; k < kColumns; ++k)
            ys[k] = F(xs[k]);
        // Lets the address of the results escape, so that ClobberMemory() below counts as a reader
        // of them. Without the pair the compiler could drop stores that nobody reads.
        benchmark::DoNotOptimize(ys);
        benchmark::ClobberMemory();
    }
    // Turns the time per array into a rate per x: an array that takes 10 µs gives 1920 / 10 µs =
    // 192 million x per second.
    s.SetItemsProcessed(s.iterations() * kColumns);
}

using BenchFn = void (*)(benchmark::State&);

// A function used as a template argument must be known at compile time, so a loop over i cannot
// instantiate LimitEval. The index pack makes one instantiation per formula, and the array then
// lets Register() choose among them at run time.
template <std::size_t... I> constexpr auto LimitEvals(std::index_sequence<I...>) {
    return std::array<BenchFn, sizeof...(I)>{&LimitEval<kLimit[I]>...};
}
template <std::size_t... I> constexpr auto LimitBatches(std::index_sequence<I...>) {
    return std::array<BenchFn, sizeof...(I)>{&LimitBatch<kLimit[I]>...};
}
// Yields the formula functions themselves, of type LimitFn, where the two builders above yield
// benchmark functions.
template <std::size_t... I> constexpr auto LimitCalls(std::index_sequence<I...>) {
    return std::array<LimitFn, sizeof...(I)>{&LimitCall<kLimit[I]>...};
}
constexpr auto kLimitEvals = LimitEvals(std::make_index_sequence<kLimitCount>{});
constexpr auto kLimitBatches = LimitBatches(std::make_index_sequence<kLimitCount>{});
// Not const: the loop that calls one of them cannot know which, as with the handle's code.
auto gLimitCalls = LimitCalls(std::make_index_sequence<kLimitCount>{});

// Hand-written C++ the way the handle is called: one call per x through a pointer whose
// target the compiler does not see, so that neither side is inlined into the loop.
void LimitPointerEval(benchmark::State& s, std::size_t i) {
    LimitFn f = gLimitCalls[i];
    // Makes the compiler treat the pointer's value as unknown from here on, so that it cannot turn
    // the call into a direct one.
    benchmark::DoNotOptimize(f);
    Sweep(s, [f](double x) { return f(x); });
}

// Unit() changes the unit a time is reported in and not what is measured. The callables passed
// here hold pointers into the cases, so the cases must outlive the benchmark run.
template <class L> void Add(const std::string& name, benchmark::TimeUnit unit, L&& fn) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<L>(fn))->Unit(unit);
}

// Registers the benchmarks group by group: single evaluations, arrays, compilation, handle
// generation, plots. Nothing runs yet. BenchName() builds each name from a kind, an engine and the
// formula's index.
void Register(Cases& cases) {
    using benchmark::kMicrosecond;
    using benchmark::kNanosecond;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case* c = cases[i].get();
        Add(BenchName("eval", "ours", i), kNanosecond,
            [c](benchmark::State& s) { Sweep(s, [c](double x) { return c->ours.Eval(x); }); });
#if OV_BENCH_HAVE_MUPARSER
        Add(BenchName("eval", "muparser", i), kNanosecond,
            [c](benchmark::State& s) { Sweep(s, [c](double x) { return c->mu.Eval(x); }); });
#endif
#if OV_BENCH_HAVE_FPARSER
        Add(BenchName("eval", "fparser", i), kNanosecond,
            [c](benchmark::State& s) { Sweep(s, [c](double x) { return c->fp.Eval(x); }); });
#endif
        // Taken from the table as a plain function pointer, since the formula is already fixed
        // inside each LimitEval instantiation.
        Add(BenchName("eval", "limit", i), kNanosecond, kLimitEvals[i]);
        Add(BenchName("eval", "handle", i), kNanosecond,
            [c](benchmark::State& s) { Sweep(s, [c](double x) { return c->handle.Eval(x); }); });
        Add(BenchName("eval", "limitptr", i), kNanosecond,
            [i](benchmark::State& s) { LimitPointerEval(s, i); });
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        [[maybe_unused]] Case* c = cases[i].get();
#if OV_BENCH_HAVE_CALCXS
        Add(BenchName("batch", "ours", i), kMicrosecond, [c](benchmark::State& s) {
            // One iteration evaluates the whole array, so the time is per 1920 x, and the item
            // count set after the loop gives the rate per x.
            for (auto _ : s) {
                ov_CalcXs(c->ours.Structure(), gXs.data(), gYs.data(), gDomain.data(),
                          gPaint.data(), kColumns, c->ours.Constants());
                benchmark::ClobberMemory();
            }
            s.SetItemsProcessed(s.iterations() * kColumns);
        });
#endif
#if OV_BENCH_HAVE_MUPARSER_BULK
        Add(BenchName("batch", "muparser", i), kMicrosecond, [c](benchmark::State& s) {
            for (auto _ : s) {
                c->bulk.Eval(gYs.data(), kColumns);
                benchmark::ClobberMemory();
            }
            s.SetItemsProcessed(s.iterations() * kColumns);
        });
#endif
        Add(BenchName("batch", "limit", i), kMicrosecond, kLimitBatches[i]);
        Add(BenchName("batch", "handle", i), kMicrosecond, [c](benchmark::State& s) {
            for (auto _ : s) {
                c->handle.Eval(gXs.data(), gYs.data(), gDomain.data(), gPaint.data(), kColumns);
                benchmark::ClobberMemory();
            }
            s.SetItemsProcessed(s.iterations() * kColumns);
        });
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Formula* f = &cases[i]->text;
        Add(BenchName("compile", "ours", i), kMicrosecond, [f](benchmark::State& s) {
            // Made outside the loop, so that setting up the constants is not timed. Each iteration
            // compiles into the same object again.
            Ours o;
            for (auto _ : s) {
                if (!o.Compile(f->ours.c_str()).empty()) {
                    // SkipWithError() marks the benchmark as failed but does not leave the loop,
                    // so the break has to follow. The other timed loops with an error path do the
                    // same.
                    s.SkipWithError("does not compile");
                    break;
                }
                benchmark::DoNotOptimize(o.Structure());
                benchmark::ClobberMemory();
            }
        });
#if OV_BENCH_HAVE_MUPARSER
        Add(BenchName("compile", "muparser", i), kMicrosecond, [f](benchmark::State& s) {
            MuScalar p;
            for (auto _ : s) {
                // Compile() includes the first Eval(), in which muParser does its parsing. SetExpr
                // alone would leave most of the work out of the figure.
                if (!p.Compile(f->mu).empty()) {
                    s.SkipWithError("does not compile");
                    break;
                }
                benchmark::ClobberMemory();
            }
        });
#endif
#if OV_BENCH_HAVE_FPARSER
        Add(BenchName("compile", "fparser", i), kMicrosecond, [f](benchmark::State& s) {
            Fp p;
            for (auto _ : s) {
                if (!p.Compile(f->fp).empty()) {
                    s.SkipWithError("does not compile");
                    break;
                }
                benchmark::ClobberMemory();
            }
        });
#endif
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case* c = cases[i].get();
        // The code generation alone, from the compiled structure.
        Add(BenchName("prepare", "handle", i), kMicrosecond, [c](benchmark::State& s) {
            for (auto _ : s) {
                // Each iteration makes a handle of its own and releases it inside the loop, so
                // that none pile up. The figure therefore includes the release.
                ov_prepared* h = nullptr;
                if (ov_Prepare(c->ours.Structure(), c->ours.Constants(), &h) != 0) {
                    s.SkipWithError("ov_Prepare fails");
                    break;
                }
                benchmark::DoNotOptimize(h);
                ov_ReleasePrepared(h);
                benchmark::ClobberMemory();
            }
        });
        // From the typed text to a handle ready to evaluate: our compile, then ov_Prepare.
        const Formula* f = &c->text;
        Add(BenchName("typed", "handle", i), kMicrosecond, [f](benchmark::State& s) {
            Ours o;
            for (auto _ : s) {
                ov_prepared* h = nullptr;
                // The || stops at a failed compile, so ov_Prepare is not given a structure that
                // was not completed.
                if (!o.Compile(f->ours.c_str()).empty() ||
                    ov_Prepare(o.Structure(), o.Constants(), &h) != 0) {
                    s.SkipWithError("does not compile to a handle");
                    break;
                }
                benchmark::DoNotOptimize(h);
                ov_ReleasePrepared(h);
                benchmark::ClobberMemory();
            }
        });
    }
#if OV_BENCH_HAVE_PLOT
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Case* c = cases[i].get();
        Add(BenchName("plot", "ours", i), kMicrosecond, [c](benchmark::State& s) {
            // The canvas is exchanged outside the loop, so the figure holds the plot and the
            // counting of lineto() calls, but not the exchange.
            plat::Canvas* before = plat::set_canvas(&gCanvas);
            for (auto _ : s) {
                ov_CalcFunction(c->ours.Structure(), kYMax, kFirstColumn,
                                static_cast<int16_t>(kFirstColumn + kColumns), kColumnStep, kYScale,
                                c->ours.Constants());
                benchmark::ClobberMemory();
            }
            plat::set_canvas(before);
            s.SetItemsProcessed(s.iterations() * kColumns);
        });
    }
#endif
}

// Which handles run machine code, in one sentence.
std::string HandleKinds(const Cases& cases) {
    // Collects the numbers of the formulas without machine code, counted from 1. With three
    // formulas of which the second is interpreted, the sentence reads "Handles with machine code:
    // 2 of 3 formulas; interpreted: formulas 2."
    std::string interpreted;
    std::size_t native = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i]->handle.Native()) {
            ++native;
        } else {
            interpreted += (interpreted.empty() ? "" : ", ") + std::to_string(i + 1);
        }
    }
    std::string line = "Handles with machine code: " + std::to_string(native) + " of " +
                       std::to_string(cases.size()) + " formulas";
    if (!interpreted.empty()) line += "; interpreted: formulas " + interpreted;
    const char* jit = std::getenv("ORVIDA_JIT");
    // The variable is mentioned when it is set, even to an empty string, so that a reader of the
    // results can tell a run with a forced setting from an ordinary one.
    if (jit != nullptr) line += std::string(" (ORVIDA_JIT=") + jit + ")";
    return line + ".";
}

// The notes follow the same #if switches as the benchmarks, so an engine that was not built in
// gets a line saying so. A change to what a benchmark times has to be repeated in its sentence
// here.
std::vector<std::string> Notes(long repetitions, const std::string& handles) {
    std::vector<std::string> n;
    n.push_back("CPU time per call" +
                std::string(repetitions > 1
                                ? ", median of " + std::to_string(repetitions) + " repetitions"
                                : ", one repetition") +
                "; x steps from 0.1 by 1e-6 up to 2.019 and starts again, every result "
                "consumed. The batch and the plotter take x = 0.1 to 2.019 in steps of 0.001.");
    n.push_back(
        "Ours: translated, built, sorted, b = 2.2 set, optimised until a pass changes "
        "nothing, evaluated by `ov_CalcX`; the compile figure is that whole chain. "
        "The peers get b = 2.2, and c10 and c11 as e and pi to the last digit, as constants.");
#if OV_BENCH_HAVE_MUPARSER
    n.push_back("muParser: `Eval()` after `SetExpr`; its compile figure is `SetExpr` and the "
                "first `Eval()`.");
#if OV_BENCH_HAVE_MUPARSER_BULK
#if OV_BENCH_HAVE_OPENMP
    n.push_back("muParser bulk: `Eval(results, n)` with x defined as the array. Debian's build "
                "spreads bulk mode over OpenMP threads; here it runs on one, like every other "
                "figure.");
#else
    n.push_back("muParser bulk: `Eval(results, n)` with x defined as the array, with as many "
                "OpenMP threads as its library chooses (OpenMP was not found to pin it to one).");
#endif
#else
    n.push_back("muParser bulk: n/a, the installed muParser has no `Eval(results, n)`.");
#endif
#else
    n.push_back("muParser: n/a, not installed (Debian package libmuparser-dev).");
#endif
#if OV_BENCH_HAVE_FPARSER
    n.push_back("FParser: `Eval` after `Parse` and `Optimize()`, which Debian's build needs to "
                "compute `sin(x)*cos(x)` right; its compile figure is `Parse` and `Optimize()`.");
#else
    n.push_back("FParser: n/a, not installed (Debian package libfparser-dev).");
#endif
    n.push_back("C++: the formula written by hand (bench/ov_bench_limit.h), inlined into the "
                "loop; in the batch tables a loop over the same array. C++ via pointer: the same "
                "formula as a function of its own that is never inlined, called once per x "
                "through a pointer whose target the loop cannot see, as the handle's code is.");
    n.push_back("Handle: `ov_Prepare` of the compiled structure above, once; one evaluation is "
                "`ov_CalcXp`, arrays `ov_CalcXsp` over the batch's x. Before timing, the run "
                "checks that it gives the bits of y, both flags and bDomainGLOBAL that "
                "`ov_CalcX` and `ov_CalcXs` give at every x the loops take, with bExtPaint 0 "
                "and 1. " +
                handles);
    n.push_back("Generation: `ov_Prepare` and `ov_ReleasePrepared` of the compiled structure. "
                "Typed to handle: the compile of ours, then `ov_Prepare` and "
                "`ov_ReleasePrepared`; the peers' figures are their compile figures.");
#if !OV_BENCH_HAVE_CALCXS
    n.push_back("Ours in the batch table: n/a, the evaluation library has no `ov_CalcXs` yet.");
#endif
#if OV_BENCH_HAVE_PLOT
    n.push_back("Plotter: `ov_CalcFunction` on the compiled structure, as the host calls it; "
                "whatever the library prepares for a plot (machine code included) is made "
                "within each call and counts in its figure.");
#else
    n.push_back("Plotter: n/a, the evaluation library has no `ov_CalcFunction` with a canvas "
                "layer yet.");
#endif
    return n;
}

} // namespace
} // namespace ovb

// Returns 2 for bad arguments, 1 when reading, compiling, checking or writing fails, and 0
// otherwise.
int main(int argc, char** argv) {
    using namespace ovb;
    // Takes Google Benchmark's own flags out of argv, so that ParseArguments() sees what is left.
    // In the other order it would meet flags that are not its own.
    benchmark::Initialize(&argc, argv);
    std::string formulasPath = OV_BENCH_FORMULAS;
    std::string resultsPath;
    if (!ParseArguments(argc, argv, "ov_bench", formulasPath, resultsPath)) return 2;
#if OV_BENCH_HAVE_OPENMP
    omp_set_num_threads(1);
#endif

    std::vector<Formula> formulas;
    if (!ReadFormulas("ov_bench", formulasPath, formulas)) return 1;
    // Formulas and hand-written functions are paired by index, so a count that differs would read
    // past one of the tables or leave functions unused.
    if (formulas.size() != kLimitCount) {
        std::fprintf(stderr,
                     "ov_bench: %s has %zu formulas, bench/ov_bench_limit.h %zu hand-written "
                     "ones; they must match line for line\n",
                     formulasPath.c_str(), formulas.size(), kLimitCount);
        return 1;
    }
    // Has to come before the cases are built and checked. Each x is a product and not a running
    // sum, so no rounding error builds up: k = 0 gives 100 * 0.001 and k = 1919 gives 2019 *
    // 0.001.
    for (std::size_t k = 0; k < kColumns; ++k)
        gXs[k] = static_cast<double>(kFirstColumn + static_cast<int>(k)) * kColumnStep;

    Cases cases;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        cases.push_back(std::make_unique<Case>());
        cases.back()->text = formulas[i];
        if (!Compile(*cases.back(), i)) return 1;
    }
    if (!Check(cases)) return 1;
    std::printf("All %zu formulas agree to %g relative at %zu values of x.\n", cases.size(),
                kAgreement, std::size(kCheckX));
    // Comes after Check(), which has shown our evaluator to be right. This step then shows that
    // the handle equals it.
    if (!CheckHandles(cases)) return 1;
    std::printf("The handles give the bits and flags of ov_CalcX and ov_CalcXs at every x "
                "timed.\n");
    const std::string handles = HandleKinds(cases);
    std::printf("%s\n", handles.c_str());
    // Pushes the check results out before a run that can take minutes, also when stdout is a pipe
    // or a file.
    std::fflush(stdout);

    // From here on cases must not change, since the registered benchmarks point into it.
    Register(cases);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    Summary summary;
    for (const Formula& f : formulas)
        summary.formulas.push_back(f.ours);
    summary.batch = kColumns;
    summary.machine = MachineLine();
    // The number of repetitions is known to the collector after the run, so the notes cannot be
    // written earlier.
    summary.notes = Notes(collector.Repetitions(), handles);
    summary.plotBefore = kPlotBefore;
    const std::string tables = MarkdownTables(collector, summary);
    std::printf("\n%s", tables.c_str());
    if (!resultsPath.empty()) {
        // Opening the file this way empties it, so an earlier run's results are replaced as a
        // whole.
        std::ofstream out(resultsPath);
        out << "# Benchmark results\n\n"
            << "One run of `bench/run.sh --write-results`; the formulas are in "
               "`bench/formulas.tsv`.\n\n"
            << tables;
        // A stream that failed to open stays in its error state through the writes, so this one
        // test covers the opening as well.
        if (!out) {
            std::fprintf(stderr, "ov_bench: cannot write %s\n", resultsPath.c_str());
            return 1;
        }
        std::printf("\nWritten to %s\n", resultsPath.c_str());
    }
    return 0;
}
