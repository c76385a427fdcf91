// The evaluators the benchmark compares: our chain, its prepared handle and, where their
// Debian packages were found, muParser and FParser. Each compiles one formula and evaluates it at
// x; the evaluation calls are inline so that no wrapper stands between the loop and the engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bench/ov_bench_limit.h"
#include "calc/ov_calc.h"
#include "structure/ov_vello.h"

#if OV_BENCH_HAVE_MUPARSER
#include <muParser.h>
#endif
#if OV_BENCH_HAVE_FPARSER
#include <fparser.hh>
#endif

namespace ovb {

inline constexpr int16_t kRecords = 64;

// Translate, build, sort, b = 2.2, optimise until a pass changes nothing; then ov_CalcX.
class Ours {
  public:
    Ours() { InitConst(zahl_.data(), konst_.data()); }

    // "" on success, else which step failed.
    std::string Compile(const char* typed);

    double Eval(double x) {
        double y = 0.0;
        ov_CalcX(var_.data(), x, &y, {&bDomain_, &bPaint_}, konst_.data());
        return y;
    }

    // Whether the last evaluation met an undefined point, by its flag or the math-error
    // hook's.
    bool Undefined() const { return bDomain_ != 0 || bDomainGLOBAL != 0; }
    int16_t Domain() const { return bDomain_; }
    int16_t Paint() const { return bPaint_; }

    Vello_data* Structure() { return var_.data(); }
    const double* Constants() const { return konst_.data(); }

  private:
    std::array<double, kConstCount> zahl_{};
    std::array<double, kConstCount> konst_{};
    std::array<Vello_data, kRecords> var_{};
    int16_t bDomain_ = 0;
    int16_t bPaint_ = 0;
};

// A prepared handle of an already compiled structure (ov_Prepare), evaluated by ov_CalcXp
// and ov_CalcXsp; released with the object.
class Handle {
  public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { ov_ReleasePrepared(h_); }

    // "" on success, else ov_Prepare's code.
    std::string Prepare(const Vello_data* structure, const double* konst);

    double Eval(double x) {
        double y = 0.0;
        ov_CalcXp(h_, x, &y, {&bDomain_, &bPaint_});
        return y;
    }
    void Eval(const double* x, double* y, int16_t* bDomain, int16_t* bPaint, int32_t n) {
        ov_CalcXsp(h_, x, y, bDomain, bPaint, n);
    }
    int16_t Domain() const { return bDomain_; }
    int16_t Paint() const { return bPaint_; }
    bool Native() const { return ov_PreparedIsNative(h_) != 0; }

  private:
    ov_prepared* h_ = nullptr;
    int16_t bDomain_ = 0;
    int16_t bPaint_ = 0;
};

#if OV_BENCH_HAVE_MUPARSER
// Our constants as muParser constants of the same names.
void DefineOurConstants(mu::Parser& p);

// One muParser evaluating at a scalar x.
class MuScalar {
  public:
    MuScalar() {
        DefineOurConstants(p_);
        p_.DefineVar("x", &x_);
    }
    // SetExpr and the first Eval, which parses; "" or muParser's message.
    std::string Compile(const std::string& expr);
    double Eval(double x) {
        x_ = x;
        return p_.Eval();
    }

  private:
    mu::Parser p_;
    double x_ = 0.0;
};

#if OV_BENCH_HAVE_MUPARSER_BULK
// One muParser in bulk mode: x is an array, read at the bulk index.
class MuBulk {
  public:
    explicit MuBulk(double* xs) {
        DefineOurConstants(p_);
        p_.DefineVar("x", xs);
    }
    std::string Compile(const std::string& expr);
    void Eval(double* ys, int n) { p_.Eval(ys, n); }

  private:
    mu::Parser p_;
};
#endif
#endif

#if OV_BENCH_HAVE_FPARSER
// FParser after Optimize(): Debian's build computes sin(x)*cos(x) wrongly without it, and
// the agreement check would stop the run.
class Fp {
  public:
    Fp();
    // Parse and Optimize; "" or FParser's message.
    std::string Compile(const std::string& expr);
    double Eval(double x) { return p_.Eval(&x); }
    bool Failed() const { return p_.EvalError() != 0; }

  private:
    FunctionParser p_;
};
#endif

} // namespace ovb
