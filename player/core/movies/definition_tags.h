// The readers of definition tags: each creates the dictionary entry of its
// character and stores only what placing needs, plus where the rest of the
// tag body lies. The tag dispatcher calls them with the reader at the first
// byte of the body and puts the reader at the tag end afterwards, so a reader
// may leave fields unread; the dispatcher's check of the reader's error and
// position after the tag catches bodies read past the buffer.
//
// Definitions inside a sprite belong to the movie: the scope always names the
// root movie's dictionary and tables.
#ifndef PLAYER_CORE_DEFINITION_TAGS_H_
#define PLAYER_CORE_DEFINITION_TAGS_H_

#include <cstdint>

#include "player/display/character_entry.h"
#include "player/runtime/engine_error_report.h"

class CStringHashTable;
class SwfReader;

// What the readers need of the player and the host around the movie. The
// defaults do nothing (a movie outside a player: no fonts registered, no
// limits, no device sounds).
class DefinitionHost {
 public:
  // An engine error for the host (corrupt data 3, bad sound data 7).
  virtual void ReportError(EngineError /*code*/) {}
  // A font defined by a font movie, for every movie of the player.
  virtual void RegisterPlayerFont(const char* /*key*/, CharacterEntry* /*font*/) {}
  // The limits of a ScriptLimits tag of the movie; -1 leaves a limit as it
  // is.
  virtual void SetScriptLimits(Movie* /*movie*/, int32_t /*max_recursion*/, int32_t /*timeout_ms*/) {}
  // A text field draws with device fonts.
  virtual void SetUsesDeviceFonts() {}
  // Device sounds (codec 15): whether the host plays them, and its reading
  // of one: a kind (0 when it cannot play the data, kDeviceSoundCorrupt when
  // its container runs past the tag) with the sound's data.
  static constexpr int32_t kDeviceSoundCorrupt = INT32_MIN;
  virtual bool PlaysDeviceSounds() { return false; }
  virtual int32_t ParseDeviceSound(const uint8_t* /*data*/, int32_t /*length*/,
                                   const uint8_t** /*sound_data*/, int32_t* /*sound_length*/) {
    return 0;
  }
  // Asks the host to cache a device sound: a positive handle, -2 when the
  // host finds the data bad, else 0.
  virtual intptr_t CacheDeviceSound(SoundRecord* /*sound*/) { return 0; }
  // A sound record is going: its host-cached copy and its mixer channels.
  virtual void ReleaseSound(SoundRecord* /*sound*/) {}

 protected:
  ~DefinitionHost() {}
};

// Where a definition goes.
struct DefinitionScope {
  SwfReader* reader;                // at the first byte of the body
  CharacterDictionary* dictionary;  // the root movie's
  Movie* movie;                     // owner of new entries
  Allocator* allocator;             // entries and sound records
  CStringHashTable* fonts;          // the root movie's font table, or null
  int swf_version;                  // the root movie's
  bool internal_movie;              // a font or class-library movie
  uint32_t* timeline_flags;         // flag 0x8: defined a device sound; may be null
  void* image_cache;                // the engine context's, for bitmaps
  DefinitionHost* host;             // never null
};

// Tag codes of definitions that create dictionary entries or change them.
bool IsCharacterDefinitionCode(int code);

// Reads one definition tag of the codes above; false for another code.
// A definition whose id exists already is ignored.
bool ReadCharacterDefinition(int code, DefinitionScope* scope);

// The font name of a DefineFont2/3 (style from the font's flags) or of a
// DefineFontInfo/2 (style byte read after the name) at the reader, entered in
// the font table under its key when the key is new.
void RegisterFontName(DefinitionScope* scope, CharacterEntry* font, int code);

// The font entered in a font table under the name (any letter case) and the
// style's bold, italic and ShiftJIS bits; null when there is none.
CharacterEntry* FindFontEntry(CStringHashTable* fonts, const char* name, uint32_t style);

// Frees what an entry owns, then the entry. Without force an entry with a
// non-zero use count is left alone (false).
bool FreeCharacterEntry(CharacterEntry* entry, bool force, DefinitionHost* host);
// Unlinks and frees every entry of the id whose use count is 0.
void RemoveCharacter(CharacterDictionary* dictionary, uint16_t id, DefinitionHost* host);

// The limits a ScriptLimits tag may set.
constexpr int32_t kMaxScriptRecursionLimit = 256;
constexpr int32_t kMaxScriptTimeoutMs = 15000;

#endif  // PLAYER_CORE_DEFINITION_TAGS_H_
