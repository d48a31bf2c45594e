// What the first bytes of a buffer say before the engine trusts it as a
// movie: the signature, version byte, file length and the start of the
// header, for validation by the host, content sniffing of loads, the script
// version of a movie and its metadata.
//
// SWF header (little-endian): "FWS" (plain) or "CWS" (zlib from byte 8 on),
// the version byte, the file length of the uncompressed file including these
// 8 bytes, then (inflated for "CWS") the frame RECT, the 8.8 frame rate, the
// frame count and the tags.
#ifndef PLAYER_CORE_MOVIE_HEADER_H_
#define PLAYER_CORE_MOVIE_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/int_rect.h"

constexpr int kSwfHeaderBytes = 8;
// Highest SWF version the player takes.
constexpr int kMaxSwfVersion = 9;
// A frame rate of 120 frames per second in 8.8.
constexpr uint32_t kMaxFrameRate88 = 0x7800;

// The frame rectangle, rate and count after the 8-byte header look like a
// movie: 2 <= rate <= 0x7800 and a frame count other than 0. Reads stay
// within the length bytes given (bytes beyond read as 0).
bool CheckMovieHeader(const uint8_t* data, size_t length);
// 1 valid, 0 not a movie, -1 when the scratch area cannot hold a pool. A
// compressed movie's body is checked only with a scratch area.
int ValidateSwf(const uint8_t* data, size_t length, void* scratch, size_t scratch_length);

// What a host learns of a movie before handing it over: the frame
// rectangle (twips), the header's version byte and the frame count.
struct SwfFacts {
  IntRect frame;
  uint8_t version;
  uint16_t frame_count;
};

// 1 with the facts, 0 for data that is not an "FWS" or "CWS" movie of
// versions 1 to 9 with a file-length field of at least 21, or whose facts
// do not lie within the bytes given (plain) or inflated (compressed); -1
// when the scratch area cannot hold the pool that inflates a compressed
// movie's start. The version is stored as soon as the signature passes,
// also when that version is refused.
int ReadSwfFacts(const uint8_t* data, size_t length, void* scratch, size_t scratch_length,
                 SwfFacts* facts);

// Prefix tests; case does not matter here (unlike ValidateSwf).
bool IsCompressedSwf(const uint8_t* data, size_t length);
// "FWS" or "<?" (XML).
bool IsSwfOrXml(const uint8_t* data, size_t length);
// At least 4 bytes and neither of the above.
bool IsPlainData(const uint8_t* data, size_t length);

// data[3] for 4 bytes or more, else 0.
int GetSwfVersionByte(const uint8_t* data, size_t length);
// The file-length field of a header (8 bytes given); 0 for a null header.
uint32_t GetSwfFileLength(const uint8_t* header);
// 3 when the first tag is FileAttributes with the ActionScript 3 bit, else
// 2. The data is a whole plain movie (header included).
int GetScriptVersion(const uint8_t* data, size_t length);
// The first tag after the header of a plain movie (header included), with
// the first byte of its body: the tag code, or a negative reader result when
// the tag is not complete within the length (or too short to read a header).
int PeekFirstTag(const uint8_t* data, size_t length, uint8_t* first_body_byte);

// What the first bytes of a load say it brings to a level: a movie whose
// header the player takes, a picture the player loads into levels (JPEG,
// PNG, GIF by their signatures), a movie the player stops at once (its
// code is ActionScript 3), nothing a level shows, or not yet enough bytes
// to tell.
enum class LevelContent { kUndecided, kMovie, kPicture, kScript3Movie, kNothing };
// At most this many first bytes are looked at: what they have not decided
// by then is nothing a level shows. A compressed movie's frame header lies
// behind the deflate stream's own header, which may take a few hundred.
constexpr size_t kLevelContentBytes = 512;
// The verdict on a load's first bytes (whole: the load ended with them).
// A movie header passes when it is "FWS" or "CWS" (in any case, as the
// load's own sniffing reads it), of versions 1 to 9, with a file length
// of 21 bytes up to Movie::kMaxMovieBytes, and a frame rectangle, rate
// and count that look like a movie's.
LevelContent JudgeLevelContent(const uint8_t* data, size_t length, bool whole);

// Memory of the host for the metadata query: the text handed back is the
// host's; temporary buffers go back through free.
struct SwfMetadataAllocator {
  void* context;
  void* (*allocate)(void* context, size_t size);
  void (*free)(void* context, void* block);
};

struct SwfMetadataResult {
  char* text;       // NUL-terminated, from the host's allocate
  uint32_t length;  // bytes of the Metadata tag body
  const SwfMetadataAllocator* allocator;
};

// A compressed movie's metadata is inflated into a buffer of its declared
// size: a larger declaration is not believed.
constexpr uint32_t kMaxMetadataBytes = 4u << 20;

// The Metadata tag that follows a leading FileAttributes tag with the
// HasMetadata bit: 1 found (text and length set), 0 none, -1 incomplete or
// no memory.
int GetSwfMetadata(const uint8_t* data, size_t length, SwfMetadataResult* result);

#endif  // PLAYER_CORE_MOVIE_HEADER_H_
