// ClientObject: the host of one engine player. The instance itself (its
// engine, heaps, service objects and the instance list) is built with the
// main loop; what is here is the process-wide part the rest of the port
// already needs: the quit and restart flags that end the main loop, the time
// of the last heartbeat, and ending the process when a device it cannot run
// without is missing.
#ifndef DORVIK_CLIENT_OBJECT_H_
#define DORVIK_CLIENT_OBJECT_H_

#include <cstdint>

class ClientObject {
 public:
  // Sets the quit flag, which ends the main loop (and any running shell
  // command); with restart also the restart flag, so that main executes the
  // program afresh after shutdown. Safe to call from a signal handler.
  static void RequestExit(bool restart);
  static bool QuitRequested();
  static bool RestartRequested();

  // Makes the next heartbeat due about one second from now: the last
  // heartbeat becomes the clock minus 14 s (heartbeats are 15 s apart).
  static void ResetHeartBeat();
  static uint32_t LastHeartBeat();

  // Clears both flags and the heartbeat time. For tests.
  static void ResetProcessStateForTest();

  // Logs the reason (when there is one) as an error and ends the process
  // with status 255. Does not return.
  [[noreturn]] static void AbortVorlaplayer(const char* reason);

 private:
  ClientObject() = delete;
};

#endif  // DORVIK_CLIENT_OBJECT_H_
