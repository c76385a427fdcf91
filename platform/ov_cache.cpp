/*
 * Finds the size of the largest cache and zeroes memory, on request with stores that bypass the
 * caches. The size comes from sysfs, or from sysconf when sysfs yields 0, and is kept after the
 * first call. ov_Clear issues no fence itself; that is left to ov_PastDone.
 */
#include "platform/ov_cache.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace plat {
namespace {

// One number of a cache's sysfs entry: "3" for its level, "32768K" for its size.
std::size_t cc_Read(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    unsigned long long v = 0;
    char unit = '\0';
    const int got = std::fscanf(f, "%llu%c", &v, &unit);
    std::fclose(f);
    if (got < 1) return 0;
    // The line feed after a bare "3" lands in unit and scales nothing; "32768K" gives 32768 << 10
    // = 33554432.
    if (unit == 'K') v <<= 10;
    if (unit == 'M') v <<= 20;
    return static_cast<std::size_t>(v);
}

// The first CPU's caches as the kernel lists them; the sysconf figures come from the
// CPU's identification, which under a hypervisor may describe the host instead.
std::size_t cc_FromSysfs() {
    std::size_t bytes = 0, level = 0;
    for (int k = 0; k < 16; ++k) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(k);
        const std::size_t l = cc_Read(dir + "/level");
        if (l == 0) break;
        // On equal levels the later entry wins: levels 1, 1, 2, 3 end with the fourth entry's
        // size.
        if (l >= level) {
            level = l;
            bytes = cc_Read(dir + "/size");
        }
    }
    return bytes;
}

std::size_t cc_FromSysconf() {
    for (const int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        const long v = sysconf(name);
        if (v > 0) return static_cast<std::size_t>(v);
    }
    return 0;
}

} // namespace

std::size_t ov_LastLevelCache() {
    static const std::size_t bytes = [] {
        const std::size_t b = cc_FromSysfs();
        return b != 0 ? b : cc_FromSysconf();
    }();
    return bytes;
}

void ov_Clear(void* to, std::size_t bytes, bool bPast) {
    auto* b = static_cast<unsigned char*>(to);
#if defined(__SSE2__)
    constexpr std::size_t kLine = 16;
    // _mm_stream_si128 faults on an address that is not 16-byte aligned. An address ending in hex
    // 5 gives head 11; the outer modulo turns 16 into 0 for an aligned one.
    const std::size_t head = (kLine - reinterpret_cast<std::uintptr_t>(b) % kLine) % kLine;
    if (bPast && bytes >= head + kLine) {
        std::memset(b, 0, head);
        // With bytes 100 and head 11, body is 80 and the last memset clears 9.
        const std::size_t body = (bytes - head) / kLine * kLine;
        const __m128i zero = _mm_setzero_si128();
        for (std::size_t k = head; k < head + body; k += kLine)
            _mm_stream_si128(reinterpret_cast<__m128i*>(b + k), zero);
        std::memset(b + head + body, 0, bytes - head - body);
        return;
    }
#endif
    (void)bPast;
    std::memset(b, 0, bytes);
}

void ov_PastDone() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace plat
