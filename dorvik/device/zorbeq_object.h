// ZorbeqObject: the link to the media daemon (zorbeqd), which plays video
// and media files for the player (built with the media-daemon service).
#ifndef DORVIK_DEVICE_ZORBEQ_OBJECT_H_
#define DORVIK_DEVICE_ZORBEQ_OBJECT_H_

class ZorbeqObject {
 public:
  // start_daemon: 1 when the player may start the daemon itself.
  static void GlobalInit(int start_daemon);
  static void GlobalCleanup();
  // Exchanges what is waiting on the daemon's pipes; never blocks.
  static void Pump();
  // Asks the daemon to play a resource (type null: by its name); the
  // daemon's answer, -1 without a daemon.
  static int Play(const char* resource, const char* type);
  // True while the daemon link is up.
  static bool IsActive();

 private:
  ZorbeqObject() = delete;
};

#endif  // DORVIK_DEVICE_ZORBEQ_OBJECT_H_
