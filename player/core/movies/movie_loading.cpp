// Movie data loading: receive buffers handed to the host, content sniffing,
// inflating as bytes arrive, header parsing and frame counting, and the
// collection of non-SWF data for its target.
//
// Every size that comes from outside (the announced length, the header's
// file length, a byte count the host reports) is checked against
// kMaxMovieBytes and computed in 64 bits before anything is allocated, and
// a byte count is never trusted beyond the room that was handed out.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "player/core/movies/broken_swf_movie.h"
#include "player/core/core_player.h"
#include "player/core/movies/inflate_record.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/movie_header.h"
#include "player/core/sound/sound_stream_loader.h"
#include "player/core/movies/tag_kinds.h"
#include "player/runtime/port_services.h"
#include "player/runtime/unicode_text.h"
#include "player/script/engine_context.h"

namespace {

constexpr int32_t kSniffBytes = 27;
constexpr int32_t kHeaderWithLength = 10;

bool StartsWith(const uint8_t* data, int32_t length, const char* prefix) {
  const size_t n = strlen(prefix);
  return data && length >= static_cast<int32_t>(n) && memcmp(data, prefix, n) == 0;
}

int32_t Min32(int64_t a, int64_t b) { return static_cast<int32_t>(a < b ? a : b); }

// The bytes of a movie's header up to its first tag: the 8-byte header, the
// frame rectangle (a 5-bit size n, then four n-bit fields), rate and count.
int32_t HeaderEnd(const uint8_t* data) {
  const int32_t n = data[kSwfHeaderBytes] >> 3;
  return kSwfHeaderBytes + (5 + 4 * n + 7) / 8 + 4;
}

// Bytes still to come up to the total; never negative.
int32_t Room(int32_t total, int32_t have) { return total > have ? total - have : 0; }

// The new size of a load buffer of capacity bytes that must hold needed
// bytes and slack more: at least twice the old size, so that each byte is
// copied a bounded number of times however small the deliveries, and never
// beyond the largest load nor, for a load with a bound (0: none), beyond
// what the bound lets in; -1 when the needed bytes and slack pass the
// largest load.
int64_t GrownCapacity(int64_t capacity, int64_t needed, int64_t slack, int64_t bound) {
  constexpr int64_t kMost = Movie::kMaxMovieBytes;
  if (needed < 0 || slack < 0 || needed > kMost || slack > kMost - needed) return -1;
  const int64_t least = needed + slack;
  // Both below 2^31: the double cannot overflow.
  int64_t size = capacity > 0 && capacity <= kMost ? 2 * capacity : least;
  if (bound > 0 && bound < kMost && size > bound + slack + 1) size = bound + slack + 1;
  if (size < least) size = least;
  return size < kMost ? size : kMost;
}

}  // namespace

// ---- Buffers ----

uint8_t* Movie::AllocLoadBlock(int64_t size) const {
  if (size <= 0 || size > int64_t{kMaxMovieBytes} + 1024) return nullptr;
  return static_cast<uint8_t*>(
      AllocatorNewArray(static_cast<size_t>(size), LoadAllocator(), static_cast<size_t>(size)));
}

uint8_t* Movie::PrepareReceiveBuffer(int32_t announced, int32_t* capacity) {
  *capacity = 0;
  if (PlaysReceivedData()) {
    // Queued actions, cached pools, definitions and timelines point into
    // the data: the bytes keep coming where they came so far.
    if (next_receive) {
      *capacity = TestMovieFlag(kMovieCompressed) ? kLaterReceiveCapacity
                                                  : Room(total_length, data_length);
    }
    return next_receive;
  }
  if (receive_buffer) {
    FreeBlock(receive_buffer);
    receive_buffer = nullptr;
  }
  // Headers again: the buffer that took the first bytes goes too.
  if (TestMovieFlag(kMovieOwnsNextReceive) && next_receive) FreeBlock(next_receive);
  next_receive = nullptr;
  SetMovieFlag(kMovieOwnsNextReceive, false);
  SetMovieFlag(kMovieReceiveBuffer, false);
  DestroyReceiveRing(true);
  // An announcement beyond what the player takes is refused at once.
  if (announced > kMaxMovieBytes) return nullptr;
  load_received = 0;
  if (announced > 0 && !WithinLoadBound(announced, "PrepareReceiveBuffer")) return nullptr;
  const bool streaming = (load_flags & kLoadStreamingSound) != 0;
  if (streaming) {
    receive_capacity = ReceiveRing::kBufferSize;
  } else if (announced >= 32) {
    receive_capacity = announced + 1;
  } else if (announced > 0) {
    receive_capacity = 33;
  } else {
    receive_capacity = kFirstReceiveCapacity;
  }
  receive_buffer = AllocKeptBlock(receive_capacity, "PrepareReceiveBuffer");
  if (!receive_buffer) return nullptr;
  if (streaming && !MakeReceiveRing(announced)) {
    FreeBlock(receive_buffer);
    receive_buffer = nullptr;
    return nullptr;
  }
  // One byte stays free for a terminator; a ring buffer holds MP3 bytes,
  // never text, and is handed on only once it is full.
  if (announced > 0 && !streaming) --receive_capacity;
  SetMovieFlag(kMovieReceiveBuffer, true);
  receive_bytes = 0;
  *capacity = receive_capacity;
  return receive_buffer;
}

bool Movie::MakeReceiveRing(int32_t announced) {
  Allocator* heap = HeapAllocator();
  void* block = heap ? heap->Alloc(sizeof(ReceiveRing)) : nullptr;
  if (!block) return false;
  receive_ring = static_cast<ReceiveRing*>(block);
  ReceiveRing* ring = receive_ring;
  ring->buffer_size = ReceiveRing::kBufferSize;
  ring->count = announced > ReceiveRing::kLargeAbove ? ReceiveRing::kLargeCount
                                                     : ReceiveRing::kSmallCount;
  ring->read_index = ring->write_index = 0;
  ring->filling = nullptr;
  ring->waiting_request = nullptr;
  ring->buffers = static_cast<uint8_t**>(heap->Alloc(sizeof(uint8_t*) * ring->count));
  if (!ring->buffers) {
    DestroyReceiveRing(false);
    return false;
  }
  for (int32_t i = 0; i < ring->count; ++i) ring->buffers[i] = nullptr;
  for (int32_t i = 1; i < ring->count; ++i) {
    uint8_t* b = AllocLoadBlock(ring->buffer_size);
    if (!b) {
      DestroyReceiveRing(true);
      return false;
    }
    ring->buffers[ring->write_index] = b;
    ring->write_index = (ring->write_index + 1) % ring->count;
  }
  if (!sound_loader) sound_loader = SoundStreamLoader::Create(this);
  if (!sound_loader || !sound_loader->MakeStatus(&sound_status, announced)) {
    DestroyReceiveRing(true);
    return false;
  }
  return true;
}

void Movie::DestroyReceiveRing(bool free_queued) {
  ReceiveRing* ring = receive_ring;
  if (!ring) return;
  receive_ring = nullptr;
  if (ring->buffers) {
    if (free_queued) {
      for (int32_t i = 0; i < ring->count; ++i) FreeBlock(ring->buffers[i]);
    }
    HeapAllocator()->Free(ring->buffers);
  }
  HeapAllocator()->Free(ring);
}

uint8_t* Movie::TakeRingBuffer() {
  ReceiveRing* ring = receive_ring;
  for (int32_t tries = 0; tries < ring->count; ++tries) {
    uint8_t* b = ring->buffers[ring->read_index];
    if (b) {
      ring->buffers[ring->read_index] = nullptr;
      ring->read_index = (ring->read_index + 1) % ring->count;
      return b;
    }
    ring->read_index = (ring->read_index + 1) % ring->count;
  }
  return nullptr;
}

void Movie::ReturnRingBuffer(uint8_t* buffer, int32_t stream_id) {
  ReceiveRing* ring = receive_ring;
  if (!ring || !buffer || buffer == ring->filling) return;
  ring->buffers[ring->write_index] = buffer;
  ring->write_index = (ring->write_index + 1) % ring->count;
  if (!ring->waiting_request) return;
  uint8_t* next = TakeRingBuffer();
  if (!next) return;
  ring->filling = next;
  ring->waiting_request = nullptr;
  receive_bytes = 0;
  next_receive = next;
  if (owner_player) owner_player->host().ContinueStream(stream_id, next, ring->buffer_size);
}

void Movie::ResumeRingStream(void* request) {
  ReceiveRing* ring = receive_ring;
  if (!ring || !ring->filling) return;
  if (request && ring->waiting_request == request) ring->waiting_request = nullptr;
  receive_bytes = 0;
  next_receive = ring->filling;
  if (owner_player) {
    owner_player->host().ContinueStream(load_stream_id, ring->filling, ring->buffer_size);
  }
}

void Movie::ReleaseLoadBuffers() {
  const bool had_loader = sound_loader != nullptr;
  if (sound_loader) {
    if (owner_player) owner_player->net().CancelMovieHostStream(load_request_id);
    SoundStreamLoader::Destroy(sound_loader);
    sound_loader = nullptr;
  }
  const bool freed_receive = receive_buffer != nullptr;
  if (receive_buffer) {
    FreeBlock(receive_buffer);
    receive_buffer = nullptr;
  }
  receive_capacity = 0;
  receive_bytes = 0;
  SetMovieFlag(kMovieReceiveBuffer, false);
  if (TestMovieFlag(kMovieOwnsNextReceive) && next_receive) FreeBlock(next_receive);
  next_receive = nullptr;
  SetMovieFlag(kMovieOwnsNextReceive, false);
  if (!receive_ring && data_buffer) FreeBlock(data_buffer);
  if (!receive_ring) data_buffer = nullptr;
  data_buffer_length = 0;
  data_buffer_capacity = 0;
  DestroyReceiveRing(!had_loader && freed_receive);
}

// ---- Sniffing ----

int32_t Movie::DetermineContentType(LoadRequest* request) {
  if (content_type != kContentUndecided) return content_type;
  const uint8_t* bytes = receive_buffer;
  const int32_t n = receive_bytes;
  const bool undefined_target = !CarriesData();
  if (undefined_target && !(load_flags & (kLoadStreamingSound | kLoadSoundObject))) {
    if (n < 3) return kContentMoreData;
    // The prefix tests ignore case here (unlike the host's validation).
    const bool compressed = IsCompressedSwf(bytes, static_cast<size_t>(n));
    const bool swf = compressed || IsSwfOrXml(bytes, static_cast<size_t>(n));
    if (!swf || StartsWith(bytes, n, "<?")) {
      SetMovieFlag(kMovieConfirmedSwf, false);
      return kContentUndecided;
    }
    if (n < kSniffBytes) return kContentMoreData;
    if (compressed) SetMovieFlag(kMovieCompressed, true);
    memcpy(header, bytes, 4);
    if (header_bytes < 4) header_bytes = 4;
    if (bytes[3] == 0 || bytes[3] > kMaxSwfVersion) {
      FailCorrupt();
      return kContentBadVersion;
    }
    SetContentType(&content_type, kContentSwf, request);
    SetMovieFlag(kMovieConfirmedSwf, true);
    return kContentSwf;
  }
  int32_t type;
  if (!undefined_target && data_target.GetObject()) {
    type = kContentSwf;  // the bytes are kept whole for the object
    SetMovieFlag(kMovieConfirmedSwf, false);
  } else if (load_flags & (kLoadStreamingSound | kLoadSoundObject)) {
    type = kContentSound;
  } else if ((load_flags & kLoadIntoObject) || TestMovieFlag(kMoviePolicyFileLoad)) {
    // Text for an object or the policy files: kept as it came.
    type = kContentUndecided;
  } else {
    type = IsPlainData(bytes, static_cast<size_t>(n)) ? kContentClipData : kContentUndecided;
  }
  SetContentType(&content_type, type, request);
  return type;
}

int Movie::PeekUseNetwork(const uint8_t* movie_data, int32_t length) const {
  if (url.kind() != URL::kFile) return 0;
  if (!movie_data || length < kSniffBytes) return SwfReader::kTagIncomplete;
  uint8_t flags = 0;
  const int code = PeekFirstTag(movie_data, static_cast<size_t>(length), &flags);
  if (code < 0) return code;
  return code == 69 ? (flags & 0x01) : 0;
}

// ---- The header ----

bool Movie::TakeHeader() {
  if (receive_bytes >= kHeaderWithLength) {
    memcpy(header, receive_buffer, kSwfHeaderBytes);
    header_bytes = kSwfHeaderBytes;
  } else if (header_bytes < kSwfHeaderBytes) {
    return false;
  }
  const uint32_t length = GetSwfFileLength(header);
  if (length <= 7 || length > static_cast<uint32_t>(kMaxMovieBytes)) {
    FailCorrupt();
    return false;
  }
  // A compressed movie is kept at the size its header gives.
  if (!WithinLoadBound(length, "TakeHeader")) return false;
  total_length = static_cast<int32_t>(length);
  return true;
}

int64_t Movie::LoadBound() const {
  CorePlayer* p = owner_player;
  if (!p || receive_ring || (load_flags & kLoadStreamingSound)) return 0;
  if (TestMovieFlag(kMoviePolicyFileLoad)) return p->net().PolicyFileSizeLimit();
  return FailsOnlyItsLoad() ? p->net().LoadSizeLimit() : 0;
}

bool Movie::WithinLoadBound(int64_t total, const char* where) {
  const int64_t bound = LoadBound();
  if (bound <= 0 || total <= bound) return true;
  FailTooBig(where, "has %lld bytes, over its bound of %lld", static_cast<long long>(total),
             static_cast<long long>(bound));
  return false;
}

void Movie::FailTooBig(const char* where, const char* format, ...) {
  // Logged once: the load ends with it.
  if (load_status != kLoadTooBig && PortLogEnabled(kLogError)) {
    char reason[112];
    va_list args;
    va_start(args, format);
    vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    PortLog(kLogError, "Movie::%s() the load of %s %s: it fails\n", where, url.full_text().c_str(), reason);
  }
  load_status = kLoadTooBig;
}

uint8_t* Movie::AllocKeptBlock(int64_t size, const char* where) {
  CorePlayer* p = owner_player;
  if (LoadBound() <= 0 || !p) return AllocLoadBlock(size);
  // Loads in flight together share the heap with everything else: a load
  // takes it down to the reserve for outside data and no further.
  const int64_t room = p->OutsideDataRoom(size);
  if (room >= 0 && size > room) {
    FailTooBig(where, "needs %lld bytes, more than the heap's room of %lld", static_cast<long long>(size),
               static_cast<long long>(room));
    return nullptr;
  }
  uint8_t* block = AllocLoadBlock(size);
  // Out of memory: reported as such (a network memory error, unless level
  // 0's movie is being replaced), and the load fails.
  if (!block) load_status = -2;
  return block;
}

bool Movie::InflateMore(const uint8_t* input, int32_t length) {
  uint8_t* out = const_cast<uint8_t*>(reader.data());
  const int64_t room = int64_t{total_length} + 1 - data_length;
  size_t produced = 0;
  if (!inflate || !out || room < 0 || length < 0 ||
      !inflate->Step(input, static_cast<size_t>(length), out + data_length,
                     static_cast<size_t>(room), &produced)) {
    load_status = -4;
    // A loaded movie's corrupt data fails its load alone.
    if (!FailsOnlyItsLoad()) ReportCorruptData();
    return false;
  }
  data_length += static_cast<int32_t>(produced);
  return true;
}

uint8_t* Movie::FirstBufferHeaderWait(int32_t* capacity) {
  if (load_status == -1 || load_status == kLoadTooBig) return nullptr;
  next_receive = receive_buffer + receive_bytes;
  SetMovieFlag(kMovieOwnsNextReceive, false);
  *capacity = receive_capacity - receive_bytes;
  return next_receive;
}

// The first delivery of a compressed movie: its header, the data buffer of
// the whole uncompressed size, and the first inflate.
bool Movie::StartCompressed(int32_t* capacity) {
  ApplyVersion();
  inflate = InflateRecord::Create(LoadAllocator());
  if (!inflate) {
    ReportError(EI_OutOfMemoryError);
    return false;
  }
  uint8_t* data = AllocKeptBlock(int64_t{total_length} + 2, "StartCompressed");
  if (!data) {
    InflateRecord::Destroy(inflate);
    inflate = nullptr;
    return false;
  }
  memcpy(data, header, kSwfHeaderBytes);
  reader.Rebase(data, total_length, 0);
  SetMovieFlag(kMovieOwnsData, true);
  data_length = kSwfHeaderBytes;
  if (!InflateMore(receive_buffer + kSwfHeaderBytes, receive_bytes - kSwfHeaderBytes)) {
    return false;
  }
  data[0] = 'F';  // the data is the plain form from now on
  SetMovieFlag(kMovieReceiveBuffer, false);
  reader.Attach(this, data, kSwfHeaderBytes, reader.version(), total_length, 0);
  AssignSecurityContext(PeekUseNetwork(reader.data(), data_length));
  FreeBlock(receive_buffer);
  receive_buffer = nullptr;
  receive_bytes = 0;
  next_receive = AllocLoadBlock(kLaterReceiveCapacity);
  if (!next_receive) {
    ReportError(EI_OutOfMemoryError);
    return false;
  }
  SetMovieFlag(kMovieOwnsNextReceive, true);
  *capacity = kLaterReceiveCapacity;
  return true;
}

uint8_t* Movie::TakeStreamData(LoadRequest* request, uint8_t** write_pointer, int32_t count,
                               int32_t* capacity) {
  *capacity = 0;
  if (count < 0) return nullptr;
  const bool first = TestMovieFlag(kMovieReceiveBuffer);
  // The host cannot have written more than the room it was given.
  if (first) count = Min32(count, int64_t{receive_capacity} - receive_bytes);
  load_received += count;
  if (!WithinLoadBound(load_received, "TakeStreamData")) return nullptr;
  if (first) {
    receive_bytes += count;
    const int32_t type = DetermineContentType(request);
    if (type == kContentBadVersion) return nullptr;
    if (type == kContentMoreData) {
      next_receive = receive_buffer + receive_bytes;
      SetMovieFlag(kMovieOwnsNextReceive, false);
      *capacity = 1;
      SetBytesLoaded();
      return next_receive;
    }
    // A total that earlier headers announced may not fit the buffer made
    // for the last ones: the bytes then take the unknown-size path.
    if (!receive_ring && receive_expected_total > receive_capacity) receive_expected_total = -1;
  }
  if (receive_expected_total < 1 || receive_ring) {
    return AppendLoadData(request, write_pointer, count, capacity);
  }
  if (content_type == kContentSwf && TestMovieFlag(kMovieCompressed)) {
    if (first) {
      if (!TakeHeader()) return FirstBufferHeaderWait(capacity);
      if (!StartCompressed(capacity)) return nullptr;
    } else {
      const uint8_t* input = write_pointer ? *write_pointer : next_receive;
      if (!InflateMore(input, Min32(count, kLaterReceiveCapacity))) return nullptr;
      *capacity = kLaterReceiveCapacity;
    }
    SetBytesLoaded();
    return next_receive;
  }
  if (content_type == kContentSwf) {
    if (first) {
      if (TestMovieFlag(kMovieConfirmedSwf)) {
        memcpy(header, receive_buffer, kSwfHeaderBytes);
        header_bytes = kSwfHeaderBytes;
        ApplyVersion();
        AssignSecurityContext(PeekUseNetwork(receive_buffer, receive_bytes));
      }
      // Received in place: the receive buffer becomes the data, and only
      // the data pointer owns it from now on.
      reader.Attach(this, receive_buffer, kSwfHeaderBytes, reader.version(), receive_bytes, 0);
      SetMovieFlag(kMovieOwnsData, true);
      receive_buffer = nullptr;
      data_length = receive_bytes;
      total_length = receive_expected_total;
      next_receive = const_cast<uint8_t*>(reader.data()) + data_length;
      SetMovieFlag(kMovieOwnsNextReceive, false);
      SetMovieFlag(kMovieReceiveBuffer, false);
    } else {
      count = Min32(count, Room(total_length, data_length));
      data_length += count;
      reader.Rebase(reader.data(), data_length, reader.lower_limit());
      next_receive += count;
      SetMovieFlag(kMovieOwnsNextReceive, false);
    }
    // A stream that announced fewer than 32 bytes was handed more room: what
    // it sent beyond its announcement is kept, and nothing more is taken.
    *capacity = Room(total_length, data_length);
    reader.SetOwner(this);
    SetBytesLoaded();
    return next_receive;
  }
  if (first) {
    SettleOtherContentType(request);
    data_buffer = receive_buffer;
    data_buffer_capacity = receive_capacity;
    receive_buffer = nullptr;
    data_buffer_length = receive_bytes;
    SetMovieFlag(kMovieReceiveBuffer, false);
  } else {
    count = Min32(count, int64_t{data_buffer_capacity} - data_buffer_length);
    data_buffer_length += count;
  }
  next_receive = data_buffer + data_buffer_length;
  SetMovieFlag(kMovieOwnsNextReceive, false);
  *capacity = Min32(int64_t{receive_expected_total} - data_buffer_length,
                    int64_t{data_buffer_capacity} - data_buffer_length);
  if (*capacity < 0) *capacity = 0;
  non_swf_received = data_buffer_length;
  SetBytesLoaded();
  return next_receive;
}

void Movie::SettleOtherContentType(LoadRequest* request) {
  if (content_type == kContentUndecided && !(load_flags & kLoadIntoObject) &&
      !TestMovieFlag(kMoviePolicyFileLoad)) {
    SetContentType(&content_type, kContentClipData, request);
  }
  if (content_type == kContentClipData || content_type == kContentSound ||
      content_type == kContentSoundAccepted) {
    MarkServingNonSwf();
  }
}

uint8_t* Movie::AppendLoadData(LoadRequest* request, uint8_t** write_pointer, int32_t count,
                               int32_t* capacity) {
  *capacity = 0;
  const bool first = TestMovieFlag(kMovieReceiveBuffer);
  uint8_t* p = write_pointer && *write_pointer ? *write_pointer : next_receive;
  if (first) p = receive_buffer;
  if (!p || count < 0) return nullptr;
  // The first buffer holds every byte received while the type was sniffed;
  // later ones at most the room handed out: the rest of a ring buffer (up to
  // a whole one), elsewhere 8192 bytes.
  if (first) {
    count = receive_bytes;
  } else if (!receive_ring) {
    count = Min32(count, kLaterReceiveCapacity);
  }

  if (receive_ring) {
    ReceiveRing* ring = receive_ring;
    if (first) {
      ring->filling = receive_buffer;
      receive_buffer = nullptr;
      SetMovieFlag(kMovieReceiveBuffer, false);
      // The first delivery was counted while sniffing.
      receive_bytes = Min32(receive_bytes, ring->buffer_size);
    } else {
      // The host wrote behind the bytes already in the buffer being filled
      // (where the room handed out began): the buffer itself stays.
      if (!ring->filling) return nullptr;
      receive_bytes = Min32(int64_t{receive_bytes} + count, ring->buffer_size);
    }
    if (receive_bytes >= ring->buffer_size) {
      if (sound_loader) sound_loader->QueueInput(ring->filling, receive_bytes);
      uint8_t* next = TakeRingBuffer();
      if (!next) {
        ring->filling = nullptr;
        ring->waiting_request = request;
        next_receive = nullptr;
        return nullptr;
      }
      ring->filling = next;
      receive_bytes = 0;
    }
    non_swf_received = receive_bytes;
    next_receive = ring->filling + receive_bytes;
    SetMovieFlag(kMovieOwnsNextReceive, false);
    *capacity = ring->buffer_size - receive_bytes;
    return next_receive;
  }

  if (content_type == kContentSwf && TestMovieFlag(kMovieConfirmedSwf)) {
    if (!first) return nullptr;
    if (!TakeHeader()) return FirstBufferHeaderWait(capacity);
    // Now the size is known: the bytes so far go into a buffer of the whole
    // size and take the known-size path.
    receive_expected_total = total_length;
    uint8_t* whole = AllocKeptBlock(int64_t{total_length} + 2, "AppendLoadData");
    if (!whole) {
      if (load_status != kLoadTooBig) ReportError(EI_OutOfMemoryError);
      return nullptr;
    }
    const int32_t kept = Min32(receive_bytes, total_length);
    memcpy(whole, receive_buffer, static_cast<size_t>(kept));
    FreeBlock(receive_buffer);
    receive_buffer = whole;
    receive_capacity = total_length;
    receive_bytes = 0;
    uint8_t* written = whole;
    return TakeStreamData(request, &written, kept, capacity);
  }

  uint8_t* stored = nullptr;
  if (content_type == kContentSwf) {
    // Bytes for a script object: the data grows as they come.
    const int64_t needed = int64_t{data_length} + count;
    if (needed > total_length) {
      const int64_t size = GrownCapacity(total_length, needed, kObjectDataSlack, LoadBound());
      uint8_t* grown = size > 0 ? AllocKeptBlock(size, "AppendLoadData") : nullptr;
      if (!grown) {
        if (load_status != kLoadTooBig) load_status = -2;
        return nullptr;
      }
      const uint8_t* old = reader.data();
      if (old && data_length > 0) memcpy(grown, old, static_cast<size_t>(data_length));
      if (old && TestMovieFlag(kMovieOwnsData)) FreeBlock(const_cast<uint8_t*>(old));
      total_length = static_cast<int32_t>(size);
      reader.Rebase(grown, total_length, reader.lower_limit());
      SetMovieFlag(kMovieOwnsData, true);
    }
    uint8_t* data = const_cast<uint8_t*>(reader.data());
    stored = data + data_length;
    memmove(stored, p, static_cast<size_t>(count));
    data_length += count;
    SetBytesLoaded();
  } else {
    if (first) SettleOtherContentType(request);
    if (!data_buffer) {
      const int64_t size = count > kDataBufferStart ? count : kDataBufferStart;
      data_buffer = AllocKeptBlock(size, "AppendLoadData");
      if (!data_buffer) {
        if (load_status != kLoadTooBig) ReportError(EI_OutOfMemoryError);
        return nullptr;
      }
      data_buffer_capacity = static_cast<int32_t>(size);
      data_buffer_length = 0;
    } else if (int64_t{data_buffer_length} + count > data_buffer_capacity) {
      const int64_t size =
          GrownCapacity(data_buffer_capacity, int64_t{data_buffer_length} + count, 0, LoadBound());
      uint8_t* grown = size > 0 ? AllocKeptBlock(size, "AppendLoadData") : nullptr;
      if (!grown) {
        if (load_status != kLoadTooBig) ReportError(EI_OutOfMemoryError);
        return nullptr;
      }
      memcpy(grown, data_buffer, static_cast<size_t>(data_buffer_length));
      FreeBlock(data_buffer);
      data_buffer = grown;
      data_buffer_capacity = static_cast<int32_t>(size);
    }
    stored = data_buffer + data_buffer_length;
    memcpy(stored, p, static_cast<size_t>(count));
    data_buffer_length += count;
    non_swf_received = data_buffer_length;
  }
  if (first) {
    // The first receive buffer goes on as the movie's separate buffer.
    receive_buffer = nullptr;
    SetMovieFlag(kMovieReceiveBuffer, false);
  }
  next_receive = p;
  SetMovieFlag(kMovieOwnsNextReceive, true);
  *capacity = kLaterReceiveCapacity;
  if (write_pointer) *write_pointer = stored;
  return p;
}

// ---- Header parsing and frame counting ----

void Movie::ProcessHeader() {
  const uint8_t* data = reader.data();
  if (!data) return;
  // A long frame rectangle leaves the rate and count beyond byte 21.
  const bool header_whole = data_length > kSwfHeaderBytes && data_length >= HeaderEnd(data);
  if (!TestMovieFlag(kMovieHeaderChecked) && data_length > 20 && header_whole &&
      content_type == kContentSwf && TestMovieFlag(kMovieConfirmedSwf)) {
    if (!CheckMovieHeader(data + kSwfHeaderBytes, static_cast<size_t>(data_length - kSwfHeaderBytes))) {
      FailCorrupt();
    }
    SetMovieFlag(kMovieHeaderChecked, true);
  }
  if (!TestMovieFlag(kMovieHeaderParsed)) {
    if (data_length < 21 || !header_whole) return;
    SwfReader r;
    r.Attach(nullptr, data, kSwfHeaderBytes, swf_version, data_length, 0);
    r.ReadRect(&frame_rect);
    frame_rate = static_cast<int32_t>(r.ReadU16()) << 8;
    const int32_t interval = frame_rate == 0 ? 1 : 65536000 / frame_rate;
    const bool changed = interval != frame_interval;
    frame_interval = interval;
    frame_count = r.ReadU16();
    first_tag_position = r.Position();
    scan_position = r.Position();
    reader.Seek(r.Position());
    current_frame = -1;
    frame_label = nullptr;
    SetMovieFlag(kMovieHeaderParsed, true);
    if (IsLevelZero()) {
      if (changed) owner_player->host().SetFrameInterval(frame_interval);
      int32_t width = 0, height = 0;
      if (GetFrameSizePixels(&width, &height)) owner_player->OnRootMovieSize(width, height);
    }
  }
  if (data_length >= total_length) {
    frames_loaded = kAllFramesLoaded;
    return;
  }
  // A movie that met corrupt data counts no more frames.
  if (DataCorrupt()) return;
  SwfReader scan;
  scan.Attach(this, data, scan_position, GetSwfVersion(), total_length, 0);
  for (;;) {
    // A malformed tag ends the count; the reader reported it to this movie
    // (level 0's stops the player, any other fails alone, its load with it).
    const int code = scan.NextTag(data_length);
    if (code < 0) break;
    scan_position = scan.tag_end();
    scan.SkipToTagEnd();
    if (code == kTagShowFrame) {
      ++frames_loaded;
      clip_actions.Fire(kClipFlagData, 0, 0, false, nullptr);
    }
    if (code == 0) break;
  }
}

// ---- Whole movies in memory ----

bool Movie::LoadFromMemory(uint8_t* data, int32_t length, int mode) {
  const bool adopt = mode == kLoadAdopt;
  if (!data || length < 0 || ValidateSwf(data, static_cast<size_t>(length), nullptr, 0) == 0) {
    if (adopt && data) FreeBlock(data);
    FailCorrupt();
    return false;
  }
  const uint32_t file_length = GetSwfFileLength(data);
  if (file_length > static_cast<uint32_t>(kMaxMovieBytes)) {
    if (adopt) FreeBlock(data);
    FailCorrupt();
    return false;
  }
  SetMovieFlag(kMovieConfirmedSwf, true);
  const bool compressed = data[0] == 'C';
  SetMovieFlag(kMovieCompressed, compressed);
  content_type = kContentSwf;
  total_length = static_cast<int32_t>(file_length);
  memcpy(header, data, kSwfHeaderBytes);
  header_bytes = kSwfHeaderBytes;

  if (compressed) {
    inflate = InflateRecord::Create(LoadAllocator());
    if (!inflate) {
      if (adopt) FreeBlock(data);
      ReportError(EI_OutOfMemoryError);
      return false;
    }
    uint8_t* whole = AllocLoadBlock(int64_t{total_length} + 2);
    if (!whole) {
      InflateRecord::Destroy(inflate);
      inflate = nullptr;
      if (adopt) FreeBlock(data);
      load_status = -2;
      ReportError(EI_OutOfMemoryError);
      return false;
    }
    memcpy(whole, header, kSwfHeaderBytes);
    reader.Rebase(whole, total_length, 0);
    SetMovieFlag(kMovieOwnsData, true);
    data_length = kSwfHeaderBytes;
    const bool inflated = InflateMore(data + kSwfHeaderBytes, length - kSwfHeaderBytes);
    InflateRecord::Destroy(inflate);
    inflate = nullptr;
    if (adopt) FreeBlock(data);
    if (!inflated) return false;
    whole[0] = 'F';
    if (ValidateSwf(whole, static_cast<size_t>(data_length), nullptr, 0) == 0) {
      load_status = -4;
      // As InflateMore: a loaded movie fails by its status.
      if (!FailsOnlyItsLoad()) ReportCorruptData();
      return false;
    }
    whole[data_length] = 0;
  } else if (mode == kLoadShare) {
    reader.Rebase(data, total_length, 0);
    SetMovieFlag(kMovieOwnsData, false);
    data_length = total_length;
  } else if (adopt) {
    reader.Rebase(data, total_length, 0);
    SetMovieFlag(kMovieOwnsData, true);
    data_length = total_length;
  } else {
    uint8_t* copy = AllocLoadBlock(int64_t{total_length} + 1);
    if (!copy) {
      load_status = -2;
      ReportError(EI_OutOfMemoryError);
      return false;
    }
    memcpy(copy, data, static_cast<size_t>(total_length));
    copy[total_length] = 0;
    reader.Rebase(copy, total_length, 0);
    SetMovieFlag(kMovieOwnsData, true);
    data_length = total_length;
  }
  reader.Attach(this, reader.data(), kSwfHeaderBytes, reader.version(), total_length, 0);
  const int use_network = PeekUseNetwork(reader.data(), data_length);

  if (header[3] == 9 && GetScriptVersion(reader.data(), static_cast<size_t>(data_length)) == 3) {
    ReplaceWithBrokenMovie();
  }
  AssignSecurityContext(use_network);
  ApplyVersion();
  SetBytesLoaded();
  ProcessHeader();
  return true;
}

// ActionScript 3 content never runs: the built-in movie takes its place and
// the host hears of it.
void Movie::ReplaceWithBrokenMovie() {
  uint8_t* copy = AllocLoadBlock(static_cast<int64_t>(kBrokenSwfMovieSize) + 1);
  if (!copy) {
    load_status = -2;
    ReportError(EI_OutOfMemoryError);
    return;
  }
  memcpy(copy, kBrokenSwfMovie, kBrokenSwfMovieSize);
  copy[kBrokenSwfMovieSize] = 0;
  if (TestMovieFlag(kMovieOwnsData) && reader.data()) FreeBlock(const_cast<uint8_t*>(reader.data()));
  SetMovieFlag(kMovieOwnsData, true);
  SetMovieFlag(kMovieCompressed, false);
  total_length = data_length = static_cast<int32_t>(kBrokenSwfMovieSize);
  reader.Rebase(copy, total_length, reader.lower_limit());
  memcpy(header, copy, kSwfHeaderBytes);
  ReportError(EI_ActionScript3Error);
}

void Movie::StartFromHeaderBytes(const uint8_t* data) {
  if (!data) return;
  if (header_bytes < kSwfHeaderBytes) {
    memcpy(header + header_bytes, data + header_bytes,
           static_cast<size_t>(kSwfHeaderBytes - header_bytes));
  }
  swf_version = header[3];
  SetMovieFlag(kMovieCaseSensitive, swf_version > 6);
  const uint32_t length = GetSwfFileLength(header);
  total_length = length > static_cast<uint32_t>(kMaxMovieBytes) ? 0 : static_cast<int32_t>(length);
  data_length = total_length;
  reader.Attach(this, data, kSwfHeaderBytes, reader.version(), total_length, 0);
  SetMovieFlag(kMovieOwnsData, false);
  ProcessHeader();
  header_bytes = 0;
}

bool Movie::SetData(const uint8_t* data, int32_t length) {
  if (data_buffer) {
    FreeBlock(data_buffer);
    data_buffer = nullptr;
    data_buffer_length = data_buffer_capacity = 0;
  }
  total_length = length;
  if (!data || length < kSwfHeaderBytes) {
    reader.Rebase(nullptr, length, reader.lower_limit());
    load_status = -2;
    return false;
  }
  reader.Rebase(data, length, reader.lower_limit());
  memcpy(header, data, kSwfHeaderBytes);
  header_bytes = kSwfHeaderBytes;
  data_length = length;
  reader.Seek(kSwfHeaderBytes);
  return true;
}

// ---- Progress and text of data loads ----

void Movie::SetBytesLoaded() {
  AsObject* target = data_target.GetObject();
  if (!target) return;
  target->SetNumberProperty("_bytesLoaded", FixedNumber(int64_t{data_length}), 0, 0);
}

void Movie::SetBytesTotal(int32_t n) {
  AsObject* target = data_target.GetObject();
  if (!target) return;
  target->SetNumberProperty("_bytesTotal", FixedNumber(int64_t{n < 0 ? 0 : n}), 0, 0);
}

char* Movie::GetLoadedText(bool url_decode) {
  const uint8_t* data = reader.data();
  if (!data || data_length <= 0 || !context) return nullptr;
  Allocator* a = context->SmallObjectAllocator();
  // A terminated copy: the byte-order test and the UTF-16 decoding read
  // whole units past an odd length.
  uint8_t* copy = static_cast<uint8_t*>(a->Alloc(static_cast<size_t>(data_length) + 4));
  if (!copy) return nullptr;
  memcpy(copy, data, static_cast<size_t>(data_length));
  memset(copy + data_length, 0, 4);
  CorePlayer* p = owner_player;
  char* text = nullptr;
  const int mark = DetectUnicodeBOM(copy);
  if (mark == kEncodingUTF16BE || mark == kEncodingUTF16LE) {
    text = TextToUTF8(a, p, copy + 2, mark);
  } else if (p && p->UseCodepage() && mark != kEncodingUTF8) {
    p->MarkCodePageUsed();
    text = url_decode ? p->net().DecodeLoadedVariables(a, reinterpret_cast<const char*>(copy))
                      : TextToUTF8(a, p, copy, kEncodingCodePage);
  } else {
    // UTF-8 is the text as it came: the copy is the text, without its mark
    // (a second copy of a megabyte would only cost the heap).
    if (mark == kEncodingUTF8) memmove(copy, copy + 3, static_cast<size_t>(data_length) + 1);
    return reinterpret_cast<char*>(copy);
  }
  a->Free(copy);
  return text;
}
