// Table 12, System.security: allowDomain and allowInsecureDomain fill the
// lists the access rules read, loadPolicyFile names a policy file for the
// policy-file manager, sandboxType names the running code's sandbox.
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/native_args.h"
#include "player/core/net/policy_file_manager.h"
#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"

namespace {

enum : int32_t { kAllowDomainIndex = 0, kAllowInsecureDomainIndex = 1, kLoadPolicyFileIndex = 2,
       kSandboxTypeIndex = 3 };

// The text of a domain argument as a URL text: a bare host reads as http.
char* AsURLText(Allocator* cells, const char* text) {
  return std::strchr(text, ':') ? StrDupAlloc(cells, text) : StrConcatAlloc(cells, "http://", text);
}

// Adds one entry for each argument that converts to text and answers whether there was such an
// argument. Without a context or its strict domain form nothing is added and the answer is false.
void AllowDomain(const NativeArgs& c, bool insecure_call) {
  SecurityContext* context = c.player->EffectiveSecurityContext();
  SecurityDomain* strict = context ? context->GetDomainForm(true) : nullptr;
  bool any = false;
  if (strict && c.argc() > 0) {
    // Entries are marked insecure by allowInsecureDomain, and also by plain allowDomain when the
    // context is not strict.
    const bool insecure = insecure_call || !context->IsStrict();
    SecurityDomain* relaxed = context->GetDomainForm(false);
    for (int i = 0; i < c.argc(); ++i) {
      char* text = c.player->ValueToString(c.Arg(i));
      if (!text) continue;
      any = true;
      const bool all = std::strcmp(text, "*") == 0;
      char* url = all ? nullptr : AsURLText(c.cells, text);
      c.cells->Free(text);
      // A null url is normal for "*", which is passed on as the all flag alone. For any other text
      // it means the copy failed, and that argument is skipped.
      if (!all && !url) continue;
      // From SWF 8 on the permission belongs to the calling context alone. Older code stores it in
      // the domain, in both the strict and the relaxed form when the latter exists.
      if (context->swf_version() >= 8) {
        context->allowed().Add(all, insecure, url);
      } else {
        strict->allowed.Add(all, insecure, url);
        if (relaxed) relaxed->allowed.Add(all, insecure, url);
      }
      if (url) c.cells->Free(url);
    }
  }
  c.call->result.SetBoolean(c.cells, any);
}

void LoadPolicyFile(const NativeArgs& c) {
  char* text = c.argc() > 0 ? c.player->ValueToString(c.Arg(0)) : nullptr;
  if (!text) {
    c.call->result.SetBoolean(c.cells, false);
    return;
  }
  char* url = AsURLText(c.cells, text);
  c.cells->Free(text);
  if (url) {
    c.player->net().policy_files().LoadPolicyFile(url, c.player->RequestingContext());
    c.cells->Free(url);
  }
  // True means that the request was handed to the manager, not that a policy file was found or
  // accepted.
  c.call->result.SetBoolean(c.cells, url != nullptr);
}

// Any type other than the three listed gets the last name.
const char* SandboxName(int type) {
  switch (type) {
    case kSandboxRemote:
      return "remote";
    case kSandboxLocalWithFile:
      return "localWithFile";
    case kSandboxLocalWithNetwork:
      return "localWithNetwork";
    default:
      return "localTrusted";
  }
}

}  // namespace

void SecurityProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  NativeArgs c(call);
  switch (call->index) {
    case kAllowDomainIndex:
    case kAllowInsecureDomainIndex:
      AllowDomain(c, call->index == kAllowInsecureDomainIndex);
      break;
    case kLoadPolicyFileIndex:
      LoadPolicyFile(c);
      break;
    case kSandboxTypeIndex:
      // Without a current context the result stays undefined.
      if (SecurityContext* current = c.player->CurrentSecurityContext()) {
        call->result.SetCString(c.cells, SandboxName(current->GetSandboxType()),
                                c.player->GetActiveSwfVersion(), c.player->PlatformCodePage());
      }
      break;
    default:
      break;
  }
}
