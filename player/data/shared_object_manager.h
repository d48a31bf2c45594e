// The player's SharedObjects: one instance per stored object, each bound to
// its script object (kind 19) whose member `data` (kind 20) holds the
// values kept between runs. The data is exchanged with the host's
// persistent-data functions as one stored record, under two keys: the
// upper-case hex MD5 of the storage path ("/" and the movie's storage
// domain) and of the full name (the name and the movie's URL). Only these
// digests reach the host, so its store names never hold "/" or "..".
// The host answers later; its answers come back as queued status events
// that the frame's dispatch hands to OnStatusEvent.
#ifndef PLAYER_DATA_SHARED_OBJECT_MANAGER_H_
#define PLAYER_DATA_SHARED_OBJECT_MANAGER_H_

#include <cstdint>

class AsObject;
class DataPlayer;
class SecurityContext;
class ValueSerializer;
struct AsValue;

class SharedObject {
 public:
  enum Flag : uint32_t { kStorable = 1, kLocal = 4, kSecure = 8 };
  enum State : int32_t {
    kIdle = 0,
    kSizeRequested = 1,
    kDataRequested = 2,
    kWriteRequested = 3,
    kFailed = 5,
  };
  // Flush results.
  static constexpr int kFlushRefused = 0;
  static constexpr int kFlushPending = -1;
  static constexpr int kFlushDone = 1;
  // The host's word for a store without a limit.
  static constexpr int32_t kNoStorageLimit = -2;

  // Writes the data when it changed: 0 refused, -1 a write is under way
  // (or a load is, and the write follows when it ends), 1 nothing to write
  // or already written.
  int Flush(int32_t minimum_size);
  // The size of the record the data would be stored as; 0 when the data
  // has no members or it cannot be written.
  int32_t RecordSize();
  // The instance's record into the writer: its size, 0 when it failed;
  // *empty when the data has no members to store.
  int32_t WriteRecord(ValueSerializer* writer, bool* empty);
  // The data object (kind 20), or null.
  AsObject* data() const;
  // Replaces the data by a new empty object, resets the data word and
  // marks the object changed.
  bool ResetData();

  DataPlayer* player = nullptr;
  AsObject* script_object = nullptr;
  SharedObject* next = nullptr;
  char* full_name = nullptr;  // the name and the movie's text
  char* name = nullptr;       // without a leading "/"
  char* storage_path = nullptr;
  char* name_key = nullptr;   // 32 upper-case hex digits
  char* path_key = nullptr;
  uint32_t data_word = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
  bool dirty = false;
  bool closed = false;
  int32_t request_id = 0;
  uint8_t* read_buffer = nullptr;
  int32_t read_size = 0;
  // The object (or function) called after loads, and its method (empty:
  // the listener itself is called); held while set.
  AsObject* listener = nullptr;
  char* listener_method = nullptr;
  int32_t state = kIdle;
  int32_t kind = 0;  // the last request: 1 size, 2 data, 3 write
  int32_t waiters = 0;
  // The script object is held while a write's status is owed to it, so
  // that neither its last release nor the collector loses the status.
  bool status_hold = false;
  // A flush answered "pending" while the load ran: the write happens when
  // the load ends (the object held until then), with this minimum size.
  bool flush_owed = false;
  int32_t owed_minimum = 0;
  // Set while the instance is destroyed: its last write takes no hold (the
  // script object may be in its own deletion).
  bool destroying = false;
  // The manager's count of whole steps when the data last changed
  // (kNeverChanged: not since it was made).
  static constexpr uint64_t kNeverChanged = UINT64_MAX;
  uint64_t changed_after = kNeverChanged;
};

class SharedObjectManager {
 public:
  // Status codes of the host's answers, and the code that only calls the
  // listener.
  enum StatusCode : int32_t {
    kNoData = 0,
    kSizeKnown = 1,
    kDataRead = 2,
    kReadFailed = 3,
    kWritten = 4,
    kWriteFailed = 5,
    kCallListener = 4096,
  };
  // The code a write's failure must come as: a host that reports the
  // write as code 4 with value 0 means a failure.
  explicit SharedObjectManager(DataPlayer* player) : player_(player) {}
  ~SharedObjectManager();
  SharedObjectManager(const SharedObjectManager&) = delete;
  SharedObjectManager& operator=(const SharedObjectManager&) = delete;

  // The host finished a persistent-data request of the player (value, then
  // status code, as the host passes them): queued for the next frame.
  static void CompleteRequest(DataPlayer* player, int32_t request, int32_t value, int32_t code);
  bool PostStatusEvent(int32_t request, int32_t value, int32_t code);
  // The queued event's dispatch.
  void OnStatusEvent(int32_t request, int32_t value, int32_t code);
  // An instance waits for the host (size, data or write).
  bool HasPendingRequest() const;
  // For every instance inside its security context: with mode bit 0 every
  // storable instance is written.
  void FlushAll(int mode);
  // Every instance written (when storable) and destroyed: at the player's
  // close.
  void DestroyAll();
  // The object stops being a listener: its pending entry goes, and no
  // instance calls it any more.
  void RemoveListener(AsObject* object);

  // ---- What the natives of table 2106 ask ----
  // A new instance for the script object; null when the texts cannot be
  // made (nothing then stays bound).
  SharedObject* Create(AsObject* script_object, const char* name, bool secure);
  // "/" and the storage domain of the running movie: "localhost" for
  // local files, "#localWithNet" for those of the local-with-network
  // sandbox, else the URL's host ("#localhost" for a host named
  // localhost). Null without memory.
  static char* StoragePath(DataPlayer* player);
  // The same for the movie of that context (none: as for a URL "").
  static char* StoragePath(DataPlayer* player, SecurityContext* context);
  // The same without the host's user part: the site the store counts what
  // the context's code writes for, so that a user part makes no new site.
  static char* StorageSite(DataPlayer* player, SecurityContext* context);
  // The local instance of that full name and secure flag, or null.
  SharedObject* Find(const char* full_name, bool secure) const;
  // The listener of the instance with that name, or a pending entry.
  void AddListener(const char* name, AsObject* listener, const char* method);
  void RemoveListenerByName(const char* name);
  // The instance bound to a script object (kind 19) or its data (kind 20).
  static SharedObject* FromObject(AsObject* object);
  // The instance's script object gets onStatus {code, level}.
  void SendStatus(SharedObject* so, const char* code, const char* level);
  // System.onStatus {code, level, description}: no instance to tell.
  void SendSystemStatus(const char* code, const char* level, const char* description);
  // Writes and destroys one instance (its script object's finalizer).
  void Destroy(SharedObject* so);

  // ---- Runs cut before their end ----
  // What is written at the close is what whole runs left. A step of the
  // player that ends with no run of script unfinished counts as whole (not
  // once a run was cut: until the close, nothing is whole any more).
  void NoteWholeStep() {
    if (!holding_) ++whole_steps_;
  }
  // The object's data changed now.
  void NoteChange(SharedObject* so) { so->changed_after = whole_steps_; }
  // A run of the context's code is cut before its end: an object that code
  // may reach (its own movie's, or one it may access) and that changed since
  // the last whole step is not written again, and keeps its last save. A
  // null context (code of no movie), or more contexts than the record
  // holds, holds back every object changed since then. The record lasts
  // until DestroyAll.
  void HoldBackChangesOf(SecurityContext* context);
  // Whether the object is held back so.
  bool HeldBack(const SharedObject* so) const;
  // An object held back was not written (for the close's log line).
  void CountHeldBack() { ++held_back_; }

  // The collector keeps the listeners (which only the manager may hold).
  void MarkListeners();
  // A new stamp for a walk of the parent links.
  uint32_t NextWalk() { return ++walk_; }
  SharedObject* first() const { return head_; }

 private:
  struct PendingListener {
    char* name;
    AsObject* listener;
    char* method;
    PendingListener* next;
  };

  // "/" and the storage domain; without_user drops the host's user part.
  static char* StorageDomain(DataPlayer* player, SecurityContext* context, bool without_user);
  void IssueSizeRequest(SharedObject* so);
  void RequestData(SharedObject* so, int32_t size);
  void ReadStoredRecord(SharedObject* so, int32_t delivered);
  // The load ended: a flush owed since it ran writes now. The object whose
  // hold the caller gives back once it is done with the instance, or null.
  AsObject* WriteOwedFlush(SharedObject* so);
  void CallListener(SharedObject* so);
  void SetListener(SharedObject* so, AsObject* listener, const char* method);
  void Unlink(SharedObject* so);
  void FreePending(PendingListener* entry);
  // Logs what was held back and lets go of the record.
  void EndHoldBack();

  DataPlayer* player_;
  SharedObject* head_ = nullptr;
  int32_t next_id_ = 1;
  PendingListener* pending_ = nullptr;
  uint32_t walk_ = 0;
  // Steps that ended with every run finished, and the record of cut runs:
  // the contexts whose code was cut (one count each), or all.
  static constexpr int kHeldContexts = 8;
  uint64_t whole_steps_ = 0;
  bool holding_ = false;
  bool hold_all_ = false;
  int32_t held_count_ = 0;
  int32_t held_back_ = 0;
  SecurityContext* held_[kHeldContexts] = {};
};

#endif  // PLAYER_DATA_SHARED_OBJECT_MANAGER_H_
