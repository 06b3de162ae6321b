// Several region counts from one run of the engine, and the run's merges as a hierarchy.
#include <algorithm>
#include <climits>
#include <iterator>

#include "engine/EngineInternals.h"
#include "engine/MultiCountRun.h"
#include "engine/StageSequence.h"
#include "storage/Report.h"

void M_RSST::processFrameCounts(S_CImageStorage& image, S_RegionStorage* results, const CountRequest* requests,
                                unsigned requestCount, unsigned margin, RegionHierarchy* hierarchy) {
  cancelled_ = !ranToTheEnd([&] { MultiCountRun(*this, image, results, requests, requestCount, margin, hierarchy).run(); });
  if (!cancelled_) return;
  endFrame();
  for (unsigned i = 0; i < requestCount; ++i) results[i].deallocateStorage();
  if (hierarchy != nullptr) hierarchy->clear();
}

MultiCountRun::MultiCountRun(M_RSST& engine, S_CImageStorage& image, S_RegionStorage* results,
                             const M_RSST::CountRequest* requests, unsigned requestCount, unsigned margin,
                             RegionHierarchy* hierarchy)
    : engine_(engine), image_(image), results_(results), margin_(margin), hierarchy_(hierarchy) {
  for (unsigned i = 0; i < requestCount; ++i)
    pending_.push_back(Pending{i, M_RSST::clampedWanted(requests[i].wanted), requests[i].regionFloor});
}

void MultiCountRun::run() {
  M_RSST& e = engine_;
  if (hierarchy_ != nullptr) hierarchy_->clear();
  if (pending_.empty() && hierarchy_ == nullptr) return;
  if (!e.acceptsImage(image_, margin_)) {
    for (const Pending& request : pending_) results_[request.index].deallocateStorage();
    return;
  }
  // Above the first stage's target a count's own run stops its first stage
  // there and merges nothing later. The default mode serves those counts on
  // the way down to the target, the largest first; the fast mode, whose tiles
  // merge down to a share of the count, gives each its own run.
  const uint32_t target = e.firstStageRegions;
  const auto split = std::stable_partition(pending_.begin(), pending_.end(),
                                           [&](const Pending& r) { return r.wanted > target; });
  firstStageCounts_.assign(pending_.begin(), split);
  pending_.erase(pending_.begin(), split);
  std::stable_sort(firstStageCounts_.begin(), firstStageCounts_.end(),
                   [](const Pending& a, const Pending& b) { return a.wanted > b.wanted; });
  if (e.fastMode) {
    for (const Pending& request : firstStageCounts_)
      e.frameSteps(image_, results_[request.index], request.wanted, request.regionFloor, margin_);
    firstStageCounts_.clear();
    if (pending_.empty() && hierarchy_ == nullptr) return;
  }
  e.prepareInput(image_, margin_);
  if (!e.fastMode) e.buildRegionGraph();
  if (hierarchy_ != nullptr)
    hierarchy_->begin(image_.getWidth(), image_.getHeight(), static_cast<int>(margin_), e.width, e.height);

  // Left set, the hook would outlive a failed run in an engine reused after it.
  struct Watching {
    M_RSST& engine;
    ~Watching() { engine.multiRun_ = nullptr; }
  } watching{e};
  e.multiRun_ = this;
  runFirstStageCounts();
  if (!pending_.empty() || hierarchy_ != nullptr) runContourStages();
  e.announceStep(M_RSST::Step::kOutput);
  e.endFrame();
}

void MultiCountRun::runFirstStageCounts() {
  M_RSST& e = engine_;
  for (std::size_t i = 0; i < firstStageCounts_.size();) {
    const uint32_t count = firstStageCounts_[i].wanted;
    e.wantedRegions = count;
    runFirstStage();
    std::vector<Pending> served;
    for (; i < firstStageCounts_.size() && firstStageCounts_[i].wanted == count; ++i)
      served.push_back(firstStageCounts_[i]);
    // The count's contour stages start from their own models and contours,
    // taken down again afterwards: the first stage goes on from the graph.
    const Saved saved = save();
    e.multiRun_ = nullptr;
    e.prepareContourStages(image_, margin_);
    serve(served, 0);
    e.deallocateLUVModels();
    e.deallocateContours();
    e.frame().releasePlanes();
    restore(saved);
    e.multiRun_ = this;
  }
}

void MultiCountRun::runContourStages() {
  M_RSST& e = engine_;
  // Down to the smallest count asked for (two for a hierarchy); the last
  // stage down to the smallest count it stops at.
  uint32_t least = hierarchy_ != nullptr ? 2 : UINT32_MAX;
  unsigned leastInLastRow = hierarchy_ != nullptr ? 0 : UINT_MAX;
  for (const Pending& request : pending_) {
    least = std::min(least, request.wanted);
    leastInLastRow = std::min(leastInLastRow, stopOf(request, kRowCount - 1));
  }
  e.wantedRegions = least;
  runFirstStage();
  e.reportStep(M_RSST::Step::kFirstStage);
  e.prepareContourStages(image_, margin_);
  e.frame().regionFloor = leastInLastRow;
  for (row_ = 0; row_ < kRowCount; ++row_) {
    serveReached(row_, row_);
    if (pending_.empty() && hierarchy_ == nullptr) return;
    stage_ = static_cast<uint8_t>(row_ + 1);
    runRow(row_);
    e.reportStep(StageSequence::kStages[row_].step);
  }
  // Where the run stopped short of a count (no mergeable link left), that
  // count's own run stops in the same state.
  serveReached(kRowCount, kRowCount);
}

void MultiCountRun::runRow(unsigned row) {
  const StageSequence::Row& stage = StageSequence::kStages[row];
  (engine_.*stage.stage)();
}

uint32_t MultiCountRun::stopOf(const Pending& request, unsigned row) const {
  const bool forcing = StageSequence::kStages[row].stage == &M_RSST::forceSmallestAboveFloor;
  return forcing ? std::max<uint32_t>(request.wanted, request.regionFloor) : request.wanted;
}

void MultiCountRun::passed() { serveReached(row_, row_ + 1); }

// Serves, from fromRow on, every count whose run would stop merging in row
// at the present count (every count left, past the last row).
void MultiCountRun::serveReached(unsigned row, unsigned fromRow) {
  const auto reached = [&](const Pending& request) {
    return row == kRowCount || engine_.regionCount <= stopOf(request, row);
  };
  std::vector<Pending> served;
  std::copy_if(pending_.begin(), pending_.end(), std::back_inserter(served), reached);
  if (served.empty()) return;
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), reached), pending_.end());
  const Saved saved = save();
  engine_.multiRun_ = nullptr;
  serve(served, fromRow);
  restore(saved);
  engine_.multiRun_ = this;
}

// Runs the rows from fromRow on as the served counts' own runs do (each
// merges nothing, having reached its count) and writes their results.
void MultiCountRun::serve(const std::vector<Pending>& served, unsigned fromRow) {
  M_RSST& e = engine_;
  e.wantedRegions = served.front().wanted;
  e.frame().regionFloor = served.front().regionFloor;
  for (unsigned row = fromRow; row < kRowCount; ++row) runRow(row);
  for (const Pending& request : served) {
    results_[request.index].allocateStorage(image_.getWidth(), image_.getHeight());
    e.writeOutput(results_[request.index], margin_);
  }
}

MultiCountRun::Saved MultiCountRun::save() {
  M_RSST& e = engine_;
  return Saved{e.heap().liveSlots(), e.linkCost,      e.jointProperties, e.verySmallSizeLimit,
               e.smallSizeLimit,     e.wantedRegions, e.frame().regionFloor};
}

void MultiCountRun::restore(const Saved& saved) {
  M_RSST& e = engine_;
  if (e.heap().size() != saved.slots.size()) reportFatal("M_RSST::processFrameCounts -> A served count merged!");
  e.heap().restoreSlots(saved.slots);
  e.linkCost = saved.linkCost;
  e.jointProperties = saved.jointProperties;
  e.verySmallSizeLimit = saved.verySmallSizeLimit;
  e.smallSizeLimit = saved.smallSizeLimit;
  e.wantedRegions = saved.wantedRegions;
  e.frame().regionFloor = saved.regionFloor;
}

// The first stage down to where the wanted count's own run stops it. The
// skipping loop starts from lists no merge has touched (it walks every
// region's, the dead ones' too): after a first count is served, the few
// merges left to the first stage take the plain merge step.
void MultiCountRun::runFirstStage() {
  M_RSST& e = engine_;
  if (firstStageRan_) {
    e.mergeColorAndSizeStepByStep(std::max(e.wantedRegions, e.firstStageTarget));
    return;
  }
  if (e.fastMode) e.mergeTilesAndTheirGraph();
  else e.merge_AvgColorAndSize(false, e.firstStageTarget);
  e.heap().shrinkSlots();
  firstStageRan_ = true;
}
