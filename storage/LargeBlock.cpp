/*
 * Allocates a block aligned to 64 bytes, or to 2 MB with huge pages advised when dense and at
 * least 2 MB, rounding the size up to that alignment.
 */
#include "storage/LargeBlock.h"

#include <sys/mman.h>

#include <cstdlib>

void* allocateLargeBlock(std::size_t bytes, bool dense) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const bool huge = dense && bytes >= kHugePage;
  const std::size_t alignment = huge ? kHugePage : 64;  // 64: a region record fills one cache line
  // Example: 3 MB dense gives alignment 2 MB and rounds to 4 MB.
  const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  // A zero-byte request still takes one alignment unit.
  void* block = std::aligned_alloc(alignment, rounded > 0 ? rounded : alignment);
#ifdef MADV_HUGEPAGE
  if (block != nullptr && huge) madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}
