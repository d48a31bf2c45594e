// The persistent-data store: one directory per movie under /tmp/pdata, one
// file per item, performed in the master's pump and reported to the engine
// of the player that asked.
#include "dorvik/files/persistent_data_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/files/folder_listing.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/site_ledger.h"

namespace {

PersistentDataObject* g_head = nullptr;
// Orders every request of the process by arrival; the master's map walks
// them in this order.
uint32_t g_serial = 0;

constexpr const char* kDefaultItem = ".default";
// Status codes of the engine's notification.
constexpr int32_t kCodeNoData = 0;
constexpr int32_t kCodeSize = 1;
constexpr int32_t kCodeRead = 2;
constexpr int32_t kCodeReadFailed = 3;
constexpr int32_t kCodeWrite = 4;

// Creates a directory when there is none yet; the names come from movies,
// so it is made in its parent opened inside the root.
void MakeDirectory(const char* device_path) {
  char leaf[NAME_MAX + 1];
  const int folder = OpenConfinedFolder(device_path, leaf, sizeof leaf, "PersistentDataObject");
  if (folder < 0) return;
  mkdirat(folder, leaf, 0777);
  close(folder);
}

// The instance of a handle, without the lookup's failure line for a
// handle already known to be gone.
bool Deliverable(ZQ_Object* player) { return player && ClientObject::ForPlayer(player); }

// What each site holds of the store (the whole store's count is its
// total), its entries from the port's heap.
struct StoreLedgerMemory {
  void* Alloc(size_t n) { return DV_MALLOC(n); }
  void Free(void* p) { DV_FREE(p); }
};
StoreLedgerMemory g_ledgerMemory;
SiteLedger<StoreLedgerMemory> g_ledger(&g_ledgerMemory,
                                       SiteBounds::Shared(PersistentDataObject::kDefaultSiteBytes,
                                                          PersistentDataObject::kDefaultStoreBytes));
bool g_storeCounted = false;
// What lies beside the folders counts for no site but its own.
constexpr const char* kLooseFiles = "/";

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The site mark's files are the store's own, not items.
bool IsMarkName(const char* name) {
  return strcmp(name, PersistentDataObject::kSiteMark) == 0 || strcmp(name, PersistentDataObject::kSiteMarkNew) == 0;
}

// An item whose file, or whose new bytes' file, would take a mark's name.
bool ItemTakesMarkName(const char* item) {
  return IsMarkName(item) || strcmp(item, PersistentDataObject::kSiteMark + 1) == 0;
}

// The longest site name kept (a host name is at most 253 bytes).
constexpr size_t kMaxSiteName = 300;

// A site's name as the store keeps it: ASCII letters in lower case (hosts
// compare so), and any byte that is no printable ASCII, or '%', as %XX,
// so that a name is one plain word in a mark and a log line. False when it
// does not fit.
bool SiteKey(const char* site, char* out, size_t size) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(site); *p; ++p) {
    const bool plain = *p > 0x20 && *p < 0x7f && *p != '%';
    if (n + (plain ? 1 : 3) >= size) return false;
    if (plain) {
      out[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
    } else {
      snprintf(out + n, 4, "%%%02X", *p);
      n += 3;
    }
  }
  out[n] = '\0';
  return n > 0;
}

// The site a folder's mark names, into out (kMaxSiteName + 1 bytes); false
// when it has none that reads as one plain word.
bool ReadSiteMark(int folder, char* out) {
  if (folder < 0) return false;
  const int fd = openat(folder, PersistentDataObject::kSiteMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      n = read(fd, out, kMaxSiteName + 1);
    } while (n < 0 && errno == EINTR);
  }
  close(fd);
  if (n <= 0 || static_cast<size_t>(n) > kMaxSiteName) return false;
  out[n] = '\0';
  for (ssize_t i = 0; i < n; ++i)
    if (out[i] <= 0x20 || out[i] >= 0x7f || out[i] == '/') return false;
  // Earlier runs named a site with its URL's user part ("u0@localhost"); the
  // user part makes no site of its own, so such a mark reads as its host's.
  if (const char* at = strrchr(out, '@')) {
    const char* host = at + 1;
    if (!*host) return false;
    const char* name = strcmp(host, "localhost") == 0 ? "#localhost" : host;
    memmove(out, name, strlen(name) + 1);
  }
  return true;
}

// Marks an open folder as the site's: the name goes to a new file that then
// takes the mark's name, so a mark is whole or none.
bool WriteSiteMark(int folder, const char* site) {
  if (folder < 0) return false;
  unlinkat(folder, PersistentDataObject::kSiteMarkNew, 0);
  const int fd = openat(folder, PersistentDataObject::kSiteMarkNew,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0660);
  if (fd < 0) return false;
  const size_t n = strlen(site);
  ssize_t w;
  do {
    w = write(fd, site, n);
  } while (w < 0 && errno == EINTR);
  const bool written = close(fd) == 0 && w == static_cast<ssize_t>(n);
  const bool ok = written && renameat(folder, PersistentDataObject::kSiteMarkNew, folder, PersistentDataObject::kSiteMark) == 0;
  if (!ok) unlinkat(folder, PersistentDataObject::kSiteMarkNew, 0);
  return ok;
}

// Calls fn(name, stat) for every entry of an open folder, which it closes;
// links are looked at, never followed.
template <typename Fn>
void ForEachEntry(int folder, Fn fn) {
  if (folder < 0) return;
  DIR* dir = ListOpenFolder(folder);
  close(folder);
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    if (IsDotName(e->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) fn(e->d_name, st);
  }
  closedir(dir);
}

// A file's size as the counts take it (at most what a count holds).
uint32_t FileBytes(off_t size) {
  return size <= 0 ? 0 : size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(size);
}

// What an item file counts for: one larger than any item this store writes
// was put there by something else, is never read, and goes with the
// object's next write, so it holds its site to no more than an item's room.
uint32_t ItemFileCharge(off_t size) {
  const uint32_t bytes = FileBytes(size);
  return PersistentDataObject::Charge(bytes < PersistentDataObject::kMaxItemBytes ? bytes
                                                                                  : PersistentDataObject::kMaxItemBytes);
}

// A folder of the store, opened for listing; -1 when it is not there (or
// is a link).
int OpenStoreFolder(const char* device_path) {
  return OpenConfined(device_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, "PersistentDataObject", false);
}

}  // namespace

// ---- Sites ----

namespace {

// The name a folder counts under while no site marked it: no domain begins
// with "/".
bool UnmarkedSiteName(const char* folder, char* out, size_t size) {
  const int n = snprintf(out, size, "/%s", folder);
  return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

uint64_t PersistentDataObject::SiteUsed() const { return g_ledger.SiteUsed(site()); }

const char* PersistentDataObject::site() const { return m_site ? m_site : ""; }

uint64_t PersistentDataObject::SiteUsedByName(const char* site) { return site ? g_ledger.SiteUsed(site) : 0; }

// Every file of the store, in every folder and beside them; each folder's
// items also count for the site its mark names (or for the folder alone).
void PersistentDataObject::CountWholeStore() {
  const int root = OpenStoreFolder(PersistentDataObject::kRootDirectory);
  if (root < 0) return;
  const int base = dup(root);
  ForEachEntry(root, [&](const char* name, const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
      g_ledger.Add(kLooseFiles, false, PersistentDataObject::Charge(FileBytes(st.st_size)));
      return;
    }
    if (!S_ISDIR(st.st_mode) || base < 0) return;
    const int folder = openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    char site[kMaxSiteName + 1];
    char unmarked[NAME_MAX + 2];
    const bool marked = ReadSiteMark(folder, site);
    if (!marked && !UnmarkedSiteName(name, unmarked, sizeof unmarked)) unmarked[0] = '\0';
    uint64_t folder_used = 0;
    ForEachEntry(folder, [&](const char* item_name, const struct stat& item) {
      if (S_ISREG(item.st_mode) && !IsMarkName(item_name))
        folder_used += ItemFileCharge(item.st_size);
    });
    const char* owner = marked ? site : unmarked;
    g_ledger.Add(*owner ? owner : kLooseFiles, false, folder_used);
  });
  if (base >= 0) close(base);
}

// ---- Requests ----

PersistentDataRequest::~PersistentDataRequest() {
  if (m_ownsData && m_data) DV_FREE(m_data);
  if (m_item) DV_FREE(m_item);
  if (m_path) DV_FREE(m_path);
}

void PersistentDataRequest::Cancel() {
  if (!m_pending) return;
  m_pending = 0;
  if (m_owner) m_owner->Finish(this);
}

bool PersistentDataRequest::Step() {
  if (!m_pending) return true;
  return PersistentDataObject::ProcessRequest(this);
}

long PersistentDataRequest::FileSize() const {
  // The item itself, never what a link in its place points at.
  const int fd = OpenConfined(m_path, O_PATH | O_NOFOLLOW, 0, "PersistentDataRequest", false);
  struct stat st;
  const bool found = fd >= 0 && fstat(fd, &st) == 0;
  const int e = errno;
  if (fd >= 0) close(fd);
  if (!found || !S_ISREG(st.st_mode)) {
    DorvikDebug::Print("PersistentDataRequest::GetPersistentDataSize(%s) failed, errno = %d\n",
                       m_path, e);
    return 0;
  }
  return static_cast<long>(st.st_size);
}

int32_t PersistentDataRequest::ReadInto() {
  if (!m_data || m_size == 0) return 0;
  const int fd = OpenConfined(m_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, "PersistentDataRequest", false);
  if (fd < 0) return 0;
  // Judged on the file that is read: one that grew past an item since its
  // size was asked fails the read rather than giving a part of it.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    return 0;
  }
  if (st.st_size > static_cast<off_t>(PersistentDataObject::kMaxItemBytes)) {
    close(fd);
    PersistentDataObject::LogOversizedItem(m_path, st.st_size);
    return -1;
  }
  const long size = static_cast<long>(st.st_size);
  const size_t want = static_cast<size_t>(size) < m_size ? static_cast<size_t>(size) : m_size;
  size_t got = 0;
  while (got < want) {
    const ssize_t n = read(fd, static_cast<char*>(m_data) + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<int32_t>(got);
}

bool PersistentDataRequest::Write() {
  char leaf[NAME_MAX + 1];
  const int folder = OpenConfinedFolder(m_path, leaf, sizeof leaf, "PersistentDataRequest");
  int open_error = folder < 0 ? errno : 0;
  if (m_size == 0) {
    // An empty item is no item.
    if (folder >= 0) {
      unlinkat(folder, leaf, 0);
      close(folder);
    }
    return true;
  }
  // The new bytes go to a file of their own that then takes the item's
  // name: a write that fails half way leaves the item as it was.
  char fresh[NAME_MAX + 1];
  const int n = snprintf(fresh, sizeof fresh, ".%s.new", leaf);
  int fd = -1;
  // Only an item that is a plain file (or none yet) is written: a link or
  // anything else in its place is left alone, as an open would refuse it.
  struct stat st;
  const bool replaceable =
      folder >= 0 && (fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 ? errno == ENOENT : S_ISREG(st.st_mode));
  if (replaceable && n > 0 && static_cast<size_t>(n) < sizeof fresh) {
    unlinkat(folder, fresh, 0);
    fd = openat(folder, fresh, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0660);
    if (fd < 0) open_error = errno;
  }
  if (fd < 0) {
    if (folder >= 0) close(folder);
    // Nobody may hear of it but the log (a write at exit): say why.
    const char* why = open_error         ? strerror(open_error)
                      : folder < 0       ? "its folder cannot be opened"
                      : !replaceable     ? "something other than a plain file holds its place"
                                         : "its name is too long";
    DorvikDebug::PrintLevel(kDebugError,
                            "PersistentDataRequest::SetPersistentData(%08lx,%lu) - cannot write %s, errno = %d (%s): "
                            "the item stays as it was\n",
                            Addr(m_data), static_cast<unsigned long>(m_size), m_path, open_error, why);
    return false;
  }
  size_t done = 0;
  int error = 0;
  while (done < m_size) {
    const ssize_t w = write(fd, static_cast<const char*>(m_data) + done, m_size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  // A full store may refuse the bytes only when they are flushed.
  if (close(fd) != 0 && !error) error = errno;
  if (!error && renameat(folder, fresh, folder, leaf) != 0) error = errno;
  if (error) {
    unlinkat(folder, fresh, 0);
    DorvikDebug::PrintLevel(kDebugError, "PersistentDataRequest::SetPersistentData(%08lx,%lu) - writing %s failed "
                            "after %lu bytes, errno = %d (%s): the item stays as it was\n", Addr(m_data),
                            static_cast<unsigned long>(m_size), m_path, static_cast<unsigned long>(done), error,
                            strerror(error));
  }
  close(folder);
  return error == 0;
}

// ---- Stores ----

void PersistentDataObject::LogOversizedItem(const char* path, long long size) {
  DorvikDebug::PrintLevel(kDebugWarning, "PersistentDataObject: %s - %lld bytes, more than %lu, not read: its "
                          "object starts empty and its next write replaces it\n", path, size,
                          static_cast<unsigned long>(kMaxItemBytes));
}

PersistentDataObject* PersistentDataObject::Head() { return g_head; }

void PersistentDataObject::SetLimits(uint32_t site_bytes, uint32_t store_bytes) {
  g_ledger.set_bounds(SiteBounds::Shared(site_bytes, store_bytes));
  DorvikDebug::Print("PersistentDataObject: each site may store %lu bytes, the store %lu bytes\n",
                     static_cast<unsigned long>(site_bytes), static_cast<unsigned long>(store_bytes));
}

uint32_t PersistentDataObject::Charge(uint32_t size) {
  const uint64_t units = (static_cast<uint64_t>(size) + kChargeUnit - 1) / kChargeUnit;
  const uint64_t bytes = units * kChargeUnit;
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

uint64_t PersistentDataObject::StoreUsed() { return g_ledger.all(); }

PersistentDataObject::ItemCharge* PersistentDataObject::FindCharge(const char* leaf) const {
  for (ItemCharge* c = m_charges; c; c = c->next)
    if (strcmp(c->name, leaf) == 0) return c;
  return nullptr;
}

bool PersistentDataObject::SetCharge(const char* leaf, uint32_t charge) {
  ItemCharge** link = &m_charges;
  while (*link && strcmp((*link)->name, leaf) != 0) link = &(*link)->next;
  if (*link) {
    if (charge) {
      (*link)->charge = charge;
      return true;
    }
    ItemCharge* gone = *link;
    *link = gone->next;
    DV_FREE(gone->name);
    DV_FREE(gone);
    return true;
  }
  if (!charge) return true;
  auto* c = static_cast<ItemCharge*>(DV_MALLOC(sizeof(ItemCharge)));
  char* name = DorvikMem::strdup(leaf);
  if (!c || !name) {
    DV_FREE(c);
    DV_FREE(name);
    return false;
  }
  *c = ItemCharge{name, charge, m_charges};
  m_charges = c;
  return true;
}

void PersistentDataObject::CountFolder() {
  m_used = 0;
  ForEachEntry(OpenStoreFolder(m_directory), [&](const char* name, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || IsMarkName(name)) return;
    const uint32_t charge = ItemFileCharge(st.st_size);
    if (SetCharge(name, charge)) m_used += charge;
  });
}

bool PersistentDataObject::ReserveWrite(const char* leaf, uint32_t size, int32_t id, const char* writer, bool own) {
  // A folder no site marked yet becomes the writer's, with what it holds:
  // weighed as the writer's.
  const bool claim = writer && strcmp(writer, site()) != 0;
  const char* site_name = writer ? writer : site();
  char* claimed = claim ? DorvikMem::strdup(writer) : nullptr;
  if (claim && !claimed) return false;
  if (claim) MoveFolderCount(site(), writer, own);
  const uint32_t charge = Charge(size);
  const ItemCharge* old = FindCharge(leaf);
  const uint32_t before = old ? old->charge : 0;
  // Only what the write adds is weighed: rewriting an item at its size
  // always goes.
  const uint64_t grow = charge > before ? charge - before : 0;
  const SiteVerdict verdict = grow ? g_ledger.Judge(site_name, own, grow) : SiteVerdict::kRoom;
  if (verdict != SiteVerdict::kRoom) {
    const SiteBounds& bounds = g_ledger.bounds();
    const char* full = "the store";
    uint64_t held = g_ledger.all();
    uint64_t limit = bounds.total;
    if (verdict == SiteVerdict::kSiteFull) {
      full = "the site";
      held = g_ledger.SiteUsed(site_name);
      limit = own || g_ledger.IsOwn(site_name) ? bounds.own_share : bounds.share;
    } else if (verdict == SiteVerdict::kOthersFull) {
      full = "the other sites' part of the store";
      held = g_ledger.others();
      limit = bounds.others;
    }
    DorvikDebug::PrintLevel(kDebugWarning,
                            "PersistentDataObject::AddRequest(%ld) - write of %lu bytes to %s/%s refused: %s would "
                            "hold %llu bytes, over its limit of %llu (site %s)\n",
                            static_cast<long>(id), static_cast<unsigned long>(size), m_directory, leaf, full,
                            static_cast<unsigned long long>(held + grow), static_cast<unsigned long long>(limit),
                            site_name);
    if (claim) MoveFolderCount(writer, site(), false);
    DV_FREE(claimed);
    return false;
  }
  if (!SetCharge(leaf, charge)) {
    if (claim) MoveFolderCount(writer, site(), false);
    DV_FREE(claimed);
    return false;
  }
  if (claim) Claim(claimed, id);
  Recount(before, charge, own);
  return true;
}

void PersistentDataObject::MoveFolderCount(const char* from, const char* to, bool own) {
  g_ledger.Refund(from, m_used);
  g_ledger.Add(to, own, m_used);
}

void PersistentDataObject::Recount(uint32_t before, uint32_t charge, bool own) {
  m_used = (m_used > before ? m_used - before : 0) + charge;
  g_ledger.Refund(site(), before);
  g_ledger.Add(site(), own, charge);
}

bool PersistentDataObject::WriterSite(const char* writer, int32_t id, char* out) {
  out[0] = '\0';
  if (!writer || !*writer) return true;
  if (!SiteKey(writer, out, kMaxSiteName + 1)) {
    out[0] = '\0';
    DorvikDebug::PrintLevel(kDebugWarning, "PersistentDataObject::AddRequest(%ld) - write to %s refused: the site's "
                            "name is too long\n", static_cast<long>(id), m_directory);
    return false;
  }
  if (strcmp(site(), out) == 0 || !m_marked) return true;
  DorvikDebug::PrintLevel(kDebugWarning, "PersistentDataObject::AddRequest(%ld) - write of site %s to %s refused: "
                          "the folder is site %s's\n", static_cast<long>(id), out, m_directory, site());
  return false;
}

void PersistentDataObject::Claim(char* writer, int32_t id) {
  // What the folder holds from earlier runs counts for its site already
  // (MoveFolderCount); the folder takes the site's name.
  DV_FREE(m_site);
  m_site = writer;
  m_marked = true;
  char leaf[NAME_MAX + 1];
  const int folder = OpenConfinedFolder(m_directory, leaf, sizeof leaf, "PersistentDataObject");
  const int own = folder >= 0 ? openat(folder, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (!WriteSiteMark(own, writer))
    DorvikDebug::Print("PersistentDataObject::AddRequest(%ld) - %s not marked as site %s's (errno %d)\n",
                       static_cast<long>(id), m_directory, writer, errno);
  if (own >= 0) close(own);
  if (folder >= 0) close(folder);
}

void PersistentDataObject::RecountAfterFailedWrite(PersistentDataRequest* failed) {
  for (PersistentDataRequest* r = m_pending; r; r = r->m_next)
    if (r != failed && r->m_kind == PersistentDataRequest::kWrite && strcmp(r->m_path, failed->m_path) == 0) return;
  const char* slash = strrchr(failed->m_path, '/');
  const char* leaf = slash ? slash + 1 : failed->m_path;
  const ItemCharge* old = FindCharge(leaf);
  const uint32_t before = old ? old->charge : 0;
  char name[NAME_MAX + 1];
  const int folder = OpenConfinedFolder(failed->m_path, name, sizeof name, "PersistentDataObject");
  struct stat st;
  uint32_t charge = 0;
  if (folder >= 0 && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    charge = ItemFileCharge(st.st_size);
  if (folder >= 0) close(folder);
  if (!SetCharge(leaf, charge)) return;
  Recount(before, charge, false);
}

bool PersistentDataObject::NameAllowed(const char* name) {
  return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

PersistentDataObject::~PersistentDataObject() {
  PersistentDataRequest* lists[] = {m_pending, m_finished};
  m_pending = m_finished = nullptr;
  for (PersistentDataRequest* r : lists) {
    while (r) {
      PersistentDataRequest* next = r->m_next;
      r->m_owner = nullptr;
      delete r;
      r = next;
    }
  }
  while (ItemCharge* c = m_charges) {
    m_charges = c->next;
    DV_FREE(c->name);
    DV_FREE(c);
  }
  if (m_name) DV_FREE(m_name);
  if (m_directory) DV_FREE(m_directory);
  DV_FREE(m_site);
}

PersistentDataObject* PersistentDataObject::GetInstance(ZQ_Object* player, const char* movie) {
  // The name becomes a directory: nothing may lead it out of the store.
  if (!NameAllowed(movie)) {
    DorvikDebug::Print("PersistentDataObject::GetInstance(0x%08lx,%s) refusing the name\n",
                       Addr(player), movie ? movie : "(null)");
    return nullptr;
  }
  PersistentDataObject** link = &g_head;
  for (; *link; link = &(*link)->m_next) {
    PersistentDataObject* store = *link;
    if (strcmp(store->m_name, movie) != 0) continue;
    if (store->m_player != player) {
      DorvikDebug::Print(
          "PersistentDataObject::GetInstance(0x%08lx,%s) reload, replacing old instance 0x%08lx\n",
          Addr(player), movie, Addr(store->m_player));
      store->m_player = player;
    }
    return store;
  }
  auto* store = new (std::nothrow) PersistentDataObject;
  if (!store) return nullptr;
  store->m_player = player;
  store->m_name = DorvikMem::strdup(movie);
  DorvikMem::asprintf(&store->m_directory, "%s/%s", kRootDirectory, movie);
  if (!store->m_name || !store->m_directory) {
    delete store;
    return nullptr;
  }
  MakeDirectory(kRootDirectory);
  if (!g_storeCounted) {
    g_storeCounted = true;
    g_ledger.ClearCounts();
    CountWholeStore();
  }
  MakeDirectory(store->m_directory);
  store->CountFolder();
  char site[kMaxSiteName + 1];
  char unmarked[NAME_MAX + 2];
  const int folder = OpenStoreFolder(store->m_directory);
  store->m_marked = ReadSiteMark(folder, site);
  if (folder >= 0) close(folder);
  if (!store->m_marked && !UnmarkedSiteName(movie, unmarked, sizeof unmarked)) {
    delete store;
    return nullptr;
  }
  // A folder the whole store's count did not see (made now) adds nothing
  // yet; one it saw is in its site's count already.
  store->m_site = DorvikMem::strdup(store->m_marked ? site : unmarked);
  if (!store->m_site) {
    delete store;
    return nullptr;
  }
  *link = store;
  return store;
}

PersistentDataRequest* PersistentDataObject::AddRequest(ZQ_Object* player, int kind, int32_t id,
                                                        const char* item, void* data, uint32_t size,
                                                        bool copy, const char* site, bool own) {
  const bool named = item && *item;
  if (named && (!NameAllowed(item) || ItemTakesMarkName(item))) {
    DorvikDebug::Print("PersistentDataObject::AddRequest(%ld) refusing the item name %s\n",
                       static_cast<long>(id), item);
    return nullptr;
  }
  char writer[kMaxSiteName + 1];
  writer[0] = '\0';
  if (kind == PersistentDataRequest::kWrite) {
    // Nothing larger is ever read back (the engine keeps to this size).
    if (size > kMaxItemBytes) {
      DorvikDebug::PrintLevel(kDebugWarning, "PersistentDataObject::AddRequest(%ld) - write of %lu bytes to %s "
                              "refused: an item holds at most %lu\n", static_cast<long>(id),
                              static_cast<unsigned long>(size), m_directory, static_cast<unsigned long>(kMaxItemBytes));
      return nullptr;
    }
    if (!WriterSite(site, id, writer)) return nullptr;
  }
  auto* r = new (std::nothrow) PersistentDataRequest;
  if (!r) return nullptr;
  r->m_owner = this;
  r->m_kind = kind;
  r->m_id = id;
  r->m_player = player;
  r->m_size = size;
  if (named) r->m_item = DorvikMem::strdup(item);
  DorvikMem::asprintf(&r->m_path, "%s/%s", m_directory, named ? item : kDefaultItem);
  bool ok = r->m_path && (!named || r->m_item);
  if (ok && copy && size > 0) {
    // The engine's record is its own again once the call returns.
    r->m_data = DV_MALLOC(size);
    r->m_ownsData = 1;
    if (r->m_data && data) memcpy(r->m_data, data, size);
    ok = r->m_data && data;
  } else if (!copy) {
    r->m_data = data;
  }
  if (!ok) {
    r->m_owner = nullptr;
    delete r;
    return nullptr;
  }
  if (kind == PersistentDataRequest::kWrite &&
      !ReserveWrite(named ? item : kDefaultItem, size, id, writer[0] ? writer : nullptr, own)) {
    r->m_owner = nullptr;
    delete r;
    return nullptr;
  }
  r->m_serial = ++g_serial;
  PersistentDataRequest** link = &m_pending;
  while (*link) link = &(*link)->m_next;
  *link = r;
  return r;
}

void PersistentDataObject::Unlink(PersistentDataRequest* request) {
  PersistentDataRequest** lists[] = {&m_pending, &m_finished};
  for (PersistentDataRequest** link : lists) {
    for (; *link; link = &(*link)->m_next) {
      if (*link != request) continue;
      *link = request->m_next;
      request->m_next = nullptr;
      return;
    }
  }
}

void PersistentDataObject::Finish(PersistentDataRequest* request) {
  Unlink(request);
  request->m_next = m_finished;
  m_finished = request;
}

void PersistentDataObject::Release(PersistentDataRequest* request) {
  if (!request) return;
  if (request->m_owner) request->m_owner->Unlink(request);
  delete request;
}

int PersistentDataObject::PendingCount() const {
  int n = 0;
  for (PersistentDataRequest* r = m_pending; r; r = r->m_next) ++n;
  return n;
}

int PersistentDataObject::FinishedCount() const {
  int n = 0;
  for (PersistentDataRequest* r = m_finished; r; r = r->m_next) ++n;
  return n;
}

bool PersistentDataObject::ProcessRequest(PersistentDataRequest* r) {
  if (!r || !r->m_pending) return true;
  const long id = r->m_id;
  ZQ_Object* player = r->m_player;
  const bool deliverable = Deliverable(player);
  switch (r->m_kind) {
    case PersistentDataRequest::kSize: {
      const long size = r->FileSize();
      if (size > static_cast<long>(kMaxItemBytes)) {
        // Never written by this store: the object's load fails, it starts
        // empty, and its next flush replaces the file.
        LogOversizedItem(r->m_path, size);
        if (deliverable) CallEI_NotifyPersistentData(player, r->m_id, 0, kCodeNoData);
      } else if (deliverable) {
        CallEI_NotifyPersistentData(player, r->m_id, static_cast<int32_t>(size), kCodeSize);
        DorvikDebug::Print(
            "PersistentdataObject::ProcessRequest(%ld) - returned size = %lu to client instance "
            "%08lx\n",
            id, static_cast<unsigned long>(size), Addr(player));
      } else {
        DorvikDebug::Print(
            "PersistentDataObject::ProcessRequest(%ld) (datasize) - client 0x%08lx no longer "
            "exists\n",
            id, Addr(player));
      }
      break;
    }
    case PersistentDataRequest::kRead: {
      // The buffer is the engine's: nothing is read into it for a player
      // that is gone.
      if (!deliverable) {
        DorvikDebug::Print(
            "PersistentDataObject::ProcessRequest(%ld) (getdata) - client 0x%08lx no longer "
            "exists\n",
            id, Addr(player));
        break;
      }
      const int32_t count = r->ReadInto();
      if (count < 0) {
        CallEI_NotifyPersistentData(player, r->m_id, 0, kCodeReadFailed);
        break;
      }
      CallEI_NotifyPersistentData(player, r->m_id, count, kCodeRead);
      DorvikDebug::Print(
          "PersistentDataObject::ProcessRequest(%ld) - read object for %ld bytes in buffer "
          "0x%08lx, returned %ld to client instance %08lx\n",
          id, static_cast<long>(r->m_size), Addr(r->m_data), static_cast<long>(count),
          Addr(player));
      if (count > 0) {
        char hex[16 * 2 + 4 + 1];
        const int shown = count < 16 ? count : 16;
        for (int i = 0; i < shown; ++i)
          snprintf(hex + 2 * i, 3, "%02x", static_cast<const uint8_t*>(r->m_data)[i]);
        snprintf(hex + 2 * shown, 5, "%s", count > 16 ? "..." : "");
        DorvikDebug::Print("%s\n", hex);
      }
      break;
    }
    default: {
      // Saved whether or not anybody hears of it.
      const bool ok = r->Write();
      if (!ok && r->m_owner) r->m_owner->RecountAfterFailedWrite(r);
      if (deliverable) {
        DorvikDebug::Print(
            "PersistentDataObject::ProcessRequest(%ld) - write object for %ld bytes %s, returning "
            "result to client instance %08lx\n",
            id, static_cast<long>(r->m_size), ok ? "succeeded" : "FAILED", Addr(player));
        CallEI_NotifyPersistentData(player, r->m_id, ok ? 1 : 0, kCodeWrite);
      } else if (ok) {
        DorvikDebug::Print(
            "PersistentDataObject::ProcessRequest(%ld) (setdata) - client 0x%08lx no longer "
            "exists, data saved anyway\n",
            id, Addr(player));
      } else {
        // Nobody hears a Flush.Failed now: the log is all that tells.
        DorvikDebug::PrintLevel(kDebugError,
                                "PersistentDataObject::ProcessRequest(%ld) (setdata) - client 0x%08lx no longer "
                                "exists, data NOT saved: the write of %ld bytes to %s FAILED\n",
                                id, Addr(player), static_cast<long>(r->m_size), r->m_path);
      }
      break;
    }
  }
  r->m_pending = 0;
  if (r->m_owner) r->m_owner->Finish(r);
  return true;
}

int32_t PersistentDataObject::ReadDefaultItem(const char* movie, void* buffer, uint32_t* size) {
  if (!size || !NameAllowed(movie)) return 0;
  // A write still queued is newer than the file.
  const PersistentDataRequest* queued = nullptr;
  for (PersistentDataObject* store = g_head; store; store = store->m_next) {
    if (strcmp(store->m_name, movie) != 0) continue;
    for (const PersistentDataRequest* r = store->m_pending; r; r = r->m_next) {
      if (r->m_kind == PersistentDataRequest::kWrite && !r->m_item) queued = r;
    }
  }
  if (queued) {
    if (queued->m_size == 0 || queued->m_size > kMaxItemBytes || !queued->m_data) return 0;
    if (buffer) {
      if (*size > queued->m_size) *size = queued->m_size;
      memcpy(buffer, queued->m_data, *size);
    } else {
      *size = queued->m_size;
    }
    return 1;
  }
  char* path = nullptr;
  DorvikMem::asprintf(&path, "%s/%s/%s", kRootDirectory, movie, kDefaultItem);
  if (!path) return 0;
  // The item itself, never what a link in its place points at.
  const int fd = OpenConfined(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, "PersistentDataObject", false);
  if (fd < 0) {
    DV_FREE(path);
    return 0;
  }
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || st.st_size <= 0 || st.st_size > static_cast<off_t>(kMaxItemBytes)) {
    if (regular && st.st_size > static_cast<off_t>(kMaxItemBytes)) LogOversizedItem(path, st.st_size);
    DV_FREE(path);
    close(fd);
    return 0;
  }
  DV_FREE(path);
  if (!buffer) {
    *size = static_cast<uint32_t>(st.st_size);
    close(fd);
    return 1;
  }
  const size_t want = static_cast<size_t>(st.st_size) < *size ? static_cast<size_t>(st.st_size) : *size;
  size_t got = 0;
  while (got < want) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  *size = static_cast<uint32_t>(got);
  return 1;
}

void PersistentDataObject::PlayerGone(ZQ_Object* player) {
  if (!player) return;
  for (PersistentDataObject* store = g_head; store; store = store->m_next) {
    PersistentDataRequest* r = store->m_pending;
    while (r) {
      PersistentDataRequest* next = r->m_next;
      if (r->m_player == player) {
        r->m_player = nullptr;
        if (r->m_kind == PersistentDataRequest::kRead) r->Cancel();
      }
      r = next;
    }
    if (store->m_player == player) store->m_player = nullptr;
  }
}

void PersistentDataObject::Remove(PersistentDataObject* store) {
  for (PersistentDataObject** link = &g_head; *link; link = &(*link)->m_next) {
    if (*link != store) continue;
    *link = store->m_next;
    store->m_next = nullptr;
    return;
  }
  DorvikDebug::Print("PersistentDataObject::Remove(%08lx) - not found\n", Addr(store));
}

void PersistentDataObject::GlobalCleanup() {
  while (PersistentDataObject* store = g_head) {
    Remove(store);
    delete store;
  }
  // A later store reads the folders afresh.
  g_storeCounted = false;
  g_ledger.Clear();
}
