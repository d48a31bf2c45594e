/*
 * Keeps the requests that wait to be opened, a count of them for each calling context, the base
 * URL override and the player's part in the stream list. Requests are chained through their own
 * next field and are never freed here: whatever is taken off goes back to the caller. Each way on
 * or off the queue also calls Tally, so a new one must do the same or QueuedFor drifts.
 */
#include "player/core/net/load_queue.h"

#include <cstring>
#include <new>

#include "player/core/net/stream_thread.h"
#include "player/core/net/url_request.h"
#include "player/runtime/allocator.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"

// Frees the tallies alone. Requests still queued are not freed, and the override needs its own
// ClearBaseURLOverride call.
LoadQueue::~LoadQueue() {
  while (CallerTally* t = tallies_) {
    tallies_ = t->next;
    allocator_->Free(t);
  }
}

int32_t LoadQueue::QueuedFor(const SecurityContext* caller) const {
  if (!caller) return 0;
  for (const CallerTally* t = tallies_; t; t = t->next)
    if (t->caller == caller) return t->count;
  return 0;
}

// A record lives only while its count is above 0: two requests from one caller take it to 1 and 2,
// and their removal back to 1 and then 0, which frees it. A request must name the same caller when
// it leaves as when it came.
void LoadQueue::Tally(const URLRequest* request, int32_t delta) {
  const SecurityContext* caller = request->caller_context();
  if (!caller || !allocator_) return;
  for (CallerTally** link = &tallies_; *link; link = &(*link)->next) {
    CallerTally* t = *link;
    if (t->caller != caller) continue;
    t->count += delta;
    if (t->count <= 0) {
      *link = t->next;
      allocator_->Free(t);
    }
    return;
  }
  // A removal without a record belongs to a request that went uncounted; it must not start a
  // negative count.
  if (delta <= 0) return;
  // Without memory the request goes uncounted.
  auto* t = static_cast<CallerTally*>(allocator_->Alloc(sizeof(CallerTally)));
  if (!t) return;
  *t = CallerTally{tallies_, caller, delta};
  tallies_ = t;
}

// The allocator must be the one the text was copied with.
void LoadQueue::ClearBaseURLOverride(Allocator* allocator) {
  if (base_url_override_ && allocator) allocator->Free(base_url_override_);
  base_url_override_ = nullptr;
}

// The old override goes first, so a false result leaves none set, and text must not point into the
// current override.
bool LoadQueue::SetBaseURLOverride(Allocator* allocator, const char* text) {
  ClearBaseURLOverride(allocator);
  if (!allocator || !text) return false;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(allocator->Alloc(n));
  if (!copy) return false;
  std::memcpy(copy, text, n);
  base_url_override_ = copy;
  return true;
}

void LoadQueue::MakeStreamList(EngineContext* context, Allocator* heap) {
  // A list that is already there is used as it is, and owns_stream_list_ stays 0 so that
  // CloseStreams leaves it standing.
  if (!context || context->stream_threads()) return;
  void* list = AllocatorNew(sizeof(StreamThreadList), heap, 1);
  if (!list) return;
  context->set_stream_threads(new (list) StreamThreadList());
  owns_stream_list_ = 1;
}

void LoadQueue::CloseStreams(EngineContext* context, const CorePlayer* player) {
  StreamThreadList* list = context ? context->stream_threads() : nullptr;
  if (!list) return;
  list->StopAll(player);
  // What the host still holds after the wait is let go all the same: the
  // player is going and nothing may address it.
  for (StreamThread* t = list->head(); t; t = t->next) {
    // The list can hold streams of other players, which must keep running.
    if (t->player != player) continue;
    t->idle = 1;
    t->pending_events = 0;
  }
  list->ReapClosed();
  if (!owns_stream_list_) return;
  // The context forgets the list before it is destroyed, so it never offers a dead one.
  context->set_stream_threads(nullptr);
  list->~StreamThreadList();
  ::operator delete(static_cast<void*>(list));
  owns_stream_list_ = 0;
}

// The queue: head and tail are null together, the tail ends the chain, and a
// request is on it at most once.
void LoadQueue::AppendRequest(URLRequest* request) {
  DV_ASSERT((requests_head_ == nullptr) == (requests_tail_ == nullptr));
  DV_ASSERT(!requests_tail_ || !requests_tail_->next);
  // Catches only a request that is already last; the caller must know it is nowhere else on the
  // queue.
  DV_ASSERT(request != requests_tail_);
  request->next = nullptr;
  if (requests_tail_) {
    requests_tail_->next = request;
  } else {
    requests_head_ = request;
  }
  requests_tail_ = request;
  Tally(request, 1);
}

// The new request takes the exact place of the first one for the same target, and the old one is
// returned for the caller to dispose of. Null means no match, and then the new request has not
// been queued.
URLRequest* LoadQueue::ReplaceRequestFor(AsObject* target_object, URLRequest* request) {
  for (URLRequest** link = &requests_head_; *link; link = &(*link)->next) {
    URLRequest* old = *link;
    if (old->target_object != target_object) continue;
    DV_ASSERT(request != old);
    request->next = old->next;
    *link = request;
    if (requests_tail_ == old) requests_tail_ = request;
    old->next = nullptr;
    ++removals_;
    // With one request from the same caller the count goes 1, 0, 1: the record is freed and made
    // anew.
    Tally(old, -1);
    Tally(request, 1);
    return old;
  }
  return nullptr;
}

URLRequest* LoadQueue::TakeFirstRequest() {
  DV_ASSERT((requests_head_ == nullptr) == (requests_tail_ == nullptr));
  URLRequest* head = requests_head_;
  if (!head) return nullptr;
  requests_head_ = head->next;
  // Taking the last request must clear the tail too, or the next append would chain onto a request
  // that has left.
  if (!requests_head_) requests_tail_ = nullptr;
  head->next = nullptr;
  ++removals_;
  Tally(head, -1);
  return head;
}

// For a caller that walks the queue: previous must stand directly before the request, or be null
// when the request is the head.
void LoadQueue::TakeRequestAfter(URLRequest* previous, URLRequest* request) {
  DV_ASSERT(previous ? previous->next == request : requests_head_ == request);
  if (previous) {
    previous->next = request->next;
  } else {
    requests_head_ = request->next;
  }
  // If the request was the only one, previous is null and the tail becomes null along with the
  // head.
  if (requests_tail_ == request) requests_tail_ = previous;
  request->next = nullptr;
  ++removals_;
  Tally(request, -1);
}

void LoadQueue::PushFrontRequest(URLRequest* request) {
  DV_ASSERT((requests_head_ == nullptr) == (requests_tail_ == nullptr));
  request->next = requests_head_;
  requests_head_ = request;
  // In an empty queue the request is the tail as well; otherwise the tail does not move.
  if (!requests_tail_) requests_tail_ = request;
  Tally(request, 1);
}
