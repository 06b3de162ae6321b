// Image-sized blocks of memory. A page the process has not touched before
// can cost more to fault in than a whole pass over it takes afterwards:
// blocks of a huge page and more start on a huge-page boundary and, when most
// of the block is used (dense), are offered huge pages, one fault per 2 MB.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "veskar_export.h"

// Null when the memory cannot be had; free with std::free.
VESKAR_EXPORT void* allocateLargeBlock(std::size_t bytes, bool dense);

// count value-initialised elements in one such block; null when it cannot be had.
template <class T>
T* newLargeArray(std::size_t count, bool dense) {
  T* array = static_cast<T*>(allocateLargeBlock(count * sizeof(T), dense));
  if (array != nullptr) std::uninitialized_value_construct_n(array, count);
  return array;
}

template <class T>
void deleteLargeArray(T* array, std::size_t count) {
  if (array == nullptr) return;
  std::destroy_n(array, count);
  std::free(array);
}
