// The dispatcher of the host's extended events ("Startup", "Shutdown" and
// device notifications) to the script listeners registered for each name.
// A movie names an event through the ExtendedEvents class; the dispatcher
// makes the event object (ExtendedEvents.<name> with addListener and
// removeListener) and tells the host, which then posts the event; each
// listener's onEvent runs on the next event dispatch with the event's
// arguments as strings. The player makes the dispatcher on first use.
#ifndef PLAYER_CORE_EXTENDED_EVENTS_H_
#define PLAYER_CORE_EXTENDED_EVENTS_H_

#include <cstdint>

#include "player/runtime/growable_array.h"

class AsObject;
class CorePlayer;
class PlayerEvent;

class ExtendedEvents {
 public:
  // A registered name: its copy, its listener count and the id that the
  // event object's methods carry.
  struct NameEntry {
    char* name;
    int16_t count;
    int32_t id;
  };
  struct ListenerPair {
    NameEntry* entry;
    AsObject* listener;
  };

  explicit ExtendedEvents(CorePlayer* player);
  ~ExtendedEvents();
  ExtendedEvents(const ExtendedEvents&) = delete;
  ExtendedEvents& operator=(const ExtendedEvents&) = delete;

  // Makes the lists once; until then nothing registers or posts.
  void Prepare();
  bool prepared() const { return lists_made_; }
  // True when the host accepted the name (at once for a known name).
  bool RegisterEvent(const char* name);
  // The listener methods of the event object whose entry has the id.
  bool AddListener(int32_t id, AsObject* listener);
  bool RemoveListener(int32_t id, AsObject* listener);
  // Queues one event per listener of the name (the first text) with the
  // other texts, engine-encoded (null entries allowed); the last queuing's
  // result, 0 when nothing was queued.
  int32_t Post(int argc, const char* const* texts);
  // Calls the listener's onEvent with the event's strings; whether the
  // code ran to its end.
  bool DeliverEvent(PlayerEvent* event);
  // Queues the DoAction bodies of the level-0 frame labelled so (any case)
  // and runs them.
  void RunLabelledFrame(const char* label);
  // Every entry, hold and pair goes; the lists are freed.
  void Clear();

  int32_t listener_count() const { return static_cast<int32_t>(listeners_.length()); }

 private:
  NameEntry* FindName(const char* name) const;
  NameEntry* FindId(int32_t id) const;
  ListenerPair* FindPair(const NameEntry* entry, const AsObject* listener) const;
  AsObject* ExtendedEventsObject();

  CorePlayer* player_;
  PointerArray names_;
  PointerArray listeners_;
  bool lists_made_ = false;
  int32_t next_id_ = 1;
};

#endif  // PLAYER_CORE_EXTENDED_EVENTS_H_
