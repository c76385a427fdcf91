// The console in a real pseudo-terminal: keys without Return and echo, cursor keys,
// UTF-8 on the screen, and the terminal handed back as it was at every way out.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kPatience = std::chrono::seconds(10);
const std::string kEnterAlt = "\x1b[?1049h";
const std::string kLeaveAlt = "\x1b[?1049l";
const std::string kMenuPrompt = "Bitte w\xC3\xA4hlen: ";

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The console on the slave side of a pseudo-terminal; the test types on the master.
class PtyConsole {
  public:
    PtyConsole() {
        int go[2];
        if (pipe(go) != 0) return;
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            // Wait until the test has seen the terminal's modes before the console runs.
            close(go[1]);
            char c = 0;
            if (read(go[0], &c, 1) != 1) _exit(126);
            execl(OV_TEST_BINARY, OV_TEST_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(go[0]);
        if (pid_ > 0) tcgetattr(master_, &start_modes_);
        if (write(go[1], "g", 1) != 1) ADD_FAILURE() << "cannot start the console";
        close(go[1]);
    }

    ~PtyConsole() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const termios& start_modes() const { return start_modes_; }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until text appears behind position from; returns where it starts, or npos.
    std::size_t await(const std::string& text, std::size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            const std::size_t at = out_.find(text, from);
            if (at != std::string::npos) return at;
            if (!read_some(end)) return std::string::npos;
        }
    }

    // Waits for the console to end and collects what it printed last.
    int wait_end() {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (read_some(end)) {
        }
        int status = -1;
        for (;;) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) break;
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                ADD_FAILURE() << "the console did not end";
                break;
            }
            usleep(10000);
        }
        ended_ = true;
        return status;
    }

    termios modes() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }

  private:
    bool read_some(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false; // EIO: the console has closed the terminal
        out_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    termios start_modes_{};
    std::string out_;
};

// Everything after the last screen: the alternate screen is left, and nothing follows.
void ExpectTerminalHandedBack(const PtyConsole& c) {
    EXPECT_TRUE(SameModes(c.modes(), c.start_modes()));
    const std::string& out = c.out();
    ASSERT_GE(out.size(), kLeaveAlt.size());
    EXPECT_EQ(out.substr(out.size() - kLeaveAlt.size()), kLeaveAlt);
}

// Starts the console and gets past the introductory screen to the main menu.
void ToMainMenu(PtyConsole& c) {
    ASSERT_TRUE(c.started());
    ASSERT_NE(c.await("Weiter mit <RETURN>!"), std::string::npos);
    EXPECT_EQ(c.out().rfind(kEnterAlt, 0), 0u) << "starts on the alternate screen";
    EXPECT_FALSE(c.modes().c_lflag & ECHO) << "keys are read without echo";
    EXPECT_FALSE(c.modes().c_lflag & ICANON) << "keys are read without Return";
    c.type("\r");
    ASSERT_NE(c.await(kMenuPrompt), std::string::npos);
}

TEST(ConsolePty, KeysActAtOnceWithoutEchoAndCursorKeysAreIgnored) {
    PtyConsole c;
    ToMainMenu(c);
    const std::size_t menu_end = c.await(kMenuPrompt) + kMenuPrompt.size();
    // Up arrow, then F5 of xterm, an ignored letter, and then l: only l may act.
    c.type("\x1b[A");
    c.type("\x1b[15~");
    c.type("q");
    c.type("l");
    const std::size_t prompt = c.await("Funktion:  ", menu_end);
    ASSERT_NE(prompt, std::string::npos);
    const std::string between = c.out().substr(menu_end, prompt - menu_end);
    EXPECT_EQ(between.find("Programm beenden?"), std::string::npos);
    EXPECT_EQ(between.rfind("\x1b[2J", 0), 0u) << "nothing echoed before the next screen";
    EXPECT_TRUE(c.modes().c_lflag & ECHO) << "the formula is typed with echo";

    // The umlaut reaches the formula as code page 437; a cursor key typed in the line is
    // no character of it.
    c.type("2x\x1b[D\xC3\xBC\r");
    const std::size_t source = c.await("Quellstring: 2x\xC3\xBC", prompt);
    ASSERT_NE(source, std::string::npos);
    EXPECT_NE(c.out().find("2x\xC3\xBC", prompt), source) << "the typed line is echoed";
    c.type("\r");
    ASSERT_NE(c.await("Prozedur: BOOL TestSyntax( String )", source), std::string::npos);
    ASSERT_NE(c.await("Test-Error: 0181h. '\xC3\xBC' caused an error.", source), std::string::npos);
    c.type("\r");
    const std::size_t menu = c.await(kMenuPrompt, source);
    ASSERT_NE(menu, std::string::npos);

    // A lone ESC is ESC: the quit question.
    c.type("\x1b");
    ASSERT_NE(c.await("Programm beenden? (J/N) ", menu), std::string::npos);
    c.type("j");
    const int status = c.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectTerminalHandedBack(c);
}

struct Ending {
    const char* name;
    void (*act)(PtyConsole&);
    int signal; // 0: ends with exit status 0
};

TEST(ConsolePty, EveryWayOutHandsTheTerminalBack) {
    const Ending endings[] = {
        {"quit question", [](PtyConsole& c) { c.type("\x1bJ"); }, 0},
        {"Ctrl-C", [](PtyConsole& c) { c.type("\x03"); }, SIGINT},
        {"SIGTERM", [](PtyConsole& c) { kill(c.pid(), SIGTERM); }, SIGTERM},
        {"SIGHUP", [](PtyConsole& c) { kill(c.pid(), SIGHUP); }, SIGHUP},
        {"end of input in a line read",
         [](PtyConsole& c) {
             c.type("L");
             ASSERT_NE(c.await("Funktion:  "), std::string::npos);
             c.type("\x04"); // Ctrl-D on an empty line
         },
         0},
        {"end of input in the middle of a line",
         [](PtyConsole& c) {
             c.type("L");
             ASSERT_NE(c.await("Funktion:  "), std::string::npos);
             c.type("x+");
             ASSERT_NE(c.await("x+"), std::string::npos);
             c.type("\x04\x04");
         },
         0},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        PtyConsole c;
        ToMainMenu(c);
        e.act(c);
        const int status = c.wait_end();
        if (e.signal == 0)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == e.signal) << status;
        ExpectTerminalHandedBack(c);
    }
}

} // namespace

// One pass through the structure test menu: keys act without Return, a listing page
// arrives with the terminal's line ends, T counts on one row, R computes.
TEST(ConsolePty, StructureTestMenuInATerminal) {
    PtyConsole c;
    ToMainMenu(c);
    const std::size_t npos = std::string::npos;
    c.type("p");
    std::size_t at = c.await("Funktion:  ");
    ASSERT_NE(at, npos);
    c.type("2x+sin(x)\r");
    at = c.await("String:  +(z001*x)+s10s(x)", at);
    ASSERT_NE(at, npos);
    c.type("\r");
    at = c.await("<R> Rechnen", at);
    ASSERT_NE(at, npos);

    c.type("l");
    // "\n\r" of the listing becomes "\r\n\r" through the terminal's output processing.
    at = c.await("\r\n\r  0002  0000  0001  MUL   std     01  00  00  0.000000e+00  \r\n\r", at);
    ASSERT_NE(at, npos);
    ASSERT_NE(at = c.await("   EOT  0000  0000  ADD   std     00  00  01", at), npos);
    c.type("\r");
    ASSERT_NE(at = c.await(kMenuPrompt, at), npos);

    c.type("t");
    ASSERT_NE(at = c.await("Prozedur: BOOL SortStruct( Struktur )", at), npos);
    c.type("\r");
    ASSERT_NE(at = c.await("ndern mit <SPACE>", at), npos);
    c.type(" ");
    ASSERT_NE(at = c.await("Bitte Anzahl der Durchl\xC3\xA4ufe eingeben: ", at), npos);
    c.type("3\r");
    ASSERT_NE(at = c.await("Bitte x-Wert eingeben: ", at), npos);
    c.type("1\r");
    ASSERT_NE(at = c.await("Start mit <RETURN>!", at), npos);
    c.type("\r");
    const std::size_t last = c.await("\x1b[10;1H00003 ...", at);
    ASSERT_NE(last, npos);
    const std::size_t first = c.out().find("\x1b[10;1H00001 ...", at);
    EXPECT_LT(first, c.out().find("\x1b[10;1H00002 ...", at));
    EXPECT_LT(c.out().find("\x1b[10;1H00002 ...", at), last);
    ASSERT_NE(at = c.await("Zeit:\t\t\t", last), npos);
    c.type("\r");
    ASSERT_NE(at = c.await(kMenuPrompt, at), npos);

    c.type("r");
    ASSERT_NE(at = c.await("Bitte x-Wert eingeben: ", at), npos);
    c.type("1\r");
    ASSERT_NE(at = c.await("x = 1.000000   1.000000e+00     y = 2.841471   2.841471e+00", at),
              npos);
    ASSERT_NE(at = c.await("bDomain ist FALSE", at), npos);
    c.type("\r");
    ASSERT_NE(at = c.await(kMenuPrompt, at), npos);
    c.type("\x1b");
    ASSERT_NE(at = c.await("<ESC> Ende", at), npos);
    c.type("\x1bj");
    const int status = c.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectTerminalHandedBack(c);
}

namespace {

// Keys typed at a step and the text that shows the console is ready for the next one.
struct PtyStep {
    const char* keys;
    const char* ready;
};

struct LineRead {
    const char* name;
    std::vector<PtyStep> to_read; // from the main menu to the line read
};

// On a terminal the input ends only in a line read (Ctrl-D; in key mode it is a key like
// any other): once on an empty line, once behind a few typed characters.
TEST(ConsolePty, EndOfInputInEveryKindOfLineRead) {
    const std::string sorted = "- kein Fehler -";
    const LineRead reads[] = {
        {"formula of the notation test", {{"L", "Funktion:  "}}},
        {"formula of the structure test", {{"P", "Funktion:  "}}},
        {"parameter",
         {{"P", "Funktion:  "},
          {"a*x\r", "Weiter mit <RETURN>!"},
          {"\r", "<R> Rechnen"},
          {"p", "Parameter 'a': "}}},
        {"pass count",
         {{"P", "Funktion:  "},
          {"x\r", "Weiter mit <RETURN>!"},
          {"\r", "<R> Rechnen"},
          {"t", sorted.c_str()},
          {"\r", "ndern mit <SPACE>"},
          {" ", "eingeben: "}}},
        {"x of the comparison",
         {{"P", "Funktion:  "},
          {"x\r", "Weiter mit <RETURN>!"},
          {"\r", "<R> Rechnen"},
          {"v", "ndern mit <SPACE>"},
          {" ", "eingeben: "},
          {"2\r", "Bitte x-Wert eingeben: "}}},
        {"x of the computation",
         {{"P", "Funktion:  "},
          {"x\r", "Weiter mit <RETURN>!"},
          {"\r", "<R> Rechnen"},
          {"r", sorted.c_str()},
          {"\r", "Bitte x-Wert eingeben: "}}},
    };
    for (const LineRead& read : reads) {
        for (const char* ending : {"\x04", "12\x04\x04"}) {
            SCOPED_TRACE(std::string(read.name) + (ending[0] == '\x04' ? ", empty" : ", typed"));
            PtyConsole c;
            ToMainMenu(c);
            std::size_t at = c.await(kMenuPrompt);
            for (const PtyStep& step : read.to_read) {
                c.type(step.keys);
                at = c.await(step.ready, at);
                ASSERT_NE(at, std::string::npos) << step.ready;
            }
            EXPECT_TRUE(c.modes().c_lflag & ICANON) << "a line read";
            c.type(ending);
            const int status = c.wait_end();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ExpectTerminalHandedBack(c);
        }
    }
}

} // namespace
