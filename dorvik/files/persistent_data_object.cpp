// The persistent-data store: one directory per movie under /tmp/pdata, one
// file per item, performed in the master's pump and reported to the engine
// of the player that asked.
#include "dorvik/files/persistent_data_object.h"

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
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

PersistentDataObject* g_head = nullptr;
// Orders every request of the process by arrival; the master's map walks
// them in this order.
uint32_t g_serial = 0;

constexpr const char* kDefaultItem = ".default";
// Status codes of the engine's notification.
constexpr int32_t kCodeSize = 1;
constexpr int32_t kCodeRead = 2;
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

}  // namespace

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
  const long size = FileSize();
  if (size <= 0 || !m_data || m_size == 0) return 0;
  const int fd = OpenConfined(m_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, "PersistentDataRequest", false);
  if (fd < 0) return 0;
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
  if (m_size == 0) {
    // An empty item is no item.
    char leaf[NAME_MAX + 1];
    const int folder = OpenConfinedFolder(m_path, leaf, sizeof leaf, "PersistentDataRequest");
    if (folder >= 0) {
      unlinkat(folder, leaf, 0);
      close(folder);
    }
    return true;
  }
  const int fd = OpenConfined(m_path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY, 0660,
                              "PersistentDataRequest", false);
  if (fd < 0) {
    DorvikDebug::Print("PersistentDataRequest::SetPersistentData(%08lx,%lu) - failed to open %s r/w\n",
                       Addr(m_data), static_cast<unsigned long>(m_size), m_path);
    return false;
  }
  size_t done = 0;
  while (done < m_size) {
    const ssize_t n = write(fd, static_cast<const char*>(m_data) + done, m_size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == m_size;
}

// ---- Stores ----

PersistentDataObject* PersistentDataObject::Head() { return g_head; }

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
  if (m_name) DV_FREE(m_name);
  if (m_directory) DV_FREE(m_directory);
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
  MakeDirectory(store->m_directory);
  *link = store;
  return store;
}

PersistentDataRequest* PersistentDataObject::AddRequest(ZQ_Object* player, int kind, int32_t id,
                                                        const char* item, void* data, uint32_t size,
                                                        bool copy) {
  const bool named = item && *item;
  if (named && !NameAllowed(item)) {
    DorvikDebug::Print("PersistentDataObject::AddRequest(%ld) refusing the item name %s\n",
                       static_cast<long>(id), item);
    return nullptr;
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
      if (deliverable) {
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
      if (deliverable) {
        DorvikDebug::Print(
            "PersistentDataObject::ProcessRequest(%ld) - write object for %ld bytes %s, returning "
            "result to client instance %08lx\n",
            id, static_cast<long>(r->m_size), ok ? "succeeded" : "FAILED", Addr(player));
        CallEI_NotifyPersistentData(player, r->m_id, ok ? 1 : 0, kCodeWrite);
      } else {
        DorvikDebug::Print(
            "PersistentDataObject::ProcessRequest(%ld) (setdata) - client 0x%08lx no longer "
            "exists, data saved anyway\n",
            id, Addr(player));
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
  DV_FREE(path);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size > static_cast<off_t>(kMaxItemBytes)) {
    if (S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(kMaxItemBytes)) {
      DorvikDebug::Print("PersistentDataObject::ReadDefaultItem(%s) - %ld bytes, more than %u, not read\n", movie,
                         static_cast<long>(st.st_size), static_cast<unsigned>(kMaxItemBytes));
    }
    close(fd);
    return 0;
  }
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
}
