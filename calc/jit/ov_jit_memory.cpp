// The pages of generated code: memory mapped twice, written through one mapping and run
// through the other, so that no page is writable and executable at once, and so that a
// handle costs no system call. The mappings are shared, so a forked process must not write
// where its parent may still run code, nor the parent where the child may: after a fork
// both take a fresh allocator and leave the old one's pages as they are, only releasing
// into it what came from it. Allocators are never destroyed: a handle may be released at
// any time.
#include "calc/jit/ov_jit_memory.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

using namespace asmjit;

std::atomic<unsigned> jm_forks{0};

void jm_Forked() {
    jm_forks.fetch_add(1);
}

// An allocator and the ones it took over from, which stay reachable: their pages may
// still run code, and handles release into them.
struct jm_Generation {
    JitAllocator allocator;
    jm_Generation* older;
};

struct jm_Current {
    std::atomic<jm_Generation*> pages{nullptr};
    std::atomic<unsigned> generation{0};
};

// The allocator of this process since its last fork, or null where forks cannot be watched.
JitAllocator* jm_Pages() {
    static jm_Current current;
    static const bool bWatched = pthread_atfork(nullptr, jm_Forked, jm_Forked) == 0;
    if (!bWatched) return nullptr;
    const unsigned generation = jm_forks.load();
    jm_Generation* pages = current.pages.load();
    if (pages != nullptr && current.generation.load() == generation) return &pages->allocator;
    JitAllocator::CreateParams params{};
    params.options = JitAllocatorOptions::kUseDualMapping;
    auto* fresh = new (std::nothrow) jm_Generation{JitAllocator(&params), pages};
    if (fresh == nullptr) return nullptr;
    if (!current.pages.compare_exchange_strong(pages, fresh)) {
        delete fresh; // another thread was quicker
        return &current.pages.load()->allocator;
    }
    current.generation.store(generation);
    return &fresh->allocator;
}

} // namespace

void* jm_Place(CodeHolder& code, void*& pages) {
    JitAllocator* from = jm_Pages();
    pages = from;
    if (from == nullptr) return nullptr;
    if (code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk) return nullptr;
    const std::size_t size = code.codeSize();
    void* rx = nullptr;
    void* rw = nullptr;
    if (from->alloc(&rx, &rw, size) != kErrorOk) return nullptr;
    if (code.relocateToBase(reinterpret_cast<uint64_t>(rx)) != kErrorOk || code.codeSize() > size ||
        code.copyFlattenedData(rw, size, CopySectionFlags::kPadSectionBuffer) != kErrorOk) {
        from->release(rx);
        return nullptr;
    }
    return rx;
}

void jm_Release(void* pages, void* memory) {
    if (memory != nullptr) static_cast<JitAllocator*>(pages)->release(memory);
}
