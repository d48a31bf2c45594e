// HTTPObject: one HTTP request of the port. A caller creates it for a URL,
// adds request headers, begins it and steps it from its own pump until it
// is done, reading body bytes as they arrive; then closes and destroys it.
// The transport is a derived class (HTTPCurlObject over libcurl's multi
// interface); the base owns what every transport shares: the split URL and
// the full URL text, both header lists, the request state, the id, and the
// request's part in the process-wide HTTP cache (serving a cached response,
// capturing a fresh one).
//
// The full URL always carries the port ("%s%s:%d%s"): it is the cache key
// and the final location reported after a redirect. A redirected answer is
// kept in the cache with the URL it came from, and a cached answer is given
// from there: its final URL and location report are those the network gave,
// so every check that follows sees the site the answer really came from.
//
// Every object is in a process-wide registry from creation to destruction,
// so GlobalPump can step them all. Texts are the port's tracked copies.
#ifndef DORVIK_NET_HTTP_OBJECT_H_
#define DORVIK_NET_HTTP_OBJECT_H_

#include <cstddef>
#include <cstdint>

struct ZQ_Object;
class HTTPCacheObject;
class HTTPCacheEntry;

// Header names and values in arrival order, duplicates kept; names compare
// ignoring case.
class HTTPHeaderList {
 public:
  HTTPHeaderList();
  ~HTTPHeaderList();

  // Appends copies; false when memory ran out (nothing is added then).
  bool Add(const char* name, const char* value);
  bool Add(const char* name, size_t name_length, const char* value, size_t value_length);

  int count() const { return count_; }
  const char* Name(int i) const { return i >= 0 && i < count_ ? names_[i] : nullptr; }
  const char* Value(int i) const { return i >= 0 && i < count_ ? values_[i] : nullptr; }
  // The index of the first header named name at or after from, else -1.
  int IndexOf(const char* name, int from = 0) const;
  // The value of the first header named name, else null.
  const char* Find(const char* name) const;
  int CountOf(const char* name) const;

  void RemoveAt(int i);
  // Removes every header named name; how many went.
  int RemoveAll(const char* name);
  // Removes all but the last header named name; how many went.
  int KeepLast(const char* name);
  void Clear();

 private:
  HTTPHeaderList(const HTTPHeaderList&) = delete;
  HTTPHeaderList& operator=(const HTTPHeaderList&) = delete;

  int count_;
  int capacity_;
  char** names_;
  char** values_;
};

class HTTPObject {
 public:
  enum Type { kCurlObject = 1, kSocketObject = 2 };
  enum Method { kGet = 0, kPost = 1 };
  // Request states.
  enum State {
    kCreated = 0,
    kStarted = 1,
    kCachedHeadersDue = 2,
    kConnectDue = 2,
    kRequestDue = 3,
    kTransferring = 4,
    kReceivingHeaders = 5,
    kBodyArriving = 6,
    kFinished = 7,
  };
  // The network request status words.
  enum NetStatus { kNetStarted = 2, kNetFailed = 6, kNetSucceeded = 8 };
  // HTTP option bits (the HTTPMallocOpts option).
  enum OptionBits : uint32_t {
    kOptUseLibcurl = 1,
    kOptProgressLog = 2,
    kOptVerboseProgressLog = 4,
    kOptThrottle = 8,
    kOptLocalhostRoot = 16,
    kOptReportFailedAlloc = 32,
    kOptLibcurlVerbose = 64,
    kOptCacheLog = 512,
    kOptCacheStatsLog = 1024,
  };
  // Response header bytes one request takes at most; the header callback
  // refuses lines beyond it, which ends the transfer.
  static constexpr uint32_t kMaxHeaderBytes = 256 * 1024;
  // The User-Agent text every HTTP path of the player sends.
  static const char kUserAgent[];

  // A new object of the configured transport for the parts (scheme with
  // "://"); null when it cannot be made. The URL overload splits the URL.
  static HTTPObject* CreateHTTPObject(ZQ_Object* player, const char* scheme, const char* host,
                                      int port, const char* path, int method,
                                      const void* post_data, uint32_t post_length);
  static HTTPObject* CreateHTTPObject(ZQ_Object* player, const char* url, int method,
                                      const void* post_data, uint32_t post_length);
  // Tears the object down by its type word and frees it; an unknown type is
  // logged and left allocated.
  static void DestroyHTTPObject(HTTPObject* object);

  static void SetGlobalOptions(uint32_t bits);
  static uint32_t GlobalOptions() { return g_globalOptions; }
  // A transfer that receives nothing (and sends nothing) for this many
  // seconds ends as a failed request (HTTPStallTimeout; 0 or less: the
  // default). Both transports read it when a transfer starts.
  static constexpr int kDefaultStallTimeout = 60;
  static void SetStallTimeout(int seconds);
  static int StallTimeout();
  // Drives every transfer, then steps every live object.
  static void GlobalPump();
  // The network request status word (2 started, 8 succeeded, 6 failed).
  static int NetworkRequestStatus();
  static void SetNetworkRequestStatus(int status);
  // The live objects, newest first.
  static HTTPObject* Registry() { return s_registry; }
  HTTPObject* nextInRegistry() const { return next_; }

  // ---- Virtual operations ----

  virtual bool AddHeader(const char* name, const char* value);
  virtual int AddHeaderLine(const char* text);
  virtual bool Begin();
  // True while more is to come.
  virtual bool Step();
  virtual uint32_t BytesAvailable();
  virtual uint32_t ReadData(void* buffer, uint32_t size);
  virtual void Cancel();
  virtual bool Done();
  virtual bool IsClosed();
  virtual bool CheckEndOfHeaders();
  // Ends the cache capture: complete keeps the captured response, else the
  // entry is expired.
  virtual void Close(bool complete);

  // ---- The cache ----

  void SetCacheObject(HTTPCacheObject* cache) { cacheManager_ = cache; }
  bool CheckCacheability();
  bool AddCacheRef();
  bool ReleaseCacheRef();
  // Ends the capture (its entry expired); the answer goes on to its reader.
  void AbortCapture();
  int AddCacheHeaderData(const void* bytes, uint32_t length);
  int SetCacheHeaderData(const void* bytes, uint32_t length);
  int AddCacheData(const void* bytes, uint32_t length);
  int SetCacheData(const void* bytes, uint32_t length);
  int ParseCacheHeader(const char* name, const char* value);
  void ProcessHeaders();
  bool Capturing() const { return !cached_ && cacheable_ && cacheEntry_ != nullptr; }
  int CacheEntryId() const;

  // ---- Response ----

  int GetHeaderCount() const { return incoming_.count(); }
  const char* GetHeaderName(int i) const { return incoming_.Name(i); }
  const char* GetHeaderValue(int i) const { return incoming_.Value(i); }
  const char* GetHeader(const char* name) const { return incoming_.Find(name); }
  bool HeadersComplete() const { return state_ > kReceivingHeaders; }

  // ---- URL ----

  void ParseURLPartial(const char* text);
  // Replaces the URL by the first length characters of text (all of it
  // when length is negative).
  void SetURL(const char* text, int length);
  void LaunderInvalidChars();

  int type() const { return type_; }
  uint32_t id() const { return id_; }
  int state() const { return state_; }
  int statusCode() const { return statusCode_; }
  const char* statusVersion() const { return statusVersion_; }
  const char* statusReason() const { return statusReason_; }
  const char* url() const { return url_; }
  const char* scheme() const { return scheme_; }
  const char* host() const { return host_; }
  int port() const { return port_; }
  const char* path() const { return path_; }
  uint16_t streamId() const { return streamId_; }
  void setStreamId(uint16_t id) { streamId_ = id; }
  bool cached() const { return cached_; }
  // The answer comes from another URL than the one asked for: a redirect
  // was followed (or a cached answer of one is given).
  bool redirected() const { return redirected_; }
  bool cacheable() const { return cacheable_; }
  HTTPCacheEntry* cacheEntry() const { return cacheEntry_; }
  int cacheRefs() const { return cacheRefs_; }
  int errorCount() const { return errorCount_; }
  uint32_t throttleRestoreSpeed() const { return throttleRestoreSpeed_; }
  const HTTPHeaderList& outgoingHeaders() const { return outgoing_; }
  const HTTPHeaderList& incomingHeaders() const { return incoming_; }
  ZQ_Object* player() const { return player_; }
  // False when the URL held bytes that must never reach the wire.
  bool urlValid() const { return urlValid_; }
  // False when memory ran out while the object was made: a text or the
  // body is missing, and the request must not be sent as it stands.
  bool complete() const { return complete_; }

  // ---- What the transfer holds (TransferBudget) ----

  // For a reader that takes the answer only once it is whole (the movie the
  // player starts with): the transfer is never held back for the budget,
  // its buffer counting all the same, and fails once its body passes
  // `limit` bytes (a body the reader could not keep). 0: held back as any.
  void ReadWhenWhole(uint32_t limit) { wholeLimit_ = limit; }
  uint32_t wholeLimit() const { return wholeLimit_; }
  // The bytes of the receive buffer counted in the budget.
  uint32_t budgeted() const { return budgeted_; }
  // The transfer waits for its reader to take what it holds.
  bool heldBack() const { return heldBack_; }

 protected:
  HTTPObject(ZQ_Object* player, const char* scheme, const char* host, int port, const char* path,
             int method, const void* post_data, uint32_t post_length);
  // Teardown runs through DestroyHTTPObject.
  virtual ~HTTPObject();

  // Rebuilds the full URL from the parts; false when memory ran out.
  bool BuildURL();
  // The receive buffer is now `capacity` bytes (0: freed).
  void CountReceiveBuffer(uint32_t capacity);
  // Replaces *slot by a copy of length bytes of text.
  static bool SetText(char** slot, const char* text, size_t length);
  static bool SetText(char** slot, const char* text);

  static uint32_t g_globalOptions;

  int type_;
  bool cacheable_;
  bool cached_;
  HTTPCacheEntry* cacheEntry_;
  uint32_t cacheReadOffset_;
  int capturedChunks_;
  int cacheRefs_;
  uint16_t streamId_;
  uint32_t id_;
  uint32_t throttleRestoreSpeed_;
  int errorCount_;
  ZQ_Object* player_;
  HTTPObject* next_;
  HTTPHeaderList outgoing_;
  HTTPHeaderList incoming_;
  HTTPCacheObject* cacheManager_;
  char* scheme_;
  char* host_;
  int port_;
  char* path_;
  int method_;
  uint8_t* postData_;
  uint32_t postLength_;
  int state_;
  char* statusVersion_;
  int statusCode_;
  char* statusReason_;
  uint8_t* receiveBuffer_;
  uint32_t buffered_;
  uint32_t totalReceived_;
  char* url_;
  bool redirected_ = false;
  // A cached answer's final URL is still to be reported to the engine.
  bool replayLocationDue_ = false;
  bool urlValid_;
  bool complete_ = true;
  uint32_t wholeLimit_ = 0;
  uint32_t budgeted_ = 0;
  bool heldBack_ = false;

 private:
  HTTPObject(const HTTPObject&) = delete;
  HTTPObject& operator=(const HTTPObject&) = delete;

  static HTTPObject* s_registry;
  static uint32_t s_nextId;
};

// A URL with user-info ("user:pass@") masked for the log: a copy in buffer.
const char* HTTPLogURL(const char* url, char* buffer, size_t size);

#endif  // DORVIK_NET_HTTP_OBJECT_H_
