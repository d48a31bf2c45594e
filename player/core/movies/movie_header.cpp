#include "player/core/movies/movie_header.h"

#include <climits>
#include <cstring>

#include "player/core/movies/inflate_record.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/tag_kinds.h"
#include "player/runtime/arena_allocator.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/int_rect.h"
#include "player/script/swf_reader.h"

namespace {


int32_t ClampLength(size_t length) {
  return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
}

bool HasPrefixIgnoringCase(const uint8_t* data, size_t length, const char* prefix) {
  const size_t n = strlen(prefix);
  if (!data || length < n) return false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(prefix[i])) return false;
  }
  return true;
}

// Inflates the start of a compressed body inside a pool made in the scratch
// area and hands what came out to judge (inflated bytes, their count),
// whose answer is the result: -1 when the pool, inflater or buffer cannot
// be had, 0 when the inflate fails or gives too few bytes for a header.
// The pool lives only in the scratch area and is gone on return.
template <typename Judge>
int JudgeInflatedStart(const uint8_t* data, size_t length, void* scratch, size_t scratch_length,
                       Judge judge) {
  constexpr size_t kInput = 512;
  constexpr size_t kOutput = 1024;
  constexpr size_t kMinimumOutput = 30;
  if (length < static_cast<size_t>(kSwfHeaderBytes)) return 0;
  ArenaHeap* heap = ArenaHeap::Create(scratch, scratch_length);
  if (!heap) return -1;
  ArenaMarksRelease release(heap);
  ArenaAllocator allocator(heap);
  InflateRecord* record = InflateRecord::Create(&allocator);
  uint8_t* output = static_cast<uint8_t*>(allocator.Alloc(kOutput));
  int result = -1;
  if (record && output) {
    const size_t input = length - kSwfHeaderBytes < kInput ? length - kSwfHeaderBytes : kInput;
    size_t produced = 0;
    result = record->Step(data + kSwfHeaderBytes, input, output, kOutput, &produced) &&
                     produced >= kMinimumOutput
                 ? judge(output, produced)
                 : 0;
  }
  allocator.Free(output);
  InflateRecord::Destroy(record);
  return result;
}

// The frame rectangle, rate and count after the 8-byte header, read within
// the length bytes given: 1, or 0 when they do not lie wholly within them.
int ReadFactsAt(const uint8_t* body, size_t length, SwfFacts* facts) {
  SwfReader reader;
  reader.Attach(nullptr, body, 0, -1, ClampLength(length), 0);
  IntRect frame;
  reader.ReadRect(&frame);
  reader.ReadU16();  // frame rate
  const uint16_t count = reader.ReadU16();
  if (!reader.Ok()) return 0;
  facts->frame = frame;
  facts->frame_count = count;
  return 1;
}

}  // namespace

bool CheckMovieHeader(const uint8_t* data, size_t length) {
  if (!data) return false;
  // The reader treats bytes past its upper limit as 0, so a header cut short
  // by the buffer is judged on what is there.
  SwfReader reader;
  reader.Attach(nullptr, data, 0, -1, ClampLength(length), 0);
  IntRect frame;
  reader.ReadRect(&frame);
  const uint32_t rate = reader.ReadU16();
  const uint32_t count = reader.ReadU16();
  return rate >= 2 && rate <= kMaxFrameRate88 && count != 0;
}

uint32_t GetSwfFileLength(const uint8_t* header) {
  if (!header) return 0;
  return header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
}

int ValidateSwf(const uint8_t* data, size_t length, void* scratch, size_t scratch_length) {
  if (!data || length < static_cast<size_t>(kSwfHeaderBytes)) return 0;
  const bool plain = memcmp(data, "FWS", 3) == 0;
  const bool compressed = memcmp(data, "CWS", 3) == 0;
  if (!plain && !compressed) return 0;
  if (data[3] == 0 || data[3] > kMaxSwfVersion) return 0;
  const int32_t file_length = static_cast<int32_t>(GetSwfFileLength(data));
  if (file_length <= 7) return 0;
  if (plain && length != static_cast<uint32_t>(file_length)) return 0;
  if (file_length <= 20) return 0;
  if (plain) return CheckMovieHeader(data + kSwfHeaderBytes, length - kSwfHeaderBytes) ? 1 : 0;
  if (!scratch || scratch_length == 0) return 1;
  return JudgeInflatedStart(data, length, scratch, scratch_length,
                            [](const uint8_t* body, size_t produced) {
                              return CheckMovieHeader(body, produced) ? 1 : 0;
                            });
}

int ReadSwfFacts(const uint8_t* data, size_t length, void* scratch, size_t scratch_length,
                 SwfFacts* facts) {
  if (!data || !facts || length < static_cast<size_t>(kSwfHeaderBytes)) return 0;
  const bool plain = data[0] == 'F';
  if ((!plain && data[0] != 'C') || data[1] != 'W' || data[2] != 'S') return 0;
  // The host sees the version byte also when the movie is refused for it.
  facts->version = data[3];
  if (data[3] == 0 || data[3] > kMaxSwfVersion) return 0;
  if (GetSwfFileLength(data) < 21) return 0;
  if (plain) return ReadFactsAt(data + kSwfHeaderBytes, length - kSwfHeaderBytes, facts);
  return JudgeInflatedStart(data, length, scratch, scratch_length,
                            [facts](const uint8_t* body, size_t produced) {
                              return ReadFactsAt(body, produced, facts);
                            });
}

namespace {

// 1 when the bytes begin with the signature, 0 when they cannot, -1 when
// they are a start of it too short to tell.
int MatchSignature(const uint8_t* data, size_t length, const uint8_t* signature, size_t signature_length,
                   bool ignore_case) {
  const size_t n = length < signature_length ? length : signature_length;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (ignore_case && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != signature[i]) return 0;
  }
  return n == signature_length ? 1 : -1;
}

// The pictures the player loads into levels: a JPEG's start-of-image
// marker and the marker after it, the PNG and GIF signatures.
int MatchPicture(const uint8_t* data, size_t length) {
  static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const uint8_t kGif87[] = {'G', 'I', 'F', '8', '7', 'a'};
  static const uint8_t kGif89[] = {'G', 'I', 'F', '8', '9', 'a'};
  struct Signature {
    const uint8_t* bytes;
    size_t length;
  };
  const Signature signatures[] = {
      {kJpeg, sizeof kJpeg}, {kPng, sizeof kPng}, {kGif87, sizeof kGif87}, {kGif89, sizeof kGif89}};
  int result = 0;
  for (const Signature& s : signatures) {
    const int match = MatchSignature(data, length, s.bytes, s.length, false);
    if (match == 1) return 1;
    if (match < 0) result = -1;
  }
  return result;
}

// The verdict on a movie's frame header and first tag, given the bytes of
// the plain file from its start (the 8-byte header, then the body) that
// are known: whole when no more will come. A movie of SWF 9 on whose first
// tag is FileAttributes with the ActionScript 3 bit is stopped at once.
LevelContent JudgeMovieStart(const uint8_t* file, size_t known, uint32_t file_length, bool whole) {
  const size_t body = known - kSwfHeaderBytes;
  if (body < 1) return whole ? LevelContent::kNothing : LevelContent::kUndecided;
  const size_t n = file[kSwfHeaderBytes] >> 3;
  const size_t header_end = kSwfHeaderBytes + (5 + 4 * n + 7) / 8 + 4;
  if (header_end > file_length) return LevelContent::kNothing;
  if (known < header_end) return whole ? LevelContent::kNothing : LevelContent::kUndecided;
  if (!CheckMovieHeader(file + kSwfHeaderBytes, header_end - kSwfHeaderBytes)) return LevelContent::kNothing;
  if (file[3] < 9 || header_end == file_length) return LevelContent::kMovie;
  // The first tag's code, and with a FileAttributes tag its first flags.
  size_t at = header_end;
  if (known < at + 2) return whole ? LevelContent::kMovie : LevelContent::kUndecided;
  const uint32_t word = file[at] | file[at + 1] << 8;
  if ((word >> 6) != kTagFileAttributes) return LevelContent::kMovie;
  at += (word & 63) == 63 ? 6 : 2;
  if (known < at + 1) return whole ? LevelContent::kMovie : LevelContent::kUndecided;
  return (file[at] & 0x08) ? LevelContent::kScript3Movie : LevelContent::kMovie;
}

}  // namespace

LevelContent JudgeLevelContent(const uint8_t* data, size_t length, bool whole) {
  if (!data) return LevelContent::kNothing;
  if (length > kLevelContentBytes) length = kLevelContentBytes;
  // Nothing more will be looked at.
  const bool last = whole || length == kLevelContentBytes;
  const LevelContent wait = last ? LevelContent::kNothing : LevelContent::kUndecided;
  const int picture = MatchPicture(data, length);
  if (picture == 1) return LevelContent::kPicture;
  static const uint8_t kPlain[] = {'F', 'W', 'S'};
  static const uint8_t kCompressed[] = {'C', 'W', 'S'};
  const int plain = MatchSignature(data, length, kPlain, sizeof kPlain, true);
  const int compressed = MatchSignature(data, length, kCompressed, sizeof kCompressed, true);
  if (plain == 0 && compressed == 0) return picture < 0 ? wait : LevelContent::kNothing;
  if (length < static_cast<size_t>(kSwfHeaderBytes)) return wait;
  const uint32_t file_length = GetSwfFileLength(data);
  if (data[3] == 0 || data[3] > kMaxSwfVersion || file_length < 21 ||
      file_length > static_cast<uint32_t>(Movie::kMaxMovieBytes)) {
    return LevelContent::kNothing;
  }
  if (plain == 1) {
    const LevelContent verdict = JudgeMovieStart(data, length, file_length, whole || length >= file_length);
    return verdict == LevelContent::kUndecided ? wait : verdict;
  }
  // A compressed movie: its frame header and first tag lie in the first
  // inflated bytes, behind the 8-byte header that is not compressed.
  uint8_t file[kSwfHeaderBytes + 48];
  memcpy(file, data, kSwfHeaderBytes);
  InflateStream stream;
  if (!stream.Init()) return LevelContent::kNothing;
  stream.SetInput(data + kSwfHeaderBytes);
  stream.SetInputLength(static_cast<uint32_t>(length - kSwfHeaderBytes));
  stream.SetOutput(file + kSwfHeaderBytes);
  stream.SetOutputLength(sizeof file - kSwfHeaderBytes);
  const int result = stream.Inflate();
  if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return LevelContent::kNothing;
  const size_t known = kSwfHeaderBytes + static_cast<size_t>(stream.GetTotalOut());
  const bool ended = result == Z_STREAM_END || stream.GetOutputLength() == 0;
  const LevelContent verdict = JudgeMovieStart(file, known, file_length, ended || known >= file_length);
  return verdict == LevelContent::kUndecided ? wait : verdict;
}

bool IsCompressedSwf(const uint8_t* data, size_t length) {
  return HasPrefixIgnoringCase(data, length, "CWS");
}

bool IsSwfOrXml(const uint8_t* data, size_t length) {
  return HasPrefixIgnoringCase(data, length, "FWS") || HasPrefixIgnoringCase(data, length, "<?");
}

bool IsPlainData(const uint8_t* data, size_t length) {
  return data && length >= 4 && !IsCompressedSwf(data, length) && !IsSwfOrXml(data, length);
}

int GetSwfVersionByte(const uint8_t* data, size_t length) {
  return data && length >= 4 ? data[3] : 0;
}

int PeekFirstTag(const uint8_t* data, size_t length, uint8_t* first_body_byte) {
  if (first_body_byte) *first_body_byte = 0;
  if (!data || length < static_cast<size_t>(kSwfHeaderBytes)) return SwfReader::kTagIncomplete;
  const int32_t after_header = ClampLength(length - kSwfHeaderBytes);
  SwfReader reader;
  reader.Attach(nullptr, data + kSwfHeaderBytes, 0, data[3], after_header, 0);
  IntRect frame;
  reader.ReadRect(&frame);
  reader.Skip(4);
  const int code = reader.NextTag(after_header);
  // A body of 0 bytes reads as 0 (the reader's limit is the data's end).
  if (code >= 0 && first_body_byte) *first_body_byte = reader.Position() < reader.tag_end() ? reader.ReadU8() : 0;
  return code;
}

int GetScriptVersion(const uint8_t* data, size_t length) {
  uint8_t flags = 0;
  return PeekFirstTag(data, length, &flags) == kTagFileAttributes && (flags & 0x08) ? 3 : 2;
}

namespace {

constexpr int kTagMetadata = 77;
constexpr uint8_t kHasMetadata = 0x10;

// Where the Metadata body lies in the data after the header.
struct MetadataPlace {
  int64_t body;    // offset of the body
  uint32_t bytes;  // its length
};

// 1 found (the header of the Metadata tag; its body may still be cut), 0 no
// metadata, -1 the bytes end before the Metadata tag header.
int FindMetadata(const uint8_t* body, size_t produced, MetadataPlace* place) {
  const int32_t available = ClampLength(produced);
  SwfReader reader;
  reader.Attach(nullptr, body, 0, -1, available, 0);
  IntRect frame;
  reader.ReadRect(&frame);
  reader.Skip(4);
  const int code = reader.NextTag(available);
  if (code == SwfReader::kTagIncomplete) return -1;
  if (code != kTagFileAttributes || reader.tag_end() - reader.Position() < 4) return 0;
  if (!(reader.ReadU8() & kHasMetadata)) return 0;
  reader.Skip(3);
  // The Metadata header is read without asking for its whole body.
  if (int64_t{reader.Position()} + 2 > available) return -1;
  const uint16_t word = reader.ReadU16();
  if ((word >> 6) != kTagMetadata) return 0;
  uint32_t bytes = word & 63;
  if (bytes == 63) {
    if (int64_t{reader.Position()} + 4 > available) return -1;
    bytes = reader.ReadU32();
  }
  place->body = reader.Position();
  place->bytes = bytes;
  return 1;
}

// Copies the body into a new host text.
int HandOutMetadata(const uint8_t* body, const MetadataPlace& place, SwfMetadataResult* result) {
  const SwfMetadataAllocator* a = result->allocator;
  char* text = static_cast<char*>(a->allocate(a->context, size_t{place.bytes} + 1));
  if (!text) return -1;
  memcpy(text, body + place.body, place.bytes);
  text[place.bytes] = 0;
  result->text = text;
  result->length = place.bytes;
  return 1;
}

class HostBlock {
 public:
  HostBlock(const SwfMetadataAllocator* a, size_t size)
      : a_(a), block_(static_cast<uint8_t*>(a->allocate(a->context, size))) {}
  ~HostBlock() {
    if (block_) a_->free(a_->context, block_);
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  uint8_t* get() const { return block_; }

 private:
  const SwfMetadataAllocator* a_;
  uint8_t* block_;
};

int CompressedMetadata(const uint8_t* data, size_t length, SwfMetadataResult* result) {
  constexpr size_t kScratch = 61180;
  constexpr size_t kFirstOutput = 2048;
  constexpr size_t kFirstInput = 1024;
  // Room in front of the Metadata body: the largest RECT, rate and count,
  // FileAttributes and a long Metadata header.
  constexpr size_t kLead = 34;
  const SwfMetadataAllocator* a = result->allocator;
  if (!a->free) return -1;  // temporaries could not go back
  HostBlock scratch(a, kScratch);
  if (!scratch.get()) return 0;
  ArenaHeap* heap = ArenaHeap::Create(scratch.get(), kScratch);
  if (!heap) return 0;
  ArenaMarksRelease release(heap);
  ArenaAllocator allocator(heap);
  InflateRecord* record = InflateRecord::Create(&allocator);
  uint8_t* output = static_cast<uint8_t*>(allocator.Alloc(kFirstOutput));
  if (!record || !output) {
    allocator.Free(output);
    InflateRecord::Destroy(record);
    return 0;
  }
  const uint8_t* input = data + kSwfHeaderBytes;
  const size_t input_length = length - kSwfHeaderBytes;
  size_t taken = input_length < kFirstInput ? input_length : kFirstInput;
  size_t produced = 0;
  int found = record->Step(input, taken, output, kFirstOutput, &produced) ? 0 : -2;
  MetadataPlace place = {0, 0};
  if (found == 0) found = FindMetadata(output, produced, &place);
  int status = found < 0 ? (found == -2 ? 0 : -1) : found;
  if (found == 1 && place.body + place.bytes <= static_cast<int64_t>(produced)) {
    status = HandOutMetadata(output, place, result);
  } else if (found == 1) {
    allocator.Free(output);
    output = nullptr;
    // The declared size is untrusted: it cannot exceed the movie's own
    // length field, and a sane bound.
    if (place.bytes > kMaxMetadataBytes || place.bytes > GetSwfFileLength(data)) {
      status = -1;
    } else {
      const size_t size = size_t{place.bytes} + kLead;
      HostBlock second(a, size);
      if (!second.get()) {
        status = -1;
      } else {
        // Everything produced so far goes in front; the rest of the input
        // fills the buffer (zlib stops when it is full).
        InflateRecord* again = InflateRecord::Create(&allocator);
        size_t got = 0;
        if (!again || !again->Step(input, input_length, second.get(), size, &got)) {
          status = again ? 0 : -1;
        } else if (FindMetadata(second.get(), got, &place) == 1 &&
                   place.body + place.bytes <= static_cast<int64_t>(got)) {
          status = HandOutMetadata(second.get(), place, result);
        } else {
          status = -1;
        }
        InflateRecord::Destroy(again);
      }
    }
  }
  allocator.Free(output);
  InflateRecord::Destroy(record);
  return status;
}

}  // namespace

int GetSwfMetadata(const uint8_t* data, size_t length, SwfMetadataResult* result) {
  if (!result) return -1;
  result->text = nullptr;
  result->length = 0;
  if (!data || length < 3) return 0;
  const bool plain = memcmp(data, "FWS", 3) == 0;
  const bool compressed = memcmp(data, "CWS", 3) == 0;
  if ((!plain && !compressed) || length <= 32 || GetSwfFileLength(data) <= 32) return 0;
  if (!result->allocator || !result->allocator->allocate) return -1;
  if (compressed) return CompressedMetadata(data, length, result);
  if (length != GetSwfFileLength(data)) return 0;
  const uint8_t* body = data + kSwfHeaderBytes;
  const size_t available = length - kSwfHeaderBytes;
  MetadataPlace place = {0, 0};
  if (FindMetadata(body, available, &place) != 1) return 0;
  // A whole file whose Metadata body runs past its end is corrupt.
  if (place.body + place.bytes > static_cast<int64_t>(available)) return 0;
  return HandOutMetadata(body, place, result);
}
