// The server's answers, apart from HTTP: each request's path and query in, its status,
// content type and body out. Every request builds its own formula and draws it with the
// quiet plotters, so that requests may be answered on any number of threads at once.
#pragma once

#include <string>
#include <string_view>

namespace ovplot {

struct Reply {
    int status = 200;
    std::string_view type = "application/json";
    std::string body;
};

// A refusal of the request itself (not of its formula): {"code": 0, "message": ...}.
Reply Refusal(int status, std::string_view message);

// The answer to GET target (path and query as in the request line): the page's files,
// /api/plot, /api/eval, /api/limits, /plot.svg; 404 for any other path.
Reply Respond(std::string_view target);

// The answers by themselves, for the query after '?'.
Reply PlotJson(std::string_view query);
Reply EvalJson(std::string_view query);
Reply PlotSvg(std::string_view query);
// The limits that every query is held to, for the page to hold its own requests to:
// the formula's characters, the picture's sizes, the 16-bit view's columns and height.
Reply LimitsJson();

} // namespace ovplot
