/*
 * Builds, answers and frees the record of one policy question. Create fills raw memory from the
 * player's script allocator, Complete runs the completion and then ends the record through
 * Destroy, and Destroy also serves a request dropped without an answer. Destroy reaches its
 * allocators through the player, so the player must outlive its requests.
 */
#include "player/core/net/security_request.h"

#include <new>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"

SecurityRequest* SecurityRequest::Create(CorePlayer* player, SecurityContext* context,
                                         SecurityDecision decided, const char* url,
                                         const char* delivered_url, int32_t mode) {
  Allocator* allocator = player ? player->ScriptAllocator() : nullptr;
  if (!allocator) return nullptr;
  auto* request = static_cast<SecurityRequest*>(allocator->Alloc(sizeof(SecurityRequest)));
  if (!request) return nullptr;
  request->player = player;
  request->context = context;
  if (context) context->AddRef();
  request->decided = decided;
  request->url = url ? StrDupAlloc(allocator, url) : nullptr;
  request->delivered_url = delivered_url ? StrDupAlloc(allocator, delivered_url) : nullptr;
  request->mode = mode;
  request->movie_ref = nullptr;
  request->request_id = 0;
  request->url_request = nullptr;
  request->port_record = -1;
  request->next_waiting = nullptr;
  // Lets a holder that knows only the ParkedRequest base end the request; decided is not called on
  // this path.
  request->destroy_unanswered = [](ParkedRequest* parked) { Destroy(Of(parked)); };
  request->first_decision = true;
  request->address_state = 0;
  request->socket_port = 0;
  new (&request->target_address) IPAddress();
  new (&request->avoid_address) IPAddress();
  request->caller_data = nullptr;
  request->release_caller_data = nullptr;
  // A null copy of a text that was given means the allocation failed; a text passed as null is no
  // failure. Destroy can undo the record here because the fields it reads are set by now.
  if ((url && !request->url) || (delivered_url && !request->delivered_url)) {
    Destroy(request);
    return nullptr;
  }
  return request;
}

void SecurityRequest::Destroy(SecurityRequest* request) {
  if (!request) return;
  Allocator* allocator = request->player->ScriptAllocator();
  // A URL request handed to a check that goes unanswered goes with it, and
  // with it its caller's context.
  CorePlayer::DropURLRequestOfCheck(request);
  // Runs before the context, the texts and the movie reference go, so the callback can still read
  // them.
  if (request->release_caller_data) request->release_caller_data(request);
  SecurityContext::Release(request->context);
  if (request->url) allocator->Free(request->url);
  if (request->delivered_url) allocator->Free(request->delivered_url);
  MovieRef::Release(request->movie_ref, request->player->HeapAllocator());
  allocator->Free(request);
}

void SecurityRequest::Complete(SecurityRequest* request, bool allowed) {
  if (!request) return;
  if (request->decided) request->decided(request, allowed);
  Destroy(request);
}
