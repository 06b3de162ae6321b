// One run of the engine that serves several region counts, and records its
// merges when a hierarchy is asked for.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/LinkHeap.h"
#include "engine/M_RSST.h"
#include "engine/RegionHierarchy.h"
#include "engine/StageSequence.h"

// A run asked for fewer regions passes through the state of every run asked
// for more: no stage reads the count but to stop. So the run goes down to the
// smallest count asked for, and where it passes another one that count's own
// run would have stopped; there the remaining stages (which merge nothing,
// but re-price every link and so set the label order) run for that count, its
// result is written, and the run goes on from the state as it was.
class MultiCountRun {
 public:
  MultiCountRun(M_RSST& engine, S_CImageStorage& image, S_RegionStorage* results,
                const M_RSST::CountRequest* requests, unsigned requestCount, unsigned margin,
                RegionHierarchy* hierarchy);
  void run();

  bool recording() const { return hierarchy_ != nullptr; }
  // From the merge step, with the regions' own numbers.
  void merged(int absorbed, int survivor) {
    if (hierarchy_ != nullptr)
      hierarchy_->add(static_cast<uint32_t>(absorbed), static_cast<uint32_t>(survivor), stage_);
  }
  // After a contour stage's merge and whatever the stage does after it.
  void passed();

 private:
  struct Pending {
    unsigned index;  // into the requests and results
    uint32_t wanted;
    unsigned regionFloor;
  };
  // What the remaining stages of a served count change, to be put back.
  struct Saved {
    std::vector<LinkHeap::Slot> slots;
    M_RSST::LinkCostFunction linkCost;
    M_RSST::JointPropertiesFunction jointProperties;
    uint32_t verySmallSizeLimit, smallSizeLimit, wantedRegions;
    unsigned regionFloor;
  };

  static constexpr unsigned kRowCount = static_cast<unsigned>(std::size(StageSequence::kStages));

  // The count at which the request's own run stops merging in a row.
  uint32_t stopOf(const Pending& request, unsigned row) const;
  void runRow(unsigned row);
  void runFirstStageCounts();
  void runContourStages();
  void serveReached(unsigned fromRow, unsigned row);
  void serve(const std::vector<Pending>& served, unsigned fromRow);
  void writeResult(unsigned index);
  Saved save();
  void restore(const Saved& saved);
  void runFirstStage();

  M_RSST& engine_;
  S_CImageStorage& image_;
  S_RegionStorage* results_;
  unsigned margin_;
  RegionHierarchy* hierarchy_;
  std::vector<Pending> firstStageCounts_;  // served right after the first stage
  std::vector<Pending> pending_;           // served on the way through the contour stages
  uint8_t stage_ = 0;                      // of the merges now running, as the hierarchy numbers them
  unsigned row_ = 0;                       // the contour stage now running
  bool firstStageRan_ = false;
};
