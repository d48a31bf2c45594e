// The requests of the GetURL and GetURL2 actions: the URL and target become
// a queued URLRequest, with the caller's security context, the calling
// clip's variables for GET and POST, and the rules of local movies that may
// read files (no query or fragment reaches a local file). Nothing is
// opened here: the frame's servicing checks and starts the request.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_encoding.h"
#include "player/core/net/url_request.h"
#include "player/data/target_path_text.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

constexpr uint8_t kMethodMask = 0x3F;
// The bits of GetURL2's flag byte the file format defines: the method
// (two bits), load into a target, load variables. The reserved ones mean
// nothing; inside the player the same bits name other things (a request
// without input context, a policy-file load).
constexpr uint8_t kDefinedGetURL2Flags = 0x03 | kURLTargetIsClipPath | kURLLoadIntoClip;
constexpr uint8_t kMethodGet = 1;
constexpr uint8_t kMethodPost = 2;

bool StartsWith(const char* text, const char* prefix) {
  return StrNICmp(text, prefix, strlen(prefix)) == 0;
}

// The local-URL rule of localWithFile code: "print:" URLs pass; others lose
// their query and fragment; a URL that is nothing but one is refused.
bool KeepLocalURL(char* url) {
  if (StartsWith(url, "print:")) return true;
  if (url[0] == '?' || url[0] == '#') return false;
  if (char* query = strchr(url, '?')) *query = '\0';
  if (char* fragment = strchr(url, '#')) *fragment = '\0';
  return true;
}

// Whether the scheme before the first ':' (leading characters below 33
// skipped) is "mailto".
bool IsMailto(const char* url) {
  while (*url && static_cast<uint8_t>(*url) < 33) ++url;
  const char* colon = strchr(url, ':');
  return colon && colon - url == 6 && StrNICmp(url, "mailto", 6) == 0;
}

// A URL with a scheme but nothing after its host gets the path "/", so
// that variables follow a path rather than the host.
void EnsurePathAfterHost(StringBuffer* url) {
  const char* text = url->c_str();
  const char* scheme_end = strstr(text, "://");
  if (scheme_end && !strchr(scheme_end + 3, '/')) url->Append("/");
}

}  // namespace

int32_t CorePlayer::LevelNumber(const char* text) {
  return ::LevelNumber(text, true, CurrentMovieVersion());
}

int32_t CorePlayer::LevelNumber(const char* text, bool exact, int swf_version) {
  return ::LevelNumber(text, exact, swf_version);
}

char* CorePlayer::NormalizeLoadTarget(const char* text, Timeline* base, uint32_t* flags) {
  Allocator* allocator = ScriptAllocator();
  if (!text || !allocator) return nullptr;
  if (LevelNumber(text) >= 0) {
    *flags &= ~kURLTargetIsClipPath;
    return StrDupAlloc(allocator, text);
  }
  Timeline* clip = *text && base ? FindTarget(base, text, true) : nullptr;
  StringBuffer path(allocator, 5);
  if (clip && !GetTargetPath(&path, clip, '/')) return nullptr;
  if (strcmp(text, "/") == 0) {
    *flags &= ~kURLTargetIsClipPath;
    if (!clip || !Clips::ParentClipOf(clip)) return StrDupAlloc(allocator, "_level0");
    return path.CopyText();
  }
  if (!clip) return nullptr;
  if (path.Equals("/")) {
    *flags &= ~kURLTargetIsClipPath;
    return StrDupAlloc(allocator, "_level0");
  }
  if (LevelNumber(path.c_str()) >= 0) *flags &= ~kURLTargetIsClipPath;
  return path.CopyText();
}

namespace {

// What both actions do with their target text first: with the extended
// client calls, a clip it names is marked as loading.
void MarkClipLoading(CorePlayer* player, Timeline* base, const char* window) {
  EngineContext* context = player->GetEngineContext();
  if (!context || !(context->creation_flags() & CorePlayer::kCreateExtendedClient)) return;
  if (!window || !*window) return;
  if (Timeline* clip = player->FindTarget(base, window, false)) {
    player->SetVariableText(clip, "_movieClipLoaded", "false");
  }
}

bool ReadsLocalFiles(const SecurityContext* context) {
  return context && context->GetSandboxType() == kSandboxLocalWithFile;
}

}  // namespace

void CorePlayer::QueueGetURL(Timeline* target, const char* url, const char* window) {
  Allocator* allocator = ScriptAllocator();
  if (!allocator || !url || !window) return;
  URLRequest request(RequestingAsker());
  request.url = StrDupAlloc(allocator, url);
  request.target = StrDupAlloc(allocator, window);
  if (!request.url || !request.target) {
    request.Clear(allocator, true);
    return;
  }
  MarkClipLoading(this, target, window);
  if (StartsWith(url, "FSCommand:")) {
    // The fscommand handler hears which clip sent the command.
    StringBuffer path(allocator, 5);
    GetTargetPath(&path, target, '/');
    if (path.Equals("/")) path.Assign("_level0");
    if (path.length()) request.extra = path.CopyText();
  }
  if (ReadsLocalFiles(request.caller_context()) && !KeepLocalURL(request.url)) {
    request.Clear(allocator, true);
    return;
  }
  QueueURLRequest(&request);
}

void CorePlayer::QueueGetURL2(Timeline* target, const char* url, const char* window,
                              uint8_t flags) {
  Allocator* allocator = ScriptAllocator();
  if (!allocator || !url) return;
  if (!window) window = "";
  MarkClipLoading(this, target, window);
  URLRequest request(RequestingAsker());
  request.flags = flags & kDefinedGetURL2Flags;
  request.target = (flags & kURLTargetIsClipPath)
                       ? NormalizeLoadTarget(window, target, &request.flags)
                       : StrDupAlloc(allocator, window);
  if (!request.target) {
    request.Clear(allocator, true);
    return;
  }
  SecurityContext* caller = request.caller_context();
  // Local movies that read files send none of their variables.
  const bool sends_variables = caller && caller->GetSandboxType() != kSandboxLocalWithFile;
  AsProperty* variables = target->script_object.first_property();
  const int version = TimelineRootSwfVersion(target);
  StringBuffer full_url(allocator, url, 5);
  // A URL cut short by a failed copy would name another resource.
  if (full_url.length() != strlen(url)) {
    request.Clear(allocator, true);
    return;
  }
  const uint8_t method = flags & kMethodMask;
  if (method == kMethodGet && variables && sends_variables) {
    EnsurePathAfterHost(&full_url);
    AppendURLVariables(&full_url, this, variables, version, false);
  } else if (method == kMethodPost && sends_variables) {
    StringBuffer post(allocator, 5);
    AppendURLVariables(&post, this, variables, version, true);
    if (post.length()) {
      request.post_length = static_cast<int32_t>(post.length());
      request.post_data = post.CopyText();
    }
  }
  request.utf8_text = version >= 6 && !UseCodepage() ? 1 : 0;
  request.host_flag = 1;
  request.url = full_url.CopyText();
  if (!request.url) {
    request.Clear(allocator, true);
    return;
  }
  if (IsMailto(request.url)) {
    if (request.post_data) allocator->Free(request.post_data);
    request.post_data = nullptr;
    request.post_length = 0;
  }
  if (!(flags & kURLTargetIsClipPath) && ReadsLocalFiles(caller) && !KeepLocalURL(request.url)) {
    request.Clear(allocator, true);
    return;
  }
  if ((flags & kURLLoadIntoClip) && *window) {
    Timeline* clip = FindTarget(target, window, true);
    if (clip && TimelineSecurityContext(clip) != caller &&
        !CanAccessObject(&clip->script_object, 0)) {
      request.Clear(allocator, true);
      return;
    }
  }
  QueueURLRequest(&request);
}
