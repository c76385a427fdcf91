#include "platform/ov_alloc.h"

#include <atomic>
#include <cstdlib>

namespace plat {
namespace {

// Atomic, so that evaluations on several threads may allocate at once.
std::atomic<int> fail_countdown = 0; // 0 = never fail; else the allocation that is to fail
std::atomic<long> total = 0;
std::atomic<int> live = 0;

bool injected_failure() {
    int n = fail_countdown.load(std::memory_order_relaxed);
    while (n != 0)
        if (fail_countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return n == 1;
    return false;
}

} // namespace

void* ov_alloc(std::size_t bytes) {
    total.fetch_add(1, std::memory_order_relaxed);
    if (injected_failure()) return nullptr;
    void* block = std::malloc(bytes > 0 ? bytes : 1);
    if (block != nullptr) live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void ov_free(void* block) {
    if (block == nullptr) return;
    std::free(block);
    live.fetch_sub(1, std::memory_order_relaxed);
}

void ov_alloc_fail_nth(int n) {
    fail_countdown.store(n > 0 ? n : 0, std::memory_order_relaxed);
}
long ov_alloc_count() {
    return total.load(std::memory_order_relaxed);
}
int ov_alloc_live() {
    return live.load(std::memory_order_relaxed);
}

} // namespace plat
