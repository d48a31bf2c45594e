#include "player/core/net/host_socket.h"

#include <cstring>

#include "player/core/core_player.h"
#include "player/core/net/host_socket_list.h"
#include "player/data/player_event.h"
#include "player/runtime/allocator.h"
#include "player/runtime/port_services.h"
#include "player/runtime/unicode_text.h"

// ---- The send ring ----

SendRing::SendRing(Allocator* allocator)
    : allocator_(allocator),
      buffer_(allocator ? static_cast<uint8_t*>(allocator->Alloc(kInitialCapacity)) : nullptr),
      capacity_(buffer_ ? kInitialCapacity : 0) {}

SendRing::~SendRing() {
  if (buffer_) allocator_->Free(buffer_);
}

void SendRing::Runs(const uint8_t** first, uint32_t* first_length, const uint8_t** second,
                    uint32_t* second_length) const {
  *first = buffer_ + read_;
  *second = buffer_;
  *second_length = 0;
  if (write_ >= read_) {
    *first_length = write_ - read_;
  } else {
    *first_length = capacity_ - read_;
    *second_length = write_;
  }
}

bool SendRing::Write(const void* data, uint32_t length, uint32_t limit) {
  if (!MakeRoom(length, limit)) return false;
  if (length == 0) return true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (write_ < read_) {
    std::memcpy(buffer_ + write_, bytes, length);
    write_ += length;
    return true;
  }
  const uint32_t to_end = capacity_ - write_;
  if (length < to_end) {
    std::memcpy(buffer_ + write_, bytes, length);
    write_ += length;
  } else {
    std::memcpy(buffer_ + write_, bytes, to_end);
    std::memcpy(buffer_, bytes + to_end, length - to_end);
    write_ = length - to_end;
  }
  return true;
}

bool SendRing::MakeRoom(uint64_t length, uint32_t limit) {
  // A released ring starts again at its first size.
  if (!buffer_ && allocator_) {
    buffer_ = static_cast<uint8_t*>(allocator_->Alloc(kInitialCapacity));
    capacity_ = buffer_ ? kInitialCapacity : 0;
  }
  if (!buffer_) return false;
  const uint32_t used = Used();
  if (used + length > limit) return false;
  if (used + length >= capacity_) {
    const uint64_t doubled = static_cast<uint64_t>(capacity_) * 2;
    const uint64_t added = static_cast<uint64_t>(capacity_) + length;
    uint64_t grown = doubled > added ? doubled : added;
    // A bounded ring grows no further than its bound needs.
    const uint64_t enough = static_cast<uint64_t>(limit) + 1;
    if (grown > enough && enough > static_cast<uint64_t>(used) + length) grown = enough;
    if (grown > 0x7FFFFFFF) return false;
    auto* bigger = static_cast<uint8_t*>(allocator_->Alloc(static_cast<size_t>(grown)));
    if (!bigger) return false;
    const uint8_t* a;
    const uint8_t* b;
    uint32_t na;
    uint32_t nb;
    Runs(&a, &na, &b, &nb);
    if (na) std::memcpy(bigger, a, na);
    if (nb) std::memcpy(bigger + na, b, nb);
    allocator_->Free(buffer_);
    buffer_ = bigger;
    capacity_ = static_cast<uint32_t>(grown);
    read_ = 0;
    write_ = used;
  }
  return true;
}

void SendRing::Unwrite(uint32_t n) {
  const uint32_t used = Used();
  if (n >= used) {
    read_ = write_ = 0;
    return;
  }
  write_ = (write_ + capacity_ - n) % capacity_;
}

void SendRing::Consume(uint32_t n) {
  const uint32_t used = Used();
  if (n >= used) {
    read_ = write_ = 0;
    // A ring a long message grew gives its memory back once it is sent.
    if (capacity_ > kKeptCapacity) {
      if (auto* small = static_cast<uint8_t*>(allocator_->Alloc(kInitialCapacity))) {
        allocator_->Free(buffer_);
        buffer_ = small;
        capacity_ = kInitialCapacity;
      }
    }
    return;
  }
  read_ = (read_ + n) % capacity_;
}

void SendRing::Release() {
  if (buffer_) allocator_->Free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  read_ = write_ = 0;
}

// ---- The socket ----

HostSocket::HostSocket(CorePlayer* owner)
    : StreamThread(owner), ring_(owner ? owner->HeapAllocator() : nullptr) {
  StreamThreadList* list = owner ? owner->StreamThreads() : nullptr;
  if (list) list->ReapClosed();
}

HostSocket::~HostSocket() = default;

HostSocketList* HostSocket::HostSockets() const {
  return player ? player->HostSockets() : nullptr;
}

bool HostSocket::Post(uint32_t code, bool failed, char* payload, intptr_t length) {
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  PlayerEvent* event = heap ? PlayerEvent::Create(heap, code, id) : nullptr;
  if (!event) return false;
  event->value = length;
  event->extra = failed ? 1 : 0;
  event->payload = payload;
  return player->PostEvent(event, false);
}

void HostSocket::SetState(int32_t state, bool quietly) {
  if (state == state_) return;
  const int32_t previous = state_;
  state_ = state;
  if (state == kConnected) {
    Post(kEventSocketConnected, false, nullptr, 0);
    return;
  }
  if (state != kClosed) return;
  // What waits unsent goes with the connection.
  ring_.Release();
  if (quietly) {
    CloseHostSocket(true);
    closed = 1;
    return;
  }
  if (previous == kConnecting) {
    // A connect that failed is reported as such, never as a close.
    Post(kEventSocketConnected, true, nullptr, 0);
  } else if (previous == kConnected) {
    if (Post(kEventSocketClosed, false, nullptr, 0)) ++pending_events;
  }
}

bool HostSocket::Write(const void* data, uint32_t length) {
  if (state_ == kClosed) return false;
  return ring_.Write(data, length);
}

bool HostSocket::WriteMessage(const void* const* pieces, const uint32_t* lengths, int count,
                              const bool* wide) {
  if (state_ == kClosed) return false;
  const int32_t bound = PortQueueLimit(kQueueSocketUnsentBytes);
  const uint32_t limit = bound > 0 ? static_cast<uint32_t>(bound) : 1;
  const uint32_t before = ring_.Used();
  // Every unit takes a byte at least: a message that cannot fit by that
  // count is refused without a pass over its text (a loop that keeps the
  // ring full meets this with every call).
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += lengths[i];
  const auto exact_total = [&] {
    uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
      bytes += wide && wide[i] ? UTF16ToUTF8(static_cast<const uint16_t*>(pieces[i]), lengths[i], nullptr, 0)
                               : lengths[i];
    }
    return bytes;
  };
  bool ok = before + total <= limit;
  if (ok) {
    total = exact_total();
    ok = ring_.MakeRoom(total, limit);
  } else if (!refusing_) {
    total = exact_total();
  }
  for (int i = 0; ok && i < count; ++i) {
    if (!wide || !wide[i]) {
      ok = ring_.Write(pieces[i], lengths[i], limit);
      continue;
    }
    // A run of units at a time through a small buffer: every unit is one
    // to three bytes of its own.
    const auto* units = static_cast<const uint16_t*>(pieces[i]);
    uint8_t run[768];
    constexpr uint32_t kUnitsPerRun = sizeof(run) / 3;
    for (uint32_t left = lengths[i]; ok && left > 0;) {
      const uint32_t take = left < kUnitsPerRun ? left : kUnitsPerRun;
      const size_t bytes = UTF16ToUTF8(units, take, run, sizeof(run));
      ok = ring_.Write(run, static_cast<uint32_t>(bytes), limit);
      units += take;
      left -= take;
    }
  }
  if (ok) {
    // A burst of refusals, one line, ends when a message finds the unsent
    // bytes well below the bound: a loop that keeps them full while they
    // go out between its shares of the frames is one burst.
    if (before <= limit / 2) refusing_ = false;
    return true;
  }
  ring_.Unwrite(ring_.Used() - before);
  if (!refusing_) {
    PortLog(kLogWarning, "Socket: a message of %llu bytes refused: %u bytes wait unsent and the bound is %u\n",
            static_cast<unsigned long long>(total), before, limit);
  }
  refusing_ = true;
  return false;
}

void HostSocket::Flush() {
  HostSocketList* list = HostSockets();
  while (state_ == kConnected && list && ring_.Used() > 0) {
    const uint8_t* first;
    const uint8_t* second;
    uint32_t first_length;
    uint32_t second_length;
    ring_.Runs(&first, &first_length, &second, &second_length);
    uint32_t run;
    int16_t sent;
    if (second_length == 0) {
      run = first_length > kMaxSendRun ? kMaxSendRun : first_length;
      sent = list->Send(this, first, run);
    } else {
      // A ring split at its end goes out as one block.
      const uint64_t total = static_cast<uint64_t>(first_length) + second_length;
      run = total > kMaxSendRun ? kMaxSendRun : static_cast<uint32_t>(total);
      Allocator* heap = player->HeapAllocator();
      auto* block = heap ? static_cast<uint8_t*>(heap->Alloc(run)) : nullptr;
      if (!block) return;
      const uint32_t a = first_length < run ? first_length : run;
      std::memcpy(block, first, a);
      if (run > a) std::memcpy(block + a, second, run - a);
      sent = list->Send(this, block, run);
      heap->Free(block);
    }
    // Only what the host took leaves the ring; the host says when the
    // rest may go.
    if (sent <= 0) return;
    ring_.Consume(static_cast<uint32_t>(sent));
    if (static_cast<uint32_t>(sent) < run) return;
  }
}

void HostSocket::HandleEvent(uint32_t code, bool failed, char* payload) {
  switch (code) {
    case kEventSocketConnected:
      OnConnect(failed);
      break;
    case kEventSocketClosed:
      OnClose();
      CloseHostSocket(false);
      closed = 1;
      break;
    case kEventSocketReceived:
      OnMessage(payload);
      return;
    default:
      break;
  }
}
