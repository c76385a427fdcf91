// What the machine's caches hold, for evaluations that choose how to store large arrays.
#pragma once

#include <cstddef>

#include "platform/ov_api.h"

namespace plat {
OV_API_BEGIN

// The bytes of the largest cache the machine reports (the last level), asked once; 0 where
// none is reported.
std::size_t ov_LastLevelCache();

// Whether data of this many bytes cannot stay in the last-level cache, so that stores past
// it are better not kept there: false where the cache's size is not known.
inline bool ov_BeyondCache(std::size_t bytes) {
    const std::size_t cache = ov_LastLevelCache();
    return cache != 0 && bytes > cache;
}

// bytes bytes of zeros from to on; with bPast stored past the caches where the machine can.
void ov_Clear(void* to, std::size_t bytes, bool bPast);

// Stores past the caches are not ordered with later ones: this orders them, once at the end
// of an array rather than after each piece, since it waits for them to reach memory.
void ov_PastDone();

OV_API_END
} // namespace plat
