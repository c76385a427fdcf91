// The C++ front's own costs, beside ov_bench: what a parameter change (a slider's step,
// SetParameter) costs against constructing the formula from its text and evaluating it,
// and how Eval over an array scales with threads, which gives the automatic thread count
// its x per thread. Nothing is timed until a changed formula gives the bits of one
// constructed with the new value, and every thread count the bits of one thread.
//
//   ov_bench_front [--formulas=FILE] [--results=FILE] [Google Benchmark flags]
//
// --results appends this program's section to FILE (which ov_bench writes first), in
// place of an earlier section of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench/ov_bench_formulas.h"
#include "bench/ov_bench_limit.h"
#include "bench/ov_bench_report.h"
#include "calc/ov_formula.h"
#include "platform/ov_cache.h"

// The host flags the libraries read.
int16_t bDomainGLOBAL = 0;
int16_t bExtPaint = 0;
int16_t bOptimization = 0;

namespace ovb {
namespace {

using Value = std::optional<double>;

// The section's heading, by which a later run finds and replaces it.
constexpr const char* kSection = "## The C++ front `orvida::Formula`";

// b, the parameter of formulas.tsv, and the slider's two positions: ov_bench's value and
// one beside it, taken in turn so that every change is one.
constexpr int kParameterB = 1;
// Stands beside kB, which is the first position of the slider. The value has to differ from kB, or
// the change benchmarks would set what the formula already holds.
constexpr double kOther = 2.3;

// The x of ov_bench's batch, 0.1 to 2.019 in steps of 0.001, repeated over longer
// arrays: every formula here was checked defined there.
constexpr std::size_t kColumns = 1920;
// Repeats the batch's 1920 values over any length: j = 0 gives 0.1, j = 1919 gives 2.019 and j =
// 1920 starts again at 0.1. A longer array thus has the same mix of cheap and dear x as a short
// one.
double ColumnX(std::size_t j) {
    return static_cast<double>(100 + j % kColumns) * 1e-3;
}

// The single evaluation's sweep, as in ov_bench.
constexpr double kXFirst = 0.1;
constexpr double kXStep = 1e-6;
constexpr double kXLast = 2.019;

// Arrays from 1e3 to 1e7 x in quarter decades.
constexpr int kSteps = 16;
// The last entry of Sizes() must equal this number, because the tables look up benchmarks of this
// size by name. gX and gY have this length too, 80 MB each.
constexpr std::size_t kLargest = 10'000'000;

// calc/ov_formula.cpp's kLeastPerThread: an explicit count runs fewer threads where the
// array would give them less than this each.
constexpr std::size_t kLeastPerThread = 256;

// The label becomes part of the benchmark names and the text is what gets compiled. Labels must
// differ from each other, since results are found again through them.
struct ThreadFormula {
    const char* label;
    const char* text;
};
// Cheap (packed lanes), medium and expensive, all of them lines of formulas.tsv.
constexpr ThreadFormula kThreadFormulas[] = {
    {"cheap", "x+1.1"},
    {"medium", "2sin(x)^2 - |x| + 3,5E-2x"},
    {"expensive", "ln(x)+arsinh(x)-arcoth(x+2)"},
};

// Filled once by main and read by all benchmarks and their threads, which take the first n
// elements. Nothing writes to it after that.
std::vector<double> gX;
// The shared output of the benchmarks, overwritten by each. Its contents mean nothing between two
// of them.
std::vector<double> gY;
// The constants for the direct ov_Prepare calls. InitConst() fills them in main, before Native()
// first needs them.
std::vector<double> gKonst(kConstCount);

// Sets b and leaves the other parameters value-initialised.
orvida::Formula::Parameters WithB(double b) {
    orvida::Formula::Parameters p{};
    p[kParameterB] = b;
    return p;
}

// The sizes are 10^(3 + k/4) for k = 0 to 16, rounded: 1000, 1778, 3162, 5623, 10000 and so on up
// to 10000000. Registration and report both call this and put the numbers into names, so they have
// to come out the same each time.
std::vector<std::size_t> Sizes() {
    std::vector<std::size_t> n;
    for (int k = 0; k <= kSteps; ++k)
        n.push_back(static_cast<std::size_t>(std::llround(std::pow(10.0, 3.0 + k / 4.0))));
    return n;
}

// 1, 2, 4, 8 and all cores, each once.
std::vector<int> ThreadCounts() {
    // hardware_concurrency() may return 0 when it cannot tell, which counts as one core here.
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> t = {1, 2, 4, 8, all};
    std::sort(t.begin(), t.end());
    // unique() removes neighbours that are equal, hence the sort before it. Six cores give 1, 2,
    // 4, 6, because 8 is dropped below, and four cores give 1, 2, 4. The last entry is the number
    // of all cores, and Write() relies on that.
    t.erase(std::unique(t.begin(), t.end()), t.end());
    t.erase(std::remove_if(t.begin(), t.end(), [all](int k) { return k > all; }), t.end());
    return t;
}

// The number of threads that really run: the count asked for, or n / 256 rounded up if that is
// less. With 8 threads, 1000 x give (1000 + 255) / 256 = 4 parts, while 3162 x would allow 13 and
// so use all 8.
std::size_t PartsFor(int threads, std::size_t n) {
    return std::min<std::size_t>(static_cast<std::size_t>(threads),
                                 (n + kLeastPerThread - 1) / kLeastPerThread);
}

// The key under which a threaded run is registered and later found in the collector, such as
// "threads/cheap/1000/auto". A count of 0 stands for the automatic choice.
std::string ThreadName(const char* label, std::size_t n, int threads) {
    return std::string("threads/") + label + "/" + std::to_string(n) + "/" +
           (threads == 0 ? std::string("auto") : std::to_string(threads));
}

// ORVIDA_JIT=0 while it lives: ov_Prepare reads it at every call, so the handles made
// meanwhile interpret. Only ever alive while no other thread runs.
class Interpreting {
  public:
    Interpreting() {
        // Keeps a copy of the text and not the pointer, because the setenv() below may invalidate
        // what getenv() returned.
        if (const char* v = std::getenv("ORVIDA_JIT")) before_ = v;
        setenv("ORVIDA_JIT", "0", 1);
    }
    ~Interpreting() {
        // An unset variable and an empty one are kept apart: before_ holds no value if there was
        // none, and the variable is then removed again.
        if (before_) {
            setenv("ORVIDA_JIT", before_->c_str(), 1);
        } else {
            unsetenv("ORVIDA_JIT");
        }
    }
    // A copy would restore the environment a second time, possibly after something else had
    // changed it.
    Interpreting(const Interpreting&) = delete;
    Interpreting& operator=(const Interpreting&) = delete;

  private:
    std::optional<std::string> before_;
};

// Whether a handle of f's records gets machine code under the present environment.
bool Native(const orvida::Formula& f) {
    // Makes a handle just to ask about its kind and releases it. A failed ov_Prepare counts as no
    // machine code. The answer depends on ORVIDA_JIT at the moment of the call, which is how main
    // counts both kinds.
    ov_prepared* h = nullptr;
    if (ov_Prepare(f.records().data(), gKonst.data(), &h) != 0) return false;
    const bool native = ov_PreparedIsNative(h) != 0;
    ov_ReleasePrepared(h);
    return native;
}

// The formulas of the file that use b, with their index there.
struct ParameterCase {
    // Counts from 0 over the whole file, including formulas without b. Benchmark names use it as
    // it is, tables and messages add 1.
    std::size_t index;
    std::string text;
};

struct Evaluated {
    std::vector<double> y;
    // Plain arrays, because std::vector<bool> packs its flags into bits and could give neither a
    // span of bool nor bytes for memcmp().
    std::unique_ptr<bool[]> bDomain, bPaint;
};

// Allocates fresh results for each call, so that two evaluations can be held side by side. n must
// not exceed kLargest, the length of gX.
Evaluated EvalAll(const orvida::Formula& f, std::size_t n, int threads) {
    Evaluated e{std::vector<double>(n), std::make_unique<bool[]>(n), std::make_unique<bool[]>(n)};
    f.Eval(std::span<const double>(gX.data(), n), e.y, std::span(e.bDomain.get(), n),
           std::span(e.bPaint.get(), n), threads);
    return e;
}

// Compares bytes, so a difference in the sign of a zero or in the bits of a NaN is found too,
// which == would not do.
bool SameBits(const Evaluated& a, const Evaluated& b, std::size_t n) {
    return std::memcmp(a.y.data(), b.y.data(), n * sizeof(double)) == 0 &&
           std::memcmp(a.bDomain.get(), b.bDomain.get(), n) == 0 &&
           std::memcmp(a.bPaint.get(), b.bPaint.get(), n) == 0;
}

// A changed formula against one constructed with the value, both ways, over the batch's x.
bool CheckChanges(const std::vector<ParameterCase>& cases) {
    for (const ParameterCase& c : cases) {
        orvida::Formula changed(c.text, WithB(kB));
        // The formula starts with kB, so setting kOther first and kB second makes both steps real
        // changes. The second step also shows that a formula can come back to an earlier value
        // without a trace of the one between.
        for (const double b : {kOther, kB}) {
            changed.SetParameter(kParameterB, b);
            const orvida::Formula fresh(c.text, WithB(b));
            // The ok() tests come first in the ||, so a formula that failed is not evaluated.
            if (!changed.ok() || !fresh.ok() ||
                !SameBits(EvalAll(changed, kColumns, 1), EvalAll(fresh, kColumns, 1), kColumns)) {
                std::fprintf(stderr,
                             "ov_bench_front: formula %zu (%s) with b = %g: SetParameter does not "
                             "give the formula constructed with that value.\nNothing is timed; "
                             "the run stops here.\n",
                             c.index + 1, c.text.c_str(), b);
                return false;
            }
        }
    }
    return true;
}

// Every thread count, automatic included, against one thread; and no undefined point.
bool CheckThreads(const std::vector<std::unique_ptr<orvida::Formula>>& formulas) {
    // At least 256 x per thread leave room for 782 parts, so thread counts up to that number
    // really run with as many threads as they name.
    constexpr std::size_t n = 200'000;
    std::vector<int> counts = ThreadCounts();
    // 0 asks the library to choose the count itself, and that choice has to give the same bits as
    // well.
    counts.push_back(0);
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        const Evaluated one = EvalAll(*formulas[i], n, 1);
        // One flag scan of the single-threaded run is enough, since the other runs must match its
        // flags bit for bit.
        bool fine =
            std::none_of(one.bDomain.get(), one.bDomain.get() + n, [](bool d) { return d; });
        // Once fine is false the && skips the remaining evaluations, so the first failure decides.
        for (int t : counts)
            fine = fine && SameBits(EvalAll(*formulas[i], n, t), one, n);
        if (!fine) {
            std::fprintf(stderr,
                         "ov_bench_front: %s: an undefined point, or threads that do not give "
                         "one thread's bits.\nNothing is timed; the run stops here.\n",
                         kThreadFormulas[i].text);
            return false;
        }
    }
    return true;
}

// Returns the registered benchmark, so that callers can chain Unit() and UseRealTime() onto it.
template <class L> benchmark::internal::Benchmark* Add(const std::string& name, L&& fn) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<L>(fn));
}

// Each benchmark builds its own formula outside the timed loop.
void RegisterChanges(const std::vector<ParameterCase>& cases) {
    using benchmark::kMicrosecond;
    using benchmark::kNanosecond;
    for (const ParameterCase& c : cases) {
        // Points into the caller's vector, so that vector must keep its elements in place until
        // the benchmarks have run. main adds no case after this call.
        const ParameterCase* p = &c;
        // Shared by the "jit" and the "interp" benchmark. What differs between them is the
        // environment in which the formula and its new handles are made.
        const auto change = [p](benchmark::State& s) {
            orvida::Formula f(p->text, WithB(kB));
            bool other = false;
            for (auto _ : s) {
                // Flips before the call, so the first iteration goes from kB to kOther and each
                // later one sets the value that the formula does not hold.
                other = !other;
                f.SetParameter(kParameterB, other ? kOther : kB);
                if (!f.ok()) {
                    s.SkipWithError("the change fails");
                    break;
                }
                benchmark::DoNotOptimize(f.records().data());
                benchmark::ClobberMemory();
            }
        };
        Add(BenchName("change", "jit", c.index), change)->Unit(kMicrosecond);
        Add(BenchName("change", "interp", c.index), [change](benchmark::State& s) {
            // Must be alive before the lambda builds its formula and for as long as the loop runs,
            // because every SetParameter() makes a new handle and so reads the variable again.
            Interpreting interpreting;
            change(s);
        })->Unit(kMicrosecond);
        Add(BenchName("prepare", "jit", c.index), [p](benchmark::State& s) {
            // The generation alone, on records that were built before the loop. Comparing it with
            // the change benchmark shows how much of a change goes into making the handle.
            const orvida::Formula f(p->text, WithB(kB));
            for (auto _ : s) {
                ov_prepared* h = nullptr;
                if (ov_Prepare(f.records().data(), gKonst.data(), &h) != 0) {
                    s.SkipWithError("ov_Prepare fails");
                    break;
                }
                benchmark::DoNotOptimize(h);
                ov_ReleasePrepared(h);
                benchmark::ClobberMemory();
            }
        })->Unit(kMicrosecond);
        Add(BenchName("construct", "text", c.index), [p](benchmark::State& s) {
            for (auto _ : s) {
                // Built and destroyed within the iteration, so the figure also holds the cost of
                // giving the formula up again.
                const orvida::Formula f(p->text, WithB(kB));
                if (!f.ok()) {
                    s.SkipWithError("does not construct");
                    break;
                }
                benchmark::DoNotOptimize(f.records().data());
                benchmark::ClobberMemory();
            }
        })->Unit(kMicrosecond);
        Add(BenchName("eval", "one", c.index), [p](benchmark::State& s) {
            const orvida::Formula f(p->text, WithB(kB));
            double x = kXFirst;
            for (auto _ : s) {
                // This call computes the whole result, from which y is taken. The "value"
                // benchmark below uses f(x), which gives the number alone, so the two show what
                // the rest of the result costs.
                benchmark::DoNotOptimize(f.Eval(x).y);
                // The same step and restart as in ov_bench, so that the figures of the two
                // programs describe the same x.
                x += kXStep;
                if (x > kXLast) x = kXFirst;
            }
        })->Unit(kNanosecond);
        Add(BenchName("eval", "value", c.index), [p](benchmark::State& s) {
            const orvida::Formula f(p->text, WithB(kB));
            double x = kXFirst;
            for (auto _ : s) {
                benchmark::DoNotOptimize(f(x));
                x += kXStep;
                if (x > kXLast) x = kXFirst;
            }
        })->Unit(kNanosecond);
        const auto array = [p](benchmark::State& s) {
            const orvida::Formula f(p->text, WithB(kB));
            for (auto _ : s) {
                // The empty spans ask for no flags, and the final 1 keeps the work on the calling
                // thread.
                f.Eval(std::span<const double>(gX.data(), kColumns),
                       std::span<double>(gY.data(), kColumns), {}, {}, 1);
                benchmark::ClobberMemory();
            }
            // Counts x and not calls, so the rate can be compared with that of arrays of other
            // lengths.
            s.SetItemsProcessed(s.iterations() * static_cast<int64_t>(kColumns));
        };
        Add(BenchName("array", "jit", c.index), array)->Unit(kMicrosecond);
        Add(BenchName("array", "interp", c.index), [array](benchmark::State& s) {
            Interpreting interpreting; // the handle is made with the formula, at the start
            array(s);
        })->Unit(kMicrosecond);
    }
}

// x read and stored past the caches as y: all that an x of the cheapest formula needs of
// memory, so that its threads cannot be faster than these.
void CopyPastCaches(const double* x, double* y, std::size_t n) {
#if defined(__SSE2__)
    // Stores two doubles at a time without reading y into the caches first. The streamed store
    // needs y on a 16-byte boundary, while x may lie anywhere because of the unaligned load.
    // Writing the condition as j + 2 <= n also holds for n = 0 and n = 1, where n - 2 would wrap
    // around.
    for (std::size_t j = 0; j + 2 <= n; j += 2)
        _mm_stream_pd(y + j, _mm_loadu_pd(x + j));
    // An odd length leaves one double over, which gets an ordinary store.
    if (n % 2 != 0) y[n - 1] = x[n - 1];
    // Streamed stores are weakly ordered. The fence puts them ahead of whatever follows, here the
    // barrier that ends the round.
    _mm_sfence();
#else
    // Without SSE2 this is an ordinary copy, which may go through the caches, so the bandwidth
    // figure then means something slightly different.
    std::copy_n(x, n, y);
#endif
}

std::string BandwidthName(int threads) {
    return "bandwidth/" + std::to_string(threads);
}

// The copy's threads, started once and held together at each round, as the library's own
// threads are, so that a round costs no thread's start.
class CopyTeam {
  public:
    // The calling thread copies part 0 itself, so a team of t threads starts t - 1 workers. Both
    // barriers count all t, and a round moves on when the caller and every worker have arrived.
    // With t = 1 there are no workers and the barriers let the caller straight through.
    explicit CopyTeam(int threads)
        : parts_(static_cast<std::size_t>(threads)), start_(threads), done_(threads) {
        // The workers start in the constructor's body, when the barriers and stop_ already exist.
        // They wait at start_ until the first round.
        for (std::size_t k = 1; k < parts_; ++k)
            workers_.emplace_back([this, k] {
                while (true) {
                    start_.arrive_and_wait();
                    // Read after the barrier and not before it, so that a worker sees the value
                    // the destructor wrote before arriving there.
                    if (stop_) return;
                    Part(k);
                    done_.arrive_and_wait();
                }
            });
    }
    // Must not overlap a Round(). After a round each worker goes back to start_, and this last
    // arrival releases them all with stop_ set. They leave without touching done_, so the
    // destructor does not wait there either. The joins come before the barriers are destroyed.
    ~CopyTeam() {
        stop_ = true;
        start_.arrive_and_wait();
        for (std::thread& w : workers_)
            w.join();
    }
    CopyTeam(const CopyTeam&) = delete;
    CopyTeam& operator=(const CopyTeam&) = delete;

    // Returns when every part has been copied. The time between the barriers is that of the
    // slowest thread, as it would be for a caller who needs the whole array.
    void Round() {
        start_.arrive_and_wait();
        Part(0);
        done_.arrive_and_wait();
    }

  private:
    void Part(std::size_t k) const {
        // Both bounds are rounded down to even numbers, so that each part starts as well aligned
        // as gY itself. Three threads give [0, 3333332), [3333332, 6666666) and [6666666,
        // 10000000). One part's end is computed like the next part's start, so nothing is left out
        // or copied twice.
        const std::size_t from = kLargest * k / parts_ / 2 * 2;
        const std::size_t to = k + 1 == parts_ ? kLargest : kLargest * (k + 1) / parts_ / 2 * 2;
        CopyPastCaches(gX.data() + from, gY.data() + from, to - from);
    }

    std::size_t parts_;
    std::barrier<> start_, done_;
    bool stop_ = false; // set before the start it ends, which orders it
    std::vector<std::thread> workers_;
};

// The machine's memory bandwidth: the largest array copied by t threads at once, each its
// own part, y aligned for the streamed stores.
void RegisterBandwidth() {
    for (const int t : ThreadCounts()) {
        Add(BandwidthName(t),
            [t](benchmark::State& s) {
                // Built outside the loop, so that starting the threads is not timed.
                CopyTeam team(t);
                for (auto _ : s) {
                    team.Round();
                    benchmark::ClobberMemory();
                }
            })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

void RegisterThreads(const std::vector<std::unique_ptr<orvida::Formula>>& formulas) {
    std::vector<int> counts = ThreadCounts();
    // Adds the automatic count as one more column.
    counts.push_back(0);
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        // The benchmarks share one formula object. Its Eval() is const, and they run one after
        // another.
        const orvida::Formula* f = formulas[i].get();
        for (const std::size_t n : Sizes()) {
            // With 8 cores this makes 5 counts for each of 17 sizes and 3 formulas, 255 benchmarks
            // in all. A further size or formula lengthens the run accordingly.
            for (const int t : counts) {
                // Timed by the clock on the wall, because the CPU time of the calling thread would
                // leave out what the other threads do and make them look free.
                Add(ThreadName(kThreadFormulas[i].label, n, t),
                    [f, n, t](benchmark::State& s) {
                        for (auto _ : s) {
                            f->Eval(std::span<const double>(gX.data(), n),
                                    std::span<double>(gY.data(), n), {}, {}, t);
                            benchmark::ClobberMemory();
                        }
                        s.SetItemsProcessed(s.iterations() * static_cast<int64_t>(n));
                    })
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
        }
    }
}

// Where t threads start to pay: the x per thread at which they take as long as one,
// interpolated (in logarithms) between the last size where they do not and the first from
// which they do at every larger size. Nothing when they do not at the largest, or a
// figure is missing.
struct Crossing {
    bool measured = false; // every size has both figures
    Value perThread;
    bool atSmallest = false; // they pay already at the smallest size: perThread is a bound
};

// Finds the crossing for one formula and one thread count from the collected times. The ratio is
// time with t threads over time with one, so values below 1 mean that the threads pay.
Crossing Cross(const Collector& c, const char* label, int t) {
    const std::vector<std::size_t> sizes = Sizes();
    std::vector<double> ratio, perThread;
    for (const std::size_t n : sizes) {
        const Value one = c.Seconds(ThreadName(label, n, 1));
        const Value many = c.Seconds(ThreadName(label, n, t));
        // One missing or zero time gives up the whole crossing, with measured left false. It also
        // keeps the division and the logarithms below away from zero.
        if (!one || !many || *one <= 0.0 || *many <= 0.0) return {};
        ratio.push_back(*many / *one);
        // Uses the number of threads that ran and not the number asked for: 1000 x with 8 threads
        // run in 4 parts and count as 250 each.
        perThread.push_back(static_cast<double>(n) / static_cast<double>(PartsFor(t, n)));
    }
    // Walks down from the largest size for as long as the threads win. With the ratios 0.9, 1.2,
    // 0.8, 0.6 it stops at from = 2, so the lucky 0.9 at the smallest size does not count as the
    // crossing.
    std::size_t from = sizes.size();
    while (from > 0 && ratio[from - 1] < 1.0)
        --from;
    // The threads already lose at the largest size. The figures were all there, so measured is
    // true, but there is no crossing to give.
    if (from == sizes.size()) return {true, std::nullopt};
    if (from == 0) return {true, perThread[0], true};
    // Index from - 1 is the last size where the threads lose and from the first where they win, so
    // ra is at least 0 and rb below 0, and the divisor ra - rb is positive. Ratios of 2 and 0.5 at
    // 500 and 2000 x per thread lie equally far from 1 in logarithms and give the geometric
    // middle, 1000.
    const double la = std::log(perThread[from - 1]), lb = std::log(perThread[from]);
    const double ra = std::log(ratio[from - 1]), rb = std::log(ratio[from]);
    return {true, std::exp(la + (lb - la) * ra / (ra - rb))};
}

// 5000 gives 8192, 4096 stays 4096, and anything up to 1 gives 1.
std::size_t PowerOfTwoAtLeast(double v) {
    std::size_t p = 1;
    while (static_cast<double>(p) < v)
        p *= 2;
    return p;
}

std::string Count(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

std::string SizeCell(std::size_t n) {
    // 1000, 1778, ..., 10000000 with thin spaces would not align in every viewer.
    return std::to_string(n);
}

struct Report {
    std::string section;
    std::string summary; // the figures the caller asked for, for the console
};

// Turns the collected times into the Markdown section and the console summary. The first half
// gathers values in vectors that run parallel to cases, the second half prints them. A figure that
// is missing travels through as an empty Value, so that one benchmark filtered out or failed costs
// its cells and not the report.
Report Write(const Collector& c, const std::vector<ParameterCase>& cases,
             const std::string& natives) {
    // The collector works in seconds and the tables mostly in microseconds. The kind and engine
    // given here must be the strings used at registration.
    const auto us = [&c](const char* kind, const char* engine, std::size_t i) -> Value {
        const Value s = c.Seconds(BenchName(kind, engine, i));
        return s ? Value(*s * 1e6) : std::nullopt;
    };
    // An empty result covers both a missing operand and a divisor that is not positive.
    const auto ratio = [](Value a, Value b) -> Value {
        if (!a || !b || *b <= 0.0) return std::nullopt;
        return *a / *b;
    };
    const auto sum = [](Value a, Value b) -> Value {
        if (!a || !b) return std::nullopt;
        return *a + *b;
    };

    std::ostringstream out;
    // Entry i of each vector belongs to cases[i]. Missing figures are pushed as empty values too,
    // because leaving one out would shift all later rows.
    std::vector<Value> change, interp, generation, construct, one, value, array, arrayInterp;
    for (const ParameterCase& p : cases) {
        change.push_back(us("change", "jit", p.index));
        interp.push_back(us("change", "interp", p.index));
        generation.push_back(us("prepare", "jit", p.index));
        construct.push_back(us("construct", "text", p.index));
        const Value e = us("eval", "one", p.index);
        // From microseconds to nanoseconds, the unit of the columns for single evaluations.
        one.push_back(e ? Value(*e * 1e3) : std::nullopt);
        const Value v = us("eval", "value", p.index);
        value.push_back(v ? Value(*v * 1e3) : std::nullopt);
        array.push_back(us("array", "jit", p.index));
        arrayInterp.push_back(us("array", "interp", p.index));
    }
    // Combines two vectors entry by entry. Both must have the length of cases, as all vectors
    // filled above do.
    const auto each = [](const std::vector<Value>& a, const std::vector<Value>& b, auto op) {
        std::vector<Value> r;
        for (std::size_t i = 0; i < a.size(); ++i)
            r.push_back(op(a[i], b[i]));
        return r;
    };
    // The part of a time that goes away without something: a change of 10 µs that takes 4 µs
    // interpreted gives (10 - 4) / 10 = 0.6. It goes below zero when the interpreted change is the
    // slower one.
    const auto share = [](Value all, Value without) -> Value {
        if (!all || !without || *all <= 0.0) return std::nullopt;
        return (*all - *without) / *all;
    };
    const std::vector<Value> genShare = each(generation, change, ratio);
    const std::vector<Value> codeShare = each(change, interp, share);
    const std::vector<Value> vsConstruct = each(change, construct, ratio);
    // A slider's step is the change plus one redraw of the array, so the two measured times are
    // added. They were not timed together.
    const std::vector<Value> step = each(change, array, sum);
    const std::vector<Value> stepInterp = each(interp, arrayInterp, sum);

    // Starts every row with the number and text of the formula, so callers pass the remaining
    // cells in the order of the table's header.
    const auto row = [&](std::size_t i, std::initializer_list<std::string> cells) {
        out << "| " << cases[i].index + 1 << " | " << CodeCell(cases[i].text) << " |";
        for (const std::string& s : cells)
            out << " " << s << " |";
        out << "\n";
    };
    // The mean of a share that may be zero or below is the mean of its parts instead.
    const auto meanShare = [&]() -> Value {
        // A geometric mean needs positive numbers, and single shares may not be. The two means are
        // times and so are positive, and the share is formed from them.
        const Value a = GeometricMean(change), b = GeometricMean(interp);
        return share(a, b);
    };

    std::vector<int> counts = ThreadCounts();
    const int all = counts.back();

    // The threads.
    struct Found {
        const char* label;
        const char* text;
        int t;
        Crossing at;
    };
    std::vector<Found> crossings;
    // Kept in the order of formulas and, within one, of rising thread counts. The crossing table
    // depends on this order to put its cells under the right headings. With a single core the list
    // stays empty.
    for (const ThreadFormula& f : kThreadFormulas)
        for (int t : counts)
            if (t > 1) crossings.push_back({f.label, f.text, t, Cross(c, f.label, t)});
    // The automatic count takes all cores from AutoFrom() x on and one thread below: the x
    // from which all cores pay, times the formula's weight (an x's cost in x of the
    // cheapest formulas, as the library puts it), is what kAutoAllCores must reach.
    Value worst;
    // The formula behind worst, named in the text as the one that sets the threshold.
    const char* worstText = "";
    // Turns false as soon as one formula has no crossing for all cores. A threshold taken from the
    // others alone would promise something that this formula does not keep.
    bool judged = true;
    for (const Found& x : crossings) {
        if (x.t != all) continue;
        if (!x.at.perThread) {
            judged = false;
            continue;
        }
        // A formula whose AutoFrom() is a quarter of kAutoAllCores has the weight 4: one of its x
        // counts as four of the cheapest.
        const double weight = static_cast<double>(orvida::kAutoAllCores) /
                              static_cast<double>(orvida::Formula(x.text).AutoFrom());
        // Total x, brought to the common measure. A crossing at 1000 x per thread with 8 threads
        // and the weight 4 gives 32000.
        const double need = *x.at.perThread * x.t * weight;
        // The largest need wins, because one constant has to serve every formula.
        if (!worst || need > *worst) {
            worst = need;
            worstText = x.text;
        }
    }

    // One thread's time over that of t threads, so values above 1 are gains. It is the inverse of
    // the ratio in Cross(). t = 0 looks up the automatic run.
    const auto speedUp = [&c](const char* label, std::size_t n, int t) -> Value {
        const Value a = c.Seconds(ThreadName(label, n, 1));
        const Value b = c.Seconds(ThreadName(label, n, t));
        if (!a || !b || *b <= 0.0) return std::nullopt;
        return *a / *b;
    };

    // The heading has to stand on a line of its own, exactly as in kSection, because Append()
    // looks for it in that form on the next run.
    out << kSection << "\n\n"
        << "One run of `bench/ov_bench_front`, which `bench/run.sh` runs after `ov_bench`.\n\n"
        << "Machine: " << MachineLine() << "\n\n";

    out << "Headline (geometric means over " << cases.size()
        << " formulas with b): a parameter change (`SetParameter`) takes "
        << TimeCell(GeometricMean(change)) << " µs, " << RatioCell(GeometricMean(vsConstruct))
        << " of constructing the formula from its text (" << TimeCell(GeometricMean(construct))
        << " µs); the code generation (`ov_Prepare`) is " << TimeCell(GeometricMean(generation))
        << " µs of it, and with handles that interpret "
        << "(ORVIDA_JIT=0) a change takes " << TimeCell(GeometricMean(interp))
        << " µs. One `Eval` takes " << TimeCell(GeometricMean(one))
        << " ns, the value alone (`f(x)`) " << TimeCell(GeometricMean(value)) << " ns, an array of "
        << kColumns << " x " << TimeCell(GeometricMean(array)) << " µs. ";
    // Both conditions are needed: with one core no crossing is examined, so judged stays true
    // while worst is empty.
    if (judged && worst) {
        out << "All " << all << " threads pay for themselves from about " << Count(*worst)
            << " x of the cheapest formulas (`" << worstText
            << "`, the most any formula needed, by the library's weights). ";
    } else {
        out << "Some thread count does not pay at " << kLargest << " x; no threshold. ";
    }
    out << "At " << kLargest << " x " << all << " threads run ";
    for (std::size_t i = 0; i < std::size(kThreadFormulas); ++i) {
        const Value s = speedUp(kThreadFormulas[i].label, kLargest, all);
        // Puts a comma before the middle entries and "and" before the last, so the list reads as a
        // sentence for any number of formulas.
        out << (i == 0                                ? ""
                : i + 1 == std::size(kThreadFormulas) ? " and "
                                                      : ", ")
            << "`" << kThreadFormulas[i].text << "` " << RatioCell(s) << " × as fast as one";
    }
    out << ".\n\n";

    out << "### Parameter change, µs per change\n\n"
        << "| # | formula | change (`SetParameter`) | change, interpreted | generation "
           "(`ov_Prepare`) | generation / change | (change - interpreted) / change | "
           "construct from text | change / construct |\n"
        << "|--:|:--|--:|--:|--:|--:|--:|--:|--:|\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
        row(i, {TimeCell(change[i]), TimeCell(interp[i]), TimeCell(generation[i]),
                RatioCell(genShare[i]), RatioCell(codeShare[i]), TimeCell(construct[i]),
                RatioCell(vsConstruct[i])});
    // The last row holds geometric means, so that a formula with long times does not outweigh the
    // others. The share column uses meanShare(), since its single values may be negative.
    out << "| | geometric mean | " << TimeCell(GeometricMean(change)) << " | "
        << TimeCell(GeometricMean(interp)) << " | " << TimeCell(GeometricMean(generation)) << " | "
        << RatioCell(GeometricMean(genShare)) << " | " << RatioCell(meanShare()) << " | "
        << TimeCell(GeometricMean(construct)) << " | " << RatioCell(GeometricMean(vsConstruct))
        << " |\n";

    out << "\n### A slider's step: the change and one redraw of " << kColumns << " x\n\n"
        << "| # | formula | one `Eval`, ns | `f(x)`, ns | " << kColumns << " x, µs | " << kColumns
        << " x interpreted, µs | change + " << kColumns << " x, µs | both interpreted, µs |\n"
        << "|--:|:--|--:|--:|--:|--:|--:|--:|\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
        row(i, {TimeCell(one[i]), TimeCell(value[i]), TimeCell(array[i]), TimeCell(arrayInterp[i]),
                TimeCell(step[i]), TimeCell(stepInterp[i])});
    out << "| | geometric mean | " << TimeCell(GeometricMean(one)) << " | "
        << TimeCell(GeometricMean(value)) << " | " << TimeCell(GeometricMean(array)) << " | "
        << TimeCell(GeometricMean(arrayInterp)) << " | " << TimeCell(GeometricMean(step)) << " | "
        << TimeCell(GeometricMean(stepInterp)) << " |\n";

    for (const ThreadFormula& f : kThreadFormulas) {
        out << "\n### `Eval(x, y, {}, {}, threads)` of " << CodeCell(f.text)
            << ": one thread in µs, more as speed-up over one\n\n"
            << "| x | 1 thread, µs |";
        // The heading, the alignment line and the cells each loop over counts and skip 1. The
        // three must keep the same filter, or the columns no longer line up.
        for (int t : counts)
            if (t > 1) out << " " << t << " threads |";
        out << " automatic |\n|--:|--:|";
        for (int t : counts)
            if (t > 1) out << "--:|";
        out << "--:|\n";
        for (const std::size_t n : Sizes()) {
            const Value oneThread = c.Seconds(ThreadName(f.label, n, 1));
            out << "| " << SizeCell(n) << " | "
                << TimeCell(oneThread ? Value(*oneThread * 1e6) : std::nullopt) << " |";
            for (int t : counts) {
                if (t <= 1) continue;
                out << " " << RatioCell(speedUp(f.label, n, t));
                // Marks the cells where fewer threads ran than the heading says: under 8 threads,
                // 1000 x show (4).
                if (PartsFor(t, n) < static_cast<std::size_t>(t))
                    out << " (" << PartsFor(t, n) << ")";
                out << " |";
            }
            out << " " << RatioCell(speedUp(f.label, n, 0)) << " |\n";
        }
    }

    out << "\n### Where a thread pays for itself, x per thread\n\n"
        << "| formula |";
    for (int t : counts)
        if (t > 1) out << " " << t << " threads |";
    out << "\n|:--|";
    for (int t : counts)
        if (t > 1) out << "--:|";
    out << "\n";
    for (const ThreadFormula& f : kThreadFormulas) {
        out << "| " << CodeCell(f.text) << " |";
        for (const Found& x : crossings) {
            // Picks this formula's entries out of the common list. They come in the same order of
            // thread counts as the headings.
            if (std::strcmp(x.label, f.label) != 0) continue;
            // Tells the cases apart from the least known to the best known: no figures, no
            // crossing up to the largest size, a bound because even the smallest size pays, and an
            // interpolated number.
            out << " "
                << (!x.at.measured    ? std::string("n/a")
                    : !x.at.perThread ? std::string("beyond the largest")
                    : x.at.atSmallest ? "< " + Count(*x.at.perThread)
                                      : Count(*x.at.perThread))
                << " |";
        }
        out << "\n";
    }

    out << "\n### Scaling at " << kLargest
        << " x: speed-up over one thread (speed-up / threads)\n\n"
        << "| formula | 1 thread, ms |";
    for (int t : counts)
        if (t > 1) out << " " << t << " threads |";
    out << " automatic |\n|:--|--:|";
    for (int t : counts)
        if (t > 1) out << "--:|";
    out << "--:|\n";
    for (const ThreadFormula& f : kThreadFormulas) {
        const Value oneThread = c.Seconds(ThreadName(f.label, kLargest, 1));
        out << "| " << CodeCell(f.text) << " | "
            << TimeCell(oneThread ? Value(*oneThread * 1e3) : std::nullopt) << " |";
        for (int t : counts) {
            if (t <= 1) continue;
            // Divided by t this gives the efficiency in brackets: a speed-up of 6 on 8 threads is
            // 0.75.
            const Value s = speedUp(f.label, kLargest, t);
            out << " " << RatioCell(s) << " (" << RatioCell(s ? Value(*s / t) : std::nullopt)
                << ") |";
        }
        out << " " << RatioCell(speedUp(f.label, kLargest, 0)) << " |\n";
    }

    // Bound by memory and by computation: the cheapest formula's bytes per second against
    // the copy's best, the most expensive one's speed-up per thread.
    const auto gbPerSecond = [](Value seconds) -> Value {
        if (!seconds || *seconds <= 0.0) return std::nullopt;
        // Each x moves 16 bytes, 8 read and 8 written, so the largest array moves 160 MB. A time
        // of 0.01 s gives 16 GB/s, with a gigabyte taken as 1e9 bytes.
        return 2.0 * sizeof(double) * static_cast<double>(kLargest) / *seconds * 1e-9;
    };
    Value ceiling;
    // Takes the best copy over all thread counts, since the bandwidth may peak before all cores
    // are in use. Missing figures are passed over.
    for (const int t : counts)
        if (const Value g = gbPerSecond(c.Seconds(BandwidthName(t)));
            g && (!ceiling || *g > *ceiling))
            ceiling = g;
    // Taken by position: the first entry of kThreadFormulas must be the one that computes least
    // and the last the one that computes most, or this table's text no longer fits.
    const ThreadFormula& memoryBound = kThreadFormulas[0];
    const ThreadFormula& computeBound = kThreadFormulas[std::size(kThreadFormulas) - 1];
    out << "\n### Bound by memory and by computation at " << kLargest << " x\n\n"
        << "The machine's memory bandwidth, measured as the copy of the x into y past the caches, "
           "is at most "
        << TimeCell(ceiling) << " GB/s; an x of " << CodeCell(memoryBound.text)
        << " needs those 16 bytes and hardly any computing, one of " << CodeCell(computeBound.text)
        << " computing alone.\n\n"
        << "| threads | copy, GB/s | " << CodeCell(memoryBound.text)
        << ", GB/s | of the bandwidth | " << CodeCell(computeBound.text)
        << ", speed-up | speed-up / threads |\n"
        << "|--:|--:|--:|--:|--:|--:|\n";
    for (const int t : counts) {
        const Value copy = gbPerSecond(c.Seconds(BandwidthName(t)));
        const Value moved = gbPerSecond(c.Seconds(ThreadName(memoryBound.label, kLargest, t)));
        // One thread against itself is 1 by definition, so the cell is filled even if that figure
        // is missing.
        const Value s = t == 1 ? Value(1.0) : speedUp(computeBound.label, kLargest, t);
        out << "| " << t << " | " << TimeCell(copy) << " | " << TimeCell(moved) << " | "
            << RatioCell(moved && ceiling ? Value(*moved / *ceiling) : std::nullopt) << " | "
            << RatioCell(s) << " | " << RatioCell(s ? Value(*s / t) : std::nullopt) << " |\n";
    }

    // Composed once and used in both the section and the console summary, so that the two cannot
    // say different things.
    std::string threshold;
    if (judged && worst) {
        threshold = "the most x from which all " + std::to_string(all) +
                    " threads paid, counted in x of the cheapest formulas (times the formula's "
                    "weight, kAutoAllCores / AutoFrom()), is " +
                    Count(*worst) + " (`" + std::string(worstText) +
                    "`). The automatic count takes all cores from AutoFrom() x on and one thread "
                    "below, so that kAutoAllCores = " +
                    std::to_string(PowerOfTwoAtLeast(*worst)) +
                    " (the power of two at or above it) keeps them paying in this run; the library "
                    "has " +
                    std::to_string(orvida::kAutoAllCores) + ".";
    } else {
        threshold = "not judged: a formula or thread count did not pay at the largest size, or "
                    "a figure is missing.";
    }
    out << "\nMeasured threshold: " << threshold << "\n";

    out << "\nNotes:\n\n"
        << "- CPU time per call for the parameter change, the construction and the evaluation "
           "(one thread), median of "
        << c.Repetitions() << (c.Repetitions() > 1 ? " repetitions" : " repetition")
        << "; the threaded runs by real time, as the caller waits for them.\n"
        << "- Change: `SetParameter(1, b)` with b = " << kB << " and " << kOther
        << " in turn on a formula constructed with b = " << kB
        << "; it builds, sorts, optimises and prepares a new handle from the kept notation. "
           "Interpreted: the same with ORVIDA_JIT=0 set for the run, so that the new handle "
           "interprets. Generation: `ov_Prepare` and `ov_ReleasePrepared` of the formula's "
           "records. Construct: `orvida::Formula(text, {b})`, translation included. Before "
           "timing, a changed formula gives the bits of y and both flags that one constructed "
           "with the new value gives at the batch's x. "
        << natives << "\n"
        << "- One `Eval`: `Eval(x)` with x from 0.1 by 1e-6 to 2.019 and again, as in "
           "ov_bench. "
        << kColumns
        << " x: `Eval(x, y, {}, {}, 1)` over the batch's x (0.1 to 2.019 by 0.001), as a "
           "plotting page redraws; interpreted: with a handle made under ORVIDA_JIT=0.\n"
        << "- Threads: `Eval(x, y, {}, {}, threads)` over the first n x of a repetition of the "
           "batch's x, a std::thread per part and call; automatic is `threads = 0` with the "
           "library's constant as built. A count in brackets is the threads that ran where "
           "the array gives fewer than "
        << kLeastPerThread
        << " x to each of those asked for. Before timing, every count gives the bits of one "
           "thread. The crossing is interpolated in logarithms between the last size where "
           "the threads are not faster than one and the first from which they are at every "
           "larger size; < marks one that pays already at the smallest.\n"
        << "- Memory: arrays whose x and y together exceed the last-level cache ("
        << plat::ov_LastLevelCache() / (1u << 20)
        << " MiB here) store y past the caches. The copy: the largest array's x into y by "
           "that many threads at once, each its part, with streamed stores; bytes per second "
           "count 16 bytes for each x, its read and its y's store.\n";

    // A short extract for the console, built from the same vectors as the tables.
    std::ostringstream summary;
    summary << "Parameter change " << TimeCell(GeometricMean(change)) << " µs (interpreted "
            << TimeCell(GeometricMean(interp)) << " µs, generation "
            << TimeCell(GeometricMean(generation)) << " µs), construct "
            << TimeCell(GeometricMean(construct)) << " µs; measured threshold: " << threshold
            << "\n";
    return {out.str(), summary.str()};
}

// The file as it is up to this program's earlier section, then the new one.
bool Append(const std::string& path, const std::string& section) {
    // Stays empty when the file does not exist or cannot be opened, and the section then becomes
    // the whole file.
    std::string before;
    {
        // The inner block closes the input before the same file is opened again and emptied.
        std::ifstream in(path);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            before = all.str();
        }
    }
    // The newline in front makes the match start at a line's beginning, so the heading's words
    // inside a sentence are not taken for it.
    const std::string heading = std::string("\n") + kSection + "\n";
    // Up to the end of the line before the blank line that precedes the heading.
    if (const std::size_t at = before.find(heading); at != std::string::npos) before.resize(at);
    // The file is written anew from memory. Whatever stood after the old heading is dropped with
    // it, so this section has to be the last in the file.
    std::ofstream out(path, std::ios::trunc);
    // The blank line cut off together with the old heading is put back here, so repeated runs do
    // not add empty lines.
    out << before << (before.empty() ? "" : "\n") << section;
    return static_cast<bool>(out);
}

} // namespace
} // namespace ovb

// Returns 2 for bad arguments, 1 when a formula fails, a check fails or the file cannot be
// written, and 0 otherwise.
int main(int argc, char** argv) {
    using namespace ovb;
    // Removes the library's own flags from argv first, so that ParseArguments() is left with those
    // of this program.
    benchmark::Initialize(&argc, argv);
    std::string formulasPath = OV_BENCH_FORMULAS;
    std::string resultsPath;
    if (!ParseArguments(argc, argv, "ov_bench_front", formulasPath, resultsPath)) return 2;

    std::vector<Formula> formulas;
    if (!ReadFormulas("ov_bench_front", formulasPath, formulas)) return 1;
    // InitConst() fills two tables at once. This program needs the second one, so the first lives
    // and dies with main.
    std::vector<double> zahl(kZahlSize);
    InitConst(zahl.data(), gKonst.data());
    // Both arrays get their full length before anything takes a pointer or a span into them, since
    // a later resize could move them.
    gX.resize(kLargest);
    gY.resize(kLargest);
    for (std::size_t j = 0; j < kLargest; ++j)
        gX[j] = ColumnX(j);

    std::vector<ParameterCase> cases;
    std::size_t native = 0, interpreted = 0;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        // Every formula of the file has to construct, also those that do not use b and are skipped
        // below.
        const orvida::Formula f(formulas[i].ours, WithB(kB));
        if (!f.ok()) {
            std::fprintf(stderr, "ov_bench_front: formula %zu (%s): %s", i + 1,
                         formulas[i].ours.c_str(), std::string(f.error().text).c_str());
            return 1;
        }
        if (!f.uses(kParameterB)) continue;
        cases.push_back({i, formulas[i].ours});
        // Counted under the environment as the user set it, so it has to come before the
        // Interpreting object below changes it.
        native += Native(f) ? 1 : 0;
        // Lives to the end of this loop pass, so the next formula is again constructed and counted
        // under the user's setting.
        Interpreting interpreting;
        interpreted += Native(f) ? 0 : 1;
    }
    // Without any case the tables would have no rows and the means nothing to average.
    if (cases.empty()) {
        std::fprintf(stderr, "ov_bench_front: no formula of %s uses b\n", formulasPath.c_str());
        return 1;
    }
    std::string natives = "Handles with machine code: " + std::to_string(native) + " of " +
                          std::to_string(cases.size()) + " formulas; under ORVIDA_JIT=0 " +
                          std::to_string(interpreted) + " interpret";
    // Read when no Interpreting object is alive any more, so this reports what the user set for
    // the run.
    if (const char* jit = std::getenv("ORVIDA_JIT"))
        natives += std::string(" (ORVIDA_JIT=") + jit + " for the whole run)";
    natives += ".";

    // The benchmarks keep pointers to these formulas. Holding them through unique_ptr leaves each
    // at its address while the vector grows.
    std::vector<std::unique_ptr<orvida::Formula>> threaded;
    for (const ThreadFormula& f : kThreadFormulas) {
        threaded.push_back(std::make_unique<orvida::Formula>(f.text));
        if (!threaded.back()->ok()) {
            std::fprintf(stderr, "ov_bench_front: %s: %s", f.text,
                         std::string(threaded.back()->error().text).c_str());
            return 1;
        }
    }
    // Both checks come before any registration, so a wrong result ends the run without a figure
    // being printed.
    if (!CheckChanges(cases) || !CheckThreads(threaded)) return 1;
    std::printf("%zu formulas with b: a change gives the formula constructed with the value. "
                "Every thread count gives one thread's bits.\n%s\n",
                cases.size(), natives.c_str());
    std::fflush(stdout);

    // cases and threaded must stay unchanged from here to the end of the run, since the registered
    // lambdas point into them.
    RegisterChanges(cases);
    RegisterThreads(threaded);
    RegisterBandwidth();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    // Runs after the benchmarks have finished, since it looks every figure up by name in the
    // collector.
    const Report report = Write(collector, cases, natives);
    std::printf("\n%s\n%s", report.section.c_str(), report.summary.c_str());
    if (!resultsPath.empty()) {
        // The report has already been printed at this point, so a file that cannot be written does
        // not lose the results.
        if (!Append(resultsPath, report.section)) {
            std::fprintf(stderr, "ov_bench_front: cannot write %s\n", resultsPath.c_str());
            return 1;
        }
        std::printf("\nAppended to %s\n", resultsPath.c_str());
    }
    return 0;
}
