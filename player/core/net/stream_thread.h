// Load requests and sockets as the host addresses them: each is a
// StreamThread with a small numeric id, listed in its engine context's
// StreamThreadList. The id travels across the host interface and in player
// events; the list finds an object by id and removes objects once they are
// closed, idle and no queued event refers to them.
#ifndef PLAYER_CORE_STREAM_THREAD_H_
#define PLAYER_CORE_STREAM_THREAD_H_

#include <cstdint>

class CorePlayer;
class LoadRequest;
class Movie;

class StreamThread {
 public:
  // Ids run from 1 to this value.
  static constexpr uint32_t kMaxId = 65535;

  // With a player: a new id and linked at the head of the player's list;
  // without one the object is in no list (id 0).
  explicit StreamThread(CorePlayer* player);
  virtual ~StreamThread();
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  virtual LoadRequest* AsLoadRequest() = 0;
  virtual void* AsSocket() = 0;
  // Cancels a host operation under way; nothing in the base.
  virtual void Stop() {}

  // Lowers the count of queued events that refer to this object; never
  // below 0.
  void LowerPendingEvents() {
    if (pending_events > 0) --pending_events;
  }

  uint8_t idle;
  uint8_t closed;
  uint32_t id;
  StreamThread* next;
  CorePlayer* player;
  uint16_t pending_events;
  uint8_t finished;
};

class StreamThreadList {
 public:
  StreamThreadList() {}
  // Reaps what may go; objects still busy or referred to by events stay
  // with their owners.
  ~StreamThreadList() { ReapClosed(); }
  StreamThreadList(const StreamThreadList&) = delete;
  StreamThreadList& operator=(const StreamThreadList&) = delete;

  void Add(StreamThread* thread);
  // Unlinks without destroying; nothing when it is not listed.
  void Remove(StreamThread* thread);
  // The next free id after the last one handed out, wrapping past 65535.
  uint32_t NewId();
  // The first object with the id; null when that object is closed.
  StreamThread* Find(uint32_t id) const;
  // An object with the id whose closed flag is set.
  StreamThread* FindClosed(uint32_t id) const;
  // The live or else the closed object with the id.
  StreamThread* FindAny(uint32_t id) const;
  // Open load requests (sockets do not count).
  int CountActiveLoads() const;
  // Finishes every open load request whose target is not level 0.
  void FinishLoads();
  // Destroys every idle, closed object without pending events (a load
  // request not finished yet is finished first).
  void ReapClosed();
  // Finishes every load request whose target movie is the movie; they let
  // go of the movie first.
  void CancelForMovie(Movie* movie);

  // Stops the player's busy objects, waits (at most 2000 ms of the
  // millisecond clock) until all of the player's objects are idle, then
  // closes them and reaps what may go. Without a busy object nothing waits.
  void StopAll(const CorePlayer* player);

  StreamThread* head() const { return head_; }
  uint32_t last_id() const { return last_id_; }
  void set_last_id(uint32_t id) { last_id_ = id; }

 private:
  bool AnyBusy(const CorePlayer* player) const;

  StreamThread* head_ = nullptr;
  uint32_t last_id_ = 0;
};

#endif  // PLAYER_CORE_STREAM_THREAD_H_
