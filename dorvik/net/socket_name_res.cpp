// One asynchronous IPv4 lookup through a c-ares channel of its own. The
// channel is driven only by zero-timeout selects from the socket pump.
#include <ares.h>
#include <netdb.h>
#include <sys/select.h>

#include <cstring>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/instance/loop_wait.h"
#include "dorvik/net/socket_object.h"

namespace {

char* g_testServers = nullptr;
bool g_libraryReady = false;

bool LibraryReady() {
  if (!g_libraryReady) g_libraryReady = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return g_libraryReady;
}

}  // namespace

void SocketNameRes::SetServersForTest(const char* servers_csv) {
  DV_FREE(g_testServers);
  g_testServers = servers_csv ? DorvikMem::strdup(servers_csv) : nullptr;
}

SocketNameRes::SocketNameRes(const char* host)
    : queryStarted_(false), channelReady_(false), done_(false), channel_(nullptr), host_(nullptr), address_(),
      status_(-1) {
  int res = LibraryReady() ? ARES_SUCCESS : ARES_ENOTINITIALIZED;
  ares_channel channel = nullptr;
  if (res == ARES_SUCCESS) res = ares_init(&channel);
  if (res == ARES_SUCCESS && g_testServers) {
    res = ares_set_servers_ports_csv(channel, g_testServers);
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

void SocketNameRes::Poll() {
  if (!channelReady_ || done_) return;
  ares_channel channel = static_cast<ares_channel>(channel_);
  fd_set readers, writers;
  FD_ZERO(&readers);
  FD_ZERO(&writers);
  const int count = ares_fds(channel, &readers, &writers);
  if (count <= 0) return;
  timeval zero = {0, 0};
  if (select(count, &readers, &writers, nullptr, &zero) < 0) {
    FD_ZERO(&readers);
    FD_ZERO(&writers);
  }
  // Also runs c-ares's own retries and time-outs.
  ares_process(channel, &readers, &writers);
}

int SocketNameRes::AddWaitDescriptors(pollfd* set, int room) const {
  if (!channelReady_ || done_) return 0;
  fd_set readers, writers;
  FD_ZERO(&readers);
  FD_ZERO(&writers);
  const int count = ares_fds(static_cast<ares_channel>(channel_), &readers, &writers);
  return AddSelectSets(&readers, &writers, count, set, room);
}

void SocketNameRes::cbGetHost(void* resolver, int status, int /*timeouts*/, hostent* answer) {
  SocketNameRes* self = static_cast<SocketNameRes*>(resolver);
  if (!self) {
    DorvikDebug::Print("SocketNameRes::cbGetHost() - NULL pointer passed, cannot reference object\n");
    return;
  }
  self->status_ = status;
  if (status == ARES_SUCCESS && answer && answer->h_addrtype == AF_INET && answer->h_addr_list &&
      answer->h_addr_list[0] && answer->h_length == static_cast<int>(sizeof self->address_.sin_addr)) {
    self->address_.sin_family = AF_INET;
    memcpy(&self->address_.sin_addr, answer->h_addr_list[0], sizeof self->address_.sin_addr);
  } else if (status == ARES_SUCCESS) {
    // An answer without an IPv4 address is no address.
    self->status_ = ARES_ENODATA;
  }
  self->done_ = true;
}
