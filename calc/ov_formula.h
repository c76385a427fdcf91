// The C++ front of the libraries: a formula that owns the tables a host otherwise keeps
// (number table, constant table, structure, parameters). Constructing it translates the
// typed formula, builds the structure, sets the parameters, sorts and optimises; then it
// is evaluated at any x.
//
//     orvida::Formula f("a*sin(x)^2 + b", {2.0, 0.5});
//     if (!f.ok()) std::cerr << f.error().text;
//     orvida::FormulaValue v = f.Eval(1.0); // v.y, v.bDomain, v.bPaint
//
// A failure is a value: the system's error code and its message, never printed (only
// the math-error hook prints its line when the math library fails during Eval). The
// formula is evaluated through a prepared handle (machine code where the machine allows,
// ov_Prepare), which copies share: it is never changed after it is made. Copies are
// otherwise independent of their original, and a moved-from formula is unchanged. The host program
// defines the libraries' flags as for the C interface (bDomainGLOBAL, bExtPaint, bOptimization);
// bExtPaint decides bPaint here too. As with the libraries themselves, all calls belong to one
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "calc/ov_calc.h"
#include "notation/ov_kora.h"
#include "structure/ov_vello.h"

namespace orvida {

// The value of a formula at one x, with the evaluator's two flags.
struct FormulaValue {
    double y;     // NaN where bDomain is set
    bool bDomain; // y is not defined at this x
    bool bPaint;  // x is a pole the host may draw (reported only while bExtPaint is set)
};

// The outcome of the construction: the system's error code, 0 on success, and the text
// StrError prints for it (empty on success); the text lives as long as the formula.
struct FormulaError {
    int16_t code;
    std::string_view text;
};

class Formula {
  public:
    static constexpr int kRecords = 64; // capacity of the structure, as the console has it
    using Parameters = std::array<double, kParameterCount>; // a to f

    // The formula as typed (at most 255 characters, read up to a zero byte if it holds
    // one) and the values of a to f: those not given are 0.0, those the formula does not
    // use are ignored.
    explicit Formula(std::string_view text, const Parameters& parameters = {});
    // Moving copies, so that the formula moved from stays as it was.
    Formula(const Formula&) = default;
    Formula& operator=(const Formula&) = default;

    bool ok() const { return code_ == 0; }
    FormulaError error() const;

    // The canonical notation; empty when the translation failed.
    std::string_view notation() const;

    // y at x. Like the plotters, it clears bDomainGLOBAL first, so that the flags belong
    // to this x alone. Where the formula is undefined (bDomain set) y is NaN; a failed
    // formula yields NaN with bDomain set at every x.
    FormulaValue Eval(double x);

    // Eval of every x in order, through the batch evaluator.
    std::vector<FormulaValue> Eval(std::span<const double> x);

  private:
    int16_t Compile(std::string_view text, const Parameters& parameters);
    void EvalBlock(std::span<const double> x, std::span<FormulaValue> out);

    std::array<double, kZahlSize> zahl_{};
    std::array<double, kConstCount> konst_{};
    std::array<Vello_data, kRecords> records_{};
    std::array<parameter_data, kParameterCount> parameters_{};
    std::array<char, kStrSize> notation_{};
    std::array<char, kErrorTextSize> text_{};
    int16_t code_ = 0;
    std::shared_ptr<const ov_prepared> prepared_; // null: the records are evaluated
};

} // namespace orvida
