/*
 * Passes LocalConnection calls between players through a block of shared memory that holds a lock
 * word, a user count, a list of names and a slot for one message. Connect puts a name in the
 * shared list and in a list of this manager's own; Enqueue copies an outgoing message to a local
 * queue. Poll does the moving under the lock: it drops names whose objects went, delivers a
 * waiting message that names one of our listeners, then posts the head of the queue. A message is
 * a row of serialized values: connection name, sender's domain, fields that depend on the protocol
 * version, method name, arguments. Receive reads them into a LocalConnectionReceipt and asks the
 * target's callback, or the default rules, before it calls the method. Lock holds nest within a
 * manager, so script run during a Poll can connect or close again.
 */
#include "player/data/local_connection_manager.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "player/data/data_player.h"
#include "player/data/security_context_scope.h"
#include "player/data/url_text.h"
#include "player/data/url.h"
#include "player/data/value_serializer.h"
#include "player/runtime/port_services.h"
#include "player/runtime/random.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object_ref.h"
#include "player/script/object_list.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/engine_context.h"
#include "player/script/operand_stack.h"
#include "player/script/player_call.h"
#include "player/script/scoped_text.h"
#include "player/script/security_context.h"

using namespace lcsegment;

namespace {

// Manager ids: never 0 (a free lock) and distinct between the live
// managers of every process that shares the segment: the process id (below
// 2^22 on Linux) in the low bits, a serial of the process above it.
uint32_t NextManagerId() {
  // With process id 4660 the first manager gets (1 << 22) | 4660 = 4198964 and the second 8393268.
  // A result of 0 would read as a free lock, so it becomes 1.
  static uint32_t serial = 0;
  ++serial;
  const uint32_t pid = static_cast<uint32_t>(getpid()) & 0x3FFFFF;
  const uint32_t id = (serial << 22) | pid;
  return id ? id : 1;
}

// The version entry a name is followed by.
constexpr char kVersionEntry[4] = {':', ':', '3', '\0'};

// The next entry of a list of capacity bytes, or null when the entry at p
// does not end inside it.
const char* EntryEnd(const char* p, const char* end) {
  // The result points just past the terminator and may equal end, so a caller has to compare it
  // with end before reading the next entry.
  const void* nul = memchr(p, 0, static_cast<size_t>(end - p));
  return nul ? static_cast<const char*>(nul) + 1 : nullptr;
}

// Safe to ask of a one-byte entry: the second character is read only after a ':', and then it is
// at worst the terminator.
bool IsVersionEntry(const char* p) { return p[0] == ':' && p[1] == ':'; }

// The effective context wins over the object's own. Null comes back for no object or for one with
// neither context, and the callers each choose what that means.
SecurityContext* ContextOf(AsObject* object) {
  if (!object) return nullptr;
  return object->effective_context() ? object->effective_context() : object->security_context();
}

// An object without a context counts as local trusted.
int SandboxOf(AsObject* object) {
  SecurityContext* c = ContextOf(object);
  return c ? c->GetSandboxType() : kSandboxLocalTrusted;
}

// A string value's text from the script allocator, or null for any other
// value.
char* StringOf(DataPlayer* player, const AsValue* value) {
  // The text belongs to the caller: it is freed with the script allocator or handed to a
  // ScopedText.
  return value->GetType() == AsValue::kTypeString ? player->ValueToString(value) : nullptr;
}

void SetString(DataPlayer* player, AsValue* value, const char* text) {
  const int code_page = player->PlatformCodePage();
  value->SetCString(player->ScriptAllocator(), text, player->GetActiveSwfVersion(),
                    code_page ? code_page : 1);
}

}  // namespace

// ---- Name lists ----

int32_t ConnectionNameListLength(const char* list, size_t capacity) {
  // Counts the bytes in use, with the empty entry that ends the list. An empty list gives 1; "a"
  // with its version entry gives 2 + 4 + 1 = 7. A null list, or one whose end is not found within
  // capacity, gives -1, which callers must tell from a length before they index with it.
  if (!list) return -1;
  const char* end = list + capacity;
  for (const char* p = list; p < end;) {
    if (*p == '\0') return static_cast<int32_t>(p + 1 - list);
    p = EntryEnd(p, end);
    if (!p) return -1;
  }
  return -1;
}

// Compares without regard to case and steps over version entries, so a name spelt like one is not
// found. The result points into the list itself, which lets RemoveConnectionName cut there.
const char* FindConnectionName(const char* name, const char* list, size_t capacity) {
  if (!name || !list) return nullptr;
  const char* end = list + capacity;
  for (const char* p = list; p < end && *p;) {
    const char* next = EntryEnd(p, end);
    if (!next) return nullptr;
    if (!IsVersionEntry(p) && StrICmp(p, name) == 0) return p;
    p = next;
  }
  return nullptr;
}

// Closes the gap by moving the tail down, the final empty entry included, so the list stays
// terminated. From "a", "::3", "b" (9 bytes used) removing "a" moves the 3 bytes at offset 6 to
// offset 0. Gives 1 when an entry went, otherwise 0.
int RemoveConnectionName(const char* name, char* list, size_t capacity) {
  const int32_t used = ConnectionNameListLength(list, capacity);
  if (used < 0) return 0;
  char* at = const_cast<char*>(FindConnectionName(name, list, static_cast<size_t>(used)));
  if (!at) return 0;
  const char* end = list + used;
  const char* after = EntryEnd(at, end);
  // The version entry has to go with its name; left behind, it would follow the preceding name and
  // be read as that one's version.
  if (after && after < end && IsVersionEntry(after)) after = EntryEnd(after, end);
  if (!after) return 0;
  memmove(at, after, static_cast<size_t>(end - after));
  return 1;
}

// ---- Objects ----

char* LocalConnectionDomain(DataPlayer* player, AsObject* object, bool precise) {
  return LocalConnectionDomainOf(player, ContextOf(object), precise);
}

// Gives a new string from the script allocator that the caller frees, or null when there is no
// player, no URL or no memory. The precise flag is handed on to the reduction of the URL.
char* LocalConnectionDomainOf(DataPlayer* player, SecurityContext* context, bool precise) {
  const char* url = context ? context->url() : nullptr;
  if (!player || !url || !*url) return nullptr;
  Allocator* cells = player->ScriptAllocator();
  // Local files share this one bare word whatever their path, and Localhost() tests for exactly
  // it.
  if (SkipPrefixI(url, "file:")) return StrDupAlloc(cells, "localhost");
  char* domain = StrDupAlloc(cells, url);
  if (!domain) return nullptr;
  EngineContext* engine = player->GetEngineContext();
  ReduceURLToDomain(engine ? engine->url_schemes() : nullptr, cells, domain, precise);
  if (!StrIEqual(domain, kLocalFilesDomain)) return domain;
  // A server named "localhost" is a site like any other: its movies keep
  // the port, so a receiver that lets only the local files in ("localhost")
  // never lets them in too.
  URL parsed(cells, url, nullptr, false, nullptr);
  char port[16];
  // A URL that gives no port is written with 0, so such a server becomes "localhost:0" and still
  // differs from the bare word.
  snprintf(port, sizeof port, ":%d", parsed.port() >= 0 ? static_cast<int>(parsed.port()) : 0);
  char* kept = StrConcatAlloc(cells, domain, port);
  cells->Free(domain);
  return kept;
}

// Looks at the object's own context, where the https and sandbox tests prefer the effective one.
bool UsesExactDomain(AsObject* object) {
  return ContextUsesExactDomain(object ? object->security_context() : nullptr);
}

// Exact matching holds for SWF 7 and up, for privileged code, and where no context is known.
bool ContextUsesExactDomain(SecurityContext* own) {
  return !own || own->IsPrivileged() || own->swf_version() >= 7;
}

bool IsHttpsMovie(AsObject* object) { return IsHttpsContext(ContextOf(object)); }

// No context counts as https, but a context without a URL does not.
bool IsHttpsContext(SecurityContext* context) {
  if (!context) return true;
  return context->url() && SkipPrefixI(context->url(), "https:");
}

// The comparison ignores case, so "OnStatus" is reserved as well. Null is not reserved.
bool IsReservedMethodName(const char* name) {
  static const char* const kReserved[] = {"connect",     "send",        "close",
                                          "domain",      "allowDomain", "allowInsecureDomain",
                                          "onStatus"};
  if (!name) return false;
  for (const char* r : kReserved) {
    if (StrICmp(name, r) == 0) return true;
  }
  return false;
}

// ---- The listener's rules ----

bool LocalConnectionReceipt::Localhost() const {
  // A server named localhost arrives with its port attached, so the bare word can stand for local
  // files alone.
  return sender_domain && strcmp(sender_domain, kLocalFilesDomain) == 0;
}

// An https listener faces a sender that is not https. Local files are excused for older listeners:
// with the other conditions met, a "localhost" sender is insecure to a version 8 target but not to
// a version 7 one.
bool LocalConnectionReceipt::Insecure() const {
  return Secure() && target_https && !sender_https && (target_version > 7 || !Localhost());
}

// A listener without exact domains is asked through allowDomain even when the sender is insecure.
const char* LocalConnectionReceipt::Callback() const {
  return Insecure() && target_exact ? "allowInsecureDomain" : "allowDomain";
}

// A yes from the script is final below version 3, whose messages carry no sandbox. In version 3 it
// cannot join a local-with-file movie to a remote or local-with-network one, in either direction:
// a local-with-file sender to a remote target is refused even if the callback returned true.
bool LocalConnectionReceipt::AllowedByCallback(bool answer) const {
  if (!answer) return false;
  if (version != 3) return true;
  const bool sender_file = sender_sandbox == kSandboxLocalWithFile;
  const bool sender_net = sender_sandbox == kSandboxRemote || sender_sandbox == kSandboxLocalWithNetwork;
  const bool target_file = target_sandbox == kSandboxLocalWithFile;
  const bool target_net = target_sandbox == kSandboxRemote || target_sandbox == kSandboxLocalWithNetwork;
  return !(sender_file && target_net) && !(sender_net && target_file);
}

// Decides for a listener that has no callback. The order matters: an insecure version 3 sender is
// refused before its trusted sandbox could let it in, while an older local sender is let in before
// the insecure test.
bool LocalConnectionReceipt::AllowedByDefault() const {
  if (version == 3 && Insecure()) return false;
  int sandbox = sender_sandbox;
  if (version < 3) {
    if (Localhost()) return true;
    // Messages below version 3 do not state a sandbox, so a sender that is not local is taken as
    // remote and can match a remote target alone.
    sandbox = kSandboxRemote;
    if (Insecure()) return false;
  }
  if (version == 1 && Secure()) return false;
  if (version == 3 && sandbox == kSandboxLocalTrusted) return true;
  if (target_sandbox != sandbox) return false;
  if (target_sandbox != kSandboxRemote) return true;
  return target_domain && sender_domain && StrICmp(target_domain, sender_domain) == 0;
}

// ---- The manager ----

LocalConnectionManager::LocalConnectionManager(DataPlayer* player)
    : player_(player), id_(NextManagerId()) {
  // This may leave the manager without a segment; Poll tries again.
  Attach();
}

LocalConnectionManager::~LocalConnectionManager() {
  if (segment_) {
    const bool locked = Lock() > 0;
    while (NameNode* n = names_) {
      names_ = n->next;
      if (locked) RemoveConnectionName(n->name, Names(), kNamesCapacity);
      FreeName(n);
    }
    const uint32_t users = Word(kUserCount);
    SetWord(kUserCount, users > 0 ? users - 1 : 0);
    // Folds nested holds into one so that the Unlock below gives back the owner word. If another
    // manager owns the word, the exchange in Unlock leaves it alone.
    lock_count_ = 1;
    Unlock();
    // Each attach took one hold on the host's block: each detach gives its
    // own back, so the host releases the block after its last user.
    player_->FreeSharedMemory(segment_);
    segment_ = nullptr;
  }
  while (NameNode* n = names_) {
    names_ = n->next;
    FreeName(n);
  }
  // FreeMessage also takes each message off its movie's tally and frees the tally with the last
  // one, so this loop empties both lists.
  while (MessageNode* m = queue_head_) {
    queue_head_ = m->next;
    FreeMessage(m);
  }
  queue_tail_ = nullptr;
}

uint32_t LocalConnectionManager::CurrentTime() { return ClockMillis31(); }

// Copies bytes instead of casting, so the offset need not be aligned for a 32-bit read. The
// segment must be attached.
uint32_t LocalConnectionManager::Word(uint32_t offset) const {
  uint32_t v;
  memcpy(&v, segment_ + offset, 4);
  return v;
}

void LocalConnectionManager::SetWord(uint32_t offset, uint32_t value) {
  memcpy(segment_ + offset, &value, 4);
}

char* LocalConnectionManager::Names() const { return reinterpret_cast<char*>(segment_ + kNames); }

// A length of 0 is what marks the slot as empty; the message bytes stay where they are.
void LocalConnectionManager::ClearSlot() {
  SetWord(kMessageTime, 0);
  SetWord(kMessageLength, 0);
}

// Does nothing once attached, so one manager adds one user to the count. The first user finds the
// flag byte at 0 and lays out the block with a free lock, an empty slot and an empty name list;
// later ones raise the count, which the destructor lowers.
void LocalConnectionManager::Attach() {
  if (segment_) return;
  uint8_t* block = static_cast<uint8_t*>(player_->GetSharedMemory(kSize));
  if (!block) return;
  segment_ = block;
  if (segment_[kInitialised] == 0) {
    segment_[kInitialised] = 1;
    SetWord(kWordA, 1);
    SetWord(kWordB, 1);
    ClearSlot();
    SetWord(kLockOwner, 0);
    SetWord(kUserCount, 1);
    Names()[0] = '\0';
  } else {
    SetWord(kUserCount, Word(kUserCount) + 1);
  }
}

// The owner word is taken and given back with one atomic exchange each:
// players of other processes share the segment, and a read followed by a
// write would let two of them hold the lock at once.
uint32_t* LocalConnectionManager::LockWord() const {
  // The atomic operations need kLockOwner to be an offset aligned for a 32-bit word.
  return reinterpret_cast<uint32_t*>(segment_ + kLockOwner);
}

// Tries once and does not wait. Gives the depth of the hold, or 0 when there is no segment or
// another manager owns it; a result above 0 has to be matched by one Unlock.
int LocalConnectionManager::Lock() {
  if (!segment_) return 0;
  if (lock_count_ > 0) return ++lock_count_;
  uint32_t owner = 0;
  // On failure the exchange writes the present owner into owner. Finding our own id there counts
  // as success, since the word is already ours.
  if (!__atomic_compare_exchange_n(LockWord(), &owner, id_, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED) &&
      owner != id_) {
    return 0;
  }
  // PostQueued stamps the message it posts with this time, which belongs to the outermost hold.
  lock_time_ = ClockMillis31();
  lock_count_ = 1;
  return 1;
}

// An inner call just lowers the depth. The outermost one clears the owner word, and does so only
// if it still holds our id; the release order makes our writes to the segment visible to the next
// owner.
void LocalConnectionManager::Unlock() {
  if (lock_count_ > 1) {
    --lock_count_;
    return;
  }
  if (segment_) {
    uint32_t mine = id_;
    __atomic_compare_exchange_n(LockWord(), &mine, 0u, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
  }
  lock_count_ = 0;
}

// The node must be unlinked first. The shared list is not touched here, so the caller removes that
// entry itself.
void LocalConnectionManager::FreeName(NameNode* node) {
  Allocator* heap = player_->HeapAllocator();
  if (node->object) node->object->Release();
  if (node->name) heap->Free(node->name);
  SecurityContext::Release(node->caller);
  heap->Free(node);
}

// Movies are told apart by the address of their context. Null is a valid key: senders without a
// context share one tally.
LocalConnectionManager::MovieTally* LocalConnectionManager::TallyOf(SecurityContext* movie) const {
  for (MovieTally* t = tallies_; t; t = t->next)
    if (t->movie == movie) return t;
  return nullptr;
}

// The node must already be off the queue. The tally is settled before the movie is released
// because a tally holds no reference of its own: the waiting messages keep its movie pointer
// valid, so it has to go with the last of them.
void LocalConnectionManager::FreeMessage(MessageNode* node) {
  Allocator* heap = player_->HeapAllocator();
  for (MovieTally** link = &tallies_; *link; link = &(*link)->next) {
    MovieTally* t = *link;
    if (t->movie != node->movie) continue;
    t->messages -= 1;
    t->bytes -= node->length;
    if (t->messages <= 0) {
      *link = t->next;
      heap->Free(t);
    }
    break;
  }
  SecurityContext::Release(node->movie);
  if (node->sender) node->sender->Release();
  if (node->bytes) heap->Free(node->bytes);
  SecurityContext::Release(node->caller);
  heap->Free(node);
}

// Reads the ref the object already has. Without one it cannot be listed, as Connect stores the
// object's ref in the node.
bool LocalConnectionManager::HasName(AsObject* object) const {
  AsObjectRef* ref = object ? object->extra()->ref : nullptr;
  if (!ref) return false;
  for (NameNode* n = names_; n; n = n->next) {
    if (n->object == ref) return true;
  }
  return false;
}

// A listener must stay reachable to receive, and a queued sender is needed until PostQueued tells
// it the outcome through onStatus.
void LocalConnectionManager::MarkObjects() const {
  for (NameNode* n = names_; n; n = n->next) {
    if (n->object) GCMarkObject(n->object->Resolve(true));
  }
  for (MessageNode* m = queue_head_; m; m = m->next) {
    if (m->sender) GCMarkObject(m->sender->Resolve(true));
  }
}

int32_t LocalConnectionManager::queued() const {
  int32_t n = 0;
  for (MessageNode* m = queue_head_; m; m = m->next) ++n;
  return n;
}

// An object holds at most one name, and a name is listed once across the players that share the
// segment. Names compare without case, so "Chat" is refused while "chat" is listed.
bool LocalConnectionManager::Connect(AsObject* object, const char* full_name,
                                     SecurityContext* caller) {
  if (!object || !full_name || HasName(object)) return false;
  // Another player holds the segment: nothing is registered, and the movie
  // hears so instead of a success for a name nobody listens under. A host
  // without a segment still answers true.
  if (Lock() == 0) return segment_ == nullptr;
  bool ok = false;
  char* list = Names();
  const int32_t used = ConnectionNameListLength(list, kNamesCapacity);
  const size_t length = strlen(full_name);
  // A list that does not end inside its room counts as full.
  if (used > 0 && !FindConnectionName(full_name, list, static_cast<size_t>(used)) &&
      static_cast<size_t>(used) + length + 1 + sizeof kVersionEntry <= kNamesCapacity) {
    Allocator* heap = player_->HeapAllocator();
    // Node, copy and ref are gathered before the shared list is written, so a failed allocation
    // leaves nothing there to undo.
    NameNode* node = static_cast<NameNode*>(heap->Alloc(sizeof(NameNode)));
    char* copy = node ? StrDupAlloc(heap, full_name) : nullptr;
    AsObjectRef* ref = copy ? object->GetRef() : nullptr;
    if (ref) {
      // Starts on the empty entry that ended the list and writes a new one behind. For "a" in an
      // empty list, used is 1 and the check above asks for 1 + 1 + 1 + 4 = 7 bytes: the name at 0,
      // its version at 2, the end at 6.
      char* at = list + used - 1;
      memcpy(at, full_name, length + 1);
      memcpy(at + length + 1, kVersionEntry, sizeof kVersionEntry);
      at[length + 1 + sizeof kVersionEntry] = '\0';
      ref->AddRef();
      if (caller) caller->AddRef();
      *node = NameNode{names_, ref, copy, caller};
      names_ = node;
      ok = true;
    } else {
      if (copy) heap->Free(copy);
      if (node) heap->Free(node);
    }
  }
  Unlock();
  return ok;
}

// The object stops listening here even if the lock is refused; the result says whether the shared
// entry went too.
bool LocalConnectionManager::Close(AsObject* object) {
  AsObjectRef* ref = object ? object->extra()->ref : nullptr;
  if (!ref) return false;
  NameNode** link = &names_;
  while (*link && (*link)->object != ref) link = &(*link)->next;
  NameNode* node = *link;
  if (!node) return false;
  *link = node->next;
  bool removed = false;
  if (Lock() > 0) {
    removed = RemoveConnectionName(node->name, Names(), kNamesCapacity) == 1;
    Unlock();
  }
  FreeName(node);
  return removed;
}

// Works on the local queue alone and takes no lock, so a movie can send while another player holds
// the segment. The bytes are copied and Poll posts them later. True means queued, not delivered.
bool LocalConnectionManager::Enqueue(AsObject* sender, const uint8_t* bytes, int32_t length,
                                     SecurityContext* caller) {
  if (!sender || !bytes || length <= 0 || static_cast<uint32_t>(length) > kMessageCapacity) {
    return false;
  }
  // Each movie's waiting messages are bounded: one that sends without end
  // fails its own sends, and the others' go on.
  SecurityContext* movie = caller ? caller : ContextOf(sender);
  MovieTally* tally = TallyOf(movie);
  const int32_t most_messages = PortQueueLimit(kQueueLocalMessagesPerMovie);
  const int64_t most_bytes = PortQueueLimit(kQueueLocalBytesPerMovie);
  // The count test refuses a message once the bound is reached, while the byte test still lets one
  // in that fills the bound exactly.
  if (tally && (tally->messages >= most_messages || tally->bytes + length > most_bytes)) {
    if (!refusing_) {
      PortLog(kLogWarning,
              "LocalConnection: a message of %d bytes from %s refused: %d messages (%lld bytes) of its movie wait, "
              "the bounds are %d and %lld\n",
              static_cast<int>(length), movie && movie->url() ? movie->url() : "(no url)",
              static_cast<int>(tally->messages), static_cast<long long>(tally->bytes),
              static_cast<int>(most_messages), static_cast<long long>(most_bytes));
    }
    refusing_ = true;
    return false;
  }
  Allocator* heap = player_->HeapAllocator();
  MovieTally* made = nullptr;
  if (!tally) {
    // Kept off the list until the other allocations have succeeded. A tally without messages would
    // never be freed by FreeMessage, and nothing would hold its movie.
    made = static_cast<MovieTally*>(heap->Alloc(sizeof(MovieTally)));
    if (!made) return false;
    *made = MovieTally{nullptr, movie, 0, 0};
  }
  MessageNode* node = static_cast<MessageNode*>(heap->Alloc(sizeof(MessageNode)));
  uint8_t* copy = node ? static_cast<uint8_t*>(heap->Alloc(static_cast<size_t>(length))) : nullptr;
  AsObjectRef* ref = copy ? sender->GetRef() : nullptr;
  if (!ref) {
    if (copy) heap->Free(copy);
    if (node) heap->Free(node);
    if (made) heap->Free(made);
    return false;
  }
  if (made) {
    made->next = tallies_;
    tallies_ = made;
    tally = made;
  }
  tally->messages += 1;
  tally->bytes += length;
  // A burst of refusals, one line, ends when a message finds the movie's
  // messages well below the bounds: a loop that keeps them full while they
  // are delivered a few a frame (it runs in shares of the frames) is one
  // burst.
  if (tally->messages <= most_messages / 2 && tally->bytes <= most_bytes / 2) refusing_ = false;
  memcpy(copy, bytes, static_cast<size_t>(length));
  ref->AddRef();
  if (caller) caller->AddRef();
  // Held apart from caller, even when both are the same context, because FreeMessage releases
  // each.
  if (movie) movie->AddRef();
  *node = MessageNode{nullptr, length, copy, ref, caller, movie};
  (queue_tail_ ? queue_tail_->next : queue_head_) = node;
  queue_tail_ = node;
  return true;
}

// Removes the movie's waiting messages and keeps the order of the rest. previous trails the link
// so that the tail can step back when the last node goes. Null removes nothing, although messages
// may be queued under a null movie.
void LocalConnectionManager::DropMessagesOf(SecurityContext* movie) {
  if (!movie) return;
  MessageNode* previous = nullptr;
  for (MessageNode** link = &queue_head_; *link;) {
    MessageNode* m = *link;
    if (m->movie != movie) {
      previous = m;
      link = &m->next;
      continue;
    }
    *link = m->next;
    if (queue_tail_ == m) queue_tail_ = previous;
    FreeMessage(m);
  }
}

// 0 means not listed, or that the lock could not be had. A name with no version entry behind it is
// version 1; one followed by "::3" is version 3.
int LocalConnectionManager::ProtocolVersion(const char* full_name) {
  if (Lock() == 0) return 0;
  int version = 0;
  const char* list = Names();
  const int32_t used = ConnectionNameListLength(list, kNamesCapacity);
  const char* at = used > 0 ? FindConnectionName(full_name, list, static_cast<size_t>(used)) : nullptr;
  if (at) {
    const char* next = EntryEnd(at, list + used);
    version = 1;
    if (next && next < list + used && IsVersionEntry(next) && next[2] >= '0' && next[2] <= '9') {
      version = next[2] - '0';
    }
  }
  Unlock();
  return version;
}

void LocalConnectionManager::ExpireStaleMessage() {
  // The mask makes the difference survive the wrap of the 31-bit clock: posted at 0x7ffffffe and
  // read at 5, it has waited 7 ms. A stamp 10 ms ahead of us gives 0x7ffffff6, which the upper
  // bound below rejects.
  const uint32_t waited = (CurrentTime() - Word(kMessageTime)) & 0x7fffffff;
  // A poster whose clock runs ahead of ours has not waited at all.
  if (waited <= kMessageExpiryMs || waited >= 0x40000000) return;
  // The listener stopped without closing: its name goes with the message.
  ValueSerializer reader(segment_ + kMessage, static_cast<int32_t>(Word(kMessageLength)), player_,
                         false);
  ScopedValue first(player_->ScriptAllocator());
  // The connection name is the first value of a message, so the rest need not be read.
  reader.ReadValue(&first.value);
  if (char* name = StringOf(player_, &first.value)) {
    RemoveConnectionName(name, Names(), kNamesCapacity);
    player_->ScriptAllocator()->Free(name);
  }
  ClearSlot();
}

// Does one round: at most one message delivered and one posted. Without names or queued messages
// it leaves the lock to others.
void LocalConnectionManager::Poll() {
  if (!segment_) Attach();
  if ((!names_ && !queue_head_) || Lock() == 0) return;
  // Names whose objects went.
  for (NameNode** link = &names_; *link;) {
    NameNode* n = *link;
    if (n->object->Resolve(true)) {
      link = &n->next;
      continue;
    }
    *link = n->next;
    // The shared entry goes with the node; otherwise the name would stay taken and senders would
    // go on posting to it.
    RemoveConnectionName(n->name, Names(), kNamesCapacity);
    FreeName(n);
  }
  if (Word(kMessageLength) > kMessageCapacity) ClearSlot();  // not a message we could have posted
  if (Word(kMessageLength) != 0) ExpireStaleMessage();
  // Read again, since the expiry may just have emptied the slot.
  if (Word(kMessageLength) != 0) {
    // A message that is not for us stays for its own player. Our queue has to wait meanwhile, as
    // posting would overwrite the slot.
    if (!names_ || !DeliverPending()) {
      Unlock();
      return;
    }
    ClearSlot();
  }
  if (queue_head_) PostQueued();
  Unlock();
}

// True means the slot is used up, even if the listener then refused the call. False means no live
// object here has the name, or there was no memory for the copy, and the message stays in the
// slot.
bool LocalConnectionManager::DeliverPending() {
  const uint32_t length = Word(kMessageLength);
  Allocator* heap = player_->HeapAllocator();
  // The callbacks run script: read from a copy of the slot.
  uint8_t* bytes = static_cast<uint8_t*>(heap->Alloc(length));
  if (!bytes) return false;
  memcpy(bytes, segment_ + kMessage, length);
  ValueSerializer reader(bytes, static_cast<int32_t>(length), player_, false);
  ScopedValue first(player_->ScriptAllocator());
  // Leaves the reader at the sender's domain, where Receive expects to start.
  reader.ReadValue(&first.value);
  char* name = StringOf(player_, &first.value);
  AsObject* target = nullptr;
  SecurityContext* caller = nullptr;
  if (name && *name) {
    for (NameNode* n = names_; n && !target; n = n->next) {
      if (StrICmp(n->name, name) == 0) {
        target = n->object->Resolve(true);
        caller = n->caller;
      }
    }
  }
  if (name) player_->ScriptAllocator()->Free(name);
  // For a movie without device trust the message is a call of the
  // player's, as its movie's other events: a run of its own that may wait
  // aside, or one that waits behind the movie's run set aside.
  SecurityContext* owner = caller ? caller : (target ? target->security_context() : nullptr);
  if (target && player_->TakesPlayerCall(owner)) {
    AsValue self = AsValue::Undefined();
    self.InitObject(player_->ScriptAllocator(), target, player_);
    PlayerCall* call = PlayerCall::New(player_, self, nullptr, 0, bytes, static_cast<int32_t>(length));
    self.Release(player_->ScriptAllocator());
    if (call) {
      call->routine = &LocalConnectionManager::RunHeldMessage;
      call->routine_data = this;
      player_->RunPlayerCall(call, owner);
    }
    heap->Free(bytes);
    return true;
  }
  if (target) {
    Allocator* cells = player_->ScriptAllocator();
    // Script run by Receive may close the connection, which frees the name node and its holds.
    // These keep target and caller valid until the scope has ended.
    target->AddRef();
    if (caller) caller->AddRef();
    {
      // The delivery runs as the code that connected, never with the
      // rights of the object it named.
      SecurityContextScope scope(player_);
      if (caller) {
        scope.Enter(caller);
      } else {
        scope.EnterForObject(target);
      }
      Receive(target, &reader);
    }
    SecurityContext::Release(caller);
    target->Release(cells);
  }
  heap->Free(bytes);
  return target != nullptr;
}

// Runs a message that DeliverPending handed over as a player call. It reads from the start of the
// bytes, so the name has to be passed over before Receive can take the rest.
bool LocalConnectionManager::RunHeldMessage(ScriptMachine* machine, PlayerCall* call) {
  auto* manager = static_cast<LocalConnectionManager*>(call->routine_data);
  AsObject* target = machine->ObjectOfValue(&call->self);
  if (!manager || !target) return false;
  ValueSerializer reader(call->bytes, call->length, manager->player_, false);
  // The connection's name, which found the target.
  ScopedValue first(machine->ScriptAllocator());
  reader.ReadValue(&first.value);
  if (reader.failed()) return false;
  // Asks Receive to leave the method's frame standing for the player call to run; true reports
  // that one was left.
  return manager->Receive(target, &reader, true);
}

// Expects the reader just behind the connection name. Reads the sender's fields, has the sender
// judged, then calls the method. The result tells whether a frame was left to run, so it is false
// after a refusal and also after a call that was completed here.
bool LocalConnectionManager::Receive(AsObject* target, ValueSerializer* reader, bool leave_frame) {
  DataPlayer* player = player_;
  Allocator* cells = player->ScriptAllocator();
  ScopedValue v(cells);
  auto next = [&]() {
    reader->ReadValue(&v.value);
    return !reader->failed();
  };
  if (!next()) return false;
  char* sender_domain = StringOf(player, &v.value);
  if (!sender_domain) return false;
  ScopedText domain_text(player, sender_domain);
  int version = 1;
  bool sender_exact = false;
  bool sender_https = true;  // a version-1 sender counts as https
  int sender_sandbox = kSandboxRemote;
  char* method = nullptr;
  if (!next()) return false;
  method = StringOf(player, &v.value);
  // The version is told by where the first string after the domain stands. Directly behind it,
  // that is the method of a version 1 message; behind two booleans, of version 2. Otherwise the
  // third value is the sandbox of a version 3 message, followed by the SWF version, a path for a
  // local-with-file sender, and the method.
  if (!method) {
    sender_exact = player->ValueToBoolean(&v.value);
    if (!next()) return false;
    sender_https = player->ValueToBoolean(&v.value);
    if (!next()) return false;
    method = StringOf(player, &v.value);
    version = 2;
    if (!method) {
      version = 3;
      sender_sandbox = player->ValueToInt(&v.value);
      if (!next()) return false;  // the SWF version
      if (sender_sandbox == kSandboxLocalWithFile && !next()) return false;  // the path
      if (!next()) return false;
      method = StringOf(player, &v.value);
      if (!method) return false;
    }
  }
  ScopedText method_text(player, method);

  LocalConnectionReceipt receipt;
  receipt.version = version;
  receipt.sender_exact = sender_exact;
  receipt.sender_https = sender_https;
  receipt.sender_sandbox = sender_sandbox;
  receipt.sender_domain = sender_domain;
  receipt.target_exact = UsesExactDomain(target);
  receipt.target_https = IsHttpsMovie(target);
  SecurityContext* target_context = ContextOf(target);
  receipt.target_version = target_context ? target_context->swf_version() : 0;
  receipt.target_sandbox = SandboxOf(target);
  if (!*sender_domain) return false;
  char* argument = nullptr;
  // A listener that does not match exactly is shown the reduced domain. The scheme is put in front
  // because the reduction works on a URL; version 1 domains and the local word pass unchanged.
  if (!receipt.Secure() && !receipt.Localhost() && version >= 2) {
    argument = StrConcatAlloc(cells, "http://", sender_domain);
    EngineContext* engine = player->GetEngineContext();
    if (argument) ReduceURLToDomain(engine ? engine->url_schemes() : nullptr, cells, argument, false);
  } else {
    argument = StrDupAlloc(cells, sender_domain);
  }
  // Reduced, a remote "localhost:port" would read as the local files.
  if (argument && !receipt.Localhost() && StrIEqual(argument, kLocalFilesDomain)) {
    cells->Free(argument);
    argument = StrDupAlloc(cells, sender_domain);
  }
  if (!argument) return false;
  ScopedText argument_text(player, argument);
  const char* callback = receipt.Callback();

  bool allowed = false;
  ScopedValue found(cells);
  AsObject* function = player->LookupVariableByName(target, callback, &found.value)
                           ? found.value.GetObject()
                           : nullptr;
  if (function && function->IsFunction()) {
    ScopedValue arg(cells);
    SetString(player, &arg.value, argument);
    player->PushValue(&arg.value);
    bool answer = false;
    // If the queue does not run to its end, no result is popped and the answer stays false, which
    // refuses the call.
    bool done = true;
    if (player->CallMethodByName(target, callback, 1)) done = player->RunActionQueue(1, 0) != 0;
    if (done) {
      ScopedValue result(cells);
      player->PopValue(&result.value);
      answer = player->ValueToBoolean(&result.value);
    }
    allowed = receipt.AllowedByCallback(answer);
  } else {
    // Lives to the end of this block because the receipt keeps just the pointer. A listener
    // without a domain gets "", which cannot match, as an empty sender domain was turned away
    // above.
    ScopedText own(player, LocalConnectionDomain(player, target, receipt.Secure()));
    receipt.target_domain = own.get() ? own.get() : "";
    allowed = receipt.AllowedByDefault();
  }
  if (!allowed) {
    PortLog(kLogWarning, "Security sandbox: LocalConnection call %s from %s refused by the receiver\n", method,
            argument);
    return false;
  }

  // The arguments came last first: pushed in that order, the first ends on
  // top, as a call takes them.
  int argc = 0;
  while (true) {
    ScopedValue arg(cells);
    // The message carries no argument count: reading ends when the reader has no further value or
    // fails, and argc counts what was pushed.
    if (reader->ReadValue(&arg.value) < 0 || reader->failed()) break;
    player->PushValue(&arg.value);
    arg.value = AsValue::Undefined();
    ++argc;
  }
  bool done = true;
  if (player->CallMethodByName(target, method, argc)) {
    // The frame is left for the held call, so its result is not popped here.
    if (leave_frame) return true;
    done = player->RunActionQueue(1, 0) != 0;
  }
  if (done) {
    // The sender gets no return value; the result is popped so that it does not stay on the stack.
    ScopedValue result(cells);
    player->PopValue(&result.value);
  }
  return false;
}

// Needs the lock, an empty slot and a queue that is not empty, which Poll sees to.
void LocalConnectionManager::PostQueued() {
  MessageNode* m = queue_head_;
  // Unlinked before any script runs: an onStatus handler that sends again finds a sound queue, and
  // DropMessagesOf cannot free the message in use here.
  queue_head_ = m->next;
  if (!queue_head_) queue_tail_ = nullptr;
  SetWord(kMessageTime, lock_time_);
  SetWord(kMessageLength, static_cast<uint32_t>(m->length));
  memcpy(segment_ + kMessage, m->bytes, static_cast<size_t>(m->length));
  bool listed = false;
  {
    ValueSerializer reader(m->bytes, m->length, player_, false);
    ScopedValue first(player_->ScriptAllocator());
    reader.ReadValue(&first.value);
    if (char* name = StringOf(player_, &first.value)) {
      const char* list = Names();
      const int32_t used = ConnectionNameListLength(list, kNamesCapacity);
      listed = used > 0 && FindConnectionName(name, list, static_cast<size_t>(used));
      player_->ScriptAllocator()->Free(name);
    }
  }
  // Nobody listens under the name, so the message is dropped at once instead of blocking the slot
  // until it expires. It is not tried again; the sender hears "error".
  if (!listed) ClearSlot();
  if (AsObject* sender = m->sender->Resolve(true)) {
    Allocator* cells = player_->ScriptAllocator();
    sender->AddRef();
    {
      // The status reaches the sender as the code that sent.
      SecurityContextScope scope(player_);
      if (m->caller) {
        scope.Enter(m->caller);
      } else {
        scope.EnterForObject(sender);
      }
      ScopedValue info(cells);
      AsObject* record = info.value.NewObject(player_, false);
      if (record) {
        player_->SetUpClass(record, "Object");
        // "status" says that the name was listed when the message was posted, not that the
        // listener accepted it.
        record->SetStringProperty("level", listed ? "status" : "error", 0);
        player_->PushValue(&info.value);
        info.value = AsValue::Undefined();
        player_->CallMethodToEnd(sender, "onStatus", 1);
      }
    }
    sender->Release(cells);
  }
  // Comes after the callback because the scope above uses the message's caller. It also gives the
  // message's share of the movie's bounds back, so a send made inside onStatus still counts this
  // one.
  FreeMessage(m);
}
