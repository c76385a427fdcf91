// Zeros stored past the caches land where plain ones would, whatever the alignment and
// length, and nowhere else; the cache's size is what the machine reports.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/ov_cache.h"

namespace {

TEST(PlatformCache, ClearTouchesExactlyItsBytes) {
    constexpr unsigned char kGuard = 0xA5;
    for (const bool past : {false, true}) {
        for (std::size_t offset = 0; offset < 17; ++offset) {
            for (const std::size_t bytes : {0, 1, 15, 16, 17, 31, 32, 33, 100, 4099}) {
                std::vector<unsigned char> b(bytes + 64, kGuard);
                plat::ov_Clear(b.data() + offset, bytes, past);
                plat::ov_PastDone();
                std::size_t wrong = 0;
                for (std::size_t k = 0; k < b.size(); ++k) {
                    const bool inside = k >= offset && k < offset + bytes;
                    wrong += b[k] != (inside ? 0 : kGuard);
                }
                EXPECT_EQ(wrong, 0u) << "offset " << offset << ", " << bytes << " bytes"
                                     << (past ? ", past the caches" : "");
            }
        }
    }
}

TEST(PlatformCache, BeyondTheCacheOnlyPastItsSize) {
    const std::size_t cache = plat::ov_LastLevelCache();
    if (cache == 0) GTEST_SKIP() << "this machine reports no cache";
    EXPECT_GE(cache, std::size_t{64} << 10); // no machine of this kind has less
    EXPECT_FALSE(plat::ov_BeyondCache(cache));
    EXPECT_TRUE(plat::ov_BeyondCache(cache + 1));
}

} // namespace
