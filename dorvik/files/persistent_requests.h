// The shared-object requests an instance keeps, keyed by their arrival
// serial (the engines' ids repeat between players). Only the master's map
// receives requests; it holds every instance's. The map does not own the
// requests: the pump releases each once it is over.
#ifndef DORVIK_PERSISTENT_REQUESTS_H_
#define DORVIK_PERSISTENT_REQUESTS_H_

#include "dorvik/instance/ccmap.h"
#include "player/host/host_records.h"

class DorvikMem;
class PersistentDataRequest;

class PersistentRequests {
 public:
  PersistentRequests() = default;

  // The map, on the instance's private heap; Close frees it.
  void Open(DorvikMem* heap);
  void Close();

  void Add(long key, PersistentDataRequest* request);
  PersistentDataRequest* Find(long key) const;
  // Cancels the pending request of that player with that id: 1 found, 0
  // not.
  int Cancel(ZQ_Object* player, long id);
  // Performs the requests and releases the ones that are over (performed or
  // cancelled); how many were released.
  int Pump();

  // Null before Open and after Close.
  const ccmap<PersistentDataRequest>* map() const { return map_; }

 private:
  PersistentRequests(const PersistentRequests&) = delete;
  PersistentRequests& operator=(const PersistentRequests&) = delete;

  ccmap<PersistentDataRequest>* map_ = nullptr;
};

#endif  // DORVIK_PERSISTENT_REQUESTS_H_
