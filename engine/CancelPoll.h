// How a run stops when its caller asks: the merge loops ask the caller's
// check now and then, and a yes unwinds the run to processFrame, which
// releases the frame.
#pragma once

#include <cstdint>

// Thrown by a poll whose check said stop; never leaves the library.
struct RunCancelled {};

class CancelPoll {
 public:
  CancelPoll() = default;
  CancelPoll(bool (*check)(void* context), void* context, uint64_t imageArea)
      : check_(check), context_(context), fewRegions_(imageArea / kPixelsPerRegion) {}

  // Asks every so many merges while many regions are left, and after every
  // merge once they are few: merges slow down as the regions grow (the last
  // thousands of a flat image's first stage take a millisecond each), and
  // the question costs nothing next to them.
  void whileMerging(uint32_t regionsLeft) const {
    if (regionsLeft <= fewRegions_ || (regionsLeft & (kMergesPerAsk - 1)) == 0) now();
  }
  void now() const {
    if (check_ != nullptr && check_(context_)) throw RunCancelled();
  }

 private:
  // A first-stage merge of many small regions costs under a microsecond.
  static constexpr uint32_t kMergesPerAsk = 1u << 12;
  static constexpr uint64_t kPixelsPerRegion = 64;

  bool (*check_)(void* context) = nullptr;
  void* context_ = nullptr;
  uint64_t fewRegions_ = 0;
};

// Runs steps; false when a poll among them cancelled the run.
template <class Steps>
bool ranToTheEnd(const Steps& steps) {
  try {
    steps();
    return true;
  } catch (const RunCancelled&) {
    return false;
  }
}
