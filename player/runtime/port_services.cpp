// The engine's calls of the port's services, and the engine's own answers
// when no port is installed.
#include "player/runtime/port_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/runtime/log_bound.h"

namespace {

// What the engine's own answers show of the log: the port's default mask
// less the video statistics, which only the port keeps.
constexpr uint32_t kEngineOwnLogMask = kLogError | kLogWarning | kLogScriptTrace;
// The port's whole-file reader stops at 512 KB; so does the engine's own.
constexpr size_t kEngineOwnFileLimit = 512 * 1024;

// Has no fields of its own, so the single static instance below can answer callers on different
// threads.
class EngineOwnServices final : public PortServices {
 public:
  uint32_t GetRawTime() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and then cut to 32: 5 s and 250000000 ns give 5250. The counter
    // wraps after about 49.7 days, so times should be compared by unsigned difference.
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    return static_cast<uint32_t>(ms);
  }
  // The same door as the port's logger: a movie's lines are bounded.
  void VLog(uint32_t level, const char* format, va_list args) override {
    // Tested before formatting, so a hidden level costs no vsnprintf and never reaches
    // AdmitLogLine.
    if (!LogEnabled(level)) return;
    char text[1024];
    const int n = vsnprintf(text, sizeof text, format, args);
    // vsnprintf returns the length the full text would have had, so it is cut to what the buffer
    // holds: 3000 becomes 1023. A formatting error returns a negative number and counts as an
    // empty line.
    const size_t length = n < 0 ? 0 : static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    char summary[512];
    const bool admitted = AdmitLogLine(level, text, length, summary, sizeof summary);
    // The summary is printed whether or not the line itself is admitted, so AdmitLogLine must
    // leave a terminated string in it, empty when there is nothing to say.
    if (summary[0]) fprintf(stderr, "%s\n", summary);
    // No newline is added here: a log line brings its own, whereas ScriptTrace below appends one.
    if (admitted) fwrite(text, 1, length, stderr);
  }
  // The port's default level is the info level, which the engine's own
  // log does not show.
  void VPrint(const char* format, va_list args) override { VLog(kLogInfo, format, args); }
  void ScriptTrace(const char* text) override {
    char summary[512];
    const bool admitted = AdmitScriptTrace(summary, sizeof summary);
    if (summary[0]) fprintf(stderr, "%s\n", summary);
    if (admitted) fprintf(stderr, "%s\n", text);
  }
  // One shared bit is enough: kLogWarning passes, kLogInfo does not.
  bool LogEnabled(uint32_t level) override { return (level & kEngineOwnLogMask) != 0; }
  bool TerminationOverdue() override { return false; }
  int32_t AutoCollectLowMemoryK() override { return kDefaultAutoCollectLowMemoryK; }
  int32_t AutoCollectLowMemoryDivisor() override { return kDefaultAutoCollectLowMemoryDivisor; }
  int32_t MaxFramesPerStep() override { return kDefaultMaxFramesPerStep; }
  int32_t MaxLoadsPerDomain() override { return kDefaultMaxLoadsPerDomain; }
  int32_t LoadSizeLimit(ZQ_Object* /*handle*/) override { return kDefaultLoadSizeLimit; }
  int32_t PolicyFileSizeLimit() override { return kDefaultPolicyFileSizeLimit; }
  int32_t QueueLimit(PortQueue which) override { return DefaultQueueLimit(which); }
  int32_t HeapReserve(ZQ_Object* /*handle*/) override { return 0; }
  bool CollectorStress() override { return CollectorStressFromEnvironment(); }

  int CheckMasterPrivilege(ZQ_Object* /*handle*/, const char* message, int number) override {
    // Null must be tested before the first character is read; an empty message falls through both
    // branches and prints nothing.
    if (!message) {
      fprintf(stderr, "ASnative(5,%d) error: privileged operation not allowed!\n", number);
    } else if (message[0]) {
      // The message is the engine's own format taking the number.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      fprintf(stderr, message, number);
#pragma GCC diagnostic pop
    }
    return 0;
  }

  char* ReadFileData(const char* path, size_t* length) override {
    if (length) *length = 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // programs the process executes.
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    if (fd < 0) return nullptr;
    // A file that tells its size gets a block of that size; one that does
    // not (a /proc file) a block of the limit, given back once read.
    struct stat st;
    size_t capacity = kEngineOwnFileLimit;
    // A size at or above the limit leaves capacity at the limit, so a 600 KB file yields its first
    // 524288 bytes and still counts as a success.
    if (fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) < capacity) {
      capacity = static_cast<size_t>(st.st_size);
    }
    // The extra byte holds the terminator even when the read fills the whole capacity.
    char* data = static_cast<char*>(malloc(capacity + 1));
    size_t total = 0;
    // read may return fewer bytes than asked for, so the loop goes on until the capacity is full
    // or a call returns 0 or an error. A failed malloc skips the loop, and the descriptor is still
    // closed below.
    while (data && total < capacity) {
      const ssize_t n = read(fd, data + total, capacity - total);
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    close(fd);
    if (!data) return nullptr;
    // An empty file gives the same answer as an unreadable one: null, with *length still 0 from
    // the start of the call.
    if (total == 0) {
      free(data);
      return nullptr;
    }
    data[total] = 0;
    if (total < capacity) {
      // When realloc fails the old block stays valid, so data is replaced only on success.
      if (char* smaller = static_cast<char*>(realloc(data, total + 1))) data = smaller;
    }
    if (length) *length = total;
    return data;
  }
  void FreeFileData(char* data) override { free(data); }

  bool SetTimeZone(const char* zone) override {
    // Passing null to %s is undefined, hence the empty string in its place.
    fprintf(stderr, "no port: the device's time zone stays (%s refused)\n", zone ? zone : "");
    return false;
  }
  void SetSystemClock(int year, int month, int day, int hour, int minute, int second) override {
    fprintf(stderr, "no port: the system clock stays (%04d-%02d-%02d %02d:%02d:%02d refused)\n", year,
            month, day, hour, minute, second);
  }
};

EngineOwnServices g_engine_own_services;
// Stream threads read the clock too.
std::atomic<PortServices*> g_port_services{&g_engine_own_services};

// The acquire load pairs with the release store in SetPortServices: a thread that sees a new
// pointer also sees everything written to the object before it was installed.
PortServices* InstalledServices() { return g_port_services.load(std::memory_order_acquire); }

}  // namespace

// Only the pointer is stored and nothing is deleted here, so the caller keeps ownership. The
// object must outlive every call made through it, including calls on other threads that loaded the
// pointer before a replacement.
void SetPortServices(PortServices* services) {
  g_port_services.store(services ? services : &g_engine_own_services, std::memory_order_release);
}

void PortLog(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  InstalledServices()->VLog(level, format, args);
  va_end(args);
}

void PortPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  InstalledServices()->VPrint(format, args);
  va_end(args);
}

// A null text becomes an empty one, so no implementation of ScriptTrace is handed null through
// here.
void PortScriptTrace(const char* text) { InstalledServices()->ScriptTrace(text ? text : ""); }
bool PortLogEnabled(uint32_t level) { return InstalledServices()->LogEnabled(level); }
uint32_t GetRawTime() { return InstalledServices()->GetRawTime(); }
bool PortTerminationOverdue() { return InstalledServices()->TerminationOverdue(); }
int32_t PortAutoCollectLowMemoryK() { return InstalledServices()->AutoCollectLowMemoryK(); }
int32_t PortAutoCollectLowMemoryDivisor() { return InstalledServices()->AutoCollectLowMemoryDivisor(); }
int32_t PortMaxFramesPerStep() { return InstalledServices()->MaxFramesPerStep(); }
int32_t PortMaxLoadsPerDomain() { return InstalledServices()->MaxLoadsPerDomain(); }
int32_t PortLoadSizeLimit(ZQ_Object* handle) { return InstalledServices()->LoadSizeLimit(handle); }
int32_t PortPolicyFileSizeLimit() { return InstalledServices()->PolicyFileSizeLimit(); }
int32_t PortQueueLimit(PortQueue which) {
  const int32_t limit = InstalledServices()->QueueLimit(which);
  // Holds the bound above zero whatever the services answer: a 0 for kQueueLoadsPerMovie turns
  // into 1000.
  return limit > 0 ? limit : DefaultQueueLimit(which);
}

int32_t DefaultQueueLimit(PortQueue which) {
  switch (which) {
    case kQueueSocketUnsentBytes: return kDefaultSocketUnsentBytes;
    case kQueueLoadsPerMovie: return kDefaultQueuedLoadsPerMovie;
    case kQueueLocalMessagesPerMovie: return kDefaultLocalMessagesPerMovie;
    case kQueueLocalBytesPerMovie: return kDefaultLocalBytesPerMovie;
    // A value outside the four queues gets the smallest positive bound, so the fallback in
    // PortQueueLimit is positive too.
    default: return 1;
  }
}

int32_t PortHeapReserve(ZQ_Object* handle) { return InstalledServices()->HeapReserve(handle); }
bool PortCollectorStress() { return InstalledServices()->CollectorStress(); }

bool CollectorStressFromEnvironment() {
  // The static is initialized on the first call, once even when threads race for it, so later
  // changes to the environment have no effect. Only the exact text 1 turns the mode on; an unset
  // variable or "01" leaves it off.
  static const bool stress = [] {
    const char* value = getenv(kCollectorStressVariable);
    return value && strcmp(value, "1") == 0;
  }();
  return stress;
}

int PortCheckMasterPrivilege(ZQ_Object* handle, const char* message, int number) {
  return InstalledServices()->CheckMasterPrivilege(handle, message, number);
}
char* PortReadFileData(const char* path, size_t* length) {
  return InstalledServices()->ReadFileData(path, length);
}
// The block goes to the services installed now, which must be the ones that read it, because each
// implementation pairs its own allocation and release. Replacing the services between
// PortReadFileData and this call would break that pairing.
void PortFreeFileData(char* data) {
  if (data) InstalledServices()->FreeFileData(data);
}
bool PortSetTimeZone(const char* zone) { return InstalledServices()->SetTimeZone(zone); }
void PortSetSystemClock(int year, int month, int day, int hour, int minute, int second) {
  InstalledServices()->SetSystemClock(year, month, day, hour, minute, second);
}
