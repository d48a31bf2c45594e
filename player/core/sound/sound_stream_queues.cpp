/*
 * Implements three rings that pass streamed sound along: received buffers in, a small byte buffer
 * between, finished chunks out. Positions advance modulo the capacity; the byte ring is empty when
 * its two positions are equal, while the other two mark empty with a head of -1. The chunk queue
 * also keeps byte counts: Append raises them, Release and FreeHead lower them, and KeepsHead and
 * DrainStep decide from them whether old chunks go and whether draining goes on. The input queue
 * hands each finished buffer back to the movie but remembers it for Free. Init comes first:
 * without it Write, Append and Push take nothing.
 */
#include "player/core/sound/sound_stream_queues.h"

#include <cstring>

#include "player/core/movies/movie.h"
#include "player/runtime/allocator.h"

// ---- ByteRing ----

bool ByteRing::Init(Allocator* allocator) {
  // A second Init keeps the buffer and the bytes in it; only Clear empties the ring.
  if (buffer_) return true;
  buffer_ = allocator ? static_cast<uint8_t*>(allocator->Alloc(kCapacity)) : nullptr;
  capacity_ = kCapacity;
  Clear();
  return buffer_ != nullptr;
}

void ByteRing::Free(Allocator* allocator) {
  if (buffer_ && allocator) allocator->Free(buffer_);
  buffer_ = nullptr;
  Clear();
}

int32_t ByteRing::Write(const uint8_t* data, int32_t n) {
  // Equal positions mean empty, so the last free byte is never written.
  if (!buffer_ || !data || n <= 0 || n >= capacity_ - Used()) return 0;
  // A write past the end is split in two. With write_ at 8000, 500 bytes go in as 192 up to the
  // end and 308 from the start, and write_ becomes 308.
  const int32_t first = n < capacity_ - write_ ? n : capacity_ - write_;
  memcpy(buffer_ + write_, data, static_cast<size_t>(first));
  if (n > first) memcpy(buffer_, data + first, static_cast<size_t>(n - first));
  write_ = (write_ + n) % capacity_;
  return n;
}

int32_t ByteRing::PeekAt(int32_t offset, uint8_t* destination, int32_t n) const {
  const int32_t used = Used();
  if (!buffer_ || offset < 0 || offset >= used || n <= 0) return 0;
  if (n > used - offset) n = used - offset;
  const int32_t start = (read_ + offset) % capacity_;
  const int32_t first = n < capacity_ - start ? n : capacity_ - start;
  // A null destination copies nothing but still gives the count, so Read can measure or skip bytes
  // without a target.
  if (destination) {
    memcpy(destination, buffer_ + start, static_cast<size_t>(first));
    if (n > first) memcpy(destination + first, buffer_, static_cast<size_t>(n - first));
  }
  return n;
}

int32_t ByteRing::Read(uint8_t* destination, int32_t n, bool consume) {
  const int32_t got = PeekAt(0, destination, n);
  if (consume) read_ = (read_ + got) % capacity_;
  return got;
}

void ByteRing::Drop(int32_t n) {
  const int32_t used = Used();
  if (n > used) n = used;
  if (n > 0) read_ = (read_ + n) % capacity_;
}

// ---- SwfChunkQueue ----

bool SwfChunkQueue::Init(Allocator* allocator) {
  if (entries_) return true;
  allocator_ = allocator;
  entries_ = allocator ? static_cast<Entry*>(allocator->Alloc(2 * sizeof(Entry))) : nullptr;
  if (!entries_) return false;
  capacity_ = 2;
  // A zeroed slot has null data, which Release and KeepsHead take as holding no chunk.
  memset(entries_, 0, 2 * sizeof(Entry));
  head_ = current_ = tail_ = -1;
  count_ = total_ = 0;
  return true;
}

// The entry array and its grown capacity are kept, so Append works straight away. Free relies on
// this running first, because the chunks can be reached only through the entries.
void SwfChunkQueue::Reset() {
  while (count_ > 0) FreeHead();
  head_ = current_ = tail_ = -1;
  total_ = 0;
  draining_ = 0;
  drain_threshold_ = kDrainThreshold;
  pending_ = accumulated_ = 0;
}

void SwfChunkQueue::Free() {
  Reset();
  if (entries_ && allocator_) allocator_->Free(entries_);
  entries_ = nullptr;
  capacity_ = 0;
}

// Adds two slots and unrolls the ring so that the head lands at 0. With capacity 2, head 1 and
// tail 0, old entries 1 and 0 become 0 and 1, and the next Append uses slot 2. Indexes taken
// earlier may no longer fit afterwards, but the chunk bytes do not move, so pointers into them
// stay good.
bool SwfChunkQueue::Grow() {
  const int32_t capacity = capacity_ + 2;
  auto* grown = static_cast<Entry*>(allocator_->Alloc(sizeof(Entry) * capacity));
  if (!grown) return false;
  memset(grown, 0, sizeof(Entry) * capacity);
  // Queue order from the head; the current entry keeps its chunk.
  int32_t new_current = -1;
  for (int32_t i = 0; i < count_; ++i) {
    const int32_t from = (head_ + i) % capacity_;
    grown[i] = entries_[from];
    if (from == current_) new_current = i;
  }
  allocator_->Free(entries_);
  entries_ = grown;
  capacity_ = capacity;
  head_ = 0;
  tail_ = count_ - 1;
  current_ = new_current;
  return true;
}

// On failure the caller still owns data. The length counts twice: in total_ until the chunk is
// freed, and in accumulated_ for the next drain round.
bool SwfChunkQueue::Append(uint8_t* data, int32_t length, int32_t first_frame,
                           int32_t last_frame, bool* was_empty) {
  if (was_empty) *was_empty = tail_ == -1;
  if (!entries_ || length < 0) return false;
  if (count_ == capacity_ && !Grow()) return false;
  const bool empty = tail_ == -1;
  tail_ = empty ? 0 : (tail_ + 1) % capacity_;
  entries_[tail_] = Entry{data, length, first_frame, last_frame, 0};
  if (empty) head_ = current_ = 0;
  ++count_;
  total_ += length;
  accumulated_ += length;
  return true;
}

int32_t SwfChunkQueue::IndexOfFrame(int32_t frame) const {
  // Frames before the head belong to no queued chunk, so the walk is skipped for them. Both ends
  // of an entry's range count as inside it.
  if (count_ == 0 || frame < entries_[head_].first_frame) return -1;
  for (int32_t i = 0; i < count_; ++i) {
    const int32_t index = (head_ + i) % capacity_;
    const Entry& e = entries_[index];
    if (e.first_frame <= frame && frame <= e.last_frame) return index;
  }
  return -1;
}

int32_t SwfChunkQueue::FindFrame(int32_t frame) {
  const int32_t index = IndexOfFrame(frame);
  if (index >= 0) current_ = index;
  return index;
}

bool SwfChunkQueue::AdvanceCurrent() {
  if (count_ == 0 || current_ < 0 || current_ == tail_) return false;
  current_ = (current_ + 1) % capacity_;
  return true;
}

void SwfChunkQueue::GetEntry(int32_t index, const uint8_t** data, int32_t* length,
                             int32_t* first_frame) const {
  const bool valid = index >= 0 && index < capacity_;
  if (data) *data = valid ? entries_[index].data : nullptr;
  if (length) *length = valid ? entries_[index].length : 0;
  if (first_frame) *first_frame = valid ? entries_[index].first_frame : 0;
}

void SwfChunkQueue::NextChunk(int32_t* offset, const uint8_t** data, int32_t* length) {
  *data = nullptr;
  *length = 0;
  if (count_ == 0 || current_ < 0) return;
  if (*offset == 0 && current_ == tail_) return;
  if (*offset >= entries_[current_].length) {
    *offset = 0;
    if (current_ == tail_) return;
    current_ = (current_ + 1) % capacity_;
  }
  *data = entries_[current_].data;
  *length = entries_[current_].length;
}

int32_t SwfChunkQueue::FindBefore(const uint8_t* pointer) const {
  if (count_ < 2 || !pointer) return -1;
  for (int32_t i = 0; i < count_; ++i) {
    const int32_t index = (head_ + i) % capacity_;
    const Entry& e = entries_[index];
    // The end address counts as inside, so an empty block at the very end of a chunk still finds
    // it. The entry before slot 0 is the last slot: with capacity 4, (0 + 3) % 4 gives 3.
    if (e.data && pointer >= e.data && pointer <= e.data + e.length) {
      return index == head_ ? -1 : (index + capacity_ - 1) % capacity_;
    }
  }
  return -1;
}

// Needs at least one entry. The current index moves on with the head if it stood there, so it is
// never left on an emptied slot.
void SwfChunkQueue::FreeHead() {
  Entry& e = entries_[head_];
  total_ -= e.length;
  if (e.data) ::operator delete[](e.data);
  e = Entry{nullptr, 0, 0, 0, 0};
  --count_;
  if (count_ == 0) {
    head_ = tail_ = current_ = -1;
  } else {
    if (current_ == head_) current_ = (head_ + 1) % capacity_;
    head_ = (head_ + 1) % capacity_;
  }
}

// Marks the played entry but frees the head, which may be an older chunk; one call frees at most
// one. The released mark lets repeated calls for the same entry lower pending_ only once.
void SwfChunkQueue::Release(int32_t index) {
  if (index < 0 || index >= capacity_ || !entries_[index].data) return;
  Entry& e = entries_[index];
  if (!e.released) {
    pending_ -= e.length;
    e.released = 1;
  }
  if (KeepsHead(index)) return;
  FreeHead();
}

// An index without a chunk answers true, so nothing is freed for it. Otherwise the head stays only
// while total_ is at most 126157 (144179 - 18022) and the frames are close: a head starting at
// frame 10 stays until the played chunk ends after frame 50.
bool SwfChunkQueue::KeepsHead(int32_t index) const {
  if (index < 0 || index >= capacity_ || !entries_[index].data || head_ < 0) return true;
  // A recent chunk stays for a seek back while the budget allows it.
  return HasRoom(kKeepRoom) && entries_[index].last_frame - entries_[head_].first_frame <= kKeepFrames;
}

bool SwfChunkQueue::DrainStep(bool force) {
  if (draining_) {
    if (pending_ > 0) return true;
    // An overshoot is carried into the next round.
    accumulated_ -= pending_;
    pending_ = 0;
    draining_ = 0;
    return false;
  }
  // A round starts once enough has been appended, or anything at all with force. If 80000 bytes
  // have gathered against a threshold of 71680, pending_ becomes 80000 and calls return true until
  // Release has brought it down to 0. Chunks appended meanwhile count towards the next round.
  if (accumulated_ >= drain_threshold_ || (force && accumulated_ > 0)) {
    draining_ = 1;
    pending_ = accumulated_;
    accumulated_ = 0;
    return true;
  }
  return false;
}

// ---- SoundInputQueue ----

bool SoundInputQueue::Init(Allocator* allocator, Movie* movie) {
  if (ring_) return true;
  const ReceiveRing* ring = movie ? movie->receive_ring : nullptr;
  // The arrays are sized by the movie's receive ring, so that ring must exist before this queue is
  // set up.
  if (!allocator || !ring || ring->count <= 0) return false;
  allocator_ = allocator;
  movie_ = movie;
  buffer_size_ = ring->buffer_size;
  count_ = ring->count;
  ring_ = static_cast<uint8_t**>(allocator->Alloc(sizeof(uint8_t*) * count_));
  lengths_ = static_cast<int32_t*>(allocator->Alloc(sizeof(int32_t) * count_));
  known_ = static_cast<uint8_t**>(allocator->Alloc(sizeof(uint8_t*) * count_));
  // Free copes with a partly made set: known_count_ is still 0, so the unfilled known_ array is
  // not walked, and ring_ ends up null so that Init can be tried again.
  if (!ring_ || !lengths_ || !known_) {
    Free();
    return false;
  }
  for (int32_t i = 0; i < count_; ++i) {
    ring_[i] = nullptr;
    lengths_[i] = 0;
    known_[i] = nullptr;
  }
  known_count_ = 0;
  for (int32_t i = 0; i < count_; ++i) Remember(ring->buffers[i]);
  Clear();
  consumed_ = 0;
  return true;
}

// Buffers are deleted through known_ alone, since a queued buffer is listed there as well and
// freeing it from ring_ too would delete it twice. The arrays came from the allocator and go back
// to it.
void SoundInputQueue::Free() {
  if (known_) {
    for (int32_t i = 0; i < known_count_; ++i) {
      if (known_[i]) ::operator delete[](known_[i]);
    }
  }
  if (allocator_) {
    if (ring_) allocator_->Free(ring_);
    if (lengths_) allocator_->Free(lengths_);
    if (known_) allocator_->Free(known_);
  }
  ring_ = nullptr;
  lengths_ = nullptr;
  known_ = nullptr;
  known_count_ = 0;
  head_ = tail_ = -1;
  queued_ = 0;
}

void SoundInputQueue::Remember(uint8_t* buffer) {
  if (!buffer || !known_) return;
  // Buffers circulate and are pushed again and again; a second listing would make Free delete the
  // same one twice.
  for (int32_t i = 0; i < known_count_; ++i) {
    if (known_[i] == buffer) return;
  }
  if (known_count_ < count_) known_[known_count_++] = buffer;
}

void SoundInputQueue::Push(uint8_t* buffer, int32_t length) {
  if (!ring_ || !buffer || length <= 0) return;
  Remember(buffer);
  if (length > buffer_size_) length = buffer_size_;
  const bool empty = head_ == -1;
  const int32_t at = empty ? 0 : (tail_ + 1) % count_;
  // A full ring would overwrite its head: the movie never has more buffers
  // than the ring's count out at once.
  if (!empty && at == head_) return;
  ring_[at] = buffer;
  lengths_[at] = length;
  tail_ = at;
  if (empty) {
    head_ = 0;
    offset_ = 0;
  }
  queued_ += length;
}

// Gives only the unbroken run in the head buffer. Bytes in later buffers show up after Consume has
// finished this one, so a reader alternates the two calls.
void SoundInputQueue::Peek(const uint8_t** pointer, int32_t* length) const {
  *pointer = nullptr;
  *length = 0;
  if (queued_ <= 0 || head_ < 0) return;
  const int32_t in_head = lengths_[head_] - offset_;
  *pointer = ring_[head_] + offset_;
  *length = queued_ < in_head ? queued_ : in_head;
}

void SoundInputQueue::GiveBack(uint8_t* buffer) {
  if (movie_) movie_->ReturnRingBuffer(buffer, movie_->load_stream_id);
}

// May cross buffers. With 40 bytes left in the head, consuming 70 finishes it, gives it back and
// leaves offset_ at 30 in the next. A pointer from Peek must not be used once its buffer has been
// given back, as the movie may fill it again.
void SoundInputQueue::Consume(int32_t n) {
  while (n > 0 && head_ >= 0 && queued_ > 0) {
    const int32_t in_head = lengths_[head_] - offset_;
    const int32_t m = n < in_head ? n : in_head;
    offset_ += m;
    consumed_ += m;
    queued_ -= m;
    n -= m;
    if (offset_ < lengths_[head_]) break;
    offset_ = 0;
    GiveBack(PopHead());
  }
}

// Needs a queued buffer. It leaves offset_ and queued_ alone, so callers settle those: Consume
// before the call, ReturnAll through Clear afterwards.
uint8_t* SoundInputQueue::PopHead() {
  uint8_t* b = ring_[head_];
  ring_[head_] = nullptr;
  if (head_ == tail_) {
    head_ = tail_ = -1;
  } else {
    head_ = (head_ + 1) % count_;
  }
  return b;
}

void SoundInputQueue::ReturnAll() {
  while (head_ >= 0) GiveBack(PopHead());
  Clear();
}

// Drops the queued buffers without giving them back to the movie, unlike ReturnAll; they stay in
// known_ for Free. The consumed_ total also carries on, as only Init sets it to 0.
void SoundInputQueue::Clear() {
  if (ring_) {
    for (int32_t i = 0; i < count_; ++i) ring_[i] = nullptr;
  }
  head_ = tail_ = -1;
  offset_ = 0;
  queued_ = 0;
}
