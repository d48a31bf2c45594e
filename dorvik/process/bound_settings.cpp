/*
 * Keeps the numeric limits a user may set in one table, whose rows tie an option code to an int
 * field of HostOptions with its range, its default and the words used to log it.
 * ResetBoundSettings writes the defaults into the fields, ApplyBoundSetting parses one option's
 * text and stores it if the row allows it, and LogBoundSettings prints what the fields hold. The
 * table is constant and the values live in the caller's HostOptions, so a reset after options were
 * applied discards them. The value 0 is accepted for every row and stands for that row's default.
 */
#include "dorvik/process/bound_settings.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dorvik/files/persistent_data_object.h"
#include "dorvik/net/download_shares.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/transfer_budget.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/options.h"
#include "player/host/port_functions.h"

namespace {

// Kilobytes whose bytes a signed or an unsigned 32-bit count still holds.
constexpr long kMostSignedK = INT32_MAX / 1024;
// 4194303, which still fits the int fields the table points to; one more K would make the byte
// count 2^32 and wrap an unsigned 32-bit value to 0.
constexpr long kMostUnsignedK = UINT32_MAX / 1024;
// A store holds whole 4 KB items: less than one refuses every write.
constexpr long kLeastStoreK = PersistentDataObject::kChargeUnit / 1024;
// Far more files than the device's memory holds.
constexpr long kMostDownloadFiles = 1000000;

// Each row gives code, field, least, most, fallback, fallback words and meaning. A fallback of 0
// means the default is no fixed number, and such a row carries words that say what it is instead.
// Row order is also the order of the summary log line.
const BoundSetting kBoundSettingTable[] = {
    {kOptMaxLoadSizeK, &HostOptions::maxLoadSizeK, 1, kMostSignedK, 0, "a tenth of the instance's heap",
     "KB one load may bring in to be kept"},
    {kOptMaxPolicyFileSizeK, &HostOptions::maxPolicyFileSizeK, 1, kMostSignedK, kDefaultPolicyFileSizeLimit / 1024,
     nullptr, "KB of one policy file"},
    {kOptMaxLoadsPerDomain, &HostOptions::maxLoadsPerDomain, 1, kMostMaxLoadsPerDomain, kDefaultMaxLoadsPerDomain,
     nullptr, "open loads the code of one site may hold"},
    // Milliseconds of it must fit the loop's signed time-outs.
    {kOptHTTPStallTimeout, &HostOptions::httpStallTimeout, 1, INT32_MAX / 1000, HTTPObject::kDefaultStallTimeout,
     nullptr, "seconds without a byte that fail a transfer"},
    {kOptSharedObjectSiteK, &HostOptions::sharedObjectSiteK, kLeastStoreK, kMostUnsignedK,
     static_cast<int>(PersistentDataObject::kDefaultSiteBytes / 1024), nullptr,
     "KB one site may keep in the SharedObject store"},
    {kOptSharedObjectStoreK, &HostOptions::sharedObjectStoreK, kLeastStoreK, kMostUnsignedK,
     static_cast<int>(PersistentDataObject::kDefaultStoreBytes / 1024), nullptr,
     "KB the whole SharedObject store may keep"},
    {kOptMaxHTTPBufferK, &HostOptions::maxHTTPBufferK, TransferBudget::kLeastBytes / 1024, kMostUnsignedK,
     static_cast<int>(TransferBudget::kDefaultBytes / 1024), nullptr,
     "KB all transfers may hold of their answers"},
    // The download folders lie in memory.
    {kOptDownloadSiteK, &HostOptions::downloadSiteK, 1, kMostUnsignedK,
     static_cast<int>(DownloadShares::kDefaultSiteBytes / 1024), nullptr, "KB one site's downloads may hold below /tmp"},
    {kOptDownloadFolderK, &HostOptions::downloadFolderK, 1, kMostUnsignedK,
     static_cast<int>(DownloadShares::kDefaultFolderBytes / 1024), nullptr, "KB all downloads may hold below /tmp"},
    // Each file and its owner record take memory whatever their length.
    {kOptDownloadSiteFiles, &HostOptions::downloadSiteFiles, 1, kMostDownloadFiles,
     static_cast<int>(DownloadShares::kDefaultSiteFiles), nullptr, "files one site's downloads may hold below /tmp"},
    {kOptDownloadFolderFiles, &HostOptions::downloadFolderFiles, 1, kMostDownloadFiles,
     static_cast<int>(DownloadShares::kDefaultFolderFiles), nullptr, "files all downloads may hold below /tmp"},
    // A socket holds at least one whole send run, a movie's LocalConnection
    // messages at least one message of the slot's size.
    {kOptMaxSocketSendK, &HostOptions::maxSocketSendK, 32, 1024 * 1024, kDefaultSocketUnsentBytes / 1024, nullptr,
     "KB one XMLSocket may hold unsent"},
    {kOptMaxQueuedLoads, &HostOptions::maxQueuedLoads, 1, 1000000, kDefaultQueuedLoadsPerMovie, nullptr,
     "loads one movie may have queued and not started"},
    {kOptMaxLocalConnectionMessages, &HostOptions::maxLocalConnectionMessages, 1, 1000000,
     kDefaultLocalMessagesPerMovie, nullptr, "LocalConnection messages one movie may have waiting"},
    {kOptMaxLocalConnectionK, &HostOptions::maxLocalConnectionK, 40, 1024 * 1024, kDefaultLocalBytesPerMovie / 1024,
     nullptr, "KB one movie's waiting LocalConnection messages may hold"},
    // Below the instance's heap as well, which is known only when it is
    // made (DorvikPortInterface::HeapReserve).
    {kOptHeapReserveK, &HostOptions::heapReserveK, 1, kMostSignedK, 0, "six times the load bound",
     "KB of the engine heap the code of a movie without device trust leaves"},
};

constexpr size_t kBoundSettingCount = sizeof kBoundSettingTable / sizeof kBoundSettingTable[0];

// A whole decimal number, blanks around it allowed, within long; false for
// anything else.
bool ReadWholeNumber(const char* text, long* out) {
  if (!text) return false;
  char* end = nullptr;
  // strtol sets errno only on failure, so an ERANGE left by an earlier call would make a good
  // number look out of range.
  errno = 0;
  const long n = strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  // strtol skipped leading blanks; a sign alone read nothing.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if ((*p == '-' || *p == '+') && !(p[1] >= '0' && p[1] <= '9')) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  // Anything but blanks after the digits refuses the whole text: "12 " reads as 12, while "12x"
  // and "1.5" fail.
  if (*end) return false;
  *out = n;
  return true;
}

}  // namespace

// The rows are static, so the pointer stays valid and the caller must not free it; count may be
// null.
const BoundSetting* BoundSettings(size_t* count) {
  if (count) *count = kBoundSettingCount;
  return kBoundSettingTable;
}

// Returns null for a code without a row, so a caller can use it to tell bound settings from other
// options.
const BoundSetting* FindBoundSetting(int code) {
  for (const BoundSetting& row : kBoundSettingTable)
    if (row.code == code) return &row;
  return nullptr;
}

// The name comes from the option table, so log lines show the name under which the option is
// listed there.
const char* BoundSettingName(const BoundSetting& setting) {
  for (const OptionEntry& entry : kOptionTable)
    if (entry.code == setting.code) return entry.name;
  return "?";
}

void ResetBoundSettings(HostOptions* host) {
  for (const BoundSetting& row : kBoundSettingTable) host->*row.field = row.fallback;
}

bool ApplyBoundSetting(HostOptions* host, const BoundSetting& setting, const char* value) {
  const char* name = BoundSettingName(setting);
  long n = 0;
  const bool whole = ReadWholeNumber(value, &n);
  // 0 skips the range test, since it is below every row's least. For the socket row, with range 32
  // to 1048576, 16 and -1 are refused but 0 passes. A refusal leaves the field alone, so a value
  // accepted earlier survives a bad later one.
  if (!whole || (n != 0 && (n < setting.least || n > setting.most))) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "%s %s refused: not 0 (its default) nor a whole number from %ld to %ld; it stays %d\n",
                            name, value ? value : "(none)", setting.least, setting.most, host->*setting.field);
    return false;
  }
  if (n == 0) {
    // Where the fallback is itself 0 the field becomes 0, and code reading it has to work out the
    // real limit.
    host->*setting.field = setting.fallback;
    if (setting.fallback_words)
      DorvikDebug::Print("%s 0: %s, its default (%s)\n", name, setting.fallback_words, setting.meaning);
    else
      DorvikDebug::Print("%s 0: %d, its default (%s)\n", name, setting.fallback, setting.meaning);
    return true;
  }
  // The cast keeps the value only while the row's most fits an int; a new row must respect that.
  host->*setting.field = static_cast<int>(n);
  DorvikDebug::Print("%s %ld (%s)\n", name, n, setting.meaning);
  return true;
}

void LogBoundSettings(const HostOptions& host) {
  char line[768];
  size_t used = 0;
  for (const BoundSetting& row : kBoundSettingTable) {
    const int value = host.*row.field;
    // Prints the words instead of a bare 0, which would read as a limit of nothing.
    const int n = value == 0 && row.fallback == 0 && row.fallback_words
                      ? snprintf(line + used, sizeof line - used, " %s=0(%s)", BoundSettingName(row), row.fallback_words)
                      : snprintf(line + used, sizeof line - used, " %s=%d", BoundSettingName(row), value);
    // snprintf returns the length the full text needs, so a result equal to the room left already
    // means a cut entry. The loop then stops without advancing used, and the later rows are left
    // out too.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line - used) break;
    used += static_cast<size_t>(n);
  }
  // Cuts off a partly written last entry, so the line ends after a whole one.
  line[used] = '\0';
  DorvikDebug::Print("Bound settings in force:%s\n", line);
}
