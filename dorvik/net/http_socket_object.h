// HTTPSocketObject: the plain transport of HTTPObject (option bit 0
// clear). HTTP/1.0 over one TCP connection per request: it looks the host
// up (keeping resolved names for ten minutes), connects, writes a GET or
// POST and parses the status line and headers itself; the body ends when
// the peer closes. Redirects are followed on the same object, at most 20
// for the whole request. Nothing here blocks the loop: the name is looked
// up through c-ares, the connect and the request's writes are non-blocking,
// and each step goes as far as the socket allows; AddWaitDescriptors gives
// the main loop's wait what each request waits for.
//
// There is no TLS here: only "http://" URLs are served, so nothing meant
// for https goes out in clear text. Status line and headers are bounded,
// and body bytes are offered to the caller only once the headers are
// through. A request that moves no byte for the stall time (HTTPStallTimeout)
// fails, whatever step it is at.
//
// The receive buffer holds what the reader has not taken yet, within the
// process's TransferBudget: when the budget has no room for another read,
// the socket is left unread and out of the loop's poll (the kernel's window
// holds the server back) until the reader takes bytes. Meanwhile the stall
// time does not run: the wait is the reader's, not the server's.
#ifndef DORVIK_NET_HTTP_SOCKET_OBJECT_H_
#define DORVIK_NET_HTTP_SOCKET_OBJECT_H_

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>

#include "dorvik/net/http_object.h"

class SocketNameRes;

class HTTPSocketObject : public HTTPObject {
 public:
  static constexpr int kMaxRedirects = 20;
  static constexpr uint32_t kReceiveChunk = 16384;
  // Status line and headers together; beyond it the request ends (status
  // 0).
  static constexpr uint32_t kMaxHeaderBlock = 64 * 1024;
  // How long a resolved name is kept (ms).
  static constexpr uint32_t kNameLifetime = 600000;

  HTTPSocketObject(ZQ_Object* player, const char* scheme, const char* host, int port, const char* path,
                   int method, const void* post_data, uint32_t post_length);

  bool Begin() override;
  bool Step() override;
  uint32_t BytesAvailable() override;
  uint32_t ReadData(void* buffer, uint32_t size) override;
  void Cancel() override;
  bool Done() override;
  bool IsClosed() override { return descriptor_ < 0 && state_ == kFinished; }
  void Close(bool complete) override;

  void CloseSocket();

  // The address of host (its port left 0) at once: from the name cache,
  // a numeric address, or the test's resolver; false otherwise (the
  // transport then asks c-ares).
  static bool LookupDomain(const char* host, sockaddr_in* address);
  // A resolver answering at once in place of c-ares (null restores
  // c-ares), and forgetting every cached name: for tests.
  typedef bool (*Resolver)(const char* host, in_addr* out);
  static void SetResolverForTest(Resolver resolver);
  static void ClearNameCache();
  static int NameCacheSize();
  // Every live request's descriptor (or lookup's) with what it waits for;
  // how many entries, at most room.
  static int AddWaitDescriptors(struct pollfd* set, int room);
  // The lookups' next due time, -1 when none has one (a step polls them).
  static int32_t LookupMillisToDue();
  // Milliseconds from now until the first transfer under way would have
  // received nothing for the stall time (0: at once), -1 when none can;
  // the step after it ends that transfer as failed.
  static int32_t StallMillisToDue(uint32_t now);

  int descriptor() const { return descriptor_; }
  int redirects() const { return redirects_; }
  uint32_t contentLength() const { return contentLength_; }
  uint32_t rawBytes() const { return rawBytes_; }

 protected:
  ~HTTPSocketObject() override;

 private:
  friend class HTTPObject;

  bool Lookup();
  // Keeps a found address in the name cache.
  static void RememberName(const char* host, const sockaddr_in& found);
  // The socket for the found address; false (failed) when none.
  bool OpenSocket();
  bool Connect();
  bool WriteHeaders();
  // Sends what the socket takes of the request; false when it failed.
  bool SendRequest();
  void DropLookup();
  void ProcessStatus();
  void ProcessHeaders();
  void ProcessHeader(const char* line, uint32_t length);
  void ProcessData();
  // Ends the request without a response: capture expired, socket closed,
  // status 0.
  bool Fail();
  // Cancels after a failed connect or write: no response (status 0).
  bool Abandon();
  // Under way (looking up, connecting, sending or receiving) with a stall
  // time set.
  bool StallWatched() const;
  // Ends the capture only; the connection stays.
  void EndCapture();
  bool Append(const uint8_t* bytes, uint32_t length);
  // The body's buffer has no room for another read within the budget.
  bool BudgetFull() const;
  // After a read: the buffer goes once empty, and gives back what it no
  // longer needs.
  void ReleaseRead();
  void Consume(uint32_t length);
  // The unconsumed bytes.
  const char* Data() const { return reinterpret_cast<const char*>(receiveBuffer_) + start_; }
  uint32_t Length() const { return totalReceived_; }
  // The first CR LF of the unconsumed bytes, or -1.
  long FindLineEnd() const;

  // -1 when none.
  int descriptor_;
  // The running lookup, null when none.
  SocketNameRes* lookup_;
  // The connect was started and awaits the socket's answer.
  bool connecting_;
  // The request's text (the body is sent from the caller's data after
  // it), its length, the whole request's length and how much went out.
  char* request_;
  uint32_t headerLength_;
  uint32_t requestLength_;
  uint32_t requestSent_;
  sockaddr_in serverAddress_;
  int redirects_;
  uint32_t contentLength_;
  // The answer announced its length; the body bytes that came so far.
  bool lengthAnnounced_;
  uint32_t bodyReceived_;
  uint32_t rawBytes_;
  // Receive buffer: capacity, and where the unconsumed bytes begin (their
  // count is totalReceived_).
  uint32_t capacity_;
  uint32_t start_;
  // Bytes at the end of the buffer not yet given to the capture.
  uint32_t uncaptured_;
  // When the transfer last moved a byte either way (or began), and how
  // long it may then go without one (ms, 0: for ever), taken at its start.
  uint32_t activeAt_;
  uint32_t stallMs_;
};

#endif  // DORVIK_NET_HTTP_SOCKET_OBJECT_H_
