// An instance's movie reaches the engine through the port: the whole file
// is read into a block of the instance's private heap, checked with the
// engine's validation entry point and handed over with the movie-data entry
// point, which copies it, so the block is freed right after. The class
// libraries to preload follow, before the root's first frame. A movie that
// cannot be read at all is replaced by the built-in missing-file movie, and
// the open reports failure.
//
// Local paths are device paths: an absolute one is taken under the device
// root (like every file the port opens), a relative one in the current
// folder; the URL the engine gets is "file://" and the full path as the
// device sees it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/device/display_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/files/movie_file.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/process/si_time.h"
#include "dorvik/system_interface/wide_text.h"
#include "player/host/entry_points.h"
#include "player/host/root_variables.h"

namespace {

// The validator is lent a working block of kScratchBytes for one call. The kEvent values are the
// numbers PostLoadStatusEvent puts in the event's comment field; the HTTP part below adds -2 and
// -3.
enum {
  kScratchBytes = 65535,
  // Comments of the load-status event.
  kEventOpened = 0,
  kEventInvalid = -1,
};

// Writes the instance's status and the process-wide one together, so the two cannot differ after a
// change made here. Change m_loadStatus through this function, not by plain assignment.
void SetLoadStatus(int* slot, int status) {
  *slot = status;
  ClientObject::process().SetGlobalLoadStatus(status);
}

void PostLoadStatusEvent(int comment) {
  char text[128];
  // The fixed text is 62 characters and an int adds at most 11, so 128 bytes hold the longest
  // event with its terminator.
  snprintf(text, sizeof text,
           "<event type=\"WidgetLoadStatus\" value=\"loadstatus\" comment=\"%d\"/>", comment);
  ClientObject::ProcessSoftEvents(text);
}

// Reads the open file whole into a private-heap block: 1, or 0 (logged).
int ReadWhole(int fd, DorvikMem* heap, uint8_t** buffer, uint32_t* size) {
  struct stat st;
  // Only a regular file has a size that can be relied on for one allocation, so directories, pipes
  // and devices are refused. The upper limit is there because the size goes on to the engine as 32
  // bits.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > UINT32_MAX) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::LoadSwfToMem() - malloc(%ld) failed\n",
                            static_cast<long>(st.st_size));
    return 0;
  }
  const size_t length = static_cast<size_t>(st.st_size);
  // A zero-length block is still a block, and validation refuses it.
  uint8_t* data = static_cast<uint8_t*>(heap->Alloc(length ? length : 1));
  if (!data) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::LoadSwfToMem() - malloc(%ld) failed\n",
                            static_cast<long>(length));
    return 0;
  }
  size_t got = 0;
  // One read may return less than was asked for, so the loop goes on from got. An interrupted read
  // is tried again; an error or an early end of file leaves got short of length, which the next
  // test catches.
  while (got < length) {
    const ssize_t n = read(fd, data + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // On a short read the block is freed here and the outputs stay as the caller set them, so the
  // caller has no buffer to release.
  if (got != length) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::LoadSwfToMem() - read failed, %ld/%ld actual bytes read\n",
                            static_cast<long>(got), static_cast<long>(length));
    heap->Free(data);
    return 0;
  }
  *buffer = data;
  *size = static_cast<uint32_t>(length);
  return 1;
}

}  // namespace

// Returns 1 when the movie was handed over or its asynchronous fetch has begun, and -1 on failure.
// A null path means the file name of the settings.
int ClientObject::OpenSWFFile(const char* path) {
  if (!path && m_settings) path = m_settings->fileName;
  char* url = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  if (!LoadSwfToMem(path, &url, &buffer, &size)) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::OpenSWFFile(): cannot open swf file %s\n",
                            path ? path : "(null)");
    // A local file that cannot be opened fails after its URL was already copied, so the URL may
    // need freeing even though the load gave no buffer.
    if (url) heap()->Free(url);
    size_t length = 0;
    const uint8_t* movie = MissingFileMovie(&length);
    const WideText fnf(kMissingFileMovieUrl);
    CallEI_SetSWFBuffer(m_mmobj, fnf.record(), movie, static_cast<uint32_t>(length), 0, 0, 1);
    return -1;
  }
  // An asynchronous fetch returns success with url and buffer still null, as the request has only
  // been started. Validation is then left to WidgetLoadPump. A local path has cleared the flag by
  // now and goes on below.
  if (m_settings && m_settings->asynchronousLoad && m_loadStatus < kLoadHandedOver) return 1;
  const int result = SWFValidateCommon(url, buffer, size);
  heap()->Free(buffer);
  heap()->Free(url);
  return result;
}

// On success the caller owns *url and *buffer, both from heap(); after a failure *buffer is null
// but *url may be set. The call also changes m_loadStatus and, for a local path, the
// asynchronousLoad setting, which matters when it is used for a library and not the root movie.
int ClientObject::LoadSwfToMem(const char* path, char** url, uint8_t** buffer, uint32_t* size) {
  *url = nullptr;
  *buffer = nullptr;
  *size = 0;
  if (!path) {
    SetLoadStatus(&m_loadStatus, kLoadFailed);
    return 0;
  }
  if (IsRemoteMoviePath(path)) return LoadSwfToMemFromURL(path, url, buffer, size);

  // A local file is read completely within this call. Clearing the flag makes OpenSWFFile validate
  // at once and gives WidgetLoadPump nothing to do.
  if (m_settings) m_settings->asynchronousLoad = false;
  SetLoadStatus(&m_loadStatus, kLoadFetching);
  char text[kLocalMovieUrlMax + 1];
  const char* file = nullptr;
  // A URL too long to hold would name another file: refused, not cut.
  if (!LocalMovieUrl(path, text, sizeof text, &file)) {
    SetLoadStatus(&m_loadStatus, kLoadFailed);
    return 0;
  }
  *url = heap()->Strdup(text);
  // A device path (a slave's movie is named by the master's movie) is
  // opened inside the root where it was checked; a relative one is the
  // current folder's, as given on the command line.
  DevicePathBuffer resolved;
  // Only a relative path goes through Resolve. If that gives null, the descriptor becomes -1 and
  // the failure takes the same exit as a failed open.
  const char* where = file[0] == '/' ? nullptr : resolved.Resolve(file);
  const int fd = file[0] == '/' ? OpenConfined(file, O_RDONLY | O_NOCTTY, 0, "ClientObject::LoadSwfToMem()")
                 : where     ? open(where, O_RDONLY | O_CLOEXEC)
                             : -1;
  if (fd < 0) {
    SetLoadStatus(&m_loadStatus, kLoadFailed);
    return 0;
  }
  const int read_ok = ReadWhole(fd, heap(), buffer, size);
  // The descriptor is closed before the result is looked at, so success and failure both release
  // it.
  close(fd);
  if (!read_ok) SetLoadStatus(&m_loadStatus, kLoadFailed);
  return read_ok;
}

// Takes the data from read to handed over, for a direct load and for WidgetLoadPump alike. Returns
// 1 or -1 and frees neither url nor buffer, which stay with the caller. Each failure sets its
// status before posting the event, so whoever handles the event finds the new status.
int ClientObject::SWFValidateCommon(const char* url, const uint8_t* buffer, uint32_t size) {
  SetLoadStatus(&m_loadStatus, kLoadDataRead);
  void* scratch = heap()->Alloc(kScratchBytes);
  if (!scratch) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "ClientObject::SWFValidateCommon() failed malloc for %u bytes\n",
                            static_cast<unsigned>(kScratchBytes));
    SetLoadStatus(&m_loadStatus, kLoadInvalid);
    PostLoadStatusEvent(kEventInvalid);
    return -1;
  }
  // Zero alone means a refused movie; other results pass. The scratch block serves just this call
  // and goes back to the heap before the result is judged.
  const int valid = EI_ValidateSWF(buffer, size, scratch, kScratchBytes);
  heap()->Free(scratch);
  DorvikDebug::Print("ClientObject::SWFValidateCommon(url=%s,size=%d) validate result %d\n",
                     url ? url : "", static_cast<int>(size), valid);
  if (valid == 0) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::SWFValidateCommon() - validation failed, bad movie!\n");
    SetLoadStatus(&m_loadStatus, kLoadInvalid);
    PostLoadStatusEvent(kEventInvalid);
    return -1;
  }
  const WideText text(url);
  if (CallEI_SetSWFBuffer(m_mmobj, text.record(), buffer, size, 0, 1, 1) == 0) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::SWFValidateCommon(): failed to set SWF buffer\n");
    SetLoadStatus(&m_loadStatus, kLoadRefused);
    PostLoadStatusEvent(kEventInvalid);
    return -1;
  }
  // Set before the libraries are read, because this is the status saved below and put back after
  // them.
  SetLoadStatus(&m_loadStatus, kLoadHandedOver);

  // The process-wide list comes first, then the instance's own. A null list is simply walked zero
  // times.
  PreloadEntry* const lists[] = {ClientSettings::GlobalPreloads(),
                                 m_settings ? m_settings->preloads : nullptr};
  int total = 0;
  for (PreloadEntry* list : lists)
    for (PreloadEntry* e = list; e; e = e->next) ++total;
  // Counting first lets a movie without libraries leave here, with its status and settings
  // untouched.
  if (total == 0) return 1;

  DorvikDebug::Print("ClientObject::Initialize() - preloading %d class libraries\n", total);
  // Reading a library must not change how the root movie's load went.
  const int root_status = m_loadStatus;
  // A local library clears this flag and sets the status to kLoadFetching, or kLoadFailed if it
  // cannot be opened. Both values are therefore saved before the loop and restored after it.
  const bool root_async = m_settings && m_settings->asynchronousLoad;
  int loaded = 0;
  for (PreloadEntry* list : lists) {
    for (PreloadEntry* e = list; e; e = e->next) {
      char* library_url = nullptr;
      uint8_t* data = nullptr;
      uint32_t length = 0;
      // A library that cannot be read is logged and skipped. It does not fail the root movie: the
      // function still returns 1.
      if (!LoadSwfToMem(e->name, &library_url, &data, &length)) {
        DorvikDebug::Print("ClientObject::Initialize() - failed to preload %s\n",
                           e->name ? e->name : "");
        if (library_url) heap()->Free(library_url);
        continue;
      }
      const int set = CallEI_SetPreInstalledASClass(m_mmobj, data, length);
      if (set != 1) {
        DorvikDebug::Print(
            "ClientObject::Initialize() - EI_SetPreInstalledASClass(%08lx,%u) failed, return %d\n",
            reinterpret_cast<unsigned long>(data), static_cast<unsigned>(length), set);
      } else {
        ++loaded;
      }
      heap()->Free(data);
      heap()->Free(library_url);
    }
  }
  // Restoring through SetLoadStatus also corrects the process-wide status, which the library loads
  // changed too.
  SetLoadStatus(&m_loadStatus, root_status);
  if (m_settings) m_settings->asynchronousLoad = root_async;
  DorvikDebug::Print("ClientObject::Initialize() successfully loaded %d preinstalled libraries\n",
                     loaded);
  return 1;
}

void ClientObject::SetVariables() {
  if (!m_settings) return;
  SetVariables(m_settings->argument_count, m_settings->argumentNames, m_settings->argumentValues);
}

// The variables are written into the root movie, so this works only once a movie has been handed
// over; before that the call is logged and dropped. names and values are parallel arrays of count
// entries. An entry with a null name is skipped, while a null value is passed on.
void ClientObject::SetVariables(int count, char** names, char** values) {
  if (!m_mmobj || !HasRootMovie(m_mmobj)) {
    DorvikDebug::Print("ClientObject::SetVariables() can't find player 0x%lx\n",
                       reinterpret_cast<unsigned long>(m_mmobj));
    return;
  }
  if (!names || !values) return;
  for (int i = 0; i < count; ++i) {
    if (names[i]) WriteRootVariable(m_mmobj, names[i], values[i]);
  }
}

// Only the master may change the arrangement; a call on another instance changes nothing. An
// unknown or null mode keeps the current m_screenMode, though both displays are still redrawn.
void ClientObject::DoScreenMode(const char* mode) {
  DorvikDebug::Print("ClientObject::DoScreenMode() setting screen mode to %s\n", mode ? mode : "");
  if (!IsMaster()) {
    DorvikDebug::Print("ClientObject::DoScreenMode() insufficient privileges\n");
    return;
  }
  if (!mode) mode = "";
  if (strcmp(mode, "blank") == 0) {
    m_screenMode = kScreenBlank;
  } else if (strcmp(mode, "fullscreen") == 0) {
    m_screenMode = kScreenFull;
  } else if (strcmp(mode, "ring") == 0) {
    m_screenMode = kScreenRing;
  } else if (strcmp(mode, "overlay") == 0) {
    // Where the overlay covers the full screen anyway, the mode is stored as kScreenFull, so later
    // readers of m_screenMode see fullscreen and not overlay.
    if (OverlayIsFullscreen()) {
      DorvikDebug::Print("ClientObject::%s() - redirecting %s to fullscreen\n", "DoScreenMode",
                         mode);
      m_screenMode = kScreenFull;
    } else {
      m_screenMode = kScreenOverlay;
    }
  } else {
    DorvikDebug::Print("ClientObject::DoScreenMode() unknown screen mode %s\n", mode);
  }
  // Both engines repaint their whole screen for the new arrangement.
  if (m_display) m_display->Redraw();
  ClientObject* slave = GetSlave();
  if (slave && slave->m_display) slave->m_display->Redraw();
}

// ---- Movies over HTTP ----
//
// The synchronous fetch waits for its request (start-up cannot go on
// without the movie), but it waits on the transfers' sockets rather than
// spinning. An asynchronous one keeps the request in the instance; the main
// loop's WidgetLoadPump drives it to its end.

namespace {

enum {
  kEventHttpFailed = -2,
  kEventTimedOut = -3,
  // The request id the engine's stream-location reports carry.
  kMovieStreamId = 1,
  // The wait passed to WaitForActivity on each round of the synchronous fetch. It is kept short so
  // that the deadline and a quit request are looked at often.
  kWaitMs = 10,
};

// Closes the request (complete or not), gives back its cache reference and
// destroys it.
void EndRequest(HTTPObject* http, bool complete, bool cancel) {
  // Cancel abandons the request, while Close is told whether the whole body was read. The object
  // is destroyed at the end, so a caller must take the status code and the data before calling
  // this.
  if (cancel) http->Cancel();
  else http->Close(complete);
  http->ReleaseCacheRef();
  HTTPObject::DestroyHTTPObject(http);
}

}  // namespace

// In asynchronous mode this starts the request, stores it in the instance and returns 1 with all
// outputs empty. Otherwise it blocks until the body is read, the time runs out or the process is
// quitting, and sets the buffer and size only for a complete body.
int ClientObject::LoadSwfToMemFromURL(const char* url, char** out_url, uint8_t** buffer,
                                      uint32_t* size) {
  *out_url = nullptr;
  *buffer = nullptr;
  *size = 0;
  const bool async = m_settings && m_settings->asynchronousLoad;
  const int timeout = m_settings ? m_settings->widgetLoadTimeout : 0;
  char shown[1024];
  DorvikDebug::Print(
      "ClientObject::LoadSwfToMemFromURL(%s) - instantiating http object, async=%c, timeout = %d sec\n",
      HTTPLogURL(url, shown, sizeof shown), async ? 'Y' : 'N', timeout);
  SetLoadStatus(&m_loadStatus, kLoadFetching);

  HTTPObject* http = HTTPObject::CreateHTTPObject(m_mmobj, url, HTTPObject::kGet, nullptr, 0);
  // A request that is closed from the start cannot run. It has no cache object yet, so it is
  // destroyed directly and not through EndRequest.
  if (!http || http->IsClosed()) {
    if (http) HTTPObject::DestroyHTTPObject(http);
    SetLoadStatus(&m_loadStatus, kLoadFailed);
    return 0;
  }
  // Measured on the monotonic clock: the wall clock may be set meanwhile.
  const int64_t start = MonotonicMillis();
  // The cast comes before the multiplication so that a long timeout cannot overflow an int:
  // 3,000,000 seconds are 3,000,000,000 ms, above the 32-bit limit of 2,147,483,647.
  const int64_t deadline = start + static_cast<int64_t>(timeout) * 1000;
  // The global cache instance taken here must be released once on every way out: right away in the
  // asynchronous branch, at the end of the function otherwise.
  HTTPCacheObject* cache = m_cache ? HTTPCacheObject::GetGlobalInstance() : nullptr;
  http->SetCacheObject(cache);
  // Its body is read once whole, into the instance's heap: it cannot wait
  // for the reader, and nothing larger than that heap could be kept.
  http->ReadWhenWhole(heap() && heap()->size() < UINT32_MAX ? static_cast<uint32_t>(heap()->size()) : UINT32_MAX);
  http->setStreamId(kMovieStreamId);
  http->AddHeader("User-Agent", HTTPObject::kUserAgent);
  http->AddHeader("Pragma", "Dorvik");
  http->AddHeader("Connection", "close");
  http->Begin();

  if (async) {
    if (cache) HTTPCacheObject::ReleaseGlobalInstance();
    if (m_asyncURL) DV_FREE(m_asyncURL);
    // The pump needs the URL in later calls, so the instance keeps its own copy. It comes from
    // DorvikMem::strdup and not from heap(), and is released with DV_FREE.
    m_asyncURL = DorvikMem::strdup(url);
    m_asyncHttp = http;
    m_loadStart = start;
    m_loadDeadline = deadline;
    // State 1 means a request is in flight and owned by m_asyncHttp; WidgetLoadPump moves it to 2
    // when it takes the finished request over.
    m_asyncState = 1;
    return 1;
  }

  *out_url = heap()->Strdup(url);
  // Step returns false once the request has nothing more to do. A timeout or a quit request also
  // ends the loop, and the code below then judges the request by its status code and the bytes it
  // has.
  while (http->Step() && !s_process.QuitRequested()) {
    const int64_t now = MonotonicMillis();
    HTTPObject::GlobalPump();
    if (now > deadline) {
      DorvikDebug::Print("ClientObject::LoadSwfToMemFromURL(): http request timed out!\n");
      SetLoadStatus(&m_loadStatus, kLoadTimedOut);
      PostLoadStatusEvent(kEventTimedOut);
      break;
    }
    HTTPCurlObject::WaitForActivity(kWaitMs);
  }
  int result = 0;
  // Tested before the byte count, because an error answer can carry a body: a 404 with a 500-byte
  // page must not be taken for a movie.
  if (http->statusCode() >= 400) {
    DorvikDebug::Print("ClientObject::LoadSwfToMemFromURL(): http request failed, status = %d\n",
                       http->statusCode());
    SetLoadStatus(&m_loadStatus, kLoadFailed);
    EndRequest(http, false, true);
    PostLoadStatusEvent(kEventHttpFailed);
  } else if (const uint32_t n = http->BytesAvailable()) {
    DorvikDebug::Print("ClientObject::LoadSwfToMemFromURL() got %lu bytes\n", static_cast<unsigned long>(n));
    uint8_t* data = static_cast<uint8_t*>(heap()->Alloc(n));
    if (!data) {
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::LoadSwfToMemFromURL() failed malloc for %u bytes\n", n);
      SetLoadStatus(&m_loadStatus, kLoadFailed);
      EndRequest(http, false, true);
      PostLoadStatusEvent(kEventInvalid);
    } else {
      uint32_t got = 0;
      // ReadData may give only part of the body. With n = 5000 and a first read of 3000, the
      // request is stepped and the second read asks for the remaining 2000 at data + 3000. If the
      // request ends first, got stays below n.
      while (got < n) {
        got += http->ReadData(data + got, n - got);
        if (got >= n || !http->Step()) break;
        if (MonotonicMillis() > deadline) {
          DorvikDebug::Print("ClientObject::LoadSwfToMemFromURL() timed out after reading %lu of %lu bytes\n",
                             static_cast<unsigned long>(got), static_cast<unsigned long>(n));
          SetLoadStatus(&m_loadStatus, kLoadTimedOut);
          PostLoadStatusEvent(kEventTimedOut);
          break;
        }
        HTTPObject::GlobalPump();
      }
      EndRequest(http, got == n, false);
      // Part of a movie is of no use, so an incomplete body is freed and reported as a failure,
      // with *buffer left null.
      if (got < n) {
        DorvikDebug::PrintLevel(kDebugError,
                                "ClientObject::LoadSwfToMemFromURL() failed to read %lu bytes, only %lu read\n",
                                static_cast<unsigned long>(n), static_cast<unsigned long>(got));
        SetLoadStatus(&m_loadStatus, kLoadFailed);
        PostLoadStatusEvent(kEventHttpFailed);
        heap()->Free(data);
      } else {
        DorvikDebug::Print(
            "ClientObject::LoadSwfToMemFromURL(%s) - widget opened, elapsed time=%u sec (timeout=%ds)\n",
            HTTPLogURL(url, shown, sizeof shown), static_cast<unsigned>((MonotonicMillis() - start) / 1000), timeout);
        SetLoadStatus(&m_loadStatus, kLoadDataRead);
        PostLoadStatusEvent(kEventOpened);
        *buffer = data;
        *size = n;
        result = 1;
      }
    }
  } else {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::LoadSwfToMemFromURL(%s) - fetch failed\n",
                            HTTPLogURL(url, shown, sizeof shown));
    // A status already below zero is kept, so an earlier and more exact reason is not replaced by
    // the general one.
    if (m_loadStatus >= 0) SetLoadStatus(&m_loadStatus, kLoadFailed);
    EndRequest(http, false, true);
  }
  // Each branch above has ended its request by now, so the request's own cache reference is given
  // back before this one.
  if (cache) HTTPCacheObject::ReleaseGlobalInstance();
  return result;
}

// Returns 1 while the load is still under way and 0 when there is nothing more to pump. A 0 does
// not mean success: a failed load also sets m_deletePending.
int ClientObject::WidgetLoadPump() {
  if (!m_settings || !m_settings->asynchronousLoad || m_loadStatus > 3) return 0;
  if (m_asyncState != 1 || !m_asyncHttp) return 1;
  HTTPObject* http = m_asyncHttp;
  const int64_t now = MonotonicMillis();
  // One step per call keeps the main loop running between calls. A request still active exactly at
  // the deadline is allowed to go on.
  if (http->Step() && !s_process.QuitRequested()) {
    HTTPObject::GlobalPump();
    if (now <= m_loadDeadline) return 1;
    DorvikDebug::PrintLevel(kDebugError,
                            "ClientObject::WidgetLoadPump(): http request timed out! Exceeded maximum of %ds\n",
                            static_cast<int>((m_loadDeadline - m_loadStart) / 1000));
    SetLoadStatus(&m_loadStatus, kLoadTimedOut);
    m_deletePending = true;
    return 0;
  }
  // On quit the request is left in m_asyncHttp, untouched.
  if (s_process.QuitRequested()) return 0;
  // From here the local http is the only owner, and each path below ends it with EndRequest.
  // Clearing the member first means a later pump call cannot step a destroyed request.
  m_asyncState = 2;
  m_asyncHttp = nullptr;
  const uint32_t n = http->BytesAvailable();
  DorvikDebug::Print("ClientObject::WidgetLoadPump() loaded %ld bytes\n", static_cast<long>(n));
  m_asyncSize = n;
  if (m_asyncBuffer) DV_FREE(m_asyncBuffer);
  // This block comes from DV_MALLOC, unlike the synchronous fetch's, which comes from heap(). It
  // must be released with DV_FREE.
  m_asyncBuffer = n ? DV_MALLOC(n) : nullptr;
  const char* failure = nullptr;
  // The order decides which reason is reported: an error status counts even with a body, and a
  // null buffer means a failed allocation only once n is known not to be zero.
  if (http->statusCode() >= 400) failure = "failed HTTP status code";
  else if (n == 0) failure = "data empty";
  else if (!m_asyncBuffer) failure = "failed malloc";
  if (failure) {
    if (http->statusCode() >= 400)
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::WidgetLoadPump() failed HTTP status code = %d\n",
                              http->statusCode());
    else if (n == 0)
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::WidgetLoadPump() data empty\n");
    else
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::WidgetLoadPump() failed malloc for %lu bytes\n",
                              static_cast<unsigned long>(n));
    SetLoadStatus(&m_loadStatus, kLoadFailed);
    EndRequest(http, false, true);
    if (m_asyncBuffer) DV_FREE(m_asyncBuffer);
    m_asyncBuffer = nullptr;
    m_deletePending = true;
    return 0;
  }
  uint8_t* data = static_cast<uint8_t*>(m_asyncBuffer);
  uint32_t got = 0;
  // The request has finished, so this loop only copies its body out. It stays in this call until
  // all n bytes are read or the deadline passes.
  while (got < n) {
    got += http->ReadData(data + got, n - got);
    if (got >= n) break;
    if (MonotonicMillis() > m_loadDeadline) {
      DorvikDebug::PrintLevel(kDebugError,
                              "ClientObject::WidgetLoadPump() timed out after reading %lu of %lu bytes (time limit = "
                              "%ds)\n",
                              static_cast<unsigned long>(got), static_cast<unsigned long>(n),
                              static_cast<int>((m_loadDeadline - m_loadStart) / 1000));
      break;
    }
    HTTPObject::GlobalPump();
  }
  EndRequest(http, got == n, false);
  if (got < n) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::WidgetLoadPump() failed to read %lu bytes, only %lu read\n",
                            static_cast<unsigned long>(n), static_cast<unsigned long>(got));
    SetLoadStatus(&m_loadStatus, kLoadFailed);
    m_deletePending = true;
    return 0;
  }
  char shown[1024];
  DorvikDebug::Print("ClientObject::WidgetLoadPump(%s) - widget opened, size=%lu, elapsed time=%u sec, timeout=%us\n",
                     HTTPLogURL(m_asyncURL, shown, sizeof shown), static_cast<unsigned long>(n),
                     static_cast<unsigned>((now - m_loadStart) / 1000),
                     static_cast<unsigned>((m_loadDeadline - m_loadStart) / 1000));
  SetLoadStatus(&m_loadStatus, kLoadDataRead);
  // Unlike OpenSWFFile, nothing is freed after this call: the URL and the data stay in m_asyncURL
  // and m_asyncBuffer.
  const int valid = SWFValidateCommon(m_asyncURL, data, n);
  // Runs after the handover, since variables are written into a root movie, and whatever the
  // validation result was.
  const int deferred = SetDeferredVariables();
  DorvikDebug::Print("ClientObject::WidgetLoadPump(%s) validation result %d, deferred var count = %d\n",
                     HTTPLogURL(m_asyncURL, shown, sizeof shown), valid, deferred);
  // SWFValidateCommon may have set kLoadRefused; on this path the final status is kLoadInvalid for
  // both kinds of failure.
  if (valid <= 0) {
    SetLoadStatus(&m_loadStatus, kLoadInvalid);
    m_deletePending = true;
  }
  return 0;
}
