/*
 * Turns a request target into a finished reply: a JSON plot, a single value, the limits, an SVG
 * picture, a page file or a refusal. Respond splits the target at the question mark and picks the
 * function that answers. For plots and values the query is parsed first, then a formula is built
 * from it, and the first step that fails ends the call with a 400 reply. Formula, pictures and
 * JSON writer are locals of one call, so the functions here share no changeable state of their
 * own.
 */
#include "plot/ov_plot_web.h"

#include "calc/ov_formula.h"
#include "plot/ov_plot_assets.h"
#include "plot/ov_plot_frame.h"
#include "plot/ov_plot_json.h"
#include "plot/ov_plot_query.h"

namespace ovplot {
namespace {

// As ov_plot draws without --optimise: the formula as typed, so that every undefined point
// it has stays one (the optimiser multiplies out x^0, which is undefined at 0). The query's
// UTF-8 is read as ov_plot reads its argument: common names first (unless strict), the
// rest in code page 437, places in characters, as the page counts them.
orvida::Formula wb_Build(const std::string& formula, const orvida::Formula::Parameters& values,
                         bool strict) {
    // Options not named here, such as vectorMath, keep the defaults of the options type.
    return orvida::Formula(formula, values, {.optimise = false, .strict = strict, .cp437 = true});
}

// The system's refusal of a formula: its code, its message without the line end, where
// the typed text holds the fault and which step refused it.
Reply wb_Refused(const orvida::FormulaError& e) {
    std::string_view text = e.text;
    // The test for empty must come first, as back() on an empty view is undefined. One line end is
    // removed, not a run of them.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    JsonWriter j;
    j.BeginObject()
        .Key("code")
        .Integer(e.code)
        .Key("message")
        .String(text)
        .Key("position")
        .Integer(e.position)
        .Key("length")
        .Integer(e.length)
        .Key("stage")
        .String(e.stage);
    // Without a hint the key is missing altogether, so a reader must test for it.
    if (!e.hint.empty()) j.Key("hint").String(e.hint);
    j.EndObject();
    return {400, "application/json", j.Take()};
}

// One graph in pixels of the picture: view coordinates moved by the frame's origin.
void wb_Graph(JsonWriter& j, const orvida::PlotPicture& p, const orvida::PlotFrame& f) {
    j.BeginObject().Key("paths").BeginArray();
    for (const std::vector<orvida::PlotPicture::Point>& run : p.paths) {
        j.BeginArray();
        // Both offsets are added without a change of sign: with originX 320, a point at x = -20
        // lands at 300.
        for (const orvida::PlotPicture::Point& q : run)
            j.BeginArray().Number(f.originX + q.x).Number(f.originY + q.y).EndArray();
        j.EndArray();
    }
    j.EndArray().Key("poles").BeginArray();
    // Each pole becomes a triple [x, y0, y1], a vertical line at one x.
    for (const orvida::PlotPicture::Pole& q : p.poles)
        j.BeginArray()
            .Number(f.originX + q.x)
            .Number(f.originY + q.y0)
            .Number(f.originY + q.y1)
            .EndArray();
    j.EndArray()
        .Key("left_out")
        .BeginObject()
        .Key("range")
        .Integer(p.report.nRange)
        .Key("invalid")
        .Integer(p.report.nInvalid)
        .Key("jump")
        .Integer(p.report.nJump)
        .Key("math")
        .Integer(p.report.nMath)
        .EndObject()
        .Key("math_error");
    if (p.errors.count > 0)
        j.String(orvida::MathErrorText(p.errors));
    else
        j.Null();
    j.EndObject();
}

const WebAsset* wb_Asset(std::string_view path) {
    // The root path is an alias, so the table needs an entry for /index.html, not for /.
    if (path == "/") path = "/index.html";
    for (const WebAsset& a : WebAssets())
        if (a.path == path) return &a;
    return nullptr;
}

} // namespace

Reply Refusal(int status, std::string_view message) {
    JsonWriter j;
    j.BeginObject().Key("code").Integer(0).Key("message").String(message).EndObject();
    return {status, "application/json", j.Take()};
}

Reply PlotJson(std::string_view query) {
    PlotQuery q;
    std::string why;
    // Refusals from here and from the formula below share status 400; this one has code 0 and no
    // position, length or stage.
    if (!ParsePlotQuery(query, q, why)) return Refusal(400, why);
    const orvida::Formula formula = wb_Build(q.formula, q.parameters, q.strict);
    if (!formula.ok()) return wb_Refused(formula.error());
    const orvida::PlotFrame& f = q.frame;
    JsonWriter j;
    j.BeginObject().Key("notation").String(formula.notation());
    if (formula.rewritten()) j.Key("read").String(formula.read());
    if (!formula.note().empty()) j.Key("note").String(formula.note());
    j.Key("parameters").BeginArray();
    // Index 0 stands for a, so k = 2 gives "c"; only the letters that the formula uses are listed.
    for (int k = 0; k < kParameterCount; ++k)
        if (formula.uses(k)) j.String(std::string(1, static_cast<char>('a' + k)));
    j.EndArray()
        .Key("frame")
        .BeginObject()
        .Key("dXStep")
        .Number(f.dXStep)
        .Key("dYScale")
        .Number(f.dYScale)
        .Key("nXStart")
        .Integer(f.nXStart)
        .Key("nXEnd")
        .Integer(f.nXEnd)
        .Key("originX")
        .Number(f.originX)
        .Key("originY")
        .Number(f.originY)
        .EndObject();
    j.Key("f");
    // The frame that draws the graph must also be the one that shifts it, or the points would not
    // match the origin sent above.
    wb_Graph(j, formula.Plot(f, false, q.ext), f);
    if (q.derive) {
        j.Key("derivative");
        wb_Graph(j, formula.Plot(f, true, q.ext), f);
    }
    j.EndObject();
    return {200, "application/json", j.Take()};
}

Reply EvalJson(std::string_view query) {
    EvalQuery q;
    std::string why;
    if (!ParseEvalQuery(query, q, why)) return Refusal(400, why);
    const orvida::Formula formula = wb_Build(q.formula, q.parameters, q.strict);
    if (!formula.ok()) return wb_Refused(formula.error());
    orvida::MathErrors errors{};
    const orvida::FormulaValue v = formula.Eval(q.x, &errors);
    JsonWriter j;
    j.BeginObject().Key("y");
    // At an undefined x, y is null, and bDomain tells the reader why.
    if (v.bDomain)
        j.Null();
    else
        j.Number(v.y);
    j.Key("bDomain").Bool(v.bDomain).Key("bPaint").Bool(v.bPaint).Key("math_error");
    if (errors.count > 0)
        j.String(orvida::MathErrorText(errors));
    else
        j.Null();
    j.EndObject();
    return {200, "application/json", j.Take()};
}

Reply LimitsJson() {
    JsonWriter j;
    j.BeginObject()
        .Key("formula")
        .Integer(static_cast<int64_t>(kFormulaMaxLength))
        .Key("min_size")
        .Integer(orvida::kPlotMinSize)
        .Key("max_size")
        .Integer(orvida::kPlotMaxSize)
        .Key("columns")
        .Integer(orvida::kPlotColumnLimit)
        .Key("height")
        .Integer(orvida::kPlotHeightLimit)
        .EndObject();
    return {200, "application/json", j.Take()};
}

Reply PlotSvg(std::string_view query) {
    PlotQuery q;
    std::string why;
    if (!ParsePlotQuery(query, q, why)) return Refusal(400, why);
    const orvida::Formula formula = wb_Build(q.formula, q.parameters, q.strict);
    if (!formula.ok()) return wb_Refused(formula.error());
    const Range x{q.window.x0, q.window.x1};
    const Range y{q.window.y0, q.window.y1};
    Frame frame{};
    // The window can still be refused here, after the formula was accepted, with the reason in
    // why.
    if (!MakeFrame(x, y, q.window.width, q.window.height, frame, why)) return Refusal(400, why);
    const orvida::PlotPicture graph = formula.Plot(frame.plot, false, q.ext);
    orvida::PlotPicture derivative;
    if (q.derive) derivative = formula.Plot(frame.plot, true, q.ext);
    // A null pointer, not an empty picture, says that no derivative was asked for.
    return {200, "image/svg+xml",
            SvgPicture(frame, x, y, q.formula, graph, q.derive ? &derivative : nullptr)};
}

Reply Respond(std::string_view target) {
    const std::size_t mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    // Without a question mark, mark + 1 would wrap round to 0 and the whole target would be taken
    // for the query. For "/api/eval?q" mark is 9 and the query is "q".
    const std::string_view query =
        mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    if (path == "/api/plot") return PlotJson(query);
    if (path == "/api/eval") return EvalJson(query);
    if (path == "/api/limits") return LimitsJson();
    if (path == "/plot.svg") return PlotSvg(query);
    // The body is a copy of the file's data, but Reply holds its type as a view, so that text must
    // outlive the reply.
    if (const WebAsset* a = wb_Asset(path)) return {200, a->type, std::string(a->data)};
    // Reached for / only when the lookup above found no /index.html.
    if (path == "/") return Refusal(404, "this ov_plot was built without its page");
    return Refusal(404, "there is nothing at this path: the page is at /, the interface at "
                        "/api/plot, /api/eval, /api/limits and /plot.svg");
}

} // namespace ovplot
