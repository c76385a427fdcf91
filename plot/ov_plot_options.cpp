/*
 * Turns the program's arguments into an Options, or into a message about the first fault.
 * ParseOptions goes through the arguments once, looks each option up in a table, settles where its
 * value comes from and hands that value to the function in the table's entry. The readers of
 * ranges, sizes, parameters and addresses write to Options only when their whole text is accepted.
 * Rules about combinations, such as --serve with a formula, wait until the last argument is read,
 * because the order is free. After a fault, Options still holds what earlier arguments set, so it
 * is of use only when the result is true.
 */
#include "plot/ov_plot_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace ovplot {

// The defaults stand here as plain text, apart from the values in Options, kServeHost and
// kServePort: a change to one of those, or to the option table, needs its counterpart here.
const char kUsage[] =
    "Usage: ov_plot [options] FORMULA\n"
    "       ov_plot --serve [[ADDRESS:]PORT]\n"
    "Draws the graph of FORMULA, a formula in x, into an SVG picture.\n"
    "\n"
    "  -x, --x-range MIN:MAX  x range of the picture (default -10:10)\n"
    "  -y, --y-range MIN:MAX  y range of the picture (default -5:5)\n"
    "  -s, --size WxH         size of the graph's area in pixels, one column of x\n"
    "                         per pixel (default 800x500, each 16 to 8000)\n"
    "  -d, --derive           also draw the derivative, in a second colour\n"
    "  -p, --param L=VALUE    value of the parameter L (a to f); parameters of the\n"
    "                         formula without one are asked for on the terminal\n"
    "      --ext-paint        also draw vertical lines where the formula reports a\n"
    "                         pole (division by 0, ln and log at 0, cot); a jump\n"
    "                         across the axis gets one in any case\n"
    "      --optimise         optimise the compiled formula before drawing\n"
    "      --strict           read FORMULA in the system's syntax alone, as the\n"
    "                         console does; without it the common names are read\n"
    "                         as well: sqrt(x), exp(x), abs(x), pi, asin x,\n"
    "                         log10(x), pow(x, 2), x**2, x², 2·x, 1e3 (docs/syntax.md)\n"
    "      --calls            write the plotters' pen calls instead of the picture,\n"
    "                         one 'moveto X Y' or 'lineto X Y' line each, in view\n"
    "                         coordinates (column, minus scaled y); with --derive the\n"
    "                         derivative's calls follow after an empty line\n"
    "  -o, --output FILE      write to FILE (default standard output)\n"
    "      --serve [[ADDRESS:]PORT]\n"
    "                         serve the interactive page and its interface over\n"
    "                         HTTP instead (default 127.0.0.1:8737; port 0 takes\n"
    "                         any free one); no formula or other option goes with it\n"
    "  -h, --help             show this text\n"
    "      --version          show the program's name and version\n"
    "\n"
    "Put -- before a formula that starts with a minus: ov_plot -- '-x^2'.\n"
    "Prompts, error messages and math errors go to standard error.\n"
    "Exit status: 0 done, 1 the formula was refused or nothing could be written,\n"
    "2 bad options.\n";

namespace {

bool po_Number(std::string_view text, double& value) {
    // from_chars takes no leading plus, so it is dropped first. Unlike strtod, from_chars ignores
    // the locale: the decimal sign is a point everywhere.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be used up, so "2x" fails although it starts with a number. isfinite is
    // needed because from_chars also reads "inf" and "nan".
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool po_Int(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A number too large for int gives an error code, and an empty text gives invalid_argument. A
    // minus is accepted here; the callers check the range.
    return ec == std::errc() && ptr == end;
}

// "MIN:MAX" with MIN < MAX.
bool po_Range(std::string_view text, Range& r, std::string& error, const char* name) {
    // Neither number can hold a colon, so the first one is the separator: "-10:10" splits into -10
    // and 10, while "1:2:3" fails because "2:3" is not a number.
    const std::size_t colon = text.find(':');
    Range v{};
    if (colon == std::string_view::npos || !po_Number(text.substr(0, colon), v.min) ||
        !po_Number(text.substr(colon + 1), v.max)) {
        error = std::string("bad ") + name + " range '" + std::string(text) +
                "': expected MIN:MAX, two numbers such as -10:10";
        return false;
    }
    // Equal ends are refused as well, so an accepted range has a width above zero.
    if (!(v.min < v.max)) {
        error = std::string("bad ") + name + " range '" + std::string(text) +
                "': MIN must be smaller than MAX";
        return false;
    }
    // The range is stored only now, so a refused text leaves the former one in place.
    r = v;
    return true;
}

// "WxH".
bool po_Size(std::string_view text, Options& o, std::string& error) {
    // "800x500" splits at index 3 into 800 and 500. Only a small x separates; blanks around it
    // make po_Int fail.
    const std::size_t x = text.find('x');
    int w = 0;
    int h = 0;
    if (x == std::string_view::npos || !po_Int(text.substr(0, x), w) ||
        !po_Int(text.substr(x + 1), h)) {
        error = "bad size '" + std::string(text) + "': expected WxH, such as 800x500";
        return false;
    }
    if (w < kMinSize || w > kMaxSize || h < kMinSize || h > kMaxSize) {
        error = "bad size '" + std::string(text) + "': width and height must lie from " +
                std::to_string(kMinSize) + " to " + std::to_string(kMaxSize);
        return false;
    }
    // Both sides are stored together after the limits are checked, so a refused size changes
    // neither of them.
    o.width = w;
    o.height = h;
    return true;
}

// "L=VALUE" with L one of a to f, in either case.
bool po_Param(std::string_view text, Options& o, std::string& error) {
    double v = 0.0;
    // A text shorter than two characters gives letter the value '\0', which the size test below
    // refuses before text[1] is read.
    const char letter = text.size() >= 2 ? text[0] : '\0';
    // Setting bit 0x20 turns a capital ASCII letter into its small one: 'B' is 0x42, becomes 0x62,
    // and k is 1. Anything outside a to f falls outside 0 to 5.
    const int k = (letter | 0x20) - 'a';
    if (text.size() < 3 || text[1] != '=' || k < 0 || k > 5 || !po_Number(text.substr(2), v)) {
        error = "bad parameter '" + std::string(text) +
                "': expected L=VALUE with L one of a to f, such as a=2";
        return false;
    }
    // A second value would silently win over the first, which is likely a slip.
    if (o.parameter[k]) {
        error = "parameter '" + std::string(1, static_cast<char>('a' + k)) +
                "' is given more than once";
        return false;
    }
    // k is also the index of the parameter: a is 0 and f is 5.
    o.parameter[k] = v;
    return true;
}

// "[ADDRESS:]PORT": a host name, an IPv4 address or an IPv6 one in brackets, and a port
// from 0 to 65535.
bool po_Serve(std::string_view text, Options& o, std::string& error) {
    const auto fail = [&] {
        error = "bad address '" + std::string(text) +
                "': expected [ADDRESS:]PORT with PORT from 0 to 65535, such as 8737 or "
                "127.0.0.1:8737";
        return false;
    };
    // The last colon is taken because an IPv6 address holds colons of its own.
    const std::size_t colon = text.rfind(':');
    const bool bracketed = !text.empty() && text.front() == '[';
    std::string_view host;
    std::string_view port = text;
    // In a bracketed text the colon counts as the port's only right after ']'. "[::1]:8737" gives
    // host [::1] and port 8737; in "[::1]" the last colon lies inside the brackets, host stays
    // empty and the test below refuses it. With a bracket in front the colon is at index 1 or
    // later, so colon - 1 is a valid index.
    if (colon != std::string_view::npos && (!bracketed || text[colon - 1] == ']')) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // ":8737" is refused; to keep the default address, the port is given without a colon.
        if (host.empty()) return fail();
    }
    if (bracketed) {
        if (host.size() < 3 || host.back() != ']') return fail();
        // The brackets are dropped, so serve_host holds the bare address, such as ::1. HostNames
        // puts them back for comparison with a Host header.
        host = host.substr(1, host.size() - 2);
        for (const char c : host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return fail();
    } else {
        // An IPv6 address without brackets ends here: "::1:80" gives the host "::1", and a colon
        // is not allowed in it.
        for (const char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return fail();
    }
    int p = -1;
    // The digit test comes before po_Int because that would accept a minus. A number beyond int,
    // such as 99999999999, makes po_Int fail and is refused like 65536.
    if (port.empty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !po_Int(port, p) || p > 65535)
        return fail();
    // Without an address, serve_host keeps its loopback default.
    if (!host.empty()) o.serve_host = std::string(host);
    o.serve_port = p;
    return true;
}

// A flag, an option that needs a value, or one whose value may be left out: that takes
// it after '=', or from the next argument unless that one is an option.
enum class po_Kind { flag, value, optional };

// One row of the option table. short_name is '\0' for an option with a long name only. apply gets
// an empty value for a flag, and returns false with a message in its last argument when it refuses
// the value.
struct po_Option {
    char short_name;
    const char* long_name;
    po_Kind kind;
    bool (*apply)(Options&, std::string_view, std::string&);
};

// A flag's function returns the result of its assignment, which is true and so also reports
// success. A new option needs a row here, a field in Options and its lines in kUsage.
constexpr po_Option kOptions[] = {
    {'x', "x-range", po_Kind::value,
     [](Options& o, std::string_view v, std::string& e) { return po_Range(v, o.x, e, "x"); }},
    {'y', "y-range", po_Kind::value,
     [](Options& o, std::string_view v, std::string& e) { return po_Range(v, o.y, e, "y"); }},
    {'s', "size", po_Kind::value,
     [](Options& o, std::string_view v, std::string& e) { return po_Size(v, o, e); }},
    {'p', "param", po_Kind::value,
     [](Options& o, std::string_view v, std::string& e) { return po_Param(v, o, e); }},
    {'o', "output", po_Kind::value,
     [](Options& o, std::string_view v, std::string& e) {
         // An empty name is refused because an empty output in Options stands for standard output.
         if (v.empty()) {
             e = "the output file name is empty";
             return false;
         }
         o.output = std::string(v);
         return true;
     }},
    {'d', "derive", po_Kind::flag,
     [](Options& o, std::string_view, std::string&) { return o.derive = true; }},
    {'\0', "ext-paint", po_Kind::flag,
     [](Options& o, std::string_view, std::string&) { return o.ext_paint = true; }},
    {'\0', "optimise", po_Kind::flag,
     [](Options& o, std::string_view, std::string&) { return o.optimise = true; }},
    {'\0', "calls", po_Kind::flag,
     [](Options& o, std::string_view, std::string&) { return o.calls = true; }},
    {'\0', "strict", po_Kind::flag,
     [](Options& o, std::string_view, std::string&) { return o.strict = true; }},
    {'\0', "serve", po_Kind::optional,
     [](Options& o, std::string_view v, std::string& e) {
         o.serve = true;
         // An empty value here means that none was given, since ParseOptions has already refused
         // "--serve="; the default address and port then stand.
         return v.empty() || po_Serve(v, o, e);
     }},
    {'h', "help", po_Kind::flag,
     [](Options& o, std::string_view, std::string&) { return o.help = true; }},
    {'\0', "version", po_Kind::flag,
     [](Options& o, std::string_view, std::string&) { return o.version = true; }},
};

// Finds the row for an argument, or nullptr. inline_value is set only together with has_value, for
// the long form with '='. "--size=640x480" gives the row of size and the value 640x480.
const po_Option* po_Find(std::string_view arg, std::string_view& inline_value, bool& has_value) {
    has_value = false;
    // A short option is exactly a dash and one letter: "-dx" or "-x1:2" matches nothing, as short
    // options are neither joined nor followed directly by their value.
    if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
        for (const po_Option& o : kOptions)
            if (o.short_name == arg[1]) return &o;
        return nullptr;
    }
    if (arg.substr(0, 2) != "--") return nullptr;
    std::string_view name = arg.substr(2);
    const std::size_t eq = name.find('=');
    if (eq != std::string_view::npos) {
        inline_value = name.substr(eq + 1);
        has_value = true;
        name = name.substr(0, eq);
    }
    for (const po_Option& o : kOptions)
        if (name == o.long_name) return &o;
    return nullptr;
}

} // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    bool bFormula = false;
    bool bOptionsEnded = false;
    std::string other; // the first option other than --serve and --help
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A single "-" and an empty argument count as a formula, not as options. After "--", so
        // does everything else.
        const bool bOption = !bOptionsEnded && arg.size() > 1 && arg[0] == '-';
        if (bOption && arg == "--") {
            bOptionsEnded = true;
            continue;
        }
        if (!bOption) {
            if (bFormula) {
                error = "more than one formula: '" + options.formula + "' and '" +
                        std::string(arg) + "' (quote a formula that holds blanks)";
                return false;
            }
            options.formula = std::string(arg);
            bFormula = true;
            continue;
        }
        std::string_view value;
        bool has_value = false;
        const po_Option* o = po_Find(arg, value, has_value);
        if (o == nullptr) {
            error = "unknown option '" + std::string(arg) +
                    "' (put -- before a formula that starts with a minus)";
            return false;
        }
        if (o->kind == po_Kind::flag && has_value) {
            error = "option '" + std::string(arg) + "' takes no value";
            return false;
        }
        if (o->kind == po_Kind::value && !has_value) {
            if (i + 1 >= argc) {
                error = "option '" + std::string(arg) + "' needs a value";
                return false;
            }
            // The next argument is taken whatever it starts with, since a range such as -10:10
            // begins with a minus.
            value = argv[++i];
        }
        if (o->kind == po_Kind::optional) {
            if (has_value && value.empty()) {
                error = "option '" + std::string(arg) + "' needs a value after '='";
                return false;
            }
            // Here the next argument is left alone if it is empty or starts with a dash, so
            // "--serve --help" is two options. Any other one is taken as the address: "--serve
            // x^2" fails as a bad address, not as a formula.
            if (!has_value && i + 1 < argc && argv[i + 1][0] != '\0' && argv[i + 1][0] != '-')
                value = argv[++i];
        }
        // The option is only noted, because --serve may still come later in the arguments.
        if (std::string_view(o->long_name) != "serve" && std::string_view(o->long_name) != "help" &&
            other.empty())
            other = std::string(arg);
        // A refused value ends the reading even when --help or --version was given.
        if (!o->apply(options, value, error)) return false;
    }
    // --version answers alone, as --help does: nothing else is asked of the rest.
    if (options.version) return true;
    // With --help these checks are skipped, so the help text can be shown whatever stands beside
    // --serve.
    if (options.serve && !options.help) {
        if (!other.empty()) {
            error = "option '" + other + "' does not go with --serve";
            return false;
        }
        if (bFormula) {
            error = "--serve takes no formula ('" + options.formula + "'): the page asks for it";
            return false;
        }
        return true;
    }
    if (!bFormula && !options.help) {
        error = "no formula given";
        return false;
    }
    return true;
}

} // namespace ovplot
