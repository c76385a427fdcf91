// The C++ front of the libraries: a formula that owns the tables a host otherwise keeps
// (number table, constant table, structure, parameters). Constructing it translates the
// typed formula, builds the structure, sets the parameters, sorts and optimises; then it
// is evaluated at any x.
//
//     orvida::Formula f("a*sin(x)^2 + b", {2.0, 0.5});
//     if (!f.ok()) std::cerr << f.error().text;
//     orvida::FormulaValue v = f.Eval(1.0); // v.y, v.bDomain, v.bPaint
//
// A failure is a value: the system's error code, its message and its place in the typed
// text, never printed. Evaluation is quiet and re-entrant: a math error marks its own x
// as undefined and is counted for the caller who asks, nothing is printed and
// bDomainGLOBAL is neither read nor written. The formula is evaluated through a prepared
// handle (machine code where the machine allows, ov_Prepare), which copies share and
// nobody changes: the Eval functions are const, and any number of threads may evaluate
// one formula at once. Construction, assignment and SetParameter change the formula and
// must not overlap an evaluation of the same object. Copies are otherwise independent of
// their original, and a moved-from formula is unchanged. The libraries' flags are those of
// the C interface (bDomainGLOBAL, bExtPaint, bOptimization, the libraries' own unless the
// host defines them); bExtPaint decides bPaint here too and is read, never written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/ov_calc.h"
#include "calc/ov_formula_names.h"
#include "calc/ov_formula_plot.h"
#include "notation/ov_kora.h"
#include "structure/ov_vello.h"

namespace orvida {
OV_API_BEGIN

// The value of a formula at one x, with the evaluator's two flags.
struct FormulaValue {
    double y;     // NaN where bDomain is set; may be +-inf
    bool bDomain; // y is not defined at this x
    bool bPaint;  // x is a pole the host may draw (reported only while bExtPaint is set)
};

// The outcome of the construction: the system's error code, 0 on success, the text of
// its message (empty on success), where the typed text holds the fault, and which step
// refused it. The texts live as long as the formula.
struct FormulaError {
    int16_t code;
    std::string_view text;
    int16_t position;       // index of the first character in the typed text; -1: no place
    int16_t length;         // characters from position (2 where two characters meet)
    std::string_view stage; // the refusing function ("TestSyntax", "OptimizeStruct", ...)
    // What to write instead, where the typed text uses a name the system lacks (e^x, max,
    // sqrt x); empty otherwise and with options.strict. Beside the system's message, which
    // stays as docs/errors.md gives it.
    std::string_view hint;
};

// The refusal of a formula that uses a parameter without a value (its message names the
// letter), beside the system's own codes.
inline constexpr int16_t kErrUnsetParameter = 88;

// An automatic thread count (threads = 0) takes all cores from this many x of the cheapest
// formulas on, and one thread below: where threads pay for themselves at all, all cores pay
// about as soon as fewer threads do (bench/RESULTS.md). A formula whose x costs more takes
// them from fewer x: Formula::AutoFrom.
inline constexpr std::size_t kAutoAllCores = 262144;

// The line the math-error hook would have printed for the first error ("OVERFLOW:sinh
// arg1:... arg2:..."), empty when there was none. MathErrors stands with the plot types
// (calc/ov_formula_plot.h), whose pictures carry them too.
std::string MathErrorText(const MathErrors& errors);

// How a formula is built.
struct FormulaOptions {
    bool optimise = true;     // fold constants and merge records, as OptimizeStruct does
    bool unsetIsZero = false; // a parameter without a value is 0.0 instead of refused
    // SLEEF's 1.0-ulp sin, cos, tan, ln, log and powers (OV_PREPARE_VECTOR_MATH); refused
    // with kErrPrepareOption by a build without SLEEF (ov_VectorMathAvailable).
    bool vectorMath = false;
    // The system's syntax alone, as the console reads it: no reading of common names
    // (sqrt(x), pi, 1e3, ...; calc/ov_formula_names.h) and no hints.
    bool strict = false;
    // The text is UTF-8 that the system reads in code page 437, as ov_plot does: places
    // count characters instead of bytes (NameOptions::cp437).
    bool cp437 = false;
};

class Formula {
  public:
    // Records enough for any notation the translator can produce: each record but the end
    // marker takes at least one of the notation's 255 characters.
    static constexpr int kRecords = kStrMaxLen + 1;
    using Parameters = std::array<std::optional<double>, kParameterCount>; // a to f

    using Options = FormulaOptions;

    // The formula as typed (at most 255 characters, read up to a zero byte if it holds
    // one) and the values of a to f: a formula that uses a parameter without a value is
    // refused (kErrUnsetParameter) unless options.unsetIsZero; values of parameters the
    // formula does not use are kept but play no part.
    explicit Formula(std::string_view text, const Parameters& parameters = {},
                     Options options = Options());
    // Moving copies, so that the formula moved from stays as it was.
    Formula(const Formula&) = default;
    Formula& operator=(const Formula&) = default;

    bool ok() const { return code_ == 0; }
    FormulaError error() const;

    // The formula as typed, the canonical notation (empty when the translation failed),
    // the options, and the parameters' values as given.
    std::string_view text() const;
    std::string_view notation() const;
    // The text the translator read: the typed text with its common names in the system's
    // syntax (sqrt(x) as ((x)^0,5)); the typed text itself with options.strict. Empty
    // when the text was too long to be read.
    std::string_view read() const;
    bool rewritten() const { return reading_.rewritten; } // read() differs from the typed text
    // A note for a formula that was accepted but may not mean what its user meant (log is
    // base 10, e is a parameter); empty otherwise and with options.strict.
    std::string_view note() const;
    Options options() const { return options_; }
    const Parameters& parameters() const { return values_; }
    // Whether the formula uses parameter k (0 for a); false for k outside 0 to 5 and
    // where the translation failed.
    bool uses(int k) const;

    // Gives parameter k (0 for a) a new value and builds the formula again from its
    // notation, without translating it (a slider's step). False, and nothing changed, for
    // k outside 0 to 5; otherwise ok() and error() tell how the new build went.
    bool SetParameter(int k, double value);

    // The records of the sorted (and optimised) structure with their end marker; empty
    // when the formula failed.
    std::span<const Vello_data> records() const;

    // y at x. Where the formula is undefined (a domain test, a math error, or a result that
    // is not a number) bDomain is set and y is NaN; a sum or product beyond the range of
    // doubles is +-inf, a value, unflagged. A failed formula yields NaN with bDomain set at
    // every x. Math errors are added into *errors when it is given (zero it first).
    FormulaValue Eval(double x, MathErrors* errors = nullptr) const;

    // Eval(x).y alone, NaN where undefined, by the shortest way to the code.
    double operator()(double x) const;

    // Eval of every x, split over threads (1: the calling thread alone; 0: as many as
    // pay for themselves on this machine, all cores for large arrays). The values and flags
    // are the same, bit for bit, for every thread count.
    std::vector<FormulaValue> Eval(std::span<const double> x, int threads = 1) const;

    // The same into the caller's arrays: y (as long as x), and bDomain and bPaint when they
    // are not empty (as long as x as well); false, and nothing written, when a length
    // differs. y may be x itself. The math errors are added into *errors.
    bool Eval(std::span<const double> x, std::span<double> y, std::span<bool> bDomain,
              std::span<bool> bPaint, int threads = 1, MathErrors* errors = nullptr) const;

    // The plot of the formula (derive: of its derivative) in a frame, as the plotters draw
    // it with bExtPaint at extPaint, quietly and without changing anything; an empty
    // picture for a formula that failed, or when memory runs out.
    PlotPicture Plot(const PlotFrame& frame, bool derive = false, bool extPaint = false) const;

    // The fewest x from which an automatic count takes all cores: kAutoAllCores for a
    // formula of additions and multiplications, a share of it for one with functions or
    // real powers, each of which costs an x some twelve times as much (at least 512).
    std::size_t AutoFrom() const { return autoFrom_; }

  private:
    void Build();
    int16_t Translate();
    int16_t Structure();
    int16_t RefuseUnset();
    void Prepare();
    void Fail(int16_t code, const char* stage);
    void FailAt(ov_text_span read, char parameter = 0);
    void EvalRange(const double* x, double* y, bool* bDomain, bool* bPaint, std::size_t n,
                   MathErrors* errors, bool bStream = false) const;

    std::array<char, orvida::kTypedMaxBytes + 1> typed_{};
    NameReading reading_{};
    std::array<double, kZahlSize> zahl_{};
    std::array<double, kConstCount> konst_{};
    std::array<Vello_data, kRecords> records_{};
    std::array<parameter_data, kParameterCount> parameters_{};
    std::array<char, kStrSize> notation_{};
    std::array<int16_t, kStrSize> origin_{}; // each notation character's index in typed_
    std::array<char, kErrorTextSize> text_{};
    Parameters values_{};
    Options options_{};
    int16_t code_ = 0;
    int16_t position_ = -1;
    int16_t length_ = 0;
    const char* stage_ = "";
    std::string_view hint_;
    int16_t nRecords_ = 0; // end marker included; 0 when the structure failed
    std::size_t autoFrom_ = kAutoAllCores;
    std::shared_ptr<const ov_prepared> prepared_; // null: the records are evaluated
};

OV_API_END
} // namespace orvida
