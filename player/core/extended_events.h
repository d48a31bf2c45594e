// The dispatcher of the host's extended events ("Startup", "Shutdown" and
// the like) to the script listeners registered for each name. The player
// makes it on first use; the extended-events work fills in its listeners.
#ifndef PLAYER_CORE_EXTENDED_EVENTS_H_
#define PLAYER_CORE_EXTENDED_EVENTS_H_

#include <cstdint>

class CorePlayer;

class ExtendedEvents {
 public:
  explicit ExtendedEvents(CorePlayer* player) : player_(player) {}
  ExtendedEvents(const ExtendedEvents&) = delete;
  ExtendedEvents& operator=(const ExtendedEvents&) = delete;

  // Queues an extended event with the texts (the first is the event name)
  // for every listener registered for the name; the number queued.
  int32_t Post(int argc, const char* const* texts);

 private:
  CorePlayer* player_;
  void* listeners_ = nullptr;
};

#endif  // PLAYER_CORE_EXTENDED_EVENTS_H_
