// The entry points that hand a player its movie data before the first
// frame: the root movie, class-library movies of the host's (run once),
// vector font movies (whose bytes the player reads where they are: the host
// keeps them valid while the player lives) and the names of the host's
// device fonts.
//
// The root movie is set once. Its data is used in place (copy mode 0: the
// host keeps it valid) or copied (any other mode); the engine never takes
// a host buffer over, so it never frees one. A root movie of a SWF version
// the player does not play is replaced by the built-in broken-content
// movie, and the host hears code 10; data that is no movie at all is
// refused as corrupt.
#include <climits>
#include <cstring>

#include "player/core/movies/broken_swf_movie.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/movie_header.h"
#include "player/display/display_list.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/host_context.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"
#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"

namespace {

// The version byte a vector font movie must have.
constexpr int kFontMovieVersion = 7;

// A movie signature with a version byte the player does not play. Data
// without the signature is no movie of any version: it goes to the load,
// which refuses it as corrupt.
bool IsSwfOfLaterVersion(const uint8_t* data, uint32_t length) {
  if (GetSwfVersionByte(data, length) <= kMaxSwfVersion) return false;
  return (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' && data[2] == 'S';
}

}  // namespace

int32_t EI_SetSWFBuffer(ZQ_Object* handle, const EI_Text* url, const uint8_t* data,
                        uint32_t length, uint32_t /*ignored*/, uint16_t copy_mode,
                        int32_t location_kind) {
  EntryGuard guard(handle, kReadGuard);
  if (!guard.ok() || !url || !data) return 0;
  PlatformPlayer* player = guard.player();
  if (player->movies().movie_set() || length > static_cast<uint32_t>(INT32_MAX)) return 0;
  guard.Enter();
  // The load only reads a buffer it shares.
  uint8_t* bytes = const_cast<uint8_t*>(data);
  int32_t size = static_cast<int32_t>(length);
  int mode = copy_mode == 0 ? Movie::kLoadShare : Movie::kLoadCopy;
  if (IsSwfOfLaterVersion(data, length)) {
    player->ReportError(EI_CorruptSVGDataError);
    // Copied, as wherever the engine shows it.
    bytes = const_cast<uint8_t*>(kBrokenSwfMovie);
    size = static_cast<int32_t>(kBrokenSwfMovieSize);
    mode = Movie::kLoadCopy;
  }
  Movie* root = player->movies().level_zero();
  char* text = EngineTextFromHost(player, player->ScriptAllocator(), *url);
  root->url.SetFromText(text ? text : "", nullptr, false);
  if (text) player->ScriptAllocator()->Free(text);
  root->location_kind = location_kind;
  const bool loaded = root->LoadFromMemory(bytes, size, mode);
  // The device's privileges belong to this movie's code and its domain.
  player->SetHostMovieContext(root->script_object.security_context());
  if (!loaded || root->load_status < 0 || player->stopping()) return 0;
  const uint32_t flags = handle->flags;
  if ((flags & kCreateExtendedRecords) && (flags & kCreateStartRootAtOnce)) {
    root->SetFlag(kTimelinePlaying, true);
  }
  player->movies().MarkMovieSet();
  return 1;
}

int32_t EI_SetPreInstalledASClass(ZQ_Object* handle, const uint8_t* data, uint32_t length) {
  EntryGuard guard(handle, kReadGuard);
  if (!guard.ok() || !data || length > static_cast<uint32_t>(INT32_MAX)) return 0;
  guard.Enter();
  PlatformPlayer* player = guard.player();
  Movie* movie = Movie::NewInPlayer(player);
  if (!movie) return 0;
  player->display_list()->AddTimeline(movie);
  movie->SetMovieFlag(kMoviePreinstalledClass, true);
  movie->url.Assign(player->movies().level_zero()->url);
  int32_t result = 0;
  if (movie->LoadFromMemory(const_cast<uint8_t*>(data), static_cast<int32_t>(length),
                            Movie::kLoadShare) &&
      !player->stopping()) {
    // Code loaded from the root movie's place runs under the context of
    // that URL when the load gave the movie none.
    if (!movie->script_object.security_context()) {
      SecurityContext* context = movie->OwnURLContext(0);
      movie->script_object.SetSecurityContext(context);
      SecurityContext::Release(context);
    }
    // Code without a context would run unrestricted: it does not run.
    if (movie->script_object.security_context()) {
      const int saved = player->timeChecksOff;
      player->timeChecksOff = 1;
      result = player->RunDefinitionActions(movie) ? 1 : 0;
      player->timeChecksOff = saved;
    }
  }
  Movie::Delete(movie);
  return result;
}

int32_t EI_SetVectorFontData(ZQ_Object* handle, const uint8_t* data, uint32_t length) {
  EntryGuard guard(handle, kFullGuard | kCheckNotStarted);
  if (!guard.ok() || !(handle->flags & kCreateVectorDeviceFonts) || !data) return 0;
  PlatformPlayer* player = guard.player();
  if (length <= 3 || data[3] != kFontMovieVersion || length > static_cast<uint32_t>(INT32_MAX)) {
    player->ReportError(EngineError::CorruptData());
    return 0;
  }
  return player->AddFontMovie(data, static_cast<int32_t>(length)) ? 1 : 0;
}

int32_t EI_AddFontFile(ZQ_Object* handle, const EI_Text* path) {
  EntryGuard guard(handle, kFullGuard | kCheckNotStarted);
  if (!guard.ok() || !(handle->flags & kCreateVectorDeviceFonts) || !path) return 0;
  PlatformPlayer* player = guard.player();
  Allocator* heap = &player->host_context()->heap_allocator();
  char* text = EngineTextFromHost(player, heap, *path);
  if (!text) return 0;
  const bool added = *text && player->AddFontFile(text);
  heap->Free(text);
  return added ? 1 : 0;
}

void EI_SetDeviceFontNames(ZQ_Object* handle, const EI_Text* sans, const EI_Text* serif,
                           const EI_Text* typewriter) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok()) return;
  PlatformPlayer* player = guard.player();
  // The names live in the handle until the host interface shuts down.
  Allocator* heap = &player->host_context()->heap_allocator();
  const EI_Text* names[] = {sans, serif, typewriter};
  for (int i = 0; i < 3; ++i) {
    char*& stored = handle->font_names[i];
    if (stored) heap->Free(stored);
    stored = names[i] ? EngineTextFromHost(player, heap, *names[i]) : nullptr;
    if (stored && !*stored) {
      heap->Free(stored);
      stored = nullptr;
    }
  }
}
