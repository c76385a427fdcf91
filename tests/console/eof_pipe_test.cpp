// The end of a piped input at every read of every screen: each session is cut after
// every prefix of its input, so that the input ends in each key read, each line read
// and in the middle of each line. The console must end at once with status 0, and what
// it showed up to then must be the beginning of what the whole session shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "vello_screens.h"

namespace {

const std::string kEsc = "\x1b";
const std::string kQuitKeys = kEsc + kEsc + "J"; // leaves the structure test, then quits

std::string Returns(int n) {
    return std::string(static_cast<std::size_t>(n), '\n');
}

struct CutSession {
    const char* name;
    std::string script;
};

// Together these visit every screen and every read of the console.
const std::vector<CutSession> kCutSessions = {
    {"main menu and quit question", "\nq" + kEsc + "N" + kEsc + "J"},
    {"notation test, then the structure test from its final choice",
     "\nL2sin(x)^2 - |x| + 3,5E-2x\n" + Returns(13) + "xP\n" + kQuitKeys},
    {"notation test of a failing formula", "\nLx++2\n\n\n" + kEsc + "J"},
    {"translation failing before the structure test", "\nPx++2\n\n\n" + kQuitKeys},
    {"listing, printing, sorting, the optimiser steps",
     "\nP2*3+sin(0.5)x\n\nL\nD\nS\n1\n2\n3\nO\n" + kQuitKeys},
    {"timing and comparison with their settings, then computing",
     // The refused count stays for later runs: it comes last.
     "\nP2x+sin(x)\n\nT\nk 3\n1\n\n\nT\n\n\nV\n\n\nV 2\n0.5\n\n\nT 10001\n\nR1.5\n\n" + kQuitKeys},
    {"parameters, computing with its own sort", "\nPa*x+b\n\nP2\n3\n\nR\n1\n\nP\n" + kQuitKeys},
    {"a listing of two pages",
     "\nP" + std::string("x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x") + "\n\nL\n\n" + kQuitKeys},
};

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
        const ConsoleRun whole = RunConsole(s.script, dir.path());
        ASSERT_TRUE(EndedCleanly(whole)) << "status " << whole.status;
        const std::string shown = MaskTimes(whole.out);
        for (std::size_t n = 0; n < s.script.size(); ++n) {
            SCOPED_TRACE("input cut after " + std::to_string(n) +
                         " bytes: " + ::testing::PrintToString(s.script.substr(0, n)));
            const ConsoleRun cut = RunConsole(s.script.substr(0, n), dir.path());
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
