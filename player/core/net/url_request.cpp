/*
 * Manages what a URL request and its loader record own. The constructor leaves a request empty
 * apart from its asker, whose context it references; its maker fills in the rest, and Clear gives
 * it all up except the target object. Destroying a request releases nothing by itself, so Clear
 * has to run first. Create and Destroy pair up in the same way for a ClipLoaderRecord.
 */
#include "player/core/net/url_request.h"

#include "player/core/net/security_request.h"
#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/security_context.h"
#include "player/text/key_event_data.h"

namespace {

void FreeBlock(Allocator* allocator, void* block) {
  if (block && allocator) allocator->Free(block);
}

}  // namespace

URLRequest::URLRequest(RequestAsker asker)
    : next(nullptr),
      url(nullptr),
      target(nullptr),
      post_data(nullptr),
      post_length(0),
      headers(nullptr),
      flags(0),
      target_object(nullptr),
      source_clip(nullptr),
      loader_record(nullptr),
      load_share(nullptr),
      decided_context(nullptr),
      input_serial(0),
      input_kind(0),
      input_key_event(nullptr),
      extra(nullptr),
      host_flag(0),
      utf8_text(0),
      spare(0),
      allow_asfunction(0),
      caller_context_(asker.context()),
      players_own_(asker.players_own() ? 1 : 0) {
  if (caller_context_) caller_context_->AddRef();
}

// A copied request shares these pointers without new references, so only one of the two may be
// cleared. With full false the loader record stays alive for the load that was started.
void URLRequest::Clear(Allocator* allocator, bool full) {
  FreeBlock(allocator, url);
  FreeBlock(allocator, target);
  FreeBlock(allocator, post_data);
  FreeBlock(allocator, headers);
  FreeBlock(allocator, extra);
  url = target = post_data = headers = nullptr;
  extra = nullptr;
  post_length = 0;
  if (source_clip) {
    source_clip->Release();
    source_clip = nullptr;
  }
  SecurityContext::Release(caller_context_);
  caller_context_ = nullptr;
  SecurityContext::Release(decided_context);
  decided_context = nullptr;
  SecurityDomain::Release(load_share);
  load_share = nullptr;
  DeleteKeyEvent(&input_key_event);
  input_serial = input_kind = 0;
  if (full && loader_record) {
    ClipLoaderRecord::Destroy(loader_record, allocator);
    loader_record = nullptr;
  }
}

ClipLoaderRecord* ClipLoaderRecord::Create(Allocator* allocator, AsObject* listener,
                                           const char* target_name, int32_t target_level) {
  if (!allocator) return nullptr;
  auto* record = static_cast<ClipLoaderRecord*>(allocator->Alloc(sizeof(ClipLoaderRecord)));
  if (!record) return nullptr;
  record->started = 0;
  record->completed = 0;
  record->target_name = target_name ? StrDupAlloc(allocator, target_name) : nullptr;
  // A null name is valid but a failed copy is not, so both are tested. The listener is held only
  // after this exit, which leaves just the record to free.
  if (target_name && !record->target_name) {
    allocator->Free(record);
    return nullptr;
  }
  record->listener = listener;
  if (listener) listener->Hold();
  record->target_level = target_level;
  return record;
}

// The allocator must be the one given to Create, since the name and the record both came from it.
void ClipLoaderRecord::Destroy(ClipLoaderRecord* record, Allocator* allocator) {
  if (!record) return;
  if (record->listener) record->listener->Unhold();
  FreeBlock(allocator, record->target_name);
  FreeBlock(allocator, record);
}
