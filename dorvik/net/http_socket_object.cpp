// The plain HTTP/1.0 transport: the steps of one request, the response
// parser and the name cache.
//
// Ending a capture (a status the cache does not keep, the redirect limit)
// never closes the connection: the response is still the caller's. A
// request that failed, was cancelled or ended stays ended (state 7);
// stepping it again does nothing.
#include "dorvik/net/http_socket_object.h"

#include <arpa/inet.h>
#include <ares.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/loop_wait.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_cache_entry.h"
#include "dorvik/net/socket_object.h"
#include "dorvik/net/transfer_budget.h"
#include "dorvik/process/si_time.h"
#include "dorvik/system_interface/wide_text.h"
#include "player/host/host_records.h"

namespace {

// ---- The name cache: newest first ----

struct NameEntry {
  // Set once when the entry is made; a hit does not renew it, so a name in steady use is still
  // resolved again after kNameLifetime.
  uint32_t time;
  char* host;
  sockaddr_in address;
  NameEntry* prev;
  NameEntry* next;
};

// Head of the list, whose prev is null. Every entry and its host text are owned by the list and
// freed through Unlink.
NameEntry* g_names = nullptr;

// A test's resolver answering at once; null: c-ares.
HTTPSocketObject::Resolver g_resolver = nullptr;

// Frees the entry as well as taking it off the list, so a loop that goes on must have read e->next
// beforehand.
void Unlink(NameEntry* e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    g_names = e->next;
  if (e->next) e->next->prev = e->prev;
  DV_FREE(e->host);
  DV_FREE(e);
}

// Null counts as having none, so Lookup tests host_ for null separately. Through the unsigned
// cast, bytes of 128 and up pass; as negative chars they would compare below 32.
bool HasControlChars(const char* s) {
  for (; s && *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < 32 || c == 127) return true;
  }
  return false;
}

}  // namespace

void HTTPSocketObject::SetResolverForTest(Resolver resolver) { g_resolver = resolver; }

void HTTPSocketObject::ClearNameCache() {
  while (g_names) Unlink(g_names);
}

int HTTPSocketObject::NameCacheSize() {
  int n = 0;
  for (NameEntry* e = g_names; e; e = e->next) ++n;
  return n;
}

// Answers only what needs no waiting: a cached name, the test resolver or a dotted address. False
// for an ordinary host name just means that Lookup has to start a query.
bool HTTPSocketObject::LookupDomain(const char* host, sockaddr_in* address) {
  if (!host || !address) return false;
  const uint32_t now = SI_GetRawTime();
  for (NameEntry* e = g_names; e;) {
    NameEntry* next = e->next;
    // Unsigned subtraction survives the clock wrapping: an entry made at 0xFFFFFFF0 and seen at
    // 0x10 has an age of 32.
    if (static_cast<uint32_t>(now - e->time) > kNameLifetime) Unlink(e);
    e = next;
  }
  for (NameEntry* e = g_names; e; e = e->next) {
    if (strcmp(e->host, host) == 0) {
      *address = e->address;
      return true;
    }
  }
  sockaddr_in found = {};
  found.sin_family = AF_INET;
  if (!(g_resolver && g_resolver(host, &found.sin_addr)) && inet_aton(host, &found.sin_addr) == 0) {
    if (g_resolver) DorvikDebug::Print("LookupDomain(%s) can't find host\n", host);
    return false;
  }
  *address = found;
  RememberName(host, found);
  return true;
}

// Does not look for an entry of the same host. Two requests that resolve one name side by side
// each add theirs; the search meets the newer one first, and the older one ages out.
void HTTPSocketObject::RememberName(const char* host, const sockaddr_in& found) {
  const uint32_t now = SI_GetRawTime();
  NameEntry* e = static_cast<NameEntry*>(DV_MALLOC(sizeof(NameEntry)));
  char* copy = DorvikMem::strdup(host);
  if (!e || !copy) {
    // Resolved all the same; only the cache goes without.
    DV_FREE(e);
    DV_FREE(copy);
    return;
  }
  e->time = now;
  e->host = copy;
  e->address = found;
  e->prev = nullptr;
  e->next = g_names;
  if (g_names) g_names->prev = e;
  g_names = e;
}

// ---- One request ----

HTTPSocketObject::HTTPSocketObject(ZQ_Object* player, const char* scheme, const char* host, int port,
                                   const char* path, int method, const void* post_data,
                                   uint32_t post_length)
    : HTTPObject(player, scheme, host, port, path, method, post_data, post_length),
      descriptor_(-1),
      lookup_(nullptr),
      connecting_(false),
      request_(nullptr),
      headerLength_(0),
      requestLength_(0),
      requestSent_(0),
      serverAddress_(),
      redirects_(0),
      contentLength_(0),
      lengthAnnounced_(false),
      bodyReceived_(0),
      rawBytes_(0),
      capacity_(0),
      start_(0),
      uncaptured_(0),
      activeAt_(0),
      stallMs_(0) {
  type_ = kSocketObject;
}

HTTPSocketObject::~HTTPSocketObject() { CloseSocket(); }

// Also restarts a request that follows a redirect. redirects_ is left alone here, so the limit
// counts over the whole chain of hops.
bool HTTPSocketObject::Begin() {
  if (cached_) return HTTPObject::Begin();
  capturedChunks_ = 0;
  state_ = kStarted;
  activeAt_ = SI_GetRawTime();
  // The timeout is in seconds and the clock in milliseconds: 30 becomes 30000. A timeout of 0
  // turns the stall watch off.
  stallMs_ = static_cast<uint32_t>(StallTimeout()) * 1000u;
  return true;
}

bool HTTPSocketObject::StallWatched() const {
  return stallMs_ != 0 && !cached_ && state_ >= kStarted && state_ < kFinished && !heldBack_;
}

// Tells whether the next read could need a larger buffer than the budget grants. Step asks before
// it receives, because bytes taken off the socket must be stored. A reader with a whole-answer
// limit is bounded by that limit instead.
bool HTTPSocketObject::BudgetFull() const {
  if (state_ != kBodyArriving || wholeLimit_ || descriptor_ < 0) return false;
  const uint64_t needed = uint64_t{Length()} + kReceiveChunk;
  // Only unread bytes count, not start_, since Append moves them to the front before it grows the
  // buffer.
  if (needed <= capacity_) return false;
  return TransferBudget::GrownCapacity(capacity_, static_cast<uint32_t>(needed), Length() == 0) == 0;
}

// Gives the shortest time until a watched request stalls: -1 when none is watched, 0 when one is
// overdue. With requests due in 500 and -20 ms the result is 0.
int32_t HTTPSocketObject::StallMillisToDue(uint32_t now) {
  int32_t due = -1;
  for (HTTPObject* o = Registry(); o; o = o->nextInRegistry()) {
    if (o->type() != kSocketObject) continue;
    const HTTPSocketObject* s = static_cast<const HTTPSocketObject*>(o);
    if (!s->StallWatched()) continue;
    int32_t mine = MillisUntil(now, s->activeAt_ + s->stallMs_);
    if (mine < 0) mine = 0;
    if (due < 0 || mine < due) due = mine;
  }
  return due;
}

// May be called repeatedly, as each member is reset once released. The receive buffer and state_
// are untouched, so body bytes already received can still be read after the connection is gone.
void HTTPSocketObject::CloseSocket() {
  ReleaseCacheRef();
  DropLookup();
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  connecting_ = false;
  DV_FREE(request_);
  request_ = nullptr;
  headerLength_ = 0;
  requestLength_ = 0;
  requestSent_ = 0;
}

void HTTPSocketObject::DropLookup() {
  delete lookup_;
  lookup_ = nullptr;
}

// Ends the capture, keeping the entry only when complete is true, then frees the connection.
// state_ stays as it was; callers set it themselves.
void HTTPSocketObject::Close(bool complete) {
  HTTPObject::Close(complete);
  ReleaseCacheRef();
  CloseSocket();
}

// Names the base method outright, because this class's own Close would also close the socket under
// an answer still being read.
void HTTPSocketObject::EndCapture() {
  HTTPObject::Close(false);
  ReleaseCacheRef();
}

// Ends the request and drops what was received: zeroing start_ and totalReceived_ empties the
// buffer without freeing it. Returns false so that a step can end with "return Fail()".
bool HTTPSocketObject::Fail() {
  Close(false);
  statusCode_ = 0;
  start_ = 0;
  totalReceived_ = 0;
  uncaptured_ = 0;
  state_ = kFinished;
  return false;
}

// For the connect and send steps, where no answer has arrived and so no buffered bytes need
// dropping, unlike in Fail.
bool HTTPSocketObject::Abandon() {
  Cancel();
  statusCode_ = 0;
  return false;
}

void HTTPSocketObject::Cancel() {
  if (cached_) return;
  if (Capturing())
    DorvikDebug::Print("HTTPSocketObject::Cancel() id=%u cancel forces expiration of cache entry %d!\n", id_,
                       CacheEntryId());
  Close(false);
  redirects_ = 0;
  // A request that was never begun keeps kCreated; Done accepts that state as well as kFinished.
  if (state_ != kCreated) state_ = kFinished;
}

// Speaks of the connection, not the reader: unread bytes may remain, and BytesAvailable still
// reports them.
bool HTTPSocketObject::Done() {
  if (cached_) return HTTPObject::Done();
  return descriptor_ < 0 && (state_ == kFinished || state_ == kCreated);
}

// Before the body the buffer holds the status line and headers, which are not for the reader, so
// the answer is 0 until then.
uint32_t HTTPSocketObject::BytesAvailable() {
  if (cached_) return HTTPObject::BytesAvailable();
  return state_ >= kBodyArriving ? Length() : 0;
}

uint32_t HTTPSocketObject::ReadData(void* buffer, uint32_t size) {
  if (cached_) return HTTPObject::ReadData(buffer, size);
  if (!buffer || !size || state_ < kBodyArriving || !Length()) return 0;
  const uint32_t n = size < Length() ? size : Length();
  memcpy(buffer, Data(), n);
  Consume(n);
  // The uncaptured bytes are the tail of the buffer, so they can never outnumber what is left.
  // With 10 unread and 6 uncaptured, reading 7 leaves 3 and the count drops to 3.
  if (uncaptured_ > Length()) uncaptured_ = Length();
  ReleaseRead();
  return n;
}

// Returns memory the reader has freed up and reports the new size, which is what lets a transfer
// held back by the budget go on.
void HTTPSocketObject::ReleaseRead() {
  if (Length() == 0) {
    DV_FREE(receiveBuffer_);
    receiveBuffer_ = nullptr;
    capacity_ = 0;
    start_ = 0;
    CountReceiveBuffer(0);
    return;
  }
  // A buffer far larger than what it still holds gives the rest back.
  if (capacity_ <= 4 * kReceiveChunk || capacity_ / 4 < Length()) return;
  // The bytes must reach the front before the buffer shrinks, or the cut would take them. If
  // shrinking fails, the moved bytes and start_ still agree.
  memmove(receiveBuffer_, receiveBuffer_ + start_, Length());
  start_ = 0;
  // Twice the unread size leaves room to receive more before growing again. With a capacity of 16
  // chunks and 3 unread, the new size is 6 chunks; it never goes below one.
  const uint32_t smaller = Length() * 2 > kReceiveChunk ? Length() * 2 : kReceiveChunk;
  if (uint8_t* shrunk = static_cast<uint8_t*>(DV_REALLOC(receiveBuffer_, smaller))) {
    receiveBuffer_ = shrunk;
    capacity_ = smaller;
    CountReceiveBuffer(capacity_);
  }
}

// Adds bytes behind the unread ones. On false nothing was added, and the caller must fail the
// request, since the bytes have already left the socket.
bool HTTPSocketObject::Append(const uint8_t* bytes, uint32_t length) {
  if (!length) return true;
  // Keeps the sizes below 2^31, so the doubling further down cannot wrap: a value still under
  // needed fits in 32 bits when doubled.
  if (static_cast<uint64_t>(Length()) + length > UINT32_MAX / 2) return false;
  if (start_ + Length() + length > capacity_) {
    // Move what is left to the front first; grow by doubling when that is
    // not enough, so long bodies stay linear. The budget was asked before
    // the read (BudgetFull); status line and headers have their own bound.
    if (start_ && Length()) memmove(receiveBuffer_, receiveBuffer_ + start_, Length());
    start_ = 0;
    if (Length() + length > capacity_) {
      const uint32_t needed = Length() + length;
      uint32_t grown = TransferBudget::GrownCapacity(capacity_, needed, true);
      // Headers and whole-limit answers grow by plain doubling, outside the budget's figure. One
      // chunk of capacity with a need of 1.75 chunks becomes 2 chunks.
      if (wholeLimit_ || state_ != kBodyArriving) {
        grown = capacity_ ? capacity_ : kReceiveChunk;
        while (grown < needed) grown *= 2;
      }
      uint8_t* bigger = static_cast<uint8_t*>(DV_REALLOC(receiveBuffer_, grown));
      if (!bigger) return false;
      // The members change only after the allocation succeeded; until then they describe the old
      // buffer.
      receiveBuffer_ = bigger;
      capacity_ = grown;
      CountReceiveBuffer(capacity_);
    }
  }
  memcpy(receiveBuffer_ + start_ + Length(), bytes, length);
  totalReceived_ += length;
  return true;
}

// Drops bytes from the front by moving start_, without copying: 100 unread less 30 leaves start_
// 30 further on and 70 unread. Taking everything resets start_, so the next Append has the full
// capacity.
void HTTPSocketObject::Consume(uint32_t length) {
  if (length >= Length()) {
    start_ = 0;
    totalReceived_ = 0;
    return;
  }
  start_ += length;
  totalReceived_ -= length;
}

// The offset counts from the first unread byte, and -1 means no whole line yet. A "\r" at the very
// end is no match until its "\n" arrives. Writing i + 1 < Length() avoids the wrap that Length() -
// 1 would give on an empty buffer.
long HTTPSocketObject::FindLineEnd() const {
  const char* data = Data();
  for (uint32_t i = 0; i + 1 < Length(); ++i)
    if (data[i] == '\r' && data[i + 1] == '\n') return static_cast<long>(i);
  return -1;
}

// Moves the request on by one stage or one received chunk without waiting. True asks for another
// call; false means it has ended, with statusCode_ 0 if it failed.
bool HTTPSocketObject::Step() {
  // Held back, the socket is not read, and the stall time runs again from
  // when the reader made room.
  const bool full = BudgetFull();
  if (full != heldBack_) {
    heldBack_ = full;
    if (!full) activeAt_ = SI_GetRawTime();
    if (full && (g_globalOptions & kOptProgressLog))
      DorvikDebug::Print("HTTPSocketObject::Step() id=%u held back with %lu bytes unread: the transfers hold %lu of "
                         "%lu bytes\n",
                         id_, static_cast<unsigned long>(Length()), static_cast<unsigned long>(TransferBudget::Held()),
                         static_cast<unsigned long>(TransferBudget::Limit()));
  }
  // Must precede the stall check, as silence here is this side's doing. Leaving the bytes in the
  // kernel lets TCP slow the sender down.
  if (full) return true;
  // Covers the lookup, the connect and the sending too, as activeAt_ runs from Begin.
  if (StallWatched() && MillisUntil(SI_GetRawTime(), activeAt_ + stallMs_) <= 0) {
    char shown[1024];
    DorvikDebug::PrintLevel(kDebugError,
                            "HTTPSocketObject::Step() id=%u received nothing for %u s from %s, failing it\n", id_,
                            stallMs_ / 1000u, HTTPLogURL(url_, shown, sizeof shown));
    return Fail();
  }
  // When CheckCacheability returns true it has set cached_ and the cached state, so the next call
  // goes to the base Step. On false a capture may already be open, and every failure from here on
  // has to end it.
  if (state_ == kStarted) {
    // A lookup under way goes on; the cache was asked when it began.
    if (!lookup_ && CheckCacheability()) return true;
    return Lookup();
  }
  // Comes before the switch because a cached answer moves through its states with no socket behind
  // it.
  if (cached_) return HTTPObject::Step();
  switch (state_) {
    case kConnectDue:
      return Connect();
    case kRequestDue:
      return WriteHeaders();
    case kTransferring:
    case kReceivingHeaders:
    case kBodyArriving:
      break;
    default:
      // Not begun, or ended: nothing more comes.
      return false;
  }
  if (descriptor_ < 0) return true;
  // A zero timeout only asks. A hang-up or error also reports ready, and recv then tells which it
  // was.
  pollfd p = {descriptor_, POLLIN, 0};
  const int ready = poll(&p, 1, 0);
  if (ready < 0) {
    DorvikDebug::Print("HTTPSocketObject::Step() id=%u select failure\n", id_);
    return true;
  }
  if (ready == 0) return true;
  // The size matches the room BudgetFull asked for, so one read cannot outgrow what was granted.
  uint8_t chunk[kReceiveChunk];
  ssize_t n;
  do {
    n = recv(descriptor_, chunk, sizeof chunk, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // The peer ended (or broke) the connection: an answer shorter than it
    // announced is cut off, a failed transfer, never a whole answer to
    // hand on or to keep.
    if (state_ == kBodyArriving && lengthAnnounced_ && bodyReceived_ < contentLength_) {
      DorvikDebug::PrintLevel(kDebugError,
                              "HTTPSocketObject::Step() id=%u the answer ended after %u of the %u bytes it announced, "
                              "failing it\n",
                              id_, bodyReceived_, contentLength_);
      return Fail();
    }
    DorvikDebug::Print("HTTPSocketObject::Step() closing socket %d\n", descriptor_);
    // Only a response whose headers came through completes a capture.
    Close(state_ == kBodyArriving);
    CloseSocket();
    // Body bytes still in the buffer stay readable in this state; only the connection is finished.
    state_ = kFinished;
    return false;
  }
  rawBytes_ += static_cast<uint32_t>(n);
  // Counts only chunks that arrive once the body has begun. Body bytes sharing a chunk with the
  // headers are counted by ProcessHeaders, so none count twice. The sum stops at UINT32_MAX, the
  // same ceiling contentLength_ has.
  if (state_ == kBodyArriving) {
    const uint32_t got = static_cast<uint32_t>(n);
    bodyReceived_ = bodyReceived_ > UINT32_MAX - got ? UINT32_MAX : bodyReceived_ + got;
  }
  activeAt_ = SI_GetRawTime();
  // Compares the unread bytes plus the new ones: with a limit of 1000 and 900 unread, 100 more
  // pass and 200 more fail.
  if (wholeLimit_ && state_ == kBodyArriving && uint64_t{Length()} + static_cast<uint64_t>(n) > wholeLimit_) {
    DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::Step() id=%u the answer passes %lu bytes, more than its "
                            "reader keeps: it fails\n",
                            id_, static_cast<unsigned long>(wholeLimit_));
    return Fail();
  }
  if (!Append(chunk, static_cast<uint32_t>(n))) {
    DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::Step() id=%u out of memory for %ld bytes\n", id_,
                            static_cast<long>(n));
    return Fail();
  }
  // Header bytes are counted here too; ProcessHeaders corrects the figure when the body starts.
  uncaptured_ += static_cast<uint32_t>(n);
  // These are separate tests, not alternatives, because one chunk may hold the status line, the
  // headers and the first body bytes, and no later event would come to process the rest.
  if (state_ == kTransferring) {
    ProcessStatus();
    // kStarted means that ProcessStatus followed a redirect: the rest of the old answer is dropped
    // and the next call starts on the new URL.
    if (state_ == kStarted) return true;
  }
  if (state_ == kReceivingHeaders) ProcessHeaders();
  if (state_ == kBodyArriving) {
    ProcessData();
  } else if (state_ != kFinished && Length() > kMaxHeaderBlock) {
    // Bounds an answer whose header block never ends; header growth in Append does not ask the
    // budget.
    DorvikDebug::PrintLevel(kDebugError,
                            "HTTPSocketObject::Step() id=%u status line and headers exceed %u bytes, closing\n",
                            id_, kMaxHeaderBlock);
    return Fail();
  }
  return state_ != kFinished;
}

// The first call checks the URL and starts resolving; later calls find lookup_ set and poll it.
// The state stays kStarted until OpenSocket moves it on.
bool HTTPSocketObject::Lookup() {
  if (!lookup_) {
    // Only plain http is spoken here, and nothing with control bytes goes
    // on the wire.
    if (!scheme_ || strcmp(scheme_, "http://") != 0 || !urlValid_ || HasControlChars(host_) ||
        HasControlChars(path_) || !host_ || !*host_) {
      char shown[1024];
      DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::Lookup() id=%u refusing %s\n", id_,
                              HTTPLogURL(url_, shown, sizeof shown));
      return Fail();
    }
    if (LookupDomain(host_, &serverAddress_)) return OpenSocket();
    // With a test resolver its miss is final. Otherwise a started query returns true and is polled
    // by later steps; one that could not start falls through to Fail.
    if (!g_resolver) {
      lookup_ = new (std::nothrow) SocketNameRes(host_);
      if (lookup_ && lookup_->channelReady() && lookup_->queryStarted()) return true;
      DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::Lookup() id=%u could not start the lookup of %s\n",
                              id_, host_);
      DropLookup();
    }
  } else {
    lookup_->Poll();
    if (!lookup_->done()) return true;
    const bool found = lookup_->status() == ARES_SUCCESS;
    if (found) {
      // The address is copied out before DropLookup deletes the object holding it.
      serverAddress_ = lookup_->address();
      RememberName(host_, serverAddress_);
    } else {
      DorvikDebug::Print("LookupDomain(%s) can't find host\n", host_);
    }
    // Dropped before the socket opens: while lookup_ is set, AddWaitDescriptors polls the lookup's
    // descriptors and not the request's own.
    DropLookup();
    if (found) return OpenSocket();
  }
  if (Capturing())
    DorvikDebug::Print("HTTPSocketObject::Lookup() id=%u lookup for %s failed, expiring cache entry %d\n", id_,
                       host_, CacheEntryId());
  return Fail();
}

// Only creates the socket; the next step connects it. Non-blocking mode is what lets connect, send
// and recv return at once.
bool HTTPSocketObject::OpenSocket() {
  descriptor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor_ < 0) {
    descriptor_ = -1;
    DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::Lookup() id=%u socket error %d (%s)\n", id_, errno,
                            strerror(errno));
    return Fail();
  }
  state_ = kConnectDue;
  return true;
}

bool HTTPSocketObject::Connect() {
  if (cached_) {
    state_ = kRequestDue;
    return true;
  }
  if (descriptor_ < 0 || state_ != kConnectDue) {
    DorvikDebug::Print("HTTPSocketObject::Connect() this=%lx id=%u invalid state, expected %d, got %d, socket = %d\n",
                       reinterpret_cast<unsigned long>(this), id_, kConnectDue, state_, descriptor_);
    return false;
  }
  int error = 0;
  if (!connecting_) {
    serverAddress_.sin_family = AF_INET;
    // The port is set for each connection, whatever the cached address holds, so one cached name
    // serves requests to different ports.
    serverAddress_.sin_port = htons(static_cast<uint16_t>(port_));
    int rc;
    do {
      rc = connect(descriptor_, reinterpret_cast<const sockaddr*>(&serverAddress_), sizeof serverAddress_);
    } while (rc < 0 && errno == EINTR);
    // The usual result on a non-blocking socket. connecting_ makes later calls wait for the
    // outcome instead of connecting again.
    if (rc != 0 && errno == EINPROGRESS) {
      connecting_ = true;
      return true;
    }
    error = rc == 0 ? 0 : errno;
  } else {
    // The answer comes as the socket turning writable.
    pollfd p = {descriptor_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return true;
    socklen_t length = sizeof error;
    // Writable only says the attempt is over; SO_ERROR tells how, with 0 for connected.
    if (getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    connecting_ = false;
  }
  if (error != 0) {
    DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::Connect() id=%u connect error %d (%s) socket %d\n", id_,
                            error, strerror(error), descriptor_);
    return Abandon();
  }
  state_ = kRequestDue;
  return true;
}

// Builds the request text on the first call and sends what the socket takes. Later calls find
// request_ set and resume at requestSent_.
bool HTTPSocketObject::WriteHeaders() {
  if (cached_) {
    state_ = kTransferring;
    return true;
  }
  if (!request_) {
    const char* path = path_ ? path_ : "/";
    const char* host = host_ ? host_ : "";
    const uint32_t body = method_ == kPost && postData_ ? postLength_ : 0;
    // The request text: the request line, Host, the caller's headers, then
    // the two the transport always sends; the body follows it from where
    // the caller's copy is.
    size_t size = strlen(path) + strlen(host) + 128;
    // The 4 are ": " and the line end. Of the 128 above, the fixed text of a POST with two
    // 11-character numbers and the terminator uses at most 99.
    for (int i = 0; i < outgoing_.count(); ++i) size += strlen(outgoing_.Name(i)) + strlen(outgoing_.Value(i)) + 4;
    // Keeps the total within a signed 32-bit range, as snprintf counts in int and the lengths are
    // stored in 32 bits.
    if (size + body > UINT32_MAX / 2) return Abandon();
    char* text = static_cast<char*>(DV_MALLOC(size));
    if (!text) {
      DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::WriteHeaders() id=%u no memory for the request\n",
                              id_);
      return Abandon();
    }
    int at;
    if (method_ == kPost) {
      at = snprintf(text, size, "POST %s HTTP/1.0\r\nHost: %s:%d\r\nContent-Length: %d\r\n", path, host, port_,
                    static_cast<int>(postLength_));
    } else {
      at = snprintf(text, size, "GET %s HTTP/1.0\r\nHost: %s:%d\r\n", path, host, port_);
    }
    // The size above has room for all; a text that would not fit is not
    // sent.
    const auto fits = [&] { return at > 0 && static_cast<size_t>(at) < size; };
    // snprintf returns the length it wanted, so at can pass size. Testing before each call keeps
    // size - at from wrapping into a huge bound.
    for (int i = 0; i < outgoing_.count() && fits(); ++i)
      at += snprintf(text + at, size - static_cast<size_t>(at), "%s: %s\r\n", outgoing_.Name(i), outgoing_.Value(i));
    if (fits()) at += snprintf(text + at, size - static_cast<size_t>(at), "Pragma: no-cache\r\nAccept: */*\r\n\r\n");
    if (!fits()) {
      DV_FREE(text);
      DorvikDebug::PrintLevel(kDebugError, "HTTPSocketObject::WriteHeaders() id=%u request text does not fit\n",
                              id_);
      return Abandon();
    }
    request_ = text;
    headerLength_ = static_cast<uint32_t>(at);
    // Counts both parts, though request_ holds only the text; SendRequest takes the body straight
    // from postData_, which must stay in place until all is sent.
    requestLength_ = headerLength_ + body;
    requestSent_ = 0;
  }
  if (!SendRequest()) {
    DorvikDebug::PrintLevel(kDebugError,
                            "HTTPSocketObject::WriteHeaders() id=%u error on writing request, %u of %u bytes sent, "
                            "errno=%d (%s)\n",
                            id_, requestSent_, requestLength_, errno, strerror(errno));
    return Abandon();
  }
  // The socket is full: the state stays kRequestDue, for which AddWaitDescriptors waits on
  // POLLOUT.
  if (requestSent_ < requestLength_) return true;
  DV_FREE(request_);
  request_ = nullptr;
  state_ = kTransferring;
  return true;
}

// True means all was sent or the socket has no room for now; the caller tells these apart by
// requestSent_. False leaves errno for the caller's log. MSG_NOSIGNAL makes a closed peer an error
// return instead of SIGPIPE.
bool HTTPSocketObject::SendRequest() {
  while (requestSent_ < requestLength_) {
    // requestSent_ runs over text and body together: with 100 bytes of text, 50 of body and 120
    // sent, the next send starts at body byte 20 with 30 left.
    const bool head = requestSent_ < headerLength_;
    const char* from = head ? request_ + requestSent_
                            : reinterpret_cast<const char*>(postData_) + (requestSent_ - headerLength_);
    const size_t left = head ? headerLength_ - requestSent_ : requestLength_ - requestSent_;
    // The headers' end and the body go in one segment when they fit.
    const ssize_t n = send(descriptor_, from, left, MSG_NOSIGNAL | (head && requestLength_ > headerLength_ ? MSG_MORE : 0));
    if (n < 0 && errno == EINTR) continue;
    // The rest goes when the socket has room again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // A return of 0 counts as an error too, since retrying it would loop without progress.
    if (n <= 0) return false;
    requestSent_ += static_cast<uint32_t>(n);
    activeAt_ = SI_GetRawTime();
  }
  return true;
}

// Gives the nearest deadline among running lookups, or -1 if there is none. A lookup answering
// with a negative value has no deadline and is passed over.
int32_t HTTPSocketObject::LookupMillisToDue() {
  int32_t due = -1;
  for (HTTPObject* o = Registry(); o; o = o->nextInRegistry()) {
    if (o->type() != kSocketObject) continue;
    const HTTPSocketObject* s = static_cast<const HTTPSocketObject*>(o);
    if (!s->lookup_) continue;
    const int32_t mine = s->lookup_->MillisToDue();
    if (mine >= 0 && (due < 0 || mine < due)) due = mine;
  }
  return due;
}

// Fills set with what each request waits for and returns the number of entries used, never more
// than room. The events must match what Step does in each state, or the wait would sleep through a
// request that could go on.
int HTTPSocketObject::AddWaitDescriptors(pollfd* set, int room) {
  int used = 0;
  for (HTTPObject* o = Registry(); o && used < room; o = o->nextInRegistry()) {
    if (o->type() != kSocketObject) continue;
    HTTPSocketObject* s = static_cast<HTTPSocketObject*>(o);
    if (s->cached_) continue;
    if (s->lookup_) {
      used += s->lookup_->AddWaitDescriptors(set + used, room - used);
      continue;
    }
    // Held back: out of the poll until its reader makes room (a socket
    // that stays readable would wake the wait for ever).
    if (s->descriptor_ < 0 || s->BudgetFull()) continue;
    // Stays 0 for a socket whose connect has not been called: it has nothing to wait for and needs
    // a step first.
    short events = 0;
    if (s->state_ == kConnectDue && s->connecting_) events = POLLOUT;
    else if (s->state_ == kRequestDue) events = POLLOUT;
    else if (s->state_ >= kTransferring && s->state_ <= kBodyArriving) events = POLLIN;
    if (events) set[used++] = pollfd{s->descriptor_, events, 0};
  }
  return used;
}

// Does nothing until the whole line is there; the state stays and the next chunk tries again.
// "HTTP/1.0 200 OK" gives the version, 200 and the reason "OK".
void HTTPSocketObject::ProcessStatus() {
  const long eol = FindLineEnd();
  if (eol < 0) return;
  const char* line = Data();
  const char* end = line + eol;
  // version, code, reason
  const char* p = line;
  while (p < end && *p == ' ') ++p;
  const char* version = p;
  while (p < end && *p != ' ') ++p;
  SetText(&statusVersion_, version, static_cast<size_t>(p - version));
  while (p < end && *p == ' ') ++p;
  long code = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    // Stops adding digits once the value has six, so a long run cannot overflow: "1234567" gives
    // 123456. The remaining digits are still skipped.
    if (code < 100000) code = code * 10 + (*p - '0');
    ++p;
  }
  while (p < end && *p != ' ') ++p;
  while (p < end && *p == ' ') ++p;
  SetText(&statusReason_, p, static_cast<size_t>(end - p));
  statusCode_ = static_cast<int>(code);
  Consume(static_cast<uint32_t>(eol) + 2);

  const bool redirect = statusCode_ >= 300 && statusCode_ <= 399;
  if (Capturing() && (statusCode_ < 200 || statusCode_ > 299) && !redirect) {
    DorvikDebug::Print("HTTPSocketObject::ProcessStatus(%d) id=%u expiring cache %d\n", statusCode_, id_,
                       CacheEntryId());
    EndCapture();
  }
  if (redirect) {
    // kMaxRedirects hops are followed. The next redirect is not: its code becomes 406 and its
    // headers and body are read as an ordinary answer.
    ++redirects_;
    if (redirects_ > kMaxRedirects) {
      DorvikDebug::Print("HTTPSocketObject::ProcessStatus() - id=%u, redirect limit %d exceeded on %d\n", id_,
                         kMaxRedirects, statusCode_);
      statusCode_ = 406;
      EndCapture();
    } else {
      // "Location:" and one blank, read only from buffered bytes.
      static const char kLocation[] = "Location:";
      const char* data = Data();
      const uint32_t length = Length();
      const char* found = nullptr;
      for (uint32_t i = 0; i + sizeof kLocation - 1 <= length; ++i) {
        if (memcmp(data + i, kLocation, sizeof kLocation - 1) == 0) {
          found = data + i;
          break;
        }
      }
      // Ten is the nine characters of "Location:" plus the blank. The check keeps value inside the
      // buffered bytes.
      if (found && found + 10 <= data + length) {
        const char* value = found + 10;
        const char* stop = value;
        while (stop < data + length && *stop != '\r' && *stop != '\n') ++stop;
        if (stop > value) {
          SetURL(value, static_cast<int>(stop - value));
          redirected_ = true;
          char shown[1024];
          DorvikDebug::Print("HTTPSocketObject::ProcessStatus() id=%u redirecting to %s\n", id_,
                             HTTPLogURL(url_, shown, sizeof shown));
          // The capture belongs to the URL that redirected, so it expires here. The next step asks
          // the cache again, under the new URL.
          Close(false);
          CloseSocket();
          start_ = 0;
          totalReceived_ = 0;
          uncaptured_ = 0;
          incoming_.Clear();
          // Sets kStarted, which Step looks for after ProcessStatus. The old answer's buffered
          // bytes and headers must be gone by now, or they would mix with the new one.
          Begin();
          // Only a request that serves one of the engine's streams has
          // someone to tell.
          if (url_ && streamId_) {
            const WideText text(url_);
            CallEI_SetURLStreamLocation(player_, streamId_, text.record(), 1);
          }
          return;
        }
      }
    }
  }
  state_ = kReceivingHeaders;
}

void HTTPSocketObject::ProcessHeaders() {
  if (state_ != kReceivingHeaders) {
    DorvikDebug::Print(
        "HTTPSocketObject::ProcessHeaders() - id=%u !!! illegal request, ignoring - state = %d "
        "(!=kHTTPReadingHeaders)\n",
        id_, state_);
    return;
  }
  if (Length() < 2) return;
  // The block is parsed once it is whole: a capture keeps it in one piece.
  const char* data = Data();
  // Length of the header block with its blank line; 0 while the end has not arrived.
  uint32_t block = 0;
  // An answer without headers: the blank line directly follows the status line, so there is no
  // double line end to search for.
  if (data[0] == '\r' && data[1] == '\n') {
    block = 2;
  } else {
    for (uint32_t i = 0; i + 3 < Length(); ++i) {
      if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
        // For "A: b\r\n\r\n" the match is at 4 and the block is 8 bytes long.
        block = i + 4;
        break;
      }
    }
  }
  if (!block) return;
  capturedChunks_ = 0;
  // Must precede the loop: Consume takes the block away line by line, and SetCacheHeaderData
  // resets the freshness that ProcessHeader then builds up through ParseCacheHeader.
  if (Capturing()) SetCacheHeaderData(data, block);
  for (;;) {
    const long eol = FindLineEnd();
    if (eol < 0) return;
    if (eol == 0) {
      Consume(2);
      state_ = kBodyArriving;
      // What is left arrived in the same chunks as the headers and is already body; Step adds only
      // later chunks.
      bodyReceived_ = Length();
      // Everything left came after the headers.
      uncaptured_ = Length();
      // May end the capture, for a body larger than the cache or headers that forbid keeping it.
      // The result is ignored because the answer goes on to its reader either way.
      if (Capturing()) CheckEndOfHeaders();
      return;
    }
    ProcessHeader(Data(), static_cast<uint32_t>(eol));
    Consume(static_cast<uint32_t>(eol) + 2);
  }
}

// The line is not terminated, so everything here is bounded by length. A line without a colon is
// logged and skipped, and the answer goes on.
void HTTPSocketObject::ProcessHeader(const char* line, uint32_t length) {
  const char* colon = static_cast<const char*>(memchr(line, ':', length));
  if (!colon) {
    DorvikDebug::Print("HTTPSocketObject::ProcessHeader() id=%u - Got unknown header %.*s\n", id_,
                       static_cast<int>(length), line);
    return;
  }
  const char* value = colon + 1;
  const char* end = line + length;
  while (value < end && (*value == ' ' || *value == '\t')) ++value;
  const size_t name_length = static_cast<size_t>(colon - line);
  if (!incoming_.Add(line, name_length, value, static_cast<size_t>(end - value))) return;
  // The header just added is the last one, and its stored text is terminated, as the string
  // functions below need.
  const int i = incoming_.count() - 1;
  ParseCacheHeader(incoming_.Name(i), incoming_.Value(i));
  if (strcasecmp(incoming_.Name(i), "Content-Length") == 0) {
    const unsigned long n = strtoul(incoming_.Value(i), nullptr, 10);
    // Clamped rather than cut: where long has 64 bits, 5000000000 becomes 4294967295, not a small
    // wrapped number.
    contentLength_ = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    // Kept apart from the value, so an announced length of 0 differs from no announcement, where
    // only the closing of the connection marks the end.
    lengthAnnounced_ = true;
  }
}

// Hands the cache the body bytes it has not seen, while the same bytes stay in the buffer for the
// reader.
void HTTPSocketObject::ProcessData() {
  if (uncaptured_ > Length()) uncaptured_ = Length();
  if (!Capturing() || !uncaptured_) {
    uncaptured_ = 0;
    return;
  }
  // The new bytes are the tail: with 1000 unread and 400 uncaptured, copying starts at offset 600.
  const char* bytes = Data() + Length() - uncaptured_;
  // The first piece replaces whatever body the entry held; later pieces are added behind it.
  const int rc = capturedChunks_ == 0 ? SetCacheData(bytes, uncaptured_) : AddCacheData(bytes, uncaptured_);
  uncaptured_ = 0;
  if (rc > 0) {
    ++capturedChunks_;
  } else {
    // The failed call has already ended the capture through AbortCapture, so later chunks stop at
    // the Capturing() test while the reader still gets the answer.
    DorvikDebug::Print("HTTPSocketObject::ProcessData(id=%d) cache add/set FAILED, cancelling capture\n",
                       static_cast<int>(id_));
    capturedChunks_ = 0;
  }
}
