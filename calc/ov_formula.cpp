#include "calc/ov_formula.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "calc/ov_calc_step.h"
#include "calc/ov_prepared.h"
#include "platform/ov_cache.h"
#include "platform/ov_mathlib.h"
#include "platform/ov_workers.h"
#include "structure/ov_vello_trace.h"

namespace orvida {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where the formula is undefined y is NaN, not whatever the evaluation left there. The
// evaluation flags a y that is not a number (inf - inf, 0 * inf, a NaN x) itself.
FormulaValue fm_Value(double y, int16_t bDomain, int16_t bPaint) {
    const bool bUndefined = bDomain != 0;
    return {bUndefined ? kNaN : y, bUndefined, bPaint != 0};
}

// x values per call of the quiet batch; its flags go through arrays of this size.
constexpr std::size_t kBlock = 2048;

// An explicit count is followed down to kLeastPerThread x a thread; an automatic one takes
// all cores from the formula's AutoFrom() x on.
constexpr std::size_t kLeastPerThread = 256;
constexpr int kMostThreads = 256;

std::size_t fm_Threads(int threads, std::size_t n, std::size_t autoFrom) {
    if (threads == 1 || n < 2 * kLeastPerThread) return 1;
    if (threads <= 0 && n < autoFrom) return 1;
    const std::size_t want = threads <= 0 ? plat::Cores() : static_cast<std::size_t>(threads);
    return std::min({want, static_cast<std::size_t>(kMostThreads), n / kLeastPerThread});
}

// The parts of a call on threads threads: several a thread, so that a thread that a busy
// machine slows takes fewer of them, each at least kLeastPart x where x allow it, so that
// taking one costs little beside its work.
constexpr std::size_t kPartsPerThread = 8;
constexpr std::size_t kLeastPart = 16384;

std::size_t fm_Parts(std::size_t threads, std::size_t n) {
    return std::max(threads, std::min(threads * kPartsPerThread, n / kLeastPart));
}

bool fm_AnyFlag(const int16_t* d, std::size_t m) {
    int any = 0;
    for (std::size_t j = 0; j < m; ++j)
        any |= d[j];
    return any != 0;
}

// A block's results as the front gives them: NaN where undefined, the flags as bools
// where the caller wants them. Loops of their own, so that each one runs straight. The
// evaluation has flagged every y that is not a number already.
void fm_Settle(double* y, const int16_t* d, const int16_t* q, std::size_t m, bool* bDomain,
               bool* bPaint) {
    // Most blocks are defined throughout: passes without a store find out.
    const bool bFlagged = fm_AnyFlag(d, m);
    if (bFlagged)
        for (std::size_t j = 0; j < m; ++j)
            if (d[j] != 0) y[j] = kNaN;
    if (bDomain != nullptr)
        for (std::size_t j = 0; j < m; ++j)
            bDomain[j] = d[j] != 0;
    if (bPaint != nullptr)
        for (std::size_t j = 0; j < m; ++j)
            bPaint[j] = q[j] != 0;
}

// The same for lanes that no step can flag, which tell whether some y is NaN: undefined
// where y is NaN, never a pole.
void fm_SettleLanes(const double* y, std::size_t m, bool bNaN, bool* bDomain, bool* bPaint,
                    bool bStream) {
    if (bDomain != nullptr) {
        if (bNaN) {
            for (std::size_t j = 0; j < m; ++j)
                bDomain[j] = y[j] != y[j];
        } else {
            plat::ov_Clear(bDomain, m * sizeof(bool), bStream);
        }
    }
    if (bPaint != nullptr) plat::ov_Clear(bPaint, m * sizeof(bool), bStream);
}

// What an x of the records costs, in x of the cheapest formulas: the weight of each
// record's function, and a real power, which is a call into the math library as well.
std::size_t fm_Weight(std::span<const Vello_data> records) {
    std::size_t weight = 1;
    for (const Vello_data& r : records) {
        weight += vello::FunctionOf(r.of).weight;
        if (r.op == kOpPow) weight += vello::kLibraryCallWeight;
    }
    return weight;
}

} // namespace

std::string MathErrorText(const MathErrors& errors) {
    char line[kErrorTextSize];
    ov_MathErrorText(line, sizeof line, &errors);
    return line;
}

Formula::Formula(std::string_view text, const Parameters& parameters, Options options)
    : values_(parameters), options_(options) {
    text = text.substr(
        0, std::min({text.size(), text.find('\0'), static_cast<std::size_t>(kTypedMaxBytes)}));
    std::copy(text.begin(), text.end(), typed_.begin());
    reading_ = ReadNames(text, {.strict = options.strict, .cp437 = options.cp437});
    if (reading_.code != 0) {
        // Too long as typed: refused as the translator marks it, at the first character
        // beyond the 255; grown too long by the reading: at the typed piece that did not
        // fit, since the translator would cut the read text short without a word.
        const bool bTyped = reading_.typedSize > kStrMaxLen;
        Fail(reading_.code, bTyped ? ov_StageName(1) : "ReadNames");
        position_ = reading_.where.start;
        length_ = reading_.where.length;
        if (!bTyped && !options_.strict)
            hint_ = NameHint(this->text(), reading_, code_, reading_.where, 0);
        return;
    }
    InitConst(zahl_.data(), konst_.data());
    // Building is quiet as well: a math error while folding constants is not printed,
    // and bDomainGLOBAL stays as the host left it.
    mathlib::ErrorCapture quiet;
    if (Translate() != 0) return;
    Build();
}

void Formula::Fail(int16_t code, const char* stage) {
    code_ = code;
    stage_ = stage;
    position_ = -1;
    length_ = 0;
    hint_ = {};
    nRecords_ = 0;
    prepared_.reset();
    ov_StrErrorText(text_.data(), static_cast<int16_t>(text_.size()), code_);
}

// The place of a refusal in the read text as the typed text has it, and the hint for it.
void Formula::FailAt(ov_text_span read, char parameter) {
    const ov_text_span typed = TypedPlace(reading_, read);
    position_ = typed.start;
    length_ = typed.length;
    if (!options_.strict) hint_ = NameHint(text(), reading_, code_, typed, parameter);
}

int16_t Formula::Translate() {
    ov_translate_info info;
    const int16_t r = ov_TranslateStringAt(notation_.data(), reading_.text.data(), zahl_.data(),
                                           konst_.data(), &info);
    if (r != 0) {
        Fail(r, ov_StageName(info.stage));
        FailAt(info.where);
        return r;
    }
    std::copy(std::begin(info.origin), std::end(info.origin), origin_.begin());
    return 0;
}

void Formula::Build() {
    code_ = 0;
    stage_ = "";
    position_ = -1;
    length_ = 0;
    hint_ = {};
    text_[0] = '\0';
    nRecords_ = 0;
    prepared_.reset();
    if (Structure() != 0) return;
    Prepare();
}

int16_t Formula::Structure() {
    // Each record's place in the notation, so that a refusal of the optimiser points into
    // the typed text.
    std::array<int16_t, kRecords> at{};
    vello::Origins origin(at.data(), kRecords);
    if (int16_t r =
            vello::StrToStruct(records_.data(), kRecords, notation_.data(), zahl_.data(), origin)) {
        Fail(r, "StrToStruct");
        return r;
    }
    GetParameter(records_.data(), parameters_.data());
    if (int16_t r = RefuseUnset()) return r;
    for (int k = 0; k < kParameterCount; ++k)
        parameters_[k].value = values_[k].value_or(0.0);
    ::SetParameter(records_.data(), parameters_.data());
    if (int16_t r = vello::SortStruct(records_.data(), origin)) {
        Fail(r, "SortStruct");
        return r;
    }
    if (options_.optimise) {
        if (int16_t r = vello::OptimizeStruct(records_.data(), kRecords, konst_.data(), origin)) {
            Fail(r, "OptimizeStruct");
            FailAt(ov_TypedSpan(reading_.text.data(), notation_.data(), origin_.data(),
                                origin.failed()));
            return r;
        }
    }
    nRecords_ = static_cast<int16_t>(vello::EndMarker(records_.data()) + 1);
    autoFrom_ = std::max(2 * kLeastPerThread, kAutoAllCores / fm_Weight(records()));
    return 0;
}

// A parameter the formula uses but was given no value for: refused, with the letter in
// the message; an e right after a digit was most likely meant as the exponent mark.
int16_t Formula::RefuseUnset() {
    if (options_.unsetIsZero) return 0;
    for (int k = 0; k < kParameterCount; ++k) {
        if (parameters_[k].flag == 0 || values_[k].has_value()) continue;
        Fail(kErrUnsetParameter, "Formula");
        const char letter = static_cast<char>('a' + k);
        const int at = ov_ParameterAt(notation_.data(), static_cast<int16_t>(k + 1));
        const ov_text_span read = {at >= 0 ? origin_[static_cast<std::size_t>(at)] : int16_t{-1},
                                   at >= 0 ? int16_t{1} : int16_t{0}};
        FailAt(read, letter);
        const bool bExponent =
            letter == 'e' && read.start > 0 &&
            IsCharDigit(static_cast<unsigned char>(reading_.text[read.start - 1]));
        std::snprintf(text_.data(), text_.size(),
                      bExponent ? "Error: %04Xh PARAMETER. Parameter %c has no value; for a "
                                  "power of ten write E, as in 1E3.\n"
                                : "Error: %04Xh PARAMETER. Parameter %c has no value.\n",
                      static_cast<unsigned>(kErrUnsetParameter), letter);
        return code_;
    }
    return 0;
}

void Formula::Prepare() {
    // Without a handle (no memory for it) the records serve, with the same results; not
    // with vector math, which only a handle computes.
    const int32_t options = options_.vectorMath ? OV_PREPARE_VECTOR_MATH : 0;
    ov_prepared* h = nullptr;
    if (const int16_t r = ov_PrepareWith(records_.data(), konst_.data(), options, &h)) {
        if (options != 0) Fail(r, "ov_PrepareWith");
        return;
    }
    try {
        prepared_ = std::shared_ptr<const ov_prepared>(h, ov_ReleasePrepared);
    } catch (const std::bad_alloc&) {
        ov_ReleasePrepared(h);
        if (options != 0) Fail(kErrMemory, "ov_PrepareWith");
    }
}

FormulaError Formula::error() const {
    return {code_,   std::string_view(text_.data()), position_,
            length_, std::string_view(stage_),       hint_};
}

std::string_view Formula::text() const {
    return std::string_view(typed_.data());
}

std::string_view Formula::read() const {
    return std::string_view(reading_.text.data());
}

std::string_view Formula::note() const {
    if (!ok() || options_.strict) return {};
    return NameNote(text(), uses(4));
}

std::string_view Formula::notation() const {
    return std::string_view(notation_.data());
}

bool Formula::uses(int k) const {
    if (k < 0 || k >= kParameterCount || notation_[0] == '\0') return false;
    return ov_ParameterAt(notation_.data(), static_cast<int16_t>(k + 1)) >= 0;
}

bool Formula::SetParameter(int k, double value) {
    if (k < 0 || k >= kParameterCount) return false;
    values_[static_cast<std::size_t>(k)] = value;
    // A formula that never translated has nothing to build.
    if (notation_[0] == '\0') return true;
    mathlib::ErrorCapture quiet;
    Build();
    return true;
}

std::span<const Vello_data> Formula::records() const {
    return std::span<const Vello_data>(records_.data(), static_cast<std::size_t>(nRecords_));
}

FormulaValue Formula::Eval(double x, MathErrors* errors) const {
    // One x goes straight to the handle's entry: the array path pays for blocks.
    if (prepared_) {
        double y = 0.0;
        int16_t d = 0;
        int16_t q = 0;
        ov_EvalXp(prepared_.get(), x, &y, {&d, &q}, errors);
        return fm_Value(y, d, q);
    }
    FormulaValue v;
    EvalRange(&x, &v.y, &v.bDomain, &v.bPaint, 1, errors);
    return v;
}

double Formula::operator()(double x) const {
    if (prepared_) return ov_ValueXp(prepared_.get(), x);
    return Eval(x).y;
}

std::vector<FormulaValue> Formula::Eval(std::span<const double> x, int threads) const {
    std::vector<double> y(x.size());
    std::unique_ptr<bool[]> flags(new bool[2 * x.size() + 1]);
    Eval(x, y, std::span(flags.get(), x.size()), std::span(flags.get() + x.size(), x.size()),
         threads);
    std::vector<FormulaValue> out(x.size());
    for (std::size_t j = 0; j < x.size(); ++j)
        out[j] = {y[j], flags[j], flags[x.size() + j]};
    return out;
}

bool Formula::Eval(std::span<const double> x, std::span<double> y, std::span<bool> bDomain,
                   std::span<bool> bPaint, int threads, MathErrors* errors) const {
    const std::size_t n = x.size();
    if (y.size() != n || (!bDomain.empty() && bDomain.size() != n) ||
        (!bPaint.empty() && bPaint.size() != n))
        return false;
    const std::size_t team = fm_Threads(threads, n, autoFrom_);
    bool* const d = bDomain.empty() ? nullptr : bDomain.data();
    bool* const p = bPaint.empty() ? nullptr : bPaint.data();
    // y of arrays beyond the last-level cache goes past it, on every thread.
    const bool bStream = plat::ov_BeyondCache(2 * sizeof(double) * n);
    if (team == 1) {
        EvalRange(x.data(), y.data(), d, p, n, errors, bStream);
        return true;
    }
    // Each part is a run of x of its own; every x is evaluated on its own, so the split
    // cannot change a value or a flag.
    const std::size_t parts = fm_Parts(team, n);
    std::vector<MathErrors> found(parts, MathErrors{});
    auto part = [&](std::size_t k) {
        const std::size_t from = n * k / parts;
        const std::size_t to = n * (k + 1) / parts;
        EvalRange(x.data() + from, y.data() + from, d != nullptr ? d + from : nullptr,
                  p != nullptr ? p + from : nullptr, to - from, &found[k], bStream);
    };
    plat::RunParts(team, parts, part);
    if (errors != nullptr)
        for (const MathErrors& e : found)
            mathlib::AddErrors(errors, e);
    return true;
}

// n x from x on, block by block; bDomain and bPaint may be null.
void Formula::EvalRange(const double* x, double* y, bool* bDomain, bool* bPaint, std::size_t n,
                        MathErrors* errors, bool bStream) const {
    if (!ok()) {
        std::fill_n(y, n, kNaN);
        if (bDomain != nullptr) std::fill_n(bDomain, n, true);
        if (bPaint != nullptr) std::fill_n(bPaint, n, false);
        return;
    }
    int16_t d[kBlock];
    int16_t q[kBlock];
    MathErrors found{};
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = std::min(kBlock, n - i);
        bool* const bd = bDomain != nullptr ? bDomain + i : nullptr;
        bool* const bp = bPaint != nullptr ? bPaint + i : nullptr;
        if (prepared_) {
            // Lanes that no step can flag are undefined only where y is NaN.
            bool bNaN = false;
            const auto lanes = static_cast<std::size_t>(
                op_Lanes(prepared_.get(), x + i, y + i, static_cast<int32_t>(m), &bNaN, bStream));
            if (lanes > 0) fm_SettleLanes(y + i, lanes, bNaN, bd, bp, bStream);
            if (lanes == m) continue;
            const std::size_t k = i + lanes;
            ov_EvalXsp(prepared_.get(), x + k, y + k, d, q, static_cast<int32_t>(m - lanes),
                       &found);
            fm_Settle(y + k, d, q, m - lanes, bd != nullptr ? bd + lanes : nullptr,
                      bp != nullptr ? bp + lanes : nullptr);
            continue;
        }
        // No handle: a copy of the records for each x, so that these stay untouched.
        std::array<Vello_data, kRecords> local;
        mathlib::ErrorCapture capture;
        for (std::size_t j = 0; j < m; ++j) {
            std::copy_n(records_.begin(), nRecords_, local.begin());
            *capture.reported() = 0;
            capture.at(static_cast<int64_t>(i + j));
            ovc::CalcX(local.data(), x[i + j], &y[i + j], &d[j], &q[j], konst_.data(),
                       {capture.reported(), &bExtPaint, false, &capture});
        }
        capture.AddTo(&found);
        fm_Settle(y + i, d, q, m, bd, bp);
    }
    if (bStream) plat::ov_PastDone(); // before the part is reported done
    mathlib::AddErrors(errors, found);
}

} // namespace orvida
