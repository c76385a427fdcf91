// Worker threads for work that splits into parts: a pool started by the first call that
// wants it and kept, since a thread's start costs some 50 microseconds; threads of a
// call's own when another call has the pool; a pool of its own in a forked child, whose
// parent's threads are not there.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/ov_api.h"

namespace plat {
OV_API_BEGIN

// The machine's threads (at least 1), asked once: the answer takes a look into /sys.
std::size_t Cores();

using WorkPart = std::function<void(std::size_t)>;

// part(k) for every k below parts, each exactly once, on at most threads threads, the
// calling one among them; returns when every part has returned. With threads 1 (or a
// single part) the calling thread runs them alone, in order. Calls may overlap and nest:
// one at a time has the pool, the others start threads of their own. Threads that cannot
// be had leave their parts to those there are.
void RunParts(std::size_t threads, std::size_t parts, const WorkPart& part);

OV_API_END
} // namespace plat
