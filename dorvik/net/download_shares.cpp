#include "dorvik/net/download_shares.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/files/folder_listing.h"
#include "dorvik/net/cache_folder.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/single_instance.h"
#include "player/host/site_ledger.h"

const char kDownloadOwnerFolder[] = "/var/run/dorvik-download-owner";

namespace {

constexpr char kTmp[] = "/tmp/";
constexpr char kTemporaryPrefix[] = ".download.";
// Deeper folders than this are not walked (a path below /tmp is at most
// kMaxKey long, so this is far more than any download makes).
constexpr int kMaxWalkDepth = 64;

// The ledgers' entries come from the port's heap.
struct PortLedgerMemory {
  void* Alloc(size_t n) { return DV_MALLOC(n); }
  void Free(void* p) { DV_FREE(p); }
};
PortLedgerMemory g_memory;
using PortLedger = SiteLedger<PortLedgerMemory>;

// The bytes and the files each site holds.
PortLedger g_bytes(&g_memory, SiteBounds::Shared(DownloadShares::kDefaultSiteBytes,
                                                                  DownloadShares::kDefaultFolderBytes));
// When the counts were last walked from the records.
uint32_t g_countedAt = 0;
bool g_counted = false;

PortLedger g_files(&g_memory, SiteBounds::Shared(DownloadShares::kDefaultSiteFiles,
                                                                  DownloadShares::kDefaultFolderFiles));

// What is full for a verdict of the ledger about the site, with its
// limit and what it holds.
const char* RefusalOf(const PortLedger& ledger, const char* site, SiteVerdict verdict,
                 DownloadShares::Refusal* refusal) {
  DownloadShares::Refusal out = {0, 0};
  const char* what = nullptr;
  if (verdict == SiteVerdict::kSiteFull) {
    what = "the site's share";
    out = {ledger.IsOwn(site) ? ledger.bounds().own_share : ledger.bounds().share, ledger.SiteUsed(site)};
  } else if (verdict == SiteVerdict::kOthersFull) {
    what = "the other sites' part of the download folders";
    out = {ledger.bounds().others, ledger.others()};
  } else if (verdict == SiteVerdict::kAllFull) {
    what = "the download folders";
    out = {ledger.bounds().total, ledger.all()};
  }
  if (refusal) *refusal = out;
  return what;
}

// The records' folder, made for the player alone when missing.
void MakeOwnerFolder() {
  DevicePathBuffer resolved;
  if (resolved.Resolve(kDownloadOwnerFolder)) mkdir(resolved.text, 0700);
}

// A record is one line of at most kMaxSite bytes; anything else is none.
bool ReadRecord(int dir, const char* leaf, char* site, size_t size) {
  if (size > 0) site[0] = '\0';
  char text[DownloadShares::kMaxSite + 3];
  size_t n = 0;
  if (!ReadOneLineRecord(dir, leaf, text, sizeof text, &n) || n + 1 > size) return false;
  // Earlier builds kept a host's case and a URL's user part; neither makes
  // a site of its own, so such a record reads as its host's.
  char* host = strstr(text, "://");
  if (host) {
    host += 3;
    char* end = host + strcspn(host, "/?#");
    for (char* p = end; p > host; --p) {
      if (p[-1] == '@') {
        memmove(host, p, strlen(p) + 1);
        break;
      }
    }
  }
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  memcpy(site, text, strlen(text) + 1);
  return true;
}

// The size of the regular file at the leaf; false when there is none.
bool FileSize(int dir, const char* leaf, uint64_t* size) {
  struct stat st;
  if (dir < 0 || fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Digits, as many as a long holds on any board (more name no process id or
// count of ours): the value in *value and the end in *end.
bool ReadDigits(const char* text, long* value, const char** end) {
  long n = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n > (LONG_MAX - 9) / 10) return false;
    n = n * 10 + (*p - '0');
  }
  *value = n;
  *end = p;
  return p != text;
}

// Removes a stale temporary at the leaf of the files' folder and then its
// record, so that a stop in between leaves only a record, which the next
// count drops. Logged.
void RemoveTemporary(int files, int records, const char* leaf) {
  if (files >= 0) unlinkat(files, leaf, 0);
  if (records >= 0) unlinkat(records, leaf, 0);
  DorvikDebug::Print("DownloadShares: removed the temporary %s, left by a download whose player no longer runs\n",
                     leaf);
}

// Counts the records of one folder, with the folder of /tmp at the same
// place (-1 when there is none).
void CountFolder(int records, int files, int depth, DownloadShares::OwnTemporaryCheck own) {
  DIR* dir = ListOpenFolder(records);
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Every other name is some file's record (a download's file may be a
    // dot name too); a record half written when the player ended names no
    // file and goes below.
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(records, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMaxWalkDepth) continue;
      const int below = openat(records, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below < 0) continue;
      const int files_below =
          files >= 0 ? openat(files, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      CountFolder(below, files_below, depth + 1, own);
      if (files_below >= 0) close(files_below);
      close(below);
      continue;
    }
    long pid = 0;
    if (S_ISREG(st.st_mode) && DownloadShares::IsTemporary(name, &pid)) {
      // A download's body until it is whole: no site's file.
      if (DownloadShares::IsStaleTemporary(name, own)) RemoveTemporary(files, records, name);
      continue;
    }
    char site[DownloadShares::kMaxSite + 1];
    uint64_t size = 0;
    if (!S_ISREG(st.st_mode) || !ReadRecord(records, name, site, sizeof site) || !FileSize(files, name, &size)) {
      // The file went (or the record is none of ours): so does its record.
      unlinkat(records, name, 0);
      continue;
    }
    g_bytes.Add(site, false, size);
    g_files.Add(site, false, 1);
  }
  closedir(dir);
}

}  // namespace

void DownloadShares::SetLimits(uint64_t site_bytes, uint64_t folder_bytes, uint64_t site_files,
                               uint64_t folder_files) {
  g_bytes.set_bounds(SiteBounds::Shared(site_bytes ? site_bytes : kDefaultSiteBytes,
                                        folder_bytes ? folder_bytes : kDefaultFolderBytes));
  g_files.set_bounds(SiteBounds::Shared(site_files ? site_files : kDefaultSiteFiles,
                                        folder_files ? folder_files : kDefaultFolderFiles));
}

uint64_t DownloadShares::SiteLimit() { return g_bytes.bounds().share; }
uint64_t DownloadShares::FolderLimit() { return g_bytes.bounds().total; }
uint64_t DownloadShares::SiteFileLimit() { return g_files.bounds().share; }
uint64_t DownloadShares::FolderFileLimit() { return g_files.bounds().total; }

bool DownloadShares::KeyOf(const char* path, char* key, size_t size) {
  if (!path || strncmp(path, kTmp, sizeof kTmp - 1) != 0 || size == 0) return false;
  size_t n = 0;
  for (const char* p = path + sizeof kTmp - 1; *p;) {
    const char* end = strchr(p, '/');
    const size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    const bool skip = length == 0 || (length == 1 && p[0] == '.');
    if (length == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!skip) {
      if (n + length + 2 > size || n + length + 1 > kMaxKey) return false;
      if (n) key[n++] = '/';
      memcpy(key + n, p, length);
      n += length;
    }
    p += length;
    if (*p == '/') ++p;
  }
  key[n] = '\0';
  return n > 0;
}

DownloadShares::Owner DownloadShares::OwnerOf(const char* key, const char* site, char* recorded, size_t size) {
  if (size > 0) recorded[0] = '\0';
  char leaf[256];
  const int files = OpenParentBelow("/tmp", key, false, leaf);
  if (files < 0) return Owner::kNoFile;
  const Owner owner = leaf[0] ? OwnerAt(files, leaf, key, site, recorded, size) : Owner::kNoFile;
  close(files);
  return owner;
}

DownloadShares::Owner DownloadShares::OwnerAt(int folder, const char* leaf, const char* key, const char* site,
                                              char* recorded, size_t size) {
  if (size > 0) recorded[0] = '\0';
  struct stat st;
  if (folder < 0 || !leaf || !leaf[0] || fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return Owner::kNoFile;
  // Something that is no regular file is never replaced.
  if (!S_ISREG(st.st_mode)) return Owner::kOther;
  char record_leaf[256];
  const int records = OpenParentBelow(kDownloadOwnerFolder, key, false, record_leaf);
  char text[kMaxSite + 1];
  const bool read = records >= 0 && record_leaf[0] && ReadRecord(records, record_leaf, text, sizeof text);
  if (records >= 0) close(records);
  if (!read) return Owner::kOther;
  if (size > 0) {
    // Shown in the log.
    const size_t shown = strlen(text) < size - 1 ? strlen(text) : size - 1;
    for (size_t i = 0; i < shown; ++i)
      recorded[i] = text[i] >= 0x20 && text[i] < 0x7f ? text[i] : '?';
    recorded[shown] = '\0';
  }
  return strcmp(text, site) == 0 ? Owner::kSame : Owner::kOther;
}

bool DownloadShares::RecordOwner(const char* key, const char* site) {
  char line[kMaxSite + 2];
  const int n = site ? snprintf(line, sizeof line, "%s\n", site) : -1;
  if (n <= 1 || static_cast<size_t>(n) >= sizeof line || memchr(site, '\n', static_cast<size_t>(n) - 1))
    return false;
  MakeOwnerFolder();
  char leaf[256];
  const int dir = OpenParentBelow(kDownloadOwnerFolder, key, true, leaf);
  if (dir < 0) return false;
  if (!leaf[0]) {
    close(dir);
    return false;
  }
  // Written aside, then renamed over the old record: never half a record.
  static unsigned counter = 0;
  char temp[64];
  snprintf(temp, sizeof temp, ".record.%ld.%u", static_cast<long>(getpid()), ++counter);
  const int fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool kept = fd >= 0;
  if (kept) {
    kept = write(fd, line, static_cast<size_t>(n)) == n;
    kept = close(fd) == 0 && kept;
    kept = kept && renameat(dir, temp, dir, leaf) == 0;
    if (!kept) unlinkat(dir, temp, 0);
  }
  close(dir);
  return kept;
}

void DownloadShares::DropOwner(const char* key) {
  char leaf[256];
  const int dir = OpenParentBelow(kDownloadOwnerFolder, key, false, leaf);
  if (dir < 0) return;
  if (leaf[0]) unlinkat(dir, leaf, 0);
  close(dir);
}

void DownloadShares::SetOwn(const char* site) {
  g_bytes.SetOwn(site ? site : "");
  g_files.SetOwn(site ? site : "");
}

bool DownloadShares::IsTemporary(const char* leaf, long* pid) {
  if (!leaf || strncmp(leaf, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0) return false;
  long id = 0, count = 0;
  const char* p = leaf + sizeof kTemporaryPrefix - 1;
  if (!ReadDigits(p, &id, &p) || *p != '.' || !ReadDigits(p + 1, &count, &p) || *p != '\0') return false;
  if (pid) *pid = id;
  return true;
}

bool DownloadShares::TemporaryName(long pid, unsigned count, char* out, size_t size) {
  const int n = snprintf(out, size, "%s%ld.%u", kTemporaryPrefix, pid, count);
  return n > 0 && static_cast<size_t>(n) < size;
}

bool DownloadShares::IsStaleTemporary(const char* leaf, OwnTemporaryCheck own) {
  long pid = 0;
  if (!IsTemporary(leaf, &pid)) return false;
  if (pid == static_cast<long>(getpid())) return own && !own(leaf);
  // Another player on the same root writes its own; a process id that no
  // longer names one (ended, or taken by another program) writes none.
  return pid <= 0 || !ProcessRunsThisProgram(static_cast<pid_t>(pid));
}

int DownloadShares::RemoveStaleTemporaries(int folder, const char* file_key, OwnTemporaryCheck own) {
  // The folder is the download's O_PATH descriptor: the listing opens its own.
  DIR* dir = ListOpenFolder(folder);
  if (!dir) return 0;
  char leaf[256];
  const int records = file_key ? OpenParentBelow(kDownloadOwnerFolder, file_key, false, leaf) : -1;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    struct stat st;
    if (!IsStaleTemporary(entry->d_name, own) || fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    RemoveTemporary(folder, records, entry->d_name);
    ++removed;
  }
  closedir(dir);
  if (records >= 0) close(records);
  return removed;
}

bool DownloadShares::CountDue(uint32_t now, uint32_t interval_ms) {
  // A clock that went back (the difference wraps negative) is due too.
  const int32_t age = static_cast<int32_t>(now - g_countedAt);
  if (g_counted && age >= 0 && static_cast<uint32_t>(age) < interval_ms) return false;
  g_counted = true;
  g_countedAt = now;
  return true;
}

void DownloadShares::Hold(const char* site, uint64_t bytes, uint64_t files) {
  const char* key = site ? site : "";
  if (bytes) g_bytes.Add(key, false, bytes);
  if (files) g_files.Add(key, false, files);
}

void DownloadShares::Recount(OwnTemporaryCheck own) {
  g_bytes.ClearCounts();
  g_files.ClearCounts();
  DevicePathBuffer records_path;
  DevicePathBuffer files_path;
  if (!records_path.Resolve(kDownloadOwnerFolder) || !files_path.Resolve("/tmp")) return;
  const int records = open(records_path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (records < 0) return;
  const int files = open(files_path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  CountFolder(records, files, 0, own);
  if (files >= 0) close(files);
  close(records);
}

const char* DownloadShares::Charge(const char* site, uint64_t bytes, Refusal* refusal) {
  const char* key = site ? site : "";
  return RefusalOf(g_bytes, key, g_bytes.Charge(key, false, bytes), refusal);
}

const char* DownloadShares::Judge(const char* site, uint64_t bytes, Refusal* refusal) {
  const char* key = site ? site : "";
  return RefusalOf(g_bytes, key, g_bytes.Judge(key, false, bytes), refusal);
}

void DownloadShares::Refund(const char* site, uint64_t bytes) { g_bytes.Refund(site ? site : "", bytes); }

const char* DownloadShares::ChargeFile(const char* site, Refusal* refusal) {
  const char* key = site ? site : "";
  return RefusalOf(g_files, key, g_files.Charge(key, false, 1), refusal);
}

void DownloadShares::RefundFile(const char* site) { g_files.Refund(site ? site : "", 1); }

uint64_t DownloadShares::SiteUsed(const char* site) { return g_bytes.SiteUsed(site ? site : ""); }
uint64_t DownloadShares::AllUsed() { return g_bytes.all(); }
uint64_t DownloadShares::SiteFiles(const char* site) { return g_files.SiteUsed(site ? site : ""); }
uint64_t DownloadShares::AllFiles() { return g_files.all(); }

void DownloadShares::Reset() {
  g_counted = false;
  g_bytes.Clear();
  g_files.Clear();
}
