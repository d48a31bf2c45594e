// The version and security context of a loaded movie, taken as soon as its
// first bytes are known: the context its scripts run under (a local movie
// loaded by a movie of the other local sandbox is refused here), its SWF
// version, the code page of its URL texts and the variables of its URL.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/net/stream_thread.h"
#include "player/data/security_manager.h"
#include "player/script/security_context.h"

namespace {

// Depths of the player's own movies: they keep the context they have.
constexpr int32_t kFirstPlayerDepth = 0x7EFFFFFD;
// The depth of movies that run without any context.
constexpr int32_t kContextlessDepth = 15999;

bool IsLocalSandbox(int type) {
  return type == kSandboxLocalWithFile || type == kSandboxLocalWithNetwork;
}

}  // namespace

void Movie::AssignSecurityContext(int use_network) {
  if (swf_version == 0 && header_bytes > 3) swf_version = header[3];
  CorePlayer* p = owner_player;
  if (depth >= kFirstPlayerDepth) {
    if (SecurityContext* kept = script_object.security_context()) {
      kept->SetSwfVersion(swf_version);
    }
    return;
  }
  if (depth == kContextlessDepth || TestMovieFlag(kMovieInternal) || !p) return;

  SecurityContext* context = OwnURLContext(use_network);
  if (!context) return;
  context->SetSwfVersion(swf_version);
  context->ClearPrivilege();
  SecurityContext* previous = script_object.security_context();
  if (previous) previous->AddRef();
  script_object.SetSecurityContext(context);
  SecurityContext::Release(context);

  StreamThreadList* threads = load_request_id ? p->StreamThreads() : nullptr;
  StreamThread* thread = threads && url.kind() == URL::kFile ? threads->Find(load_request_id)
                                                             : nullptr;
  LoadRequest* request = thread ? thread->AsLoadRequest() : nullptr;
  SecurityContext* requester =
      request && request->request_context ? request->request_context->context : nullptr;
  if (requester && !requester->IsPrivileged()) {
    const int theirs = requester->GetSandboxType();
    const int mine = context->GetSandboxType();
    if (theirs != mine && IsLocalSandbox(theirs) && IsLocalSandbox(mine)) {
      // A local movie of the other local sandbox: the load ends here.
      p->net().security_manager().WarnSandboxViolation(requester->url(), requester->swf_version(),
                                                       url.full_text().c_str(), swf_version);
      script_object.SetSecurityContext(previous);
      SecurityContext::Release(previous);
      request->NotifyDestroyed();
      return;
    }
  }
  SecurityContext::Release(previous);
  if (content_type == kContentClipData || content_type == kContentSound ||
      content_type == kContentSoundAccepted || content_type == kContentMp3Stream) {
    MarkServingNonSwf();
  }
}

SecurityContext* Movie::OwnURLContext(int use_network) {
  if (!owner_player) return nullptr;
  int sandbox = kSandboxLocalTrusted;
  if (location_kind == kDefaultLocationKind) {
    sandbox = use_network ? kSandboxLocalWithNetwork : kSandboxLocalWithFile;
  }
  const int domain_mode = swf_version >= 7 ? 2 : 1;
  return owner_player->ContextForMovieURL(url.full_text().c_str(), sandbox, domain_mode);
}

void Movie::MarkServingNonSwf() {
  if (SecurityContext* context = script_object.security_context()) {
    context->set_flags(context->flags() | SecurityContext::kServesNonSwf);
  }
}

void Movie::ApplyVersionToUrl(int32_t previous_version) {
  CorePlayer* p = owner_player;
  if (!p || CarriesData()) return;
  const char* text = url.full_text().c_str();
  if (text && text[0] && !url.converted()) {
    if (previous_version > 5 && swf_version <= 5) {
      url.ConvertToCodePage(p, true);
    } else if (previous_version <= 5 && swf_version > 5) {
      url.ConvertFromCodePage(p, true);
    }
  }
  const char* query = strchr(url.full_text().c_str(), '?');
  if (query && query[1]) p->DecodeURLVariables(this, query + 1, swf_version);
}
