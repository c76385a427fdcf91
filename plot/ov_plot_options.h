// The command line of the plotting program.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "calc/ov_formula.h"

namespace ovplot {

struct Range {
    double min;
    double max;
};

inline constexpr const char kServeHost[] = "127.0.0.1";
inline constexpr int kServePort = 8737;

struct Options {
    Range x{-10.0, 10.0};
    Range y{-5.0, 5.0};
    int width = 800; // pixels of the graph's area, one column each
    int height = 500;
    bool derive = false;
    bool ext_paint = false;
    bool optimise = false;
    bool strict = false; // the system's syntax alone, without the common names
    bool calls = false;
    bool help = false;
    bool version = false; // --version: one line, nothing else
    std::string output;                               // empty: standard output
    std::array<std::optional<double>, 6> parameter{}; // a to f
    std::string formula;
    // --serve: the page and its interface on this address instead of a picture.
    bool serve = false;
    std::string serve_host = kServeHost; // loopback unless an address is given
    int serve_port = kServePort;
};

inline constexpr int kMinSize = orvida::kPlotMinSize;
inline constexpr int kMaxSize = orvida::kPlotMaxSize;

// Reads argv; on a fault returns false with a one-line message (no program name, no
// line end) in error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char kUsage[];

} // namespace ovplot
