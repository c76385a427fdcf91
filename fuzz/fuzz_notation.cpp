// Any text straight into the structure builder, with a capacity of 1 to 64 records taken
// from the first byte, and on through parameters, sort, evaluation and the optimiser:
// nothing may be read or written out of bounds, and every failure is one of its codes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "fuzz/fuzz_common.h"
#include "notation/ov_kora.h"
#include "structure/ov_vello.h"

namespace {

using fuzz::Fail;

constexpr double kXs[] = {-2.5, -1.0, 0.0, 0.5, 1.0, 3.0};
constexpr int kMaxText = 300; // beyond the 255 characters a notation may have

void SetParameters(Vello_data* s) {
    parameter_data p[kParameterCount] = {};
    for (int k = 0; k < kParameterCount; ++k)
        p[k].value = 0.5 * (k + 1) - 1.0;
    GetParameter(s, p);
    SetParameter(s, p);
}

void Evaluate(Vello_data* s, int capacity, const double* konst) {
    const std::vector<Vello_data> rest = fuzz::Snapshot(s, capacity);
    for (double x : kXs)
        fuzz::Evaluate(s, rest, x, konst);
    fuzz::ExpectBatchAsSingle(s, rest, kXs, konst);
    fuzz::ExpectPreparedAsEvaluator(s, rest, kXs, konst);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxText + 1) return 0;
    const int16_t capacity = static_cast<int16_t>(1 + data[0] % 64);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::array<double, kZahlSize> zahl{};
    std::array<double, kConstCount> konst{};
    InitConst(zahl.data(), konst.data());
    for (int k = 1; k < kZahlSize; ++k)
        zahl[k] = 0.25 * k - 3.0;
    // Exactly the capacity, so that the sanitizer sees a record written past it.
    std::vector<Vello_data> var(static_cast<std::size_t>(capacity));
    Vello_data* s = var.data();
    const int16_t rc = StrToStruct(s, capacity, text.c_str(), zahl.data());
    if (rc != 0) {
        fuzz::ExpectCode(rc, "StrToStruct",
                         {{52, 52}, {60, 60}, {70, 70}, {80, 80}, {82, 85}, {87, 87}});
        return 0;
    }
    fuzz::ExpectTree(s, capacity, "build");
    SetParameters(s);
    if (int16_t r = SortStruct(s)) Fail("SortStruct gives %d", r);
    fuzz::ExpectTree(s, capacity, "sort");
    Evaluate(s, capacity, konst.data());
    if (fuzz::Optimise(s, capacity, konst.data()) > 0) return 0;
    fuzz::ExpectTree(s, capacity, "optimiser");
    Evaluate(s, capacity, konst.data());
    return 0;
}
