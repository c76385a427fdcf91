#include "platform/ov_alloc.h"

#include <cstdlib>

namespace plat {
namespace {

int fail_countdown = 0; // 0 = never fail; else the allocation that is to fail
long total = 0;
int live = 0;

bool injected_failure() {
    if (fail_countdown == 0) return false;
    return --fail_countdown == 0;
}

} // namespace

void* ov_alloc(std::size_t bytes) {
    ++total;
    if (injected_failure()) return nullptr;
    void* block = std::malloc(bytes > 0 ? bytes : 1);
    if (block != nullptr) ++live;
    return block;
}

void ov_free(void* block) {
    if (block == nullptr) return;
    std::free(block);
    --live;
}

void ov_alloc_fail_nth(int n) {
    fail_countdown = n > 0 ? n : 0;
}
long ov_alloc_count() {
    return total;
}
int ov_alloc_live() {
    return live;
}

} // namespace plat
