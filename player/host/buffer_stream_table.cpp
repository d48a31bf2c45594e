// The buffer-stream table: a host that holds a whole movie in memory opens
// a load of it into the root under a URL of its choosing, then writes the
// bytes in one call, which opens, feeds and closes the load at once.
#include <cstring>
#include <new>

#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/net/stream_thread.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_value.h"
#include "player/script/security_context.h"

namespace {

// Lets a host load a movie it already holds in memory through the player's ordinary LoadRequest
// machinery. EI_OpenBufferStream makes a request aimed at _level0 and returns its id;
// EI_WriteBufferStream finds the request by that id and sends it the opened, data and closed
// notices in a row, so the one write must carry the whole movie. The other entry points set a flag
// in a host record or pass two values to a live load. Each entry point must pass PassesEntryChecks
// before it reaches the player.
constexpr char kDefaultBufferStreamURL[] = "file:///playerbufferstream.swf";
// The entry checks passed and the URL text was made, but the request could not be created, set up
// or opened.
constexpr int32_t kNoStreamObject = -3;
constexpr int32_t kUnknownStream = -2;
constexpr int32_t kRefused = -1;

// The request when it is one of the player's live loads (a host's pointer
// is never taken on trust).
LoadRequest* LiveRequest(PlatformPlayer* player, const void* pointer) {
  StreamThreadList* list = player ? player->StreamThreads() : nullptr;
  if (!list || !pointer) return nullptr;
  for (StreamThread* t = list->head(); t; t = t->next) {
    // Only addresses are compared and the host's pointer is not dereferenced, so one for a load
    // that has left the list matches nothing and gives null.
    if (t == pointer) return t->AsLoadRequest();
  }
  return nullptr;
}

}  // namespace

int32_t EI_OpenBufferStream(ZQ_Object* handle, const EI_Text* url, int32_t trust) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown)) return kRefused;
  PlatformPlayer* player = PlayerOf(handle);
  Movie* root = player->movies().level_zero();
  Allocator* cells = player->ScriptAllocator();
  if (!root || !cells) return kRefused;
  char* text = url ? EngineTextFromHost(player, cells, *url)
                   : StrDupAlloc(cells, kDefaultBufferStreamURL);
  if (!text) return kRefused;
  root->url.SetFromText(text, nullptr, false);
  // The URL's context takes the host's trust as its sandbox.
  SecurityContext* context = player->ContextForMovieURL(text, trust, 1);
  player->SetHostMovieContext(context);
  LoadRequest* stream = player->CreateURLStream();
  if (!stream) {
    cells->Free(text);
    if (context) SecurityContext::Release(context);
    return kNoStreamObject;
  }
  // The context reference moves into this record. If the record cannot be allocated, the reference
  // is dropped at once and the load is set up without a request context.
  RequestContext* request_context = static_cast<RequestContext*>(cells->Alloc(sizeof(RequestContext)));
  if (request_context) *request_context = RequestContext{context, 2};
  if (!request_context && context) SecurityContext::Release(context);
  AsValue level = AsValue::Undefined();
  level.SetInt(cells, 0);
  const LoadRequest::InputContext input = {0, 0, nullptr};
  const bool set = stream->Set(text, nullptr, 0, "_level0", nullptr, &level, 0, request_context, input);
  level.Release(cells);
  cells->Free(text);
  if (!set) {
    // Set can fail before or after the stream took the record. Only a record the stream does not
    // hold is released here; one it holds is left to the stream, which is deleted next.
    if (request_context && stream->request_context != request_context) {
      if (request_context->context) SecurityContext::Release(request_context->context);
      cells->Free(request_context);
    }
    delete stream;
    return kNoStreamObject;
  }
  if (!stream->Open()) {
    delete stream;
    return kNoStreamObject;
  }
  return static_cast<int32_t>(stream->id);
}

void EI_SetRequestFlag(ZQ_Object* handle, void* record) {
  if (!record || !PassesEntryChecks(handle, kCheckShuttingDown)) return;
  static_cast<EI_RequestFlagRecord*>(record)->flag = 1;
}

void EI_ClearRequestFlag(ZQ_Object* handle, void* record) {
  if (!record || !PassesEntryChecks(handle, kCheckShuttingDown)) return;
  static_cast<EI_RequestFlagRecord*>(record)->flag = 0;
}

void EI_SetStreamValues(ZQ_Object* handle, void* request, int32_t first, int32_t second) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown)) return;
  if (LoadRequest* load = LiveRequest(PlayerOf(handle), request)) load->SetValues(first, second);
}

int32_t EI_WriteBufferStream(ZQ_Object* handle, int32_t stream, const uint8_t* data,
                             uint32_t length) {
  if (!PassesEntryChecks(handle, kCheckShuttingDown)) return kRefused;
  PlatformPlayer* player = PlayerOf(handle);
  LoadRequest* request = player->FindStreamRequest(static_cast<uint32_t>(stream));
  // NotifyData takes the length as an int32_t, so 2147483648 bytes would turn negative and are
  // refused. Missing or empty data gets the same code as an unknown id.
  if (!request || !data || length == 0 || length > static_cast<uint32_t>(INT32_MAX)) {
    return kUnknownStream;
  }
  if (request->NotifyOpened(true) == 0) return kUnknownStream;
  // Runs before NotifyData, so the movie list is already marked when the bytes reach the load.
  if (request->TargetIsLevel0()) player->movies().MarkMovieSet();
  // The load owns its copy of the bytes.
  uint8_t* copy = new (std::nothrow) uint8_t[length];
  if (!copy) return kUnknownStream;
  memcpy(copy, data, length);
  request->NotifyData(copy, static_cast<int32_t>(length), Movie::kLoadAdopt, true);
  request->NotifyClosed(true);
  return 0;
}
