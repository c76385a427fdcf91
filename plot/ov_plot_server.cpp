// The HTTP side of ov_plot --serve, on cpp-httplib: every request that HTTP lets through is
// answered by Respond (ov_plot_web.h) or refused here, with a JSON reason; the library's
// own refusals (request lines and header lines it cannot read) get one too.
#include "plot/ov_plot_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

#include "calc/ov_calc.h"
#include "plot/ov_plot_web.h"

namespace ovplot {
namespace {

// Each read and write of a connection waits this long at most; the plotters' work per
// request is bounded by their 16-bit frame.
constexpr time_t kTimeoutSeconds = 5;
// Headers, all together, beyond which a request is refused with 431. The library itself
// refuses a single line beyond 8192 bytes and request lines beyond 8192.
constexpr std::size_t kHeaderBytes = 8192;

using Handled = httplib::Server::HandlerResponse;

// Connections that may wait to be accepted. The library listens with a backlog of 5, at
// which a burst of connections (a page and its readout, a load test) waits for the
// client's SYN retries, a second and more each.
constexpr int kBacklog = 512;

class sv_Server : public httplib::Server {
  public:
    bool WidenBacklog() { return ::listen(svr_sock_, kBacklog) == 0; }
};

// The library's default also sets SO_REUSEPORT, with which a second server on the same
// port would share its connections instead of being refused; SO_REUSEADDR alone lets the
// port be taken again right after a stop.
void sv_SocketOptions(socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void sv_Put(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, std::string(reply.type));
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The page and a picture opened from it use nothing but this server.
    res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:");
}

bool sv_Method(const std::string& m) {
    return m == "GET" || m == "HEAD";
}

// Every request that the library could read: refused when its method, headers or body do
// not belong, otherwise answered.
Handled sv_Answer(const httplib::Request& req, httplib::Response& res) {
    std::size_t header_bytes = 0;
    for (const auto& [name, value] : req.headers)
        header_bytes += name.size() + value.size() + 4; // ": " and the line end
    if (header_bytes > kHeaderBytes) {
        sv_Put(res, Refusal(431, "the request's headers are longer than " +
                                     std::to_string(kHeaderBytes) + " bytes"));
    } else if (!sv_Method(req.method)) {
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

// What the library refused before any handler saw the request; answers of the handlers
// (which carry their body) pass unchanged.
Handled sv_Refused(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return Handled::Unhandled;
    static const char* const kMethods[] = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                           "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    const bool known =
        std::find(std::begin(kMethods), std::end(kMethods), req.method) != std::end(kMethods);
    if (res.status == 414) {
        sv_Put(res, Refusal(414, "the request line is longer than 8192 bytes"));
    } else if (res.status == 400 && !req.target.empty() && !known && !req.version.empty()) {
        sv_Put(res, Refusal(405, "only GET and HEAD are answered here"));
        res.set_header("Allow", "GET, HEAD");
    } else if (res.status == 400 && (req.version == "HTTP/1.1" || req.version == "HTTP/1.0")) {
        // The request line was read and the headers were not: one of their lines is beyond
        // the library's 8192 bytes (or the client stopped before their end).
        sv_Put(res, Refusal(431, "a line of the request's headers is longer than 8192 bytes, "
                                 "or the headers did not end"));
    } else {
        sv_Put(res, Refusal(res.status >= 400 && res.status < 500 ? res.status : 400,
                            "this is not an HTTP request that the server can read"));
    }
    return Handled::Handled;
}

void sv_Failed(const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    sv_Put(res, Refusal(500, "the server could not answer (out of memory)"));
}

std::string sv_Url(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

} // namespace

int Serve(const std::string& host, int port) {
    // SIGINT and SIGTERM are taken by one thread, which stops the server; every other
    // thread, the library's workers included, starts with them blocked. A client that goes
    // away mid-response must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // /api/eval reports the poles the formula itself knows (bPaint), which the front tells
    // only while the host's flag is set; set once here, before any thread reads it. The
    // plots take their paint switch with each request.
    bExtPaint = 1;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    sv_Server server;
    // Workers for the connections; each carries one request (the reply says Connection:
    // close), so that an idle connection never holds a worker and the unread bytes of a
    // refused request are never taken for the next one.
    const std::size_t workers = std::max(8u, 2 * std::thread::hardware_concurrency());
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(kTimeoutSeconds, 0);
    server.set_write_timeout(kTimeoutSeconds, 0);
    server.set_payload_max_length(0);
    server.set_pre_routing_handler(sv_Answer);
    server.set_error_handler(httplib::Server::HandlerWithResponse(sv_Refused));
    server.set_exception_handler(sv_Failed);
    server.set_socket_options(sv_SocketOptions);

    int bound = port;
    if (port == 0)
        bound = server.bind_to_any_port(host);
    else if (!server.bind_to_port(host, port))
        bound = -1;
    if (bound > 0 && !server.WidenBacklog()) bound = -1;
    if (bound <= 0) {
        std::fprintf(stderr,
                     "ov_plot: cannot listen on %s port %d (in use, or not an address of this "
                     "machine)\n",
                     host.c_str(), port);
        return 1;
    }
    std::printf("ov_plot: serving %s\n", sv_Url(host, bound).c_str());
    std::fflush(stdout);

    // A signal may come before the server runs, when stop() has nothing to stop yet: the
    // stopper keeps stopping it until it has ended.
    std::atomic<bool> ended{false};
    std::thread stopper([&server, &ended, stop] {
        int signal = 0;
        sigwait(&stop, &signal);
        while (!ended) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const bool listened = server.listen_after_bind();
    ended = true;
    // A listen that failed by itself leaves the stopper waiting for a signal: send it one.
    if (!listened) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    if (!listened) {
        std::fprintf(stderr, "ov_plot: the server stopped on an error\n");
        return 1;
    }
    return 0;
}

} // namespace ovplot
