/*
 * Keeps load requests and sockets in a singly linked list, newest first, and decides when one may
 * be deleted. Constructing a StreamThread with a player gives it an id and links it. The closed
 * flag deletes nothing by itself: ReapClosed frees an object once it is also idle and no queued
 * event counts on it. Walks that call Finish or Stop rely on the list staying intact meanwhile.
 */
#include "player/core/net/stream_thread.h"

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/runtime/random.h"

StreamThread::StreamThread(CorePlayer* owner)
    : idle(1),
      closed(0),
      id(0),
      next(nullptr),
      player(owner),
      pending_events(0),
      finished(0) {
  StreamThreadList* list = owner ? owner->StreamThreads() : nullptr;
  if (!list) return;
  id = list->NewId();
  list->Add(this);
}

StreamThread::~StreamThread() {
  // An object destroyed while listed leaves no dangling link behind.
  StreamThreadList* list = player ? player->StreamThreads() : nullptr;
  if (list) list->Remove(this);
}

void StreamThreadList::Add(StreamThread* thread) {
  thread->next = head_;
  head_ = thread;
}

void StreamThreadList::Remove(StreamThread* thread) {
  for (StreamThread** link = &head_; *link; link = &(*link)->next) {
    if (*link == thread) {
      *link = thread->next;
      thread->next = nullptr;
      return;
    }
  }
}

// Continues from last_id_ instead of taking the lowest free id, so a freed id is not handed out
// again at once. With last_id_ 7 and id 8 still listed the result is 9; after 65535 the count
// restarts at 1. Closed objects keep their ids taken until they are unlinked.
uint32_t StreamThreadList::NewId() {
  for (uint32_t attempt = 0; attempt <= StreamThread::kMaxId; ++attempt) {
    if (last_id_ >= StreamThread::kMaxId) last_id_ = 0;
    const uint32_t candidate = ++last_id_;
    bool used = false;
    for (const StreamThread* t = head_; t && !used; t = t->next) used = t->id == candidate;
    if (!used) return candidate;
  }
  last_id_ = 1;
  return 1;
}

StreamThread* StreamThreadList::Find(uint32_t id) const {
  for (StreamThread* t = head_; t; t = t->next) {
    if (t->id == id) return t->closed ? nullptr : t;
  }
  return nullptr;
}

StreamThread* StreamThreadList::FindClosed(uint32_t id) const {
  for (StreamThread* t = head_; t; t = t->next) {
    if (t->id == id && t->closed) return t;
  }
  return nullptr;
}

StreamThread* StreamThreadList::FindAny(uint32_t id) const {
  StreamThread* t = Find(id);
  return t ? t : FindClosed(id);
}

int StreamThreadList::CountActiveLoads() const {
  int n = 0;
  for (StreamThread* t = head_; t; t = t->next) {
    if (!t->closed && t->AsLoadRequest()) ++n;
  }
  return n;
}

void StreamThreadList::FinishLoads() {
  // Finishing never unlinks, so the walk stays valid.
  for (StreamThread* t = head_; t; t = t->next) {
    LoadRequest* request = t->closed ? nullptr : t->AsLoadRequest();
    if (request && !request->BringsLevel0()) request->Finish();
  }
}

void StreamThreadList::ReapClosed() {
  StreamThread** link = &head_;
  while (StreamThread* t = *link) {
    if (!t->idle || !t->closed || t->pending_events != 0) {
      link = &t->next;
      continue;
    }
    *link = t->next;
    t->next = nullptr;
    if (LoadRequest* request = t->AsLoadRequest()) {
      if (!request->finished) request->Finish();
    }
    // Already unlinked: the destructor finds nothing to remove.
    delete t;
  }
}

void StreamThreadList::CancelForMovie(Movie* movie) {
  if (!movie) return;
  // Finishing never unlinks or destroys a listed object (only reaping
  // does), so one walk sees every request.
  for (StreamThread* t = head_; t; t = t->next) {
    LoadRequest* request = t->AsLoadRequest();
    // Closed requests are not skipped here: ReapClosed would still finish an unfinished one later,
    // when its target_movie may be gone.
    if (!request || request->finished || request->target_movie != movie) continue;
    // The movie is being emptied or destroyed: the request lets go of it
    // without handling its end on it.
    request->target_movie = nullptr;
    request->processed = 1;
    request->Finish();
  }
}

bool StreamThreadList::AnyBusy(const CorePlayer* player) const {
  for (const StreamThread* t = head_; t; t = t->next) {
    if (t->player == player && !t->idle) return true;
  }
  return false;
}

void StreamThreadList::StopAll(const CorePlayer* player) {
  constexpr uint32_t kWaitMs = 2000;
  constexpr uint32_t kMask = 0x7FFFFFFF;
  bool stopped = false;
  for (StreamThread* t = head_; t; t = t->next) {
    if (t->player != player || t->idle) continue;
    t->Stop();
    stopped = true;
  }
  if (stopped) {
    // The host finishes what it was doing on its own threads.
    const uint32_t start = ClockMillis31();
    // The mask keeps the elapsed time right when the 31-bit clock wraps: from 0x7FFFFFF0 to 0x10
    // it gives 32 ms.
    while (AnyBusy(player) && ((ClockMillis31() - start) & kMask) < kWaitMs) {
    }
  }
  for (StreamThread* t = head_; t; t = t->next) {
    if (t->player != player) continue;
    // Queued events no longer hold a load request back, so an idle one goes in the reaping below.
    // A socket keeps its count and stays listed, closed, until its events are done, as does any
    // object still busy after the wait.
    if (t->AsLoadRequest()) t->pending_events = 0;
    t->closed = 1;
  }
  ReapClosed();
}
