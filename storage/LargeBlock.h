// Image-sized blocks of memory. A page this machine's kind has never handed
// the process before costs about as much to touch as a whole pass over it:
// blocks of a huge page and more start on a huge-page boundary and, when the
// whole block is used (dense), are offered huge pages, one fault per 2 MB.
#pragma once

#include <cstddef>

#include "veskar_export.h"

// Null when the memory cannot be had; free with std::free.
VESKAR_EXPORT void* allocateLargeBlock(std::size_t bytes, bool dense);
