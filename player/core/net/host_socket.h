// The engine's side of one host socket (an XML socket or a policy-file
// socket): a stream of the player's list that keeps the state the host
// reports, turns state changes into player events, and buffers outgoing
// bytes in a growing ring until the host takes them.
#ifndef PLAYER_CORE_HOST_SOCKET_H_
#define PLAYER_CORE_HOST_SOCKET_H_

#include <cstdint>

#include "player/core/net/stream_thread.h"
#include "player/runtime/socket_records.h"

class Allocator;
class AsObject;
class CorePlayer;
class HostSocketList;

// Outgoing bytes; the ring never fills completely.
class SendRing {
 public:
  static constexpr uint32_t kInitialCapacity = 2048;
  // An emptied ring larger than this shrinks back to its first size.
  static constexpr uint32_t kKeptCapacity = 64 * 1024;

  explicit SendRing(Allocator* allocator);
  ~SendRing();
  SendRing(const SendRing&) = delete;
  SendRing& operator=(const SendRing&) = delete;

  // Appends the bytes, growing first when they would fill the ring; false
  // without memory or when they would take the used bytes past limit (the
  // bytes are then not written).
  bool Write(const void* data, uint32_t length, uint32_t limit = 0x7FFFFFFE);
  // Room for length more bytes within limit, made at once, so that a long
  // message grows the ring once rather than by doublings; false as Write.
  bool MakeRoom(uint64_t length, uint32_t limit);
  // Takes back the last n bytes written.
  void Unwrite(uint32_t n);
  uint32_t Used() const {
    return write_ >= read_ ? write_ - read_ : write_ + capacity_ - read_;
  }
  // The used bytes as at most two runs (the second empty when not split).
  void Runs(const uint8_t** first, uint32_t* first_length, const uint8_t** second,
            uint32_t* second_length) const;
  // Drops n bytes from the front; an empty ring starts at 0 again.
  void Consume(uint32_t n);
  // Drops what waits and frees the buffer (a closed socket sends nothing
  // more); a later Write starts a new one.
  void Release();

  uint32_t capacity() const { return capacity_; }
  uint32_t read() const { return read_; }
  uint32_t write() const { return write_; }
  bool has_buffer() const { return buffer_ != nullptr; }
  // Places the positions (for tests of the split).
  void SetPositions(uint32_t read, uint32_t write) {
    read_ = read;
    write_ = write;
  }

 private:
  Allocator* allocator_;
  uint8_t* buffer_;
  uint32_t capacity_;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
};

class HostSocket : public StreamThread {
 public:
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kConnecting = 1;
  static constexpr int32_t kConnected = 2;
  // The most a host can report sent at a time (a 16-bit answer).
  static constexpr uint32_t kMaxSendRun = 32767;
  // The host's status report that a socket which took less than it was
  // handed can take more now (a value apart from the other statuses, which
  // all close the socket).
  static constexpr int32_t kStatusMaySend = 16;

  // In the player's stream list with a new id; then the list reaps what
  // may go.
  explicit HostSocket(CorePlayer* owner);
  ~HostSocket() override;

  LoadRequest* AsLoadRequest() override { return nullptr; }
  void* AsSocket() override { return this; }

  virtual void OnClose() = 0;
  virtual void OnConnect(bool failed) = 0;
  virtual void CloseHostSocket(bool close) = 0;
  virtual void OnReceive(int32_t status, const uint8_t* data, uint32_t length) = 0;
  // A received message event's text (owned by the event until it ends).
  virtual void OnMessage(char* message) = 0;
  // The host's state reports (quietly: a close of the engine's own that
  // posts nothing).
  virtual void SetState(int32_t state, bool quietly);
  // Sockets that take the host's address notification answer true.
  virtual bool HasAddressReceiver() const { return false; }
  virtual void OnAddress(const SI_SocketAddress* /*address*/) {}
  // The script object a socket serves (XML sockets), or null.
  virtual AsObject* ScriptObject() const { return nullptr; }

  // Buffers the bytes unless closed; false when they were dropped.
  bool Write(const void* data, uint32_t length);
  // Buffers one message's pieces whole, or none of them: false (with one
  // log line until a message fits again) when the socket is closed, when
  // memory runs out, or when they would take what waits unsent past the
  // socket's bound (PortQueueLimit). What the ring held stays. A piece
  // marked in wide is UTF-16 (lengths in units), written as UTF-8 straight
  // into the ring: a long string needs no text of its own on the way.
  bool WriteMessage(const void* const* pieces, const uint32_t* lengths, int count,
                    const bool* wide = nullptr);
  // Hands what the ring holds to the host, run by run, until the host
  // takes less than a run; it reports kStatusMaySend when it can take
  // more, and the rest goes then.
  void Flush();
  // The player's host socket list (null for a player without one).
  HostSocketList* HostSockets() const;
  // A socket event of the player's queue reached its object.
  void HandleEvent(uint32_t code, bool failed, char* payload);

  int32_t state() const { return state_; }
  SendRing& ring() { return ring_; }

  // The host's id once opened; 0 before.
  uint32_t host_id = 0;

 protected:
  // Posts a socket event for this object (text payload owned by it).
  bool Post(uint32_t code, bool failed, char* payload, intptr_t length);

 private:
  int32_t state_ = kClosed;
  bool refusing_ = false;
  SendRing ring_;
};

#endif  // PLAYER_CORE_HOST_SOCKET_H_
