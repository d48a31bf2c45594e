/*
 * Judges from its first bytes whether a buffer starts like a movie, and what kind of data it is.
 * ValidateSwf checks the fixed file header, then has CheckMovieHeader judge the frame size, rate
 * and count behind it, directly for a plain file and after inflating a short sample for a
 * compressed one. The other functions look at the signature, the version byte or the first tag.
 */
#include "player/core/movie_header.h"

#include <climits>
#include <cstring>

#include "player/core/inflate_record.h"
#include "player/core/swf_reader.h"
#include "player/runtime/arena_allocator.h"
#include "player/runtime/arena_heap.h"
#include "player/runtime/int_rect.h"

namespace {

constexpr int kTagFileAttributes = 69;

int32_t ClampLength(size_t length) {
  return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
}

// Only the data is folded to upper case, so the prefix must be given in upper case.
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
// area and checks the header found there.
int ValidateCompressedBody(const uint8_t* data, size_t length, void* scratch,
                           size_t scratch_length) {
  constexpr size_t kInput = 512;
  constexpr size_t kOutput = 1024;
  constexpr size_t kMinimumOutput = 30;
  ArenaHeap* heap = ArenaHeap::Create(scratch, scratch_length);
  if (!heap) return -1;
  ArenaAllocator allocator(heap);
  InflateRecord* record = InflateRecord::Create(&allocator);
  uint8_t* output = static_cast<uint8_t*>(allocator.Alloc(kOutput));
  int result = -1;
  if (record && output) {
    // At most 512 bytes are inflated. The subtraction needs length to be at least kSwfHeaderBytes,
    // which ValidateSwf has checked.
    const size_t input = length - kSwfHeaderBytes < kInput ? length - kSwfHeaderBytes : kInput;
    size_t produced = 0;
    // Gives 1 or 0 for a judged header; -1 remains when the record or the output block could not
    // be made.
    result = record->Step(data + kSwfHeaderBytes, input, output, kOutput, &produced) &&
                     produced >= kMinimumOutput && CheckMovieHeader(output, produced)
                 ? 1
                 : 0;
  }
  allocator.Free(output);
  InflateRecord::Destroy(record);
  return result;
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
  // The rate is 8.8 fixed point, so the lowest accepted value, 2, is 2/256 of a frame per second.
  return rate >= 2 && rate <= kMaxFrameRate88 && count != 0;
}

uint32_t GetSwfFileLength(const uint8_t* header) {
  if (!header) return 0;
  // Little-endian: bytes 10 02 00 00 (hex) give 528. The top byte is cast first so that its shift
  // cannot reach a sign bit.
  return header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
}

int ValidateSwf(const uint8_t* data, size_t length, void* scratch, size_t scratch_length) {
  if (!data || length < static_cast<size_t>(kSwfHeaderBytes)) return 0;
  const bool plain = memcmp(data, "FWS", 3) == 0;
  const bool compressed = memcmp(data, "CWS", 3) == 0;
  if (!plain && !compressed) return 0;
  if (data[3] == 0 || data[3] > kMaxSwfVersion) return 0;
  // A stored length of 2^31 or more turns negative here and fails the next test.
  const int32_t file_length = static_cast<int32_t>(GetSwfFileLength(data));
  if (file_length <= 7) return 0;
  // Only a plain file can be compared: a compressed file's header holds the length after
  // inflating.
  if (plain && length != static_cast<uint32_t>(file_length)) return 0;
  if (file_length <= 20) return 0;
  if (plain) return CheckMovieHeader(data + kSwfHeaderBytes, length - kSwfHeaderBytes) ? 1 : 0;
  // Without a scratch area the body cannot be inflated, so the file header alone decides.
  if (!scratch || scratch_length == 0) return 1;
  return ValidateCompressedBody(data, length, scratch, scratch_length);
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
  if (code >= 0 && first_body_byte) *first_body_byte = reader.position < reader.tag_end ? reader.ReadU8() : 0;
  return code;
}

// The body is read as it stands, so compressed data must be inflated first. Without a readable
// leading FileAttributes tag the answer is 2.
int GetScriptVersion(const uint8_t* data, size_t length) {
  uint8_t flags = 0;
  return PeekFirstTag(data, length, &flags) == kTagFileAttributes && (flags & 0x08) ? 3 : 2;
}
