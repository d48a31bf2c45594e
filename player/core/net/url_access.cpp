// Whether a request may leave the engine: the URL checks of every load and
// window request (scheme syntax, sandbox, ports, local files), the test for
// URLs that run script in the host, and the allowScriptAccess rules that
// decide whether a movie's code may reach the host's script or fscommands.
//
// A refusal is a 0 result with no word to the script; only crossing a
// sandbox is reported (once per player, by the security manager).
#include <cstring>

#include "player/core/core_player.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/port_services.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// What a localWithFile movie may not ask for, by prefix in any case.
constexpr const char* kLocalRefusedSchemes[] = {
    "sms:",  "mailto:", "mms:",  "telnet:", "news:", "gopher:",
    "imap:", "nntp:",   "snews:", "wais:",  "pop3:", "rtsp:",
};

// Rows of (3 x caller class + origin class), two letters each: the second
// for allowScriptAccess "always".
constexpr char kScriptAccessTable[] = "DDNYDDNNNYNYNdNYXX";
static_assert(sizeof kScriptAccessTable == 19, "three caller by three origin classes, two modes");

bool IsSchemeDelimiter(char c) {
  return c == '\0' || c == ';' || c == '=' || c == '#' || c == '/' || c == ' ' || c == '?';
}

// Before the first ':' only letters, digits and '-' (a text whose first
// delimiter comes before any ':' has no scheme).
bool SchemeSyntaxOk(const char* url) {
  const char* colon = nullptr;
  for (const char* p = url; !IsSchemeDelimiter(*p); ++p) {
    if (*p == ':') {
      colon = p;
      break;
    }
  }
  if (!colon) return true;
  for (const char* p = url; p < colon; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (!IsAlphaASCII(c) && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

bool HasRefusedLocalScheme(const char* url) {
  for (const char* scheme : kLocalRefusedSchemes) {
    if (StrNICmp(url, scheme, strlen(scheme)) == 0) return true;
  }
  return false;
}

bool IsFileKind(int32_t kind) { return kind == URL::kFile || kind == URL::kMfpFile; }

// Kinds a movie from the network never reaches: the device's media and
// mail stores and its system and program URLs.
bool IsDeviceKind(int32_t kind) {
  return kind == URL::kMp3 || kind == URL::kIpod || kind == URL::kPop3 || kind == URL::kSys ||
         kind == URL::kExec;
}

// A text that names a local file: a "file:" URL or a path that loads as
// one.
bool NamesLocalFile(const char* text, const URL& parsed) {
  if (StrNICmp(text, "file:", 5) == 0) return true;
  return IsFileKind(parsed.kind()) && parsed.IsValid();
}

int CallerClass(int sandbox) {
  if (sandbox == kSandboxRemote) return 2;
  return sandbox == kSandboxLocalWithNetwork ? 1 : 0;
}

int OriginClass(int sandbox) {
  if (sandbox == kSandboxRemote) return 2;
  return sandbox == kSandboxLocalTrusted ? 1 : 0;
}

bool StartsWithKnownScheme(const KnownURLSchemes* schemes, const char* text) {
  return KnownSchemeIndex(schemes, text) >= 0;
}

// The host of a URL text (empty without one), for warnings.
void HostOf(Allocator* allocator, const char* text, StringBuffer* out) {
  URL parsed(allocator, text, nullptr, false, nullptr);
  out->Assign(parsed.host().c_str());
}

}  // namespace

bool IsScriptURL(const char* url) {
  if (!url) return false;
  const char* colon = strchr(url, ':');
  if (!colon) return false;
  // The scheme's letters and digits: its first nine for the prefixes and
  // its last six for the ending, kept without copying the text.
  char head[10] = {};
  char tail[6] = {};
  size_t count = 0;
  for (const char* p = url; p < colon; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (!IsAlphaASCII(c) && !(c >= '0' && c <= '9')) continue;
    const char lower = static_cast<char>(CharToLower(c));
    if (count < 9) head[count] = lower;
    tail[count % 6] = lower;
    ++count;
  }
  if (count > 5) {
    char last[7] = {};
    for (size_t i = 0; i < 6; ++i) last[i] = tail[(count - 6 + i) % 6];
    if (strcmp(last, "script") == 0) return true;
  }
  return strncmp(head, "data", 4) == 0 || strncmp(head, "fscommand", 9) == 0;
}

bool CorePlayer::IsScriptURL(const char* url) { return ::IsScriptURL(url); }

const char* PlayerNet::SecurityContextURL(SecurityContext* context) {
  return context ? context->url() : nullptr;
}

int32_t PlayerNet::SecurityContextURLKind(SecurityContext* context) {
  const char* text = SecurityContextURL(context);
  if (!text) return -1;
  URL parsed(player_.ScriptAllocator(), text, nullptr, false, nullptr);
  return parsed.kind();
}

char ScriptAccessLetter(int caller_sandbox, int origin_sandbox, int32_t access_mode) {
  const int index =
      (3 * CallerClass(caller_sandbox) + OriginClass(origin_sandbox)) * 2 + (access_mode == 0);
  return kScriptAccessTable[index];
}

// The scheme list is the engine context's; the checks here need no more of
// it than the URL parse does.
int CheckURLAccess(KnownURLSchemes* /*schemes*/, const char* url, SecurityContext* context,
                   CorePlayer* player, int mode) {
  if (!url) return 0;
  if (!SchemeSyntaxOk(url)) return 0;
  const int sandbox = context ? context->GetSandboxType() : kSandboxLocalTrusted;
  if (sandbox == kSandboxLocalWithFile && HasRefusedLocalScheme(url)) return 0;
  if (IsScriptURL(url) && mode != 3) return 0;
  if (!player) return 0;
  Allocator* allocator = player->ScriptAllocator();
  // Without memory to resolve it the request is refused, not judged by
  // its unresolved text.
  char* resolved = player->ResolveLoadURL(url);
  if (!resolved) return 0;
  URL parsed(allocator, resolved, nullptr, false, nullptr);
  allocator->Free(resolved);
  // A URL read without all its pieces could pass as one without a host.
  if (!parsed.complete()) return 0;
  // A movie from the network reaches neither the device's stores and
  // programs nor local files, whether or not the URL would load: an
  // "exec://" URL has no host and would otherwise pass as invalid below.
  if (sandbox == kSandboxRemote &&
      (IsDeviceKind(parsed.kind()) || NamesLocalFile(url, parsed))) {
    PortLog(kLogWarning, "Security sandbox: %s may not reach the device's '%s'\n",
            context->url() ? context->url() : "(no url)", parsed.full_text().c_str());
    return 0;
  }
  if (!parsed.IsValid()) return 1;
  if (sandbox != kSandboxLocalTrusted && !IsPortAllowed(parsed.port(), parsed.kind())) return 0;
  switch (sandbox) {
    case kSandboxLocalTrusted:
      return 1;
    case kSandboxLocalWithFile:
      if (IsFileKind(parsed.kind())) return 1;
      player->net().security_manager().WarnSandboxViolation(context->url(), context->swf_version(),
                                                            parsed.host().c_str(), 0);
      return 0;
    case kSandboxLocalWithNetwork:
      if (!IsFileKind(parsed.kind())) return 1;
      return mode == 1 || mode == 2 ? 1 : 0;
    default:
      // The network's movies were refused local files above.
      DV_ASSERT(!IsFileKind(parsed.kind()));
      return 1;
  }
}

void PlayerNet::SetHostCallerOrigin(int32_t kind, SecurityContext* origin) {
  if (origin) origin->AddRef();
  SecurityContext::Release(caller_origin_context_);
  caller_origin_context_ = origin;
  caller_origin_kind_ = kind;
}

bool CorePlayer::CanCallScript(SecurityContext* context, bool navigate) {
  if (!context) return false;
  int32_t access = net_.script_security().script_access_mode();
  if (access == kScriptAccessNever) return false;
  if (access == kScriptAccessUnset) access = kScriptAccessSameDomain;
  const int caller = context->GetSandboxType();
  if (caller == kSandboxLocalTrusted) return true;
  const int kind = GetHostCallerOrigin();
  if (kind == 1) {
    if (caller != kSandboxLocalWithFile || navigate) return true;
    net_.security_manager().WarnSandboxViolation(context->url(), context->swf_version(),
                                                 "<unknown>", 0);
    return false;
  }
  SecurityContext* origin = net_.caller_origin_context();
  const char* origin_url = origin ? origin->url() : nullptr;
  if (kind != 0 || !origin_url) return false;
  const char* caller_url = context->url() ? context->url() : "";
  if (strcmp(caller_url, origin_url) == 0) {
    if (navigate) return true;
    return caller != kSandboxLocalWithFile && caller != kSandboxLocalWithNetwork;
  }
  const int origin_sandbox = origin->GetSandboxType();
  // A player is made over its engine context and keeps it.
  EngineContext* engine = GetEngineContext();
  DV_ASSERT(engine);
  const KnownURLSchemes* schemes = engine->url_schemes();
  Allocator* allocator = ScriptAllocator();
  if (caller == kSandboxRemote && origin_sandbox == kSandboxRemote) {
    if (access == kScriptAccessAlways) return true;
    if (!StartsWithKnownScheme(schemes, caller_url) || !StartsWithKnownScheme(schemes, origin_url)) {
      return false;
    }
    if (StrNICmp(origin_url, "https:", 6) == 0 && StrNICmp(caller_url, "https:", 6) != 0) {
      return false;
    }
    return URLsHaveSameDomain(schemes, allocator, caller_url, origin_url, true);
  }
  if (navigate) {
    if (access == kScriptAccessAlways) return true;
    // "never" was refused above and an unset mode reads as sameDomain.
    DV_ASSERT(access == kScriptAccessSameDomain);
    return caller == origin_sandbox;
  }
  const char letter = ScriptAccessLetter(caller, origin_sandbox, access);
  if (letter == 'D') {
    StringBuffer target(allocator, 5);
    if (origin_sandbox == kSandboxRemote) {
      HostOf(allocator, origin_url, &target);
    } else {
      target.Assign(origin_url);
    }
    net_.security_manager().WarnSandboxViolation(caller_url, context->swf_version(), target.c_str(),
                                                 origin->swf_version());
  } else if (letter == 'd') {
    StringBuffer target(allocator, 5);
    HostOf(allocator, caller_url, &target);
    net_.security_manager().WarnSandboxViolation(origin_url, origin->swf_version(), target.c_str(),
                                                 context->swf_version());
  }
  return letter == 'Y';
}
