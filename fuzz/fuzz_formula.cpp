// Any typed text, at most 255 bytes, through the whole pipeline: translate, check the
// notation, build, set parameters, sort, evaluate, optimise, evaluate again, batch and
// both plotters. Values are held against the reference reading of the typed text.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calc/ov_calc.h"
#include "calc/ov_formula_names.h"
#include "fuzz/fuzz_common.h"
#include "notation/ov_kora.h"
#include "platform/ov_canvas_record.h"
#include "structure/ov_vello.h"
#include "tests/support/formula_reference.h"
#include "tests/support/notation_check.h"
#include "tests/support/plain_eval.h"
#include "tests/support/plot_check.h"

namespace {

using fuzz::Fail;
using fuzz::Value;

constexpr double kParams[kParameterCount] = {1.5, -0.7, 2.25, 0.3, 3.1, -2.4};
constexpr double kXs[] = {-2.6, -1.0, -0.35, 0.0, 0.5, 1.0, 2.0, 3.3};
constexpr int kXCount = sizeof kXs / sizeof kXs[0];
// A 255-character notation needs fewer records than characters.
constexpr int16_t kRecords = 256;
constexpr int16_t kConsoleRecords = 64;

struct Tables {
    std::array<double, kZahlSize> zahl{};
    std::array<double, kConstCount> konst{};
};

void SetParameters(Vello_data* s) {
    parameter_data p[kParameterCount] = {};
    for (int k = 0; k < kParameterCount; ++k)
        p[k].value = kParams[k];
    GetParameter(s, p);
    SetParameter(s, p);
}

// A plot frame and the bExtPaint it is drawn with.
struct PlotCase {
    ov_test::PlotFrame frame;
    int16_t ext;
};

// A second frame, drawn from the structure itself so that every input has its own: 3 to
// 200 columns around 0 or far from it, steps of either sign from 0.001 to about 3,
// scales from 0.01 to 1e5.
PlotCase FrameOf(const std::vector<Vello_data>& rest) {
    uint64_t h = 1469598103934665603u;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211u; };
    for (const Vello_data& r : rest) {
        mix(static_cast<uint64_t>(r.op) << 16 | static_cast<uint16_t>(r.of));
        mix(static_cast<uint64_t>(r.xf) << 16 | static_cast<uint16_t>(r.to));
        uint64_t bits;
        std::memcpy(&bits, &r.value, sizeof bits);
        mix(bits);
    }
    auto next = [&h] { // splitmix64
        h += 0x9e3779b97f4a7c15u;
        uint64_t z = h;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    };
    auto unit = [&next] { return static_cast<double>(next() >> 11) * 0x1p-53; };
    const int width = 3 + static_cast<int>(next() % 198);
    const int start = next() % 3 == 0 ? static_cast<int>(next() % 6001) - 3000
                                      : -width / 2 - 10 + static_cast<int>(next() % 21);
    const double step = std::pow(10.0, -3.0 + 3.5 * unit()) * (next() % 4 == 0 ? -1.0 : 1.0);
    const double scale = std::pow(10.0, -2.0 + 7.0 * unit());
    const int16_t ext = static_cast<int16_t>(next() % 2);
    return {{5000, static_cast<int16_t>(start), static_cast<int16_t>(start + width), step, scale},
            ext};
}

// Both plotters over a few columns on either side of 0 and over the structure's own
// frame, held to the drawing rules; the structure stays at rest.
void Plot(Vello_data* s, const std::vector<Vello_data>& rest, const double* konst) {
    plat::RecordingCanvas canvas(1024);
    plat::Canvas* before = plat::set_canvas(&canvas);
    const int16_t ext = bExtPaint;
    const PlotCase cases[] = {{{5000, -40, 40, 0.1, 20.0}, 0}, FrameOf(rest)};
    for (const PlotCase& c : cases) {
        bExtPaint = c.ext;
        const ov_test::PlotFrame& f = c.frame;
        for (bool derivative : {false, true}) {
            canvas.clear();
            if (derivative) {
                ov_DeriveFunction(s, f.nYMax, f.nXStart, f.nXEnd, f.dXStep, f.dYScale, konst);
                fuzz::ExpectAtRest(s, rest, "ov_DeriveFunction");
            } else {
                ov_CalcFunction(s, f.nYMax, f.nXStart, f.nXEnd, f.dXStep, f.dYScale, konst);
                fuzz::ExpectAtRest(s, rest, "ov_CalcFunction");
            }
            const ov_test::PlotCheck r =
                ov_test::CheckPlot(s, konst, derivative, f, canvas.calls());
            if (!r.violations.empty())
                Fail("%s: %s (%zu in all)", ov_test::FrameText(derivative, f).c_str(),
                     r.violations[0].c_str(), r.violations.size());
        }
    }
    bExtPaint = ext;
    plat::set_canvas(before);
    bDomainGLOBAL = 0;
}

// The syntax test takes a typed [ or ] only where the bars' alternation puts one, so it
// means a bar; the reference knows only bars.
std::string AsBars(const char* typed) {
    std::string s(typed);
    for (char& c : s)
        if (c == '[' || c == ']') c = '|';
    return s;
}

// The reference's reading where the text lies in its grammar.
void ExpectReference(const char* typed, const char* notation, double x, const ReferenceResult& ref,
                     const Value& v) {
    if (ref.status == ReferenceStatus::value && (v.bDomain != 0 || !ReferenceAgrees(ref, v.y)))
        Fail("\"%s\" -> %s at x = %g: reference %.17g (scale %g), system %.17g%s", typed, notation,
             x, ref.value, ref.scale, v.y, v.bDomain ? " undefined" : "");
    if (ref.status == ReferenceStatus::undefined && v.bDomain != 1)
        Fail("\"%s\" -> %s at x = %g: undefined, system %.17g without flag", typed, notation, x,
             v.y);
}

// The optimised structure gives the same value, or both are flagged. ref is the reading
// of any order, since merging constants rounds in another order: its scale is the
// tolerance, and where it cannot judge (a domain edge, an overflow, 0^0, which the
// optimiser's EXP makes 1) nothing is compared. Where only the plain structure is flagged,
// read with its whole powers multiplied out it must be flagged as well, or 0^0 was the
// cause.
void ExpectSameAfterOptimising(const char* typed, const char* notation, double x,
                               const ReferenceResult& ref, std::vector<Vello_data>& unopt,
                               Value plain, const Value& opt, const double* konst) {
    // Without the reference there is no scale for the other order's rounding: a sum that
    // cancels, an argument at a domain edge or an overflow may come out either way.
    if (ref.status != ReferenceStatus::value && ref.status != ReferenceStatus::undefined) return;
    if (plain.bDomain == 1 && opt.bDomain == 1) return;
    if (plain.bDomain == 1 && opt.bDomain == 0) {
        bDomainGLOBAL = 0;
        Value whole = plain;
        PlainCalcXWholePowers(unopt.data(), x, &whole.y, {&whole.bDomain, &whole.bPaint}, konst);
        bDomainGLOBAL = 0;
        if (whole.bDomain == 0) return;
    }
    const double scale = std::max({std::fabs(plain.y), std::fabs(opt.y), ref.scale});
    const bool close =
        fuzz::SameValue(plain.y, opt.y) || std::fabs(plain.y - opt.y) <= 1e-9 * scale;
    if (plain.bDomain != opt.bDomain || !close)
        Fail("\"%s\" -> %s at x = %g: %.17g%s, optimised %.17g%s", typed, notation, x, plain.y,
             plain.bDomain ? " undefined" : "", opt.y, opt.bDomain ? " undefined" : "");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStdout();
    return 0;
}

// The reading of common names, in both of its modes: a terminated text within the limit,
// or LENGTH; every character's place and every place given back inside the typed text.
static void CheckReading(const char* typed) {
    for (const bool cp437 : {false, true}) {
        const orvida::NameReading r = orvida::ReadNames(typed, {.cp437 = cp437});
        if (r.code != 0 && r.code != kErrLength) Fail("\"%s\": reading code %d", typed, r.code);
        if (r.size < 0 || r.size > kStrMaxLen || r.text[static_cast<std::size_t>(r.size)] != '\0')
            Fail("\"%s\": read text of %d characters", typed, r.size);
        for (int16_t k = 0; k < r.size; ++k) {
            const ov_text_span s = r.from[static_cast<std::size_t>(k)];
            if (s.start < 0 || s.length < 1 || s.start + s.length > r.typedSize)
                Fail("\"%s\": character %d read from %d+%d", typed, k, s.start, s.length);
        }
        const ov_text_span all = orvida::TypedPlace(r, {0, r.size});
        if (r.size > 0 && (all.start < 0 || all.start + all.length > r.typedSize))
            Fail("\"%s\": the whole read text maps to %d+%d", typed, all.start, all.length);
        (void)orvida::NameHint(typed, r, 1, all, 'e');
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kStrMaxLen) return 0;
    char typed[kStrSize] = {};
    std::memcpy(typed, data, size); // an inner zero byte ends the text, as in a C string
    CheckReading(typed);
    Tables t;
    InitConst(t.zahl.data(), t.konst.data());
    char notation[kStrSize] = {};
    if (TranslateString(notation, typed, t.zahl.data(), t.konst.data(), 0) != 0) return 0;
    const std::string fault = NotationFault(notation);
    if (!fault.empty()) Fail("\"%s\" -> %s: %s", typed, notation, fault.c_str());

    std::vector<Vello_data> console(kConsoleRecords);
    const int16_t rc64 = StrToStruct(console.data(), kConsoleRecords, notation, t.zahl.data());
    if (rc64 != 0 && rc64 != kErrRecords)
        Fail("\"%s\" -> %s does not build: %d", typed, notation, rc64);
    std::vector<Vello_data> var(kRecords);
    Vello_data* s = var.data();
    if (int16_t rc = StrToStruct(s, kRecords, notation, t.zahl.data()))
        Fail("\"%s\" -> %s does not build: %d", typed, notation, rc);
    fuzz::ExpectTree(s, kRecords, "build");
    SetParameters(s);
    if (SortStruct(s) != 0) Fail("\"%s\" does not sort", typed);
    fuzz::ExpectTree(s, kRecords, "sort");

    const std::string read = AsBars(typed);
    const bool inGrammar = FormulaReference(read, 0.0, kParams, t.konst.data()).status !=
                           ReferenceStatus::not_a_formula;
    const double* konst = t.konst.data();
    std::vector<Vello_data> rest = fuzz::Snapshot(s, kRecords);
    Value plain[kXCount];
    for (int j = 0; j < kXCount; ++j) {
        plain[j] = fuzz::Evaluate(s, rest, kXs[j], konst);
        if (!inGrammar) continue;
        ExpectReference(typed, notation, kXs[j], FormulaReference(read, kXs[j], kParams, konst),
                        plain[j]);
    }
    fuzz::ExpectBatchAsSingle(s, rest, kXs, konst);
    fuzz::ExpectPreparedAsEvaluator(s, rest, kXs, konst);
    Plot(s, rest, konst);

    std::vector<Vello_data> unopt = var;
    if (fuzz::Optimise(s, kRecords, konst) != 0) return 0;
    fuzz::ExpectTree(s, kRecords, "optimiser");
    rest = fuzz::Snapshot(s, kRecords);
    for (int j = 0; j < kXCount; ++j) {
        const Value opt = fuzz::Evaluate(s, rest, kXs[j], konst);
        const ReferenceResult any =
            inGrammar ? FormulaReferenceAnyOrder(read, kXs[j], kParams, konst) : ReferenceResult{};
        ExpectSameAfterOptimising(typed, notation, kXs[j], any, unopt, plain[j], opt, konst);
    }
    fuzz::ExpectBatchAsSingle(s, rest, kXs, konst);
    fuzz::ExpectPreparedAsEvaluator(s, rest, kXs, konst);
    Plot(s, rest, konst);
    return 0;
}
