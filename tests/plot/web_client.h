// What the server tests need of HTTP: the plotting server started as a child process on
// a free loopback port, and a plain client that sends bytes as they are and reads the
// answer to the end, so that malformed requests can be sent as well as good ones.
#pragma once

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct HttpReply {
    int status = -1;                            // -1: no status line came
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    bool complete = false; // the body is as long as Content-Length says
    std::string error;     // why nothing usable came
    std::string header(const std::string& lower_name) const;
};

// Sends request as it is to 127.0.0.1:port and reads until the server closes the
// connection (each of its connections carries one request) or timeout passes; with
// half_close, shuts its side for writing once the request is sent.
HttpReply Exchange(int port, const std::string& request,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20),
                   bool half_close = false);

// GET (or another method) of target with the headers a browser would send.
HttpReply Get(int port, const std::string& target, const std::string& method = "GET");

// A value for a query, percent-encoded as a browser's form encoding has it.
std::string Encode(std::string_view value);

// A connected socket to 127.0.0.1:port, or -1; with receive_buffer, that small a receive
// buffer (and so window) from the start.
int Connect(int port, int receive_buffer = 0);

// ov_plot started with arguments; for --serve, the port it printed.
class PlotServer {
  public:
    // Starts ov_plot --serve 127.0.0.1:0 (or with the given arguments) and waits for the
    // line with its address; ok() tells whether it came.
    explicit PlotServer(std::vector<std::string> args = {"--serve", "127.0.0.1:0"});
    ~PlotServer();
    PlotServer(const PlotServer&) = delete;
    PlotServer& operator=(const PlotServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& first_line() const { return line_; }
    bool running();
    // SIGTERM (or another signal), then the exit status (-1: killed after ten seconds, or
    // not a normal exit).
    int Stop(int signal = SIGTERM);

  private:
    pid_t pid_ = -1;
    int port_ = -1;
    std::string line_;
    bool stopped_ = false;
    int status_ = -1;
};

// ov_plot run to its end with arguments: standard output, standard error and the exit
// status (-1 when it did not end within ten seconds).
struct PlotRun {
    std::string out;
    std::string err;
    int status = -1;
};
PlotRun RunPlot(const std::vector<std::string>& args);
