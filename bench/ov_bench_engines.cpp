/*
 * Brings one formula into the form each engine evaluates. Every compile step reports by string,
 * empty for success, so a caller can stop at the first message. Ours::Compile leaves the structure
 * and constants that Handle::Prepare then takes, so it has to run first.
 */
#include "bench/ov_bench_engines.h"

#include "notation/ov_kora.h"

namespace ovb {

std::string Ours::Compile(const char* typed) {
    char notation[kStrSize];
    if (TranslateString(notation, typed, zahl_.data(), konst_.data(), 0) != 0)
        return "does not translate";
    if (int16_t r = StrToStruct(var_.data(), kRecords, notation, zahl_.data()))
        return "does not build (" + std::to_string(r) + ")";
    if (SortStruct(var_.data()) != 0) return "does not sort";
    parameter_data parameter[kParameterCount] = {};
    // Set before OptimizeStruct, so that the optimiser works on a structure that already has b in
    // it.
    parameter[1].value = kB;
    GetParameter(var_.data(), parameter);
    SetParameter(var_.data(), parameter);
    if (int16_t r = OptimizeStruct(var_.data(), kRecords, konst_.data()))
        return "does not optimise (" + std::to_string(r) + ")";
    return "";
}

std::string Handle::Prepare(const Vello_data* structure, const double* konst) {
    ov_ReleasePrepared(h_);
    // Cleared at once, so that the destructor cannot release the old handle again if ov_Prepare
    // fails without storing one.
    h_ = nullptr;
    if (int16_t r = ov_Prepare(structure, konst, &h_))
        return "ov_Prepare fails (" + std::to_string(r) + ")";
    return "";
}

#if OV_BENCH_HAVE_MUPARSER
void DefineOurConstants(mu::Parser& p) {
    p.DefineConst("b", kB);
    p.DefineConst("c10", kE);
    p.DefineConst("c11", kPi);
}

namespace {

// SetExpr and the first Eval, which is where muParser builds its bytecode.
std::string MuCompile(mu::Parser& p, const std::string& expr) {
    try {
        p.SetExpr(expr);
        p.Eval();
    } catch (const mu::Parser::exception_type& e) {
        return e.GetMsg();
    }
    return "";
}

} // namespace

std::string MuScalar::Compile(const std::string& expr) {
    return MuCompile(p_, expr);
}

#if OV_BENCH_HAVE_MUPARSER_BULK
std::string MuBulk::Compile(const std::string& expr) {
    return MuCompile(p_, expr);
}
#endif
#endif

#if OV_BENCH_HAVE_FPARSER
Fp::Fp() {
    p_.AddConstant("b", kB);
    p_.AddConstant("c10", kE);
    p_.AddConstant("c11", kPi);
}

std::string Fp::Compile(const std::string& expr) {
    // Parse gives -1 for success, otherwise the position of the error, so 0 is a failure too.
    if (p_.Parse(expr, "x") >= 0) return p_.ErrorMsg();
    p_.Optimize();
    return "";
}
#endif

} // namespace ovb
