// Transfers through libcurl's multi interface: the library's set-up, the
// easy-handle options, starting, pumping, completion, the one restart of a
// broken response, reading, cancelling and teardown.
//
// The library tells which of its sockets wait for what and when it next
// wants to be called (its socket and timer callbacks); the main loop puts
// both into its one poll, so a connect time-out or a paced transfer acts
// when the library asked, not at the loop's next wake. Pump never waits: the
// sockets that are ready now and a due timer go to the library, then every
// completion message. A transfer is judged by the
// library's result as well as its response code: one ended by an error
// (reset, time-out, an aborted callback) completes with status 0 even when a
// status line arrived, so a cut-off body never passes for a response.
//
// The library's memory stays its own (plain malloc): its resolver thread
// allocates off the main thread, and the port's heap is single-threaded.
#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/instance/loop_wait.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/transfer_budget.h"
#include "dorvik/process/si_time.h"
#include "dorvik/system_interface/wide_text.h"
#include "player/host/host_records.h"

namespace {

CURLM* s_multi = nullptr;
char* s_certFile = nullptr;
HTTPCurlObject* s_curlList = nullptr;
int s_timeout = 0;
int s_connectTimeout = 60;
int s_handleBrokenHTTP = 1;
bool s_globalInit = false;
// Set while GlobalPump steps the registry: notices wait for its end.
int s_pumpDepth = 0;

// Transfers paused for the budget, oldest first; a resume asked for inside
// the library waits for the end of the pump.
HTTPCurlObject* s_heldHead = nullptr;
HTTPCurlObject* s_heldTail = nullptr;
int s_heldCount = 0;
bool s_resumeDue = false;

int DefaultRedirectHandler(ZQ_Object* player, uint32_t request_id, const char* url) {
  return InstanceEvents::HttpRedirectNotice(player, request_id, url);
}
HTTPCurlObject::RedirectHandler s_redirectHandler = DefaultRedirectHandler;

// Redirect notices waiting for the library call that saw them to return.
struct RedirectNotice {
  ZQ_Object* player;
  uint32_t id;
  char* url;
  RedirectNotice* next;
};
RedirectNotice* s_notices = nullptr;
RedirectNotice** s_noticesTail = &s_notices;

// The easy handle of each object, in ascending handle order.
struct HandleNode {
  CURL* key;
  HTTPCurlObject* value;
  HandleNode* next;
};
HandleNode* s_handleMap = nullptr;

void MapInsert(CURL* key, HTTPCurlObject* value) {
  HandleNode** link = &s_handleMap;
  while (*link && reinterpret_cast<uintptr_t>((*link)->key) < reinterpret_cast<uintptr_t>(key))
    link = &(*link)->next;
  if (*link && (*link)->key == key) {
    DorvikDebug::Print("Error: overwriting previous value!\n");
    (*link)->value = value;
    return;
  }
  HandleNode* node = new (std::nothrow) HandleNode{key, value, *link};
  if (node) *link = node;
}

HTTPCurlObject* MapFind(CURL* key) {
  for (HandleNode* n = s_handleMap; n; n = n->next)
    if (n->key == key) return n->value;
  return nullptr;
}

void MapRemove(CURL* key) {
  for (HandleNode** link = &s_handleMap; *link; link = &(*link)->next) {
    if ((*link)->key == key) {
      HandleNode* n = *link;
      *link = n->next;
      delete n;
      return;
    }
  }
  DorvikDebug::Print("ccmap<>::Remove() failed to find specified key\n");
}

// The library's sockets and what each waits for (its socket callback),
// and the time it next wants to be called (its timer callback).
struct CurlSockets {
  pollfd* table = nullptr;
  int count = 0;
  int capacity = 0;
  // Pump's copy of the table: the library changes the table while it acts.
  pollfd* ready = nullptr;
  int readyCapacity = 0;
  bool timerSet = false;
  uint32_t timerDue = 0;
  int running = 0;
  // Set while the library acts (its callbacks run inside).
  int inLibrary = 0;
};
CurlSockets s_sockets;

bool GrowTo(pollfd** array, int* capacity, int wanted) {
  if (wanted <= *capacity) return true;
  int grown = *capacity ? *capacity * 2 : 16;
  while (grown < wanted) grown *= 2;
  void* p = DV_REALLOC(*array, sizeof(pollfd) * static_cast<size_t>(grown));
  if (!p) return false;
  *array = static_cast<pollfd*>(p);
  *capacity = grown;
  return true;
}

int SocketCallback(CURL*, curl_socket_t fd, int what, void*, void*) {
  CurlSockets& t = s_sockets;
  int at = 0;
  while (at < t.count && t.table[at].fd != fd) ++at;
  if (what == CURL_POLL_REMOVE) {
    if (at < t.count) t.table[at] = t.table[--t.count];
    return 0;
  }
  short events = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
  if (at == t.count) {
    // Without room the socket is still served by Pump's check at each step.
    if (!GrowTo(&t.table, &t.capacity, t.count + 1)) {
      DorvikDebug::PrintLevel(kDebugError, "HTTPCurlObject: no memory to wait for socket %d\n", fd);
      return 0;
    }
    ++t.count;
  }
  t.table[at] = pollfd{fd, events, 0};
  return 0;
}

int TimerCallback(CURLM*, long timeout_ms, void*) {
  if (timeout_ms < 0) {
    s_sockets.timerSet = false;
    return 0;
  }
  if (timeout_ms > 0x3FFFFFFF) timeout_ms = 0x3FFFFFFF;
  // With the verbose progress log, when the library wants to act next (a
  // paced transfer's next read, a time-out).
  if (HTTPObject::GlobalOptions() & HTTPObject::kOptVerboseProgressLog)
    DorvikDebug::Print("HTTPCurlObject timer due in %ld ms\n", timeout_ms);
  s_sockets.timerSet = true;
  s_sockets.timerDue = SI_GetRawTime() + static_cast<uint32_t>(timeout_ms);
  return 0;
}

// Hands the library what is ready on its sockets now and its timer when
// due; never waits.
void ActOnSockets() {
  CurlSockets& t = s_sockets;
  // One round a call, as one perform was: a time the library sets to now
  // while it acts (more to read than one round takes) waits for the next.
  const bool timer_due = t.timerSet && MillisUntil(SI_GetRawTime(), t.timerDue) <= 0;
  if (t.count > 0 && GrowTo(&t.ready, &t.readyCapacity, t.count)) {
    const int n = t.count;
    memcpy(t.ready, t.table, sizeof(pollfd) * static_cast<size_t>(n));
    int ready;
    do {
      ready = poll(t.ready, static_cast<nfds_t>(n), 0);
    } while (ready < 0 && errno == EINTR);
    for (int i = 0; ready > 0 && i < n; ++i) {
      const short r = t.ready[i].revents;
      if (!r) continue;
      --ready;
      int mask = 0;
      if (r & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
      if (r & POLLOUT) mask |= CURL_CSELECT_OUT;
      if (r & (POLLERR | POLLNVAL)) mask |= CURL_CSELECT_ERR;
      ++t.inLibrary;
      curl_multi_socket_action(s_multi, t.ready[i].fd, mask, &t.running);
      --t.inLibrary;
    }
  }
  if (timer_due && t.timerSet) {
    t.timerSet = false;
    // With the verbose progress log, which wake acted on the library's time:
    // what it sets while acting is its next time, not this one.
    if (HTTPObject::GlobalOptions() & HTTPObject::kOptVerboseProgressLog)
      DorvikDebug::Print("HTTPCurlObject timer acts\n");
    ++t.inLibrary;
    curl_multi_socket_action(s_multi, CURL_SOCKET_TIMEOUT, 0, &t.running);
    --t.inLibrary;
  }
}

constexpr const char kErrorGuardStart[] = "__initialized__";
constexpr const char kErrorGuardEnd[] = "<end>";

}  // namespace

// ---- Process-wide ----

void HTTPCurlObject::CurlGlobalInit(const char* cert_file, int use_ssl) {
  if (use_ssl)
    DorvikDebug::Print("HTTPCurlObject::CurlGlobalInit(%s,%s) - enabling SSL\n",
                       cert_file ? cert_file : "(null)", "true");
  const CURLcode rc = curl_global_init(use_ssl ? CURL_GLOBAL_ALL : CURL_GLOBAL_NOTHING);
  if (rc != CURLE_OK) {
    DorvikDebug::PrintLevel(kDebugError,
                            "HTTPCurlObject::CurlGlobalInit() FATAL ERROR: global init failed, return "
                            "value %d\n",
                            static_cast<int>(rc));
    ClientObject::RequestExit(false);
    return;
  }
  s_globalInit = true;
  DV_FREE(s_certFile);
  s_certFile = cert_file ? DorvikMem::strdup(cert_file) : nullptr;
}

void HTTPCurlObject::CurlGlobalCleanup() {
  DorvikDebug::Print("HTTPCurlObject::CurlGlobalCleanup()\n");
  if (s_globalInit) curl_global_cleanup();
  s_globalInit = false;
  DV_FREE(s_certFile);
  s_certFile = nullptr;
}

int HTTPCurlObject::CurlMultiInit() {
  if (!s_multi) {
    s_multi = curl_multi_init();
    if (s_multi) {
      curl_multi_setopt(s_multi, CURLMOPT_SOCKETFUNCTION, &SocketCallback);
      curl_multi_setopt(s_multi, CURLMOPT_TIMERFUNCTION, &TimerCallback);
    }
    DorvikDebug::Print("HTTPCurlObject::CurlMultiInit() returned handle %08lx, HTTPObject::g_globalOptions=%x\n",
                       reinterpret_cast<unsigned long>(s_multi), g_globalOptions);
  }
  return s_multi != nullptr;
}

void HTTPCurlObject::CurlMultiCleanup(int free_singles) {
  if (!s_multi) return;
  DorvikDebug::Print("HTTPCurlObject::CurlMultiCleanup(freeSingles=%c)\n", free_singles ? 'Y' : 'N');
  int removed = 0;
  if (free_singles) {
    while (s_curlList) {
      DestroyHTTPObject(s_curlList);
      ++removed;
    }
  }
  DorvikDebug::Print("HTTPCurlObject::CurlMultiCleanup(%s) removed %d\n", free_singles ? "true" : "false",
                     removed);
  curl_multi_cleanup(s_multi);
  s_multi = nullptr;
  DV_FREE(s_sockets.table);
  DV_FREE(s_sockets.ready);
  s_sockets = CurlSockets();
}

bool HTTPCurlObject::UseLibcurl() { return (g_globalOptions & kOptUseLibcurl) != 0; }

void HTTPCurlObject::SetTransferOptions(int timeout, int connect_timeout, int handle_broken_http) {
  s_timeout = timeout < 0 ? 0 : timeout;
  s_connectTimeout = connect_timeout < 0 ? 0 : connect_timeout;
  s_handleBrokenHTTP = handle_broken_http;
}

int HTTPCurlObject::Timeout() { return s_timeout; }
int HTTPCurlObject::ConnectTimeout() { return s_connectTimeout; }
void HTTPCurlObject::SetTimeout(int seconds) { s_timeout = seconds < 0 ? 0 : seconds; }
void HTTPCurlObject::SetConnectTimeout(int seconds) {
  s_connectTimeout = seconds < 0 ? 0 : seconds;
}

int HTTPCurlObject::HeldTransfers() { return s_heldCount; }

void HTTPCurlObject::HoldBack() {
  if (heldBack_) return;
  heldBack_ = true;
  prevHeld_ = s_heldTail;
  nextHeld_ = nullptr;
  if (s_heldTail) {
    s_heldTail->nextHeld_ = this;
  } else {
    s_heldHead = this;
  }
  s_heldTail = this;
  ++s_heldCount;
  if (g_globalOptions & kOptProgressLog)
    DorvikDebug::Print("HTTPCurlObject::ReceiveData(id=%u) held back with %lu bytes unread: the transfers hold %lu "
                       "of %lu bytes\n",
                       id_, static_cast<unsigned long>(Unread()), static_cast<unsigned long>(TransferBudget::Held()),
                       static_cast<unsigned long>(TransferBudget::Limit()));
}

void HTTPCurlObject::Unhold() {
  if (!heldBack_) return;
  heldBack_ = false;
  if (prevHeld_) {
    prevHeld_->nextHeld_ = nextHeld_;
  } else {
    s_heldHead = nextHeld_;
  }
  if (nextHeld_) {
    nextHeld_->prevHeld_ = prevHeld_;
  } else {
    s_heldTail = prevHeld_;
  }
  prevHeld_ = nextHeld_ = nullptr;
  --s_heldCount;
}

void HTTPCurlObject::Resume() {
  Unhold();
  if (!easy_ || !added_) return;
  if (g_globalOptions & kOptVerboseProgressLog)
    DorvikDebug::Print("HTTPCurlObject(id=%u) resumed with %lu bytes unread\n", id_,
                       static_cast<unsigned long>(Unread()));
  // The library gives the chunk it kept at once, and may hold it back
  // again; no other library call may come from inside.
  ++s_sockets.inLibrary;
  curl_easy_pause(easy_, CURLPAUSE_CONT);
  --s_sockets.inLibrary;
}

void HTTPCurlObject::ResumeHeldTransfers() {
  if (s_sockets.inLibrary) {
    s_resumeDue = true;
    return;
  }
  s_resumeDue = false;
  // Each at most once a call: one held back again went to the end.
  for (int left = s_heldCount; left > 0 && s_heldHead; --left) {
    HTTPCurlObject* o = s_heldHead;
    if (o->Unread() != 0 && TransferBudget::Room() < kResumeRoom) break;
    o->Resume();
  }
}

int HTTPCurlObject::LiveObjects() {
  int n = 0;
  for (HTTPCurlObject* o = s_curlList; o; o = o->nextCurl_) ++n;
  return n;
}

void HTTPCurlObject::SetRedirectHandler(RedirectHandler handler) {
  s_redirectHandler = handler ? handler : DefaultRedirectHandler;
}

void HTTPCurlObject::QueueRedirectNotice(const char* url) {
  RedirectNotice* n = new (std::nothrow) RedirectNotice{player_, id_, DorvikMem::strdup(url), nullptr};
  if (!n) return;
  *s_noticesTail = n;
  s_noticesTail = &n->next;
}

void HTTPCurlObject::DeliverRedirectNotices() {
  // Handlers may run script that starts requests (and redirects): take the
  // list first.
  while (RedirectNotice* n = s_notices) {
    s_notices = n->next;
    if (!s_notices) s_noticesTail = &s_notices;
    if (n->url) s_redirectHandler(n->player, n->id, n->url);
    DV_FREE(n->url);
    delete n;
  }
}

int HTTPCurlObject::Pump() {
  if (!s_multi) return 0;
  ++s_pumpDepth;
  fflush(DorvikDebug::LogStream());
  ActOnSockets();
  const int running = s_sockets.running;
  fflush(DorvikDebug::LogStream());
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(s_multi, &left)) {
    CURL* easy = msg->easy_handle;
    HTTPCurlObject* object = MapFind(easy);
    if (msg->msg != CURLMSG_DONE) {
      DorvikDebug::Print("HTTPCurlObject::Pump(): unknown msg %d on %lx - error %s\n", static_cast<int>(msg->msg),
                         reinterpret_cast<unsigned long>(easy),
                         object && object->errorBuffer_ ? object->errorBuffer_ : "???");
      continue;
    }
    if (!object) {
      DorvikDebug::Print("HTTPCurlObject::Pump() unable to find object from handle %lx\n",
                         reinterpret_cast<unsigned long>(easy));
      continue;
    }
    const CURLcode result = msg->data.result;
    long code = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = 0;
    // The message is not touched again: the object may restart and drop
    // its handle.
    object->Completed(code, static_cast<int>(result));
  }
  --s_pumpDepth;
  if (s_resumeDue || s_heldHead) ResumeHeldTransfers();
  if (s_pumpDepth == 0) DeliverRedirectNotices();
  return running;
}

void HTTPCurlObject::WaitForActivity(int ms) {
  if (!s_multi) return;
  CurlSockets& t = s_sockets;
  const int32_t due = MillisToDue(SI_GetRawTime());
  if (due >= 0 && due < ms) ms = due;
  if (ms <= 0) return;
  if (t.count == 0 || !GrowTo(&t.ready, &t.readyCapacity, t.count)) {
    poll(nullptr, 0, ms);
    return;
  }
  memcpy(t.ready, t.table, sizeof(pollfd) * static_cast<size_t>(t.count));
  poll(t.ready, static_cast<nfds_t>(t.count), ms);
}

int HTTPCurlObject::AddWaitDescriptors(pollfd* set, int room) {
  if (!s_multi) return 0;
  const int n = s_sockets.count < room ? s_sockets.count : room;
  if (n > 0) memcpy(set, s_sockets.table, sizeof(pollfd) * static_cast<size_t>(n));
  return n;
}

int32_t HTTPCurlObject::MillisToDue(uint32_t now) {
  if (!s_multi || !s_sockets.timerSet) return -1;
  const int32_t left = MillisUntil(now, s_sockets.timerDue);
  return left > 0 ? left : 0;
}

void HTTPObject::GlobalPump() {
  ++s_pumpDepth;
  // Objects made before a change of bit 0 may still be transfers of the
  // library: they are always driven.
  HTTPCurlObject::Pump();
  for (HTTPObject* o = s_registry; o; o = o->next_) o->Step();
  --s_pumpDepth;
  if (s_pumpDepth == 0) HTTPCurlObject::DeliverRedirectNotices();
}

// ---- One request ----

HTTPCurlObject::HTTPCurlObject(ZQ_Object* player, const char* scheme, const char* host, int port,
                               const char* path, int method, const void* post_data,
                               uint32_t post_length)
    : HTTPObject(player, scheme, host, port, path, method, post_data, post_length),
      easy_(nullptr),
      requestHeaders_(nullptr),
      errorBuffer_(nullptr),
      added_(false),
      removedAfterCompletion_(false),
      endOfHeadersSeen_(false),
      contentLength_(0),
      lengthSuspect_(false),
      headerBytes_(0),
      finalLocation_(nullptr),
      finalLocationPassed_(false),
      restartCount_(0),
      nextCurl_(nullptr),
      readOffset_(0),
      completionStatus_(0),
      redirectSeen_(false),
      transferEncoded_(false),
      lfOnlyNoted_(false),
      restartState_(0),
      capacity_(0),
      rebuildPlanned_(false),
      errorLogged_(false),
      lastLoggedState_(-1),
      lastAvailable_(0),
      lastTotal_(0) {
  CurlCommonInit();
}

HTTPCurlObject::~HTTPCurlObject() { Remove(); }

void HTTPCurlObject::CurlCommonInit() {
  type_ = kCurlObject;
  easy_ = curl_easy_init();
  redirectSeen_ = false;
  locationPending_ = false;
  transferEncoded_ = false;
  lfOnlyNoted_ = false;
  restartState_ = 0;
  errorBuffer_ = nullptr;
  if (!easy_) {
    DorvikDebug::Print("HTTPCurlObject::CurlCommonInit(id=%u) - curl_easy_init() failed!\n", id_);
    return;
  }
  nextCurl_ = s_curlList;
  s_curlList = this;
  MapInsert(easy_, this);

  errorBuffer_ = static_cast<char*>(DV_MALLOC(kErrorBufferSize));
  if (errorBuffer_) {
    memset(errorBuffer_, 0, kErrorBufferSize);
    memcpy(errorBuffer_ + 1, kErrorGuardStart, sizeof kErrorGuardStart - 1);
    memcpy(errorBuffer_ + kErrorBufferSize - 5, kErrorGuardEnd, 5);
  }
  finalLocation_ = nullptr;
  finalLocationPassed_ = false;
  added_ = false;
  removedAfterCompletion_ = false;
  endOfHeadersSeen_ = false;
  contentLength_ = 0;
  lengthSuspect_ = false;
  headerBytes_ = 0;
  readOffset_ = 0;
  requestHeaders_ = nullptr;

  curl_easy_setopt(easy_, CURLOPT_VERBOSE, (g_globalOptions & kOptLibcurlVerbose) ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(easy_, CURLOPT_HEADER, 0L);
  if (errorBuffer_) curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HTTPCurlObject::gReceiveData);
  curl_easy_setopt(easy_, CURLOPT_WRITEHEADER, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HTTPCurlObject::gReceiveHeader);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 50L);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT, static_cast<long>(s_timeout));
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s_connectTimeout));
  // A server that accepts and then sends nothing would hold the transfer
  // (and its load's slot) for good: less than a byte a second for the
  // stall time ends it as failed.
  if (StallTimeout() > 0) {
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallTimeout()));
  }
  // The one list the player was given is the whole trust: no system folder
  // besides it.
  curl_easy_setopt(easy_, CURLOPT_CAINFO, s_certFile);
  curl_easy_setopt(easy_, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_SESSIONID_CACHE, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  // The resolver runs in its own thread; no signals for time-outs.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
}

void HTTPCurlObject::Remove() {
  Unhold();
  HTTPCurlObject** link = &s_curlList;
  while (*link && *link != this) link = &(*link)->nextCurl_;
  if (*link) {
    *link = nextCurl_;
  } else if (easy_) {
    DorvikDebug::Print("HTTPCurlObject::Remove(id=%u) - failed to find entry in list\n", id_);
  }
  nextCurl_ = nullptr;
  if (easy_) {
    MapRemove(easy_);
    // A handle still attached would be left in the multi handle's lists.
    if (added_ && s_multi) curl_multi_remove_handle(s_multi, easy_);
    added_ = false;
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  DV_FREE(errorBuffer_);
  errorBuffer_ = nullptr;
  curl_slist_free_all(requestHeaders_);
  requestHeaders_ = nullptr;
  DV_FREE(finalLocation_);
  finalLocation_ = nullptr;
  FreePieces();
  s_resumeDue = true;
}

void HTTPCurlObject::FreePieces() {
  while (ReceivePiece* p = firstPiece_) {
    firstPiece_ = p->next;
    DV_FREE(p);
  }
  lastPiece_ = nullptr;
  buffered_ = 0;
  capacity_ = 0;
  readOffset_ = 0;
  readSinceEmpty_ = 0;
  CountReceiveBuffer(0);
}

void HTTPCurlObject::SetRequestHeaders() {
  curl_slist_free_all(requestHeaders_);
  requestHeaders_ = nullptr;
  char line[2048];
  if (postLength_) {
    snprintf(line, sizeof line, "Content-Length: %u", postLength_);
    requestHeaders_ = curl_slist_append(requestHeaders_, line);
    requestHeaders_ = curl_slist_append(requestHeaders_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, postData_);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(postLength_));
  }
  for (int i = 0; i < outgoing_.count(); ++i) {
    snprintf(line, sizeof line, "%s: %s", outgoing_.Name(i), outgoing_.Value(i));
    if (curl_slist* grown = curl_slist_append(requestHeaders_, line)) requestHeaders_ = grown;
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, requestHeaders_);
}

bool HTTPCurlObject::Begin() {
  if (cached_) return HTTPObject::Begin();
  completionStatus_ = 0;
  readOffset_ = 0;
  return true;
}

void HTTPCurlObject::Attach() {
  const bool log = (g_globalOptions & kOptProgressLog) != 0;
  if (CheckCacheability()) {
    if (log)
      DorvikDebug::Print("HTTPCurlObject::Step(id=%d) reading from cache entry %d\n", id_, CacheEntryId());
    return;
  }
  if (log)
    DorvikDebug::Print("HTTPCurlObject::Step(id=%d) capture=%c cached=%c cacheable=%c cache entry %d\n", id_,
                       Capturing() ? 'Y' : 'N', cached_ ? 'Y' : 'N', cacheable_ ? 'Y' : 'N',
                       CacheEntryId());
  state_ = kTransferring;
  SetNetworkRequestStatus(kNetStarted);
  char shown[1024];
  if (!urlValid_ || !url_) {
    // Control bytes in a URL could split the request line: never sent.
    DorvikDebug::PrintLevel(kDebugError, "HTTPCurlObject(id=%d) refusing url with control bytes: %s\n", id_,
                            HTTPLogURL(url_, shown, sizeof shown));
    removedAfterCompletion_ = true;
    SetCompletionStatus(0);
    state_ = kFinished;
    SetNetworkRequestStatus(kNetFailed);
    return;
  }
  SetRequestHeaders();
  LaunderInvalidChars();
  curl_easy_setopt(easy_, CURLOPT_URL, url_);
  if (log) DorvikDebug::Print("HTTPCurlObject(id=%d) set url=%s\n", id_, HTTPLogURL(url_, shown, sizeof shown));
  const CURLMcode rc = s_multi ? curl_multi_add_handle(s_multi, easy_) : CURLM_BAD_HANDLE;
  if (log)
    DorvikDebug::Print("HTTPCurlObject::Step(id=%u) curl_multi_add_handle() returned %d, incoming headers=%08lx\n",
                       id_, static_cast<int>(rc), reinterpret_cast<unsigned long>(&incoming_));
  if (rc != CURLM_OK) {
    // Without the multi handle nothing would ever move this request.
    removedAfterCompletion_ = true;
    SetCompletionStatus(0);
    state_ = kFinished;
    SetNetworkRequestStatus(kNetFailed);
    return;
  }
  added_ = true;
  Pump();
}

bool HTTPCurlObject::Step() {
  if (cached_) return HTTPObject::Step();
  switch (restartState_) {
    case 2:
      restartState_ = 3;
      Begin();
      break;
    case 3:
      restartState_ = 0;
      break;
    case 1:
      Cancel();
      Remove();
      CurlCommonInit();
      state_ = kStarted;
      restartState_ = 2;
      lfOnlyNoted_ = true;
      if (easy_) {
        curl_easy_setopt(easy_, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
      }
      return true;
    default:
      break;
  }
  if ((g_globalOptions & kOptProgressLog) && state_ != lastLoggedState_) {
    DorvikDebug::Print("HTTPCurlObject::Step(id=%d) state=%d\n", id_, state_);
    lastLoggedState_ = state_;
  }
  if (!easy_) return false;
  if (!added_ && !removedAfterCompletion_ && state_ != kFinished) {
    Attach();
    if (cached_) return HTTPObject::Step();
  }
  return !Done();
}

void HTTPCurlObject::Completed(long code, int result) {
  if (g_globalOptions & kOptProgressLog)
    DorvikDebug::Print("HTTPCurlObject::Pump() got final result = %d for entry id=%u expected=%lu actual=%lu HTTP "
                       "response %d\n",
                       result, id_, static_cast<unsigned long>(contentLength_),
                       static_cast<unsigned long>(totalReceived_), static_cast<int>(code));
  if (result != CURLE_OK) {
    DorvikDebug::PrintLevel(kDebugError, "HTTPCurlObject::Pump() id=%u transfer failed (%d): %s\n", id_, result,
                            errorBuffer_ && errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(static_cast<CURLcode>(result)));
    SetCompletionStatus(0);
    state_ = kFinished;
    SetNetworkRequestStatus(kNetFailed);
    return;
  }
  if (totalReceived_ == 0 && code != 204 && code != 304 && code < 400 && !transferEncoded_ &&
      contentLength_ == 0 && incoming_.count() > 0) {
    DorvikDebug::PrintLevel(kDebugError,
                            "HTTPCurlObject::Pump() ERROR! BROKEN SERVER sent header with no Content-Length. "
                            "RFC2616 violation! (%d headers, id=%d, spew %d)\n",
                            incoming_.count(), id_, restartCount_);
    ++restartCount_;
    // One retry: a server that answers the same way again is taken at its
    // word.
    if (s_handleBrokenHTTP && restartCount_ == 1) {
      restartState_ = 1;
      Step();
      return;
    }
    if (!s_handleBrokenHTTP)
      DorvikDebug::Print("HTTPCurlObject::Pump() NOT restarting, HandleBrokenHTTP %d specified\n",
                         s_handleBrokenHTTP);
  }
  if (totalReceived_ == 0)
    DorvikDebug::Print("HTTPCurlObject::Pump() resolving completion status to %d - apparent empty body (%d headers)\n",
                       static_cast<int>(code), incoming_.count());
  SetCompletionStatus(static_cast<int>(code));
  state_ = kFinished;
}

int HTTPCurlObject::SetCompletionStatus(int status) {
  const int previous = completionStatus_;
  statusCode_ = status;
  completionStatus_ = status;
  if (Capturing()) {
    if (status == 304 || status >= 400) {
      DorvikDebug::Print("HTTPCurlObject::SetCompletionStatus(%d) id=%d cache=%d, expiring due to failure\n", status,
                         id_, CacheEntryId());
      Close(false);
      SetNetworkRequestStatus(kNetFailed);
    } else if (status >= 200 && status <= 299) {
      if (g_globalOptions & kOptProgressLog)
        DorvikDebug::Print("HTTPCurlObject::SetCompletionStatus(%d) id=%d cache=%d SUCCESS\n", status, id_,
                           CacheEntryId());
      Close(true);
      SetNetworkRequestStatus(kNetSucceeded);
    } else {
      DorvikDebug::Print("HTTPCurlObject::SetCompletionStatus(%d) id=%d cache=%d UNKNOWN\n", status, id_,
                         CacheEntryId());
    }
  }
  return previous;
}

bool HTTPCurlObject::Done() {
  if (cached_) return HTTPObject::Done();
  // Before completion the header callback's status code stands in, so an
  // error response is done as soon as its status line is in.
  const int status = completionStatus_ ? completionStatus_ : statusCode_;
  if (static_cast<unsigned>(status) < 400u) {
    if (contentLength_ == 0 || totalReceived_ < contentLength_) return state_ == kFinished;
    if (added_) {
      removedAfterCompletion_ = true;
      if (s_multi) curl_multi_remove_handle(s_multi, easy_);
      added_ = false;
    }
    SetNetworkRequestStatus(kNetSucceeded);
    return true;
  }
  if (!errorLogged_) {
    errorLogged_ = true;
    DorvikDebug::PrintLevel(kDebugError, "HTTPCurlObject::Done(id=%u) returning true due to error condition, response code=%d\n",
                            id_, status);
  }
  ++errorCount_;
  SetNetworkRequestStatus(kNetFailed);
  return true;
}

uint32_t HTTPCurlObject::BytesAvailable() {
  if (cached_) return HTTPObject::BytesAvailable();
  const uint32_t available = Unread();
  if ((g_globalOptions & kOptVerboseProgressLog) &&
      (available != lastAvailable_ || totalReceived_ != lastTotal_)) {
    DorvikDebug::Print("HTTPCurlObject(id=%u) data available = %lu, total = %lu\n", id_,
                       static_cast<unsigned long>(available), static_cast<unsigned long>(totalReceived_));
    lastAvailable_ = available;
    lastTotal_ = totalReceived_;
  }
  return available;
}

void HTTPCurlObject::SetRecvSpeed(uint32_t bytes_per_second) {
  if (!easy_) return;
  curl_easy_setopt(easy_, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(bytes_per_second));
  // A transfer held back under the old speed would wait out the time that
  // speed gave: a pause and resume has the library look at it again now
  // (one held back for the budget waits for its reader).
  if (added_ && s_sockets.inLibrary == 0 && !heldBack_) {
    curl_easy_pause(easy_, CURLPAUSE_RECV);
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
}

void HTTPCurlObject::PassFinalLocation() {
  if (!finalLocation_ || finalLocationPassed_) return;
  char shown[1024];
  DorvikDebug::Print("HTTPCurlObject::PassFinalLocationToVorla(%s) stream id=%d\n",
                     HTTPLogURL(finalLocation_, shown, sizeof shown), streamId_);
  const WideText text(finalLocation_);
  CallEI_SetURLStreamLocation(player_, streamId_, text.record(), 2);
  finalLocationPassed_ = true;
}

uint32_t HTTPCurlObject::ReadData(void* buffer, uint32_t size) {
  if (throttleRestoreSpeed_ && buffered_ < kResumeThreshold) {
    DorvikDebug::Print("HTTPCurlObject::ReadData(%08lx,%lu) data size=%lu buffered=%lu throttling back up to %lu\n",
                       reinterpret_cast<unsigned long>(buffer), static_cast<unsigned long>(size),
                       static_cast<unsigned long>(totalReceived_), static_cast<unsigned long>(buffered_),
                       static_cast<unsigned long>(throttleRestoreSpeed_));
    SetRecvSpeed(throttleRestoreSpeed_);
    throttleRestoreSpeed_ = 0;
  }
  if (cached_) return HTTPObject::ReadData(buffer, size);
  PassFinalLocation();
  const uint32_t n = buffer ? TakeReceived(static_cast<uint8_t*>(buffer), size) : 0;
  // What the reader took is room: for this transfer when it holds nothing
  // now, for the ones waiting longest while the budget has some.
  if (heldBack_ && Unread() == 0 && s_sockets.inLibrary == 0) Resume();
  if (s_heldHead) ResumeHeldTransfers();
  return n;
}

uint32_t HTTPCurlObject::TakeReceived(uint8_t* out, uint32_t size) {
  uint32_t taken = 0;
  while (taken < size && firstPiece_) {
    ReceivePiece* p = firstPiece_;
    const uint32_t left = p->used - readOffset_;
    const uint32_t here = left < size - taken ? left : size - taken;
    memcpy(out + taken, p->bytes + readOffset_, here);
    taken += here;
    readOffset_ += here;
    buffered_ -= here;
    if (readOffset_ < p->used) break;
    firstPiece_ = p->next;
    if (!firstPiece_) lastPiece_ = nullptr;
    DV_FREE(p);
    readOffset_ = 0;
    capacity_ -= kReceivePiece;
  }
  if (taken) CountReceiveBuffer(capacity_);
  readSinceEmpty_ += taken;
  if (!firstPiece_) {
    if ((g_globalOptions & kOptThrottle) && (g_globalOptions & kOptProgressLog) && readSinceEmpty_ > kReleaseThreshold)
      DorvikDebug::Print("HTTPCurlObject::ReadData(%08lx,%lu) releasing buffer for %lu bytes\n",
                         reinterpret_cast<unsigned long>(out), static_cast<unsigned long>(size),
                         static_cast<unsigned long>(readSinceEmpty_));
    readSinceEmpty_ = 0;
  }
  return taken;
}

void HTTPCurlObject::Cancel() {
  if (cached_) return;
  Unhold();
  if (added_) {
    DorvikDebug::Print("HTTPCurlObject::Cancel(id=%u) removing handle %08lx from multihandle\n", id_,
                       reinterpret_cast<unsigned long>(easy_));
    if (s_multi) curl_multi_remove_handle(s_multi, easy_);
    added_ = false;
  }
  // A cancelled request stays ended: no later step attaches it again.
  removedAfterCompletion_ = true;
  if (state_ < kFinished) state_ = kFinished;
  if (Capturing())
    DorvikDebug::Print("HTTPCurlObject::Cancel() id=%u cancel forces expiration of cache entry %d!\n", id_,
                       CacheEntryId());
  Close(false);
}

void HTTPCurlObject::Close(bool complete) {
  HTTPObject::Close(complete);
  ReleaseCacheRef();
}
