// A long run of the console in a pseudo-terminal: random formulas (mostly valid, some
// not) through the notation test and the structure test, with the structure test's
// options in random order, answering each prompt as a user would. While it runs, the
// console's memory (VmRSS, VmHWM) and open files are sampled; after the warm-up none of
// them may grow (the heap and stack by no more than a few pages of settling). At the end the
// console is quit and the terminal must be as it was.
//
//   ov_load --binary PATH [--formulas N] [--minutes M] [--seed S] [--warmup N]
//           [--sample-every N] [--sanitized]
//
// Ends with status 0 when every check held, 1 otherwise; prints the figures.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "tests/support/formula_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);
// After the warm-up the heap may still settle by a few pages, as malloc's high-water mark
// meets a new mix of block sizes; a leak grows with the work and passes this soon.
constexpr long kSettlingKb = 16;
const std::string kLeaveAlt = "\x1b[?1049l";

struct Options {
    std::string binary;
    long formulas = 200;
    double minutes = 0.0; // with formulas: whichever comes first; 0 = no time limit
    uint32_t seed = 1;
    long warmup = -1;      // formulas before the first sample that counts; -1 = a tenth
    long sample_every = 0; // formulas between samples; 0 = chosen from the length
    // The console is built with AddressSanitizer: its allocator and shadow memory keep
    // growing for a long time by design, so its leak check at the exit (a failing status)
    // takes the place of the memory check; open files are still checked.
    bool sanitized = false;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sanitized") {
            o.sanitized = true;
            continue;
        }
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr) return false;
        if (a == "--binary")
            o.binary = v;
        else if (a == "--formulas")
            o.formulas = std::atol(v);
        else if (a == "--minutes")
            o.minutes = std::atof(v);
        else if (a == "--seed")
            o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--warmup")
            o.warmup = std::atol(v);
        else if (a == "--sample-every")
            o.sample_every = std::atol(v);
        else
            return false;
        ++i;
    }
    return !o.binary.empty() && o.formulas > 0;
}

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The console on the slave side of a pseudo-terminal. Output is kept only from the
// point where the last prompt was answered on.
class Console {
  public:
    Console(const std::string& binary, const std::string& workdir) {
        int go[2];
        if (pipe(go) != 0) return;
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            close(go[1]);
            char c = 0;
            if (read(go[0], &c, 1) != 1) _exit(126);
            if (chdir(workdir.c_str()) != 0) _exit(125);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(go[0]);
        if (pid_ > 0) tcgetattr(master_, &start_modes_);
        if (write(go[1], "g", 1) != 1) pid_ = -1;
        close(go[1]);
    }
    ~Console() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    long long bytes() const { return bytes_; }

    bool type(const std::string& keys) {
        out_.clear(); // what came before has been answered
        return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    // Reads until pred finds what it waits for in the output; false after the patience.
    template <class Pred> bool await(Pred pred) {
        const auto end = Clock::now() + kPatience;
        for (;;) {
            if (pred(out_)) return true;
            if (!read_some(end)) return false;
        }
    }

    int wait_end() {
        const auto end = Clock::now() + kPatience;
        while (read_some(end)) {
        }
        int status = -1;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
        ended_ = true;
        return status;
    }

    bool terminal_restored() const {
        termios now{};
        tcgetattr(master_, &now);
        return SameModes(now, start_modes_) && out_.size() >= kLeaveAlt.size() &&
               out_.compare(out_.size() - kLeaveAlt.size(), kLeaveAlt.size(), kLeaveAlt) == 0;
    }

  private:
    bool read_some(Clock::time_point end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[8192];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<std::size_t>(n));
        bytes_ += n;
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    termios start_modes_{};
    std::string out_;
    long long bytes_ = 0;
};

// What the console waits for, told by the text of its prompt.
enum class Prompt {
    Continue,
    Settings,
    Count,
    X,
    Start,
    Parameter,
    Formula,
    MainMenu,
    VelloMenu,
    FinalChoice,
    Quit
};

struct PromptText {
    Prompt prompt;
    const char* text;
};

const std::string kChoose = "Bitte w\xC3\xA4hlen: ";

constexpr PromptText kPrompts[] = {
    {Prompt::Continue, "Weiter mit <RETURN>!"},      {Prompt::Settings, "ndern mit <SPACE>"},
    {Prompt::Count, "Durchl\xC3\xA4ufe eingeben: "}, {Prompt::X, "Bitte x-Wert eingeben: "},
    {Prompt::Start, "Start mit <RETURN>!"},          {Prompt::Formula, "Funktion:  "},
    {Prompt::Quit, "Programm beenden? (J/N) "},
};

// The menus all end in the same words; the lines before them tell which one it is.
Prompt MenuAt(const std::string& out, std::size_t at) {
    const std::size_t from = at > 160 ? at - 160 : 0;
    const std::string before = out.substr(from, at - from);
    if (before.find("<ESC> Ende") != std::string::npos) return Prompt::MainMenu;
    if (before.find("<R> Rechnen") != std::string::npos) return Prompt::VelloMenu;
    return Prompt::FinalChoice;
}

// The first prompt in out, if one has arrived whole.
bool FindPrompt(const std::string& out, Prompt& p) {
    std::size_t best = std::string::npos;
    for (const PromptText& t : kPrompts) {
        const std::size_t at = out.find(t.text);
        if (at < best) {
            best = at;
            p = t.prompt;
        }
    }
    const std::size_t param = out.find("Parameter '");
    if (param < best && out.find("': ", param) == param + 12) {
        best = param;
        p = Prompt::Parameter;
    }
    const std::size_t menu = out.find(kChoose);
    if (menu < best) {
        best = menu;
        p = MenuAt(out, menu);
    }
    return best != std::string::npos;
}

// VmRSS also counts the pages of code and libraries that a path touches for the first
// time; RssAnon is the heap and the stack alone, where a leak would show.
struct Sample {
    long formula;
    long rss_kb, hwm_kb, anon_kb;
    int fds;
};

long StatusField(const std::string& status, const char* name) {
    const std::size_t at = status.find(name);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(name));
}

Sample Measure(pid_t pid, long formula) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string status((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    Sample s{formula, StatusField(status, "VmRSS:"), StatusField(status, "VmHWM:"),
             StatusField(status, "RssAnon:"), 0};
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(fd_dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++s.fds;
        closedir(d);
    }
    return s;
}

// Answers the console's prompts with random choices, formula after formula.
class User {
  public:
    explicit User(uint32_t seed) : rng_(seed), formulas_(seed) {}

    std::map<char, long> choices; // structure test options taken
    long formulas = 0, invalid = 0, notation_tests = 0;

    std::string answer(Prompt p) {
        switch (p) {
        case Prompt::Continue:
        case Prompt::Start: return "\r";
        case Prompt::Settings: return Pick(10) == 0 ? "\r" : " ";
        case Prompt::Count: return std::to_string(Pick(40)) + "\r";
        case Prompt::X:
        case Prompt::Parameter: return Number() + "\r";
        case Prompt::Formula: return Formula() + "\r";
        case Prompt::MainMenu:
            ++formulas;
            left_in_test_ = 2 + Pick(8);
            if (Pick(8) == 0) {
                ++notation_tests;
                return "l";
            }
            return "p";
        case Prompt::FinalChoice: return Pick(6) == 0 ? "\x1b" : "p";
        case Prompt::VelloMenu: return Option();
        case Prompt::Quit: return "n";
        }
        return "\r";
    }

  private:
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    std::string Number() {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", (Pick(2001) - 1000) / 200.0);
        return text;
    }

    // Mostly valid formulas; one in eight spoilt by a stray character.
    std::string Formula() {
        std::string f = formulas_.Next();
        if (Pick(8) == 0) {
            static const char kStray[] = "+*/^()|,;#E";
            f.insert(static_cast<std::size_t>(Pick(static_cast<int>(f.size()) + 1)), 1,
                     kStray[Pick(static_cast<int>(sizeof kStray) - 1)]);
            ++invalid;
        }
        return f;
    }

    std::string Option() {
        static const char kOptions[] = "PORTVLDS123RRO";
        if (left_in_test_-- <= 0) return "\x1b";
        const char o = kOptions[Pick(static_cast<int>(sizeof kOptions) - 1)];
        ++choices[o];
        return std::string(1, o);
    }

    std::mt19937 rng_;
    ov_test::FormulaGenerator formulas_;
    int left_in_test_ = 0;
};

int Fail(const char* what, const Console& c) {
    const std::string& out = c.out();
    std::fprintf(stderr, "ov_load: %s\n--- last output:\n%s\n", what,
                 out.substr(out.size() > 600 ? out.size() - 600 : 0).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: ov_load --binary PATH [--formulas N] [--minutes M] "
                             "[--seed S] [--warmup N] [--sample-every N] [--sanitized]\n");
        return 2;
    }
    // The console runs in a directory of its own.
    if (char* full = realpath(o.binary.c_str(), nullptr)) {
        o.binary = full;
        std::free(full);
    }
    if (o.warmup < 0) o.warmup = std::max(1L, o.formulas / 10);
    if (o.sample_every <= 0) o.sample_every = std::max(1L, o.formulas / 200);

    char dir_name[] = "/tmp/ov_load_XXXXXX"; // where option D writes its printer file
    if (mkdtemp(dir_name) == nullptr) return 1;
    const std::string workdir = dir_name;
    struct RemoveDir {
        std::string path;
        ~RemoveDir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove_dir{workdir};

    Console c(o.binary, workdir);
    if (!c.started()) return Fail("cannot start the console", c);
    User user(o.seed);
    std::vector<Sample> samples;
    const auto start = Clock::now();
    const auto time_up = [&] {
        return o.minutes > 0.0 &&
               Clock::now() - start > std::chrono::duration<double, std::ratio<60>>(o.minutes);
    };
    long prompts = 0;
    for (;;) {
        Prompt p = Prompt::Continue;
        if (!c.await([&](const std::string& out) { return FindPrompt(out, p); }))
            return Fail("no prompt came: the console hangs or has ended", c);
        ++prompts;
        if (p == Prompt::MainMenu) {
            if (user.formulas % o.sample_every == 0)
                samples.push_back(Measure(c.pid(), user.formulas));
            if (user.formulas >= o.formulas || time_up()) break;
        }
        if (!c.type(user.answer(p))) return Fail("the console takes no more input", c);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    c.type("\x1bj");
    const int status = c.wait_end();
    int failures = 0;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        std::fprintf(stderr, "ov_load: the console ended with status %d\n", status);
        ++failures;
    }
    if (!c.terminal_restored()) {
        std::fprintf(stderr, "ov_load: the terminal was not handed back as it was\n");
        ++failures;
    }

    // From the first sample after the warm-up on, nothing may grow.
    const auto first = std::find_if(samples.begin(), samples.end(),
                                    [&](const Sample& s) { return s.formula >= o.warmup; });
    if (first == samples.end()) {
        std::fprintf(stderr, "ov_load: no sample after the warm-up\n");
        ++failures;
    }
    long max_rss = 0, max_hwm = 0, max_anon = 0;
    int max_fds = 0;
    for (auto s = first; s != samples.end(); ++s) {
        max_rss = std::max(max_rss, s->rss_kb);
        max_hwm = std::max(max_hwm, s->hwm_kb);
        max_anon = std::max(max_anon, s->anon_kb);
        max_fds = std::max(max_fds, s->fds);
    }

    std::printf("formulas %ld (%ld spoilt, %ld through the notation test), prompts answered "
                "%ld, output %lld bytes, %.1f s\n",
                user.formulas, user.invalid, user.notation_tests, prompts, c.bytes(), seconds);
    std::printf("options:");
    for (const auto& [key, n] : user.choices)
        std::printf(" %c %ld", key, n);
    std::printf("\n");
    if (first != samples.end()) {
        std::printf("after %ld formulas of warm-up: VmRSS %ld kB, VmHWM %ld kB, RssAnon %ld kB, "
                    "open files %d\n",
                    first->formula, first->rss_kb, first->hwm_kb, first->anon_kb, first->fds);
        std::printf("over %zu samples to the end, at most: VmRSS %ld kB, VmHWM %ld kB, RssAnon "
                    "%ld kB, open files %d\n",
                    static_cast<std::size_t>(samples.end() - first), max_rss, max_hwm, max_anon,
                    max_fds);
        const bool heap_grew = !o.sanitized && max_anon > first->anon_kb + kSettlingKb;
        if (heap_grew || max_fds > first->fds) {
            std::fprintf(stderr, "ov_load: heap, stack or open files grew after the warm-up:\n");
            ++failures;
        }
        // Where the heap and the stack last grew, for the record.
        long last_growth = first->formula;
        for (auto t = first + 1; t != samples.end(); ++t)
            if (t->anon_kb > (t - 1)->anon_kb) last_growth = t->formula;
        std::printf("RssAnon last grew by formula %ld, by %ld kB in all after the warm-up\n",
                    last_growth, max_anon - first->anon_kb);
    }
    return failures == 0 ? 0 : 1;
}
