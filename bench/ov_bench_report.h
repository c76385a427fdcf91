// The benchmark's own summary: the figures of every run collected by name and set out as
// markdown tables per formula, with ratios and geometric means.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovb {

// Benchmark names are kind/engine/NN, NN the formula's index; the tables look them up so.
std::string BenchName(const char* kind, const char* engine, std::size_t index);

// Prints as the console reporter does and keeps the time per iteration of each benchmark:
// CPU time, or real time for one registered with UseRealTime; with repetitions, the median.
class Collector : public benchmark::ConsoleReporter {
  public:
    // In colour only on a terminal.
    Collector();
    void ReportRuns(const std::vector<Run>& runs) override;

    // Seconds per iteration; nothing for a benchmark that did not run.
    std::optional<double> Seconds(const std::string& name) const;
    long Repetitions() const { return repetitions_; }

  private:
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> fromMedian_;
    long repetitions_ = 1;
};

struct Summary {
    std::vector<std::string> formulas; // our syntax, in index order
    int batch = 0;                     // x per batch call, columns per plot
    std::string machine;
    std::vector<std::string> notes; // what an n/a means, and how peers were set up
    double plotBefore = 0.0;        // the plotter's figure the targets compare with
};

// One line: CPU, compiler, build type, the libraries' revision, peers' versions, date.
std::string MachineLine();

// The benchmark programs' own arguments, after Google Benchmark has taken its flags:
// --formulas=FILE and --results=FILE. False, with a message naming program, for any other.
bool ParseArguments(int argc, char** argv, const char* program, std::string& formulasPath,
                    std::string& resultsPath);

// Table cells as the tables have them: a time with three significant digits, a ratio with
// two decimals, "n/a" for a figure that is missing; a formula as a code span.
std::string TimeCell(std::optional<double> v);
std::string RatioCell(std::optional<double> v);
std::string CodeCell(const std::string& s);

// Over all values, or nothing when one of them is missing or not positive.
std::optional<double> GeometricMean(const std::vector<std::optional<double>>& values);

// The headline, the tables and the targets, met or missed.
std::string MarkdownTables(const Collector& c, const Summary& s);

} // namespace ovb
