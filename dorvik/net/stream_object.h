// StreamObject: the URL streams of one player instance, and
// DownloadObject, its file downloads (built with the stream and download
// services).
//
// Every URL the engine opens reaches the instance's StreamObject, which
// makes a StreamRequest of the kind the URL's scheme selects (network,
// file or directory listing, shell command, media or mail tool, the
// built-in cross-domain policy), steps all of them once per pump and
// deletes the finished ones. The requests hand headers, final location,
// data and the end back through the engine's URL-stream entries.
//
// Everything runs on the player's thread inside the instance step; the
// engine may call back into the object (cancel, offer a buffer) from any
// entry a request calls, so requests are only ever deleted by the pump or
// by the object's destructor.
#ifndef DORVIK_NET_STREAM_OBJECT_H_
#define DORVIK_NET_STREAM_OBJECT_H_

#include <cstdint>

#include "dorvik/net/download_object.h"

class ClientSettings;
class StreamRequest;
struct EI_URLStreamBuffer;
struct SI_URLStreamOpen;
struct ZQ_Object;

class StreamObject {
 public:
  // Joins the front of the process-wide list with no requests.
  StreamObject(ZQ_Object* player, ClientSettings* settings);
  // Deletes every request without telling the engine, then leaves the list.
  ~StreamObject();

  // The object of the player handle; null (logged) when there is none.
  static StreamObject* ForPlayer(ZQ_Object* player);
  // The object list, newest first.
  static StreamObject* All();

  // How an open made from inside the engine's SI_OpenURLStream answers: the
  // engine is in the middle of its own call, so the request's first answers
  // (headers, location, data, close) wait until the call returned and the
  // next pump steps the request; no entry point runs nested in the open.
  enum StartMode { kStartAtOnce, kStartAfterReturn };
  // Makes and opens the request for the URL record (which lives only during
  // the call); 1 when it opened and stays for the pump, 0 when it was
  // refused or failed (no request is left then).
  int OpenURLStream(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                    StartMode mode = kStartAtOnce);
  // The engine offers an empty buffer for the stream. Null stands for the
  // descriptor the engine handed out last for that stream: the engine keeps
  // one descriptor per stream and refills it before it calls.
  void LoadURLStreamBuffer(ZQ_Object* player, uint16_t stream_id, EI_URLStreamBuffer* descriptor);
  // Marks the stream's request finished; the pump deletes it. Nothing is
  // sent to the engine.
  void CancelURLStream(ZQ_Object* player, uint16_t stream_id);

  // Drives the HTTP transfers, steps every request once and deletes the
  // finished ones; never blocks.
  void Pump();
  // The URL stream requests of every instance as an HTML table into the
  // log; the rows listed.
  static int DumpAll();

  ZQ_Object* player() const { return player_; }
  ClientSettings* settings() const { return settings_; }
  StreamObject* next() const { return next_; }
  // The request list, newest first (requests link themselves in).
  StreamRequest* requests() const { return requests_; }
  StreamRequest** requestListHead() { return &requests_; }
  // The request of the pair, or null (logged).
  StreamRequest* RequestForStreamID(ZQ_Object* player, uint16_t stream_id);

  // Whether a URL path asks for a cross-domain policy: its first
  // "crossdomain.xml" ends it.
  static bool IsCrossDomainRequest(const char* path);

 private:
  StreamObject(const StreamObject&) = delete;
  StreamObject& operator=(const StreamObject&) = delete;

  StreamRequest* requests_;
  ZQ_Object* player_;
  ClientSettings* settings_;
  StreamObject* next_;
};

#endif  // DORVIK_NET_STREAM_OBJECT_H_
