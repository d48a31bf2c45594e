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
  // it, so each is counted in these, and one site and the whole store may
  // hold only so much (SharedObjectSiteK, SharedObjectStoreK), the other
  // sites together leaving the device's own movie its room (a SiteLedger:
  // one site's share, at most half the store). A site is the storage domain
  // of the code that writes, without the URL's user part (every folder, or
  // movie name, it wrote counts for it), not a folder: a mark in the folder
  // (kSiteMark) names it for later runs. A write past a bound is refused
  // when it is asked for, and what was stored stays.
  static constexpr uint32_t kChargeUnit = 4096;
  static constexpr uint32_t kDefaultSiteBytes = 100 * 1024;
  static constexpr uint32_t kDefaultStoreBytes = 1024 * 1024;
  // The file in a folder that names the site its items count for (written
  // by the first site that stores there); no item may take its names.
  static constexpr const char* kSiteMark = ".site";
  static constexpr const char* kSiteMarkNew = ".site.new";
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
  // copies the data (copy), a read refers to the engine's buffer. A write
  // counts for the site (the writing code's domain; null when that cannot
  // be told: the folder then counts alone, as a site of its own); own: the
  // writing code is the device's own movie's. Null when the item name is
  // refused, a write is larger than kMaxItemBytes, is of another site than
  // the one the folder belongs to, or would take the site, the other
  // sites' part or the store past its limit (each logged), or memory runs
  // out.
  PersistentDataRequest* AddRequest(ZQ_Object* player, int kind, int32_t id, const char* item,
                                    void* data, uint32_t size, bool copy, const char* site = nullptr,
                                    bool own = false);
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
  // This folder's count, with the writes queued so far taken as done.
  uint64_t used() const { return m_used; }
  // The count of the site the folder belongs to (every folder of it).
  uint64_t SiteUsed() const;
  // The site's name ("/" and the folder's name while no site marked it).
  const char* site() const;
  // The count of a site by its name (0 for none).
  static uint64_t SiteUsedByName(const char* site);

 private:
  friend class PersistentDataRequest;
  PersistentDataObject() = default;
  ~PersistentDataObject();
  PersistentDataObject(const PersistentDataObject&) = delete;
  PersistentDataObject& operator=(const PersistentDataObject&) = delete;

  // Moves a request from the pending to the finished list.
  void Finish(PersistentDataRequest* request);
  void Unlink(PersistentDataRequest* request);

  // Counts every folder (and what lies beside them) into the sites.
  static void CountWholeStore();
  // The one line for an item file larger than any item this store writes
  // (put there by something else), which is never read.
  static void LogOversizedItem(const char* path, long long size);

  // What one item of the folder is counted as.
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
  // Takes a write of size bytes to the item into the counts when the
  // writer's site (null: the folder's own; own: the device's movie's) and
  // the store have room for it; false (logged) when they have not. A
  // folder not yet marked becomes the writer's (Claim).
  bool ReserveWrite(const char* leaf, uint32_t size, int32_t id, const char* writer, bool own);
  // The site name a write of that site counts for, into out (at least
  // 301 bytes; "" for no site: the folder's own). False (logged) when
  // another site marked the folder, or the name is too long.
  bool WriterSite(const char* writer, int32_t id, char* out);
  // Marks the folder as the site's (its name, which the folder takes).
  void Claim(char* writer, int32_t id);
  // What the folder holds moves from one site's count to another's.
  void MoveFolderCount(const char* from, const char* to, bool own);
  // An item's count went from before to charge: the folder's and its
  // site's counts follow (own: the writing code is the device's movie's).
  void Recount(uint32_t before, uint32_t charge, bool own);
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
  // The site the folder counts for ("/" and its name while no site marked
  // it).
  char* m_site = nullptr;
  bool m_marked = false;
};

#endif  // DORVIK_PERSISTENT_DATA_OBJECT_H_
