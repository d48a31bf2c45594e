// StreamRequest: one URL stream of a player instance, the base of every
// kind (network, file, command, tool, built-in policy), and the routines
// the kinds and the downloads share: header lists, percent-decoding and
// URL joining.
//
// Hand-over to the engine, in the order every kind follows: headers (the
// answer is the first buffer), the final location (network and file),
// data in buffer-sized pieces, then the close. No piece is ever larger
// than the buffer's capacity. A buffer without room (no bytes or no
// capacity) counts as no buffer: a write of length 0 ends the engine's
// side of the stream, so the request waits for the engine to offer room.
//
// The engine's open record lives only during the open; a request keeps
// copies of every part it reads later.
#ifndef DORVIK_NET_STREAM_REQUEST_H_
#define DORVIK_NET_STREAM_REQUEST_H_

#include <cstddef>
#include <cstdint>

class ClientSettings;
class HTTPCacheObject;
class StreamObject;
struct EI_URLStreamBuffer;
struct SI_URLStreamOpen;
struct ZQ_Object;

// ---- Shared routines ----

// Header pairs handed to the engine. The arrays belong to the list, the
// texts are borrowed and must outlive the list's use.
struct StreamHeaderList {
  int count;
  const char** names;
  const char** values;
};

// An empty list, or null when memory ran out.
StreamHeaderList* NewStreamHeaderList();
// Appends one pair; false when memory ran out (the list is unchanged).
bool AppendStreamHeader(StreamHeaderList* list, const char* name, const char* value);
// Frees both arrays and the list, not the texts; null is ignored.
void FreeStreamHeaderList(StreamHeaderList* list);
// The value of the first pair named exactly name (case matters), or null.
const char* FindStreamHeader(const StreamHeaderList* list, const char* name);

// A new text (DV_FREE) with every "%XY" made one byte; a hex digit of
// either case, anything else counts 0. A "%" with fewer than two characters
// after it is copied as it is. Null for null or when memory ran out.
char* UrlDecode(const char* text);
// Scheme, then host, then "/" and the path when the host is non-empty, or
// the path alone; each part may be null. At most kMaxJoinedURL characters,
// the rest cut. A new text (DV_FREE), or null when memory ran out.
constexpr size_t kMaxJoinedURL = 2047;
char* JoinURLPath(const char* scheme, const char* host, const char* path);

// The host and the path, each percent-decoded when non-empty, joined with
// JoinURLPath (no scheme): the local path of a file URL, the command of an
// exec URL. A new text (DV_FREE), or null when memory ran out.
char* JoinDecodedHostPath(const char* host, const char* path);

// A tracked copy (DV_FREE), "" for null; null when memory ran out.
char* CopyStreamText(const char* text);

// What a request keeps of the engine's open record.
struct StreamURL {
  char* protocol;
  char* host;
  uint16_t port;
  char* path;
  bool post;
  uint8_t* postData;  // null when there is none
  uint32_t postLength;
  char* contentType;        // null when absent
  char* secondContentType;  // null when absent
};

// ---- The request base ----

class StreamRequest {
 public:
  // Links itself at the front of the owner's list and takes a reference on
  // the process-wide HTTP cache. valid() is false when the copies of the
  // URL could not be made (the manager then deletes it).
  StreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                StreamObject* owner, ClientSettings* settings);
  // Unlinks itself and gives the cache reference back.
  virtual ~StreamRequest();

  // Nonzero when the stream has started.
  virtual int Open();
  // The engine offers an empty buffer (never null here: the manager passes
  // the last descriptor the engine handed out when it was called without).
  virtual void Load(EI_URLStreamBuffer* descriptor);
  virtual void Cancel();
  // One unit of work, called by the pump.
  virtual void Step();
  virtual bool IsDone();
  // True with *type set when a MIME type is known.
  virtual bool GetMimeType(const char** type);
  // One row of the statistics table.
  virtual void DumpRow();

  // Nothing reaches the engine from Open: a request that would answer at
  // once starts at its first step instead.
  void DeferStart() { startDeferred_ = true; }

  bool valid() const { return valid_; }
  ZQ_Object* player() const { return player_; }
  uint16_t streamId() const { return streamId_; }
  StreamRequest* next() const { return next_; }
  StreamObject* owner() const { return owner_; }
  const StreamURL& url() const { return url_; }
  EI_URLStreamBuffer* buffer() const { return buffer_; }
  bool done() const { return done_; }
  // The descriptor the engine handed out last (kept also while the
  // request holds no buffer), or null.
  EI_URLStreamBuffer* lastDescriptor() const { return lastDescriptor_; }

 protected:
  // Engine calls; each remembers the descriptor it was given. Headers the
  // engine refuses (no buffer, and the ok word 0) cancel the request: its
  // file is closed, its transfer or program stopped, and it is done.
  EI_URLStreamBuffer* SendHeaders(const StreamHeaderList* list);
  void SendLocation(const char* location);
  // Sets the length and hands the buffer over; the engine's answer.
  EI_URLStreamBuffer* SendData(EI_URLStreamBuffer* descriptor, uint32_t length);
  void SendClose(int success, int status);
  // Whether a descriptor has room to write into.
  static bool HasRoom(const EI_URLStreamBuffer* descriptor);
  void KeepDescriptor(EI_URLStreamBuffer* descriptor);

  ZQ_Object* player_;
  StreamURL url_;
  uint16_t streamId_;
  StreamRequest* next_;
  StreamObject* owner_;
  EI_URLStreamBuffer* buffer_;
  EI_URLStreamBuffer* lastDescriptor_;
  bool done_;
  ClientSettings* settings_;
  HTTPCacheObject* cache_;
  bool valid_;
  bool startDeferred_ = false;

 private:
  StreamRequest(const StreamRequest&) = delete;
  StreamRequest& operator=(const StreamRequest&) = delete;
};

// The built-in cross-domain policy that allows every domain.
class CrossDomainStreamRequest : public StreamRequest {
 public:
  CrossDomainStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                           StreamObject* owner, ClientSettings* settings);

  int Open() override { return 1; }
  void Load(EI_URLStreamBuffer* descriptor) override;
  void Cancel() override { done_ = true; }
  void Step() override;

  static const char kPolicyText[];

 private:
  size_t position_;
  size_t remaining_;
  bool headersSent_;
};

#endif  // DORVIK_NET_STREAM_REQUEST_H_
