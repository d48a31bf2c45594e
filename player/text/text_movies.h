// What the text layer asks of the movies it holds. Movies stay opaque here
// (a field names the movie that defines it, a font the movie that owns it);
// the core implements these answers and installs them when it makes a
// player. Without them, a movie has no player, exports nothing and owns no
// fonts.
#ifndef PLAYER_TEXT_TEXT_MOVIES_H_
#define PLAYER_TEXT_TEXT_MOVIES_H_

#include <cstdint>

class Movie;
class TextPlayer;
struct CharacterEntry;

class TextMovies {
 public:
  virtual ~TextMovies() = default;
  // The player the movie plays in now, or null.
  virtual TextPlayer* PlayerOf(Movie* /*movie*/) { return nullptr; }
  // The movie's character exported under the name, or null.
  virtual CharacterEntry* FindExportedCharacter(Movie* /*movie*/, const char* /*name*/) {
    return nullptr;
  }
  // The movie's font of the name and style, or null.
  virtual CharacterEntry* FindFont(Movie* /*movie*/, const char* /*name*/, uint32_t /*style*/) {
    return nullptr;
  }
  // The movie's data are corrupt: its load fails (or the player stops).
  virtual void ReportCorruptData(Movie* /*movie*/) {}
  // The outline of glyph index of a font kept in the movie's font file:
  // *block holds it until the next call for the font; false when the file
  // cannot give it.
  virtual bool LoadFileGlyph(Movie* /*movie*/, CharacterEntry* /*font*/, uint32_t /*index*/,
                             const uint8_t** /*block*/, uint32_t* /*length*/) {
    return false;
  }
};

void InstallTextMovies(TextMovies* movies);
TextMovies* InstalledTextMovies();

#endif  // PLAYER_TEXT_TEXT_MOVIES_H_
