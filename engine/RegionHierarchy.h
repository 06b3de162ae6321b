// Every merge of one run, from single pixels down to two regions, and the
// partitions and borders it gives at any region count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "veskar_export.h"

class VESKAR_EXPORT RegionHierarchy {
 public:
  // A region is named by the working-area index (x + y * workingWidth) of
  // the pixel it started from; the survivor keeps its name.
  struct Merge {
    uint32_t absorbed;
    uint32_t survivor;
    uint8_t stage;        // 0: the colour-and-size stage (the fast mode's tiles, tile by tile, first); 1 to 16: the contour stages in their order
    uint32_t countAfter;  // regions left after the merge
  };

  bool isEmpty() const { return startCount_ == 0; }
  int getWidth() const { return imageWidth_; }  // of the whole image, margin included
  int getHeight() const { return imageHeight_; }
  int getMargin() const { return margin_; }
  int getWorkingWidth() const { return workingWidth_; }
  int getWorkingHeight() const { return workingHeight_; }
  uint32_t startCount() const { return startCount_; }  // one region per working pixel
  uint32_t finalCount() const { return startCount_ - static_cast<uint32_t>(absorbed_.size()); }
  std::size_t mergeCount() const { return absorbed_.size(); }
  Merge merge(std::size_t i) const {
    return Merge{absorbed_[i], survivor_[i], stage_[i], startCount_ - static_cast<uint32_t>(i) - 1};
  }
  // The step name the engine reports the stage by ("first stage", "colour and contour", ...).
  static const char* stageName(unsigned stage);

  // The partition at count regions (taken within finalCount() to startCount()),
  // one label per image pixel, row by row; returns the number of labels. The
  // margin band and the odd last column or row are covered as in the engine's
  // result. Labels are 0, 1, 2, ... in the order of each region's first pixel,
  // row by row: the same partition as the engine's result at that count, not
  // its label numbers.
  int labelsAt(uint32_t count, std::vector<int32_t>& labels) const;

  // Per image pixel, row by row: the region count the merge that removes its
  // border leaves, where a pixel is on a border when its right or lower
  // neighbour lies in another region (a border that outlasts the run carries
  // finalCount() - 1). So the borders of labelsAt(n) are the pixels with a
  // value from 1 to n - 1; 0 only where no neighbour is ever apart from it.
  void borderCounts(std::vector<uint32_t>& counts) const;
  // The same with counts above 65535 as 0: a border gone before the count
  // falls to 65535 is inside a region at every count the map can tell.
  void borderMap16(std::vector<uint16_t>& map) const;

  void clear();

 private:
  friend class MultiCountRun;
  void begin(int imageWidth, int imageHeight, int margin, int workingWidth, int workingHeight);
  void add(uint32_t absorbed, uint32_t survivor, uint8_t stage) {
    absorbed_.push_back(absorbed);
    survivor_.push_back(survivor);
    stage_.push_back(stage);
  }
  // The working pixel an image pixel takes its region from; -1 in the margin band.
  long workingPixelOf(int x, int y) const;

  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int margin_ = 0;
  int workingWidth_ = 0;
  int workingHeight_ = 0;
  uint32_t startCount_ = 0;
  std::vector<uint32_t> absorbed_;
  std::vector<uint32_t> survivor_;
  std::vector<uint8_t> stage_;
};
