// Any bytes as the query of a request to the plotting server: read as a plot and as an
// evaluation, every accepted query must keep the parser's promises and read back the same
// when written out again, and the answers built from it must be well-formed JSON (and a
// well-formed picture) of the promised shape.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "calc/ov_formula.h"
#include "fuzz/fuzz_common.h"
#include "plot/ov_plot_frame.h"
#include "plot/ov_plot_query.h"
#include "plot/ov_plot_web.h"
#include "tests/plot/json_check.h"
#include "tests/plot/xml_check.h"

namespace {

using fuzz::Fail;

// Frames with more columns are read but not drawn, to keep the runs short.
constexpr int kDrawnColumns = 2000;

// Compares bit patterns, so 0.0 and -0.0 count as different, which == would let pass, and a NaN
// equals another with the same bits.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Escapes every byte, plain letters too, so that no &, =, % or + inside a formula can be taken for
// query syntax: "a+" becomes %61%2B.
std::string Encoded(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        // Where char is signed, a byte from 0x80 up would be negative and the shift would index
        // before kHex. As unsigned, 0xC3 picks entries 12 and 3 and gives "C3".
        const auto u = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
    return out;
}

// Enough digits to read back the same double; encoded, since '+' would be a blank.
std::string Number(double v) {
    // The longest results, such as -1.7976931348623157e+308, have 24 characters, so 40 bytes hold
    // any double with its terminating zero.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return Encoded(text);
}

// Writes only the parameters that have a value, so an absent one stays absent instead of turning
// into zero. Slot 0 gives &pa=, slot 1 &pb=; because of the leading & the result must follow
// another field.
std::string Written(const orvida::Formula::Parameters& p) {
    std::string q;
    for (int k = 0; k < kParameterCount; ++k)
        if (p[static_cast<std::size_t>(k)])
            q += "&p" + std::string(1, static_cast<char>('a' + k)) + "=" +
                 Number(*p[static_cast<std::size_t>(k)]);
    return q;
}

// Presence is compared before value: once both slots agree on it, testing a[k] alone is enough to
// dereference both.
bool SameParameters(const orvida::Formula::Parameters& a, const orvida::Formula::Parameters& b) {
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].has_value() != b[k].has_value() || (a[k] && !SameBits(*a[k], *b[k]))) return false;
    return true;
}

// An empty slot passes, since a parameter may be left out; infinities and NaN fail.
void ExpectParameters(const orvida::Formula::Parameters& p) {
    for (const auto& v : p)
        if (v && !std::isfinite(*v)) Fail("a parameter of %g accepted", *v);
}

// The formula stays UTF-8 as typed; its limit is one of characters.
void ExpectFormula(const std::string& f) {
    // Continuation bytes of UTF-8 have the form 10xxxxxx, so counting the other bytes counts
    // characters. The two bytes C3 A4 count as one, because A4 & C0 is 80.
    const auto characters = static_cast<std::size_t>(std::count_if(
        f.begin(), f.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (characters > ovplot::kFormulaMaxLength)
        Fail("a formula of %zu characters accepted", characters);
    // The translator reads its source as a C string, so a formula would end early at a zero byte.
    if (f.find('\0') != std::string::npos) Fail("a formula with a zero byte accepted");
}

// Hands the parsed body to the caller, who owns it and checks the fields that belong to its kind
// of answer.
std::unique_ptr<JsonValue> ExpectJson(const ovplot::Reply& r, const char* what) {
    if (r.type != "application/json")
        Fail("%s answers with %.*s", what, int(r.type.size()), r.type.data());
    std::string error;
    auto v = ParseJson(r.body, error);
    // The next check dereferences v, so this one relies on Fail not coming back.
    if (!v) Fail("%s answers with broken JSON (%s): %s", what, error.c_str(), r.body.c_str());
    if (!v->is(JsonValue::Kind::object)) Fail("%s answers with no object", what);
    return v;
}

// A refusal: of the query (code 0 and a message) or of the formula (the system's code,
// message, place and step).
void ExpectRefusal(const JsonValue& v, bool query_refused, const char* what) {
    if (!v["code"].is(JsonValue::Kind::number) || !v["message"].is(JsonValue::Kind::string) ||
        v["message"].string.empty())
        Fail("%s refuses without a code and a message", what);
    // Code 0 must appear exactly when the parser refused. A mismatch fails in both directions: a
    // formula error with code 0, or a refused query with a code such as 80.
    if (query_refused != (v["code"].number == 0.0))
        Fail("%s: code %g, but the parser %s the query", what, v["code"].number,
             query_refused ? "refused" : "accepted");
    if (!query_refused &&
        (!v["position"].is(JsonValue::Kind::number) || !v["length"].is(JsonValue::Kind::number) ||
         !v["stage"].is(JsonValue::Kind::string)))
        Fail("%s refuses a formula without its place and step", what);
}

// Used for the function and for its derivative alike. Of math_error only the presence is required,
// whatever its kind.
void ExpectGraph(const JsonValue& g, const char* what) {
    if (!g["paths"].is(JsonValue::Kind::array) || !g["poles"].is(JsonValue::Kind::array) ||
        !g["left_out"].is(JsonValue::Kind::object) || !g.has("math_error"))
        Fail("%s: a graph without paths, poles, left_out and math_error", what);
    for (const JsonValue& run : g["paths"].array) {
        // A line needs two points, so a run with a single one would draw nothing.
        if (run.array.size() < 2) Fail("%s: a run of fewer than two points", what);
        for (const JsonValue& p : run.array)
            if (p.array.size() != 2 || !p.array[0].is(JsonValue::Kind::number) ||
                !p.array[1].is(JsonValue::Kind::number))
                Fail("%s: a point that is not two numbers", what);
    }
    for (const JsonValue& p : g["poles"].array)
        if (p.array.size() != 3) Fail("%s: a pole line that is not three numbers", what);
}

// Checks the parser's promises on an accepted query, writes it out and parses it again, then holds
// the server's answers against the parser's verdict. A refused query goes straight to the answers.
void CheckPlot(std::string_view query) {
    ovplot::PlotQuery q;
    std::string why;
    const bool accepted = ovplot::ParsePlotQuery(query, q, why);
    if (!accepted && why.empty()) Fail("a plot query refused without a reason");
    // A refused query is always sent on, so that its refusal gets checked; an accepted one only
    // when its frame is narrow enough.
    bool drawn = !accepted;
    if (accepted) {
        ExpectFormula(q.formula);
        ExpectParameters(q.parameters);
        const orvida::PlotWindow& w = q.window;
        // The frame is worked out afresh from the window, to compare it with the one the parser
        // stored in the query.
        orvida::PlotFrame frame{};
        if (!orvida::MakePlotFrame(w, frame))
            Fail("a window accepted that MakePlotFrame refuses: %g:%g %g:%g %dx%d", w.x0, w.x1,
                 w.y0, w.y1, w.width, w.height);
        if (!SameBits(frame.dXStep, q.frame.dXStep) || frame.nXStart != q.frame.nXStart ||
            frame.nXEnd != q.frame.nXEnd || !SameBits(frame.originY, q.frame.originY))
            Fail("the query's frame is not MakePlotFrame's of its window");
        // Written out again, the query reads back the same.
        const std::string again =
            "f=" + Encoded(q.formula) + "&x0=" + Number(w.x0) + "&x1=" + Number(w.x1) +
            "&y0=" + Number(w.y0) + "&y1=" + Number(w.y1) + "&w=" + std::to_string(w.width) +
            "&h=" + std::to_string(w.height) + "&derive=" + (q.derive ? "1" : "0") +
            "&ext=" + (q.ext ? "1" : "0") + Written(q.parameters);
        // A separate object, so that a field the second parse leaves unset shows up as a
        // difference instead of keeping the value in q.
        ovplot::PlotQuery r;
        if (!ovplot::ParsePlotQuery(again, r, why))
            Fail("the query written again is refused: %s (%s)", why.c_str(), again.c_str());
        if (r.formula != q.formula || !SameBits(r.window.x0, w.x0) ||
            !SameBits(r.window.x1, w.x1) || !SameBits(r.window.y0, w.y0) ||
            !SameBits(r.window.y1, w.y1) || r.window.width != w.width ||
            r.window.height != w.height || r.derive != q.derive || r.ext != q.ext ||
            !SameParameters(r.parameters, q.parameters))
            Fail("the query written again reads otherwise: %s", again.c_str());
        // A difference of exactly 2000 is still drawn, 2001 is not.
        drawn = q.frame.nXEnd - q.frame.nXStart <= kDrawnColumns;
    }
    if (!drawn) return;
    // PlotJson gets the bytes as they came in, not the rewritten query, so its own reading of them
    // is held against accepted.
    const ovplot::Reply plot = ovplot::PlotJson(query);
    const auto v = ExpectJson(plot, "/api/plot");
    if (plot.status == 200) {
        if (!accepted) Fail("/api/plot answers a refused query");
        if (!(*v)["notation"].is(JsonValue::Kind::string) ||
            !(*v)["parameters"].is(JsonValue::Kind::array) ||
            !(*v)["frame"].is(JsonValue::Kind::object))
            Fail("/api/plot answers without notation, parameters and frame");
        ExpectGraph((*v)["f"], "f");
        // The key must be there exactly when it was asked for, so both a missing and a surplus
        // derivative fail.
        if (q.derive != v->has("derivative"))
            Fail("/api/plot: the derivative %s", q.derive ? "is missing" : "unasked for");
        if (q.derive) ExpectGraph((*v)["derivative"], "derivative");
    } else if (plot.status == 400) {
        // Two kinds of refusal arrive as 400: that of the query, and that of an accepted query
        // whose formula is refused. The flag tells ExpectRefusal which one to demand.
        ExpectRefusal(*v, !accepted, "/api/plot");
    } else {
        Fail("/api/plot answers with status %d", plot.status);
    }
    // The picture is asked for only after a good JSON answer and for at most 2000 / 4 = 500
    // columns. Since the same query has just been plotted, PlotSvg has to succeed with 200.
    if (!accepted || plot.status != 200 || q.frame.nXEnd - q.frame.nXStart > kDrawnColumns / 4)
        return;
    const ovplot::Reply svg = ovplot::PlotSvg(query);
    std::string error;
    if (svg.status != 200 || svg.type != "image/svg+xml")
        Fail("/plot.svg answers with %d", svg.status);
    if (!ParseXml(svg.body, error)) Fail("/plot.svg: %s", error.c_str());
}

// The same round as CheckPlot for a single x. Nothing is drawn, so there is no size limit and
// every query reaches EvalJson.
void CheckEval(std::string_view query) {
    ovplot::EvalQuery q;
    std::string why;
    const bool accepted = ovplot::ParseEvalQuery(query, q, why);
    if (!accepted && why.empty()) Fail("an evaluation refused without a reason");
    if (accepted) {
        ExpectFormula(q.formula);
        ExpectParameters(q.parameters);
        if (!std::isfinite(q.x)) Fail("x = %g accepted", q.x);
        const std::string again =
            "f=" + Encoded(q.formula) + "&x=" + Number(q.x) + Written(q.parameters);
        ovplot::EvalQuery r;
        // The || stops at a refusal, so r is compared only after a successful parse.
        if (!ovplot::ParseEvalQuery(again, r, why) || r.formula != q.formula ||
            !SameBits(r.x, q.x) || !SameParameters(r.parameters, q.parameters))
            Fail("the evaluation written again reads otherwise: %s", again.c_str());
    }
    const ovplot::Reply eval = ovplot::EvalJson(query);
    const auto v = ExpectJson(eval, "/api/eval");
    if (eval.status == 200) {
        if (!accepted) Fail("/api/eval answers a refused query");
        const JsonValue& y = (*v)["y"];
        if (!(y.is(JsonValue::Kind::number) || y.is(JsonValue::Kind::null)) ||
            !(*v)["bDomain"].is(JsonValue::Kind::boolean) ||
            !(*v)["bPaint"].is(JsonValue::Kind::boolean) || !v->has("math_error"))
            Fail("/api/eval answers without y, bDomain, bPaint and math_error");
        // y is null exactly when bDomain is true; a null without the flag fails, and so does a
        // number with it.
        if (y.is(JsonValue::Kind::null) != (*v)["bDomain"].boolean)
            Fail("/api/eval: y %s where bDomain is %d",
                 y.is(JsonValue::Kind::null) ? "null" : "given", (*v)["bDomain"].boolean);
    } else if (eval.status == 400) {
        ExpectRefusal(*v, !accepted, "/api/eval");
    } else {
        Fail("/api/eval answers with status %d", eval.status);
    }
}

} // namespace

// libFuzzer calls this once before the first input, so stdout is silenced for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's data has no terminating zero and may hold zero bytes, so the length has to
    // travel with the pointer.
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    CheckPlot(query);
    CheckEval(query);
    // Beyond its limit a query is refused whatever it holds.
    std::string padded(query);
    // The min keeps the unsigned subtraction from wrapping. A query of 10 bytes is filled up to
    // one byte past the limit; one already at or over the limit grows by a single byte.
    padded.append(ovplot::kQueryMaxLength + 1 - std::min(size, ovplot::kQueryMaxLength), '&');
    ovplot::PlotQuery q;
    std::string why;
    // The reason is checked as well: the length must be what is reported, even when the content
    // would be refused too.
    if (ovplot::ParsePlotQuery(padded, q, why) || why.find("longer than") == std::string::npos)
        Fail("a query of %zu bytes is not refused for its length", padded.size());
    return 0;
}
