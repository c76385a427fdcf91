#include "platform/ov_terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/ov_screen.h"

namespace plat {
namespace {

// How long the rest of an escape sequence may take to follow its ESC; a terminal sends
// a sequence in one write, a person cannot type ESC and [ that fast.
constexpr int kEscTimeoutMs = 50;

constexpr char kEnterAltScreen[] = "\x1b[?1049h";
constexpr char kLeaveAltScreen[] = "\x1b[?1049l";

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// What the signal handlers read: the modes of program start, written before any handler
// is installed, and flags.
struct Terminal {
    termios saved{};
    termios keys{};
    termios line{};
    volatile sig_atomic_t own_modes = 0;  // stdin is a terminal whose modes we change
    volatile sig_atomic_t own_screen = 0; // stdout is a terminal showing our alternate screen
    volatile sig_atomic_t in_line = 0;    // line mode is active, else key mode
};
Terminal g_term;

// The standard input's queues: the line buffer, one byte read ahead while telling a
// lone ESC from a sequence, and the second code of a key pair.
struct Input {
    LineBuffer line;
    int pushback = -1;
    int16_t pending = -1;
};
Input g_input;

void (*g_end_handler)() = nullptr;

const std::chrono::steady_clock::time_point g_program_start = std::chrono::steady_clock::now();

void write_all(const char* text, std::size_t len) {
    while (len > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        len -= static_cast<std::size_t>(n);
    }
}

// The mode of the moment, on the display and the terminal; also after a stop.
void apply_display() {
    if (g_term.own_screen) write_all(kEnterAltScreen, sizeof kEnterAltScreen - 1);
    if (g_term.own_modes)
        tcsetattr(STDIN_FILENO, TCSANOW, g_term.in_line ? &g_term.line : &g_term.keys);
}

// Async-signal-safe: only write and tcsetattr.
void leave_display() {
    if (g_term.own_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_term.saved);
    if (g_term.own_screen) write_all(kLeaveAltScreen, sizeof kLeaveAltScreen - 1);
}

void restore_for_good() {
    leave_display();
    g_term.own_screen = 0;
    g_term.own_modes = 0;
}

extern "C" void on_end_signal(int sig) {
    restore_for_good();
    // The handler was reset to the default on entry: end as the signal would have.
    raise(sig);
}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
}

extern "C" void on_stop_signal(int sig) {
    const int saved_errno = errno;
    leave_display();
    raise(sig); // default action (reset on entry): stop here until SIGCONT
    install(sig, on_stop_signal);
    apply_display();
    errno = saved_errno;
}

extern "C" void restore_at_exit() {
    std::fflush(stdout); // the last screen's text belongs on the alternate screen
    restore_for_good();
}

termios key_mode_of(const termios& start) {
    termios t = start;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

termios line_mode_of(const termios& start) {
    termios t = start;
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL; // so that Return ends the line
    t.c_iflag &= ~static_cast<tcflag_t>(IGNCR | INLCR);
    return t;
}

void use_line_mode(bool line) {
    if (!g_term.own_modes) return;
    g_term.in_line = line ? 1 : 0;
    tcsetattr(STDIN_FILENO, TCSANOW, line ? &g_term.line : &g_term.keys);
}

void wait_readable() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, -1);
}

unsigned char next_byte() {
    if (g_input.pushback >= 0) {
        const auto b = static_cast<unsigned char>(g_input.pushback);
        g_input.pushback = -1;
        return b;
    }
    for (;;) {
        unsigned char b = 0;
        const ssize_t n = read(STDIN_FILENO, &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_readable();
            continue;
        }
        if (g_end_handler != nullptr) g_end_handler();
        term_exit(0); // end of input, or the terminal is gone
    }
}

bool byte_within(int timeout_ms) {
    if (g_input.pushback >= 0) return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

int16_t key_pair(int16_t scan) {
    g_input.pending = static_cast<int16_t>(kKeyPairBase + scan);
    return kKeyPairLead;
}

int16_t escape_key() {
    if (!g_term.own_modes) return kKeyEsc; // from a pipe or file ESC is always ESC
    EscDecoder decoder;
    while (byte_within(kEscTimeoutMs)) {
        const unsigned char b = next_byte();
        switch (decoder.feed(b)) {
        case EscDecoder::Step::More: break;
        case EscDecoder::Step::Done: return key_pair(decoder.scan_code());
        case EscDecoder::Step::NotSequence: g_input.pushback = b; return kKeyEsc;
        }
    }
    return decoder.started() ? key_pair(decoder.scan_code()) : kKeyEsc;
}

// Code page 437 code of the UTF-8 character that starts with lead, -1 when it is
// malformed or code page 437 lacks it.
int utf8_key(unsigned char lead) {
    const std::size_t len = utf8_length(lead);
    if (len == 0) return -1;
    std::string seq(1, static_cast<char>(lead));
    while (seq.size() < len) {
        const unsigned char b = next_byte();
        if (!utf8_is_continuation(b)) {
            g_input.pushback = b;
            return -1;
        }
        seq.push_back(static_cast<char>(b));
    }
    const int32_t cp = utf8_decode(seq);
    return cp < 0 ? -1 : unicode_to_cp437(static_cast<char32_t>(cp));
}

void take_line() {
    use_line_mode(true); // before the prompt shows, so that all typing is echoed
    std::fflush(stdout);
    std::string raw;
    for (unsigned char b = 0; b != '\n';) {
        b = next_byte();
        raw.push_back(static_cast<char>(b));
    }
    use_line_mode(false);
    g_input.line.take_line(cp437_line(raw, g_term.own_modes != 0));
}

void fill_to_next_word() {
    while (!g_input.line.skip_space())
        take_line();
}

} // namespace

void term_start() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_term.saved) == 0) {
        g_term.keys = key_mode_of(g_term.saved);
        g_term.line = line_mode_of(g_term.saved);
        g_term.own_modes = 1;
    }
    if (isatty(STDOUT_FILENO)) g_term.own_screen = 1;
    if (!g_term.own_modes && !g_term.own_screen) return;
    std::atexit(restore_at_exit);
    for (const int sig : kEndSignals)
        install(sig, on_end_signal);
    install(SIGTSTP, on_stop_signal);
    apply_display();
}

void term_exit(int status) {
    restore_at_exit();
    std::exit(status);
}

int16_t kbd_getch() {
    std::fflush(stdout);
    if (g_input.pending >= 0) {
        const int16_t second = g_input.pending;
        g_input.pending = -1;
        return second;
    }
    for (;;) {
        const unsigned char b = next_byte();
        if (b == '\r' || b == '\n') return kKeyReturn;
        if (b == kKeyEsc) return escape_key();
        if (b < 0x80) return b;
        const int code = utf8_key(b);
        if (code >= 0) return static_cast<int16_t>(code);
    }
}

char in_getc() {
    if (g_input.line.empty()) take_line();
    return g_input.line.get();
}

// A number prompt takes one line: whatever follows the number on it (or stands there
// instead of one) is dropped, so that none of it answers a later prompt. The line feed
// stays, and does what it did before.
bool in_read_int(int16_t& value) {
    fill_to_next_word();
    const bool bRead = g_input.line.scan_int(value);
    g_input.line.drop_rest_of_line();
    return bRead;
}

bool in_read_double(double& value) {
    fill_to_next_word();
    const bool bRead = g_input.line.scan_double(value);
    g_input.line.drop_rest_of_line();
    return bRead;
}

void in_set_end_handler(void (*handler)()) {
    g_end_handler = handler;
}

int32_t clock_ms() {
    const auto elapsed = std::chrono::steady_clock::now() - g_program_start;
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace plat
