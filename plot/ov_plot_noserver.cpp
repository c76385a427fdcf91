// ov_plot --serve in a build without cpp-httplib.
#include <cstdio>

#include "plot/ov_plot_server.h"

namespace ovplot {

int Serve(const std::string&, int) {
    std::fputs("ov_plot: --serve is not available: this ov_plot was built without cpp-httplib "
               "(Debian's libcpp-httplib-dev)\n",
               stderr);
    return 2;
}

} // namespace ovplot
