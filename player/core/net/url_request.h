// A URL request of a script (getURL, loadMovie, loadVariables, the loads of
// LoadVars, XML and MovieClipLoader objects) waiting in the player's queue
// until the frame's servicing takes it, decides whether it is allowed and
// starts it. The queue owns every record; a record's texts and blocks come
// from the player's script allocator.
#ifndef PLAYER_CORE_URL_REQUEST_H_
#define PLAYER_CORE_URL_REQUEST_H_

#include <cstdint>

class Allocator;
class AsObject;
class AsObjectRef;
class SecurityContext;
struct ClipLoaderRecord;
struct SecurityDomain;
struct KeyEventData;

// Request flags the servicing tests (the rest belong to the load request).
enum URLRequestFlag : uint32_t {
  kURLNoInputContext = 0x20,  // also: load even without a target
  kURLTargetIsClipPath = 0x40,
  kURLLoadIntoClip = 0x80,
  kURLReplaceQueued = 0x1800,  // replace a queued load of the same object
  kURLClipLoadAccess = 0x880,
};

// Whom a request is made for: the code that asks (its context), or the
// player itself for its own fetch of a policy file, which fills no clip or
// object. Only the player names one: a script's request takes
// CorePlayer::RequestingAsker() (the context RequestingContext() gives),
// the player's own loads name theirs (CorePlayer's AskerOf: the host's
// call, an import, a text field's link or picture), and the policy files
// their fetch. A request has its asker from its one constructor, and keeps
// it: one whose code had no context in force is refused when it is
// queued, never served with the rights of what it names.
class RequestAsker {
 public:
  SecurityContext* context() const { return context_; }
  bool players_own() const { return players_own_; }

 private:
  friend class CorePlayer;
  friend class PolicyFileManager;
  RequestAsker(SecurityContext* context, bool players_own) : context_(context), players_own_(players_own) {}

  SecurityContext* context_;
  bool players_own_;
};

struct URLRequest {
  // A request of the asker (a reference to its context is taken).
  explicit URLRequest(RequestAsker asker);
  // The queue's record takes over the references of the request it copies.
  URLRequest(const URLRequest&) = default;
  URLRequest& operator=(const URLRequest&) = delete;

  // The context of the code that asked (one reference), or null for the
  // player's own fetch and for a request whose code had none in force.
  SecurityContext* caller_context() const { return caller_context_; }
  bool players_own() const { return players_own_ != 0; }

  // Releases the texts, blocks, the source clip, the caller and decided
  // contexts and the load share, and clears the input context; with full also the MovieClipLoader record
  // (its listener first). The target object is the caller's to release.
  void Clear(Allocator* allocator, bool full);

  URLRequest* next;
  char* url;
  char* target;            // window, "_level<n>" or clip path; or null
  char* post_data;
  int32_t post_length;
  char* headers;           // extra request headers, or null
  uint32_t flags;
  AsObject* target_object;  // held, or null
  AsObjectRef* source_clip;  // one count, or null
  ClipLoaderRecord* loader_record;
  // The domain whose share of the load slots its load takes (retained),
  // null for the player's own loads; queueing sets the caller's.
  SecurityDomain* load_share;
  // The context a policy file already let the load in with (one
  // reference), or null: the request goes on without asking again.
  SecurityContext* decided_context;
  uint32_t input_serial;
  uint32_t input_kind;
  KeyEventData* input_key_event;  // owned copy, or null
  void* extra;              // a block handed on to the load
  uint8_t host_flag;
  uint8_t utf8_text;
  uint8_t spare;
  uint8_t allow_asfunction;

 private:
  SecurityContext* caller_context_;
  uint8_t players_own_;
};

// The MovieClipLoader registration of one load: owned by the load request
// until the load completes, then by the target movie until "onLoadInit".
struct ClipLoaderRecord {
  uint8_t started;
  uint8_t completed;
  char* target_name;   // the target path text, or null for a level
  AsObject* listener;  // the MovieClipLoader object, held
  int32_t target_level;

  // A new record (listener held, name copied); null without memory.
  static ClipLoaderRecord* Create(Allocator* allocator, AsObject* listener,
                                  const char* target_name, int32_t target_level);
  // Lets go of the listener and the name, and frees the record.
  static void Destroy(ClipLoaderRecord* record, Allocator* allocator);
};

#endif  // PLAYER_CORE_URL_REQUEST_H_
