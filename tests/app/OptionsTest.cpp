// Options anywhere on the line, help and version, counts, and output paths checked before the work.
#include <algorithm>
#include <fstream>
#include <set>

#include "DornickRun.h"

namespace {

class OptionsTest : public DornickRunTest {
 protected:
  std::string image() const {
    // A 24 x 20 picture split at x = 12: the left half is red, with green rising with y, and the
    // right half is blue, rising with x. For example, (5,10) gives 200,70,60 and (20,10) gives
    // 30,90,170.
    return writePpm("in.ppm", 24, 20, [](int x, int y) {
      return x < 12 ? Rgb{200, static_cast<unsigned char>(40 + 3 * y), 60} : Rgb{30, 90, static_cast<unsigned char>(150 + x)};
    });
  }
  // A refused line must exit with status 2, print exactly the usage text and create no label map;
  // the last argument tags each failure.
  void expectUsage(const std::vector<std::string>& arguments) {
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.status, 2) << arguments.back();
    EXPECT_EQ(result.out, kUsageText) << arguments.back();
    EXPECT_FALSE(exists("out.pgm")) << arguments.back();
  }
  // Counts newline characters, so an unterminated last line is not counted.
  static size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
};

TEST_F(OptionsTest, OptionsMeanTheSameWhereverTheyStand) {
  const std::string in = image();
  // The same request three times, with the options after, before and between the positional words,
  // in both the separate and the = form, and with --region-table standing for --regions.
  const ProcessResult last = run({"AS", in, path("a.pgm"), "5", "--preview", path("a.png"), "--regions", path("a.csv")});
  const ProcessResult first = run({"AS", "--preview", path("b.png"), "--regions=" + path("b.csv"), in, path("b.pgm"), "5"});
  const ProcessResult between = run({"AS", in, "--region-table", path("c.csv"), path("c.pgm"), "--preview=" + path("c.png"), "5"});
  for (const ProcessResult* result : {&last, &first, &between}) {
    EXPECT_EQ(result->status, 0) << result->err;
    EXPECT_EQ(result->out, "Number of regions : 5 \n");
  }
  for (const std::string other : {"b", "c"}) {
    EXPECT_EQ(readFile(path(other + ".pgm")), readFile(path("a.pgm"))) << other;
    EXPECT_EQ(readFile(path(other + ".png")), readFile(path("a.png"))) << other;
    EXPECT_EQ(readFile(path(other + ".csv")), readFile(path("a.csv"))) << other;
  }
  // Without this, the file comparisons above would also pass if no table were written at all.
  EXPECT_FALSE(readFile(path("a.csv")).empty());
}

TEST_F(OptionsTest, UnknownOptionsMissingValuesAndExtraWordsGiveUsage) {
  const std::string in = image();
  // The cases in turn: an unknown long option, an unknown short one, a value missing or empty, a
  // value given to a flag, a word past the count, and an option given twice.
  expectUsage({"AS", in, path("out.pgm"), "--colour"});
  expectUsage({"AS", "-x", in, path("out.pgm")});
  expectUsage({"AS", in, path("out.pgm"), "--preview"});
  expectUsage({"AS", in, path("out.pgm"), "--preview="});
  expectUsage({"AS", in, path("out.pgm"), "--help=yes"});
  expectUsage({"AS", in, path("out.pgm"), "40", "extra"});
  expectUsage({"GL", in, path("out.pgm"), "4", "extra"});
  expectUsage({"AS", in, path("out.pgm"), "--preview", path("a.png"), "--preview", path("b.png")});
  // Nothing but the input and .txt files may be left, so no refused line wrote any output.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_TRUE(entry.path().filename() == "in.ppm" || entry.path().extension() == ".txt") << entry.path();
}

TEST_F(OptionsTest, HelpAndVersionSucceedAnywhere) {
  // Help wins wherever it stands, even after an unknown mode or an unknown option.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"AS", "in", "out", "--help"}, {"XX", "-h", "--bogus"}}) {
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.status, 0) << arguments[0];
    EXPECT_EQ(result.out.substr(0, std::string(kUsageText).size()), kUsageText);
    for (const char* option : {"--preview", "--outline", "--labels-png", "--regions", "--fast", "--threads", "--version"})
      EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
  const ProcessResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(lineCount(version.out), 3u) << version.out;
  // rfind from position 0 checks only for a prefix.
  EXPECT_EQ(version.out.rfind("Dornick ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("\nVeskar "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("\nImageMagick "), std::string::npos) << version.out;
}

TEST_F(OptionsTest, CountThatIsNotAWholeNumberIsNamedBeforeTheUsage) {
  const std::string in = image();
  for (const std::string count : {"abc", "-5", "-0", "4.5", "12x", "", " ", "+", "1e3"}) {
    // Each bad count is run twice: once for the usage checks and once to read the message on the
    // error stream.
    expectUsage({"AS", in, path("out.pgm"), count});
    EXPECT_EQ(run({"AS", in, path("out.pgm"), count}).err, "Dornick: count " + count + " is not a whole number\n");
  }
}

TEST_F(OptionsTest, FastModeAndThreadCountAreReadAsTheOtherOptions) {
  const std::string in = image();
  // The fast flag takes no value, and the thread count must be a positive whole number given once.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--fast=yes"}, {"--threads"}, {"--threads="}, {"--threads", "0"}, {"--threads", "two"},
           {"--threads", "-2"}, {"--threads", "1.5"}, {"--threads", "2", "--threads", "3"}}) {
    std::vector<std::string> arguments{"AS", in, path("out.pgm")};
    arguments.insert(arguments.end(), bad.begin(), bad.end());
    expectUsage(arguments);
  }
  // The map depends on the mode, never on the thread count.
  const std::vector<std::vector<std::string>> lines{{"AS", in, path("exact.pgm"), "5"},
                                                    {"AS", in, path("exact2.pgm"), "5", "--threads", "2"},
                                                    {"AS", "--fast", in, path("fast.pgm"), "5", "--threads=1"},
                                                    {"AS", in, path("fast3.pgm"), "--threads", "3", "--fast", "5"}};
  for (const std::vector<std::string>& arguments : lines) {
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Number of regions : 5 \n");
  }
  // Maps are compared only within one mode, so the exact and fast results may differ.
  EXPECT_EQ(readFile(path("exact2.pgm")), readFile(path("exact.pgm")));
  EXPECT_EQ(readFile(path("fast3.pgm")), readFile(path("fast.pgm")));
}

// A list is refused as a whole for one bad count, and for two counts that would share a file.
TEST_F(OptionsTest, CountListWithABadOrRepeatedCountGivesUsage) {
  const std::string in = image();
  // None with a capital is refused while none is accepted, and a repeated count is refused even as
  // none,none.
  for (const std::string list : {"10,abc", "10,", ",10", "10,,40", "none,-1", "10,4.5", "None,10", "10,10", "none,none"})
    expectUsage({"AS", in, path("out.pgm"), list});
  // --hierarchy is refused in the GL mode.
  expectUsage({"GL", in, path("out.pgm"), "4", "--hierarchy", path("h.png")});
}

TEST_F(OptionsTest, CountOutsideTheRangeIsClampedWithOneLine) {
  const std::string in = image();
  // Counts under 2 are raised to 2 and counts over 2048 lowered to 2048, including one too long
  // for any integer type; the run still succeeds.
  for (const auto& [count, used] : {std::pair("0", "2"), std::pair("1", "2"), std::pair("5000", "2048"),
                                    std::pair("99999999999999999999", "2048")}) {
    const ProcessResult result = run({"AS", in, path("out.pgm"), count});
    EXPECT_EQ(result.status, 0) << count;
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find(count), std::string::npos) << result.err;
    // The warning names the count given and the count used, the latter between spaces, so 5000
    // shows " 2048 ".
    EXPECT_NE(result.err.find(std::string(" ") + used + " "), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Number of regions : "), 0u);
  }
  // The limits themselves, a leading space or plus, and leading zeros all pass without a warning.
  for (const std::string count : {"2", "2048", " 40", "+40", "007"}) {
    const ProcessResult result = run({"AS", in, path("out.pgm"), count});
    EXPECT_EQ(result.status, 0) << count;
    EXPECT_EQ(result.err, "") << count;
  }
}

TEST_F(OptionsTest, OutputThatCannotBeCreatedFailsBeforeTheWork) {
  const std::string in = image();
  const std::string nowhere = path("missing/x");
  // The last line names the folder itself as a PNG target, which cannot be created as a file
  // either.
  const std::vector<std::vector<std::string>> lines{
      {"AS", in, nowhere + ".pgm", "5"},
      {"AS", in, path("out.pgm"), "5", "--preview", nowhere + ".png"},
      {"AS", in, path("out.pgm"), "--outline", nowhere + ".png"},
      {"AS", in, path("out.pgm"), "--labels-png", nowhere + ".png"},
      {"GL", in, path("out.pgm"), "4", "--regions", nowhere + ".csv"},
      {"AS", in, path("out.pgm"), "--labels-png", folder.string()}};
  for (const std::vector<std::string>& arguments : lines) {
    // The bad path is the last argument when the label map is out.pgm, and otherwise it is the
    // label map itself.
    const std::string& bad = arguments[2] == path("out.pgm") ? arguments.back() : arguments[2];
    const ProcessResult result = run(arguments);
    EXPECT_EQ(result.status, 1) << bad;
    // No region line: nothing was segmented.
    EXPECT_EQ(result.out, "failure in opening file " + bad + "\n");
    EXPECT_FALSE(exists("out.pgm")) << bad;
  }
  // An existing output is checked without being changed.
  std::filesystem::create_directories(path("kept"));
  const std::string kept = path("kept/a.csv");
  { std::ofstream(kept) << "old"; }
  // The table already exists and the preview has an unknown format; the run must fail on the
  // preview while leaving the table's old content as it was.
  const ProcessResult result = run({"AS", in, path("out.pgm"), "--regions", kept, "--preview", path("p.nosuchformat")});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("p.nosuchformat"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(kept), "old");
  EXPECT_FALSE(exists("out.pgm"));
}

}  // namespace
