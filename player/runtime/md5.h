// MD5 message digests (RFC 1321) in the incremental form of the reference
// interface: init, update with pieces of any sizes, final. The digest of the
// pieces equals the digest of their concatenation.
//
// The player keys what it keeps per movie by the digest of the movie's data,
// written as 32 upper-case hexadecimal digits; the text helpers at the end
// make that text.
#ifndef PLAYER_RUNTIME_MD5_H_
#define PLAYER_RUNTIME_MD5_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

constexpr size_t kMD5DigestSize = 16;
constexpr size_t kMD5BlockSize = 64;
// The hexadecimal text of a digest and its NUL.
constexpr size_t kMD5TextSize = 2 * kMD5DigestSize + 1;

struct MD5Context {
  uint32_t state[4];
  // Bits added so far, modulo 2^64: low word first.
  uint32_t count[2];
  // The bytes of an unfinished block.
  uint8_t buffer[kMD5BlockSize];
};

static_assert(sizeof(MD5Context) == 88, "four state words, two count words, one block");

void MD5Init(MD5Context* context);
// Adds length bytes. A null context, or null bytes with a length, adds
// nothing.
void MD5Update(MD5Context* context, const void* bytes, size_t length);
// Pads, writes the 16 digest bytes and clears the whole context to zeros:
// it must be initialised again before it is used for another digest.
void MD5Final(uint8_t digest[kMD5DigestSize], MD5Context* context);
// The four rounds on one 64-byte block.
void MD5Transform(uint32_t state[4], const uint8_t block[kMD5BlockSize]);

// The digest of one buffer.
void MD5Digest(const void* bytes, size_t length, uint8_t digest[kMD5DigestSize]);
// The digest as 32 upper-case hexadecimal digits and a NUL.
void MD5DigestText(const uint8_t digest[kMD5DigestSize], char text[kMD5TextSize]);
// The text of the digest of one buffer, in a block of kMD5TextSize bytes from
// the allocator (freed with the same allocator's Free); null without an
// allocator or when the block cannot be had.
char* MD5TextAlloc(Allocator* allocator, const void* bytes, size_t length);

#endif  // PLAYER_RUNTIME_MD5_H_
