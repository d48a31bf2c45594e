// The player's loads: the queue of URL requests and the counters that limit
// them per frame, the state of a load that replaces level 0 and the close
// check that waits for it, the base URL and the host's override of it, the
// pending image decodes of loads, and the engine context's URL-stream list
// when this player made it.
#ifndef PLAYER_CORE_LOAD_QUEUE_H_
#define PLAYER_CORE_LOAD_QUEUE_H_

#include <cstdint>

#include "player/data/url.h"

class Allocator;
class AsObject;
class CorePlayer;
class EngineContext;
class SecurityContext;
struct URLRequest;

// States of the level-0 load.
enum LevelZeroLoadState : uint16_t {
  kLoadNone = 0,
  kLoadReplacing = 1,
  kLoadComplete = 2,
  kLoadFailed = 3,
  kLoadStreamOpened = 4,
};

class LoadQueue {
 public:
  explicit LoadQueue(Allocator* url_allocator) : allocator_(url_allocator), base_url_(url_allocator) {}
  ~LoadQueue();
  LoadQueue(const LoadQueue&) = delete;
  LoadQueue& operator=(const LoadQueue&) = delete;

  // ---- URL requests ----
  // Per-frame limits: requests taken, requests handed to a host window,
  // URL streams opened; and the active loads beyond which none is taken.
  static constexpr int32_t kRequestsPerFrame = 120;
  static constexpr int32_t kWindowRequestsPerFrame = 50;
  static constexpr int32_t kStreamsPerFrame = 5;
  static constexpr int32_t kMaxActiveLoads = 400;

  URLRequest* first_request() const { return requests_head_; }
  bool has_requests() const { return requests_head_ != nullptr; }
  void AppendRequest(URLRequest* request);
  // The queued request for the target object, replaced in its place by
  // request (the tail follows); null (nothing changed) when none is queued.
  URLRequest* ReplaceRequestFor(AsObject* target_object, URLRequest* request);
  // Unlinks the head; null when the queue is empty.
  URLRequest* TakeFirstRequest();
  // Unlinks the request that follows previous (the head when previous is
  // null).
  void TakeRequestAfter(URLRequest* previous, URLRequest* request);
  // Puts a request back at the head.
  void PushFrontRequest(URLRequest* request);
  // The requests of the movie's code (its caller context) waiting in the
  // queue, not yet started; the player's own (no caller) are not counted.
  int32_t QueuedFor(const SecurityContext* caller) const;
  // A request past a movie's bound was refused and logged; the next one
  // queued clears it (one log line a burst).
  bool refusing() const { return refusing_ != 0; }
  void set_refusing(bool refusing) { refusing_ = refusing ? 1 : 0; }
  // Counts the requests taken out of the queue or replaced in it: a walk
  // that keeps its place in the queue across script (which may discard or
  // replace requests) starts again from the head when this changed.
  uint32_t removals() const { return removals_; }
  // The request the servicing is deciding now, null between requests.
  const URLRequest* in_service() const { return in_service_; }
  void set_in_service(const URLRequest* request) { in_service_ = request; }
  // A frame advances: the per-frame limits start afresh.
  void ClearFrameCounters() { window_requests_ = url_requests_ = streams_opened_ = 0; }
  bool UnderFrameLimits() const {
    return url_requests_ < kRequestsPerFrame && window_requests_ < kWindowRequestsPerFrame &&
           streams_opened_ < kStreamsPerFrame;
  }
  void CountURLRequest() { ++url_requests_; }
  void CountWindowRequest() { ++window_requests_; }
  void CountStreamOpened() { ++streams_opened_; }
  int32_t window_requests_this_frame() const { return window_requests_; }
  int32_t url_requests_this_frame() const { return url_requests_; }
  int32_t streams_opened_this_frame() const { return streams_opened_; }

  // ---- The level-0 load and the close check ----
  uint16_t load_state() const { return load_state_; }
  void set_load_state(uint16_t state) { load_state_ = state; }
  // Level 0 was closed; the next frame checks that a replacement loaded or
  // is loading.
  bool close_pending() const { return close_pending_ != 0; }
  void set_close_pending(bool pending) { close_pending_ = pending ? 1 : 0; }

  // ---- Base URL ----
  URL& base_url() { return base_url_; }
  // The base URL the host set; null when none.
  const char* base_url_override() const { return base_url_override_; }
  void ClearBaseURLOverride(Allocator* allocator);
  // Replaces the override with a copy of text; false when the copy cannot
  // be had (the override is then cleared).
  bool SetBaseURLOverride(Allocator* allocator, const char* text);

  // ---- Image decodes and URL streams ----
  void* image_requests() const { return image_requests_; }
  // Makes the engine context's stream list when it has none; this player
  // then owns it.
  void MakeStreamList(EngineContext* context, Allocator* heap);
  // Closes and destroys the player's URL streams and sockets: nothing of
  // the player is addressed by the host any more. The list goes too when
  // the player made it.
  void CloseStreams(EngineContext* context, const CorePlayer* player);

 private:
  // What one caller has waiting (the key is held by its requests).
  struct CallerTally {
    CallerTally* next;
    const SecurityContext* caller;
    int32_t count;
  };
  // A request enters (+1) or leaves (-1) the queue.
  void Tally(const URLRequest* request, int32_t delta);

  Allocator* allocator_;
  CallerTally* tallies_ = nullptr;
  int32_t refusing_ = 0;
  URLRequest* requests_head_ = nullptr;
  URLRequest* requests_tail_ = nullptr;
  int32_t window_requests_ = 0;
  int32_t url_requests_ = 0;
  int32_t streams_opened_ = 0;
  uint32_t removals_ = 0;
  const URLRequest* in_service_ = nullptr;
  uint16_t load_state_ = kLoadNone;
  int32_t close_pending_ = 0;
  URL base_url_;
  char* base_url_override_ = nullptr;
  void* image_requests_ = nullptr;
  int32_t owns_stream_list_ = 0;
};

#endif  // PLAYER_CORE_LOAD_QUEUE_H_
