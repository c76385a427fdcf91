// The head of a request, judged line by line as its bytes come (ov_plot_head.h).
#include "plot/ov_plot_head.h"

#include <algorithm>
#include <cctype>

namespace ovplot {
namespace {

// Blank and tab are the only characters taken as blanks in a header line: around a value they are
// trimmed, at a line's start they mark a folded line.
bool hd_Blank(char c) {
    return c == ' ' || c == '\t';
}

// A header's name is a token of HTTP: visible characters other than separators.
bool hd_Token(std::string_view name) {
    constexpr std::string_view kSeparators = "\"(),/:;<=>?@[\\]{}";
    // Control characters, the blank and bytes from 127 up fail the range test, so a name with
    // UTF-8 letters is refused, as is an empty one.
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && kSeparators.find(c) == std::string_view::npos;
    });
}

std::string_view hd_Trim(std::string_view s) {
    while (!s.empty() && hd_Blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && hd_Blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool hd_SameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads b as far as a reaches. The casts keep
    // tolower within its defined range where char is signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string hd_Bracketed(const std::string& address) {
    // A colon tells an IPv6 address from an IPv4 one or a host name: ::1 becomes [::1], the form a
    // Host value uses so that a port can follow.
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

bool hd_Loopback(const std::string& ip) {
    // rfind from position 0 is a prefix test. The last form is an IPv4 loopback address mapped
    // into IPv6, as a socket serving both families reports it.
    return ip.rfind("127.", 0) == 0 || ip == "::1" || ip.rfind("::ffff:127.", 0) == 0;
}

} // namespace

HeadState HeadReader::hd_Refuse(int status, std::string_view message) {
    refusal_ = Refusal(status, message);
    return state_ = HeadState::refused;
}

HeadState HeadReader::hd_Header(std::string_view line, std::size_t raw) {
    header_bytes_ += raw;
    if (raw > kHeadLineBytes)
        return hd_Refuse(431, "a line of the request's headers is longer than 8192 bytes");
    if (header_bytes_ > kHeadHeaderBytes)
        return hd_Refuse(431, "the request's headers are longer than 8192 bytes");
    // front() needs a line that is not empty; hd_Line has already taken an empty one as the end of
    // the head.
    if (hd_Blank(line.front()))
        return hd_Refuse(400, "a header line starts with a blank: folded header lines are not "
                              "taken");
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return hd_Refuse(400, "a header line has no colon: each is NAME: VALUE");
    const std::string_view name = line.substr(0, colon);
    // The name runs up to the colon untrimmed, so "Host : a" gives "Host " and is refused for its
    // blank.
    if (!hd_Token(name))
        return hd_Refuse(400, "a header's name is empty or holds a blank or a separator");
    // The value is copied because line is a view into buf_, which may move when more bytes are
    // appended. Repeated Host headers are all kept, so that HostRefusal can count them.
    if (hd_SameText(name, "host")) hosts_.emplace_back(hd_Trim(line.substr(colon + 1)));
    return state_;
}

// A line with its line end (raw bytes in all), which the limits count.
HeadState HeadReader::hd_Line(std::string_view line) {
    const std::size_t raw = line.size();
    // Add passes the line with its '\n', so one character is there to remove; a '\r' before it is
    // optional.
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!request_line_) {
        request_line_ = true;
        if (raw > kHeadLineBytes)
            return hd_Refuse(414, "the request line is longer than 8192 bytes");
        // "GET /plot HTTP/1.1" gives GET and HTTP/1.1. Without a blank the whole line is the
        // method and the version stays empty.
        method_ = line.substr(0, line.find(' '));
        const std::size_t last = line.rfind(' ');
        version_ = last == std::string_view::npos ? "" : line.substr(last + 1);
        return state_;
    }
    if (line.empty()) return state_ = HeadState::done;
    return hd_Header(line, raw);
}

HeadState HeadReader::Add(std::string_view bytes) {
    // Once the head is done or refused, later bytes are not stored.
    if (state_ != HeadState::more) return state_;
    buf_.append(bytes);
    while (state_ == HeadState::more) {
        // The search resumes at scanned_, so a line that comes in many small pieces is not
        // searched from its start each time.
        const std::size_t end = buf_.find('\n', scanned_);
        if (end == std::string::npos) {
            // The line not yet ended: refused as soon as it is beyond its limit.
            scanned_ = buf_.size();
            const std::size_t partial = buf_.size() - line_start_;
            if (!request_line_ && partial > kHeadLineBytes)
                return hd_Refuse(414, "the request line is longer than 8192 bytes");
            if (request_line_ && partial > kHeadLineBytes)
                return hd_Refuse(431, "a line of the request's headers is longer than 8192 bytes");
            // With 8000 bytes of finished header lines, an unfinished line is refused at its 193rd
            // byte, without waiting for its end.
            if (request_line_ && header_bytes_ + partial > kHeadHeaderBytes)
                return hd_Refuse(431, "the request's headers are longer than 8192 bytes");
            return state_;
        }
        const std::string_view line(buf_.data() + line_start_, end + 1 - line_start_);
        line_start_ = scanned_ = end + 1;
        // The result is not needed here: hd_Line leaves it in state_, which the loop tests.
        hd_Line(line);
    }
    return state_;
}

bool HostNamesServer(std::string_view value, const std::vector<std::string>& names, int port) {
    std::string_view name = value;
    std::string_view rest;
    // A colon starts a port unless the value ends in ']': [::1] is a name alone, while [::1]:8737
    // splits at its last colon.
    const std::size_t split =
        value.rfind(':') != std::string_view::npos && value.rfind(']') != value.size() - 1
            ? value.rfind(':')
            : std::string_view::npos;
    if (split != std::string_view::npos) {
        name = value.substr(0, split);
        rest = value.substr(split + 1);
        // The port is compared as text, so an empty port or one with leading zeros does not match.
        if (rest != std::to_string(port)) return false;
    }
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return hd_SameText(name, n); });
}

std::vector<std::string> HostNames(const std::string& given, const std::string& local_ip) {
    std::vector<std::string> names = {hd_Bracketed(given), hd_Bracketed(local_ip)};
    if (hd_Loopback(local_ip)) names.insert(names.end(), {"localhost", "127.0.0.1", "[::1]"});
    std::vector<std::string> once;
    for (const std::string& n : names)
        if (std::find(once.begin(), once.end(), n) == once.end()) once.push_back(n);
    return once;
}

Reply HostRefusal(const HeadReader& head, const std::vector<std::string>& names, int port) {
    const std::vector<std::string>& hosts = head.hosts();
    if (hosts.size() > 1) return Refusal(400, "the request names the server in more than one Host");
    // A request of another version, such as HTTP/1.0, may go on without a Host header.
    if (hosts.empty() && head.version() == "HTTP/1.1")
        return Refusal(400, "an HTTP/1.1 request must name the server in a Host header");
    if (!hosts.empty() && !HostNamesServer(hosts.front(), names, port)) {
        std::string known;
        for (const std::string& n : names)
            known += (known.empty() ? "" : ", ") + n;
        return Refusal(421, "the Host header names another server than this one, which answers "
                            "to " +
                                known + " (with or without :" + std::to_string(port) + ")");
    }
    return Reply{0, "", ""};
}

} // namespace ovplot
