#include "dorvik/net/download_shares.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/net/cache_folder.h"
#include "dorvik/process/dorvik_mem.h"

const char kDownloadOwnerFolder[] = "/var/run/dorvik-download-owner";

namespace {

constexpr char kTmp[] = "/tmp/";
// Deeper folders than this are not walked (a path below /tmp is at most
// kMaxKey long, so this is far more than any download makes).
constexpr int kMaxWalkDepth = 64;

uint64_t g_site_limit = DownloadShares::kDefaultSiteBytes;
uint64_t g_folder_limit = DownloadShares::kDefaultFolderBytes;

// The bytes each site's files hold, and all of them.
struct SiteUse {
  char* site;
  uint64_t bytes;
  SiteUse* next;
};
SiteUse* g_sites = nullptr;
uint64_t g_all = 0;

SiteUse* FindSite(const char* site, bool make) {
  for (SiteUse* s = g_sites; s; s = s->next)
    if (strcmp(s->site, site) == 0) return s;
  if (!make) return nullptr;
  auto* use = static_cast<SiteUse*>(DV_MALLOC(sizeof(SiteUse)));
  char* copy = DorvikMem::strdup(site);
  if (!use || !copy) {
    DV_FREE(use);
    DV_FREE(copy);
    return nullptr;
  }
  *use = SiteUse{copy, 0, g_sites};
  g_sites = use;
  return use;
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
  memcpy(site, text, n + 1);
  return true;
}

// The size of the regular file at the leaf; false when there is none.
bool FileSize(int dir, const char* leaf, uint64_t* size) {
  struct stat st;
  if (dir < 0 || fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Counts the records of one folder, with the folder of /tmp at the same
// place (-1 when there is none).
void CountFolder(int records, int files, int depth) {
  const int listed = dup(records);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0) close(listed);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || name[0] == '.') continue;
    struct stat st;
    if (fstatat(records, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMaxWalkDepth) continue;
      const int below = openat(records, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below < 0) continue;
      const int files_below =
          files >= 0 ? openat(files, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      CountFolder(below, files_below, depth + 1);
      if (files_below >= 0) close(files_below);
      close(below);
      continue;
    }
    char site[DownloadShares::kMaxSite + 1];
    uint64_t size = 0;
    if (!S_ISREG(st.st_mode) || !ReadRecord(records, name, site, sizeof site) || !FileSize(files, name, &size)) {
      // The file went (or the record is none of ours): so does its record.
      unlinkat(records, name, 0);
      continue;
    }
    if (SiteUse* use = FindSite(site, true)) use->bytes += size;
    g_all += size;
  }
  closedir(dir);
}

}  // namespace

void DownloadShares::SetLimits(uint64_t site_bytes, uint64_t folder_bytes) {
  g_site_limit = site_bytes ? site_bytes : kDefaultSiteBytes;
  g_folder_limit = folder_bytes ? folder_bytes : kDefaultFolderBytes;
}

uint64_t DownloadShares::SiteLimit() { return g_site_limit; }
uint64_t DownloadShares::FolderLimit() { return g_folder_limit; }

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
  struct stat st;
  const bool exists = files >= 0 && leaf[0] && fstatat(files, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (files >= 0) close(files);
  if (!exists) return Owner::kNoFile;
  // Something that is no regular file is never replaced.
  if (!S_ISREG(st.st_mode)) return Owner::kOther;
  const int records = OpenParentBelow(kDownloadOwnerFolder, key, false, leaf);
  char text[kMaxSite + 1];
  const bool read = records >= 0 && leaf[0] && ReadRecord(records, leaf, text, sizeof text);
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

void DownloadShares::Recount() {
  for (SiteUse* s = g_sites; s; s = s->next) s->bytes = 0;
  g_all = 0;
  DevicePathBuffer records_path;
  DevicePathBuffer files_path;
  if (!records_path.Resolve(kDownloadOwnerFolder) || !files_path.Resolve("/tmp")) return;
  const int records = open(records_path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (records < 0) return;
  const int files = open(files_path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  CountFolder(records, files, 0);
  if (files >= 0) close(files);
  close(records);
}

const char* DownloadShares::Charge(const char* site, uint64_t bytes) {
  SiteUse* use = FindSite(site ? site : "", true);
  if (!use) return "the site's share";
  if (use->bytes + bytes > g_site_limit) return "the site's share";
  if (g_all + bytes > g_folder_limit) return "the download folders";
  use->bytes += bytes;
  g_all += bytes;
  return nullptr;
}

void DownloadShares::Refund(const char* site, uint64_t bytes) {
  if (SiteUse* use = FindSite(site ? site : "", false)) use->bytes = use->bytes > bytes ? use->bytes - bytes : 0;
  g_all = g_all > bytes ? g_all - bytes : 0;
}

uint64_t DownloadShares::SiteUsed(const char* site) {
  const SiteUse* use = FindSite(site ? site : "", false);
  return use ? use->bytes : 0;
}

uint64_t DownloadShares::AllUsed() { return g_all; }

void DownloadShares::Reset() {
  while (SiteUse* s = g_sites) {
    g_sites = s->next;
    DV_FREE(s->site);
    DV_FREE(s);
  }
  g_all = 0;
}
