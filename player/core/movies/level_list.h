// The player's levels and movie lists: the level-0 movie, which heads the
// list of levels (the others follow through next_movie); the import list
// (import libraries and Sound object loads, newest first) with the number
// of the next import level; the font-movie and registered-font lists; the
// restart of every level and the "onLoadInit" owed to a finished level
// load; and the cursors of the walks over timelines and levels that a
// step may make go while the walk runs.
#ifndef PLAYER_CORE_LEVEL_LIST_H_
#define PLAYER_CORE_LEVEL_LIST_H_

#include <cstdint>

#include "player/core/movies/movie.h"

class Allocator;
class EngineContext;

// A font the player knows by name: fonts of font movies and device fonts.
// The name is the font table's key: a style byte (0x20 + bold 1, italic 2,
// 0x40) and the family name.
struct RegisteredFont {
  RegisteredFont* next;
  Movie* movie;
  CharacterEntry* font;
  const char* name;
};

class LevelList {
 public:
  explicit LevelList(EngineContext* context) : level_zero_(context, true) {}
  // Frees the registered-font records.
  ~LevelList();
  LevelList(const LevelList&) = delete;
  LevelList& operator=(const LevelList&) = delete;

  Movie* level_zero() { return &level_zero_; }
  const Movie* level_zero() const { return &level_zero_; }

  // ---- Imports and fonts ----
  Movie* import_movies() const { return import_movies_; }
  void set_import_movies(Movie* head) { import_movies_ = head; }
  int32_t import_level_counter() const { return import_level_counter_; }
  // The next import level (shared with the ids of Sound objects).
  int32_t NextImportLevel() { return import_level_counter_++; }
  // The movie loaded at an import level, from the import list alone; null
  // while its load is still queued.
  Movie* FindImportLevel(int32_t level);
  // The import list and its level numbers start again (its movies are
  // gone).
  void ClearImports() {
    import_movies_ = nullptr;
    import_level_counter_ = 0;
  }
  // The font movies in the order they were added, through next_movie.
  Movie* font_movies() const { return font_movies_; }
  Movie** font_movies_head() { return &font_movies_; }
  void set_font_movies(Movie* head) { font_movies_ = head; }
  RegisteredFont* registered_fonts() const { return registered_fonts_; }
  // A record at the tail of the registered fonts, from the player's heap
  // (an engine left to its block at exit holds nothing of the process's);
  // false without memory.
  bool AddRegisteredFont(Allocator* allocator, const char* name, CharacterEntry* font,
                         Movie* movie);
  // Forgets every registered font (their movies go).
  void ClearRegisteredFonts();
  // Removes the record whose name is exactly this pointer.
  void RemoveRegisteredFont(const char* name);

  // ---- Owed work ----
  // Every level restarts from its first frame on the next frame.
  bool restart_pending() const { return restart_pending_ != 0; }
  void set_restart_pending(bool pending) { restart_pending_ = pending ? 1 : 0; }
  // A MovieClipLoader finished a level load: "onLoadInit" is owed.
  bool load_init_pending() const { return load_init_pending_ != 0; }
  void set_load_init_pending(bool pending) { load_init_pending_ = pending ? 1 : 0; }

  // ---- Walk cursors ----
  // The next running timeline of the advance walk.
  Timeline* timeline_cursor() const { return timeline_cursor_; }
  void set_timeline_cursor(Timeline* next) { timeline_cursor_ = next; }
  // The next level of the "onLoadInit" broadcast.
  Movie* load_init_cursor() const { return load_init_cursor_; }
  void set_load_init_cursor(Movie* next) { load_init_cursor_ = next; }
  // The level whose stream sound decided this frame's advance, or null.
  Movie* synced_level() const { return synced_level_; }
  void set_synced_level(Movie* level) { synced_level_ = level; }
  // A timeline goes: a cursor on it moves on to the next one, and it is no
  // longer the synchronised level.
  void Forget(Timeline* timeline);

 private:
  Movie level_zero_;
  Movie* import_movies_ = nullptr;
  int32_t import_level_counter_ = 0;
  RegisteredFont* registered_fonts_ = nullptr;
  RegisteredFont* registered_fonts_tail_ = nullptr;
  Movie* font_movies_ = nullptr;
  int32_t restart_pending_ = 0;
  uint8_t load_init_pending_ = 0;
  Movie* load_init_cursor_ = nullptr;
  Timeline* timeline_cursor_ = nullptr;
  Movie* synced_level_ = nullptr;
};

#endif  // PLAYER_CORE_LEVEL_LIST_H_
