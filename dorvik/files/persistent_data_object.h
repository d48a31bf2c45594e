// PersistentDataObject: the stored items of one movie, a directory under
// /tmp/pdata (under the device root) holding one file per item. Requests
// are only queued by the system interface and performed by the master
// instance's pump, so a movie's flush never waits for the disk. A
// process-wide list keeps the stores in creation order; a store named
// again by a later player is taken over by it.
#ifndef DORVIK_PERSISTENT_DATA_OBJECT_H_
#define DORVIK_PERSISTENT_DATA_OBJECT_H_

#include <cstddef>
#include <cstdint>

#include "dorvik/files/persistent_data_request.h"
#include "player/host/host_records.h"

class PersistentDataObject {
 public:
  // The largest item the port announces (the engine keeps to it).
  static constexpr uint32_t kMaxItemBytes = 4096;
  static constexpr const char* kRootDirectory = "/tmp/pdata";
  // The store lies in memory on the device: an item takes whole pages of
  // it, so each is counted in these, and one site (a movie name) and the
  // whole store may hold only so much (SharedObjectSiteK,
  // SharedObjectStoreK). A write past either is refused when it is asked
  // for, and what was stored stays.
  static constexpr uint32_t kChargeUnit = 4096;
  static constexpr uint32_t kDefaultSiteBytes = 100 * 1024;
  static constexpr uint32_t kDefaultStoreBytes = 1024 * 1024;
  static void SetLimits(uint32_t site_bytes, uint32_t store_bytes);
  // What an item of that size is counted as.
  static uint32_t Charge(uint32_t size);
  // The whole store's count (every site's folder, read once per process
  // when the first store is made, then kept up to date).
  static uint64_t StoreUsed();

  // The store of that movie name, made (with its directories) when there
  // is none; null when the name is refused or memory runs out.
  static PersistentDataObject* GetInstance(ZQ_Object* player, const char* movie);
  // A new request of the store, appended to its pending list: a write
  // copies the data (copy), a read refers to the engine's buffer. Null when
  // the item name is refused, a write would take the site or the store
  // past its limit (logged), or memory runs out.
  PersistentDataRequest* AddRequest(ZQ_Object* player, int kind, int32_t id, const char* item,
                                    void* data, uint32_t size, bool copy);
  // Performs one request and reports it to its player; true when done.
  static bool ProcessRequest(PersistentDataRequest* request);
  // Unlinks the request from its store and frees it with its data.
  static void Release(PersistentDataRequest* request);
  // The player is gone: its requests are answered to nobody, and its reads
  // (whose buffers went with it) are not performed.
  static void PlayerGone(ZQ_Object* player);
  // Unlinks a store from the list (and logs when it is not there).
  static void Remove(PersistentDataObject* store);
  // Every store and request; at shutdown, after the instances.
  static void GlobalCleanup();

  // The movie's default item (the one written without an item name) as the
  // store holds it now: the last write of it still queued, else its file.
  // Without a buffer *size becomes its length; with one, at most *size
  // bytes are copied and *size becomes the count. 1 when there is such an
  // item within kMaxItemBytes, else 0 (none, refused name, or larger: it is
  // not read at all).
  static int32_t ReadDefaultItem(const char* movie, void* buffer, uint32_t* size);

  // Whether a movie or item name may be a file name here: not empty, no
  // '/', not "." or "..".
  static bool NameAllowed(const char* name);

  static PersistentDataObject* Head();
  PersistentDataObject* next() const { return m_next; }
  const char* name() const { return m_name; }
  const char* directory() const { return m_directory; }
  ZQ_Object* player() const { return m_player; }
  int PendingCount() const;
  int FinishedCount() const;
  // This site's count, with the writes queued so far taken as done.
  uint64_t used() const { return m_used; }

 private:
  friend class PersistentDataRequest;
  PersistentDataObject() = default;
  ~PersistentDataObject();
  PersistentDataObject(const PersistentDataObject&) = delete;
  PersistentDataObject& operator=(const PersistentDataObject&) = delete;

  // Moves a request from the pending to the finished list.
  void Finish(PersistentDataRequest* request);
  void Unlink(PersistentDataRequest* request);

  // What one item of the site is counted as.
  struct ItemCharge {
    char* name;
    uint32_t charge;
    ItemCharge* next;
  };
  ItemCharge* FindCharge(const char* leaf) const;
  // Records the item's new count (none for 0); false without memory.
  bool SetCharge(const char* leaf, uint32_t charge);
  // Reads the site's folder into the item counts.
  void CountFolder();
  // Takes a write of size bytes to the item into the counts when the site
  // and the store have room for it; false (logged) when they have not.
  bool ReserveWrite(const char* leaf, uint32_t size, int32_t id);
  // A write that failed left the item as the file is: counted again from
  // it, unless a later write of the item is queued.
  void RecountAfterFailedWrite(PersistentDataRequest* failed);

  PersistentDataRequest* m_finished = nullptr;
  PersistentDataRequest* m_pending = nullptr;
  ZQ_Object* m_player = nullptr;
  char* m_name = nullptr;
  char* m_directory = nullptr;
  PersistentDataObject* m_next = nullptr;
  ItemCharge* m_charges = nullptr;
  uint64_t m_used = 0;
};

#endif  // DORVIK_PERSISTENT_DATA_OBJECT_H_
