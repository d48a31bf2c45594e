// LocalConnection between player instances: a movie's LocalConnection object
// listens under a connection name, another instance's movie sends it a
// method name and arguments, and the listener's method runs on a later
// frame. The instances meet in one shared segment from the host: the list
// of connection names in use and one message slot. Each player has one
// manager (made on its first LocalConnection call) that owns its names and
// its queue of outgoing messages and moves one message a frame (Poll).
//
// The segment is written by other instances (and possibly other
// processes): every length and list read from it is checked before use.
// Its lock is an owner word taken and given back atomically, so players of
// two processes never hold it at once.
#ifndef PLAYER_DATA_LOCAL_CONNECTION_MANAGER_H_
#define PLAYER_DATA_LOCAL_CONNECTION_MANAGER_H_

#include <cstddef>
#include <cstdint>

class AsObject;
class AsObjectRef;
class DataPlayer;
class ScriptMachine;
class SecurityContext;
class ValueSerializer;
struct PlayerCall;

// The shared segment's layout (integers in the processor's byte order).
namespace lcsegment {
constexpr uint32_t kSize = 64540;
constexpr uint32_t kInitialised = 0;   // byte: 1 once set up
constexpr uint32_t kWordA = 4;         // 1 at set-up
constexpr uint32_t kWordB = 8;         // 1 at set-up
constexpr uint32_t kMessageTime = 12;  // the poster's lock time
constexpr uint32_t kMessageLength = 16;  // 0: no message
constexpr uint32_t kLockOwner = 20;    // the holder's manager id, 0: free
constexpr uint32_t kUserCount = 24;
constexpr uint32_t kMessage = 28;
constexpr uint32_t kMessageCapacity = 40960;
constexpr uint32_t kNames = 40988;
constexpr uint32_t kNamesCapacity = 23552;
// How long a posted message may wait for its listener.
constexpr uint32_t kMessageExpiryMs = 30000;
}  // namespace lcsegment

class LocalConnectionManager {
 public:
  // Empty lists, then Attach.
  explicit LocalConnectionManager(DataPlayer* player);
  // Takes the player's names out of the segment (when it gets the lock),
  // leaves the segment (returning this manager's hold on it to the host)
  // and frees the queued messages.
  virtual ~LocalConnectionManager();
  LocalConnectionManager(const LocalConnectionManager&) = delete;
  LocalConnectionManager& operator=(const LocalConnectionManager&) = delete;

  // The millisecond clock, 31 bits: message expiry and lock times.
  virtual uint32_t CurrentTime();

  // Gets the segment from the host, setting up a new one; without one,
  // tried again at the next poll.
  void Attach();
  // The new lock count; 0 when another manager holds the lock or there is
  // no segment.
  int Lock();
  void Unlock();

  // Registers the object under the full name (any instance's name, in any
  // case, refuses). Without the lock nothing is registered: the answer is
  // false while another player holds it, true without a segment. The
  // deliveries run under the connecting code's context (kept; null for
  // the object's own).
  bool Connect(AsObject* object, const char* full_name, SecurityContext* caller);
  // Unregisters the object's name; the segment's answer (false without a
  // name or the lock).
  bool Close(AsObject* object);
  // Queues a copy of a message of the sender's; false above the slot's
  // capacity, without memory, or past the messages or bytes its movie (the
  // sending code's context) may have waiting (PortQueueLimit), with one
  // log line until one is queued again. Its status reaches the sender under the
  // sending code's context (kept; null for the sender's own).
  bool Enqueue(AsObject* sender, const uint8_t* bytes, int32_t length, SecurityContext* caller);
  // Drops the messages of a movie that went (by its context), unposted:
  // no status is owed to code that no longer plays.
  void DropMessagesOf(SecurityContext* movie);
  // The receiver's protocol version for the full name: the digit of the
  // version entry after it, 1 without one, 0 when the name is not listed
  // or the lock is taken.
  int ProtocolVersion(const char* full_name);
  // Once a frame: prune names of gone objects, deliver a pending message
  // addressed here, post the first queued message.
  void Poll();

  uint8_t* segment() const { return segment_; }
  uint32_t id() const { return id_; }
  bool HasName(AsObject* object) const;
  // Marks for the collector the objects connected under a name (calls may
  // still reach them) and the senders of queued messages (their status is
  // owed).
  void MarkObjects() const;
  int32_t queued() const;

 private:
  // Each keeps the context of the code that connected or sent (one
  // reference, or null): the player's calls for it run as that code,
  // whatever object it named.
  struct NameNode {
    NameNode* next;
    AsObjectRef* object;
    char* name;
    SecurityContext* caller;
  };
  struct MessageNode {
    MessageNode* next;
    int32_t length;
    uint8_t* bytes;
    AsObjectRef* sender;
    SecurityContext* caller;
    // The movie whose bound the message counts against (one reference).
    SecurityContext* movie;
  };
  // What one movie has waiting in the queue.
  struct MovieTally {
    MovieTally* next;
    SecurityContext* movie;  // not held: a waiting message holds it
    int32_t messages;
    int64_t bytes;
  };
  MovieTally* TallyOf(SecurityContext* movie) const;

  uint32_t Word(uint32_t offset) const;
  uint32_t* LockWord() const;
  void SetWord(uint32_t offset, uint32_t value);
  char* Names() const;
  void ClearSlot();
  void FreeName(NameNode* node);
  void FreeMessage(MessageNode* node);
  // The pending message addressed to one of this manager's live names:
  // receive it. False when it is for no one here.
  bool DeliverPending();
  void PostQueued();
  // With leave_frame, a method in bytecode is not run: its call's frame is
  // left on top for the loop (true then).
  bool Receive(AsObject* target, ValueSerializer* reader, bool leave_frame = false);
  // A message for a movie without device trust, as a call the player makes
  // (PlayerCall): it runs as a run of its own, or waits behind the movie's
  // run set aside.
  static bool RunHeldMessage(ScriptMachine* machine, PlayerCall* call);
  void ExpireStaleMessage();

  DataPlayer* player_;
  NameNode* names_ = nullptr;
  MessageNode* queue_head_ = nullptr;
  MessageNode* queue_tail_ = nullptr;
  MovieTally* tallies_ = nullptr;
  bool refusing_ = false;
  uint8_t* segment_ = nullptr;
  uint32_t lock_time_ = 0;
  int lock_count_ = 0;
  uint32_t id_;
};

// The used length of a name list (with its final empty entry) inside
// capacity bytes; -1 when it does not end inside them.
int32_t ConnectionNameListLength(const char* list, size_t capacity);
// Removes the name (letter case ignored) and the version entry after it
// from the list, moving the rest down; 1 when removed, else 0.
int RemoveConnectionName(const char* name, char* list, size_t capacity);
// The entry equal to the name (letter case ignored; version entries are
// not names), or null.
const char* FindConnectionName(const char* name, const char* list, size_t capacity);

// The domain the local files send and receive under.
constexpr char kLocalFilesDomain[] = "localhost";
// The domain of an object's movie, a new text of the player's script
// allocator: "localhost" for a file URL, else the URL's host (precise) or
// its domain without the first label; a remote host "localhost" keeps its
// port ("localhost:8080"). Null without a security context or URL.
char* LocalConnectionDomain(DataPlayer* player, AsObject* object, bool precise);
// The same three for the code of a context: what a sender or a listener
// says of itself is the calling code's, whoever made its object.
char* LocalConnectionDomainOf(DataPlayer* player, SecurityContext* context, bool precise);
bool ContextUsesExactDomain(SecurityContext* context);
bool IsHttpsContext(SecurityContext* context);
// Exact-domain mode: no own context, a privileged one, or SWF 7 and up.
bool UsesExactDomain(AsObject* object);
// The object's movie came over https (true without a context).
bool IsHttpsMovie(AsObject* object);
// connect, send, close, domain, allowDomain, allowInsecureDomain, onStatus.
bool IsReservedMethodName(const char* name);

// What the listener knows of a message when it decides whether to take it.
struct LocalConnectionReceipt {
  int version = 1;              // 1 to 3, from the message's form
  bool sender_exact = false;
  bool sender_https = true;     // a version-1 sender counts as https
  int sender_sandbox = 0;       // version 3 only; 0 (remote) otherwise
  const char* sender_domain = "";
  bool target_exact = false;    // the listener's exact-domain mode
  bool target_https = false;
  int target_version = 0;       // SWF version of the listener's context
  int target_sandbox = 0;
  // The listener's domain (precise in secure mode), for remote pairs.
  const char* target_domain = "";

  bool Secure() const { return sender_exact || target_exact; }
  bool Localhost() const;
  bool Insecure() const;
  // "allowInsecureDomain" or "allowDomain".
  const char* Callback() const;
  // The decision when the listener has the callback and it answered.
  bool AllowedByCallback(bool answer) const;
  // The decision when the listener has no callback.
  bool AllowedByDefault() const;
};

#endif  // PLAYER_DATA_LOCAL_CONNECTION_MANAGER_H_
