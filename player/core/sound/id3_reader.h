// The reader of an ID3 version 2.3 or 2.4 tag at the start of MP3 data: its
// text frames (T..., W..., COMM, TXXX, WXXX) one by one, as a frame id and a
// UTF-8 text. It reads only inside the tag and the bytes given, allocates
// only its text buffer and each frame's data, and ends the iteration at the
// first malformed frame.
#ifndef PLAYER_CORE_ID3_READER_H_
#define PLAYER_CORE_ID3_READER_H_

#include <cstdint>

class Allocator;

class Id3Reader {
 public:
  // Uncompressed frame data beyond this is refused before anything is
  // allocated (a frame names its own size).
  static constexpr int32_t kMaxUncompressed = 1 << 20;

  Id3Reader();
  virtual ~Id3Reader();
  Id3Reader(const Id3Reader&) = delete;
  Id3Reader& operator=(const Id3Reader&) = delete;

  // The tag end (10 + its size), 0 when the tag is longer than the data,
  // -1 when the data holds no acceptable tag.
  int32_t ReadHeader(const uint8_t* data, int32_t length);
  // 1 with the next text frame's id and text (valid until the next call),
  // 0 at the end of the frames or at an error.
  int NextTextFrame(Allocator* allocator, const char** id, const char** text);

  // Raw byte reads, stopping at the tag end: the bytes produced.
  int32_t ReadBytes(int32_t count, uint8_t* buffer, bool unsync);
  uint32_t ReadSyncsafe(int32_t count);
  uint32_t ReadBigEndian(int32_t count, bool unsync);
  // Decodes the text in [from, to) into out (NUL-terminated); the position
  // after the text's terminator, or `to`.
  const uint8_t* DecodeText(uint8_t* out, const uint8_t* from, const uint8_t* to, int encoding);

 private:
  // Writes the code unit through the surrogate pairing; the bytes written.
  int32_t PutUnit(uint32_t unit, uint8_t* out);
  void FreeText();

  const uint8_t* data_ = nullptr;
  char frame_id_[5] = {0, 0, 0, 0, 0};
  int32_t position_ = 0;
  int32_t length_ = 0;
  int32_t end_ = -1;
  uint8_t unsynchronised_ = 0;
  uint8_t version_ = 4;
  uint8_t* text_ = nullptr;
  int32_t text_capacity_ = -1;
  Allocator* text_allocator_ = nullptr;
  uint16_t pending_surrogate_ = 0;
  uint8_t last_byte_ = 0;
};

// Removes trailing tabs, spaces, line feeds and carriage returns in place.
void TrimTrailingSpace(char* text);

#endif  // PLAYER_CORE_ID3_READER_H_
