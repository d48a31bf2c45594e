// HTTPCurlObject: the transport of HTTPObject over libcurl. Each object owns
// one easy handle; all share one multi handle, which Pump drives without
// ever waiting. The library calls the object back once per header line and
// once per body chunk; those callbacks only record and copy, and anything
// that may run script or touch the multi handle (the redirect notice, the
// completion) happens after the library call has returned.
//
// TLS peers are always verified against the certificate list the player
// was started with, and requests and redirects are limited to http, https
// and ftp.
//
// The receive buffer holds what the reader has not taken yet, in pieces of
// kReceivePiece bytes: it grows a piece at a time within the process's
// TransferBudget, and a piece goes once the reader took all of it (no
// reallocation, no move of what is held; pieces of one size reuse each
// other's memory). A body chunk the budget has no room for pauses the transfer
// (CURL_WRITEFUNC_PAUSE): the library keeps that chunk and reads no more
// from the socket, which leaves the loop's poll. Held transfers wait in
// arrival order and are resumed as readers take bytes (the one read
// empty first, then others while the budget has room); a resumed transfer
// gets its chunk again at once.
#ifndef DORVIK_NET_HTTP_CURL_OBJECT_H_
#define DORVIK_NET_HTTP_CURL_OBJECT_H_

#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "dorvik/net/http_object.h"
#include "dorvik/net/transfer_budget.h"

// libcurl's handle types, without its header.
typedef void CURL;
typedef void CURLM;
struct curl_slist;

class HTTPCurlObject : public HTTPObject {
 public:
  // Throttling of large transfers (option bit 3).
  static constexpr uint32_t kThrottleThreshold = 5242880;
  static constexpr uint32_t kThrottledSpeed = 20000;
  static constexpr uint32_t kRestoreSpeed = 200000;
  static constexpr uint32_t kResumeThreshold = 2097152;
  // With option bit 3 the log tells when the buffer empties after its
  // reader took more than this since it was last empty.
  static constexpr uint32_t kReleaseThreshold = 1048576;
  static constexpr uint32_t kReceivePiece = TransferBudget::kPiece;
  // The budget's room that resumes a held transfer whose buffer still holds
  // bytes (one that holds none resumes at once).
  static constexpr uint32_t kResumeRoom = 65536;
  static constexpr size_t kErrorBufferSize = 256;

  // cert_file: the certificate list TLS peers are verified against.
  static void CurlGlobalInit(const char* cert_file, int use_ssl);
  static void CurlGlobalCleanup();
  // Makes the multi handle every request joins; whether one exists.
  static int CurlMultiInit();
  // With free_singles, destroys every object still alive; then drops the
  // multi handle.
  static void CurlMultiCleanup(int free_singles);
  // Whether HTTP objects go through the library (option bit 0).
  static bool UseLibcurl();
  // Moves every transfer; the number still running. Never waits.
  static int Pump();
  // Waits up to ms for activity on any transfer (for callers that block on
  // purpose, like the start-up fetch of the movie).
  static void WaitForActivity(int ms);
  // The library's descriptors for the main loop's wait; how many.
  static int AddWaitDescriptors(struct pollfd* set, int room);
  // Milliseconds from now until the library wants Pump called (0: at
  // once), -1 when it set no time.
  static int32_t MillisToDue(uint32_t now);
  // Transfer options of every later request: whole-transfer and connect
  // time-outs in seconds (0: none), and whether a server's headers without
  // length or body get one retry.
  static void SetTransferOptions(int timeout, int connect_timeout, int handle_broken_http);
  // Each time-out alone (negative values are taken as 0).
  static int Timeout();
  static int ConnectTimeout();
  static void SetTimeout(int seconds);
  static void SetConnectTimeout(int seconds);
  static int LiveObjects();
  // Transfers paused until their readers take what they hold.
  static int HeldTransfers();

  // Receives (player, request id, new URL) once per redirect, after the
  // library call that saw it has returned. Null restores the default, the
  // player instance's redirect notice.
  typedef int (*RedirectHandler)(ZQ_Object* player, uint32_t request_id, const char* url);
  static void SetRedirectHandler(RedirectHandler handler);

  HTTPCurlObject(ZQ_Object* player, const char* scheme, const char* host, int port,
                 const char* path, int method, const void* post_data, uint32_t post_length);

  bool Begin() override;
  bool Step() override;
  uint32_t BytesAvailable() override;
  uint32_t ReadData(void* buffer, uint32_t size) override;
  void Cancel() override;
  bool Done() override;
  bool IsClosed() override { return easy_ == nullptr; }
  void Close(bool complete) override;

  // The previous completion status.
  int SetCompletionStatus(int status);
  void SetFinalLocation(const char* url);

  // The library's callbacks, through the static trampolines.
  size_t ReceiveHeader(const char* data, size_t size, size_t count);
  size_t ReceiveData(const char* data, size_t size, size_t count);
  static size_t gReceiveHeader(char* data, size_t size, size_t count, void* object);
  static size_t gReceiveData(char* data, size_t size, size_t count, void* object);

  CURL* easy() const { return easy_; }
  uint32_t contentLength() const { return contentLength_; }
  // The bytes held unread, and how far the reader is into the first piece.
  uint32_t stored() const { return buffered_; }
  uint32_t readOffset() const { return readOffset_; }
  int completionStatus() const { return completionStatus_; }
  const char* finalLocation() const { return finalLocation_; }
  int restartCount() const { return restartCount_; }
  bool added() const { return added_; }
  uint32_t headerBytes() const { return headerBytes_; }

 protected:
  ~HTTPCurlObject() override;

 private:
  friend class HTTPObject;

  void CurlCommonInit();
  // Tears the transfer down (also used by the restart).
  void Remove();
  void SetRequestHeaders();
  // Starts the transfer (or a cached response); false when served from the
  // cache.
  void Attach();
  void PassFinalLocation();
  void SetRecvSpeed(uint32_t bytes_per_second);
  void RebuildCacheHeaders();
  // A transfer's end as Pump reads it: response code and library result.
  void Completed(long code, int result);
  void QueueRedirectNotice(const char* url);
  // A redirect the library follows: the URL it now fetches becomes the
  // final location (the Location header's text is not trusted for it).
  void TakeFollowedLocation();
  static void DeliverRedirectNotices();
  struct ReceivePiece {
    ReceivePiece* next;
    uint32_t used;
    uint8_t bytes[kReceivePiece];
  };
  // Whether n more bytes fit what the pieces have left and the budget's
  // room (always when nothing is held unread, or for a whole answer's
  // reader).
  bool MayTake(uint32_t n) const;
  // Appends n bytes, adding pieces; false when memory ran out.
  bool AppendReceived(const char* data, uint32_t n);
  // Moves up to size bytes out to the reader; each piece read to its end
  // goes.
  uint32_t TakeReceived(uint8_t* out, uint32_t size);
  void FreePieces();
  uint32_t Unread() const { return buffered_; }
  // Pauses the transfer until its reader takes bytes (at the end of the
  // queue), takes it out of the queue, resumes it.
  void HoldBack();
  void Unhold();
  void Resume();
  // Resumes held transfers while the budget has room (at the end of the
  // pump when called inside the library).
  static void ResumeHeldTransfers();

  CURL* easy_;
  curl_slist* requestHeaders_;
  char* errorBuffer_;
  bool added_;
  bool removedAfterCompletion_;
  bool endOfHeadersSeen_;
  uint32_t contentLength_;
  bool lengthSuspect_;
  uint32_t headerBytes_;
  char* finalLocation_;
  bool finalLocationPassed_;
  int restartCount_;
  HTTPCurlObject* nextCurl_;
  uint32_t readOffset_;
  int completionStatus_;
  bool redirectSeen_;
  // A redirect's Location arrived; the library has not yet moved on.
  bool locationPending_ = false;
  bool transferEncoded_;
  bool lfOnlyNoted_;
  int restartState_;
  // The pieces, oldest first, and their bytes in all (counted in the
  // budget).
  ReceivePiece* firstPiece_ = nullptr;
  ReceivePiece* lastPiece_ = nullptr;
  uint32_t capacity_;
  // Taken by the reader since the buffer was last empty.
  uint32_t readSinceEmpty_ = 0;
  bool rebuildPlanned_;
  bool errorLogged_;
  int lastLoggedState_;
  uint32_t lastAvailable_, lastTotal_;
  // The queue of held transfers.
  HTTPCurlObject* prevHeld_ = nullptr;
  HTTPCurlObject* nextHeld_ = nullptr;
};

#endif  // DORVIK_NET_HTTP_CURL_OBJECT_H_
