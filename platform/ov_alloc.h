// Heap memory of the libraries' scratch tables.
//
// Every heap block the structure operations take goes through ov_alloc, so that tests
// can exhaust the heap on demand and see each operation's "memory problem" path.
#pragma once

#include <cstddef>

#include "platform/ov_api.h"

namespace plat {
OV_API_BEGIN

// A block of at least bytes bytes, or nullptr when the heap cannot supply it.
void* ov_alloc(std::size_t bytes);

// Gives back a block from ov_alloc; nullptr is ignored.
void ov_free(void* block);

// For tests: the nth allocation from now fails (1 = the next one), every other one
// succeeds; 0 switches failing off.
void ov_alloc_fail_nth(int n);

// Allocations made so far, and blocks taken and not yet given back.
long ov_alloc_count();
int ov_alloc_live();

OV_API_END
} // namespace plat
