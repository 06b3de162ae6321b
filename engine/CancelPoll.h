// How a run stops when its caller asks: the merge loops ask the caller's
// check now and then, and a yes unwinds the run to processFrame, which
// releases the frame.
#pragma once

#include <cstdint>

// Thrown by a poll whose check said stop; never leaves the library.
struct RunCancelled {};

class CancelPoll {
 public:
  // A first-stage merge costs well under a microsecond on photos and a few
  // on a flat image: asking every 4096 costs nothing measurable and still
  // stops within a fraction of a second.
  static constexpr uint32_t kMergesPerAsk = 1u << 12;
  // A contour-stage merge costs a thousand times more.
  static constexpr uint32_t kContourMergesPerAsk = 1u << 2;

  CancelPoll() = default;
  CancelPoll(bool (*check)(void* context), void* context) : check_(check), context_(context) {}

  // Asks when count (counting merges, in either direction) is a multiple of
  // interval, a power of two.
  void afterMerges(uint32_t count, uint32_t interval = kMergesPerAsk) const {
    if ((count & (interval - 1)) == 0) now();
  }
  void now() const {
    if (check_ != nullptr && check_(context_)) throw RunCancelled();
  }

 private:
  bool (*check_)(void* context) = nullptr;
  void* context_ = nullptr;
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
