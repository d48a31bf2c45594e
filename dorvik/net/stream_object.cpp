// The URL stream manager: one per player instance, the request it makes for
// each opened URL by scheme and privilege, and its pump.
#include "dorvik/net/stream_object.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/net/exec_stream_request.h"
#include "dorvik/net/file_stream_request.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/net/net_stream_request.h"
#include "dorvik/net/stream_request.h"
#include "player/host/system_interface.h"

namespace {

// Newest first: the constructor puts each manager at the front and the destructor takes it out.
StreamObject* g_streamObjects = nullptr;

// Lets the scheme tests and the log work on URL parts that are null.
const char* Text(const char* text) { return text ? text : ""; }

// An exact, case-sensitive match; the names compared include the "://".
bool Is(const char* protocol, const char* name) { return strcmp(protocol, name) == 0; }

// Privilege bits of the stream kinds.
constexpr uint32_t kLocalFilePrivilege = 16;
constexpr uint32_t kCommandPrivilege = 64;

// The source named in refusal lines.
constexpr char kSourceName[] = "dorvik/stream_object";

// The instance may use what the bit guards (the test logs its refusal).
bool Privileged(ZQ_Object* player, uint32_t bit, const char* protocol, int line) {
  // A player without an instance is refused whatever the permission test says. The line argument
  // is the caller's, so the log shows which scheme branch refused.
  ClientObject* instance = ClientObject::ForPlayer(player);
  if (ClientObject::IsOperationAllowed(bit, instance) && instance) return true;
  DorvikDebug::PrintLevel(kDebugError,
                          "StreamObject::OpenURLStream(): privilege violation for %s at %s:%d\n",
                          protocol, kSourceName, line);
  return false;
}

// The path for the log: a "pop3://" one without its user name and
// password.
void LogPath(const char* protocol, const char* host, const char* path, char* out, size_t size) {
  if (!Is(protocol, "pop3://")) {
    snprintf(out, size, "%s", path);
    return;
  }
  if (*host) {
    Pop3LogPath(path, out, size);
    return;
  }
  // Without a host the server comes first.
  const char* slash = strchr(path, '/');
  // For "server/rest" the length is 6: "server" is printed as it stands and "rest" goes through
  // Pop3LogPath. Without a slash the whole path counts as the server.
  const int server = static_cast<int>(slash ? slash - path : strlen(path));
  char rest[1024];
  Pop3LogPath(slash ? slash + 1 : "", rest, sizeof rest);
  snprintf(out, size, "%.*s%s", server, path, rest);
}

}  // namespace

// Registers itself at the front of the list, which is how ForPlayer and DumpAll find it.
StreamObject::StreamObject(ZQ_Object* player, ClientSettings* settings)
    : requests_(nullptr), player_(player), settings_(settings), next_(g_streamObjects) {
  g_streamObjects = this;
}

// The loop relies on each request taking itself out of requests_ when it is deleted; a request
// that did not would keep it from ending. The manager leaves the global list only after its
// requests are gone.
StreamObject::~StreamObject() {
  // The engine hears nothing: the instance is going.
  while (requests_) delete requests_;
  for (StreamObject** link = &g_streamObjects; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

StreamObject* StreamObject::All() { return g_streamObjects; }

// A missing manager is logged and gives null, so callers must test the result.
StreamObject* StreamObject::ForPlayer(ZQ_Object* player) {
  for (StreamObject* s = g_streamObjects; s; s = s->next_)
    if (s->player_ == player) return s;
  DorvikDebug::PrintLevel(kDebugError, "StreamObject::ForPlayer() can't find StreamObject for player 0x%lx\n",
                          Addr(player));
  return nullptr;
}

bool StreamObject::IsCrossDomainRequest(const char* path) {
  static const char kName[] = "crossdomain.xml";
  const char* at = path ? strstr(path, kName) : nullptr;
  // The name must end the path: "/a/crossdomain.xml" matches, "/crossdomain.xml?x=1" does not.
  // sizeof counts the terminating zero, hence the - 1.
  return at && at[sizeof kName - 1] == '\0';
}

// Picks a request type by path, scheme and settings, then opens it. Returns 1 when the stream is
// open. On 0 no request is left behind, whether it was refused, could not be made or failed to
// open.
int StreamObject::OpenURLStream(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                                StartMode mode) {
  if (!url) return 0;
  const char* protocol = Text(url->protocol);
  const char* host = Text(url->host);
  const char* path = Text(url->location);
  if (HTTPObject::GlobalOptions() & HTTPObject::kOptVerboseProgressLog) {
    char shown[1100];
    LogPath(protocol, host, path, shown, sizeof shown);
    DorvikDebug::Print("StreamObject::OpenURLStream(0x%08lx,%s%s:%d%s,%u)\n", Addr(player), protocol, host,
                       url->port, shown, stream_id);
  }
  // Without settings this is off, and so is the cache test further down.
  const bool crossdomain_allowed = settings_ && settings_->allowCrossdomain;
  StreamRequest* request = nullptr;
  bool recognised = true;
  // Stands before the scheme tests, so with the setting on the path alone picks the request type.
  if (crossdomain_allowed && IsCrossDomainRequest(path)) {
    request = new (std::nothrow) CrossDomainStreamRequest(player, url, stream_id, this, settings_);
  } else if (Is(protocol, "file://") || Is(protocol, "sys://")) {
    // A refusal returns before a request exists, so there is nothing to clean up.
    if (!Privileged(player, kLocalFilePrivilege, protocol, __LINE__)) return 0;
    request = new (std::nothrow) FileStreamRequest(player, url, stream_id, this, settings_);
  } else if (Is(protocol, "http://") || Is(protocol, "https://") || Is(protocol, "ftp://") ||
             Is(protocol, "feed://")) {
    // The cache setting is tested first and so wins over the localhost option.
    if (settings_ && settings_->useCache) {
      request = new (std::nothrow) FileStreamRequest(player, url, stream_id, this, settings_);
    } else if ((HTTPObject::GlobalOptions() & HTTPObject::kOptLocalhostRoot) && Is(host, "localhost")) {
      if (!Privileged(player, kLocalFilePrivilege, protocol, __LINE__)) return 0;
      DorvikDebug::Print("StreamObject::OpenURLStream() converting localhost to /\n");
      request = new (std::nothrow) FileStreamRequest(player, url, stream_id, this, settings_);
    } else {
      request = new (std::nothrow) NetStreamRequest(player, url, stream_id, this, settings_);
    }
  } else if (Is(protocol, "exec://")) {
    if (!Privileged(player, kCommandPrivilege, protocol, __LINE__)) return 0;
    request = new (std::nothrow) ExecStreamRequest(player, url, stream_id, this, settings_);
  } else if (Is(protocol, "ipod://") || Is(protocol, "mp3://") || Is(protocol, "pop3://")) {
    // The tools are programs as much as a command is.
    if (!Privileged(player, kCommandPrivilege, protocol, __LINE__)) return 0;
    // Reached for a policy file only when allowCrossdomain is off, since the first branch has
    // taken it otherwise. These schemes use the policy request either way.
    if (IsCrossDomainRequest(path)) {
      DorvikDebug::Print("StreamObject::OpenURLStream() rerouting %s request due to crossdomain\n", protocol);
      request = new (std::nothrow) CrossDomainStreamRequest(player, url, stream_id, this, settings_);
    } else {
      request = new (std::nothrow) iPodStreamRequest(player, url, stream_id, this, settings_);
    }
  } else {
    recognised = false;
  }
  // A request can be allocated and still be unusable. It is dropped here and then shares the
  // failure path, and the log line, of an unknown scheme.
  if (request && !request->valid()) {
    delete request;
    request = nullptr;
  }
  if (!recognised || !request) {
    DorvikDebug::PrintLevel(kDebugError, "StreamObject::OpenURLStream(): Unrecognized protocol %s\n", protocol);
    return 0;
  }
  // Must come before Open, which would otherwise start the request without knowing that it should
  // wait.
  if (mode == kStartAfterReturn) request->DeferStart();
  // From here on the request outlives this call, and Pump deletes it once it is done.
  if (request->Open()) return 1;
  DorvikDebug::PrintLevel(kDebugError, "StreamObject::OpenURLStream(): failed to open stream\n");
  delete request;
  return 0;
}

StreamRequest* StreamObject::RequestForStreamID(ZQ_Object* player, uint16_t stream_id) {
  // Both must match: the stream id alone does not identify a request.
  for (StreamRequest* r = requests_; r; r = r->next())
    if (r->player() == player && r->streamId() == stream_id) return r;
  DorvikDebug::PrintLevel(kDebugError, "StreamObject::RequestForStreamID() can't find streamId %d\n", stream_id);
  return nullptr;
}

void StreamObject::LoadURLStreamBuffer(ZQ_Object* player, uint16_t stream_id, EI_URLStreamBuffer* descriptor) {
  if (ClientObject::Options().netOpenDebug > 1)
    DorvikDebug::Print("StreamObject::LoadURLStreamBuffer(%d)\n", stream_id);
  StreamRequest* request = RequestForStreamID(player, stream_id);
  if (!request) {
    DorvikDebug::PrintLevel(kDebugError,
                            "StreamObject::LoadURLStreamBuffer(%d) - failed to get request for mmobj=0x%08lx\n",
                            stream_id, Addr(player));
    return;
  }
  // A null descriptor stands for the last one the request was given; if it has none either,
  // nothing is loaded.
  if (!descriptor) descriptor = request->lastDescriptor();
  if (descriptor) request->Load(descriptor);
}

void StreamObject::CancelURLStream(ZQ_Object* player, uint16_t stream_id) {
  DorvikDebug::Print("StreamObject::CancelURLStream(%d) cancelling\n", stream_id);
  StreamRequest* request = RequestForStreamID(player, stream_id);
  if (!request) {
    DorvikDebug::PrintLevel(kDebugError, "StreamObject::CancelURLStream(%d) not found\n", stream_id);
    return;
  }
  // The request is not deleted here, as the engine may be calling from inside its step; Pump
  // removes it when IsDone says so.
  request->Cancel();
}

void StreamObject::Pump() {
  // Run once per pump, ahead of the walk over this manager's requests.
  HTTPCurlObject::Pump();
  StreamRequest* request = requests_;
  while (request) {
    request->Step();
    // Read after the step: a step may open streams (they go to the front)
    // but never deletes one.
    StreamRequest* next = request->next();
    // Safe for the walk because next is already read. A stream opened during the walk sits at the
    // front, behind the walk, and gets its first step from the next pump.
    if (request->IsDone()) delete request;
    request = next;
  }
}

int StreamObject::DumpAll() {
  DorvikDebug::Print(
      "<table border=1><tr><th colspan=2>StreamObject</th><th>mmobj</th><th>Request ID</th></tr>\n");
  int rows = 0;
  for (StreamObject* s = g_streamObjects; s; s = s->next_) {
    DorvikDebug::Print("<tr><td colspan=2>0x%08lx</td><td>0x%08lx</td><td>&nbsp;</td></tr>\n", Addr(s),
                       Addr(s->player_));
    // The count covers managers and requests but not the heading: one manager with two requests
    // gives 3.
    ++rows;
    for (StreamRequest* r = s->requests_; r; r = r->next()) {
      r->DumpRow();
      ++rows;
    }
  }
  DorvikDebug::Print("</table>\n");
  return rows;
}
