#include "calc/ov_formula.h"

#include <algorithm>
#include <limits>
#include <new>

namespace orvida {

namespace {

constexpr FormulaValue kUndefined{std::numeric_limits<double>::quiet_NaN(), true, false};

// Where the formula is undefined y is NaN, not whatever the evaluation left there.
FormulaValue fm_Value(double y, int16_t bDomain, int16_t bPaint) {
    if (bDomain != 0) return {std::numeric_limits<double>::quiet_NaN(), true, bPaint != 0};
    return {y, false, bPaint != 0};
}

// x values per call of the batch evaluator; its results go through arrays of this size.
constexpr std::size_t kBlock = 256;

} // namespace

Formula::Formula(std::string_view text, const Parameters& parameters) {
    InitConst(zahl_.data(), konst_.data());
    code_ = Compile(text, parameters);
    if (code_ != 0) {
        ov_StrErrorText(text_.data(), static_cast<int16_t>(text_.size()), code_);
        return;
    }
    // Without a handle (no memory for it) the records serve, with the same results.
    ov_prepared* h = nullptr;
    if (ov_Prepare(records_.data(), konst_.data(), &h) != 0) return;
    try {
        prepared_ = std::shared_ptr<const ov_prepared>(h, ov_ReleasePrepared);
    } catch (const std::bad_alloc&) {
        ov_ReleasePrepared(h);
    }
}

int16_t Formula::Compile(std::string_view text, const Parameters& parameters) {
    // A longer text would be cut short by the translator without a word.
    if (text.size() > static_cast<std::size_t>(kStrMaxLen)) return kErrLength;
    std::array<char, kStrSize> typed{};
    std::copy(text.begin(), text.end(), typed.begin());

    if (int16_t r = ov_TranslateString(notation_.data(), typed.data(), zahl_.data(), konst_.data()))
        return r;
    if (int16_t r = StrToStruct(records_.data(), kRecords, notation_.data(), zahl_.data()))
        return r;
    GetParameter(records_.data(), parameters_.data());
    for (int k = 0; k < kParameterCount; ++k)
        parameters_[k].value = parameters[k];
    SetParameter(records_.data(), parameters_.data());
    if (int16_t r = SortStruct(records_.data())) return r;
    return OptimizeStruct(records_.data(), kRecords, konst_.data());
}

FormulaError Formula::error() const {
    return {code_, std::string_view(text_.data())};
}

std::string_view Formula::notation() const {
    return std::string_view(notation_.data());
}

FormulaValue Formula::Eval(double x) {
    if (!ok()) return kUndefined;
    double y = 0.0;
    int16_t bDomain = 0;
    int16_t bPaint = 0;
    bDomainGLOBAL = 0;
    if (prepared_)
        ov_CalcXp(prepared_.get(), x, &y, ovc_bool{&bDomain, &bPaint});
    else
        ov_CalcX(records_.data(), x, &y, ovc_bool{&bDomain, &bPaint}, konst_.data());
    return fm_Value(y, bDomain, bPaint);
}

std::vector<FormulaValue> Formula::Eval(std::span<const double> x) {
    std::vector<FormulaValue> out(x.size(), kUndefined);
    if (!ok()) return out;
    for (std::size_t i = 0; i < x.size(); i += kBlock) {
        const std::size_t n = std::min(kBlock, x.size() - i);
        EvalBlock(x.subspan(i, n), std::span(out).subspan(i, n));
    }
    return out;
}

void Formula::EvalBlock(std::span<const double> x, std::span<FormulaValue> out) {
    std::array<double, kBlock> y;
    std::array<int16_t, kBlock> bDomain;
    std::array<int16_t, kBlock> bPaint;
    bDomainGLOBAL = 0;
    const auto n = static_cast<int32_t>(x.size());
    if (prepared_)
        ov_CalcXsp(prepared_.get(), x.data(), y.data(), bDomain.data(), bPaint.data(), n);
    else
        ov_CalcXs(records_.data(), x.data(), y.data(), bDomain.data(), bPaint.data(), n,
                  konst_.data());
    // A math error marks every later x of the block: those x are evaluated one by one,
    // each on its own, as Eval does.
    if (bDomainGLOBAL != 0) {
        for (std::size_t j = 0; j < x.size(); ++j)
            out[j] = Eval(x[j]);
        return;
    }
    for (std::size_t j = 0; j < x.size(); ++j)
        out[j] = fm_Value(y[j], bDomain[j], bPaint[j]);
}

} // namespace orvida
