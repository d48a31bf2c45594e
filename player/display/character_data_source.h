// What the display code needs of the movie that defined a character, to read
// the character's tag data: where corrupt data is reported, the movie's SWF
// version and load state, and the bounds of the data the reads must stay
// in. The player core answers for its movies; tests answer with doubles.
#ifndef PLAYER_DISPLAY_CHARACTER_DATA_SOURCE_H_
#define PLAYER_DISPLAY_CHARACTER_DATA_SOURCE_H_

#include <cstdint>

class SwfDataOwner;
struct CharacterEntry;
struct RasterBitmap;

struct CharacterData {
  SwfDataOwner* owner;    // receives corrupt-data reports
  int32_t version;        // SWF version of the defining movie
  int32_t load_status;    // 0: the movie loaded without error
  // The movie's data around the character; null limits reads to the tag.
  const uint8_t* buffer;
  int32_t buffer_length;
};

class CharacterDataSource {
 public:
  // False when the character's movie cannot be read (no data).
  virtual bool DescribeCharacter(const CharacterEntry* character, CharacterData* out) = 0;
  // The character with the id in the dictionary that holds `from` (fonts of
  // static text), or null.
  virtual CharacterEntry* FindCharacter(const CharacterEntry* from, uint16_t id) = 0;
  // The decoded bitmap of the bitmap character with the id in the same
  // dictionary (decoded on first use), or null when the id names no bitmap.
  virtual RasterBitmap* DecodeBitmap(const CharacterEntry* from, uint16_t id) = 0;

 protected:
  ~CharacterDataSource() {}
};

#endif  // PLAYER_DISPLAY_CHARACTER_DATA_SOURCE_H_
