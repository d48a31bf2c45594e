// PersistentDataRequest: one shared-object request of a movie (write, size
// or read of one item) that its store performs in the master instance's
// pump. The master keeps every instance's requests by a serial that orders
// them by arrival, without owning them; cancelling one only marks it.
#ifndef DORVIK_PERSISTENT_DATA_REQUEST_H_
#define DORVIK_PERSISTENT_DATA_REQUEST_H_

#include <cstdint>

#include "player/host/host_records.h"

class PersistentDataObject;

class PersistentDataRequest {
 public:
  enum Kind { kWrite = 0, kSize = 1, kRead = 2 };
  // Frees the request's own texts and data; PersistentDataObject::Release
  // also unlinks it from its store.
  ~PersistentDataRequest();

  // Marks the request done without performing it; nothing once it ran.
  void Cancel();
  // Performs the request when it is still pending; true once it is over
  // (performed now, before, or cancelled), when it may be released.
  bool Step();
  // The engine's request id, for the log.
  int Id() const { return static_cast<int>(m_id); }
  // The player that asked (its answer goes there), null once it is gone.
  ZQ_Object* player() const { return m_player; }
  uint32_t serial() const { return m_serial; }
  int kind() const { return m_kind; }
  bool pending() const { return m_pending != 0; }
  const char* path() const { return m_path; }

 private:
  friend class PersistentDataObject;
  PersistentDataRequest() = default;
  PersistentDataRequest(const PersistentDataRequest&) = delete;
  PersistentDataRequest& operator=(const PersistentDataRequest&) = delete;

  // The file operations; each logs its own failure.
  long FileSize() const;
  int32_t ReadInto();
  bool Write();

  PersistentDataObject* m_owner = nullptr;
  PersistentDataRequest* m_next = nullptr;
  int m_kind = kWrite;
  int32_t m_id = 0;
  char* m_item = nullptr;
  char* m_path = nullptr;
  uint8_t m_pending = 1;
  uint8_t m_ownsData = 0;
  uint32_t m_size = 0;
  void* m_data = nullptr;
  ZQ_Object* m_player = nullptr;
  uint32_t m_serial = 0;
};

#endif  // DORVIK_PERSISTENT_DATA_REQUEST_H_
