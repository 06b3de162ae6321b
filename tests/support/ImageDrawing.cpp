// Test images drawn in code.
#include "support/ImageDrawing.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

// Maps one scene character to its RGB colour; any other character, including a space, throws
// std::invalid_argument, so a typo in a test scene fails loudly.
E_Rgb colorOf(char c) {
  switch (c) {
    case 'R': return E_Rgb(255, 0, 0);
    case 'G': return E_Rgb(0, 255, 0);
    case 'B': return E_Rgb(0, 0, 255);
    case 'K': return E_Rgb(0, 0, 0);
    case 'W': return E_Rgb(255, 255, 255);
    case 'Y': return E_Rgb(255, 255, 0);
    case 'C': return E_Rgb(0, 255, 255);
    case 'M': return E_Rgb(255, 0, 255);
    case 'O': return E_Rgb(255, 128, 0);
    case 'g': return E_Rgb(128, 128, 128);
    default: throw std::invalid_argument(std::string("no test colour for ") + c);
  }
}

// A small deterministic generator, so noisy scenes are the same everywhere.
uint32_t nextRandom(uint32_t& state) {
  // Advances the caller's state in place and drops its low 8 bits, so results lie in 0..2^24-1 and
  // the same seed always gives the same sequence.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

void drawImage(S_CImageStorage& image, const std::vector<std::string>& rows) {
  // One pixel per character and zero amplitude, so jitter returns each channel unchanged and the
  // seed has no effect.
  drawNoisyScene(image, rows, 1, 0, 1);
}

void fillUniform(S_CImageStorage& image, int width, int height, unsigned char r, unsigned char g,
                 unsigned char b) {
  image.allocateStorage(static_cast<short>(width), static_cast<short>(height), CM_RGB);
  for (short y = 0; y < height; ++y)
    for (short x = 0; x < width; ++x) image.writePixelRgb(x, y, r, g, b);
}

void drawNoisyScene(S_CImageStorage& image, const std::vector<std::string>& rows, int cell,
                    int amplitude, uint32_t seed) {
  const int height = static_cast<int>(rows.size()) * cell;
  // Width comes from the first row, and an empty row list throws std::out_of_range here; a shorter
  // later row throws in at() below, while extra characters in a longer row are ignored.
  const int width = static_cast<int>(rows.at(0).size()) * cell;
  image.allocateStorage(static_cast<short>(width), static_cast<short>(height), CM_RGB);
  uint32_t state = seed;
  auto jitter = [&](unsigned char value) {
    if (amplitude == 0) return value;
    // The remainder lies in 0..2*amplitude and is shifted to -amplitude..+amplitude; with
    // amplitude 3, 250 plus noise 5 is clamped to 255.
    const int noise = static_cast<int>(nextRandom(state) % (2 * amplitude + 1)) - amplitude;
    return static_cast<unsigned char>(std::clamp(value + noise, 0, 255));
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division scales characters up to blocks: with cell 4, pixel x = 9 reads character
      // 2.
      const E_Rgb base = colorOf(rows[y / cell].at(x / cell));
      image.writePixelRgb(static_cast<short>(x), static_cast<short>(y), jitter(base.r), jitter(base.g),
                          jitter(base.b));
    }
  }
}

std::vector<int> labelsOf(S_RegionStorage& result) {
  std::vector<int> labels;
  for (short y = 0; y < result.getHeight(); ++y) {
    for (short x = 0; x < result.getWidth(); ++x) {
      const E_RegionInfo* region = result.getCPtr2PelRegion(x, y);
      labels.push_back(region == nullptr ? -1 : region->getObjectID());
    }
  }
  return labels;
}

// How many labels are split into more than one 4-connected piece.
std::vector<int> partitionOf(const std::vector<int>& labels) {
  std::map<int, int> names;
  std::vector<int> renamed;
  // emplace keeps an existing entry, so a label seen before reuses its number; {7,7,3,7,-1}
  // becomes {0,0,1,0,2}.
  for (int label : labels) renamed.push_back(names.emplace(label, static_cast<int>(names.size())).first->second);
  return renamed;
}

int splitRegions(const std::vector<int>& labels, int width, int height) {
  std::vector<bool> seen(labels.size(), false);
  std::map<int, int> pieces;
  for (size_t start = 0; start < labels.size(); ++start) {
    if (seen[start]) continue;
    // Each pel not yet reached starts a new 4-connected piece of its label; marking pels as they
    // are pushed keeps each one on the stack at most once.
    ++pieces[labels[start]];
    std::vector<size_t> stack{start};
    seen[start] = true;
    while (!stack.empty()) {
      const size_t p = stack.back();
      stack.pop_back();
      // Indices are row-major (x + y * width), so labels must hold width * height entries.
      const int x = static_cast<int>(p) % width, y = static_cast<int>(p) / width;
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int i = 0; i < 4; ++i) {
        if (nx[i] < 0 || nx[i] >= width || ny[i] < 0 || ny[i] >= height) continue;
        const size_t q = static_cast<size_t>(nx[i] + ny[i] * width);
        if (!seen[q] && labels[q] == labels[p]) {
          seen[q] = true;
          stack.push_back(q);
        }
      }
    }
  }
  int split = 0;
  // A label with two separate blobs counts once; free pels (-1) are counted like any other label.
  for (const auto& entry : pieces) split += entry.second > 1;
  return split;
}
