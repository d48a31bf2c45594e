// The three queues of a streaming MP3 load. Received bytes come in as whole
// receive buffers (SoundInputQueue), which go back to the movie's receive
// ring once the converter has read them; the converter gathers MP3 frames in
// a small byte ring (ByteRing); what it writes are SWF chunks that the movie
// plays in order (SwfChunkQueue), kept within a memory budget.
#ifndef PLAYER_CORE_SOUND_STREAM_QUEUES_H_
#define PLAYER_CORE_SOUND_STREAM_QUEUES_H_

#include <cstdint>

class Allocator;
class Movie;

// A ring of bytes that never becomes completely full, so that equal read
// and write positions always mean empty.
class ByteRing {
 public:
  static constexpr int32_t kCapacity = 8192;

  // The buffer from the allocator; false without memory.
  bool Init(Allocator* allocator);
  void Free(Allocator* allocator);
  void Clear() { write_ = read_ = 0; }
  int32_t Used() const {
    const int32_t n = write_ - read_;
    return n < 0 ? n + capacity_ : n;
  }
  int32_t Room() const { return capacity_ - Used(); }
  // n, or 0 (nothing written) unless n is below the free space.
  int32_t Write(const uint8_t* data, int32_t n);
  // Copies min(n, used) bytes from the read position; the position moves
  // only with consume. The bytes copied.
  int32_t Read(uint8_t* destination, int32_t n, bool consume);
  // Copies from read position + offset without consuming; 0 when the offset
  // is not inside the used bytes.
  int32_t PeekAt(int32_t offset, uint8_t* destination, int32_t n) const;
  // Drops n bytes (at most the used ones).
  void Drop(int32_t n);
  bool ready() const { return buffer_ != nullptr; }

 private:
  uint8_t* buffer_ = nullptr;
  int32_t write_ = 0;
  int32_t read_ = 0;
  int32_t capacity_ = kCapacity;
};

// The converted SWF chunks, in play order, with their frame ranges.
class SwfChunkQueue {
 public:
  // The budget: 110% of 128 KB held, and the room a played chunk needs to
  // stay for a seek back (110% of 16 KB).
  static constexpr int32_t kBudget = 144179;
  static constexpr int32_t kKeepRoom = 18022;
  // A played chunk also stays only while it ends within this many frames of
  // the first chunk's start.
  static constexpr int32_t kKeepFrames = 40;
  static constexpr int32_t kDrainThreshold = 71680;

  // Chunks are AllocatorNewArray blocks (as SwfWriter hands them out),
  // freed by the global delete.
  struct Entry {
    uint8_t* data;  // owned
    int32_t length;
    int32_t first_frame;
    int32_t last_frame;
    int32_t released;
  };

  bool Init(Allocator* allocator);
  // Frees every chunk and the entry array.
  void Free();
  // Frees every chunk; the queue is empty and ready again.
  void Reset();
  // Takes ownership of data (from the queue's allocator) on success.
  bool Append(uint8_t* data, int32_t length, int32_t first_frame, int32_t last_frame,
              bool* was_empty);
  int32_t FindFrame(int32_t frame);
  // The same without making it current.
  int32_t IndexOfFrame(int32_t frame) const;
  // The entry after the current one becomes current; false at the tail.
  bool AdvanceCurrent();
  // Data, length and first frame of an entry; zeros for a negative index.
  void GetEntry(int32_t index, const uint8_t** data, int32_t* length, int32_t* first_frame) const;
  void NextChunk(int32_t* offset, const uint8_t** data, int32_t* length);
  int32_t FindBefore(const uint8_t* pointer) const;
  void Release(int32_t index);
  // Whether releasing the played entry leaves the head chunk in the queue.
  bool KeepsHead(int32_t index) const;
  bool HasRoom(int32_t n) const { return kBudget - total_ >= n; }
  bool DrainStep(bool force);
  int32_t Count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  int32_t total_bytes() const { return total_; }
  int32_t head() const { return head_; }
  int32_t current() const { return current_; }
  int32_t tail() const { return tail_; }
  const Entry& entry(int32_t index) const { return entries_[index]; }
  void set_drain_threshold(int32_t n) { drain_threshold_ = n; }
  int32_t drain_threshold() const { return drain_threshold_; }
  Allocator* allocator() const { return allocator_; }

 private:
  bool Grow();
  void FreeHead();

  Allocator* allocator_ = nullptr;
  Entry* entries_ = nullptr;
  int32_t capacity_ = 0;
  int32_t head_ = -1;
  int32_t current_ = -1;
  int32_t tail_ = -1;
  int32_t count_ = 0;
  int32_t total_ = 0;
  int32_t draining_ = 0;
  int32_t drain_threshold_ = kDrainThreshold;
  int32_t pending_ = 0;
  int32_t accumulated_ = 0;
};

// Receive buffers of the movie's ring waiting for the converter. Each buffer
// is remembered once, so that a destroyed queue frees every buffer it ever
// saw.
class SoundInputQueue {
 public:
  // For the movie's ring (its buffer size and count); every buffer now in
  // the ring is known from the start. False without memory.
  bool Init(Allocator* allocator, Movie* movie);
  // Frees every known buffer and the arrays.
  void Free();
  void Push(uint8_t* buffer, int32_t length);
  // The head buffer at the read offset and the bytes there; null without
  // bytes.
  void Peek(const uint8_t** pointer, int32_t* length) const;
  void Consume(int32_t n);
  // Every queued buffer goes back to the ring.
  void ReturnAll();
  // Empty, the buffers kept.
  void Clear();
  // The queue frees the buffer with the others, queued or not.
  void Adopt(uint8_t* buffer) { Remember(buffer); }
  int32_t queued() const { return queued_; }
  int32_t consumed() const { return consumed_; }
  int32_t buffer_size() const { return buffer_size_; }
  int32_t known_count() const { return known_count_; }

 private:
  void Remember(uint8_t* buffer);
  void GiveBack(uint8_t* buffer);
  // The head buffer, out of the queue.
  uint8_t* PopHead();

  Allocator* allocator_ = nullptr;
  Movie* movie_ = nullptr;
  int32_t buffer_size_ = 0;
  int32_t count_ = 0;
  int32_t offset_ = 0;
  int32_t queued_ = 0;
  uint8_t** ring_ = nullptr;
  int32_t* lengths_ = nullptr;
  int32_t head_ = -1;
  int32_t tail_ = -1;
  uint8_t** known_ = nullptr;
  int32_t known_count_ = 0;
  int32_t consumed_ = 0;
};

#endif  // PLAYER_CORE_SOUND_STREAM_QUEUES_H_
