// The movies' TCP sockets: creation and the process-wide list, the
// non-blocking state machine the pump steps, sending, and the host
// functions' work.
//
// A cancelled socket (its player is being destroyed) is never allowed to
// reach the engine again: one that has not connected yet ends silently at
// its next step instead of connecting for a player that is gone.
#include "dorvik/net/socket_object.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/si_time.h"
#include "player/host/socket_records.h"

// HostSend reads this layout and StepConnected delivers it, so a field that moves in either struct
// must stop the build.
static_assert(offsetof(SocketDelivery, data) == offsetof(SI_SocketData, data) &&
                  offsetof(SocketDelivery, length) == offsetof(SI_SocketData, count_again),
              "the delivery record starts as the host's socket data record");

// Kept in order of creation: Create appends at the tail, and Destroy unlinks.
SocketObject* SocketObject::s_head = nullptr;
// Starts at 1 because a zero in an id slot means that no socket is held there.
uint32_t SocketObject::s_nextId = 1;

namespace {

// In seconds; 0 means that the option decides.
unsigned long g_testConnectTimeout = 0;

// Four decimal parts of 0 to 255 separated by dots, converted by the C
// library; anything else is a name.
bool NumericAddress(const char* host, in_addr* out) {
  int parts = 0;
  const char* p = host;
  // inet_aton alone would also take short forms such as "127.1", so the shape is checked first.
  // "1.2.3" fails at the missing third dot, and "1.2.3.4.5" passes the loop but fails the end test
  // below.
  while (parts < 4) {
    if (*p < '0' || *p > '9') return false;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      // Checked after each digit, so value stays small however long the text is: "256" fails at
      // its third digit, "1234" at its fourth.
      if (++digits > 3 || value > 255) return false;
      ++p;
    }
    ++parts;
    if (parts < 4) {
      if (*p != '.') return false;
      ++p;
    }
  }
  if (*p) return false;
  return inet_aton(host, out) != 0;
}

// Zero-timeout poll of one descriptor, whatever its number: 1 ready, 0
// not, -1 failed.
int PollOne(int fd, bool for_write) {
  // poll() skips a negative descriptor and would report it as not ready, which would hide that
  // there is none.
  if (fd < 0) return -1;
  pollfd p = {fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  int rc;
  do {
    rc = poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  // poll() reports a descriptor that is not open as an event, not as a failure. Setting errno here
  // lets callers log it like any other error.
  if (rc > 0 && (p.revents & POLLNVAL)) {
    errno = EBADF;
    return -1;
  }
  // An error or hang-up is ready: the read or SO_ERROR tells what it was.
  return rc > 0 ? 1 : 0;
}

}  // namespace

// ---- Creation and the list ----

SocketObject::SocketObject(ZQ_Object* player, uint32_t id)
    : player_(player),
      id_(id),
      connectStart_(0),
      lastPoll_(0),
      state_(kInitial),
      resolver_(nullptr),
      descriptor_(-1),
      address_(),
      port_(0),
      receiveBuffer_(nullptr),
      receiveBufferSize_(kReceiveBufferSize),
      delivery_(nullptr),
      cancelled_(false),
      sendCount_(0),
      receiveCount_(0),
      next_(nullptr) {}

// A live socket found through the slot is returned whoever its player is; a stale id in the slot
// is overwritten with the new one.
SocketObject* SocketObject::Create(ZQ_Object* player, uint32_t* id_slot) {
  if (id_slot && *id_slot) {
    if (SocketObject* existing = FindById(*id_slot)) return existing;
  }
  const uint32_t id = s_nextId;
  SocketObject* socket = new (std::nothrow) SocketObject(player, id);
  if (!socket) return nullptr;
  socket->delivery_ = static_cast<SocketDelivery*>(DV_CALLOC(1, sizeof(SocketDelivery)));
  // The object is not in the list yet, so it is deleted directly and not through Destroy. The id
  // has not been used up either.
  if (!socket->delivery_) {
    delete socket;
    return nullptr;
  }
  ++s_nextId;
  if (id_slot) *id_slot = id;
  // Appending matters to PumpAll: a socket opened during its walk lies ahead of the walk and is
  // stepped in the same pass.
  SocketObject** tail = &s_head;
  while (*tail) tail = &(*tail)->next_;
  *tail = socket;
  return socket;
}

// Does not unlink the object; Destroy does that first. Deleting the resolver also ends a lookup
// that is still running.
SocketObject::~SocketObject() {
  CloseDescriptor();
  delete resolver_;
  resolver_ = nullptr;
  DV_FREE(receiveBuffer_);
  DV_FREE(delivery_);
}

void SocketObject::Destroy(SocketObject* socket) {
  if (!socket) return;
  bool found = false;
  // Walks the links rather than the nodes, so removing the head needs no case of its own.
  for (SocketObject** link = &s_head; *link; link = &(*link)->next_) {
    if (*link == socket) {
      *link = socket->next_;
      found = true;
      break;
    }
  }
  if (!found) DorvikDebug::Print("SocketObject::Remove(%08lx) - not found\n", Addr(socket));
  delete socket;
}

SocketObject* SocketObject::FindById(uint32_t id) {
  for (SocketObject* s = s_head; s; s = s->next_)
    if (s->id_ == id) return s;
  return nullptr;
}

int SocketObject::Count() {
  int n = 0;
  for (SocketObject* s = s_head; s; s = s->next_) ++n;
  return n;
}

void SocketObject::ResetForTest() {
  // Destroy unlinks the head each time, which is what ends this loop.
  while (s_head) {
    s_head->cancelled_ = true;
    Destroy(s_head);
  }
  s_nextId = 1;
  g_testConnectTimeout = 0;
}

void SocketObject::SetConnectTimeoutForTest(unsigned long seconds) { g_testConnectTimeout = seconds; }

unsigned long SocketObject::ConnectTimeout() {
  if (g_testConnectTimeout) return g_testConnectTimeout;
  return ClientObject::Options().socketConnectTimeout;
}

void SocketObject::OnPlayerInitialized(ZQ_Object* /*player*/) {}
void SocketObject::OnPlayerDestroyed(ZQ_Object* /*player*/) {}

// ---- Requests of the engine ----

bool SocketObject::Connect(const char* host, int port) {
  port_ = port;
  state_ = kResolve;
  if (!host) host = "";
  in_addr numeric;
  // A numeric address skips the lookup. Only sin_addr is filled here; StepConnect adds the family
  // and the port for both ways.
  if (NumericAddress(host, &numeric)) {
    address_.sin_addr = numeric;
    state_ = kConnect;
    return true;
  }
  // The lookup's first step is the pump's: a failure reported now, inside
  // the open, would reach the engine before it knows the socket's id.
  resolver_ = new (std::nothrow) SocketNameRes(host);
  // True even if the resolver could not be allocated: StepResolve finds the null pointer at the
  // next pump and reports the failure from there.
  return true;
}

long SocketObject::Send(const void* data, unsigned long length) {
  if (descriptor_ < 0) return -1;
  ssize_t written;
  do {
    // No SIGPIPE for a peer that went away: the failure is the answer.
    written = send(descriptor_, data, length, MSG_NOSIGNAL);
  } while (written < 0 && errno == EINTR);
  if (written > 0) {
    // Counts the calls that wrote something, not the bytes.
    ++sendCount_;
    // The unsent rest is not kept here. If 3000 of 5000 bytes go out, 3000 is returned and the
    // caller must offer the other 2000 again once it hears kStatusMaySend.
    if (static_cast<unsigned long>(written) < length) wantsWrite_ = true;
    return static_cast<long>(written);
  }
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    // Full for now: the rest goes when the loop sees room.
    wantsWrite_ = true;
    return 0;
  }
  DorvikDebug::Print("SocketObject::Send(%08lx,%lu) failed, return = %ld\n", Addr(this), length,
                     static_cast<long>(written));
  return 0;
}

void SocketObject::RequestClose() {
  // Only marks the socket; the next step closes the descriptor and reports the end. The engine may
  // call this from inside a report made by a step, which goes on using the object afterwards.
  if (descriptor_ >= 0) state_ = kClosing;
}

int32_t SocketObject::HostOpen(ZQ_Object* player, SI_SocketOpenRecord* record) {
  DorvikDebug::Print("SI_Object::SI_OpenSocket(0x%08lx)\n", Addr(player));
  if (!record) return 0;
  // Cleared first, since Create would take a leftover value as the id of an existing socket and
  // return that one.
  record->socket_id = 0;
  SocketObject* socket = Create(player, &record->socket_id);
  if (!socket) return 0;
  // Runs after Create has written the id into the record. The 1 returned says that the socket
  // exists, not that it will connect; the outcome arrives later as a status.
  socket->Connect(record->host, record->port);
  return 1;
}

int16_t SocketObject::HostSend(int32_t id, const void* data_record) {
  SocketObject* socket = FindById(static_cast<uint32_t>(id));
  if (!socket || !data_record) return 0;
  const SI_SocketData* record = static_cast<const SI_SocketData*>(data_record);
  if (!record->data) return 0;
  // The length comes from count_again, the field the layout check at the top ties to
  // SocketDelivery's length.
  return static_cast<int16_t>(socket->Send(record->data, record->count_again));
}

int32_t SocketObject::HostClose(int32_t id) {
  SocketObject* socket = FindById(static_cast<uint32_t>(id));
  if (!socket) return -1;
  socket->RequestClose();
  // Says that the id was known. Before a descriptor exists RequestClose changes nothing, and the
  // socket goes on connecting.
  return 1;
}

// ---- Pumping ----

int SocketObject::PumpAll() {
  // Step decides when a socket is finished, but the deletion happens here, after its last use of
  // the object.
  int alive = 0;
  SocketObject* s = s_head;
  while (s) {
    const bool more = s->Step();
    // The step may have reached the engine, which may have opened a
    // socket at the tail: the successor is read after the step.
    SocketObject* next = s->next_;
    if (more)
      ++alive;
    else
      Destroy(s);
    s = next;
  }
  return alive;
}

int SocketObject::AddWaitDescriptors(pollfd* set, int room) {
  int used = 0;
  for (SocketObject* s = s_head; s && used < room; s = s->next_) {
    if (s->state_ == kResolve && s->resolver_) {
      // The resolver gets just the space that is left: with room 8 and 3 entries used, it writes
      // from set + 3 and may add 5.
      used += s->resolver_->AddWaitDescriptors(set + used, room - used);
    } else if (s->descriptor_ >= 0 && (s->state_ == kConnectWait || s->state_ == kConnected)) {
      // The end of a pending connect shows as writable, whether it succeeded or failed; a
      // connected socket waits for data. Closing and closed sockets need no event and add nothing.
      set[used++] = pollfd{s->descriptor_, static_cast<short>(s->state_ == kConnectWait ? POLLOUT : POLLIN), 0};
    }
  }
  return used;
}

int32_t SocketObject::LookupMillisToDue() {
  int32_t due = -1;
  for (SocketObject* s = s_head; s; s = s->next_) {
    if (s->state_ != kResolve || !s->resolver_) continue;
    const int32_t mine = s->resolver_->MillisToDue();
    // The smallest due time wins and -1 is passed over: -1, 400 and 150 give 150.
    if (mine >= 0 && (due < 0 || mine < due)) due = mine;
  }
  return due;
}

void SocketObject::PollLookups() {
  // Runs the lookups without telling the engine anything. A finished one is picked up by
  // StepResolve at the next pump.
  for (SocketObject* s = s_head; s; s = s->next_)
    if (s->state_ == kResolve && s->resolver_ && s->resolver_->queryStarted() && s->resolver_->channelReady())
      s->resolver_->Poll();
}

int SocketObject::CancelForPlayer(ZQ_Object* player, int value) {
  int found = 0;
  for (SocketObject* s = s_head; s; s = s->next_) {
    if (s->player_ != player) continue;
    // With a descriptor open, the step below closes it at once. Without one the state stays, and
    // the cancelled flag ends the socket in StepResolve or StepConnect.
    if (s->descriptor_ >= 0) s->state_ = kClosing;
    s->cancelled_ = value != 0;
    // The result is ignored on purpose of the walk: nothing is deleted here, so next_ stays
    // readable.
    s->Step();
    ++found;
  }
  // Removes the finished sockets. It steps the sockets of other players as well, so their reports
  // can reach the engine from here.
  if (found) PumpAll();
  return found;
}

int SocketObject::AddWriteWaitDescriptors(pollfd* set, int room) {
  int used = 0;
  for (SocketObject* s = s_head; s && used < room; s = s->next_) {
    if (s->wantsWrite_ && s->state_ == kConnected && s->descriptor_ >= 0) {
      set[used++] = pollfd{s->descriptor_, POLLOUT, 0};
    }
  }
  return used;
}

void SocketObject::PumpWrites() {
  for (SocketObject* s = s_head; s; s = s->next_) {
    // Not ready and failed are both passed over, leaving the flag set for a later try.
    if (!s->wantsWrite_ || s->state_ != kConnected || PollOne(s->descriptor_, true) <= 0) continue;
    // Cleared first: only a send that fills the socket again arms it, so
    // a ready socket never keeps the wait awake.
    s->wantsWrite_ = false;
    s->Report(kStatusMaySend);
  }
}

// ---- The state machine ----

void SocketObject::Report(int status) {
  // All status reports pass through here, so this one test keeps a cancelled socket silent.
  if (!cancelled_) CallEI_SocketStatus(player_, static_cast<int32_t>(id_), status);
}

// The engine learns the address the connection reached before it hears
// that it is up: a policy-file socket keys its file by that address.
void SocketObject::Connected() {
  if (!cancelled_) {
    SI_SocketAddress record = {};
    std::memcpy(record.bytes, &address_.sin_addr.s_addr, 4);
    CallEI_SetSocketAddress(player_, static_cast<int32_t>(id_), &record);
  }
  Report(kStatusConnected);
  state_ = kConnected;
}

bool SocketObject::Fail() {
  // Returns false so that a step can end with "return Fail()". The descriptor, if any, is closed
  // by the destructor when PumpAll destroys the object.
  Report(kStatusFailed);
  return false;
}

void SocketObject::CloseDescriptor() {
  if (descriptor_ >= 0) close(descriptor_);
  // Reset so that a second call does nothing; both the closing step and the destructor come
  // through here, and the number may by then belong to another file.
  descriptor_ = -1;
}

bool SocketObject::Step() {
  // A call handles one state, with closing running on into closed. A host name therefore needs at
  // least one step to resolve and another to start connecting. A socket on which Connect was not
  // called is still in kInitial and ends in the default case.
  switch (state_) {
    case kResolve:
      return StepResolve();
    case kConnect:
      return StepConnect();
    case kConnectWait:
      return StepConnectWait();
    case kConnected:
      return StepConnected();
    case kClosing:
      CloseDescriptor();
      state_ = kClosed;
      return StepClosed();
    case kClosed:
      return StepClosed();
    default:
      DorvikDebug::Print("SocketObject::Step() state = %d is invalid\n", state_);
      return false;
  }
}

bool SocketObject::StepResolve() {
  if (!resolver_) {
    DorvikDebug::Print("SocketObject::Step() ares object null, terminating\n");
    return Fail();
  }
  // The lookup may have finished already, inside its constructor or in PollLookups; then just the
  // result is collected.
  if (resolver_->queryStarted() && resolver_->channelReady() && !resolver_->done()) resolver_->Poll();
  if (resolver_->done()) {
    if (resolver_->status() != 0) {
      DorvikDebug::Print("SocketObject::Step() failure status from name lookup = %d\n", resolver_->status());
      return Fail();
    }
    address_.sin_addr = resolver_->address().sin_addr;
    state_ = kConnect;
    // Connecting starts with the next step. A cancelled socket ends here, before a descriptor is
    // made.
    return !cancelled_;
  }
  // A lookup that could not even start never finishes: it fails now.
  if (!resolver_->queryStarted()) return Fail();
  return !cancelled_;
}

bool SocketObject::StepConnect() {
  if (cancelled_) return false;
  address_.sin_family = AF_INET;
  address_.sin_port = htons(static_cast<uint16_t>(port_));
  // Close-on-exec keeps the connection from being inherited by programs this process starts.
  descriptor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) {
    descriptor_ = -1;
    DorvikDebug::Print("SocketObject::Step() socket() failed, terminating\n");
    return Fail();
  }
  const int flags = fcntl(descriptor_, F_GETFL, 0);
  if (flags < 0) {
    DorvikDebug::Print("SocketObject::Step() F_GETFL on %d failed, errno = %d (%s)\n", descriptor_, errno,
                       strerror(errno));
  } else if (fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK) < 0) {
    DorvikDebug::Print("SocketObject::Step() F_SETFL on %d for %x failed, errno = %d (%s)\n", descriptor_,
                       static_cast<unsigned>(flags | O_NONBLOCK), errno, strerror(errno));
  }
  int rc;
  do {
    rc = connect(descriptor_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
  } while (rc < 0 && errno == EINTR);
  // A connect can complete at once even on a non-blocking socket; the waiting state is then
  // skipped.
  if (rc == 0) {
    Connected();
    return true;
  }
  if (errno == EINPROGRESS) {
    state_ = kConnectWait;
    // Both times start equal, so the first look at the connect comes kConnectPollInterval later.
    connectStart_ = lastPoll_ = SI_GetRawTime();
    DorvikDebug::Print("SocketObject::Step() waiting for connection start time %lu\n",
                       static_cast<unsigned long>(connectStart_));
    return true;
  }
  DorvikDebug::Print("SocketObject::Step() connect failed, terminating\n");
  return Fail();
}

bool SocketObject::StepConnectWait() {
  if (cancelled_) {
    DorvikDebug::Print("SocketObject::Step() aborting defunct socket connection, socket = %d\n", descriptor_);
    return false;
  }
  const uint32_t now = SI_GetRawTime();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 100 is 356 ms,
  // which is past the 250 ms interval.
  if (static_cast<uint32_t>(now - lastPoll_) < kConnectPollInterval) return true;
  const int ready = PollOne(descriptor_, true);
  if (ready < 0) {
    DorvikDebug::PrintLevel(kDebugError, "SocketObject::Step() failed poll() on socket %d returned error %d (%s)\n",
                            descriptor_, errno, strerror(errno));
    return Fail();
  }
  if (ready == 0) {
    lastPoll_ = now;
    const uint32_t elapsed = now - connectStart_;
    // Whole seconds are compared, and the limit itself still passes: with 30, an elapsed 30999 ms
    // gives 30 and waits on, while 31000 ms gives 31 and fails.
    if (elapsed / 1000 > ConnectTimeout()) {
      DorvikDebug::Print("SocketObject::Step() connect attempt timed out after %lu.%03lus on socket %d\n",
                         static_cast<unsigned long>(elapsed / 1000), static_cast<unsigned long>(elapsed % 1000),
                         descriptor_);
      return Fail();
    }
    return true;
  }
  // Writable only means that the attempt is over. SO_ERROR holds its result, 0 for a connection
  // that is up.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    DorvikDebug::PrintLevel(kDebugError, "SocketObject::Step() failed getsockopt() on socket %d error %d (%s)\n",
                            descriptor_, errno, strerror(errno));
    return Fail();
  }
  if (error != 0) {
    DorvikDebug::PrintLevel(kDebugError, "SocketObject::Step() socket %d connect failed, error %d (%s)\n",
                            descriptor_, error, strerror(error));
    return Fail();
  }
  Connected();
  return true;
}

bool SocketObject::StepConnected() {
  if (descriptor_ < 0) return true;
  if (wantsWrite_ && PollOne(descriptor_, true) > 0) {
    // The engine hands on what waits (and arms this again when the socket
    // fills once more).
    wantsWrite_ = false;
    Report(kStatusMaySend);
    // The report may have led the engine to close this socket, which sets kClosing; reading from
    // it then would deliver data after the close.
    if (descriptor_ < 0 || state_ != kConnected) return true;
  }
  const int ready = PollOne(descriptor_, false);
  if (ready < 0) {
    DorvikDebug::Print("SocketObject::Step() id=%u select failure\n", id_);
    return true;
  }
  if (ready == 0) return true;
  // Allocated when the first data arrives and then kept until the object is destroyed, so a silent
  // socket costs no buffer.
  if (!receiveBuffer_) {
    receiveBuffer_ = static_cast<uint8_t*>(DV_CALLOC(1, receiveBufferSize_));
    if (!receiveBuffer_) {
      DorvikDebug::Print("SocketObject::Step(%ld) - failed to allocate buffer\n", static_cast<long>(id_));
      // Takes the normal closing path, so the engine hears kStatusClosed at the next step.
      state_ = kClosing;
      return true;
    }
  }
  ssize_t n;
  do {
    // One read per step, at most 32768 bytes. What remains waits for the next pump, so a busy peer
    // does not hold up the other sockets.
    n = recv(descriptor_, receiveBuffer_, receiveBufferSize_, 0);
  } while (n < 0 && errno == EINTR);
  // Zero bytes mean that the peer has closed. The next step reports it, and the destructor closes
  // the descriptor.
  if (n == 0) {
    state_ = kClosed;
    return true;
  }
  ++receiveCount_;
  if (n < 0) return true;
  const uint32_t total = static_cast<uint32_t>(n);
  // 5000 received bytes go out as pieces of 2048, 2048 and 904.
  for (uint32_t at = 0; at < total;) {
    const uint32_t piece = total - at < kDeliveryPiece ? total - at : kDeliveryPiece;
    // Points into the receive buffer, which the next read overwrites; the same delivery record is
    // filled again for each piece.
    delivery_->data = receiveBuffer_ + at;
    delivery_->capacity = kDeliveryPiece;
    delivery_->length = piece;
    delivery_->flags = 0;
    void* out = nullptr;
    const int16_t accepted = CallEI_SocketRecv(player_, static_cast<int32_t>(id_), delivery_, &out);
    // A result below 1 ends the delivery of this read, but the socket stays connected.
    if (accepted < 1) {
      DorvikDebug::Print("SocketObject::Step() - EI_SocketRecv(xxx,%d) returned %d\n", static_cast<int>(piece),
                         static_cast<int>(accepted));
      break;
    }
    at += piece;
  }
  return true;
}

bool SocketObject::StepClosed() {
  // False in both cases, so that PumpAll destroys the object.
  if (cancelled_) return false;
  Report(kStatusClosed);
  return false;
}
