// The records a player has handed to host functions that serve data
// requests (host values, object handles, data-request handles; the host
// interface defines them), each kind on a list of its own, newest first.
// The player frees what is still listed when it goes; a record not on its
// list is never touched, so a late or repeated release by the host, or a
// completion event for a handle already gone, does nothing.
#ifndef PLAYER_CORE_HOST_HANDLE_LISTS_H_
#define PLAYER_CORE_HOST_HANDLE_LISTS_H_

struct DataRequestHandle;
struct HostValue;
struct ObjectHandle;

class HostHandleLists {
 public:
  HostValue** values() { return &values_; }
  ObjectHandle** objects() { return &objects_; }
  DataRequestHandle** requests() { return &requests_; }
  bool empty() const { return !values_ && !objects_ && !requests_; }

 private:
  HostValue* values_ = nullptr;
  ObjectHandle* objects_ = nullptr;
  DataRequestHandle* requests_ = nullptr;
};

#endif  // PLAYER_CORE_HOST_HANDLE_LISTS_H_
