// Linked only into the console's test build, never into ov_test: makes the nth heap
// allocation of the run fail (OV_FAIL_ALLOC=n in the environment) and, when the program
// ends, reports on standard error how many allocations it made and how many blocks were
// still taken.
#include <cstdio>
#include <cstdlib>

#include "platform/ov_alloc.h"

namespace {

extern "C" void ReportAllocations() {
    std::fprintf(stderr, "ov_alloc count=%ld live=%d\n", plat::ov_alloc_count(),
                 plat::ov_alloc_live());
}

[[maybe_unused]] const bool kInjected = [] {
    if (const char* n = std::getenv("OV_FAIL_ALLOC")) plat::ov_alloc_fail_nth(std::atoi(n));
    std::atexit(ReportAllocations);
    return true;
}();

} // namespace
