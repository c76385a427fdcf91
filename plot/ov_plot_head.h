// The head of a request (its request line and header lines) as the server's front reads
// it, before a worker takes the connection: judged line by line as the bytes come, so
// that a head beyond its limits is refused without being held, and one that breaks the
// rules of HTTP/1.1 never reaches the library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plot/ov_plot_web.h"

namespace ovplot {

// The request line, each header line and all header lines together, with their line ends.
inline constexpr std::size_t kHeadLineBytes = 8192;
inline constexpr std::size_t kHeadHeaderBytes = 8192;

enum class HeadState { more, done, refused };

class HeadReader {
  public:
    // The bytes that came next; what the head is then.
    HeadState Add(std::string_view bytes);
    HeadState state() const { return state_; }
    // Everything read: the head and whatever followed it.
    const std::string& bytes() const { return buf_; }
    // With state() refused: why (a status of 400, 414 or 431).
    const Reply& refusal() const { return refusal_; }
    // The request line's first and last word, and the Host headers' values.
    const std::string& method() const { return method_; }
    const std::string& version() const { return version_; }
    const std::vector<std::string>& hosts() const { return hosts_; }

  private:
    HeadState hd_Line(std::string_view line);
    HeadState hd_Header(std::string_view line, std::size_t raw);
    HeadState hd_Refuse(int status, std::string_view message);

    std::string buf_;
    std::size_t line_start_ = 0;
    std::size_t scanned_ = 0;
    std::size_t header_bytes_ = 0;
    bool request_line_ = false;
    HeadState state_ = HeadState::more;
    Reply refusal_;
    std::string method_;
    std::string version_;
    std::vector<std::string> hosts_;
};

// Whether a Host header's value names the server: one of names (compared without regard
// to case; an IPv6 address in brackets), with no port or with port.
bool HostNamesServer(std::string_view value, const std::vector<std::string>& names, int port);

// The names that a connection to local_ip (as getsockname gives it, IPv6 without
// brackets) may be addressed by: the address the server was given, the local address
// itself, and for loopback localhost, 127.0.0.1 and [::1].
std::vector<std::string> HostNames(const std::string& given, const std::string& local_ip);

// The refusal of a head that HeadReader accepted, by its Host headers (400 for none in
// HTTP/1.1 or more than one, 421 for a name not in names); status 0 when it may go on.
Reply HostRefusal(const HeadReader& head, const std::vector<std::string>& names, int port);

} // namespace ovplot
