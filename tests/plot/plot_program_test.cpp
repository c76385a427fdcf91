// The plotting program ov_plot as a user runs it: arguments, standard input, the picture
// or the calls on standard output, messages on standard error, the exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "xml_check.h"

extern char** environ;

namespace {

struct PlotRun {
    std::string out;
    std::string err;
    int status = -1; // exit status, -1 when the program did not exit normally in time
};

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class PlotProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ov_plot_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (const char* f : {"/in", "/out", "/err", "/picture.svg", "/target.txt"})
            std::remove((dir + f).c_str());
        rmdir(dir.c_str());
    }

    // Runs ov_plot with args, standard input holding input; a run still going after ten
    // seconds is killed.
    PlotRun Run(std::initializer_list<std::string> args, const std::string& input = "") {
        return Run(std::vector<std::string>(args), input);
    }

    PlotRun Run(const std::vector<std::string>& args, const std::string& input = "") {
        std::ofstream(dir + "/in", std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, (dir + "/in").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> storage = {OV_PLOT_BINARY};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        PlotRun run;
        const int spawned =
            posix_spawn(&pid, OV_PLOT_BINARY, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "ov_plot did not end";
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.out = ReadFile(dir + "/out");
        run.err = ReadFile(dir + "/err");
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::string dir;
};

struct Point {
    int x;
    int y;
};

// The points of path data of the form "M x y L x y ...".
std::vector<Point> PathPoints(const std::string& d) {
    std::vector<Point> points;
    std::istringstream s(d);
    char command = 0;
    Point p{};
    while (s >> command >> p.x >> p.y) {
        EXPECT_TRUE(command == 'M' || command == 'L') << command;
        points.push_back(p);
    }
    EXPECT_TRUE(s.eof()) << "path data not made of moves and lines: " << d;
    return points;
}

const XmlElement* PathOfClass(const XmlElement& svg, const std::string& cls) {
    for (const XmlElement* p : FindAll(svg, "path")) {
        const auto it = p->attributes.find("class");
        if (it != p->attributes.end() && it->second == cls) return p;
    }
    return nullptr;
}

// The reader that the picture tests rely on refuses what is not well formed.
TEST(XmlCheck, RefusesMalformedDocuments) {
    for (const char* bad :
         {"<a><b></a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a>&</a>", "<a>&nbsp;</a>",
          "<a>1 < 2</a>", "<a/><b/>", "<a>", "<a x=\"<\"/>", "<a>\x01</a>"}) {
        std::string error;
        EXPECT_EQ(ParseXml(bad, error), nullptr) << bad;
        EXPECT_NE(error, "") << bad;
    }
    std::string error;
    const auto ok =
        ParseXml("<?xml version=\"1.0\"?>\n<a k='v &amp; w'><b/>t&lt;<!-- c --></a>\n", error);
    ASSERT_NE(ok, nullptr) << error;
    EXPECT_EQ(ok->attributes.at("k"), "v & w");
    EXPECT_EQ(ok->text, "t<");
    EXPECT_EQ(FindAll(*ok, "b").size(), 1u);
}

// 630 columns for -6.3 to 6.3 (0.02 per column), 100 pixels per unit of y. Every point
// of each path lies where the true function puts it: view y = -f(column * 0.02) * 100,
// within the truncation to whole pixels.
TEST_F(PlotProgram, SineAndItsDerivativeAsAWellFormedPicture) {
    const PlotRun run =
        Run({"--derive", "-x", "-6.3:6.3", "-y", "-1.5:1.5", "-s", "630x300", "sin(x)"});
    ASSERT_EQ(run.status, 0) << run.err;
    // No prompt and no line: the empty line that the console's compile dialogue begins
    // with is not ov_plot's.
    EXPECT_EQ(run.err, "") << "nothing on standard error";
    std::string error;
    const auto svg = ParseXml(run.out, error);
    ASSERT_NE(svg, nullptr) << error;
    EXPECT_EQ(svg->name, "svg");
    EXPECT_EQ(svg->attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ(FindAll(*svg, "path").size(), 2u);

    const struct {
        const char* cls;
        double (*f)(double);
        double tolerance; // the central difference adds its own small error
    } graphs[] = {{"f", [](double x) { return std::sin(x); }, 1.0},
                  {"derivative", [](double x) { return std::cos(x); }, 1.1}};
    for (const auto& g : graphs) {
        SCOPED_TRACE(g.cls);
        const XmlElement* path = PathOfClass(*svg, g.cls);
        ASSERT_NE(path, nullptr);
        const std::vector<Point> points = PathPoints(path->attributes.at("d"));
        EXPECT_GE(points.size(), 630u);
        EXPECT_LE(points.front().x, -315);
        EXPECT_GE(points.back().x, 315);
        for (const Point& p : points)
            EXPECT_NEAR(p.y, -100.0 * g.f(p.x * 0.02), g.tolerance) << "column " << p.x;
    }
}

TEST_F(PlotProgram, OnePathWithoutTheDerivativeIntoAFile) {
    const PlotRun run = Run({"-o", dir + "/picture.svg", "|x| / 2 + 1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::string error;
    const auto svg = ParseXml(ReadFile(dir + "/picture.svg"), error);
    ASSERT_NE(svg, nullptr) << error;
    ASSERT_EQ(FindAll(*svg, "path").size(), 1u);
    EXPECT_NE(PathOfClass(*svg, "f"), nullptr);
    EXPECT_EQ(FindAll(*svg, "title").at(0)->text, "|x| / 2 + 1");
}

// 1/x over -4 to 4 in 16 columns (0.5 each) and -4 to 4 in 16 pixels (2 per unit): Y of
// column k is 4/k truncated: 0 for -8 to -5, -1, -1, -2, -4, a pole at 0, 4, 2, 1, 1,
// then 0 up to column 15 (the columns run on to 16, the picture's height, which sets the
// jump threshold). The pole lines end at +-28671, the farthest that the program can
// have them.
std::string ReciprocalCalls(const std::string& middle) {
    std::string calls = "moveto -8 0\nlineto -7 0\nmoveto -7 0\nlineto -6 0\n"
                        "moveto -6 0\nlineto -5 0\nmoveto -5 0\nlineto -4 1\n"
                        "moveto -4 1\nlineto -3 1\nmoveto -3 1\nlineto -2 2\n" +
                        middle +
                        "moveto 1 -4\nlineto 2 -2\nmoveto 2 -2\nlineto 3 -1\n"
                        "moveto 3 -1\nlineto 4 -1\nmoveto 4 -1\nlineto 5 0\n";
    for (int k = 5; k <= 13; ++k)
        calls += "moveto " + std::to_string(k) + " 0\nlineto " + std::to_string(k + 1) + " 0\n";
    return calls;
}

TEST_F(PlotProgram, CallsOfTheReciprocal) {
    const PlotRun plain = Run({"--calls", "-x", "-4:4", "-y", "-4:4", "-s", "16x16", "1/x"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The curve ends at column -1; column 1 is first a point.
    EXPECT_EQ(plain.out, ReciprocalCalls("moveto -2 2\nlineto -1 4\nmoveto 1 -4\nlineto 1 -4\n"));

    const PlotRun poles =
        Run({"--calls", "--ext-paint", "-x", "-4:4", "-y", "-4:4", "-s", "16x16", "1/x"});
    ASSERT_EQ(poles.status, 0) << poles.err;
    EXPECT_EQ(poles.out,
              ReciprocalCalls("moveto -1 2\nlineto -1 28671\nmoveto 1 -4\nlineto 1 -28671\n"));
}

// In the picture the pole lines of 1/x are a dashed path of their own, only with
// --ext-paint; the curve's path keeps the rest.
TEST_F(PlotProgram, PoleLinesOfTheReciprocalAreDashed) {
    const PlotRun poles = Run({"--ext-paint", "-x", "-4:4", "-y", "-4:4", "-s", "16x16", "1/x"});
    ASSERT_EQ(poles.status, 0) << poles.err;
    std::string error;
    const auto svg = ParseXml(poles.out, error);
    ASSERT_NE(svg, nullptr) << error;
    EXPECT_EQ(FindAll(*svg, "path").size(), 2u);
    const XmlElement* dashed = PathOfClass(*svg, "f-poles");
    ASSERT_NE(dashed, nullptr);
    EXPECT_EQ(dashed->attributes.at("d"), "M-1 2L-1 28671M1 -4L1 -28671");
    EXPECT_NE(dashed->attributes.at("stroke-dasharray"), "");
    const XmlElement* curve = PathOfClass(*svg, "f");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->attributes.at("d").find("28671"), std::string::npos);

    const PlotRun plain = Run({"-x", "-4:4", "-y", "-4:4", "-s", "16x16", "1/x"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto plain_svg = ParseXml(plain.out, error);
    ASSERT_NE(plain_svg, nullptr) << error;
    EXPECT_EQ(FindAll(*plain_svg, "path").size(), 1u);
}

// a*x with a = 2 over the same columns: Y of column k is 2k, one straight line.
std::string DoubledCalls() {
    std::string calls;
    for (int k = -8; k <= 13; ++k)
        calls += "moveto " + std::to_string(k) + " " + std::to_string(-2 * k) + "\nlineto " +
                 std::to_string(k + 1) + " " + std::to_string(-2 * (k + 1)) + "\n";
    return calls;
}

TEST_F(PlotProgram, ParametersFromTheInputOrTheCommandLine) {
    const PlotRun asked = Run({"--calls", "-x", "-4:4", "-y", "-4:4", "-s", "16x16", "a*x"}, "2\n");
    ASSERT_EQ(asked.status, 0) << asked.err;
    // The prompt names the letter; the console's "Parameter #0: " after an empty line is
    // its own.
    EXPECT_EQ(asked.err, "Parameter a: ");
    EXPECT_EQ(asked.out, DoubledCalls());

    const PlotRun given =
        Run({"--calls", "-p", "A=2", "-x", "-4:4", "-y", "-4:4", "-s", "16x16", "a*x"});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.err, "");
    EXPECT_EQ(given.out, DoubledCalls());

    const PlotRun ended = Run({"a*x"});
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err,
              "Parameter a: ov_plot: the input ended before every parameter had a value\n");

    // Each parameter asked for by its letter, a to f in order, the given ones left out.
    const PlotRun some = Run({"--calls", "-p", "b=1", "-s", "16x16", "c*x+b+a*f"}, "1\n2\n3\n");
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.err, "Parameter a: Parameter c: Parameter f: ");
}

// x^-2 over the same columns: 1/x^2 * 2 is 2 at columns -2 and 2 and 8 at -1 and 1. As
// typed, the power is a POW, and 0 to the power -2 is a math error, told on standard error
// in the summary line. Optimised it is multiplied out (EXN), which refuses 0 without a
// math error. Either way column 0 is a gap and column 1 is first a point.
TEST_F(PlotProgram, OptimiseSetsTheHostsFlag) {
    const PlotRun typed = Run({"--calls", "-x", "-4:4", "-y", "-4:4", "-s", "16x16", "x^-2"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.err, "ov_plot: the graph met a math error in 1 column, the first: "
                         "SING:pow  arg1:0.000000e+00  arg2:-2.000000e+00\n");
    EXPECT_NE(typed.out.find("moveto -2 -2\nlineto -1 -8\nmoveto 1 -8\nlineto 1 -8\n"),
              std::string::npos)
        << typed.out;

    const PlotRun optimised =
        Run({"--calls", "--optimise", "-x", "-4:4", "-y", "-4:4", "-s", "16x16", "x^-2"});
    ASSERT_EQ(optimised.status, 0) << optimised.err;
    EXPECT_EQ(optimised.err, "");
    EXPECT_NE(optimised.out.find("moveto -2 -2\nlineto -1 -8\nmoveto 1 -8\nlineto 1 -8\n"),
              std::string::npos)
        << optimised.out;
}

// The end column is also the jump threshold: for a range left of 0 the program runs the
// columns on to the picture's height (500). x + 15.00625 crosses the axis between columns
// -1201 (Y = -1, at 0.0125 per column and 500/3 pixels per unit) and -1200 (Y = 1): a
// sign change of 2 pixels, which must not count as a jump.
TEST_F(PlotProgram, NoPoleLineWhereALineCrossesTheAxisLeftOfZero) {
    const PlotRun run = Run({"--calls", "-x", "-20:-10", "-y", "-1.5:1.5", "x+15.00625"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("moveto -1201 1\nlineto -1200 -1\n"), std::string::npos);
    EXPECT_NE(run.out.find("lineto -800 "), std::string::npos) << "reaches x = -10";
    EXPECT_EQ(run.out.find("28671"), std::string::npos);
}

// Columns left out for another reason than an undefined point are told on standard
// error; the picture is still written, with status 0. tan over -2pi to 2pi at 640 columns:
// the column nearest each of the four poles lies 4e-6 from it (tan about 270000, beyond
// 32767 pixels at 50 a unit), its neighbours about 0.02 (tan about 51, inside).
TEST_F(PlotProgram, LeftOutColumnsAreTold) {
    const PlotRun tangent =
        Run({"--calls", "-x", "-6.2832:6.2832", "-y", "-4:4", "-s", "640x400", "tan(x)"});
    EXPECT_EQ(tangent.status, 0);
    EXPECT_EQ(tangent.err, "ov_plot: the graph left out 4 columns beyond +-32767 pixels\n");
    EXPECT_NE(tangent.out.find("lineto 319 "), std::string::npos) << "drawn to the end";

    // The samples of x*1E200*1E200 are infinite and of one sign on either side of 0, so
    // the derivative there is inf - inf, not a number, while both samples are values.
    const PlotRun invalid =
        Run({"--calls", "--derive", "-x", "-4:4", "-s", "16x16", "x*1E200*1E200"});
    EXPECT_EQ(invalid.status, 0);
    EXPECT_NE(invalid.err.find("ov_plot: the derivative left out "), std::string::npos)
        << invalid.err;
    EXPECT_NE(invalid.err.find(" columns whose value is not a number\n"), std::string::npos);
    // inf * 0 is not a number either: an undefined point, a gap, not told.
    const PlotRun undefined = Run({"--calls", "-x", "-4:4", "-s", "16x16", "x*1E200*1E200*0"});
    EXPECT_EQ(undefined.status, 0);
    EXPECT_EQ(undefined.err.find("not a number"), std::string::npos) << undefined.err;

    const PlotRun plain = Run({"--calls", "--derive", "sin(x)"});
    EXPECT_EQ(plain.err, "") << "nothing to tell";
}

// sinh(1000x) overflows wherever |x| > 0.7105. Over -10 to 10 at 640 columns, x = k/32,
// and the columns run from -320 on to the picture's height, 399: 720 columns, of which
// the 45 with |k| <= 22 are defined. The derivative's 721 samples lie at (k + 0.5)/32,
// 46 of them defined. One line tells each graph's errors, with the first one, at the
// left edge.
TEST_F(PlotProgram, MathErrorsAreToldInOneLine) {
    const PlotRun run =
        Run({"--calls", "--derive", "-x", "-10:10", "-s", "640x400", "sinh(1000x)"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "ov_plot: the graph met a math error in 675 columns, the first: "
                       "OVERFLOW:sinh  arg1:-1.000000e+04  arg2:0.000000e+00\n"
                       "ov_plot: the graph left out 44 columns beyond +-32767 pixels\n"
                       "ov_plot: the derivative met a math error in 675 samples, the first: "
                       "OVERFLOW:sinh  arg1:-1.001562e+04  arg2:0.000000e+00\n"
                       "ov_plot: the derivative left out 45 columns beyond +-32767 pixels\n");
}

// The system's message alone with --strict, as before the common names were read; without
// it the typed text follows with the refused place marked (in characters) and a hint where
// a name the system lacks calls for one.
TEST_F(PlotProgram, RefusedFormulaShowsTheSystemsMessage) {
    const struct {
        const char* formula;
        const char* message;
        const char* marked; // what follows the message without --strict
    } cases[] = {
        {"sin(", "Error: 0004h BRACKET. Number of ( ).\n", "    sin(\n       ^\n"},
        {"2x+", "Error: 0001h EOT. End-of-Term.\n", "    2x+\n      ^\n"},
        {"sqrt(x+)+1", "Syntax-Error: 0F2Bh. +) is illegal.\n", "" /* marked below */},
        {"π·max(x,1)", "Test-Error: 01E3h. '\xCF\x80' caused an error.\n", ""},
    };
    const char* const read[] = {
        "", "", "Syntax-Error: 0F2Bh. +) is illegal.\n    sqrt(x+)+1\n          ^^\n",
        ("Test-Error: 016Dh. 'm' caused an error.\n    \xCF\x80\xC2\xB7max(x,1)\n      ^\n"
         "    hint: the system has no function max\n")};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.formula);
        const PlotRun strict = Run({"--strict", c.formula});
        EXPECT_EQ(strict.status, 1);
        EXPECT_EQ(strict.out, "");
        EXPECT_EQ(strict.err, c.message);
        const PlotRun run = Run({c.formula});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, *read[k] ? std::string(read[k]) : std::string(c.message) + c.marked);
    }
}

// A common name draws what the system's own spelling of it draws, column for column.
TEST_F(PlotProgram, CommonNamesDrawAsTheSystemsSpelling) {
    const struct {
        const char* typed;
        const char* system;
    } cases[] = {
        {"sqrt(x)+abs(x)", "x^0,5+|x|"},
        {"exp(x/4)-pi", "c10^(x/4)-c11"},
        {"2·x²−1e-1", "2*x^2-1E-1"},
        {"asin(x/10)+pow(x, 0.5)", "arcsin(x/10)+x^0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const PlotRun typed = Run({"--calls", c.typed});
        const PlotRun system = Run({"--calls", "--strict", c.system});
        ASSERT_EQ(system.status, 0) << system.err;
        EXPECT_EQ(typed.status, 0) << typed.err;
        EXPECT_NE(system.out.find("lineto"), std::string::npos);
        EXPECT_EQ(typed.out, system.out);
    }
}

TEST_F(PlotProgram, BadOptionsAreRefusedWithAMessage) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus", "x"}, "ov_plot: unknown option '--bogus'"},
        {{"-x", "1:abc", "x"}, "ov_plot: bad x range '1:abc'"},
        {{"-y", "2:1", "x"}, "ov_plot: bad y range '2:1': MIN must be smaller than MAX"},
        {{"-s", "10x10", "x"}, "ov_plot: bad size '10x10'"},
        {{"-p", "g=1", "x"}, "ov_plot: bad parameter 'g=1'"},
        {{"--derive=1", "x"}, "ov_plot: option '--derive=1' takes no value"},
        {{"x", "-o"}, "ov_plot: option '-o' needs a value"},
        {{}, "ov_plot: no formula given"},
        {{"-x", "1000:1001", "x"}, "ov_plot: the x range lies too far from 0"},
        {{"-p", "a=1", "-p", "A=2", "x"}, "ov_plot: parameter 'a' is given more than once"},
        {{"-p", "f=1", "--param=f=1", "x"}, "ov_plot: parameter 'f' is given more than once"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const PlotRun run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

TEST_F(PlotProgram, HelpNamesEveryOption) {
    const PlotRun run = Run({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--x-range", "--y-range", "--size", "--derive", "--param", "--ext-paint", "--optimise",
          "--calls", "--output", "--serve", "--help", "--version"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// --version: one line with the project's version, status 0, and nothing else done: no
// picture, no server, whatever follows.
TEST_F(PlotProgram, VersionIsOneLine) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                                 {"--version", "--serve", "127.0.0.1:0"},
                                                 {"--version", "sin(x)"}}) {
        SCOPED_TRACE(args.size());
        const PlotRun run = Run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("ov_plot ") + OV_PROJECT_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
}

// -o writes a new file beside FILE and renames it over FILE: a symbolic link there is
// replaced by the picture, and the file it pointed at stays as it was. A run that fails
// leaves FILE as it was, and no file of its own behind.
TEST_F(PlotProgram, OutputReplacesALinkInsteadOfWritingThroughIt) {
    const std::string target = dir + "/target.txt";
    const std::string link = dir + "/picture.svg";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const PlotRun run = Run({"-s", "16x16", "-o", link, "x"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(target), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is still there";
    std::string error;
    EXPECT_NE(ParseXml(ReadFile(link), error), nullptr) << error;

    const std::string before = ReadFile(link);
    const PlotRun refused = Run({"-s", "16x16", "-o", link, "2+-3"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(ReadFile(link), before);
    const PlotRun nowhere = Run({"-s", "16x16", "-o", dir + "/none/picture.svg", "x"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err,
              "ov_plot: cannot write '" + dir + "/none/picture.svg': No such file or directory\n");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files += e.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(files, 5) << "in, out, err, target.txt, picture.svg and no temporary file";
}

// -o - is standard output, as without -o; no file named '-' is written.
TEST_F(PlotProgram, DashIsStandardOutput) {
    std::remove("-");
    const PlotRun dash = Run({"-s", "16x16", "-o", "-", "x"});
    const PlotRun plain = Run({"-s", "16x16", "x"});
    EXPECT_EQ(dash.status, 0);
    EXPECT_NE(dash.out, "");
    EXPECT_EQ(dash.out, plain.out);
    EXPECT_FALSE(std::filesystem::exists("-"));
}

// A command of the pages as the shell splits it: words at blanks, '...' as one word.
std::vector<std::string> ShellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool bQuoted = false;
    bool bInWord = false;
    for (const char c : line) {
        if (c == '\'') {
            bQuoted = !bQuoted;
            bInWord = true;
        } else if (c == ' ' && !bQuoted) {
            if (bInWord) words.push_back(word);
            word.clear();
            bInWord = false;
        } else {
            word += c;
            bInWord = true;
        }
    }
    if (bInWord) words.push_back(word);
    return words;
}

// Every ov_plot command of docs/plot.md and of the README runs as written: "echo N |" feeds its
// input, a picture written into docs/ must be the one there, byte for byte. (--serve runs
// until it is stopped; web_server_test.cpp runs it.)
TEST_F(PlotProgram, CommandsOfThePagesWork) {
    std::istringstream page(ReadFile(std::string(OV_DOCS_DIR) + "/plot.md") +
                            ReadFile(std::string(OV_DOCS_DIR) + "/../README.md"));
    int commands = 0;
    int pictures = 0;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("    ", 0) != 0) continue;
        std::vector<std::string> words = ShellWords(line.substr(4));
        std::string input;
        if (words.size() > 3 && words[0] == "echo" && words[2] == "|") {
            input = words[1] + "\n";
            words.erase(words.begin(), words.begin() + 3);
        }
        if (words.empty() || words[0] != "./build/plot/ov_plot") continue;
        // The server runs until it is stopped; the server's tests start it.
        if (words.size() > 1 && words[1] == "--serve") continue;
        words.erase(words.begin());
        if (words.size() > 1 && words[words.size() - 2] == ">") words.resize(words.size() - 2);
        std::string picture;
        for (std::size_t k = 0; k + 1 < words.size(); ++k) {
            if (words[k] != "-o") continue;
            picture = words[k + 1];
            words[k + 1] = dir + "/picture.svg";
        }
        SCOPED_TRACE(line);
        const PlotRun run = Run(words, input);
        EXPECT_EQ(run.status, 0) << run.err;
        if (!picture.empty()) {
            ASSERT_EQ(picture.rfind("docs/", 0), 0u);
            EXPECT_TRUE(ReadFile(dir + "/picture.svg") ==
                        ReadFile(std::string(OV_DOCS_DIR) + "/" + picture.substr(5)))
                << picture << " is not what its command draws";
            ++pictures;
        } else {
            EXPECT_NE(run.out, "");
        }
        ++commands;
    }
    // The plotting page's five commands, three of which draw its pictures; the README shows
    // the first picture without a command.
    EXPECT_EQ(commands, 5);
    EXPECT_EQ(pictures, 3);
}

// The page's reading of its --calls example: a read from the pipe, 4 pixels per unit.
TEST_F(PlotProgram, CallsExampleOfThePlotPage) {
    const PlotRun run = Run({"-x", "0:1", "-y", "0:4", "-s", "16x16", "--calls", "a*x"}, "3\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("Parameter a: "), std::string::npos);
    EXPECT_EQ(run.out.rfind("moveto 0 0\nlineto 1 0\n", 0), 0u) << run.out;
    const std::string last = "lineto 16 -12\n";
    ASSERT_GE(run.out.size(), last.size());
    EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last) << run.out;
}

} // namespace
