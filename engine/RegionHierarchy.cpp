// Partitions and border counts read from a run's merges.
#include "engine/RegionHierarchy.h"

#include <algorithm>

#include "engine/M_RSST.h"
#include "engine/StageSequence.h"

const char* RegionHierarchy::stageName(unsigned stage) {
  if (stage == 0) return M_RSST::Step::kFirstStage;
  if (stage > std::size(StageSequence::kStages)) return "";
  return StageSequence::kStages[stage - 1].step;
}

void RegionHierarchy::clear() {
  imageWidth_ = imageHeight_ = margin_ = workingWidth_ = workingHeight_ = 0;
  startCount_ = 0;
  std::vector<uint32_t>().swap(absorbed_);
  std::vector<uint32_t>().swap(survivor_);
  std::vector<uint8_t>().swap(stage_);
}

void RegionHierarchy::begin(int imageWidth, int imageHeight, int margin, int workingWidth, int workingHeight) {
  clear();
  imageWidth_ = imageWidth;
  imageHeight_ = imageHeight;
  margin_ = margin;
  workingWidth_ = workingWidth;
  workingHeight_ = workingHeight;
  startCount_ = static_cast<uint32_t>(workingWidth) * static_cast<uint32_t>(workingHeight);
  // Every region but two goes once: no reallocation while the run records.
  const std::size_t merges = startCount_ > 2 ? startCount_ - 2 : 0;
  absorbed_.reserve(merges);
  survivor_.reserve(merges);
  stage_.reserve(merges);
}

long RegionHierarchy::workingPixelOf(int x, int y) const {
  const int wx = x - margin_;
  const int wy = y - margin_;
  if (wx < 0 || wy < 0 || x >= imageWidth_ - margin_ || y >= imageHeight_ - margin_) return -1;
  // The odd last column and row take their neighbour's region.
  return std::min(wx, workingWidth_ - 1) + static_cast<long>(std::min(wy, workingHeight_ - 1)) * workingWidth_;
}

int RegionHierarchy::labelsAt(uint32_t count, std::vector<int32_t>& labels) const {
  labels.assign(static_cast<std::size_t>(imageWidth_) * imageHeight_, 0);
  if (isEmpty()) return 0;
  count = std::clamp(count, finalCount(), startCount_);
  // Each absorbed region points at its survivor; the live ones are the roots.
  std::vector<uint32_t> parent(startCount_);
  for (uint32_t p = 0; p < startCount_; ++p) parent[p] = p;
  const std::size_t merges = startCount_ - count;
  for (std::size_t i = 0; i < merges; ++i) parent[absorbed_[i]] = survivor_[i];
  auto root = [&](uint32_t p) {
    while (parent[p] != p) {
      parent[p] = parent[parent[p]];
      p = parent[p];
    }
    return p;
  };
  constexpr int32_t kUnnamed = -1;
  std::vector<int32_t> name(startCount_, kUnnamed);
  int32_t next = 0;
  int32_t marginLabel = kUnnamed;
  for (int y = 0; y < imageHeight_; ++y)
    for (int x = 0; x < imageWidth_; ++x) {
      const long p = workingPixelOf(x, y);
      int32_t& label = p < 0 ? marginLabel : name[root(static_cast<uint32_t>(p))];
      if (label == kUnnamed) label = next++;
      labels[static_cast<std::size_t>(y) * imageWidth_ + x] = label;
    }
  return next;
}

// A forest joined by size, each edge stamped with the merge that made it:
// stamps grow towards the roots, so the merge that joins two pixels is the
// last edge a walk takes when it always climbs from the earlier-stamped side.
void RegionHierarchy::borderCounts(std::vector<uint32_t>& counts) const {
  counts.assign(static_cast<std::size_t>(imageWidth_) * imageHeight_, 0);
  if (isEmpty()) return;
  constexpr uint32_t kRoot = UINT32_MAX;
  std::vector<uint32_t> parent(startCount_);
  std::vector<uint32_t> stamp(startCount_, kRoot);
  std::vector<uint32_t> size(startCount_, 1);
  std::vector<uint32_t> treeOf(startCount_);  // the forest root of each live region
  for (uint32_t p = 0; p < startCount_; ++p) parent[p] = treeOf[p] = p;
  for (std::size_t i = 0; i < absorbed_.size(); ++i) {
    uint32_t big = treeOf[survivor_[i]];
    uint32_t small = treeOf[absorbed_[i]];
    if (size[big] < size[small]) std::swap(big, small);
    parent[small] = big;
    stamp[small] = static_cast<uint32_t>(i);
    size[big] += size[small];
    treeOf[survivor_[i]] = big;
  }
  const uint32_t outlasting = finalCount() - 1;
  auto countApart = [&](uint32_t p, uint32_t q) {
    uint32_t last = 0;
    while (p != q) {
      if (stamp[p] == kRoot && stamp[q] == kRoot) return outlasting;
      uint32_t& lower = stamp[p] < stamp[q] ? p : q;
      last = stamp[lower];
      lower = parent[lower];
    }
    return startCount_ - last - 1;
  };
  auto side = [&](long p, long q) {
    if (p == q) return kRoot;  // one working pixel: never apart
    if (p < 0 || q < 0) return outlasting;  // the margin band is never merged
    return countApart(static_cast<uint32_t>(p), static_cast<uint32_t>(q));
  };
  for (int y = 0; y < imageHeight_; ++y)
    for (int x = 0; x < imageWidth_; ++x) {
      const long p = workingPixelOf(x, y);
      uint32_t least = kRoot;
      if (x + 1 < imageWidth_) least = std::min(least, side(p, workingPixelOf(x + 1, y)));
      if (y + 1 < imageHeight_) least = std::min(least, side(p, workingPixelOf(x, y + 1)));
      counts[static_cast<std::size_t>(y) * imageWidth_ + x] = least == kRoot ? 0 : least;
    }
}

void RegionHierarchy::borderMap16(std::vector<uint16_t>& map) const {
  std::vector<uint32_t> counts;
  borderCounts(counts);
  map.resize(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) map[i] = counts[i] > UINT16_MAX ? 0 : static_cast<uint16_t>(counts[i]);
}
