/*
 * Computes MD5 digests, in pieces or in one call, and writes them as hexadecimal text. The context
 * carries the work between calls: MD5Init loads the starting state, MD5Update runs MD5Transform on
 * each completed block and buffers the rest, and MD5Final sends the padding and bit count through
 * MD5Update before storing the state. The fill level of the buffer is not stored but derived from
 * the bit count, so the two must change together.
 */
#include "player/runtime/md5.h"

#include <cstring>

#include "player/runtime/text_utils.h"

namespace {

// floor(|sin(i + 1)| * 2^32), made at build time.
const uint32_t kSines[64] = {
#include "md5_constants.inc"
};
static_assert(sizeof(kSines) / sizeof(kSines[0]) == 64, "one constant per step");

// Left rotations of the four steps of each round, round by round.
const uint8_t kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined; the table's rotations run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Assembling single bytes works at any alignment and on hosts of either byte order.
inline uint32_t LoadLittle(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLittle(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

void MD5Init(MD5Context* context) {
  if (!context) return;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->count[0] = 0;
  context->count[1] = 0;
  memset(context->buffer, 0, sizeof(context->buffer));
}

void MD5Transform(uint32_t state[4], const uint8_t block[kMD5BlockSize]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // One step: the round's function value f of b, c and d, the step's
  // constant and message word, rotated; then the four words move down.
  auto step = [&](uint32_t f, unsigned i, unsigned word) {
    // For step 21, i >> 4 picks round 1 and i & 3 its second rotation, 9; the word 5 * 21 + 1 =
    // 106 is reduced to 10 by the mask.
    uint32_t next = b + RotateLeft(a + f + kSines[i] + x[word & 15], kShifts[i >> 4][i & 3]);
    a = d;
    d = c;
    c = b;
    b = next;
  };
  for (unsigned i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i);
  for (unsigned i = 16; i < 32; ++i) step((b & d) | (c & ~d), i, 5 * i + 1);
  for (unsigned i = 32; i < 48; ++i) step(b ^ c ^ d, i, 3 * i + 5);
  for (unsigned i = 48; i < 64; ++i) step(c ^ (b | ~d), i, 7 * i);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Update(MD5Context* context, const void* bytes, size_t length) {
  if (!context || !bytes || length == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // Bytes already buffered. This must be read before the count grows, or it would include the new
  // bytes.
  size_t used = (context->count[0] >> 3) & (kMD5BlockSize - 1);
  // The bit count is 64 bits wide; a length of 2^32 bytes or more also
  // reaches the high word directly.
  uint32_t low_bits = static_cast<uint32_t>(length << 3);
  context->count[0] += low_bits;
  // A wrapped sum is smaller than what was added: 0xfffffff8 + 16 leaves 8, so one is carried.
  if (context->count[0] < low_bits) ++context->count[1];
  context->count[1] += static_cast<uint32_t>(length >> 29);

  size_t room = kMD5BlockSize - used;
  size_t i = 0;
  // With 60 bytes buffered and 100 new ones, 4 complete the buffer, 64 go straight from the input
  // and 32 are kept at the buffer's start.
  if (length >= room) {
    memcpy(context->buffer + used, in, room);
    MD5Transform(context->state, context->buffer);
    // Whole blocks straight from the input.
    for (i = room; length - i >= kMD5BlockSize; i += kMD5BlockSize) {
      MD5Transform(context->state, in + i);
    }
    used = 0;
  }
  memcpy(context->buffer + used, in + i, length - i);
}

void MD5Final(uint8_t digest[kMD5DigestSize], MD5Context* context) {
  if (!context) return;
  uint8_t bits[8];
  // Saved before padding, because MD5Update counts the padding bytes too.
  StoreLittle(context->count[0], bits);
  StoreLittle(context->count[1], bits + 4);
  // One 0x80 byte, then zeros up to 56 bytes modulo 64.
  static const uint8_t kPadding[kMD5BlockSize] = {0x80};
  size_t used = (context->count[0] >> 3) & (kMD5BlockSize - 1);
  // The 8 count bytes must end a block. From 55 used bytes one padding byte is enough; from 60 it
  // takes 60, reaching 120 and then 128. The largest pad, 64 at 56 used, is exactly the size of
  // kPadding.
  size_t pad = used < 56 ? 56 - used : 120 - used;
  MD5Update(context, kPadding, pad);
  // This fills the last block, so its transform has run before the state is read.
  MD5Update(context, bits, sizeof(bits));
  if (digest) {
    for (int i = 0; i < 4; ++i) StoreLittle(context->state[i], digest + 4 * i);
  }
  memset(context, 0, sizeof(*context));
}

void MD5Digest(const void* bytes, size_t length, uint8_t digest[kMD5DigestSize]) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, bytes, length);
  MD5Final(digest, &context);
}

void MD5DigestText(const uint8_t digest[kMD5DigestSize], char text[kMD5TextSize]) {
  for (size_t i = 0; i < kMD5DigestSize; ++i) {
    text[2 * i] = HexDigit(digest[i] >> 4);
    text[2 * i + 1] = HexDigit(digest[i]);
  }
  text[2 * kMD5DigestSize] = 0;
}

char* MD5TextAlloc(Allocator* allocator, const void* bytes, size_t length) {
  if (!allocator) return nullptr;
  char* text = static_cast<char*>(allocator->Alloc(kMD5TextSize));
  if (!text) return nullptr;
  uint8_t digest[kMD5DigestSize];
  MD5Digest(bytes, length, digest);
  MD5DigestText(digest, text);
  return text;
}
