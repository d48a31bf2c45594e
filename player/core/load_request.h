// One URL load whose bytes arrive through a host URL stream: a movie into a
// level or a clip, text into a script object, a Sound object's sound, an
// import library or a policy file. The host's stream entries call its
// notifications, which post player events; the frame's event dispatch then
// feeds the target movie and finishes the load.
//
// Here: the record, its release, the end of a load (Finish, CancelStream)
// and the lookups the event code needs. Attaching targets, checking final
// URLs and the MovieClipLoader events come with the load-request work.
#ifndef PLAYER_CORE_LOAD_REQUEST_H_
#define PLAYER_CORE_LOAD_REQUEST_H_

#include <cstdint>

#include "player/core/stream_thread.h"
#include "player/core/url.h"

class AsObjectRef;
class SecurityContext;
struct AsValue;
struct ClipLoaderRecord;

// Request flags a load keeps (copied into its target movie's load flags).
enum LoadRequestFlag : uint32_t {
  kRequestPolicyFile = 0x20,
  kRequestIntoObject = 0x80,
  kRequestImportLevel = 0x100,
  kRequestSoundObjectLevel = 0x1000,
  kRequestAttachment = 0x10000,
};

// The security context that asked for a load and how its final URL is
// checked: 0 cross-domain data load, 1 no script URL, 2 local load.
struct RequestContext {
  SecurityContext* context;  // one reference, or null
  int32_t mode;
};

class LoadRequest : public StreamThread {
 public:
  explicit LoadRequest(CorePlayer* owner);
  ~LoadRequest() override;

  LoadRequest* AsLoadRequest() override { return this; }
  void* AsSocket() override { return nullptr; }
  // The host stream is opened by the platform's request.
  virtual bool Open() = 0;

  // The end of the load, once: no more pending events, the host stream
  // cancelled, the target let go, finished and closed.
  void Finish();
  // Cancels the host stream once; a level-0 load cancelled while the player
  // is still loading it is reported (the root movie was unloaded).
  void CancelStream();
  // Releases the target, post data, target text, headers and the request
  // context.
  void ReleaseData();
  // Whether the target is level 0.
  bool TargetIsLevel0() const;

  // ---- Steps of the load-request work ----
  void AttachTarget();
  int CheckFinalURL(const char* url);
  // End of data without a reported length: the flags go to the movie.
  void FinishDataHandling();

  // ---- Fields, in their order ----
  uint32_t input_serial;
  uint32_t input_kind;
  void* input_key_event;
  Movie* target_movie;
  URL url;
  URL second_url;
  char* post_data;
  int32_t post_length;
  char* target_text;
  uint16_t header_count;
  char** header_names;
  char** header_values;
  AsValue* target_value;      // owned cell, or null
  AsObjectRef* target_clip;   // one count, or null
  uint32_t flags;
  CorePlayer* owner_player;
  uint8_t processed;          // the end of the load has been handled
  uint8_t open_answer;
  uint32_t stream_kind;
  uint32_t response_status;
  RequestContext* request_context;
  ClipLoaderRecord* clip_loader;
  uint32_t host_values[2];
  uint8_t destroyed_notified;
  uint8_t cancel_sent;
  uint8_t accepted;

 private:
  // Ends what the request did to its target (a carrier movie goes).
  void EndTarget();
  // Lets go of the MovieClipLoader record (the load-request work's).
  void ReleaseClipLoader();
};

#endif  // PLAYER_CORE_LOAD_REQUEST_H_
