// The end of a piped input at every read of every screen: each session's input is cut
// before each of its reads, key or line, and in the middle of each line. The console must end at
// once with status 0, and what it showed up to then must be the beginning of what the whole session
// shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "vello_screens.h"

namespace {

const std::string kEsc = "\x1b";
// A session's input as the console reads it: single keys, and lines with their line end.
struct Read {
    std::string text;
    bool line;
};
using Reads = std::vector<Read>;

Reads Keys(const std::string& keys) {
    Reads r;
    for (char k : keys)
        r.push_back({std::string(1, k), false});
    return r;
}

Reads Line(const std::string& text) {
    return {{text + "\n", true}};
}

Reads operator+(Reads a, const Reads& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Reads kQuitKeys = Keys(kEsc + kEsc + "J"); // leaves the structure test, then quits

struct CutSession {
    const char* name;
    Reads reads;
};

// Together these visit every screen and every read of the console.
const std::vector<CutSession> kCutSessions = {
    {"main menu and quit question", Keys("\nq" + kEsc + "N" + kEsc + "J")},
    {"notation test, then the structure test from its final choice",
     Keys("\nL") + Line("2sin(x)^2 - |x| + 3,5E-2x") + Keys(std::string(13, '\n') + "xP\n") +
         kQuitKeys},
    {"notation test of a failing formula", Keys("\nL") + Line("x++2") + Keys("\n\n" + kEsc + "J")},
    {"translation failing before the structure test",
     Keys("\nP") + Line("x++2") + Keys("\n\n") + kQuitKeys},
    {"listing, printing, sorting, the optimiser steps",
     Keys("\nP") + Line("2*3+sin(0.5)x") + Keys("\nL\nD\nS\n1\n2\n3\nO\n") + kQuitKeys},
    {"timing and comparison with their settings, then computing",
     // The refused count stays for later runs: it comes last.
     Keys("\nP") + Line("2x+sin(x)") + Keys("\nT\nk ") + Line("3") + Line("1") +
         Keys("\n\nT\n\n\nV\n\n\nV ") + Line("2") + Line("0.5") + Keys("\n\nT ") + Line("10001") +
         Keys("\nR") + Line("1.5") + Keys("\n") + kQuitKeys},
    {"parameters, computing with its own sort", Keys("\nP") + Line("a*x+b") + Keys("\nP") +
                                                    Line("2") + Line("3") + Keys("\nR\n") +
                                                    Line("1") + Keys("\nP\n") + kQuitKeys},
    {"a listing of two pages", Keys("\nP") + Line("x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x") +
                                   Keys("\nL\n\n") + kQuitKeys},
};

std::string Script(const Reads& reads) {
    std::string s;
    for (const Read& r : reads)
        s += r.text;
    return s;
}

// Where the input is cut: before every read, and in the middle of every line.
std::vector<std::size_t> CutPoints(const Reads& reads) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    for (const Read& r : reads) {
        cuts.push_back(at);
        if (r.line) cuts.push_back(at + r.text.size() / 2);
        at += r.text.size();
    }
    return cuts;
}

// The console on every prefix, a few at a time: most of each run is spent starting it.
std::vector<ConsoleRun> RunPrefixes(const std::string& script, const std::vector<std::size_t>& cuts,
                                    const std::string& workdir) {
    std::vector<ConsoleRun> runs(cuts.size());
    std::vector<std::thread> workers;
    constexpr std::size_t kWorkers = 4;
    for (std::size_t w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (std::size_t i = w; i < cuts.size(); i += kWorkers)
                runs[i] = RunConsole(script.substr(0, cuts[i]), workdir);
        });
    for (std::thread& t : workers)
        t.join();
    return runs;
}

class WorkDir {
  public:
    WorkDir() {
        char name[] = "/tmp/ov_eof_XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~WorkDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(ConsoleEndOfInput, EveryPrefixOfEverySessionEndsCleanly) {
    WorkDir dir; // the printer file of option D goes there
    ASSERT_FALSE(dir.path().empty());
    for (const CutSession& s : kCutSessions) {
        SCOPED_TRACE(s.name);
        const std::string script = Script(s.reads);
        const ConsoleRun whole = RunConsole(script, dir.path());
        ASSERT_TRUE(EndedCleanly(whole)) << "status " << whole.status;
        const std::string shown = MaskTimes(whole.out);
        const std::vector<std::size_t> cuts = CutPoints(s.reads);
        const std::vector<ConsoleRun> runs = RunPrefixes(script, cuts, dir.path());
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const std::size_t n = cuts[i];
            const ConsoleRun& cut = runs[i];
            SCOPED_TRACE("input cut after " + std::to_string(n) +
                         " bytes: " + ::testing::PrintToString(script.substr(0, n)));
            EXPECT_FALSE(cut.timed_out) << "the console hangs at the end of its input";
            EXPECT_TRUE(EndedCleanly(cut)) << "status " << cut.status;
            const std::string cut_shown = MaskTimes(cut.out);
            EXPECT_EQ(shown.compare(0, cut_shown.size(), cut_shown), 0)
                << "not the beginning of the whole session:\n"
                << cut_shown.substr(cut_shown.size() > 300 ? cut_shown.size() - 300 : 0);
        }
    }
}

} // namespace
