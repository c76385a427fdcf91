// The console with the heap failing at one allocation, for every allocation of a
// session in turn (its test build, ov_test_alloc_fault, takes the allocation to fail
// from OV_FAIL_ALLOC). A failed build or sort shows the memory message and the failure
// screen, and the console goes on; a failed optimiser step is not reported and leaves a
// structure that still computes the formula's value. Every run ends with status 0 and
// every block given back.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console_screens.h"
#include "vello_screens.h"

extern char** environ;

namespace {

constexpr auto kPatience = std::chrono::seconds(10);
const std::string kEsc = "\x1b";
const std::string kMemoryMessage =
    "Error: 0046h MEMORY. Memory problem: Allocation, Locking, Freeing.\n";
const std::string kMenuPrompt = "<ESC> Ende\n\nBitte w\xC3\xA4hlen: ";
const std::string kVelloPrompt = "<R> Rechnen\n\n<ESC> Men\xC3\xBC\n\nBitte w\xC3\xA4hlen: ";

// The console's test build behind two pipes, typed to step by step; its standard error
// goes to a file, where the allocation report ends up.
class FaultConsole {
  public:
    explicit FaultConsole(long fail_at) {
        std::signal(SIGPIPE, SIG_IGN);
        char err_name[] = "/tmp/ov_fault_err_XXXXXX";
        err_ = mkstemp(err_name);
        if (err_ >= 0) unlink(err_name);
        int in[2], out[2];
        if (err_ < 0 || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_, STDERR_FILENO);
        std::vector<std::string> env_text = {"OV_FAIL_ALLOC=" + std::to_string(fail_at)};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("OV_FAIL_ALLOC=", 0) != 0) env_text.emplace_back(*e);
        std::vector<char*> env;
        for (std::string& e : env_text)
            env.push_back(e.data());
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(OV_FAULT_BINARY), nullptr};
        const int spawned =
            posix_spawn(&pid_, OV_FAULT_BINARY, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (spawned != 0) pid_ = -1;
    }

    ~FaultConsole() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {to_, from_, err_})
            if (fd >= 0) close(fd);
    }

    bool started() const { return pid_ > 0; }
    const std::string& out() const { return out_; }

    void type(const std::string& keys) {
        if (write(to_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            ADD_FAILURE() << "the console takes no more input";
    }

    // Reads until one of the texts appears behind from; returns its index, or -1.
    int await_any(const std::vector<std::string>& texts, std::size_t from, std::size_t& at) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                at = out_.find(texts[i], from);
                if (at != std::string::npos) {
                    at += texts[i].size();
                    return static_cast<int>(i);
                }
            }
            if (!read_some(end)) return -1;
        }
    }

    bool await(const std::string& text, std::size_t from, std::size_t& at) {
        return await_any({text}, from, at) == 0;
    }

    // Closes the input, waits for the end; the exit status, -1 after a timeout.
    int wait_end() {
        close(to_);
        to_ = -1;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (read_some(end)) {
        }
        int status = -1;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                ended_ = true;
                return -1;
            }
            usleep(2000);
        }
        ended_ = true;
        return status;
    }

    std::string errors() const {
        std::string text;
        char buf[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(err_, buf, sizeof buf, at);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
            at += n;
        }
        return text;
    }

  private:
    bool read_some(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(from_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1, err_ = -1;
    bool ended_ = false;
    std::string out_;
};

struct Report {
    long count = -1;
    int live = -1;
};

Report ParseReport(const std::string& errors) {
    Report r;
    const std::size_t at = errors.rfind("ov_alloc count=");
    if (at != std::string::npos)
        std::sscanf(errors.c_str() + at, "ov_alloc count=%ld live=%d", &r.count, &r.live);
    return r;
}

// A formula, the keys of the structure test options to use on it (each ending back at
// the structure test menu in a clean run), and y at x as worked out by hand.
struct FaultSession {
    const char* name;
    bool notation_test; // through L and the notation test's final choice, else P
    std::string formula;
    std::string parameters; // the keys of option P, first of all; again after a failure
    std::vector<std::string> actions;
    bool sorted; // the actions leave the structure sorted, so R does not sort first
    std::string x;
    double y;
};

const std::vector<FaultSession> kSessions = {
    {"sort and optimise", false, "2*3+sin(0.5)", "", {"S\n", "O\n"}, true, "0", 6.479425538604203},
    {"single steps, timing, comparison",
     false,
     "2x+sin(x)",
     "",
     {"1\n", "2\n", "3\n", "T\n 3\n1\n\n\n", "V 2\n1\n\n\n"},
     true,
     "1",
     2.8414709848078967},
    {"parameters, then optimised", false, "a*x^2+b*(2+3)", "P3\n-1\n\n", {"O\n"}, false, "2", 7.0},
    {"from the notation test, computing first",
     true,
     "(x+1)^2/4",
     "",
     {"R\n3\n\n", "O\n", "2\n"},
     true,
     "1",
     1.0},
};

// The keys from the main menu into the structure test of the session's formula.
std::string IntoStructureTest(const FaultSession& s) {
    if (!s.notation_test) return "P" + s.formula + "\n\n";
    return "L" + s.formula + "\n" + std::string(13, '\n') + "P\n";
}

std::string ExpectedY(double y) {
    char text[80];
    std::snprintf(text, sizeof text, "     y = %f   %e\n\n", y, y);
    return text;
}

// R and x: after the sort screen when the structure is not yet sorted.
std::string Compute(const std::string& x, bool sorted) {
    return sorted ? "R" + x + "\n\n" : "R\n" + x + "\n\n";
}

// One run with allocation fail_at failing. Returns whether a failure screen came.
bool RunSession(const FaultSession& s, long fail_at, Report& report) {
    FaultConsole c(fail_at);
    EXPECT_TRUE(c.started());
    if (!c.started()) return false;
    std::size_t at = 0;
    EXPECT_TRUE(c.await("Weiter mit <RETURN>!\n", 0, at));
    c.type("\n");
    EXPECT_TRUE(c.await(kMenuPrompt, at, at));
    c.type(IntoStructureTest(s));

    // The options, then R: each ends at the structure test menu or, after a failed build
    // or sort, at the failure screen.
    std::vector<std::string> steps = s.actions;
    if (!s.parameters.empty()) steps.insert(steps.begin(), s.parameters);
    steps.push_back(Compute(s.x, s.sorted));
    bool failed = false;
    std::string last_r;
    for (std::size_t i = 0; i <= steps.size() && !failed; ++i) {
        const std::size_t from = at;
        const int seen = c.await_any({kVelloPrompt, kFailure}, from, at);
        EXPECT_NE(seen, -1) << "step " << i << " did not end:\n" << c.out().substr(from);
        if (seen < 0) return false;
        if (seen == 1) {
            failed = true;
            EXPECT_NE(c.out().rfind(kMemoryMessage + kFailure, at), std::string::npos)
                << "the failure is the heap's:\n"
                << c.out().substr(from);
            break;
        }
        if (i > 0) last_r = c.out().substr(from, at - from);
        if (i < steps.size()) c.type(steps[i]);
    }
    if (failed) {
        // The console goes on: the main menu, and the formula computes in a new test.
        EXPECT_TRUE(c.await(kMenuPrompt, at, at));
        c.type(IntoStructureTest(s));
        EXPECT_TRUE(c.await(kVelloPrompt, at, at));
        if (!s.parameters.empty()) {
            c.type(s.parameters);
            EXPECT_TRUE(c.await(kVelloPrompt, at, at));
        }
        const std::size_t from = at;
        c.type(Compute(s.x, false));
        EXPECT_TRUE(c.await(kVelloPrompt, at, at));
        last_r = c.out().substr(from, at - from);
    }
    EXPECT_NE(last_r.find(ExpectedY(s.y)), std::string::npos) << last_r;
    c.type(kEsc + kEsc + "J");
    const int status = c.wait_end();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& out = c.out();
    std::size_t messages = 0;
    for (std::size_t p = out.find(kMemoryMessage); p != std::string::npos;
         p = out.find(kMemoryMessage, p + 1))
        ++messages;
    EXPECT_EQ(messages, failed ? 1u : 0u);
    report = ParseReport(c.errors());
    EXPECT_EQ(report.live, 0) << "blocks not given back";
    return failed;
}

TEST(ConsoleHeapFault, EveryAllocationOfASessionFailsInTurn) {
    for (const FaultSession& s : kSessions) {
        SCOPED_TRACE(s.name);
        Report clean;
        ASSERT_FALSE(RunSession(s, 0, clean));
        ASSERT_GT(clean.count, 0);
        int reported = 0, silent = 0;
        for (long k = 1; k <= clean.count; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(clean.count));
            Report r;
            (RunSession(s, k, r) ? reported : silent) += 1;
            EXPECT_GE(r.count, k) << "the allocation to fail was made";
        }
        // Every session fails in its build and in a sort, both reported, and in optimiser
        // steps, which the console does not report.
        EXPECT_GE(reported, 4);
        EXPECT_GE(silent, 1);
    }
}

} // namespace
