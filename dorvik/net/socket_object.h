// SocketObject: the movies' TCP sockets (XML sockets and policy-file
// sockets). One outgoing connection per object, named by a process-wide id
// counted from 1. A host name is looked up through c-ares and the connect
// runs non-blocking, so the main loop's pump never waits on the network:
// every select here has a zero timeout.
//
// States: 1 resolve, 2 connect, 3 waiting for the connect, 4 connected,
// 5 closing, 6 closed. A failure before the connection is up is reported to
// the engine once (status 2) and ends the object; the peer closing reports
// status 1. A cancelled socket (its player is going away) reports nothing.
#ifndef DORVIK_NET_SOCKET_OBJECT_H_
#define DORVIK_NET_SOCKET_OBJECT_H_

#include <netinet/in.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>

struct ZQ_Object;
struct SI_SocketOpenRecord;

// What the engine's receive entry is handed for each piece; its first
// three words are the host's socket data record.
struct SocketDelivery {
  const void* data;
  uint32_t capacity;
  uint32_t length;
  uint32_t flags;
};

// One asynchronous IPv4 lookup of a host name through its own c-ares
// channel.
class SocketNameRes {
 public:
  explicit SocketNameRes(const char* host);
  ~SocketNameRes();

  // Lets c-ares read what its sockets have ready (zero-timeout poll) and
  // run its retries and time-outs that are due.
  void Poll();
  // The channel's descriptors for the main loop's wait; how many.
  int AddWaitDescriptors(struct pollfd* set, int room) const;
  // Milliseconds until c-ares's next retry or time-out (0: due now), -1
  // when it has none.
  int32_t MillisToDue() const;
  // c-ares's completion (status, hostent).
  static void cbGetHost(void* resolver, int status, int timeouts, struct hostent* answer);

  bool queryStarted() const { return queryStarted_; }
  bool channelReady() const { return channelReady_; }
  bool done() const { return done_; }
  int status() const { return status_; }
  const sockaddr_in& address() const { return address_; }
  const char* host() const { return host_; }

  // Later channels ask only these servers ("127.0.0.1:5353,..."); null
  // restores the system's. For tests that must not query the network.
  static void SetServersForTest(const char* servers_csv);

 private:
  SocketNameRes(const SocketNameRes&) = delete;
  SocketNameRes& operator=(const SocketNameRes&) = delete;

  bool queryStarted_;
  bool channelReady_;
  bool done_;
  void* channel_;  // ares_channel
  char* host_;
  sockaddr_in address_;
  int status_;
};

class SocketObject {
 public:
  enum State {
    kInitial = 0,
    kResolve = 1,
    kConnect = 2,
    kConnectWait = 3,
    kConnected = 4,
    kClosing = 5,
    kClosed = 6,
  };
  // What the engine's status entry is told.
  // kStatusMaySend: a socket that took less than it was handed can take
  // more; the engine hands on what waits.
  enum EngineStatus { kStatusConnected = 0, kStatusClosed = 1, kStatusFailed = 2, kStatusMaySend = 16 };
  static constexpr uint32_t kReceiveBufferSize = 32768;
  // Received bytes reach the engine in pieces of at most this.
  static constexpr uint32_t kDeliveryPiece = 2048;
  // A pending connect is looked at no more often than this (ms).
  static constexpr uint32_t kConnectPollInterval = 250;
  static constexpr unsigned long kDefaultConnectTimeout = 30;

  // A new socket of the player with the next id, written to *id_slot;
  // null when memory ran out. A socket already holding *id_slot is
  // returned as it is.
  static SocketObject* Create(ZQ_Object* player, uint32_t* id_slot);
  // Starts the connection; false when the object ended at once.
  bool Connect(const char* host, int port);
  // Bytes written; -1 without a descriptor, 0 on failure or when the
  // socket takes nothing now. Taking less than the length arms the wait
  // for room (wantsWrite).
  long Send(const void* data, unsigned long length);
  static SocketObject* FindById(uint32_t id);
  // Closing once a descriptor is open; nothing before.
  void RequestClose();
  // False when the object is finished and must be destroyed.
  bool Step();
  // Steps every socket, destroys the finished ones; how many live on.
  static int PumpAll();
  // Every socket's and lookup's descriptor for the main loop's wait, with
  // what each waits for; how many entries (at most room).
  static int AddWaitDescriptors(struct pollfd* set, int room);
  // The sockets that took less than the engine handed them, each waiting
  // for room (POLLOUT); how many entries. PumpWrites tells the engine of
  // each that has room, which hands on what waits: the wait serves them as
  // they wake it, so what a movie sent goes out as the peer reads it.
  static int AddWriteWaitDescriptors(struct pollfd* set, int room);
  static void PumpWrites();
  // The lookups' next due time (MillisToDue of each), -1 when none has one;
  // PollLookups lets every lookup run what is due.
  static int32_t LookupMillisToDue();
  static void PollLookups();
  // Closes every socket of the player (value 1: without telling the
  // engine); how many the player had.
  static int CancelForPlayer(ZQ_Object* player, int value);
  static void OnPlayerInitialized(ZQ_Object* player);
  static void OnPlayerDestroyed(ZQ_Object* player);
  static void Destroy(SocketObject* socket);

  // The host functions' work: open (1, or 0 when no object could be
  // made), send (16-bit result, 0 for an unknown id), close (-1 for an
  // unknown id, else 1).
  static int32_t HostOpen(ZQ_Object* player, SI_SocketOpenRecord* record);
  static int16_t HostSend(int32_t id, const void* data_record);
  static int32_t HostClose(int32_t id);

  // The connect time-out in whole seconds (the SocketConnectTimeout
  // option unless a test set one; 0 leaves it to the option).
  static void SetConnectTimeoutForTest(unsigned long seconds);
  static int Count();
  static SocketObject* First() { return s_head; }
  // Destroys every socket silently and counts ids from 1 again.
  static void ResetForTest();

  ZQ_Object* player() const { return player_; }
  uint32_t id() const { return id_; }
  int state() const { return state_; }
  int descriptor() const { return descriptor_; }
  bool cancelled() const { return cancelled_; }
  const SocketNameRes* resolver() const { return resolver_; }
  unsigned long sendCount() const { return sendCount_; }
  bool wantsWrite() const { return wantsWrite_; }
  unsigned long receiveCount() const { return receiveCount_; }
  SocketObject* next() const { return next_; }

 private:
  SocketObject(ZQ_Object* player, uint32_t id);
  ~SocketObject();
  SocketObject(const SocketObject&) = delete;
  SocketObject& operator=(const SocketObject&) = delete;

  bool StepResolve();
  bool StepConnect();
  bool StepConnectWait();
  bool StepConnected();
  bool StepClosed();
  // Status 2 (-1) to the engine unless cancelled; false.
  bool Fail();
  void Report(int status);
  // The address, then status 0, to the engine; state 4.
  void Connected();
  void CloseDescriptor();
  static unsigned long ConnectTimeout();

  static SocketObject* s_head;
  static uint32_t s_nextId;

  ZQ_Object* player_;
  uint32_t id_;
  uint32_t connectStart_;
  uint32_t lastPoll_;
  int state_;
  SocketNameRes* resolver_;
  // -1 when none (0 can be a real socket once standard input is closed).
  int descriptor_;
  sockaddr_in address_;
  int port_;
  uint8_t* receiveBuffer_;
  uint32_t receiveBufferSize_;
  SocketDelivery* delivery_;
  bool cancelled_;
  // The engine handed more than the socket took: the main loop's wait
  // watches for room, and the engine hears when there is.
  bool wantsWrite_ = false;
  unsigned long sendCount_;
  unsigned long receiveCount_;
  SocketObject* next_;
};

#endif  // DORVIK_NET_SOCKET_OBJECT_H_
