// Every photo of the golden set, segmented with and without a region count,
// on one thread and on two, must give its kept label map byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "engine/M_RSST.h"
#include "engine/RegionHierarchy.h"
#include "storage/S_RegionStorage.h"
#include "support/GoldenMaps.h"
#include "support/ImageDrawing.h"

namespace {

// TEST_DATA_DIR must be defined by the build as a string literal naming the test data directory.
std::string dataPath(const std::string& file) { return std::string(TEST_DATA_DIR) + "/" + file; }

// A file that cannot be opened gives empty text, which parses to no maps, so the size check in the
// first test then fails for that image.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parameter pairs a golden image with a thread count; the instantiation below runs every image
// on one and on two threads.
class GoldenMapTest : public testing::TestWithParam<std::tuple<GoldenImage, unsigned>> {
 protected:
  // The photo and its kept maps.
  void readGolden(S_CImageStorage& image, std::vector<GoldenMap>& golden) {
    // The asserts stop only this helper, so both tests call it inside ASSERT_NO_FATAL_FAILURE and
    // stop when it fails.
    const GoldenImage& photo = std::get<0>(GetParam());
    ASSERT_EQ(readPpm(dataPath(photo.input), image), "");
    ASSERT_EQ(parseGoldenMaps(readText(dataPath("golden/" + photo.name + ".labels")), golden), "")
        << photo.name << ".labels";
  }
};

TEST_P(GoldenMapTest, EveryRequestGivesTheKeptLabelMap) {
  const GoldenImage& photo = std::get<0>(GetParam());
  const unsigned threads = std::get<1>(GetParam());
  const std::string name = photo.name;
  S_CImageStorage image;
  std::vector<GoldenMap> golden;
  ASSERT_NO_FATAL_FAILURE(readGolden(image, golden));
  // Block i of the labels file must hold the map for kGoldenRequests[i]; this check and the two in
  // the loop enforce that order.
  ASSERT_EQ(golden.size(), kGoldenRequests.size()) << name << ".labels holds another set of requests";
  for (size_t i = 0; i < golden.size(); ++i) {
    const GoldenRequest request = kGoldenRequests[i];
    ASSERT_EQ(golden[i].request.wanted, request.wanted) << name;
    ASSERT_EQ(golden[i].request.regionFloor, request.regionFloor) << name;
    // Each request gets its own fresh engine, so no state carries over from one request to the
    // next.
    const GoldenMap actual = segmentForGolden(image, request, threads);
    EXPECT_EQ(describeDifference(golden[i], actual), "")
        << name << " segmented with wanted " << request.wanted << ", floor " << request.regionFloor << " on "
        << threads << " thread(s)";
  }
}

// One run serves every request (two counts above the first stage's target
// among them) and records the hierarchy, whose partitions are those of the maps.
TEST_P(GoldenMapTest, OneRunGivesEveryKeptMapAndTheirPartitions) {
  const std::string name = std::get<0>(GetParam()).name;
  S_CImageStorage image;
  std::vector<GoldenMap> golden;
  ASSERT_NO_FATAL_FAILURE(readGolden(image, golden));
  std::vector<M_RSST::CountRequest> requests;
  // The requests follow the order of the file's blocks, so results[i] pairs with golden[i].
  for (const GoldenMap& map : golden) requests.push_back({map.request.wanted, map.request.regionFloor});
  // The file keeps no map for 1000, so its expected map comes from a separate single-request run.
  requests.push_back({1000, 0});
  golden.push_back(segmentForGolden(image, {1000, 0}));
  // One result storage per request, filled in request order by the single call below with margin
  // 0.
  const auto results = std::make_unique<S_RegionStorage[]>(requests.size());
  RegionHierarchy hierarchy;
  M_RSST engine;
  engine.threadCount = std::get<1>(GetParam());
  engine.processFrameCounts(image, results.get(), requests.data(), static_cast<unsigned>(requests.size()), 0,
                            &hierarchy);
  for (size_t i = 0; i < requests.size(); ++i) {
    const GoldenMap actual = goldenMapOf(results[i], golden[i].request);
    EXPECT_EQ(describeDifference(golden[i], actual), "")
        << name << " served with wanted " << requests[i].wanted << ", floor " << requests[i].regionFloor;
    std::vector<int32_t> labels;
    // labelsAt must report exactly the region count asked for; its labels are widened to int to
    // match the golden map's type.
    EXPECT_EQ(hierarchy.labelsAt(static_cast<uint32_t>(golden[i].regions), labels), golden[i].regions) << name;
    EXPECT_EQ(partitionOf(std::vector<int>(labels.begin(), labels.end())), partitionOf(golden[i].labels))
        << name << ": hierarchy at " << golden[i].regions << " regions";
  }
  // The hierarchy's merges end at two regions.
  EXPECT_EQ(hierarchy.finalCount(), 2u) << name;
}

// Test names join the image name and thread count, for example aero1_80x60_threads2, which needs
// image names built only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Photos, GoldenMapTest, testing::Combine(testing::ValuesIn(kGoldenImages), testing::Values(1u, 2u)),
                         [](const testing::TestParamInfo<GoldenMapTest::ParamType>& info) {
                           return std::get<0>(info.param).name + "_threads" + std::to_string(std::get<1>(info.param));
                         });

// The comparison itself: a difference must be found and located, identity must pass.
TEST(GoldenMapFormatTest, RoundTripsAndLocatesTheFirstDifference) {
  GoldenMap map;
  map.request = {10, 0};
  map.width = 5;
  map.height = 3;
  map.regions = 3;
  // 5 x 3 = 15 labels; the last row is the five-label run 300*5, which tests multi-digit labels
  // with a run length.
  map.labels = {0, 0, 0, 1, 1, 0, 2, 2, 1, 1, 300, 300, 300, 300, 300};
  std::vector<GoldenMap> parsed;
  // Two identical blocks check that parsing moves on correctly from one map to the next.
  ASSERT_EQ(parseGoldenMaps(formatGoldenMaps("x", {map, map}), parsed), "");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].labels, map.labels);
  EXPECT_EQ(parsed[1].request.wanted, 10u);
  EXPECT_EQ(describeDifference(map, parsed[1]), "");
  GoldenMap changed = map;
  // Index 7 is x = 7 % 5 = 2, y = 7 / 5 = 1, changed from golden 2 to 1; index 12 changes as well,
  // so 2 of 15 pixels differ.
  changed.labels[7] = 1;
  changed.labels[12] = 2;
  EXPECT_EQ(describeDifference(map, changed),
            "regions 3, golden 3; first differing pixel (2, 1): label 1, golden 2; 2 of 15 pixels differ");
  changed = map;
  // With only the region count changed, the message ends after the counts, with no pixel part.
  changed.regions = 4;
  EXPECT_EQ(describeDifference(map, changed), "regions 4, golden 3");
  // The header declares width 5, but the row "0*4" holds only 4 labels, so parsing must fail.
  EXPECT_NE(parseGoldenMaps("map 10 0 5 1 3\n0*4\n", parsed), "");
}

}  // namespace
