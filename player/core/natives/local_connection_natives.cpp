// Table 2200: LocalConnection's connect (0), send (1), close (2) and domain
// (3); any other index answers false. The receiver is taken as an object
// (nothing happens without one), and the player's manager is made on the
// first call.
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/data/local_connection_manager.h"
#include "player/data/security_context_scope.h"
#include "player/data/value_serializer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/operand_stack.h"
#include "player/script/security_context.h"

namespace {

enum LocalConnectionMethod : int32_t {
  kLcConnect = 0,
  kLcSend = 1,
  kLcClose = 2,
  kLcDomain = 3,
};

// A string argument's text (script allocator), or null for a missing or
// non-string one.
char* TextArg(const NativeArgs& c, int i) {
  // The type is checked before the conversion, so a number or object argument counts as missing
  // and is not turned into text.
  if (c.argc() <= i || c.Arg(i)->GetType() != AsValue::kTypeString) return nullptr;
  return c.player->ValueToString(c.Arg(i));
}

// A destroyed object's name leaves the segment.
void CloseOnDestroy(AsObject* object, uintptr_t) {
  // Runs as the finalizer that Connect installs. It looks the manager up without making one, so an
  // object destroyed when there is none closes nothing.
  ScriptPlayer* owner = object ? object->player() : nullptr;
  CorePlayer* player = static_cast<CorePlayer*>(owner);
  LocalConnectionManager* manager = player ? player->net().local_connection() : nullptr;
  if (manager) manager->Close(object);
}

// "domain:name" for a name that needs the domain; a copy otherwise.
char* FullName(const NativeArgs& c, const char* domain, const char* name, bool needs_domain) {
  // The unchanged name is copied too, so callers own the result in either case and can hold it in
  // a ScopedText. With domain "example.com", "chat" becomes "example.com:chat". Null means an
  // allocation failed.
  if (!needs_domain) return StrDupAlloc(c.cells, name);
  char* prefix = StrConcatAlloc(c.cells, domain, ":");
  char* full = prefix ? StrConcatAlloc(c.cells, prefix, name) : nullptr;
  if (prefix) c.cells->Free(prefix);
  return full;
}

bool Connect(const NativeArgs& c, AsObject* self, LocalConnectionManager* manager) {
  ScopedText name(c.player, TextArg(c, 0));
  // A colon is refused because the domain part is added below from the calling code, not taken
  // from the script.
  if (!name.get() || !*name.get() || strchr(name.get(), ':')) return false;
  // Deliveries call the object's methods for this code: only an object it
  // may reach listens for it.
  SecurityContext* caller = c.player->RequestingContext();
  if (!c.player->MayReachLater(self, name.get(), "a LocalConnection", true)) return false;
  // A leading underscore keeps the name free of a domain: "_chat" is registered as it stands, and
  // FullName then never reads the null domain.
  const bool needs_domain = name.get()[0] != '_';
  ScopedText domain(c.player, needs_domain ? LocalConnectionDomainOf(c.player, caller, false) : nullptr);
  if (needs_domain && (!domain.get() || !*domain.get())) return false;
  ScopedText full(c.player, FullName(c, domain.get(), name.get(), needs_domain));
  if (!full.get()) return false;
  bool connected;
  {
    // The block limits the unrestricted state to the manager's call. The caller's context was read
    // before it, so the manager still gets that of the connecting script.
    UnrestrictedScope unrestricted(c.player);
    connected = manager->Connect(self, full.get(), caller);
  }
  // Set whatever Connect answered; the finalizer finds the manager again through the object's
  // player.
  self->SetNativeFinalizer(&CloseOnDestroy);
  return connected;
}

bool Send(const NativeArgs& c, AsObject* self, LocalConnectionManager* manager) {
  if (c.argc() < 2) return false;
  // The sender hears its status (onStatus) as this code.
  if (!c.player->MayReachLater(self, "onStatus", "a LocalConnection", true)) return false;
  ScopedText connection(c.player, TextArg(c, 0));
  ScopedText method(c.player, TextArg(c, 1));
  if (!connection.get() || !*connection.get() || !method.get() || !*method.get() ||
      IsReservedMethodName(method.get())) {
    return false;
  }
  // The message speaks for the code that sends it, whoever made the object.
  SecurityContext* sender = c.player->RequestingContext();
  ScopedText domain(c.player, LocalConnectionDomainOf(c.player, sender, false));
  // Required even for names that take no prefix, because the domain is also written into the
  // message.
  if (!domain.get() || !*domain.get()) return false;
  // Unlike Connect, a colon is allowed here: "other.com:chat" names a listener of another domain
  // and is used unchanged, as is "_chat", while plain "chat" gets the sender's own domain.
  const bool needs_domain = connection.get()[0] != '_' && !strchr(connection.get(), ':');
  ScopedText full(c.player, FullName(c, domain.get(), connection.get(), needs_domain));
  if (!full.get()) return false;
  // The version is asked for under the full name and decides which sender fields the message
  // carries.
  const int version = manager->ProtocolVersion(full.get());

  ValueSerializer writer(c.player, false);
  // The arguments go to another listener as the sending code reads them.
  writer.set_reads_as_running_code(true);
  auto write_text = [&](const char* text) {
    ScopedValue v(c.cells);
    const int code_page = c.player->PlatformCodePage();
    v.value.SetCString(c.cells, text, c.player->GetActiveSwfVersion(), code_page ? code_page : 1);
    return writer.WriteValue(&v.value, nullptr);
  };
  auto write_bool = [&](bool flag) {
    ScopedValue v(c.cells);
    v.value.SetBoolean(c.cells, flag);
    return writer.WriteValue(&v.value, nullptr);
  };
  auto write_int = [&](int32_t n) {
    ScopedValue v(c.cells);
    v.value.SetInt(c.cells, n);
    return writer.WriteValue(&v.value, nullptr);
  };
  // The values carry no labels, so their order is the message format: connection name, sender's
  // domain fields, sandbox fields, method, arguments. Once a write fails, ok skips the rest.
  bool ok = write_text(full.get());
  if (version >= 2) {
    ScopedText host(c.player, LocalConnectionDomainOf(c.player, sender, true));
    // Falls back to the domain checked above, so this field is still written when the second
    // lookup gives nothing.
    ok = ok && write_text(host.get() ? host.get() : domain.get());
    ok = ok && write_bool(ContextUsesExactDomain(sender)) && write_bool(IsHttpsContext(sender));
  } else {
    ok = ok && write_text(domain.get());
  }
  SecurityContext* context = sender;
  if (ok && version >= 3 && context) {
    const int sandbox = context->GetSandboxType();
    ok = write_int(sandbox) && write_int(context->swf_version());
    if (ok && sandbox == kSandboxLocalWithFile) {
      // A context without a URL writes empty text, which keeps the field in place.
      const char* url = context->url() ? context->url() : "";
      const char* path = SkipPrefixI(url, "file://");
      ok = write_text(path ? path : url);
    }
  }
  ok = ok && write_text(method.get());
  // Arguments go last to first: with four in the call, index 3 is written, then 2. Indexes 0 and 1
  // are the connection and method already written.
  for (int i = c.argc() - 1; ok && i >= 2; --i) ok = writer.WriteValue(c.Arg(i), nullptr);
  if (!ok || writer.failed()) return false;
  ByteStream& stream = writer.stream();
  // The stream belongs to the local writer, and its position is the number of bytes written.
  return manager->Enqueue(self, stream.data(), stream.position(), sender);
}

}  // namespace

void LocalConnectionProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  AsObject* self = call->self.GetObject();
  if (!self) return;
  LocalConnectionManager* manager = c.player->net().EnsureLocalConnection();
  switch (call->index) {
    case kLcConnect:
      // Without a manager, connect, send and close answer false; domain does not need one.
      call->result.SetBoolean(c.cells, manager && Connect(c, self, manager));
      return;
    case kLcSend:
      call->result.SetBoolean(c.cells, manager && Send(c, self, manager));
      return;
    case kLcClose:
      call->result.SetBoolean(c.cells, manager && manager->Close(self));
      return;
    case kLcDomain: {
      // This goes by the receiving object, whereas connect and send take the domain of the
      // requesting code. If no text comes back, the result is left untouched.
      ScopedText domain(c.player, LocalConnectionDomain(c.player, self, UsesExactDomain(self)));
      if (domain.get()) {
        const int code_page = c.player->PlatformCodePage();
        call->result.SetCString(c.cells, domain.get(), c.player->GetActiveSwfVersion(),
                                code_page ? code_page : 1);
      }
      return;
    }
    default:
      call->result.SetBoolean(c.cells, false);
      return;
  }
}
