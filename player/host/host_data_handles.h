// The records through which the host reads script values and answers the
// data requests of DataRequest objects. The player makes them and keeps
// them on its lists (CorePlayer::NewHostValue, NewDataRequestHandle).
#ifndef PLAYER_HOST_HOST_DATA_HANDLES_H_
#define PLAYER_HOST_HOST_DATA_HANDLES_H_

#include <cstdint>

struct HostValue;

class DataRequestHandle {
 public:
  // Calls the request object's "onLoad" with the success flag, then frees
  // the handle.
  void CallOnLoad(bool success);
  // What the host's cancel call names the request by.
  int32_t host_id() const;
};

// What the value-based send hands the host: the request's values and its
// handle.
struct DataRequestValues {
  int32_t count;
  HostValue** values;
  DataRequestHandle* handle;
};

#endif  // PLAYER_HOST_HOST_DATA_HANDLES_H_
