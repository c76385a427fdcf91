// ov_plot --serve: the interactive page and its JSON interface over HTTP.
#pragma once

#include <string>

namespace ovplot {

// Serves on host and port (0: any free port) until SIGINT or SIGTERM; prints the address
// to open on standard output. The program's exit status: 0 after a signal, 1 when it
// cannot listen, 2 in a build without the server.
int Serve(const std::string& host, int port);

} // namespace ovplot
