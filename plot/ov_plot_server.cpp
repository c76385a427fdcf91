// The HTTP side of ov_plot --serve. A front of our own accepts the connections and reads
// each request's head on one thread with epoll, under one deadline from the accept, and
// within caps on open connections; only a connection whose head has come whole takes a
// worker, which hands it to cpp-httplib to be answered by Respond (ov_plot_web.h) or
// refused with a JSON reason. So a client that sends slowly, or not at all, holds no
// worker, and the library never reads a request line or header line from the network.
#include "plot/ov_plot_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "calc/ov_calc.h"
#include "plot/ov_plot_head.h"
#include "plot/ov_plot_web.h"

namespace ovplot {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A new connection must send its first byte this soon, and its whole head (request line
// and headers) this soon after the accept.
constexpr auto kFirstByte = 2s;
constexpr auto kHeadTime = 4s;
// Once a worker has it: each write waits this long at most, and the whole answer must be
// taken within kAnswerTime (1.3 MB at 45 kB/s), so that a client that reads slowly
// cannot keep a worker.
constexpr int kWaitMillis = 5000;
constexpr auto kAnswerTime = 30s;
// Open connections: in all, and from one address. At a cap a new connection takes the
// place of the oldest one still waiting for its head, so that idle connections cannot
// keep new ones out; it is closed only when every one has a worker.
constexpr std::size_t kMaxOpen = 1024;
constexpr std::size_t kMaxPerPeer = 256;
// On SIGINT, SIGTERM or SIGHUP: the requests being answered get this long to end, then
// their connections are closed.
constexpr auto kDrain = 1s;
// After a refusal by the front the client's unread bytes are read away this long, so
// that closing does not reset the connection before the refusal is read.
constexpr auto kLinger = 1s;
// Connections that may wait to be accepted; the library's 5 makes a burst wait for SYN
// retries.
constexpr int kBacklog = 512;

using Handled = httplib::Server::HandlerResponse;

struct sv_Header {
    const char* name;
    const char* value;
};
// Every answer's headers besides its type and length. The page and a picture opened from
// it use nothing but this server, and no other page may frame them.
constexpr sv_Header kHeaders[] = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
};

// The reasons of the statuses that the front gives itself.
constexpr std::pair<int, const char*> kReasons[] = {
    {400, "Bad Request"},
    {408, "Request Timeout"},
    {414, "URI Too Long"},
    {421, "Misdirected Request"},
    {431, "Request Header Fields Too Large"},
};

// An address and port as text (IPv6 without brackets).
struct sv_Address {
    std::string ip;
    int port = 0;
};

sv_Address sv_Name(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    sv_Address out;
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        out.port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        out.port = ntohs(v6.sin6_port);
    }
    out.ip = text;
    return out;
}

sv_Address sv_Local(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return sv_Name(a);
}

// ---------------------------------------------------------------------------------------
// The library's side: the handlers, and a stream that gives it the head the front read.

void sv_Put(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, std::string(reply.type));
    for (const sv_Header& h : kHeaders)
        res.set_header(h.name, h.value);
}

bool sv_Method(const std::string& m) {
    return m == "GET" || m == "HEAD";
}

// Every request that the library could read: refused when its method or body does not
// belong, otherwise answered. The front has judged its head already.
Handled sv_Answer(const httplib::Request& req, httplib::Response& res) {
    if (!sv_Method(req.method)) {
        sv_Put(res, Refusal(405, "only GET and HEAD are answered here"));
        res.set_header("Allow", "GET, HEAD");
    } else if ((req.has_header("Content-Length") &&
                req.get_header_value("Content-Length") != "0") ||
               req.has_header("Transfer-Encoding")) {
        sv_Put(res, Refusal(400, "a GET request carries no body"));
    } else {
        sv_Put(res, Respond(req.target));
    }
    return Handled::Handled;
}

// What the library refused before any handler saw the request: a request line it cannot
// read (the front has passed the sizes and the header lines); answers of the handlers
// (which carry their body) pass unchanged.
Handled sv_Refused(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return Handled::Unhandled;
    static const char* const kMethods[] = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                           "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    const bool known =
        std::find(std::begin(kMethods), std::end(kMethods), req.method) != std::end(kMethods);
    if (res.status == 400 && !req.target.empty() && !known && !req.version.empty()) {
        sv_Put(res, Refusal(405, "only GET and HEAD are answered here"));
        res.set_header("Allow", "GET, HEAD");
    } else if (res.status == 400 && known &&
               (req.version == "HTTP/1.1" || req.version == "HTTP/1.0")) {
        sv_Put(res, Refusal(400, "the request line cannot be read: its target may hold one '?' "
                                 "(write a '?' of the query as %3F)"));
    } else {
        sv_Put(res, Refusal(res.status >= 400 && res.status < 500 ? res.status : 400,
                            "this is not an HTTP request that the server can read"));
    }
    return Handled::Handled;
}

void sv_Failed(const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    sv_Put(res, Refusal(500, "the server could not answer (out of memory)"));
}

// A connection as the library reads it: first the bytes the front read, then the
// socket, every wait bounded by kWaitMillis and the answer's deadline.
class sv_Stream : public httplib::Stream {
  public:
    sv_Stream(int fd, std::string bytes, sv_Address peer, sv_Address local)
        : fd_(fd), bytes_(std::move(bytes)), peer_(std::move(peer)), local_(std::move(local)),
          deadline_(Clock::now() + kAnswerTime) {}

    bool is_readable() const override { return at_ < bytes_.size() || Wait(POLLIN); }
    bool is_writable() const override { return Wait(POLLOUT); }
    ssize_t read(char* ptr, size_t size) override {
        if (at_ < bytes_.size()) {
            const std::size_t n = std::min(size, bytes_.size() - at_);
            std::copy_n(bytes_.data() + at_, n, ptr);
            at_ += n;
            return static_cast<ssize_t>(n);
        }
        return Wait(POLLIN) ? recv(fd_, ptr, size, 0) : -1;
    }
    ssize_t write(const char* ptr, size_t size) override {
        return Wait(POLLOUT) ? send(fd_, ptr, size, MSG_NOSIGNAL) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_.ip;
        port = peer_.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = local_.ip;
        port = local_.port;
    }
    socket_t socket() const override { return fd_; }

  private:
    bool Wait(short events) const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, events, 0};
        const int millis = static_cast<int>(std::min<long long>(left.count(), kWaitMillis));
        return ::poll(&p, 1, millis) > 0 && (p.revents & (events | POLLHUP)) != 0;
    }

    int fd_;
    std::string bytes_;
    std::size_t at_ = 0;
    sv_Address peer_;
    sv_Address local_;
    Clock::time_point deadline_;
};

class sv_Library : public httplib::Server {
  public:
    sv_Library() {
        set_keep_alive_max_count(1);
        set_payload_max_length(0);
        set_pre_routing_handler(sv_Answer);
        set_error_handler(httplib::Server::HandlerWithResponse(sv_Refused));
        set_exception_handler(sv_Failed);
        set_socket_options(sv_SocketOptions);
    }
    // The bound socket, from then on the front's.
    int Take() { return svr_sock_.exchange(INVALID_SOCKET); }
    // One request on a stream, answered with Connection: close.
    void Answer(sv_Stream& stream) {
        bool closed = true;
        process_request(stream, true, closed, nullptr);
    }

  private:
    // The library's default also sets SO_REUSEPORT, with which a second server on the same
    // port would share its connections instead of being refused; SO_REUSEADDR alone lets
    // the port be taken again right after a stop.
    static void sv_SocketOptions(socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    }
};

// ---------------------------------------------------------------------------------------
// The workers: connections whose head has come, answered one each.

struct sv_Job {
    int fd;
    std::string bytes;
    sv_Address peer;
    sv_Address local;
};

class sv_Workers {
  public:
    sv_Workers(sv_Library& library, std::function<void(const sv_Job&)> done)
        : library_(library), done_(std::move(done)) {
        const std::size_t n = std::max(8u, 2 * std::thread::hardware_concurrency());
        for (std::size_t k = 0; k < n; ++k)
            threads_.emplace_back([this] { Run(); });
    }
    void Add(sv_Job job) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }
    // Lets the requests being answered end for up to kDrain, then closes their
    // connections (which ends every wait of theirs) and drops those not begun.
    void Stop() {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        ready_.notify_all();
        idle_.wait_for(lock, kDrain, [this] { return busy_.empty() && jobs_.empty(); });
        for (const int fd : busy_)
            shutdown(fd, SHUT_RDWR);
        for (const sv_Job& job : jobs_)
            Close(job);
        jobs_.clear();
        lock.unlock();
        for (std::thread& t : threads_)
            t.join();
    }

  private:
    void Close(const sv_Job& job) {
        close(job.fd);
        done_(job);
    }
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            sv_Job job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_.insert(job.fd);
            lock.unlock();
            sv_Stream stream(job.fd, std::move(job.bytes), job.peer, job.local);
            library_.Answer(stream);
            shutdown(job.fd, SHUT_WR);
            lock.lock();
            busy_.erase(job.fd);
            Close(job);
            idle_.notify_all();
        }
    }

    sv_Library& library_;
    std::function<void(const sv_Job&)> done_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<sv_Job> jobs_;
    std::set<int> busy_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------------------
// The front: accepts, reads heads, keeps the caps and the deadlines.

struct sv_Waiting {
    sv_Address peer;
    Clock::time_point accepted;
    HeadReader head;
    bool lingering = false; // refused: reading away until the client closes
    Clock::time_point linger_until;
};

class sv_Front {
  public:
    sv_Front(int listener, int wake, std::string host, int port, sv_Library& library)
        : listener_(listener), wake_(wake), host_(std::move(host)), port_(port),
          workers_(library, [this](const sv_Job& job) { Release(job.peer.ip); }) {
        max_open_ = fr_OpenCap();
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        fr_Watch(listener_);
        fr_Watch(wake_);
    }

    // Until the wake descriptor is written: then every waiting connection is closed and
    // the workers drained.
    void Run() {
        epoll_event events[64];
        for (;;) {
            const int n = epoll_wait(epoll_, events, 64, 100);
            for (int k = 0; k < n; ++k) {
                const int fd = events[k].data.fd;
                if (fd == wake_) return fr_Stop();
                if (fd == listener_)
                    fr_Accept();
                else
                    fr_Read(fd);
            }
            fr_Expire();
        }
    }

  private:
    // kMaxOpen, or fewer when the process may not open that many descriptors.
    static std::size_t fr_OpenCap() {
        rlimit r{};
        if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 256;
        const rlim_t wanted = kMaxOpen + 64;
        if (r.rlim_cur < wanted && r.rlim_cur != RLIM_INFINITY) {
            r.rlim_cur = r.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, r.rlim_max);
            setrlimit(RLIMIT_NOFILE, &r);
            getrlimit(RLIMIT_NOFILE, &r);
        }
        if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= wanted) return kMaxOpen;
        return r.rlim_cur > 128 ? static_cast<std::size_t>(r.rlim_cur - 64) : 64;
    }

    void fr_Watch(int fd) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    }

    void Release(const std::string& ip) {
        const std::lock_guard<std::mutex> lock(count_mutex_);
        --open_;
        if (--per_peer_[ip] == 0) per_peer_.erase(ip);
    }

    // The oldest connection still waiting for its head, of ip or (empty) of anyone.
    int fr_Oldest(const std::string& ip) const {
        int oldest = -1;
        Clock::time_point when = Clock::time_point::max();
        for (const auto& [fd, w] : waiting_)
            if (!w.lingering && (ip.empty() || w.peer.ip == ip) && w.accepted < when) {
                when = w.accepted;
                oldest = fd;
            }
        return oldest;
    }

    // Room for one more connection from ip: true when under the caps, or after the oldest
    // waiting connection has been closed to make it.
    bool fr_Room(const std::string& ip) {
        for (;;) {
            std::size_t open = 0;
            std::size_t mine = 0;
            {
                const std::lock_guard<std::mutex> lock(count_mutex_);
                open = open_;
                const auto it = per_peer_.find(ip);
                mine = it == per_peer_.end() ? 0 : it->second;
            }
            const bool peer_full = mine >= kMaxPerPeer;
            if (!peer_full && open < max_open_) return true;
            const int victim = fr_Oldest(peer_full ? ip : std::string());
            if (victim < 0) return false;
            fr_Drop(victim);
        }
    }

    void fr_Accept() {
        for (;;) {
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&a), &len,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            sv_Address peer = sv_Name(a);
            if (!fr_Room(peer.ip)) {
                close(fd);
                continue;
            }
            {
                const std::lock_guard<std::mutex> lock(count_mutex_);
                ++open_;
                ++per_peer_[peer.ip];
            }
            sv_Waiting& w = waiting_[fd];
            w.peer = std::move(peer);
            w.accepted = Clock::now();
            fr_Watch(fd);
        }
    }

    void fr_Drop(int fd) {
        const auto it = waiting_.find(fd);
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        Release(it->second.peer.ip);
        waiting_.erase(it);
    }

    // A refusal written at once (it is small, and the socket has written nothing yet);
    // then the connection reads away what the client still sends until it closes.
    void fr_Refuse(int fd, sv_Waiting& w, const Reply& reply) {
        std::string reason = "Error";
        for (const auto& [status, text] : kReasons)
            if (status == reply.status) reason = text;
        std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n" +
                            "Content-Type: " + std::string(reply.type) + "\r\n" +
                            "Content-Length: " + std::to_string(reply.body.size()) + "\r\n" +
                            "Connection: close\r\n";
        for (const sv_Header& h : kHeaders)
            bytes += std::string(h.name) + ": " + h.value + "\r\n";
        bytes += "\r\n";
        if (w.head.method() != "HEAD") bytes += reply.body;
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        w.lingering = true;
        w.linger_until = Clock::now() + kLinger;
    }

    void fr_Hand(int fd, sv_Waiting& w) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        // Blocking again: the worker's stream waits with poll and bounds every wait.
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        workers_.Add({fd, w.head.bytes(), std::move(w.peer), sv_Local(fd)});
        waiting_.erase(fd);
    }

    // The head complete: refused for its Host, or handed to a worker.
    void fr_Judge(int fd, sv_Waiting& w) {
        const sv_Address local = sv_Local(fd);
        const Reply refusal = HostRefusal(w.head, HostNames(host_, local.ip), port_);
        if (refusal.status != 0)
            fr_Refuse(fd, w, refusal);
        else
            fr_Hand(fd, w);
    }

    void fr_Read(int fd) {
        const auto it = waiting_.find(fd);
        if (it == waiting_.end()) return;
        sv_Waiting& w = it->second;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // The client closed before its head was whole (or after a refusal).
        if (n <= 0) return fr_Drop(fd);
        if (w.lingering) return;
        switch (w.head.Add(std::string_view(chunk, static_cast<std::size_t>(n)))) {
        case HeadState::more: return;
        case HeadState::refused: return fr_Refuse(fd, w, w.head.refusal());
        case HeadState::done: return fr_Judge(fd, w);
        }
    }

    // Connections past their deadlines: silent ones closed, a head that did not end in
    // time refused with 408, lingering ones closed.
    void fr_Expire() {
        const Clock::time_point now = Clock::now();
        std::vector<int> drop;
        for (auto& [fd, w] : waiting_) {
            if (w.lingering) {
                if (now >= w.linger_until) drop.push_back(fd);
            } else if (w.head.bytes().empty() && now - w.accepted >= kFirstByte) {
                drop.push_back(fd);
            } else if (now - w.accepted >= kHeadTime) {
                fr_Refuse(fd, w,
                          Refusal(408, "the request's headers did not arrive within 4 "
                                       "seconds"));
            }
        }
        for (const int fd : drop)
            fr_Drop(fd);
    }

    void fr_Stop() {
        close(listener_);
        std::vector<int> all;
        for (const auto& [fd, w] : waiting_)
            all.push_back(fd);
        for (const int fd : all)
            fr_Drop(fd);
        workers_.Stop();
        close(epoll_);
    }

    int listener_;
    int wake_;
    int epoll_ = -1;
    std::string host_;
    int port_;
    std::size_t max_open_ = kMaxOpen;
    std::map<int, sv_Waiting> waiting_;
    std::mutex count_mutex_;
    std::size_t open_ = 0;
    std::map<std::string, std::size_t> per_peer_;
    sv_Workers workers_;
};

std::string sv_Url(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// The socket bound to host and port (0: any free one), listening and non-blocking; -1
// when it cannot be had. The port it got in port.
int sv_Listen(sv_Library& library, const std::string& host, int& port) {
    int bound = port;
    if (port == 0)
        bound = library.bind_to_any_port(host);
    else if (!library.bind_to_port(host, port))
        bound = -1;
    if (bound <= 0) return -1;
    const int fd = library.Take();
    if (::listen(fd, kBacklog) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    port = bound;
    return fd;
}

} // namespace

int Serve(const std::string& host, int port) {
    // SIGINT, SIGTERM and SIGHUP (a closed terminal) are taken by one thread, which wakes
    // the front; every other thread starts with them blocked. A client that goes away
    // mid-response must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // /api/eval reports the poles the formula itself knows (bPaint), which the front tells
    // only while the host's flag is set; set once here, before any thread reads it. The
    // plots take their paint switch with each request.
    bExtPaint = 1;
    sigset_t stop;
    sigemptyset(&stop);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    sv_Library library;
    int bound = port;
    const int listener = sv_Listen(library, host, bound);
    if (listener < 0) {
        std::fprintf(stderr,
                     "ov_plot: cannot listen on %s port %d (in use, or not an address of this "
                     "machine)\n",
                     host.c_str(), port);
        return 1;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sv_Front front(listener, wake, host, bound, library);
    std::printf("ov_plot: serving %s\n", sv_Url(host, bound).c_str());
    std::fflush(stdout);

    std::thread stopper([&stop, wake] {
        int signal = 0;
        sigwait(&stop, &signal);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
    });
    front.Run();
    stopper.join();
    close(wake);
    return 0;
}

} // namespace ovplot
