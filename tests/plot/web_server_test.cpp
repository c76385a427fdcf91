// ov_plot --serve as a browser and a careless client meet it: the page's files, the JSON
// interface held to what each formula means, the picture held to the one ov_plot writes,
// every kind of bad request, clients that go away or stall, and a burst of requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "calc/ov_formula.h"
#include "json_check.h"
#include "web_client.h"
#include "xml_check.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the fields in the order given, so a name given twice stays twice. Only the values go
// through Encode, the names are written as they are: {"f", "1/x"} and {"w", "16"} give
// f=1%2Fx&w=16. No fields give an empty string.
std::string Query(const Fields& fields) {
    std::string q;
    for (const auto& [name, value] : fields)
        q += (q.empty() ? "" : "&") + name + "=" + Encode(value);
    return q;
}

// One server for the tests of a process; stopping it with SIGTERM must end it with status
// 0 (and, in the sanitizer build, without a leak).
class WebServer : public ::testing::Test {
  protected:
    // gtest calls this once before the first test of the suite, so all WebServer tests talk to the
    // same process and none of them may stop it or rely on being the first to ask.
    static void SetUpTestSuite() { server = new PlotServer(); }
    static void TearDownTestSuite() {
        // Stop() comes before the delete because only it hands back the exit status. A server that
        // crashed during some test shows here too, as a status other than 0.
        EXPECT_EQ(server->Stop(), 0) << "the server's exit status after SIGTERM";
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test's body, so no test goes on to ask a
        // port that was never given.
        ASSERT_TRUE(server->ok()) << "no address line, got: '" << server->first_line() << "'";
    }

    static int port() { return server->port(); }

    // GET target: status 200, a complete body and well-formed JSON.
    static std::unique_ptr<JsonValue> Json(const std::string& target, int status = 200) {
        // Everything below is checked with EXPECT, which lets the function run on to its return;
        // ASSERT needs a void function. The body goes into each message, since a wrong status is
        // mostly explained by the reason the server sent.
        const HttpReply r = Get(port(), target);
        EXPECT_EQ(r.status, status) << target << "\n" << r.body << r.error;
        EXPECT_TRUE(r.complete) << target;
        EXPECT_EQ(r.header("content-type"), "application/json") << target;
        std::string error;
        auto v = ParseJson(r.body, error);
        EXPECT_NE(v, nullptr) << target << ": " << error << "\n" << r.body;
        // The result is never null: when the body did not parse, the failure is already recorded
        // and an empty value is returned, so that callers can write (*v)["f"] without a check of
        // their own.
        return v ? std::move(v) : std::make_unique<JsonValue>();
    }

    // A refusal's body: well-formed JSON with code 0 and a message that holds reason.
    static void ExpectRefusal(const HttpReply& r, const char* reason) {
        std::string error;
        const auto v = ParseJson(r.body, error);
        ASSERT_NE(v, nullptr) << error << "\n" << r.body;
        EXPECT_EQ((*v)["code"].number, 0.0);
        EXPECT_NE((*v)["message"].string.find(reason), std::string::npos) << (*v)["message"].string;
    }

    static PlotServer* server;
};

// Null outside the suite's run: SetUpTestSuite fills it and TearDownTestSuite clears it again.
PlotServer* WebServer::server = nullptr;

// A point counted in pixels from the origin of the graph, with y growing downwards: at 100 pixels
// per unit, a function value of 1 has y = -100.
struct ViewPoint {
    long x;
    long y;
};

// A JSON pixel coordinate back in view coordinates: they differ by the frame's origin, and
// the plotters' view coordinates are whole numbers.
long View(const JsonValue& pixel, double origin) {
    // Pixel 7 with the origin at 8 is view coordinate -1. Where the origin lies between pixels
    // both numbers have fractions that must cancel; 1e-6 allows for the rounding of that
    // subtraction, and lround then takes the whole number meant.
    const double v = pixel.number - origin;
    EXPECT_NEAR(v, std::round(v), 1e-6) << "not a whole view coordinate";
    return std::lround(v);
}

// Turns a graph's "paths", an array of runs made of [x, y] pixel pairs, into view coordinates. The
// division into runs is kept, since a gap between two runs is a place where the curve is not
// joined.
std::vector<std::vector<ViewPoint>> Runs(const JsonValue& graph, const JsonValue& frame) {
    std::vector<std::vector<ViewPoint>> runs;
    for (const JsonValue& path : graph["paths"].array) {
        runs.emplace_back();
        EXPECT_GE(path.array.size(), 2u) << "a run of at least two points";
        for (const JsonValue& p : path.array) {
            EXPECT_EQ(p.array.size(), 2u);
            // The pair's size was checked just above without ending the test; this keeps a
            // malformed point from being indexed past its end.
            if (p.array.size() != 2) continue;
            runs.back().push_back({View(p.array[0], frame["originX"].number),
                                   View(p.array[1], frame["originY"].number)});
        }
    }
    return runs;
}

// The path data that the picture holds for a graph given as JSON.
std::string PathData(const JsonValue& graph, const JsonValue& frame) {
    // Each run opens with M and goes on with L, with nothing between the commands: a run (-1, 2),
    // (0, 3) gives "M-1 2L0 3". The result is compared with the picture's d attribute as text, so
    // the spacing has to be the picture's own.
    std::string d;
    for (const std::vector<ViewPoint>& run : Runs(graph, frame))
        for (std::size_t k = 0; k < run.size(); ++k)
            d += (k == 0 ? "M" : "L") + std::to_string(run[k].x) + " " + std::to_string(run[k].y);
    return d;
}

std::string PoleData(const JsonValue& graph, const JsonValue& frame) {
    std::string d;
    // A pole entry holds three numbers: the x of a vertical line, the y where it begins and the y
    // where it ends. With the origin at (8, 8), [7, 10, 28679] becomes "M-1 2L-1 28671". A shorter
    // entry makes at() throw, which gtest reports as a failure.
    for (const JsonValue& p : graph["poles"].array) {
        const long x = View(p.array.at(0), frame["originX"].number);
        d += "M" + std::to_string(x) + " " +
             std::to_string(View(p.array.at(1), frame["originY"].number)) + "L" +
             std::to_string(x) + " " + std::to_string(View(p.array.at(2), frame["originY"].number));
    }
    return d;
}

// Gives the first path whose class attribute is exactly cls, or null. The whole attribute is
// compared, so asking for "f" does not find "f-poles".
const XmlElement* PathOfClass(const XmlElement& svg, const std::string& cls) {
    for (const XmlElement* p : FindAll(svg, "path")) {
        const auto it = p->attributes.find("class");
        if (it != p->attributes.end() && it->second == cls) return p;
    }
    return nullptr;
}

// 630 columns for -6.3 to 6.3 (0.02 each), 100 pixels per unit of y, the picture 300 high:
// the origin lies at pixel (315, 150), and every point of each graph lies where the true
// function puts it, within the truncation to whole pixels.
TEST_F(WebServer, PlotOfTheSineAgreesWithTheFormula) {
    const auto v = Json("/api/plot?" + Query({{"f", "sin(x)"},
                                              {"x0", "-6.3"},
                                              {"x1", "6.3"},
                                              {"y0", "-1.5"},
                                              {"y1", "1.5"},
                                              {"w", "630"},
                                              {"h", "300"},
                                              {"derive", "1"}}));
    // The notation is the front's own way of writing the formula; a change in how the front
    // translates sin(x) shows here before any point is compared.
    EXPECT_EQ((*v)["notation"].string, "+s10s(x)");
    // The kind is checked apart from the emptiness, so that a formula without letters must still
    // answer with an empty array and not with null or another kind.
    EXPECT_TRUE((*v)["parameters"].is(JsonValue::Kind::array));
    EXPECT_TRUE((*v)["parameters"].array.empty());
    const JsonValue& frame = (*v)["frame"];
    // The frame follows from the query: (6.3 + 6.3) / 630 = 0.02 per column and 300 / (1.5 + 1.5)
    // = 100 pixels per unit. The left edge is therefore column -315.
    EXPECT_NEAR(frame["dXStep"].number, 0.02, 1e-15);
    EXPECT_NEAR(frame["dYScale"].number, 100.0, 1e-12);
    EXPECT_NEAR(frame["originX"].number, 315.0, 1e-9);
    EXPECT_NEAR(frame["originY"].number, 150.0, 1e-9);
    EXPECT_EQ(frame["nXStart"].number, -315.0);
    // The right edge is column 630 - 315 = 315, and the columns have to go at least one beyond it.
    // Only a lower bound is given, because the columns may run on past the picture.
    EXPECT_GE(frame["nXEnd"].number, 316.0);

    // One table row for each graph of the answer: its key in the JSON, the true function to hold
    // it to, and how many pixels it may be off. A whole pixel is allowed to both for the
    // truncation.
    const struct {
        const char* key;
        double (*f)(double);
        double tolerance; // the central difference adds its own small error
    } graphs[] = {{"f", [](double x) { return std::sin(x); }, 1.0},
                  {"derivative", [](double x) { return std::cos(x); }, 1.1}};
    for (const auto& g : graphs) {
        SCOPED_TRACE(g.key);
        const JsonValue& graph = (*v)[g.key];
        const auto runs = Runs(graph, frame);
        // ASSERT, because the lines below index runs[0] and take its front and back.
        ASSERT_EQ(runs.size(), 1u) << "one unbroken curve";
        EXPECT_LE(runs[0].front().x, -315);
        EXPECT_GE(runs[0].back().x, 315);
        // Neighbouring points must differ by exactly one column, so none is skipped, doubled or
        // out of order between the two ends checked above.
        for (std::size_t k = 1; k < runs[0].size(); ++k)
            EXPECT_EQ(runs[0][k].x, runs[0][k - 1].x + 1) << "one point per column";
        // Column k stands for x = 0.02 k. Column 50 is x = 1, where the sine is 0.8415, so view y
        // should be within a pixel of -84.15; the minus sign is there because y grows downwards.
        for (const ViewPoint& p : runs[0])
            EXPECT_NEAR(static_cast<double>(p.y), -100.0 * g.f(p.x * 0.02), g.tolerance)
                << "column " << p.x;
        EXPECT_TRUE(graph["poles"].array.empty());
        // At 100 pixels per unit neither graph comes near a limit and neither function has a gap,
        // so any count but zero means that a column was dropped without cause.
        for (const char* kind : {"range", "invalid", "jump", "math"})
            EXPECT_EQ(graph["left_out"][kind].number, 0.0) << kind;
        EXPECT_TRUE(graph["math_error"].is(JsonValue::Kind::null));
    }
    // Without derive the key has to be absent altogether; an empty or null "derivative" would not
    // pass.
    EXPECT_FALSE(Json("/api/plot?" + Query({{"f", "sin(x)"},
                                            {"x0", "-1"},
                                            {"x1", "1"},
                                            {"y0", "-1"},
                                            {"y1", "1"},
                                            {"w", "16"},
                                            {"h", "16"}}))
                     ->has("derivative"))
        << "the derivative only when asked for";
}

// a·x² + b with a = 2, b = -1 over -4 to 4 (0.5 per column) and 2 pixels per unit: view y
// of column k is -(2 (k/2)² - 1) · 2 = 2 - k², within the truncation; the formula's letters
// are listed, not the others given.
TEST_F(WebServer, ParametersTakeTheirValues) {
    // The second value turns the parabola over: with a = -0.5 view y of column k is 2 + k²/4. An
    // answer that ignored pa or kept the value of the request before would fit at most one of the
    // two.
    for (const double a : {2.0, -0.5}) {
        SCOPED_TRACE(a);
        const auto v = Json("/api/plot?" + Query({{"f", "a*x^2+b"},
                                                  {"x0", "-4"},
                                                  {"x1", "4"},
                                                  {"y0", "-8"},
                                                  {"y1", "8"},
                                                  {"w", "16"},
                                                  {"h", "32"},
                                                  {"pa", std::to_string(a)},
                                                  {"pb", "-1"},
                                                  {"pc", "7"}}));
        // pc is sent as well but is not a letter of the formula, so it must be accepted and left
        // out of the list. ASSERT guards the two lookups that follow.
        ASSERT_EQ((*v)["parameters"].array.size(), 2u);
        EXPECT_EQ((*v)["parameters"].array[0].string, "a");
        EXPECT_EQ((*v)["parameters"].array[1].string, "b");
        const auto runs = Runs((*v)["f"], (*v)["frame"]);
        ASSERT_FALSE(runs.empty());
        for (const auto& run : runs)
            for (const ViewPoint& p : run) {
                // 8 units in 16 columns make 0.5 per column. With a = 2, column 2 is x = 1, the
                // value is 1 and view y is -2.
                const double x = p.x * 0.5;
                EXPECT_NEAR(static_cast<double>(p.y), -(a * x * x - 1.0) * 2.0, 1.0) << p.x;
            }
    }
}

// 1/x over -4 to 4 in 16 columns (0.5 each) and 16 pixels (2 per unit), origin at pixel
// (8, 8): with ext the pole at 0 gets its two lines, from the curve at columns -1 and 1 to
// the plotters' pole ends at view y +-28671; without, none.
TEST_F(WebServer, PoleLinesOfTheReciprocal) {
    const Fields window = {{"f", "1/x"}, {"x0", "-4"}, {"x1", "4"}, {"y0", "-4"},
                           {"y1", "4"},  {"w", "16"},  {"h", "16"}};
    Fields with = window;
    with.push_back({"ext", "1"});
    const auto poles = Json("/api/plot?" + Query(with));
    // At 2 pixels per unit, -4 is the curve's height at column 1 (x = 0.5, value 2), and 2 is its
    // height at x = -1, where the value is -1. The two lines are therefore not mirror images, and
    // the expected text must not be made symmetrical.
    EXPECT_EQ(PoleData((*poles)["f"], (*poles)["frame"]), "M-1 2L-1 28671M1 -4L1 -28671");
    const JsonValue& p = (*poles)["f"]["poles"].array.at(0);
    // The same left line in pixels, before View takes the origin away: 8 - 1 = 7 across, 8 + 2 =
    // 10 where it begins, and its far end well below the picture.
    EXPECT_EQ(p.array.at(0).number, 7.0);
    EXPECT_EQ(p.array.at(1).number, 10.0);
    EXPECT_EQ(p.array.at(2).number, 8.0 + 28671.0);
    const auto runs = Runs((*poles)["f"], (*poles)["frame"]);
    // At column 0 the formula divides by zero, so no run may hold a point there; a curve joined
    // across the pole would show as such a point.
    for (const auto& run : runs)
        for (const ViewPoint& q : run)
            EXPECT_NE(q.x, 0) << "no point at the pole";

    const auto plain = Json("/api/plot?" + Query(window));
    EXPECT_TRUE((*plain)["f"]["poles"].array.empty());
}

// What the plotters leave out is counted as ov_plot tells it: tan over -2π to 2π at 640
// columns has one column beside each of its four poles beyond 32767 pixels; sinh(1000x)
// overflows wherever |x| > 0.7105, in 675 of the 720 columns from -320 on.
TEST_F(WebServer, LeftOutColumnsAreCounted) {
    const auto tan = Json("/api/plot?" + Query({{"f", "tan(x)"},
                                                {"x0", "-6.2832"},
                                                {"x1", "6.2832"},
                                                {"y0", "-4"},
                                                {"y1", "4"},
                                                {"w", "640"},
                                                {"h", "400"}}));
    // At 400 / 8 = 50 pixels per unit, 32767 pixels are reached at a value of about 655. Column 80
    // lies at x = 1.5708, some 0.000004 from π/2, and is far beyond that; column 79 has a tangent
    // of about 51 and is drawn. The poles near columns -240, -80 and 240 behave alike.
    EXPECT_EQ((*tan)["f"]["left_out"]["range"].number, 4.0);
    // A value too large for the picture is still a value: it counts under "range" and leaves no
    // mathematical error behind.
    EXPECT_TRUE((*tan)["f"]["math_error"].is(JsonValue::Kind::null));

    const auto sinh = Json("/api/plot?" + Query({{"f", "sinh(1000x)"},
                                                 {"x0", "-10"},
                                                 {"x1", "10"},
                                                 {"y0", "-5"},
                                                 {"y1", "5"},
                                                 {"w", "640"},
                                                 {"h", "400"},
                                                 {"derive", "1"}}));
    const JsonValue& f = (*sinh)["f"];
    // A column is 20 / 640 = 0.03125 wide, so the overflow beyond 0.7105 begins at column 23 on
    // either side. Columns -22 to 22 are 45 in number, and 720 - 45 = 675.
    EXPECT_EQ(f["left_out"]["math"].number, 675.0);
    // Of the 45 columns that can be computed only column 0, where the value is 0, stays within
    // range: at column 1 the value is already sinh(31.25), above 10 to the 13th. That leaves 44.
    EXPECT_EQ(f["left_out"]["range"].number, 44.0);
    // The argument is 1000 times -10, the leftmost column: of the 675 overflows the first one met
    // is told.
    EXPECT_EQ(f["math_error"].string, "OVERFLOW:sinh  arg1:-1.000000e+04  arg2:0.000000e+00");
    const JsonValue& d = (*sinh)["derivative"];
    EXPECT_EQ(d["left_out"]["math"].number, 675.0);
    // One more than for f, because the slope at column 0 is out of range as well: even the exact
    // 1000, at 40 pixels per unit, would be 40000 pixels.
    EXPECT_EQ(d["left_out"]["range"].number, 45.0);
    // The argument is 1000 · (-10 - 0.015625): the central difference reaches half a column to
    // each side, and at the first column its left end overflows.
    EXPECT_EQ(d["math_error"].string, "OVERFLOW:sinh  arg1:-1.001562e+04  arg2:0.000000e+00");
}

// /plot.svg is, byte for byte, the picture ov_plot writes for the same options, and its
// paths are the JSON interface's runs and pole lines.
TEST_F(WebServer, ThePictureIsTheOneOvPlotWrites) {
    // The numbers are kept as text, so that the query and the command line get the very same
    // characters and no conversion here can make the two pictures differ.
    const struct {
        const char* formula;
        const char* x0;
        const char* x1;
        const char* y0;
        const char* y1;
        const char* w;
        const char* h;
        bool derive;
        bool ext;
        Fields parameters;
    } cases[] = {
        {"sin(x)", "-6.3", "6.3", "-1.5", "1.5", "630", "300", true, false, {}},
        {"1/x", "-4", "4", "-4", "4", "16", "16", false, true, {}},
        {"tan(x)", "-6.2832", "6.2832", "-4", "4", "640", "400", true, true, {}},
        {"a*x^2 + b", "-3", "3", "-2", "4", "300", "200", true, false, {{"a", "0.5"}, {"b", "-1"}}},
        {"sinh(1000x)", "-10", "10", "-5", "5", "640", "400", true, false, {}},
        {"ln(x)*c10", "-1", "5", "-3", "3", "400", "300", false, true, {}},
        {"|x| / 2 + 1 < 2", "-10", "10", "-5", "5", "800", "500", false, false, {}},
        {"c*sin(d*x)",
         "-100",
         "100",
         "-2",
         "2",
         "800",
         "200",
         true,
         true,
         {{"c", "1.5"}, {"d", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        Fields fields = {{"f", c.formula}, {"x0", c.x0}, {"x1", c.x1}, {"y0", c.y0},
                         {"y1", c.y1},     {"w", c.w},   {"h", c.h}};
        // The same window in the command line's form: ranges joined by a colon and the size by an
        // x, as in -x -6.3:6.3 and -s 630x300.
        std::vector<std::string> args = {"-x", std::string(c.x0) + ":" + c.x1,
                                         "-y", std::string(c.y0) + ":" + c.y1,
                                         "-s", std::string(c.w) + "x" + c.h};
        if (c.derive) {
            fields.push_back({"derive", "1"});
            args.push_back("--derive");
        }
        if (c.ext) {
            fields.push_back({"ext", "1"});
            args.push_back("--ext-paint");
        }
        // The parameter a = 0.5 is pa=0.5 in the query and -p a=0.5 on the command line. Every
        // option added to one side has to be added to the other, or the pictures are drawn from
        // different input.
        for (const auto& [letter, value] : c.parameters) {
            fields.push_back({"p" + letter, value});
            args.insert(args.end(), {"-p", letter + "=" + value});
        }
        // After "--" nothing is taken for an option, so the formula is passed on whatever
        // character it begins with.
        args.insert(args.end(), {"--", c.formula});
        const std::string query = Query(fields);
        const HttpReply svg = Get(port(), "/plot.svg?" + query);
        const PlotRun cli = RunPlot(args);
        if (std::string(c.formula).find('<') != std::string::npos) {
            // The system refuses the character; both say so.
            EXPECT_EQ(svg.status, 400);
            // The command's counterpart of the 400. There is no picture to compare, so the case
            // ends here.
            EXPECT_EQ(cli.status, 1);
            continue;
        }
        // These two are fatal and end the whole test, not just this case: without both pictures
        // the comparisons below mean nothing.
        ASSERT_EQ(svg.status, 200) << svg.body;
        ASSERT_EQ(cli.status, 0) << cli.err;
        EXPECT_EQ(svg.header("content-type"), "image/svg+xml");
        // Written as EXPECT_TRUE of a comparison, not EXPECT_EQ, so that a difference does not
        // print two whole pictures.
        EXPECT_TRUE(svg.body == cli.out) << "the server's picture differs from ov_plot's";

        std::string error;
        const auto picture = ParseXml(svg.body, error);
        ASSERT_NE(picture, nullptr) << error;
        // The third way to the same graph. The JSON is turned back into path data and compared
        // with the picture's text, so the two interfaces must agree point by point and not merely
        // look alike.
        const auto json = Json("/api/plot?" + query);
        for (const char* graph : {"f", "derivative"}) {
            if (!c.derive && std::string(graph) == "derivative") continue;
            const XmlElement* path = PathOfClass(*picture, graph);
            ASSERT_NE(path, nullptr) << graph;
            EXPECT_EQ(path->attributes.at("d"), PathData((*json)[graph], (*json)["frame"]))
                << graph;
            const XmlElement* poles = PathOfClass(*picture, std::string(graph) + "-poles");
            // A picture without a pole path stands for an empty text, which is also what PoleData
            // gives for an empty list. So a path missing from the picture passes only if the JSON
            // has no poles either.
            EXPECT_EQ(poles ? poles->attributes.at("d") : "",
                      PoleData((*json)[graph], (*json)["frame"]))
                << graph;
        }
    }
}

// A refused formula: the system's code and its message as the front gives them, where
// the typed text holds the fault and which step refused it; the same from all three
// answers. Where the pages tell the figures, they are held to those as well.
TEST_F(WebServer, RefusedFormulasCarryTheSystemsMessage) {
    // Positions count from 0 in the text as typed, blanks included: in "2 + -3" the fault starts
    // at 2 and is 3 long, covering "+ -". A position of -2 means that place and length are not
    // held to the table; they are still compared with the server's answers below.
    const struct {
        const char* formula;
        int code;            // 0: not checked against a figure of the pages
        const char* message; // the page's wording, without the line end
        int position;
        int length;
    } cases[] = {
        {"2 + -3", 2859, "Syntax-Error: 0B2Bh. +- is illegal.", 2, 3},
        {"a*x", 88, "Error: 0058h PARAMETER. Parameter a has no value.", 0, 1},
        {"2e", 88,
         "Error: 0058h PARAMETER. Parameter e has no value; for a power of ten write E, "
         "as in 1E3.",
         1, 1},
        {"sin(", 4, "Error: 0004h BRACKET. Number of ( ).", -2, 0},
        {"2x+", 1, "Error: 0001h EOT. End-of-Term.", -2, 0},
        {"1E999", 0, nullptr, 0, 0},
        {"x^-(x)", 0, nullptr, 0, 0},
        {"(|x)|", 0, nullptr, 0, 0},
        {"x?", 0, nullptr, 0, 0},
        {"", 0, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        // The formula is first put through the library itself, and its error is what all three
        // answers are compared with. The rows with code 0 are checked in this way only.
        const orvida::Formula front(c.formula);
        ASSERT_FALSE(front.ok());
        const orvida::FormulaError e = front.error();
        std::string message(e.text);
        ASSERT_FALSE(message.empty());
        // The library's text ends with a line end and the server's message does not; it is taken
        // off here once, after making sure that it is there.
        ASSERT_EQ(message.back(), '\n');
        message.pop_back();
        if (c.code != 0) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(message, c.message);
            if (c.position != -2) {
                EXPECT_EQ(e.position, c.position);
                EXPECT_EQ(e.length, c.length);
            }
        }
        // Holds the fields of the plots and the x of the evaluation together, so that one query
        // suits all three paths. Every field is valid, which leaves the formula as the only thing
        // to refuse.
        const Fields window = {{"x0", "-1"}, {"x1", "1"}, {"y0", "-1"}, {"y1", "1"},
                               {"w", "16"},  {"h", "16"}, {"x", "0.5"}};
        for (const char* path : {"/api/plot?", "/api/eval?", "/plot.svg?"}) {
            SCOPED_TRACE(path);
            Fields fields = {{"f", c.formula}};
            fields.insert(fields.end(), window.begin(), window.end());
            // Json insists on the content type application/json, so a refusal under /plot.svg has
            // to come as JSON too and not as a picture.
            const auto v = Json(path + Query(fields), 400);
            EXPECT_EQ((*v)["code"].number, e.code);
            EXPECT_EQ((*v)["message"].string, message);
            EXPECT_EQ((*v)["position"].number, e.position);
            EXPECT_EQ((*v)["length"].number, e.length);
            EXPECT_EQ((*v)["stage"].string, e.stage);
            // The comparison before this would also pass with two empty texts; a refusal must name
            // its step.
            EXPECT_NE((*v)["stage"].string, "");
        }
    }
}

// y at one x, with the evaluator's flags; null where the formula is undefined, a
// number's overflow as the infinity it is.
TEST_F(WebServer, EvalGivesTheValueAndItsFlags) {
    const double kInf = std::numeric_limits<double>::infinity();
    const struct {
        const char* formula;
        const char* x;
        Fields parameters;
        std::optional<double> y; // none: undefined
        bool bPaint;
        const char* math_error;
    } cases[] = {
        {"sin(x)", "1", {}, std::sin(1.0), false, nullptr},
        {"c11", "0", {}, 3.141592653589793, false, nullptr}, // pi to the last digit
        {"a*x + b", "3", {{"pa", "2"}, {"pb", "1"}}, 7.0, false, nullptr},
        {"1/x", "2", {}, 0.5, false, nullptr},
        {"1/x", "0", {}, std::nullopt, true, nullptr},
        {"ln(x)", "0", {}, std::nullopt, true, nullptr},
        // As typed, not optimised: 0^0 stays undefined.
        {"x^0", "0", {}, std::nullopt, false, nullptr},
        {"x*1E200*1E200", "1", {}, kInf, false, nullptr},
        {"-x*1E200*1E200", "1", {}, -kInf, false, nullptr},
        {"sinh(1000x)",
         "1",
         {},
         std::nullopt,
         false,
         "OVERFLOW:sinh  arg1:1.000000e+03  arg2:0.000000e+00"},
        {"x", "-2.5e-3", {}, -0.0025, false, nullptr},
        // No number on the way, or a value beyond the doubles: undefined.
        {"sgn(x*1E300*1E300-x*1E300*1E300)", "1", {}, std::nullopt, false, nullptr},
        {"(-2)^(x*1E300*1E300)", "1", {}, std::nullopt, false, nullptr},
        {"x*cot(x)",
         "5e-324",
         {},
         std::nullopt,
         false,
         "OVERFLOW:cot  arg1:4.940656e-324  arg2:0.000000e+00"},
        // The arc cotangent keeps its digits where pi/2 - arctan x would cancel.
        {"arccot(x)", "1e15", {}, 1e-15, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " at " + c.x);
        Fields fields = {{"f", c.formula}, {"x", c.x}};
        fields.insert(fields.end(), c.parameters.begin(), c.parameters.end());
        const auto v = Json("/api/eval?" + Query(fields));
        if (c.y) {
            ASSERT_TRUE((*v)["y"].is(JsonValue::Kind::number));
            if (std::isinf(*c.y))
                EXPECT_EQ((*v)["y"].number, *c.y);
            else
                EXPECT_NEAR((*v)["y"].number, *c.y, 1e-15 * std::max(1.0, std::fabs(*c.y)));
            EXPECT_FALSE((*v)["bDomain"].boolean);
        } else {
            EXPECT_TRUE((*v)["y"].is(JsonValue::Kind::null));
            EXPECT_TRUE((*v)["bDomain"].boolean);
        }
        EXPECT_TRUE((*v)["bDomain"].is(JsonValue::Kind::boolean));
        EXPECT_EQ((*v)["bPaint"].boolean, c.bPaint);
        if (c.math_error)
            EXPECT_EQ((*v)["math_error"].string, c.math_error);
        else
            EXPECT_TRUE((*v)["math_error"].is(JsonValue::Kind::null));
    }
}

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// Requests that cannot be answered: a 4xx status and {"code": 0, "message": ...} saying why,
// and every connection closed after its one answer.
TEST_F(WebServer, BadQueriesAreRefusedWithAReason) {
    const std::string good = "x0=-1&x1=1&y0=-1&y1=1&w=100&h=100";
    const struct {
        std::string target;
        int status;
        const char* reason;
    } cases[] = {
        {"/api/plot?" + good, 400, "lacks the field 'f'"},
        {"/api/plot?f=x&x1=1&y0=-1&y1=1&w=100&h=100", 400, "lacks the field 'x0'"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=1&h=100", 400, "lacks the field 'w'"},
        {"/api/plot?f=x&x0=abc&x1=1&y0=-1&y1=1&w=100&h=100", 400, "'x0' must be a finite number"},
        {"/api/plot?f=x&x0=&x1=1&y0=-1&y1=1&w=100&h=100", 400, "'x0' must be a finite number"},
        {"/api/plot?f=x&x0=-1&x1=inf&y0=-1&y1=1&w=100&h=100", 400, "'x1' must be a finite number"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=nan&y1=1&w=100&h=100", 400, "'y0' must be a finite number"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=1e999&w=100&h=100", 400,
         "'y1' must be a finite number"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=0x10&w=100&h=100", 400, "'y1' must be a finite number"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=1&w=1.5&h=100", 400, "'w' must be a whole number"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=1&w=100&h=99999999999", 400,
         "'h' must be a whole number"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=1&w=10&h=100", 400, "from 16 to 8000 pixels"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=1&w=100&h=8001", 400, "from 16 to 8000 pixels"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=-1&y1=1&w=-100&h=100", 400, "from 16 to 8000 pixels"},
        {"/api/plot?f=x&x0=1&x1=0&y0=-1&y1=1&w=100&h=100", 400, "the first smaller"},
        {"/api/plot?f=x&x0=1000&x1=1001&y0=-1&y1=1&w=800&h=100", 400, "the x range lies too far"},
        {"/api/plot?f=x&x0=-1&x1=1&y0=1e4&y1=1.01e4&w=100&h=500", 400, "the y range lies too far"},
        {"/api/plot?f=x&" + good + "&derive=2", 400, "'derive' must be 0 or 1"},
        {"/api/plot?f=x&" + good + "&ext=true", 400, "'ext' must be 0 or 1"},
        {"/api/plot?f=x&" + good + "&pa=1,5", 400, "'pa' must be a finite number"},
        {"/api/plot?f=x&" + good + "&pf=", 400, "'pf' must be a finite number"},
        {"/api/plot?f=x&f=x&" + good, 400, "given more than once"},
        {"/api/plot?f=x&" + good + "&w=100", 400, "given more than once"},
        {"/api/plot?f=" + Repeat('1', 256) + "&" + good, 400, "256 characters; at most 255"},
        {"/api/plot?f=" + Repeat('x', 3000) + "&" + good, 400, "3000 characters; at most 255"},
        {"/api/plot?f=x%00&" + good, 400, "zero byte"},
        {"/api/plot?f=x%FF&" + good, 400, "not valid UTF-8"},
        {"/api/plot?f=%C0%80&" + good, 400, "not valid UTF-8"},
        {"/api/plot?f=%ED%A0%80&" + good, 400, "not valid UTF-8"},
        {"/api/plot?f=x%2&" + good, 400, "not followed by two hex digits"},
        {"/api/plot?f=x%G0&" + good, 400, "not followed by two hex digits"},
        {"/api/plot?f=x&" + good + "&junk=%", 400, "not followed by two hex digits"},
        {"/plot.svg?f=x&x0=1000&x1=1001&y0=-1&y1=1&w=800&h=100", 400, "the x range lies too far"},
        {"/api/eval?f=x", 400, "lacks the field 'x'"},
        {"/api/eval?x=1", 400, "lacks the field 'f'"},
        {"/api/eval?f=x&x=", 400, "'x' must be a finite number"},
        {"/api/eval?f=x&x=1&x=2", 400, "given more than once"},
        {"/api/eval?f=x&x=-inf", 400, "'x' must be a finite number"},
        {"/api/eval", 400, "lacks the field 'f'"},
        {"/nothing", 404, "nothing at this path"},
        {"/api/plot/", 404, "nothing at this path"},
        {"/api/plotx?f=x", 404, "nothing at this path"},
        {"/API/plot?f=x&" + good, 404, "nothing at this path"},
        {"/../etc/passwd", 404, "nothing at this path"},
        {"/%2e%2e/etc/passwd", 404, "nothing at this path"},
        {"/plot/web/index.html", 404, "nothing at this path"},
        {"//index.html", 404, "nothing at this path"},
        {"/index.html/", 404, "nothing at this path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 120));
        const HttpReply r = Get(port(), c.target);
        EXPECT_EQ(r.status, c.status) << r.body << r.error;
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("connection"), "close");
        ExpectRefusal(r, c.reason);
    }
}

// The limits at their edges: 255 characters (blanks count, though the translator drops
// them) and 16 to 8000 pixels are drawn.
TEST_F(WebServer, TheLimitsThemselvesAreDrawn) {
    // One x and 254 blanks make exactly 255 characters. The value must be that of plain x, so the
    // blanks count towards the length but change nothing.
    const auto longest = Json("/api/eval?" + Query({{"f", "x" + Repeat(' ', 254)}, {"x", "0.5"}}));
    EXPECT_EQ((*longest)["y"].number, 0.5);
    // A single blank more makes 256 and is refused, which pins the limit between the two.
    const auto beyond =
        Json("/api/eval?" + Query({{"f", "x" + Repeat(' ', 255)}, {"x", "0.5"}}), 400);
    EXPECT_EQ((*beyond)["code"].number, 0.0);
    for (const char* size : {"16", "8000"}) {
        const auto v = Json("/api/plot?" + Query({{"f", "x"},
                                                  {"x0", "-1"},
                                                  {"x1", "1"},
                                                  {"y0", "-1"},
                                                  {"y1", "1"},
                                                  {"w", size},
                                                  {"h", size}}));
        // The window is symmetrical about 0, so the origin lies in the middle and the first column
        // is minus half the width: -8 for 16 and -4000 for 8000.
        EXPECT_EQ((*v)["frame"]["nXStart"].number, -std::atof(size) / 2) << size;
    }
}

// GET /api/limits: the limits the page holds its requests to are those the server holds
// them to. Each one is drawn at its edge and refused one step beyond: a formula of
// "formula" characters, pictures of "min_size" and "max_size", a window whose columns
// reach +-"columns" pixels from x = 0 (half a unit a column) and whose y range reaches
// +-"height" pixels from y = 0 (8 pixels a unit).
TEST_F(WebServer, TheLimitsItSendsAreTheOnesItHoldsRequestsTo) {
    const auto limits = Json("/api/limits");
    for (const char* name : {"formula", "min_size", "max_size", "columns", "height"})
        ASSERT_TRUE((*limits)[name].is(JsonValue::Kind::number)) << name;
    const auto limit = [&](const char* name) { return std::lround((*limits)[name].number); };
    EXPECT_EQ(limit("formula"), static_cast<long>(kStrMaxLen));
    EXPECT_EQ(limit("min_size"), orvida::kPlotMinSize);
    EXPECT_EQ(limit("max_size"), orvida::kPlotMaxSize);
    EXPECT_EQ(limit("columns"), orvida::kPlotColumnLimit);
    EXPECT_EQ(limit("height"), orvida::kPlotHeightLimit);

    const auto text = [](double v) {
        std::ostringstream out;
        out.precision(17);
        out << v;
        return out.str();
    };
    const auto plot = [&](double x0, double x1, double y0, double y1, long w, long h) {
        return Get(port(), "/api/plot?" + Query({{"f", "x"},
                                                 {"x0", text(x0)},
                                                 {"x1", text(x1)},
                                                 {"y0", text(y0)},
                                                 {"y1", text(y1)},
                                                 {"w", std::to_string(w)},
                                                 {"h", std::to_string(h)}}))
            .status;
    };
    const long sizes[] = {limit("min_size"), limit("max_size")};
    for (const long size : sizes) {
        EXPECT_EQ(plot(-1, 1, -1, 1, size, size), 200) << size;
    }
    EXPECT_EQ(plot(-1, 1, -1, 1, sizes[0] - 1, 100), 400);
    EXPECT_EQ(plot(-1, 1, -1, 1, 100, sizes[1] + 1), 400);

    const double edge_x = limit("columns") * 0.5;
    EXPECT_EQ(plot(-edge_x, -edge_x + 8, -1, 1, 16, 16), 200);
    EXPECT_EQ(plot(-edge_x - 0.5, -edge_x + 7.5, -1, 1, 16, 16), 400);
    EXPECT_EQ(plot(edge_x - 8, edge_x, -1, 1, 16, 16), 200);
    EXPECT_EQ(plot(edge_x - 7.5, edge_x + 0.5, -1, 1, 16, 16), 400);

    const double edge_y = limit("height") / 8.0;
    EXPECT_EQ(plot(-1, 1, edge_y - 2, edge_y, 16, 16), 200);
    EXPECT_EQ(plot(-1, 1, edge_y - 1.5, edge_y + 0.5, 16, 16), 400);
    EXPECT_EQ(plot(-1, 1, -edge_y, -edge_y + 2, 16, 16), 200);
    EXPECT_EQ(plot(-1, 1, -edge_y - 0.5, -edge_y + 1.5, 16, 16), 400);

    const std::size_t chars = static_cast<std::size_t>(limit("formula"));
    const auto eval = [&](std::size_t blanks) {
        return Get(port(), "/api/eval?" + Query({{"f", "x" + Repeat(' ', blanks)}, {"x", "1"}}))
            .status;
    };
    EXPECT_EQ(eval(chars - 1), 200);
    EXPECT_EQ(eval(chars), 400);
}

// Requests that HTTP itself refuses, sent as bytes: wrong methods, bodies, headers and
// request lines beyond the limits, what is no HTTP at all.
TEST_F(WebServer, BadRequestsAreRefusedWithAReason) {
    const std::string target = "/api/eval?f=x&x=1";
    const std::string end = "Host: 127.0.0.1\r\n\r\n";
    std::string many_headers;
    for (int k = 0; k < 300; ++k)
        many_headers += "X-Filler-" + std::to_string(k) + ": " + Repeat('v', 30) + "\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
        const char* reason;
    } cases[] = {
        {"POST", "POST " + target + " HTTP/1.1\r\nContent-Length: 5\r\n" + end + "hello", 405,
         "only GET and HEAD"},
        {"POST without a body", "POST " + target + " HTTP/1.1\r\n" + end, 405, "only GET and HEAD"},
        {"PUT", "PUT /index.html HTTP/1.1\r\n" + end, 405, "only GET and HEAD"},
        {"DELETE", "DELETE " + target + " HTTP/1.1\r\n" + end, 405, "only GET and HEAD"},
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\n" + end, 405, "only GET and HEAD"},
        {"an unknown method", "BREW " + target + " HTTP/1.1\r\n" + end, 405, "only GET and HEAD"},
        {"a body", "GET " + target + " HTTP/1.1\r\nContent-Length: 5\r\n" + end + "hello", 400,
         "carries no body"},
        {"a chunked body",
         "GET " + target + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + end +
             "5\r\nhello\r\n0\r\n\r\n",
         400, "carries no body"},
        {"a long header line",
         "GET " + target + " HTTP/1.1\r\nX-Long: " + Repeat('a', 10000) + "\r\n" + end, 431,
         "longer than 8192 bytes"},
        {"many headers", "GET " + target + " HTTP/1.1\r\n" + many_headers + end, 431,
         "longer than 8192 bytes"},
        {"a long request line",
         "GET /api/eval?f=x&x=1&" + Repeat('a', 9000) + " HTTP/1.1\r\n" + end, 414,
         "longer than 8192 bytes"},
        {"no HTTP", "hello\r\n\r\n", 400, "not an HTTP request"},
        {"another HTTP", "GET " + target + " HTTP/2.0\r\n" + end, 400, "not an HTTP request"},
        {"no version", "GET " + target + "\r\n" + end, 400, "not an HTTP request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply r = Exchange(port(), c.request);
        EXPECT_EQ(r.status, c.status) << r.body << r.error;
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("connection"), "close");
        if (c.status == 405) {
            EXPECT_EQ(r.header("allow"), "GET, HEAD");
        }
        ExpectRefusal(r, c.reason);
    }
    // HEAD: the headers of the GET, no body.
    const HttpReply get = Get(port(), target);
    const HttpReply head = Get(port(), target, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
}

// The page: every file of plot/web/ at its own path, byte for byte, with its content type
// (a module's too, which a browser runs only as JavaScript) and the page's policy; / is
// index.html.
TEST_F(WebServer, TheFilesOfThePageAreServedAsTheyAre) {
    namespace fs = std::filesystem;
    const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
    };
    int files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(OV_WEB_DIR)) {
        const std::string name = fs::relative(e.path(), OV_WEB_DIR).string();
        if (!e.is_regular_file() || name.front() == '.' || name.find("/.") != std::string::npos ||
            name.back() == '~')
            continue;
        SCOPED_TRACE(name);
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const HttpReply r = Get(port(), "/" + name);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body == bytes)
            << "the program serves another " << name << " than plot/web/ holds (not rebuilt?)";
        EXPECT_EQ(r.header("content-security-policy"),
                  "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'");
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        for (const auto& [ext, type] : types) {
            if (e.path().extension() == ext) {
                EXPECT_EQ(r.header("content-type"), type);
            }
        }
        if (name == "index.html") {
            const HttpReply root = Get(port(), "/");
            EXPECT_EQ(root.status, 200);
            EXPECT_TRUE(root.body == bytes) << "/ is not index.html";
            EXPECT_EQ(root.header("content-type"), "text/html; charset=utf-8");
        }
        ++files;
    }
    if (files == 0) GTEST_SKIP() << "plot/web/ holds no files";
}

// The largest answers there are: a range left of 0 runs the columns on to the picture's
// height, here from -32000 to 8000, for f and f', with the origin between pixels (some 1.3 MB).
// Clients with a small receive window stop reading and reset the connection, so that the
// server is still writing when they go: it goes on answering, in full.
TEST_F(WebServer, AClientThatGoesAwayMidAnswerDoesNotHurt) {
    // One unit in 8000 columns puts x = -4 at column -32000. At 4000 pixels per unit the top,
    // 0.9629, lies 3851.6 pixels above the origin, so every y in the JSON carries a fraction,
    // which makes the answer longer.
    const std::string target = "/api/plot?" + Query({{"f", "sin(x)"},
                                                     {"x0", "-4"},
                                                     {"x1", "-3"},
                                                     {"y0", "-1.0371"},
                                                     {"y1", "0.9629"},
                                                     {"w", "8000"},
                                                     {"h", "8000"},
                                                     {"derive", "1"}});
    const HttpReply whole = Get(port(), target);
    ASSERT_EQ(whole.status, 200);
    ASSERT_TRUE(whole.complete);
    // The test depends on this size: an answer that fitted into the buffers would be written
    // completely before the client goes, and the case meant would never arise.
    ASSERT_GT(whole.body.size(), 1000000u) << "more than the socket buffers hold";
    for (int k = 0; k < 20; ++k) {
        // The receive buffer has to be small from the start, since it bounds the window offered to
        // the server; with a large one the system would take in much more of the answer unread.
        const int fd = Connect(port(), 4096);
        ASSERT_GE(fd, 0);
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE it
        // would otherwise raise would end the whole test program.
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        char some[1000];
        // Even rounds read 1000 bytes first, so the server has certainly begun to send; odd rounds
        // leave at once, at whatever point the server then is. MSG_WAITALL waits for the full 1000
        // bytes.
        if (k % 2 == 0) {
            EXPECT_GT(recv(fd, some, sizeof some, MSG_WAITALL), 0);
        }
        // Close with a reset, as a killed browser tab does.
        const linger reset{1, 0};
        // Lingering switched on with a time of 0 makes close() drop the connection with a reset
        // instead of the orderly end, so the server's next write fails.
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    EXPECT_TRUE(server->running());
    const HttpReply after = Get(port(), target);
    EXPECT_EQ(after.status, 200);
    // Being alive is not enough: the answer after twenty resets has to equal the one before them
    // to the last byte.
    EXPECT_TRUE(after.body == whole.body);
}

using Clock = std::chrono::steady_clock;

// What the server sends on fd until it closes the connection or until passes.
struct Drained {
    std::string bytes;
    bool closed = false;
    double seconds = 0; // from start to the close
};

// Reads all of fds at once, each until the server closes it or until passes.
std::vector<Drained> DrainAll(const std::vector<int>& fds, Clock::time_point start,
                              Clock::time_point until) {
    std::vector<Drained> d(fds.size());
    std::vector<pollfd> p;
    for (const int fd : fds)
        p.push_back({fd, POLLIN, 0});
    char buffer[4096];
    while (Clock::now() < until) {
        if (poll(p.data(), p.size(), 50) <= 0) continue;
        for (std::size_t k = 0; k < p.size(); ++k) {
            if ((p[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = recv(p[k].fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                d[k].bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            d[k].closed = true;
            d[k].seconds = std::chrono::duration<double>(Clock::now() - start).count();
            p[k].fd = -1; // poll passes over it from now on
        }
        if (std::all_of(d.begin(), d.end(), [](const Drained& x) { return x.closed; })) break;
    }
    return d;
}

// Sends one byte to each of fds every period until stopped, as a client that drips its
// headers does.
class Dripper {
  public:
    Dripper(std::vector<int> fds, std::chrono::milliseconds period)
        : fds_(std::move(fds)), thread_([this, period] {
              while (!stop_) {
                  for (const int fd : fds_)
                      send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                  std::this_thread::sleep_for(period);
              }
          }) {}
    ~Dripper() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<int> Open(int port, int n, const std::string& first_bytes) {
    std::vector<int> fds;
    for (int k = 0; k < n; ++k) {
        const int fd = Connect(port);
        if (fd < 0) break;
        if (!first_bytes.empty()) send(fd, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    return fds;
}

void CloseAll(const std::vector<int>& fds) {
    for (const int fd : fds)
        close(fd);
}

// The head (request line and headers) must come whole within 4 seconds of the accept,
// and its first byte within 2: clients that stall half-way, drip a byte now and then, or
// send nothing are dropped, the others answered meanwhile. Those that sent something
// are told why (408); a silent one is closed without a word.
TEST_F(WebServer, StalledClientsAreDroppedAndHoldNobodyUp) {
    const Clock::time_point start = Clock::now();
    std::vector<int> stalled = Open(port(), 2, "GET /api/eval?f=x&x=1 HTTP/1.1\r\nHost: 1");
    for (const int fd : Open(port(), 2, "GE"))
        stalled.push_back(fd);
    const std::vector<int> dripping = Open(port(), 1, "GET / HTTP/1.1\r\nX-Slow: ");
    const std::vector<int> silent = Open(port(), 1, "");
    ASSERT_EQ(stalled.size() + dripping.size() + silent.size(), 6u);
    auto drip = std::make_unique<Dripper>(dripping, std::chrono::milliseconds(300));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(Get(port(), "/api/eval?f=x&x=" + std::to_string(k)).status, 200);
    stalled.push_back(dripping.front());
    stalled.push_back(silent.front());
    const std::vector<Drained> d = DrainAll(stalled, start, start + std::chrono::seconds(8));
    for (std::size_t k = 0; k + 1 < d.size(); ++k) {
        EXPECT_TRUE(d[k].closed) << "a stalled client was not dropped";
        EXPECT_GE(d[k].seconds, 3.5);
        EXPECT_EQ(d[k].bytes.rfind("HTTP/1.1 408 ", 0), 0u) << d[k].bytes;
        EXPECT_NE(d[k].bytes.find("did not arrive within 4 seconds"), std::string::npos);
    }
    EXPECT_TRUE(d.back().closed);
    EXPECT_EQ(d.back().bytes, "");
    EXPECT_LT(d.back().seconds, 3.5) << "a silent connection outlived the wait for its first byte";
    drip.reset();
    CloseAll(stalled);
}

// 100 clients that drip their headers and 300 that send nothing, all from 127.0.0.1, hold
// no worker: a normal request is answered at once. They are also beyond the cap of 256
// open connections from one address, so the oldest of them were closed to make room.
TEST_F(WebServer, SlowAndIdleConnectionsDelayNobody) {
    const std::vector<int> slow = Open(port(), 100, "GET /api/eval?f=x&x=1 HTTP/1.1\r\nX-A: ");
    const std::vector<int> idle = Open(port(), 300, "");
    ASSERT_EQ(slow.size() + idle.size(), 400u);
    auto drip = std::make_unique<Dripper>(slow, std::chrono::milliseconds(250));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Clock::time_point t0 = Clock::now();
    const HttpReply r =
        Exchange(port(), "GET /api/eval?f=x&x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                 std::chrono::seconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_LT(seconds, 1.0) << "the request waited behind connections that sent no request";
    int closed = 0;
    for (const std::vector<int>* fds : {&slow, &idle})
        for (const int fd : *fds) {
            pollfd p{fd, POLLIN, 0};
            char c = 0;
            if (poll(&p, 1, 0) == 1 && recv(fd, &c, 1, MSG_DONTWAIT) <= 0) ++closed;
        }
    EXPECT_GE(closed, 400 - 256) << "more connections from one address were kept open than 256";
    drip.reset();
    CloseAll(slow);
    CloseAll(idle);
}

// The head held to HTTP/1.1: the Host must name this server (against DNS rebinding), a
// request of HTTP/1.1 must have one, and every header line is NAME: VALUE. A '?' inside
// the query is no header fault, and a client that shuts its side after the request is
// answered.
TEST_F(WebServer, HeadsAreHeldToTheRulesOfHttp) {
    const std::string p = ":" + std::to_string(port());
    const std::string line = "GET /api/eval?f=x&x=1 HTTP/1.1\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
        const char* reason; // of a refusal
    } cases[] = {
        {"a foreign Host", line + "Host: attacker.example\r\n\r\n", 421, "another server"},
        {"a foreign Host with our port", line + "Host: attacker.example" + p + "\r\n\r\n", 421,
         "another server"},
        {"a name that ends in ours", line + "Host: localhost.attacker.example\r\n\r\n", 421,
         "another server"},
        {"another port", line + "Host: 127.0.0.1:1\r\n\r\n", 421, "another server"},
        {"an empty Host", line + "Host: \r\n\r\n", 421, "another server"},
        {"two Hosts", line + "Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400,
         "more than one Host"},
        {"HTTP/1.1 without Host", line + "Accept: */*\r\n\r\n", 400, "must name the server"},
        {"a header line without a colon", line + "Host: 127.0.0.1\r\nX-Broken\r\n\r\n", 400,
         "no colon"},
        {"a blank before the colon", line + "Host : 127.0.0.1\r\n\r\n", 400, "holds a blank"},
        {"a folded header line", line + "Host: 127.0.0.1\r\nX-A: 1\r\n  2\r\n\r\n", 400, "folded"},
        {"a '?' in the query", "GET /api/eval?f=x&x=1?2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400,
         "%3F"},
        {"HEAD with a foreign Host", "HEAD / HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 421,
         nullptr},
        {"127.0.0.1", line + "Host: 127.0.0.1\r\n\r\n", 200, nullptr},
        {"127.0.0.1 with the port", line + "Host: 127.0.0.1" + p + "\r\n\r\n", 200, nullptr},
        {"localhost in any case", line + "Host: LocalHost" + p + "\r\n\r\n", 200, nullptr},
        {"[::1]", line + "Host: [::1]" + p + "\r\n\r\n", 200, nullptr},
        {"HTTP/1.0 without Host", "GET /api/eval?f=x&x=1 HTTP/1.0\r\n\r\n", 200, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply r = Exchange(port(), c.request);
        EXPECT_EQ(r.status, c.status) << r.body << r.error;
        EXPECT_EQ(r.header("connection"), "close");
        EXPECT_NE(r.header("content-security-policy").find("frame-ancestors 'none'"),
                  std::string::npos);
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        if (c.request.rfind("HEAD", 0) == 0) {
            EXPECT_EQ(r.body, "");
        } else {
            EXPECT_TRUE(r.complete);
        }
        if (c.reason == nullptr) continue;
        ExpectRefusal(r, c.reason);
    }
    const HttpReply half =
        Exchange(port(), line + "Host: 127.0.0.1\r\n\r\n", std::chrono::seconds(10), true);
    EXPECT_EQ(half.status, 200) << half.error;
    EXPECT_TRUE(half.complete);
}

// The smallest value that at least p percent of the values do not exceed. For 200 values and p =
// 50 that is index ceil(100) - 1 = 99, the hundredth in order. It takes a copy, so the caller's
// list keeps its order, and it needs at least one value and a p above 0.
double Percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    const std::size_t k = static_cast<std::size_t>(std::ceil(p / 100.0 * sorted.size())) - 1;
    // Keeps the index inside the list should rounding in the product lift it past the last value.
    return sorted[std::min(k, sorted.size() - 1)];
}

// 200 requests at once on loopback, of mixed formulas and all three answers: every one is
// answered in full and as the formula says (its notation as the front makes it). The
// latencies are printed for the documentation; nothing here judges them.
TEST_F(WebServer, TwoHundredRequestsAtOnce) {
    constexpr int kRequests = 200;
    const struct {
        const char* path;
        const char* formula;
        const char* rest;
    } mix[] = {
        {"/api/plot?", "sin(x)", "x0=-6.3&x1=6.3&y0=-1.5&y1=1.5&w=800&h=500&derive=1"},
        {"/api/plot?", "tan(x)", "x0=-6.3&x1=6.3&y0=-4&y1=4&w=1200&h=700&derive=1&ext=1"},
        {"/api/plot?", "1/x", "x0=-8&x1=8&y0=-50&y1=50&w=320&h=200&ext=1"},
        {"/api/plot?", "a*x^2 - 3x + 2/x", "x0=-5&x1=5&y0=-20&y1=20&w=800&h=500&pa=0.5"},
        {"/api/plot?", "2sin(x)^2 - |x| + 3,5E-2x", "x0=-10&x1=10&y0=-5&y1=5&w=1600&h=900"},
        {"/api/plot?", "sinh(1000x)", "x0=-10&x1=10&y0=-5&y1=5&w=640&h=400&derive=1"},
        {"/api/eval?", "ln(x)*c10", "x=2.5"},
        {"/api/eval?", "b*cos(x)^3", "x=1&pb=2"},
        {"/plot.svg?", "x^3 - x", "x0=-2&x1=2&y0=-2&y1=2&w=800&h=500&derive=1"},
        {"/plot.svg?", "1/(x-1)", "x0=-4&x1=4&y0=-10&y1=10&w=400&h=300&ext=1"},
    };
    constexpr int kMix = sizeof mix / sizeof mix[0];
    // Worked out before the threads start and only read by them. The values 0.5 and 2.0 are those
    // that the rows send as pa and pb.
    std::vector<std::string> notation(kMix);
    for (int k = 0; k < kMix; ++k)
        notation[k] = std::string(orvida::Formula(mix[k].formula, {0.5, 2.0}).notation());

    // Each client writes only the element with its own number and the vectors are never resized
    // while the threads run, so no lock is needed.
    std::vector<double> millis(kRequests, -1.0);
    std::vector<std::string> faults(kRequests);
    // Counts the 200 clients and the main thread. Nobody passes before all have arrived, so the
    // first threads created cannot send ahead while the others are still being started.
    std::latch start(kRequests + 1);
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; ++i) {
        // i is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, since they are joined in this function.
        clients.emplace_back([&, i] {
            // 200 requests over 10 rows: each row is sent 20 times, spread evenly over the thread
            // numbers.
            const auto& m = mix[i % kMix];
            const std::string target =
                std::string(m.path) + "f=" + Encode(m.formula) + "&" + m.rest;
            start.arrive_and_wait();
            // Taken after the latch and after the target is built, so the latency covers
            // connecting, sending and reading but not the preparation.
            const auto t0 = std::chrono::steady_clock::now();
            const HttpReply r =
                Exchange(port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                         std::chrono::seconds(30));
            millis[i] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            std::string error;
            // Faults are noted as text and turned into failures by the main thread after the
            // joins, in the order of the requests. The tests below are a chain, so a request
            // reports only the first thing wrong with it.
            if (r.status != 200 || !r.complete) {
                faults[i] = "status " + std::to_string(r.status) + " " + r.error;
            } else if (std::string(m.path) == "/plot.svg?") {
                if (!ParseXml(r.body, error)) faults[i] = "picture: " + error;
            } else {
                const auto v = ParseJson(r.body, error);
                if (!v)
                    faults[i] = "JSON: " + error;
                else if (std::string(m.path) == "/api/plot?" &&
                         (*v)["notation"].string != notation[i % kMix])
                    faults[i] = "notation " + (*v)["notation"].string;
                else if (std::string(m.path) == "/api/eval?" &&
                         !(*v)["y"].is(JsonValue::Kind::number))
                    faults[i] = "no value";
            }
        });
    }
    const auto t0 = std::chrono::steady_clock::now();
    start.arrive_and_wait();
    // The results may be read only after every join: it is the join that makes a thread's writes
    // visible here.
    for (std::thread& t : clients)
        t.join();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < kRequests; ++i)
        EXPECT_EQ(faults[i], "") << "request " << i << " (" << mix[i % kMix].formula << ")";
    // The 100th percentile is the last value in order, hence its label as the maximum. Every
    // client has stored its time by now, even one whose request failed.
    std::printf("%d requests at once: p50 %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms; "
                "all answered in %.1f ms\n",
                kRequests, Percentile(millis, 50), Percentile(millis, 90), Percentile(millis, 99),
                Percentile(millis, 100), wall);
    EXPECT_TRUE(server->running());
}

// The examples of docs/web.md: each indented "GET target" line and the "STATUS body" line
// under it are what the server answers, byte for byte.
TEST_F(WebServer, ExamplesOfThePageAreWhatItAnswers) {
    std::ifstream page(std::string(OV_DOCS_DIR) + "/web.md");
    ASSERT_TRUE(page.good());
    std::string target;
    int examples = 0;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("    GET /", 0) == 0) {
            target = line.substr(8);
            continue;
        }
        if (!target.empty() && line.size() > 8 && line.rfind("    ", 0) == 0 &&
            std::isdigit(static_cast<unsigned char>(line[4]))) {
            SCOPED_TRACE(target);
            const HttpReply r = Get(port(), target);
            EXPECT_EQ(r.status, std::atoi(line.c_str() + 4));
            EXPECT_EQ(r.body, line.substr(8));
            ++examples;
        }
        target.clear();
    }
    EXPECT_EQ(examples, 11);
}

// The command line of --serve.
TEST(ServeOption, BadAddressesAndCompanionsAreRefused) {
    // Each message is compared as the beginning of standard error, so a row may leave off what
    // follows; the first row gives the address message with its explanation.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--serve", "99999"}, "ov_plot: bad address '99999': expected [ADDRESS:]PORT"},
        {{"--serve", "127.0.0.1:"}, "ov_plot: bad address '127.0.0.1:'"},
        {{"--serve", ":80"}, "ov_plot: bad address ':80'"},
        {{"--serve", "host name:80"}, "ov_plot: bad address 'host name:80'"},
        {{"--serve", "[::1:80"}, "ov_plot: bad address '[::1:80'"},
        {{"--serve", "sin(x)"}, "ov_plot: bad address 'sin(x)'"},
        {{"--serve="}, "ov_plot: option '--serve=' needs a value after '='"},
        {{"--serve", "8080", "x"}, "ov_plot: --serve takes no formula ('x')"},
        {{"x", "--serve"}, "ov_plot: --serve takes no formula ('x')"},
        {{"-x", "1:2", "--serve"}, "ov_plot: option '-x' does not go with --serve"},
        {{"--serve", "--derive"}, "ov_plot: option '--derive' does not go with --serve"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const PlotRun run = RunPlot(c.args);
        // Status 2 is for a command line that cannot be understood. Nothing may go to standard
        // output, where a caller would look for the address line.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'ov_plot --help'."), std::string::npos);
    }
}

// A port that is taken: status 1 and the reason, at once.
TEST(ServeOption, APortInUseIsTold) {
    // Started with the default arguments, that is on a port the system picks, so the test knows a
    // port that is surely taken.
    PlotServer first;
    ASSERT_TRUE(first.ok()) << first.first_line();
    const PlotRun second = RunPlot({"--serve", "127.0.0.1:" + std::to_string(first.port())});
    EXPECT_EQ(second.status, 1);
    // The whole of standard error is compared: here no hint at --help follows, and the status is 1
    // and not 2, as the command line itself is in order.
    EXPECT_EQ(second.err, "ov_plot: cannot listen on 127.0.0.1 port " +
                              std::to_string(first.port()) +
                              " (in use, or not an address of this machine)\n");
    EXPECT_EQ(first.Stop(), 0);
}

// Without a value --serve takes loopback and its fixed port, and the value may come after
// '=' as for the other options.
TEST(ServeOption, DefaultsAndTheEqualsForm) {
    // The fixed port may be in use by a server someone runs; then only the other form is
    // tried.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8737);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding succeeds only if nobody holds the port. The probe never listens and is closed before
    // the server starts, since the server could not bind the port while the probe still held it.
    const bool free = bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(probe);
    if (free) {
        PlotServer fixed({"--serve"});
        EXPECT_EQ(fixed.first_line(), "ov_plot: serving http://127.0.0.1:8737/");
        EXPECT_EQ(fixed.Stop(), 0);
    }
    // Port 0 again lets the system choose, so this half runs whether or not the fixed port is
    // free. One answered request shows that the value after '=' was really used.
    PlotServer equals({"--serve=127.0.0.1:0"});
    ASSERT_TRUE(equals.ok()) << equals.first_line();
    EXPECT_EQ(Get(equals.port(), "/api/eval?f=x&x=1").status, 200);
    EXPECT_EQ(equals.Stop(), 0);
}

// SIGTERM, SIGINT and SIGHUP end the server with status 0 soon, whatever its clients
// do: 40 that drip their headers, and one that asks for a 1.3 MB answer and reads none
// of it, which keeps a worker writing until the drain's second is over.
TEST(ServeOption, ASignalEndsItSoonWhateverTheClients) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        PlotServer server;
        ASSERT_TRUE(server.ok()) << server.first_line();
        const std::vector<int> dripping =
            Open(server.port(), 40, "GET /api/eval?f=x&x=1 HTTP/1.1\r\nX-A: ");
        const int reader = Connect(server.port(), 4096);
        ASSERT_GE(reader, 0);
        const std::string big = "GET /api/plot?f=sin(x)&x0=-4&x1=-3&y0=-1.0371&y1=0.9629&w=8000&"
                                "h=8000&derive=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(reader, big.data(), big.size(), MSG_NOSIGNAL);
        {
            Dripper drip(dripping, std::chrono::milliseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const Clock::time_point t0 = Clock::now();
            EXPECT_EQ(server.Stop(signal), 0);
            EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
        }
        CloseAll(dripping);
        close(reader);
    }
}

} // namespace
