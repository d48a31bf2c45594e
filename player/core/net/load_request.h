// One URL load whose bytes arrive through a host URL stream: a movie into a
// level or a clip, text into a script object, a Sound object's sound, an
// import library or a policy file. The host's stream entries call its
// notifications, which post player events; the frame's event dispatch then
// feeds the target movie and finishes the load.
//
// Here: the record, its release, the end of a load (Finish, CancelStream)
// and the lookups the event code needs. The host's notifications, the
// response headers, attaching the target, the final-URL checks and the
// MovieClipLoader events are in load_request_events.cpp; the player's
// stream handlers in load_stream_handlers.cpp.
#ifndef PLAYER_CORE_LOAD_REQUEST_H_
#define PLAYER_CORE_LOAD_REQUEST_H_

#include <cstdint>

#include "player/core/movies/movie_header.h"
#include "player/core/net/stream_thread.h"
#include "player/data/url.h"

class AsObject;
class AsObjectRef;
class SecurityContext;
struct AsValue;
struct SecurityDomain;
struct ClipLoaderRecord;
struct KeyEventData;
struct SecurityRequest;
class Timeline;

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
  // Tells the host to cancel its stream (the player's host call).
  virtual void CancelHost();

  // MovieClipLoader events.
  enum ClipLoaderEvent { kLoaderStart = 0, kLoaderComplete = 1, kLoaderProgress = 2, kLoaderError = 3 };

  // Copies of the URL, post data (length bytes, or a text when 0) and
  // target text; an object target keeps a reference to its clip record,
  // any other value is copied into an owned cell. Takes the clip loader
  // record and the request context. False without memory.
  struct InputContext {
    uint32_t serial;
    uint32_t kind;
    KeyEventData* key_event;  // the load takes it over
  };
  bool Set(const char* url_text, const char* post, int32_t post_bytes, const char* target,
           ClipLoaderRecord* loader, const AsValue* target_val, uint32_t request_flags,
           RequestContext* context, const InputContext& input);

  // ---- The host's notifications (nothing once the request is closed) ----
  // With now (or without a player) the opened handler runs at once; else
  // the player is asked (it posts the event). The answer is kept.
  int NotifyOpened(bool now);
  int NotifyFinalURL(const char* final_url);
  // The total length: the movie expects it, prepares its buffer, and takes
  // the request flags.
  void NotifyLength(int32_t total);
  // Data for the target: direct goes into the movie at once; else posted.
  // A closed request or a stopping player takes nothing (an owned buffer,
  // mode 10, is freed).
  bool NotifyData(uint8_t* data, int32_t count, int mode, bool direct);
  void NotifyClosed(bool now);
  void NotifyDestroyed();

  // ---- Response headers ----
  bool SetHeaders(uint16_t count, const char* const* names, const char* const* values);
  // The first header of the name, in any case; null when none.
  const char* GetHeader(const char* name) const;
  const char* ContentType() const { return GetHeader("Content-Type"); }
  const char* ContentDisposition() const { return GetHeader("Content-Disposition"); }
  // "Content-Length" as a decimal number, else "Content-size", else 0.
  int32_t ContentLength() const;
  // "attachment" in the Content-Disposition, in any case.
  bool IsAttachment() const;

  // The target's integer value (a level), or -1.
  int32_t GetTargetValue() const;
  // onHttpStatus of an XML or LoadVars target (SWF 8 on, no file URL).
  void NotifyHttpStatus();
  void FireClipLoaderEvent(int kind);
  // The status a loader hears: the answer's, but 0 for a local file (its
  // stream closes as any whole answer does, with 200).
  uint32_t LoaderStatus() const;
  // The policy files' answer for the final URL of a cross-domain load.
  static void OnPolicyDecided(SecurityRequest* check, bool allowed);

  // The end of the load, once: no more pending events, the host stream
  // cancelled, the target let go, finished and closed.
  void Finish();
  // Cancels the host stream once, unless the host closed it; a level-0 load cancelled while the player
  // is still loading it is reported (the root movie was unloaded).
  void CancelStream();
  // Releases the target, post data, target text, headers, the request
  // context and the load share.
  void ReleaseData();
  // Whether the target is level 0.
  bool TargetIsLevel0() const;
  // Whether the load brings level 0 its new movie: its target is level 0,
  // or it is a movie load that names level 0 whose target is not attached
  // yet, or it is attaching its target right now (which resets the player
  // for level 0: the load that asked for the reset goes on).
  bool BringsLevel0() const;
  // A movie load whose target is level 0: the level's number, or a path
  // that names level 0's root.
  bool NamesLevelZero() const;
  // A movie load into a level or clip whose movie is not there yet and
  // whose end has not been handled.
  bool OnItsWay() const;
  // Whether its target is the level (its number, level > 0) or the clip
  // (the timeline its path finds now; a level's root for the level).
  bool AimsAt(int32_t level, const Timeline* clip) const;

  // ---- A load that would bring level 0 a new movie ----
  // Attaching its target resets the player, so its headers wait until its
  // first bytes show a movie or a picture level 0 can show; anything else
  // fails the load alone and the movie there plays on.
  // Whether the headers that arrive now wait: a movie load that names
  // level 0 and has no target yet.
  bool WaitsForFirstBytes() const;
  // Holds the headers (again: the bytes kept so far go); the room for the
  // first bytes, null without memory.
  uint8_t* HoldForFirstBytes(int32_t* capacity);
  // The room after the first bytes kept.
  uint8_t* FirstBytesRoom(int32_t* capacity);
  // Keeps count more bytes the host wrote into the room; the verdict on
  // all kept (whole: the host's stream ended with them).
  LevelContent TakeFirstBytes(int32_t count, bool whole);
  // Keeps the final URL the host told while the headers wait; false
  // without memory.
  bool HoldFinalURL(const char* text, int32_t location_kind);
  // The first bytes show nothing level 0 shows: logged once, the host's
  // stream cancelled, and the load fails alone (its loader hears of it on
  // the movie that plays on).
  void RefuseLevelZeroContent(LevelContent verdict);
  // The same for a load whose final URL is refused.
  void RefuseLevelZeroFinalURL();
  // Lets go of what the held headers kept.
  void ReleaseHeld();
  void SetValues(int32_t first, int32_t second) {
    host_values[0] = static_cast<uint32_t>(first);
    host_values[1] = static_cast<uint32_t>(second);
  }

  // ---- Steps of the load-request work ----
  void AttachTarget();
  int CheckFinalURL(const char* final_url);
  // Whether the final URL is refused whatever its site: a script URL for a
  // load that may not end at one (mode 1), a file for code that may not
  // read files (modes 1 and 2).
  bool RefusesFinalURL(const char* final_url) const;
  // End of data without a reported length: the flags go to the movie.
  void FinishDataHandling();

  // ---- Fields, in their order ----
  uint32_t input_serial;
  uint32_t input_kind;
  KeyEventData* input_key_event;  // owned copy, or null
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
  // Two values a host that feeds the load itself keeps with it.
  uint32_t host_values[2];
  uint8_t destroyed_notified;
  uint8_t cancel_sent;
  // The host closed its stream: there is nothing left to cancel.
  uint8_t host_closed;
  uint8_t accepted;
  // The request's header block (its content type, then "\r\n" name ": "
  // value lines), owned; null for none.
  char* request_headers;
  // The target object's hold that the started URL request handed over
  // (let go with the load's data), or null.
  AsObject* held_target;
  // The domain whose share of the load slots the load takes (retained,
  // let go with the load's data), null for the player's own.
  SecurityDomain* load_share;
  // Set while AttachTarget makes the target.
  uint8_t attaching;
  // The headers wait for the first bytes (kLevelContentBytes of room,
  // owned, first_count of them kept) and keep the final URL told meanwhile.
  uint8_t holds_headers;
  uint8_t* first_bytes;
  int32_t first_count;
  char* held_final_url;
  int32_t held_location_kind;

 private:
  // Ends what the request did to its target (a carrier movie goes).
  void EndTarget();
  // Fails a load whose headers wait, saying why.
  void FailHeld(const char* why);
  // Lets go of the MovieClipLoader record (the load-request work's).
  void ReleaseClipLoader();
  // Takes the level or clip as the load attaches (PlayerNet::TakeLoadTarget);
  // false when a later load took it: this one has ended.
  bool TakeTarget(int32_t level, Timeline* clip);
};

#endif  // PLAYER_CORE_LOAD_REQUEST_H_
