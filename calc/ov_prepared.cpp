// The prepared handle: a structure decoded once into the program, and machine code made
// from it where the machine allows. One x runs the code, or the program's interpreter;
// arrays run the code once per x, or the block evaluator. Everything a handle holds is
// written by ov_Prepare and only read afterwards.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "calc/jit/ov_jit.h"
#include "calc/ov_calc.h"
#include "calc/ov_calc_block.h"
#include "calc/ov_prepared.h"
#include "calc/ov_program.h"
#include "calc/vector/ov_vector_math.h"
#include "platform/ov_alloc.h"
#include "platform/ov_cache.h"
#include "structure/ov_vello_function.h"

struct ov_prepared {
    double halfPi;
    double konst[kConstCount]; // for structures evaluated as records
    bool bProgram;             // the structure is the program; else records, a copy
    bool bQuiet;               // no step can reach the math library's reports
    bool bVector;              // vector math: ovm_SleefCalls in every path of the program
    ovj_Code code;             // entry null without machine code
    int32_t nRecords;          // the copy's records, end marker included
    Vello_data* records;
    ovp_Program program;
};

namespace {

// The program's interpreter at one x: the steps of ov_CalcX in its order, each
// accumulator in its row, with the quiet calls C.
template <class C> double op_Run(const ovp_Program& p, double x, double halfPi, ovc::Flags& f) {
    double row[kProgramSteps + 1];
    double v = 0.0; // the holder, as the evaluator's operand starts
    for (int i = 0; i < p.count; ++i) {
        const ovp_Step& s = p.step[i];
        const bool bValue = s.source != kFromX;
        const double a = s.source == kFromX ? x : s.source == kFromValue ? s.value : row[s.source];
        if (bValue) v = a;
        ovc::Raise(vello::ApplyFunction<C>(s.of, a, halfPi, v), f);
        if (s.target < 0) continue;
        double& t = row[s.target];
        if (s.first) t = 0.0;
        ovc::Combine<C>(s.op, t, v, f);
    }
    return p.bEndWritten ? row[kEndRow] : 0.0;
}

// ov_CalcX on a copy of the records as they were prepared, so that the handle stays
// unchanged. The copy lies on the stack up to the program's size.
double op_Records(const ov_prepared* h, double x, int16_t* bDomain, int16_t* bPaint,
                  const ovc::Host& host) {
    Vello_data local[kProgramSteps + 1];
    Vello_data* s = local;
    if (h->nRecords > kProgramSteps + 1) {
        s = static_cast<Vello_data*>(
            plat::ov_alloc(sizeof(Vello_data) * static_cast<std::size_t>(h->nRecords)));
        if (s == nullptr) { // no room to evaluate: an undefined point
            *bDomain = 1;
            *bPaint = 0;
            return 0.0;
        }
    }
    std::memcpy(s, h->records, sizeof(Vello_data) * static_cast<std::size_t>(h->nRecords));
    double y = 0.0;
    ovc::CalcX(s, x, &y, bDomain, bPaint, h->konst, host);
    if (s != local) plat::ov_free(s);
    return y;
}

int32_t op_Count(const Vello_data* Struktur) {
    return vello::EndMarker(Struktur) + 1;
}

// One x without machine code: the program's interpreter, or the records'.
[[gnu::noinline]] void op_Interpret(const ov_prepared* h, double x, double* y, int16_t* bDomain,
                                    int16_t* bPaint, const ovc::Host& host) {
    if (!h->bProgram) {
        *y = op_Records(h, x, bDomain, bPaint, host);
        return;
    }
    ovc::Flags f;
    *y = h->bVector ? op_Run<ovm_SleefCalls>(h->program, x, h->halfPi, f)
                    : op_Run<mathlib::LibmCalls>(h->program, x, h->halfPi, f);
    ovc::Settle(f, *y, *host.reported, *host.ext, bDomain, bPaint);
}

// One x, by the code or the interpreter.
inline void op_One(const ov_prepared* h, double x, double* y, int16_t* bDomain, int16_t* bPaint,
                   const ovc::Host& host) {
    if (const ovj_Entry entry = h->code.entry) {
        entry(x, y, bDomain, bPaint, &host);
        return;
    }
    op_Interpret(h, x, y, bDomain, bPaint, host);
}

// The block evaluator with the handle's quiet calls.
bool op_Blocks(const ov_prepared* h, const double* x, double* y, int16_t* bDomain, int16_t* bPaint,
               int32_t n, const ovc::Host& host) {
    if (h->bVector)
        return cxs_Program<ovm_SleefCalls>(h->program, x, y, bDomain, bPaint, n, h->halfPi, host);
    return cxs_Program(h->program, x, y, bDomain, bPaint, n, h->halfPi, host);
}

// The array: the lanes where no step can raise a flag, the block evaluator, or one x after
// the other. A sticky report marks every later x, as the calls one by one do.
void op_Array(const ov_prepared* h, const double* x, double* y, int16_t* bDomain, int16_t* bPaint,
              int32_t n, const ovc::Host& host) {
    if (n <= 0) return;
    int32_t j = 0;
    if (h->code.lanes != nullptr && cxs_Separate(x, y, bDomain, bPaint, n)) {
        // No step can raise a flag or reach the math library's reports: every bDomain is
        // what the reported flag says, or that y is not a number, no bPaint.
        bool bNaN = false;
        const bool bStream = plat::ov_BeyondCache(2 * sizeof(double) * static_cast<std::size_t>(n));
        j = op_Lanes(h, x, y, n, &bNaN, bStream);
        const auto flags = sizeof(int16_t) * static_cast<std::size_t>(j);
        if (*host.reported != 0) {
            std::fill_n(bDomain, j, int16_t{1});
        } else if (bNaN) {
            for (int32_t k = 0; k < j; ++k)
                bDomain[k] = static_cast<int16_t>(y[k] != y[k]);
        } else {
            plat::ov_Clear(bDomain, flags, bStream);
        }
        plat::ov_Clear(bPaint, flags, bStream);
        if (bStream) plat::ov_PastDone();
    }
    // Without lanes, and from where they stopped, the block evaluator, which pays its
    // dispatch once per block: as fast as one call of the code per x or faster (measured
    // in bench/).
    if (j < n && h->bProgram && op_Blocks(h, x + j, y + j, bDomain + j, bPaint + j, n - j, host))
        return;
    for (; j < n; ++j) {
        if (!host.bSticky) *host.reported = 0;
        if (host.capture != nullptr) host.capture->at(j);
        op_One(h, x[j], &y[j], &bDomain[j], &bPaint[j], host);
    }
}

} // namespace

int16_t ov_Prepare(const Vello_data* Struktur, const double* Konstanten, ov_prepared** handle) {
    return ov_PrepareWith(Struktur, Konstanten, 0, handle);
}

int16_t ov_VectorMathAvailable(void) {
    return ovm_Machine() != nullptr ? 1 : 0;
}

int16_t ov_PrepareWith(const Vello_data* Struktur, const double* Konstanten, int32_t nOptions,
                       ov_prepared** handle) {
    const bool bVector = (nOptions & OV_PREPARE_VECTOR_MATH) != 0;
    if ((nOptions & ~OV_PREPARE_VECTOR_MATH) != 0 || (bVector && ovm_Machine() == nullptr))
        return kErrPrepareOption;
    auto* h = static_cast<ov_prepared*>(plat::ov_alloc(sizeof(ov_prepared)));
    if (h == nullptr) return kErrMemory;
    h->bVector = bVector;
    h->halfPi = Konstanten[kConstPi] * 0.5;
    std::memcpy(h->konst, Konstanten, sizeof h->konst);
    h->code = {};
    h->records = nullptr;
    h->nRecords = 0;
    h->bProgram =
        cb_Compile(Struktur, h->program, bVector ? ovm_Machine()->pow : &mathlib::LibmCalls::pow);
    h->bQuiet = h->bProgram && h->program.firstHook == h->program.count;
    if (!h->bProgram) {
        h->nRecords = op_Count(Struktur);
        const std::size_t bytes = sizeof(Vello_data) * static_cast<std::size_t>(h->nRecords);
        h->records = static_cast<Vello_data*>(plat::ov_alloc(bytes));
        if (h->records == nullptr) {
            plat::ov_free(h);
            return kErrMemory;
        }
        std::memcpy(h->records, Struktur, bytes);
    } else if (ovj_Wanted()) {
        try {
            const ovm_Kernels* calls = bVector ? ovm_Machine() : nullptr;
            if (!ovj_Generate(h->program, h->halfPi, calls, ovj_LaneWidth(), h->code)) h->code = {};
        } catch (const std::bad_alloc&) { // the generator's own tables: interpret
            h->code = {};
        }
    }
    *handle = h;
    return 0;
}

void ov_CalcXp(const ov_prepared* handle, double x, double* y, ovc_bool bFlag) {
    // Machine code is called straight on, so that nothing stands between the host and it.
    if (const ovj_Entry entry = handle->code.entry) {
        entry(x, y, bFlag.bDomain, bFlag.bPaint, &ovc::kGlobalHost);
        return;
    }
    op_Interpret(handle, x, y, bFlag.bDomain, bFlag.bPaint, ovc::kGlobalHost);
}

double ov_ValueXp(const ov_prepared* handle, double x) {
    double y = 0.0;
    int16_t bDomain = 0, bPaint = 0;
    ov_EvalXp(handle, x, &y, {&bDomain, &bPaint}, nullptr);
    return bDomain != 0 ? std::numeric_limits<double>::quiet_NaN() : y;
}

void ov_CalcXsp(const ov_prepared* handle, const double* x, double* y, int16_t* bDomain,
                int16_t* bPaint, int32_t n) {
    op_Array(handle, x, y, bDomain, bPaint, n, ovc::kGlobalHost);
}

void ov_EvalXp(const ov_prepared* handle, double x, double* y, ovc_bool bFlag,
               ov_math_error* errors) {
    // Where nothing can report, there is nothing to capture: a flag of the call's own
    // stands for the reported one.
    if (handle->bQuiet) {
        int16_t reported = 0;
        op_One(handle, x, y, bFlag.bDomain, bFlag.bPaint, {&reported, &bExtPaint, false, nullptr});
        return;
    }
    mathlib::ErrorCapture capture;
    op_One(handle, x, y, bFlag.bDomain, bFlag.bPaint,
           {capture.reported(), &bExtPaint, false, &capture});
    capture.AddTo(errors);
}

void ov_EvalXsp(const ov_prepared* handle, const double* x, double* y, int16_t* bDomain,
                int16_t* bPaint, int32_t n, ov_math_error* errors) {
    mathlib::ErrorCapture capture;
    op_Array(handle, x, y, bDomain, bPaint, n, {capture.reported(), &bExtPaint, false, &capture});
    capture.AddTo(errors);
}

int32_t op_Lanes(const ov_prepared* handle, const double* x, double* y, int32_t n, bool* bNaN,
                 bool bStream) {
    const ovj_Code& code = handle->code;
    *bNaN = false;
    if (code.lanes == nullptr || n < code.width) return 0;
    const auto xs = reinterpret_cast<std::uintptr_t>(x), ys = reinterpret_cast<std::uintptr_t>(y);
    const std::uintptr_t bytes = sizeof(double) * static_cast<std::uintptr_t>(n);
    if (x != y && xs < ys + bytes && ys < xs + bytes) return 0;
    // Streamed stores need y aligned to a block: the first block stored as usual covers the
    // x before it, which are evaluated again, alike, unless y has overwritten them.
    const auto block = static_cast<std::uintptr_t>(code.width) * sizeof(double);
    const auto head = static_cast<int32_t>((block - ys % block) % block / sizeof(double));
    if (ys % sizeof(double) != 0 || (head != 0 && x == y) || n - head < code.width) bStream = false;
    int32_t from = 0;
    int32_t nan = 0;
    if (bStream && head != 0) {
        if (code.lanes(x, y, 1, 0, &nan) < 1) return 0;
        *bNaN = nan != 0;
        from = head;
    }
    const int32_t blocks = (n - from) / code.width;
    const auto done =
        static_cast<int32_t>(code.lanes(x + from, y + from, blocks, bStream ? 1 : 0, &nan));
    *bNaN |= nan != 0;
    return from + done * code.width;
}

int16_t ov_PreparedIsNative(const ov_prepared* handle) {
    return handle->code.entry != nullptr ? 1 : 0;
}

void ov_ReleasePrepared(ov_prepared* handle) {
    if (handle == nullptr) return;
    ovj_Release(handle->code);
    plat::ov_free(handle->records);
    plat::ov_free(handle);
}
