// ClientObject: the host of one engine player. The instance itself (its
// engine, heaps, device objects and the instance list) comes with the main
// loop; what is here is the one process service the device set-up already
// needs: ending the process when a device it cannot run without is missing.
#ifndef DORVIK_CLIENT_OBJECT_H_
#define DORVIK_CLIENT_OBJECT_H_

class ClientObject {
 public:
  // Logs the reason (when there is one) as an error and ends the process
  // with status 255. Does not return.
  [[noreturn]] static void AbortVorlaplayer(const char* reason);

 private:
  ClientObject() = delete;
};

#endif  // DORVIK_CLIENT_OBJECT_H_
