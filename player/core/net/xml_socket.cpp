// XMLSocket objects and table 400: connect through the security check,
// send texts ended by a zero byte, receive messages up to each zero byte in
// the movie's encoding, and the callbacks of the connection's life.
#include "player/core/net/xml_socket.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "player/core/net/host_socket_list.h"
#include "player/core/native_args.h"
#include "player/core/net/security_request.h"
#include "player/data/security_context_scope.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

enum : int32_t { kConnect = 0, kSend = 1, kClose = 2 };
constexpr int kTextGrowth = 6;

// What a connection's security request carries for its completion.
struct ConnectData {
  AsObject* object;  // held
  char* host;
  int32_t port;
  bool retry;
  SecurityContext* requester;  // one reference
  // Set by a close() or a later connect() of the object while the
  // decision is pending: the decision then ends quietly.
  bool cancelled;
  ConnectData* next;
};

// The connects whose decision is pending (a socket waits for its host's
// policy file), of every player: few, and each names its own object.
ConnectData* g_pending_connects = nullptr;

void CancelPendingConnects(AsObject* object) {
  for (ConnectData* d = g_pending_connects; d; d = d->next)
    if (d->object == object) d->cancelled = true;
}

SecurityContext* ContextOf(AsObject* object) {
  SecurityContext* context = object->effective_context();
  return context ? context : object->security_context();
}

void ReleaseConnectData(SecurityRequest* request) {
  auto* data = static_cast<ConnectData*>(request->caller_data);
  request->caller_data = nullptr;
  if (!data) return;
  for (ConnectData** link = &g_pending_connects; *link; link = &(*link)->next) {
    if (*link == data) {
      *link = data->next;
      break;
    }
  }
  if (data->object) data->object->Unhold();
  SecurityContext::Release(data->requester);
  delete[] data->host;
  delete data;
}

void CallOnConnect(CorePlayer* player, AsObject* object, bool success) {
  player->operandStack.PushBoolean(success);
  player->CallMethodToEnd(object, "onConnect", 1);
}

void Connected(SecurityRequest* request, bool allowed) {
  auto* data = static_cast<ConnectData*>(request->caller_data);
  CorePlayer* player = request->player;
  if (!data || !data->object || data->cancelled || !player || player->IsBeingDestroyed()) return;
  AsObject* object = data->object;
  SecurityContextScope scope(player);
  scope.EnterForObject(object);
  if (!allowed) {
    const char* requester = request->context && request->context->url() ? request->context->url() : "?";
    PortLog(kLogWarning, "Security sandbox: %s may not connect to %s:%d (no socket policy file allows it)\n",
            requester, data->host ? data->host : "", static_cast<int>(data->port));
    CallOnConnect(player, object, false);
  } else if (!request->target_address.set) {
    XMLSocket::Open(player, object, data->host, data->port, IPAddress(), XMLSocket::kByHostName,
                    data->requester);
  } else if (request->avoid_address.set && request->avoid_address.SameHost(request->target_address)) {
    CallOnConnect(player, object, false);
  } else {
    const int mode = data->retry                      ? XMLSocket::kRetry
                     : request->address_state == 3 ? XMLSocket::kPolicyAddress
                                                      : XMLSocket::kFirstAttempt;
    XMLSocket::Open(player, object, data->host, data->port, request->target_address, mode,
                    data->requester);
  }
}

void Finalize(AsObject* object, uintptr_t native_data) {
  auto* socket = reinterpret_cast<XMLSocket*>(native_data);
  if (!socket || socket->script_object() != object) return;
  socket->SetState(HostSocket::kClosed, true);
  socket->Detach();
}

// The host of a connect with no host given: the movie's own (none for a
// local file).
char* MovieHost(CorePlayer* player, SecurityContext* context) {
  Allocator* cells = player->ScriptAllocator();
  const char* url = context->url();
  if (!url || StrNICmp(url, "file://", 7) == 0) return StrDupAlloc(cells, "");
  char* host = StrDupAlloc(cells, url);
  EngineContext* engine = player->GetEngineContext();
  if (host) ReduceURLToDomain(engine ? engine->url_schemes() : nullptr, cells, host, true);
  return host;
}

void Connect(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  if (c.argc() != 2 || !self) return;
  if (XMLSocket* existing = XMLSocket::Of(self)) {
    existing->SetState(HostSocket::kClosed, true);
    existing->Detach();
  }
  CancelPendingConnects(self);
  const int32_t port = c.player->ValueToInt(c.Arg(1));
  c.call->result.SetBoolean(c.cells, false);
  // The connection is the calling code's: its rights, and with no host
  // given its movie's host.
  SecurityContext* context = c.player->RequestingContext();
  // Ports outside 1..65535 are refused here (a negative one would wrap at
  // the host).
  if (port < 1 || port > 65535 || !context) return;
  const int type = c.Arg(0)->GetType();
  char* host = nullptr;
  if (type != AsValue::kTypeUndefined && type != AsValue::kTypeNull) {
    host = c.player->ValueToString(c.Arg(0));
  }
  if (host && !host[0]) {
    c.cells->Free(host);
    host = nullptr;
  }
  if (!host) host = MovieHost(c.player, context);
  if (!host) return;
  char* http = StrConcatAlloc(c.cells, "http://", host);
  EngineContext* engine = c.player->GetEngineContext();
  if (http && CheckURLAccess(engine ? engine->url_schemes() : nullptr, http, context, c.player, 1)) {
    XMLSocket::ConnectRequest(c.player, self, host, port, false, nullptr, context);
    c.call->result.SetBoolean(c.cells, c.player->HasXMLSocket());
  }
  if (http) c.cells->Free(http);
  c.cells->Free(host);
}

void Send(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  XMLSocket* socket = self ? XMLSocket::Of(self) : nullptr;
  if (!socket || socket->state() == HostSocket::kClosed) return;
  bool convert;
  {
    SecurityContextScope scope(c.player);
    scope.EnterForObject(self);
    convert = c.player->GetActiveSwfVersion() > 5 && c.player->UseCodepage();
  }
  // The message goes into the ring whole, with its zero byte, or not at
  // all: the texts are made first, and one that cannot be made fails it.
  const int count = c.argc() + 1;
  auto* texts = static_cast<char**>(c.cells->Alloc(sizeof(char*) * static_cast<size_t>(count)));
  auto* pieces = static_cast<const void**>(c.cells->Alloc(sizeof(void*) * static_cast<size_t>(count)));
  auto* lengths = static_cast<uint32_t*>(c.cells->Alloc(sizeof(uint32_t) * static_cast<size_t>(count)));
  auto* wide = static_cast<bool*>(c.cells->Alloc(sizeof(bool) * static_cast<size_t>(count)));
  int made = 0;
  bool ok = texts && pieces && lengths && wide;
  for (int i = 0; ok && i < count; ++i) wide[i] = false;
  for (int i = 0; ok && i < c.argc(); ++i) {
    // A string goes from its own units into the socket's ring: a megabyte
    // message needs no megabyte text on the way.
    const AsValue& value = c.Arg(i)->Plain();
    SharedString* s = value.GetType() == AsValue::kTypeString ? value.GetStringRecord() : nullptr;
    if (!convert && s && !s->IsLegacy() && s->units()) {
      const uint16_t* units = s->units();
      // The string keeps its length: a loop that sends one text again and
      // again does not count it each time.
      const size_t n = s->Length();
      if (n > 0x7FFFFFFF) {
        ok = false;
        break;
      }
      texts[made] = nullptr;
      pieces[made] = units;
      lengths[made] = static_cast<uint32_t>(n);
      wide[made] = true;
      ++made;
      continue;
    }
    char* text = c.player->ValueToString(c.Arg(i));
    char* bytes = text;
    if (convert && text) {
      bytes = c.player->ConvertUTF8ToCodePage(c.cells, text);
      c.cells->Free(text);
    }
    if (!bytes) {
      ok = false;
      break;
    }
    texts[made] = bytes;
    pieces[made] = bytes;
    lengths[made] = static_cast<uint32_t>(std::strlen(bytes));
    ++made;
  }
  if (ok) {
    pieces[made] = "";
    lengths[made] = 1;
    ok = socket->WriteMessage(pieces, lengths, made + 1, wide);
  }
  for (int i = 0; i < made; ++i) {
    if (texts[i]) c.cells->Free(texts[i]);
  }
  if (texts) c.cells->Free(texts);
  if (pieces) c.cells->Free(pieces);
  if (lengths) c.cells->Free(lengths);
  if (wide) c.cells->Free(wide);
  // A message the socket cannot hold is refused, and the movie hears it.
  if (!ok) {
    c.call->result.SetBoolean(c.cells, false);
    return;
  }
  if (!c.player->IsBeingDestroyed()) socket->Flush();
}

}  // namespace

// ---- The socket ----

XMLSocket::XMLSocket(CorePlayer* player, AsObject* script_object, int mode,
                     const IPAddress& address, SecurityContext* requester)
    : HostSocket(player),
      script_object_(script_object),
      received_(player ? player->ScriptAllocator() : nullptr, kTextGrowth),
      mode_(mode),
      address_(address),
      requester_(requester) {
  if (requester_) requester_->AddRef();
}

XMLSocket::~XMLSocket() {
  if (state() != kClosed) CloseHostSocket(true);
  Detach();
  delete[] host_;
  SecurityContext::Release(requester_);
}

XMLSocket* XMLSocket::Of(AsObject* script_object) {
  const AsObjectExtra* extra = script_object ? script_object->extra() : nullptr;
  if (!extra || extra->native_finalizer != &Finalize) return nullptr;
  return reinterpret_cast<XMLSocket*>(extra->native_data);
}

void XMLSocket::Detach() {
  if (script_object_) {
    script_object_->SetNativeData(0);
    script_object_->SetNativeFinalizer(nullptr);
    script_object_ = nullptr;
  }
  closed = 1;
}

void XMLSocket::ConnectRequest(CorePlayer* player, AsObject* script_object, const char* host,
                               int32_t port, bool retry, const IPAddress* avoid,
                               SecurityContext* requester) {
  SecurityContext* context = requester;
  if (!context || !host) return;
  const size_t length = std::strlen(host);
  char* target = new (std::nothrow) char[length + 24];
  auto* data = new (std::nothrow) ConnectData{script_object, new (std::nothrow) char[length + 1],
                                              port, retry, context, false, nullptr};
  if (!target || !data || !data->host) {
    delete[] target;
    if (data) delete[] data->host;
    delete data;
    return;
  }
  std::memcpy(data->host, host, length + 1);
  std::snprintf(target, length + 24, "xmlsocket://%s:%d", host, static_cast<int>(port));
  const int32_t mode = context->IsPrivileged() || context->swf_version() > 6 || port < 1024
                           ? SecurityRequest::kStrictMode
                           : SecurityRequest::kRelaxedMode;
  SecurityRequest* request =
      SecurityRequest::Create(player, context, &Connected, context->url(), target, mode);
  delete[] target;
  if (!request) {
    delete[] data->host;
    delete data;
    return;
  }
  script_object->Hold();
  context->AddRef();
  data->next = g_pending_connects;
  g_pending_connects = data;
  request->caller_data = data;
  request->release_caller_data = &ReleaseConnectData;
  if (avoid) request->avoid_address = *avoid;
  player->RequestPolicyCheck(request);
}

void XMLSocket::Open(CorePlayer* player, AsObject* script_object, const char* host,
                     int32_t port, const IPAddress& address, int mode,
                     SecurityContext* requester) {
  if (!player->HasXMLSocket()) return;
  auto* socket = new (std::nothrow) XMLSocket(player, script_object, mode, address, requester);
  if (!socket) return;
  if (!script_object->SetNativeData(reinterpret_cast<uintptr_t>(socket)) ||
      !script_object->SetNativeFinalizer(&Finalize)) {
    socket->script_object_ = nullptr;
    socket->closed = 1;
    return;
  }
  char dotted[16];
  const char* connect_to = host;
  if (address.set) {
    address.Dotted(dotted);
    connect_to = dotted;
  }
  if (!socket->OpenHost(host, connect_to, port)) socket->Detach();
}

bool XMLSocket::OpenHost(const char* host, const char* connect_to, int32_t port) {
  delete[] host_;
  const size_t length = std::strlen(host);
  host_ = new (std::nothrow) char[length + 1];
  if (host_) std::memcpy(host_, host, length + 1);
  port_ = port;
  HostSocketList* list = HostSockets();
  // The socket takes a slot of the domain of the code that asked for it.
  SecurityContext* context = requester_;
  SecurityDomain* share = context ? context->GetDomainForm(true) : nullptr;
  return list && list->Connect(this, connect_to, static_cast<uint16_t>(port), nullptr, false, share);
}

void XMLSocket::CloseHostSocket(bool close) {
  HostSocketList* list = HostSockets();
  if (close && list) list->Close(this);
}

void XMLSocket::OnConnect(bool failed) {
  if (!script_object_) return;
  AsObject* object = script_object_;
  {
    SecurityContextScope scope(player);
    scope.EnterForObject(object);
    CallOnConnect(player, object, !failed);
  }
  if (!failed) {
    // What was sent while connecting goes now.
    Flush();
  } else if (mode_ == kPolicyAddress && script_object_ == object && host_) {
    // The address the policy decision chose failed: once more by name,
    // avoiding that address.
    const IPAddress avoid = address_;
    Detach();
    ConnectRequest(player, object, host_, port_, true, &avoid, requester_);
  }
}

void XMLSocket::OnClose() {
  if (!script_object_) return;
  SecurityContextScope scope(player);
  scope.EnterForObject(script_object_);
  player->CallMethodToEnd(script_object_, "onClose", 0);
}

int XMLSocket::MovieVersion() const {
  SecurityContext* context = script_object_ ? ContextOf(script_object_) : nullptr;
  return context && context->swf_version() > 0 ? context->swf_version()
                                               : player->GetActiveSwfVersion();
}

char* XMLSocket::MessageText() {
  Allocator* cells = player->ScriptAllocator();
  const char* bytes = received_.c_str();
  const size_t length = received_.length();
  if (MovieVersion() < 6) return StrDupAlloc(cells, bytes);
  const auto* u = reinterpret_cast<const uint8_t*>(bytes);
  if (length >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE))) {
    // UTF-16 within the message: whole units after the mark.
    const bool big = u[0] == 0xFE;
    const size_t units = (length - 2) / 2;
    auto* codes = static_cast<uint16_t*>(cells->Alloc((units + 1) * sizeof(uint16_t)));
    if (!codes) return nullptr;
    for (size_t i = 0; i < units; ++i) {
      const uint8_t a = u[2 + 2 * i];
      const uint8_t b = u[3 + 2 * i];
      codes[i] = static_cast<uint16_t>(big ? (a << 8) | b : (b << 8) | a);
    }
    codes[units] = 0;
    char* text = UTF16ToUTF8Alloc(cells, codes, false);
    cells->Free(codes);
    return text;
  }
  bool codepage;
  {
    SecurityContextScope scope(player);
    scope.EnterForObject(script_object_);
    codepage = player->UseCodepage();
  }
  return codepage ? player->ConvertCodePageToUTF8(cells, bytes) : StrDupAlloc(cells, bytes);
}

void XMLSocket::OnReceive(int32_t status, const uint8_t* data, uint32_t length) {
  if (!script_object_ || status != 0 || !data) return;
  player->SetNetworkRequestActive(1);
  // A message is kept whole until its end: one past the load bound (or one
  // the heap has no room for) is dropped, and its bytes go at once. Each run
  // of bytes before an end is appended at once into a buffer that doubles:
  // a message of n bytes costs O(n), not a copy of itself per 32 bytes.
  const size_t bound = static_cast<size_t>(player->net().LoadSizeLimit());
  for (uint32_t i = 0; i < length; ++i) {
    if (data[i] != 0) {
      const void* end = std::memchr(data + i, 0, length - i);
      const uint32_t run = end ? static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (data + i)) : length - i;
      const uint32_t from = i;
      i += run - 1;
      if (dropping_) continue;
      const size_t held = received_.length();
      if (held + run > bound) {
        PortLog(kLogError, "XMLSocket::OnReceive() a message of more than %zu bytes is dropped\n", bound);
        dropping_ = true;
        received_.Clear();
        continue;
      }
      const size_t need = held + run + 1;
      if (need > received_.capacity()) {
        size_t grown = received_.capacity() * 2;
        if (grown < need) grown = need;
        if (grown > bound + 1) grown = bound + 1;
        received_.Reserve(grown);
      }
      received_.AppendBytes(data + from, run);
      // No room in the heap: the message is dropped as one past the bound.
      if (received_.length() != held + run) {
        dropping_ = true;
        received_.Clear();
      }
      continue;
    }
    char* text = dropping_ ? nullptr : MessageText();
    received_.Clear();
    dropping_ = false;
    if (text && !Post(kEventSocketReceived, false, text, static_cast<intptr_t>(length))) {
      player->ScriptAllocator()->Free(text);
    }
  }
  player->SetNetworkRequestActive(0);
}

void XMLSocket::OnMessage(char* message) {
  Allocator* cells = player->ScriptAllocator();
  if (message && script_object_) {
    AsObject* object = script_object_;
    SecurityContextScope scope(player);
    scope.EnterForObject(object);
    AsValue text = AsValue::Undefined();
    text.SetCString(cells, message, MovieVersion(), player->PlatformCodePage());
    player->PushValue(&text);
    player->CallMethodToEnd(object, "onData", 1);
  }
  if (message) cells->Free(message);
}

// ---- The collector's sweep ----

void XMLSocket::CloseIfUnreached(HostSocket* socket) {
  AsObject* object = socket ? socket->ScriptObject() : nullptr;
  if (!object || !object->HasFlag(AsObject::kFlagUnreached)) return;
  // Nothing can call its script object again: closed without events.
  socket->SetState(HostSocket::kClosed, true);
  static_cast<XMLSocket*>(socket)->Detach();
}

// ---- Table 400 ----

void XMLSocketProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  switch (call->index) {
    case kConnect:
      Connect(c);
      break;
    case kSend:
      Send(c);
      break;
    case kClose: {
      AsObject* self = call->self.GetObject();
      // A connect still waiting for its decision gives no callback either.
      if (self) CancelPendingConnects(self);
      if (XMLSocket* socket = self ? XMLSocket::Of(self) : nullptr) {
        socket->SetState(HostSocket::kClosed, true);
        socket->Detach();
      }
      break;
    }
    default:
      break;
  }
}
