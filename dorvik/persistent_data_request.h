// PersistentDataRequest: a shared-object request of a movie that the
// persistent-data store serves (the store comes later). The master instance
// keeps every instance's requests by key without owning them; cancelling
// one asks the request itself.
#ifndef DORVIK_PERSISTENT_DATA_REQUEST_H_
#define DORVIK_PERSISTENT_DATA_REQUEST_H_

class PersistentDataRequest {
 public:
  virtual ~PersistentDataRequest() {}
  virtual void Cancel() = 0;
  // Moves the request on; true once it has completed.
  virtual bool Step() = 0;
  // The request's id, for the log.
  virtual int Id() const = 0;
};

#endif  // DORVIK_PERSISTENT_DATA_REQUEST_H_
