// The memory of generated code: where the code of an assembler's holder is placed to run,
// and given back. Internal to the code generator; the pages are the same for every target
// asmjit serves.
#pragma once

#include <asmjit/core.h>

// The code of the holder placed in executable pages: its address to run, or null (nothing
// kept). pages is set to the allocator it came from, for jm_Release.
void* jm_Place(asmjit::CodeHolder& code, void*& pages);

// Gives memory back to the pages it was placed in; null memory is ignored.
void jm_Release(void* pages, void* memory);
