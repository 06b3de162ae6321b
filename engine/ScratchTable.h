// The engine's guarded allocator and the owners of the blocks it hands out.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "storage/LargeBlock.h"
#include "storage/Report.h"

// The engine's allocator: a fatal error instead of a null block. The merges
// touch their blocks in no order a cache can follow: see allocateLargeBlock.
// Free with std::free.
inline void* takeEngineBlock(long long size, bool dense = true) {
  if (size <= 0) reportFatal("M_RSST::rsst_emalloc(n) -> Wrong size: <= 0!");
  void* block = allocateLargeBlock(static_cast<std::size_t>(size), dense);
  if (block == nullptr) reportFatal("M_RSST::rsst_emalloc(n) -> memory allocation error.");
  return block;
}

// A frame-sized block of plain records, released with its owner. Taking a
// block again gives the old one back first.
template <class T>
class FrameBlock {
 public:
  T* take(long long count) {
    data_.reset();
    data_.reset(static_cast<T*>(takeEngineBlock(count * static_cast<long long>(sizeof(T)))));
    return data_.get();
  }
  // Zeroed, and for a big block without touching it: pages come in as written.
  T* takeZeroed(long long count) {
    data_.reset();
    void* block = std::calloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(T));
    if (block == nullptr) reportFatal("M_RSST::rsst_emalloc(n) -> memory allocation error.");
    data_.reset(static_cast<T*>(block));
    return data_.get();
  }
  T* get() const { return data_.get(); }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
};

// Records of any kind in one large block, released with their owner.
template <class T>
class LargeArray {
 public:
  LargeArray() = default;
  ~LargeArray() { reset(); }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  // Null when the memory cannot be had.
  T* take(std::size_t count, bool dense) {
    reset();
    data_ = newLargeArray<T>(count, dense);
    count_ = data_ != nullptr ? count : 0;
    return data_;
  }
  void reset() {
    deleteLargeArray(data_, count_);
    data_ = nullptr;
    count_ = 0;
  }
  T* get() const { return data_; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
};

template <class T>
class ScratchTable {
 public:
  explicit ScratchTable(void* block) : data_(static_cast<T*>(block)) {}
  ~ScratchTable() { std::free(data_); }
  ScratchTable(const ScratchTable&) = delete;
  ScratchTable& operator=(const ScratchTable&) = delete;

  T& operator[](std::size_t i) { return data_[i]; }
  T* get() { return data_; }

 private:
  T* data_;
};
