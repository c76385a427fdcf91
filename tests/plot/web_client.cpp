/*
 * Drives a plotting program from tests, as a server spoken to over loopback TCP or as a single run
 * whose output is captured. For HTTP, a request goes out byte for byte, the answer is gathered
 * until the connection ends or a deadline passes, and only then is the text parsed. For processes,
 * one spawn helper wires up the child's descriptors and one reaper bounds the wait for its exit. A
 * server object keeps the pid until the child is collected, and from then on answers from the
 * stored status.
 */
#include "web_client.h"

#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever"; 0 makes it return at once.
int MillisLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void Parse(const std::string& raw, HttpReply& r) {
    const std::size_t end = raw.find("\r\n\r\n");
    // Fields filled before a return stay filled, so a reply can carry both a status and an error.
    if (end == std::string::npos) {
        r.error = "no end of the headers in " + std::to_string(raw.size()) + " bytes";
        return;
    }
    const std::size_t line_end = raw.find("\r\n");
    const std::string status_line = raw.substr(0, line_end);
    // Twelve characters are the nine of "HTTP/1.1 " plus a three-digit code, which atoi then reads
    // from offset 9.
    if (status_line.rfind("HTTP/1.1 ", 0) != 0 || status_line.size() < 12) {
        r.error = "no status line: " + status_line;
        return;
    }
    r.status = std::atoi(status_line.c_str() + 9);
    std::size_t at = line_end + 2;
    // The last header's line break is the first half of the blank-line mark, so next equals end
    // there and at becomes end + 2, which stops the loop. With no headers at all, line_end equals
    // end and the loop is never entered.
    while (at < end) {
        const std::size_t next = raw.find("\r\n", at);
        const std::string line = raw.substr(at, next - at);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A line without a colon is kept as a name with an empty value.
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        // A repeated header sets the error but parsing goes on, and the later value replaces the
        // earlier one.
        if (r.headers.count(name) != 0) r.error = "the header " + name + " comes twice";
        r.headers[name] = value;
        at = next + 2;
    }
    r.body = raw.substr(end + 4);
    const auto length = r.headers.find("content-length");
    // Without a Content-Length the reply counts as incomplete, even if the connection ended
    // normally.
    r.complete = length != r.headers.end() &&
                 std::strtoull(length->second.c_str(), nullptr, 10) == r.body.size();
}

} // namespace

// The lookup is exact, so the name must be given in lower case, as Parse stores it. An absent
// header and an empty one both give "".
std::string HttpReply::header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
}

int Connect(int port, int receive_buffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connect, because the handshake already announces a window based on this buffer.
    if (receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

HttpReply Exchange(int port, const std::string& request, std::chrono::milliseconds timeout,
                   bool half_close) {
    HttpReply r;
    const Clock::time_point end = Clock::now() + timeout;
    const int fd = Connect(port);
    if (fd < 0) {
        r.error = "cannot connect";
        return r;
    }
    // The server may answer and close before the whole request is sent (a refused
    // header): what it said is read all the same.
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would by
        // default end the test process.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    if (half_close) shutdown(fd, SHUT_WR);
    std::string raw;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Each wait gets only what is left until the one deadline, so a server that trickles bytes
        // cannot extend it.
        const int ready = poll(&p, 1, MillisLeft(end));
        if (ready <= 0) {
            r.error = "no end of the answer within the time";
            break;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // Parse may write its own error for a cut-off answer, so the timeout is saved first and put
    // back as the real cause. Whatever arrived is still parsed.
    const std::string timed_out = r.error;
    Parse(raw, r);
    if (!timed_out.empty()) r.error = timed_out;
    return r;
}

HttpReply Get(int port, const std::string& target, const std::string& method) {
    // The target goes in unchanged, so query values with spaces or reserved characters need Encode
    // first.
    return Exchange(port, method + " " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ov_plot_web_tests\r\n"
                              "Accept: */*\r\n\r\n");
}

std::string Encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        // Unsigned, because a negative char would be invalid for isalnum and would index outside
        // kHex. For example, "a b/c" becomes "a+b%2Fc": '/' is 0x2F, giving digits 2 and 15.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '*') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

namespace {

pid_t Spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates on 1 and 2 stay open across exec, while a pipe end opened with O_CLOEXEC
    // closes in the child.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<std::string> storage = {OV_PLOT_BINARY};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once storage is full, since growing it could move the strings. It
    // must outlive the spawn call.
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, OV_PLOT_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

// The exit status within ten seconds, or -1 (killed).
int Reap(pid_t pid) {
    int status = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    // WNOHANG gives 0 while the child still runs, which lets the loop check the deadline between
    // short sleeps.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait collects the child and leaves no
            // zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(int fd) {
    std::string s;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        s.append(buffer, static_cast<std::size_t>(n));
    return s;
}

} // namespace

PlotServer::PlotServer(std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = Spawn(args, out[1], STDERR_FILENO);
    // The parent must drop its write end, or a child that exits early would never show as end of
    // file and the read would last until the deadline.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        return;
    }
    // The address line, within ten seconds.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    char c = 0;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // One byte at a time, stopping at a newline, end of file, error or timeout; the text so
        // far stays in line_.
        if (poll(&p, 1, MillisLeft(end)) <= 0 || read(out[0], &c, 1) != 1 || c == '\n') break;
        line_.push_back(c);
    }
    close(out[0]);
    const std::string prefix = "ov_plot: serving http://127.0.0.1:";
    // atoi stops at the first non-digit, so "40123/" gives 40123. With another first line port_
    // stays -1 and ok() is false, but the child may still run until Stop.
    if (line_.rfind(prefix, 0) == 0) port_ = std::atoi(line_.c_str() + prefix.size());
}

PlotServer::~PlotServer() {
    Stop();
}

bool PlotServer::running() {
    if (pid_ < 0 || stopped_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    // waitpid has just collected the child, so its pid may be reused; the flag keeps Stop from
    // signalling it.
    stopped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

int PlotServer::Stop(int signal) {
    if (pid_ < 0) return -1;
    // Later calls, including the destructor's, return the stored status without a second signal.
    if (!stopped_) {
        kill(pid_, signal);
        status_ = Reap(pid_);
        stopped_ = true;
    }
    return status_;
}

PlotRun RunPlot(const std::vector<std::string>& args) {
    PlotRun run;
    // Files take output of any length while Reap waits; an unread pipe could fill up and block the
    // child.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) return run;
    const pid_t pid = Spawn(args, fileno(out), fileno(err));
    if (pid >= 0) {
        run.status = Reap(pid);
        // The child's descriptors share their file offset with these, so after its writes the
        // offset is at the end and reading would give nothing.
        lseek(fileno(out), 0, SEEK_SET);
        lseek(fileno(err), 0, SEEK_SET);
        run.out = ReadAll(fileno(out));
        run.err = ReadAll(fileno(err));
    }
    std::fclose(out);
    std::fclose(err);
    return run;
}
