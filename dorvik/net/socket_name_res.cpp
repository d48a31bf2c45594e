// One asynchronous IPv4 lookup through a c-ares channel of its own. The
// channel is driven only by zero-timeout polls from the socket pump, over
// the sockets the channel names (any descriptor number; no select sets).
#include <ares.h>
#include <netdb.h>
#include <poll.h>

#include <cstring>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/instance/loop_wait.h"
#include "dorvik/net/socket_object.h"

namespace {

// Freed and replaced by SetServersForTest. The constructor reads it once for each new channel, so
// a change does not touch lookups already running.
char* g_testServers = nullptr;
bool g_libraryReady = false;

// Remembers success alone: after a failed initialisation the next lookup tries again.
bool LibraryReady() {
  if (!g_libraryReady) g_libraryReady = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return g_libraryReady;
}

}  // namespace

void SocketNameRes::SetServersForTest(const char* servers_csv) {
  DV_FREE(g_testServers);
  g_testServers = servers_csv ? DorvikMem::strdup(servers_csv) : nullptr;
}

// When the library, the channel or the host copy fails, queryStarted_ stays false. StepResolve
// takes that as a failed lookup, so a caller need not check anything right after construction.
SocketNameRes::SocketNameRes(const char* host)
    : queryStarted_(false), channelReady_(false), done_(false), channel_(nullptr), host_(nullptr), address_(),
      status_(-1) {
  int res = LibraryReady() ? ARES_SUCCESS : ARES_ENOTINITIALIZED;
  ares_channel channel = nullptr;
  if (res == ARES_SUCCESS) res = ares_init(&channel);
  if (res == ARES_SUCCESS && g_testServers) {
    res = ares_set_servers_ports_csv(channel, g_testServers);
    // channel_ has not taken this channel over yet, so the destructor would not release it.
    if (res != ARES_SUCCESS) ares_destroy(channel);
  }
  if (res == ARES_SUCCESS) {
    channel_ = channel;
    channelReady_ = true;
  } else {
    DorvikDebug::Print("SocketNameRes::constructor(%s) failed, res = %d\n", host ? host : "", res);
  }
  host_ = host ? DorvikMem::strdup(host) : nullptr;
  if (!host_) DorvikDebug::Print("SocketNameRes::<constr>(%s) strdup failed\n", host ? host : "");
  if (channelReady_ && host_) {
    // Set before the call because c-ares may answer at once, running cbGetHost inside
    // ares_gethostbyname. done_ can therefore already be true when the constructor returns.
    queryStarted_ = true;
    ares_gethostbyname(static_cast<ares_channel>(channel_), host_, AF_INET, &SocketNameRes::cbGetHost, this);
  }
}

SocketNameRes::~SocketNameRes() {
  // Destroying the channel completes a running query (with a
  // destruction status) into this object, which must still be whole.
  if (channelReady_) ares_destroy(static_cast<ares_channel>(channel_));
  channel_ = nullptr;
  channelReady_ = false;
  DV_FREE(host_);
  host_ = nullptr;
}

namespace {

// The channel's sockets as poll entries; how many.
int ChannelSockets(ares_channel channel, pollfd* set, int room) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  int used = 0;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM && used < room; ++i) {
    short events = 0;
    // The bits tell which slots are in use and for what; a slot with neither bit holds no socket
    // and must not be read.
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (!events) continue;
    set[used++] = pollfd{sockets[i], events, 0};
  }
  return used;
}

}  // namespace

void SocketNameRes::Poll() {
  if (!channelReady_ || done_) return;
  ares_channel channel = static_cast<ares_channel>(channel_);
  pollfd set[ARES_GETSOCK_MAXNUM];
  const int count = ChannelSockets(channel, set, ARES_GETSOCK_MAXNUM);
  int ready = count > 0 ? poll(set, static_cast<nfds_t>(count), 0) : 0;
  // A failed poll counts as nothing ready, so the call still reaches the time-out pass at the end.
  if (ready < 0) ready = 0;
  bool acted = false;
  // Processing a socket can complete the lookup through cbGetHost, which sets done_ and ends this
  // loop early.
  for (int i = 0; i < count && ready > 0 && !done_; ++i) {
    const short r = set[i].revents;
    if (!r) continue;
    --ready;
    // A hang-up or error is passed on as readable, so that c-ares reads the socket and learns what
    // happened to it.
    const bool in = (r & (POLLIN | POLLERR | POLLHUP)) != 0;
    const bool out = (r & (POLLOUT | POLLERR)) != 0;
    ares_process_fd(channel, in ? set[i].fd : ARES_SOCKET_BAD, out ? set[i].fd : ARES_SOCKET_BAD);
    acted = true;
  }
  // Also runs c-ares's own retries and time-outs.
  if (!acted && !done_) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

int SocketNameRes::AddWaitDescriptors(pollfd* set, int room) const {
  if (!channelReady_ || done_) return 0;
  return ChannelSockets(static_cast<ares_channel>(channel_), set, room);
}

int32_t SocketNameRes::MillisToDue() const {
  if (!channelReady_ || done_) return -1;
  timeval left = {0, 0};
  const timeval* due = ares_timeout(static_cast<ares_channel>(channel_), nullptr, &left);
  if (!due) return -1;
  // Rounded up, so the loop does not wake just before the time-out is due: 1 s and 1500 us give
  // 1000 + 2499 / 1000 = 1002 ms.
  const long ms = due->tv_sec * 1000L + (due->tv_usec + 999) / 1000;
  if (ms < 0) return 0;
  return ms > 0x3FFFFFFF ? 0x3FFFFFFF : static_cast<int32_t>(ms);
}

// c-ares takes a plain function, so the object travels as the resolver argument. This runs inside
// the constructor, Poll or the destructor.
void SocketNameRes::cbGetHost(void* resolver, int status, int /*timeouts*/, hostent* answer) {
  SocketNameRes* self = static_cast<SocketNameRes*>(resolver);
  if (!self) {
    DorvikDebug::Print("SocketNameRes::cbGetHost() - NULL pointer passed, cannot reference object\n");
    return;
  }
  self->status_ = status;
  // The length must be the 4 bytes of sin_addr, which bounds the copy below. Just the first
  // address of the answer is used.
  if (status == ARES_SUCCESS && answer && answer->h_addrtype == AF_INET && answer->h_addr_list &&
      answer->h_addr_list[0] && answer->h_length == static_cast<int>(sizeof self->address_.sin_addr)) {
    self->address_.sin_family = AF_INET;
    memcpy(&self->address_.sin_addr, answer->h_addr_list[0], sizeof self->address_.sin_addr);
  } else if (status == ARES_SUCCESS) {
    // An answer without an IPv4 address is no address.
    self->status_ = ARES_ENODATA;
  }
  // Set for failures too: done_ means finished, and status_ tells how.
  self->done_ = true;
}
