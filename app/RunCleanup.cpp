// Signal handlers, the time limit and the decoder's temporary folder. What the
// handlers call is async-signal-safe: they end the process right after it.
#include "app/RunCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/T_AtomicFile.h"

namespace {

// Filled only by keepDecoderTemporariesApart; while it stays empty the descriptor stays -1 and
// emptyDecoderFolder returns at once.
char decoderFolder[PATH_MAX];
int decoderFolderDescriptor = -1;
// Formatted ahead by startTimeLimit, so the handler only writes bytes and never formats them.
char timeLimitMessage[160];
size_t timeLimitMessageLength = 0;
// Set by the handler, read by the engine's thread: lock-free, so safe in both.
std::atomic<bool> engineStops{false};
// Turned true by the first alarm after letTimeLimitStopTheEngine; the alarm after that ends the
// process.
std::atomic<bool> limitReached{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the time limit's flags must be lock-free");
// How long a run asked to stop may take to end by itself.
constexpr double kStopGraceSeconds = 1.0;

// Read with the raw system call: the C library's directory reading may allocate.
struct LinuxDirectoryEntry {
  ino64_t inode;
  off64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Rereads the folder from its start after each pass, since unlinking while reading may shift
// entries. It stops when a pass reads nothing or removes nothing, so an entry that cannot be
// unlinked does not keep it looping; rmdir then succeeds only on an empty folder.
void emptyDecoderFolder() {
  if (decoderFolderDescriptor < 0) return;
  alignas(8) char entries[4096];
  for (;;) {
    lseek(decoderFolderDescriptor, 0, SEEK_SET);
    const long got = syscall(SYS_getdents64, decoderFolderDescriptor, entries, sizeof entries);
    if (got <= 0) break;
    int removed = 0;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirectoryEntry*>(entries + at);
      // Records vary in size: each one's length steps to the next within the buffer.
      at += entry->length;
      if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
      if (unlinkat(decoderFolderDescriptor, entry->name, 0) == 0) ++removed;
    }
    if (removed == 0) break;
  }
  rmdir(decoderFolder);
}

void removeRunTemporaries() {
  T_AtomicFile::removeTemporaries();
  emptyDecoderFolder();
}

void endOnSignal(int signal) {
  removeRunTemporaries();
  // For example, SIGTERM (15) ends with status 143.
  _exit(128 + signal);
}

void armTimer(double seconds) {
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(seconds);
  // For example, 2.5 seconds arms 2 s and 500000 µs.
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
  // A zero value would disarm the timer instead of firing it at once.
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void onTimeLimit(int) {
  // Once the engine polls the flag, the first alarm only raises it and gives the run
  // kStopGraceSeconds to end. A later alarm, or any alarm before the engine polls, ends the
  // process here.
  if (engineStops && !limitReached.exchange(true)) {
    armTimer(kStopGraceSeconds);
    return;
  }
  endAtTimeLimit();
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One clean-up at a time: the others wait for the process to end.
  for (const int ending : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&action.sa_mask, ending);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void keepDecoderTemporariesApart() {
  // The decoder's own variable is honoured first, then TMPDIR, then /tmp; mkdtemp replaces the six
  // X's.
  const char* base = std::getenv("MAGICK_TEMPORARY_PATH");
  if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  const std::string pattern = std::string(base) + "/dornick-XXXXXX";
  // A pattern too long for the buffer leaves the decoder on its usual temporary path.
  if (pattern.size() >= sizeof decoderFolder) return;
  std::memcpy(decoderFolder, pattern.c_str(), pattern.size() + 1);
  if (mkdtemp(decoderFolder) == nullptr) {
    decoderFolder[0] = '\0';
    return;
  }
  decoderFolderDescriptor = open(decoderFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The decoder starts afterwards and reads this, so its files land in the new folder.
  setenv("MAGICK_TEMPORARY_PATH", decoderFolder, 1);
  std::atexit(removeRunTemporaries);
}

void cleanUpOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) handle(signal, endOnSignal);
}

void startTimeLimit(double seconds) {
  const int length = std::snprintf(timeLimitMessage, sizeof timeLimitMessage,
                                   "Dornick: the time limit of %g seconds (--max-seconds) was reached; "
                                   "nothing was written\n",
                                   seconds);
  // A negative result from snprintf leaves nothing to write.
  timeLimitMessageLength = length > 0 ? static_cast<size_t>(length) : 0;
  handle(SIGALRM, onTimeLimit);
  armTimer(seconds);
}

void stopTimeLimit() {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  // SIGALRM is blocked before the timer is disarmed, so an alarm already pending never reaches
  // onTimeLimit.
  sigprocmask(SIG_BLOCK, &alarm, nullptr);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

void letTimeLimitStopTheEngine() { engineStops = true; }

bool timeLimitReached() { return limitReached; }

void endAtTimeLimit() {
  removeRunTemporaries();
  (void)!write(STDERR_FILENO, timeLimitMessage, timeLimitMessageLength);
  // _exit skips the atexit clean-up, so the temporaries are removed first.
  _exit(1);
}
