// Command-line parsing. Every option is one row of kOptions: adding an option
// means adding a field to Options and a row here; parsing and help follow.
#include "app/Options.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "app/ImageSize.h"
#include "app/OutputFile.h"

namespace {

// Whole numbers saturate here instead of growing past it, so a huge count or cell size keeps a
// large value rather than wrapping.
constexpr unsigned long kNumberCeiling = kMaxImageSide + 1ul;
// Bounds that readRegionCount clamps every count into; the help text repeats them as 2 to 2048.
constexpr unsigned kFewestRegions = 2;
constexpr unsigned kMostRegions = 2048;

// One row per option: findOption matches name or alias, parseCommandLine uses valueName and
// valueRule, and printHelp formats name, valueName and help.
struct OptionRow {
  const char* name;
  const char* alias;      // other spelling, or nullptr
  const char* valueName;  // nullptr for an option without a value
  const char* help;
  // What a value must be, for the complaint about one that is not (nullptr: any non-empty text).
  const char* valueRule;
  // Takes the value (nullptr for an option without one); false rejects it.
  bool (*apply)(Options& options, const char* value);
};

// Rejects an empty value such as "--preview=", because an empty path means the option was not
// given.
bool storePath(std::string& field, const char* value) {
  field = value;
  return !field.empty();
}

// A positive number up to `most`, fractions allowed ("0.5"), nothing after it.
bool storePositive(double& field, const char* value, double most) {
  char* end = nullptr;
  const double number = std::strtod(value, &end);
  // Needs at least one digit read, nothing left over and a number above zero; the negated
  // comparison also turns away NaN. For example, "0.5" with most 1e9 is kept, while "2x", "0" and
  // "-1" are refused.
  if (end == value || *end != '\0' || !(number > 0.0) || number > most) return false;
  field = number;
  return true;
}

// Declared ahead of its definition because storeThreadCount, used by the table, needs it.
bool readWholeNumber(const char* text, unsigned long* number);

bool storeThreadCount(unsigned& field, const char* value) {
  unsigned long count = 0;
  // "0" is refused, and so is anything readWholeNumber refuses, such as "-2" or "1.5"; a very
  // large count arrives as kNumberCeiling.
  if (!readWholeNumber(value, &count) || count == 0) return false;
  field = static_cast<unsigned>(count);
  return true;
}

// Order here is the order of printHelp's lines and of the search in findOption.
const OptionRow kOptions[] = {
    {"--preview", nullptr, "FILE",
     "each region in its mean input colour, borders one pixel wide; format by extension", nullptr,
     [](Options& o, const char* v) { return storePath(o.previewPath, v); }},
    {"--outline", nullptr, "FILE", "the input with the region borders drawn over it", nullptr,
     [](Options& o, const char* v) { return storePath(o.outlinePath, v); }},
    {"--labels-png", nullptr, "FILE",
     "the labels as a grey PNG, 8-bit below 256 labels, else 16-bit", nullptr,
     [](Options& o, const char* v) { return storePath(o.labelsPngPath, v); }},
    {"--regions", "--region-table", "FILE",
     "one row per region (label, pixels, box, centroid, colours); CSV, or JSON for .json", nullptr,
     [](Options& o, const char* v) { return storePath(o.regionsPath, v); }},
    {"--hierarchy", nullptr, "FILE",
     "every merge down to 2 regions as a 16-bit PNG: each border pixel holds the region count its border goes at",
     nullptr, [](Options& o, const char* v) { return storePath(o.hierarchyPath, v); }},
    {"--max-megapixels", nullptr, "N",
     "refuse images above N megapixels (default: what this machine's memory holds)",
     "a number of megapixels above 0, at most 1000000000",
     [](Options& o, const char* v) { return storePositive(o.maxMegapixels, v, 1e9); }},
    {"--max-seconds", nullptr, "N",
     "stop after N seconds of decoding and segmenting, with status 1 and no output",
     "a number of seconds above 0, at most 10000000",
     [](Options& o, const char* v) { return storePositive(o.maxSeconds, v, 1e7); }},
    {"--accept-damaged", nullptr, nullptr,
     "segment a truncated or corrupt image as far as it decodes, with a warning", nullptr,
     [](Options& o, const char*) { o.acceptDamaged = true; return true; }},
    {"--auto-orient", nullptr, nullptr,
     "turn the image as its EXIF orientation says, as viewers show it (default: the stored pixels)", nullptr,
     [](Options& o, const char*) { o.autoOrient = true; return true; }},
    {"--fast", nullptr, nullptr,
     "merge inside tiles first: as good and several times faster, but other maps than the default", nullptr,
     [](Options& o, const char*) { o.fast = true; return true; }},
    {"--threads", nullptr, "N", "use N threads (default: every core)", "a whole number of threads, 1 or more",
     [](Options& o, const char* v) { return storeThreadCount(o.threads, v); }},
    {"--help", "-h", nullptr, "print this text and exit", nullptr,
     [](Options& o, const char*) { o.request = Request::Help; return true; }},
    {"--version", nullptr, nullptr, "print the program, library and ImageMagick versions and exit", nullptr,
     [](Options& o, const char*) {
       // Only replaces Run, so a --help anywhere on the line wins over --version, whichever comes
       // first.
       if (o.request == Request::Run) o.request = Request::Version;
       return true;
     }},
};

// Status 2 marks a bad command line; only the short usage is printed, not the full option list.
[[noreturn]] void exitWithUsage() {
  printUsage(stdout);
  std::exit(2);
}

// Leading blanks and a plus sign, then digits only. Values beyond any image
// saturate at kNumberCeiling.
bool readWholeNumber(const char* text, unsigned long* number) {
  while (*text == ' ' || *text == '\t') ++text;
  // A sign with nothing after it, or an empty word, is refused by the next check rather than read
  // as 0.
  if (*text == '+') ++text;
  if (*text == '\0') return false;
  unsigned long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*c - '0');
    // Clamping on every digit keeps the running value bounded, so "99999999999999999999" gives
    // kNumberCeiling instead of overflowing.
    if (value > kNumberCeiling) value = kNumberCeiling;
  }
  *number = value;
  return true;
}

// Compares the part before any "=", so "--regions=a.csv" and "--region-table=a.csv" both find the
// same row.
const OptionRow* findOption(const std::string& name) {
  for (const OptionRow& row : kOptions)
    if (name == row.name || (row.alias != nullptr && name == row.alias)) return &row;
  return nullptr;
}

// Returns false for a count that is not a whole number; one outside the
// engine's range is clamped, with a line saying so.
bool readRegionCount(const char* text, unsigned* wanted) {
  unsigned long count = 0;
  if (!readWholeNumber(text, &count)) return false;
  // The cast only matters in the range itself; both ends are overwritten below when the count lies
  // outside it.
  unsigned clamped = static_cast<unsigned>(count);
  if (count < kFewestRegions) clamped = kFewestRegions;
  if (count > kMostRegions) clamped = kMostRegions;
  // Only a count that changed is reported, for example "1" reports 2 and "5000" reports 2048,
  // while "40" passes quietly.
  if (clamped != count)
    std::fprintf(stderr, "Dornick: count %s is outside %u to %u, %u is used\n", text, kFewestRegions,
                 kMostRegions, clamped);
  *wanted = clamped;
  return true;
}

// "none" or a count, as readRegionCount takes it.
bool readCountChoice(const char* text, CountChoice* choice) {
  // "none" asks for no count at all: wanted 0 with regionFloor 255, whereas every number gets
  // regionFloor 0.
  if (std::strcmp(text, "none") == 0) {
    *choice = CountChoice{0, 255, "none"};
    return true;
  }
  if (!readRegionCount(text, &choice->wanted)) return false;
  choice->regionFloor = 0;
  // The name is the clamped count, so "5000" names its files with "-2048".
  choice->name = std::to_string(choice->wanted);
  return true;
}

// A comma-separated list of counts; returns what is wrong with it, or "".
std::string readCountList(const std::string& text, std::vector<CountChoice>* list) {
  // Each comma-separated item is read in turn; the final item, which has no comma after it, ends
  // the loop with an empty result.
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    CountChoice choice;
    // An empty item, as in "10,,40" or a trailing comma, fails here as not a whole number.
    if (!readCountChoice(item.c_str(), &choice)) return "count " + item + " in the list is neither a whole number nor none";
    // Duplicates are found by name after clamping, so "1,2" is refused because both items become 2
    // and would write the same files.
    for (const CountChoice& earlier : *list)
      if (earlier.name == choice.name) return "the list names count " + choice.name + " twice";
    list->push_back(choice);
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
}

// "out.pgm" with "10" is "out-10.pgm"; a name without an extension gets the suffix at its end.
std::string withCountName(const std::string& path, const std::string& name) {
  // An unset output path stays empty, so forCount never turns an absent option into a file.
  if (path.empty()) return path;
  const size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "run.v2/out" becomes "run.v2/out-10", not
  // "run-10.v2/out".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  return path.substr(0, dot) + "-" + name + path.substr(dot);
}

// Fills the mode and its arguments from the positional words; returns what is
// wrong with them, or "" when nothing is.
std::string readPositionals(const std::vector<const char*>& positional, Options& options) {
  // Checks run in word order so the message names the first missing piece.
  if (positional.empty()) return "no mode given (AS or GL)";
  const std::string mode = positional[0];
  if (mode != "AS" && mode != "GL") return "unknown mode " + mode + " (AS or GL)";
  if (positional.size() < 2) return "no input file given";
  if (positional.size() < 3) return "no output file given";
  options.inputPath = positional[1];
  options.outputPath = positional[2];
  // A fifth word never reaches here because parseCommandLine rejects it first.
  const char* value = positional.size() == 4 ? positional[3] : nullptr;
  if (mode == "AS") {
    if (value == nullptr) return "";
    // With a list, wanted and regionFloor keep their defaults and counts() serves the list
    // instead.
    if (std::strchr(value, ',') != nullptr) return readCountList(value, &options.countList);
    CountChoice choice;
    if (!readCountChoice(value, &choice)) return "count " + std::string(value) + " is not a whole number";
    options.wanted = choice.wanted;
    options.regionFloor = choice.regionFloor;
    return "";
  }
  // The mode is set before the checks below, but any complaint they return ends the process
  // anyway.
  options.mode = Mode::GridLayout;
  // Options are parsed before this runs, so a --hierarchy given anywhere on the line is seen here.
  if (!options.hierarchyPath.empty()) return "--hierarchy needs the AS mode";
  if (value == nullptr) return "GL needs a cell size in pixels";
  unsigned long cellSize = 0;
  // "0" is refused like text; a huge size saturates at kNumberCeiling before the cast.
  if (!readWholeNumber(value, &cellSize) || cellSize == 0)
    return "cell size " + std::string(value) + " is not a whole number of 1 or more";
  options.cellSize = static_cast<unsigned>(cellSize);
  return "";
}

// Only used to warn: the label map is written as PGM whatever extension outputPath carries.
bool namesAPicture(const std::string& path) {
  const std::string extension = extensionOf(path);
  for (const char* picture : {"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp", "webp"})
    if (extension == picture) return true;
  return false;
}

}  // namespace

// Each count of a list contributes its own renamed files; without a list counts() yields one entry
// and the paths stay as given.
std::vector<std::string> Options::outputPaths() const {
  std::vector<std::string> paths;
  for (const CountChoice& count : counts()) {
    const Options one = forCount(count);
    paths.push_back(one.outputPath);
    for (const std::string* path : {&one.previewPath, &one.outlinePath, &one.labelsPngPath, &one.regionsPath})
      if (!path->empty()) paths.push_back(*path);
  }
  // Added once at the end because forCount clears it from every per-count copy.
  if (!hierarchyPath.empty()) paths.push_back(hierarchyPath);
  return paths;
}

std::vector<CountChoice> Options::counts() const {
  if (!countList.empty()) return countList;
  // Its empty name is never used, since forCount renames only when a list exists.
  return {CountChoice{wanted, regionFloor, ""}};
}

// Works on a copy, so the list and the original paths stay intact for the next count.
Options Options::forCount(const CountChoice& count) const {
  Options one = *this;
  one.countList.clear();
  // Cleared so a per-count copy neither repeats the list nor writes the hierarchy once per count.
  one.hierarchyPath.clear();
  one.wanted = count.wanted;
  one.regionFloor = count.regionFloor;
  if (countList.empty()) return one;
  for (std::string* path : {&one.outputPath, &one.previewPath, &one.outlinePath, &one.labelsPngPath, &one.regionsPath})
    *path = withCountName(*path, count.name);
  return one;
}


// Only the two mode lines; printHelp adds the options after them.
void printUsage(std::FILE* stream) {
  std::fputs("Arbitrary Shape Usage: \n AS InputFile OutputFile [Max_Number_Of_Seg] \n\n", stream);
  std::fputs("Grid Layout Usage: \n GL InputFile OutputFile GridSize_In_Pixels \n\n", stream);
}

void printHelp(std::FILE* stream) {
  printUsage(stream);
  std::fputs("Options, anywhere after the program name:\n", stream);
  for (const OptionRow& row : kOptions) {
    std::string spelling = row.name;
    // An option with an alias is shown both ways, for example "--regions FILE, --region-table
    // FILE".
    if (row.valueName != nullptr) spelling += std::string(" ") + row.valueName;
    if (row.alias != nullptr) {
      spelling += std::string(", ") + row.alias;
      if (row.valueName != nullptr) spelling += std::string(" ") + row.valueName;
    }
    std::fprintf(stream, "  %-20s %s\n", spelling.c_str(), row.help);
  }
  std::fputs("Counts outside 2 to 2048 are clamped; GL labels uncovered pixels 0, like its first cell.\n"
             "A list of counts such as none,10,40 segments once and writes each count's files with\n"
             "the count before the extension: out-none.pgm, out-10.pgm, out-40.pgm.\n",
             stream);
}

// Errors are collected rather than reported at once, so that --help or --version can still succeed
// on an otherwise broken line.
Options parseCommandLine(int argc, char** argv) {
  Options options;
  std::vector<const char*> positional;
  // The first thing wrong with the line, said before the usage texts.
  std::string complaint;
  // Keeps the first complaint, so one bad option is not hidden by what follows from it.
  const auto reject = [&complaint](const std::string& why) {
    if (complaint.empty()) complaint = why;
  };
  bool optionsEnded = false;
  // Tracks the rows already seen so that a valued option given twice can be caught.
  std::set<const OptionRow*> given;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // A negative number is a count or cell size gone wrong, not an option.
    const bool negativeNumber = word[0] == '-' && word[1] >= '0' && word[1] <= '9';
    // A lone "-" is also positional, as is everything after "--".
    if (optionsEnded || word[0] != '-' || word[1] == '\0' || negativeNumber) {
      positional.push_back(word);
      continue;
    }
    // Only the first "--" ends the options; a later one is taken as positional.
    if (std::strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // "--name=value" or "--name value".
    std::string name = word;
    // With "=", value points into argv, after the sign; "--threads=" therefore gives an empty
    // value, not a missing one.
    const char* value = nullptr;
    const size_t equals = name.find('=');
    // Splitting on the first "=" keeps any later ones in the value, so "--preview=a=b.png" names
    // the file "a=b.png".
    if (equals != std::string::npos) {
      value = word + equals + 1;
      name.resize(equals);
    }
    const OptionRow* row = findOption(name);
    if (row == nullptr) {
      reject("unknown option " + name);
      continue;
    }
    // A valued option without "=" takes the next word whatever it looks like, so "--preview
    // --fast" writes a file named "--fast".
    if (row->valueName != nullptr && value == nullptr) {
      if (i + 1 >= argc) {
        reject(name + " needs a value");
        continue;
      }
      // Skips the consumed word so it is not read again as positional.
      value = argv[++i];
    } else if (row->valueName == nullptr && value != nullptr) {
      reject(name + " takes no value");
      continue;
    }
    // A second value would silently replace the first.
    if (!given.insert(row).second && row->valueName != nullptr) reject(name + " is given twice");
    // The value is still applied after a duplicate complaint; the complaint alone ends the run.
    if (!row->apply(options, value)) {
      // An empty value gets the plain "needs a value" message rather than the rule, for example
      // "--threads=".
      if (row->valueRule != nullptr && *value != '\0')
        reject(name + " needs " + row->valueRule + ", not \"" + value + "\"");
      else
        reject(name + " needs a value");
    }
  }
  // Asking for help or the version is never an error.
  if (options.request != Request::Run) return options;
  // Checked before readPositionals so that an extra word is reported ahead of any problem with the
  // mode.
  if (positional.size() > 4) reject(std::string("unexpected ") + positional[4]);
  // Positional words are only read when no option was faulty, so a bad option is the one reported.
  if (complaint.empty()) complaint = readPositionals(positional, options);
  if (!complaint.empty()) {
    std::fprintf(stderr, "Dornick: %s\n", complaint.c_str());
    exitWithUsage();
  }

  // Only a warning; the run goes on and the file still gets PGM bytes.
  if (namesAPicture(options.outputPath))
    std::fprintf(stderr, "Dornick: %s will hold a PGM label map, whatever its name says; "
                         "--labels-png FILE writes the labels as a PNG\n", options.outputPath.c_str());
  return options;
}
