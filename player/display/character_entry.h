// The character dictionary of a movie: one CharacterEntry per defined id.
//
// A definition tag does not decode its character. Its handler reads what a
// placement needs (id, bounds, counts) and records where the rest of the tag
// body lies in the movie's data; shapes, text, buttons and sprites are read
// again from there whenever an instance is built, bitmaps are decoded on
// first use and sounds go to the mixer when they play. So an entry points
// into its movie's data and lives no longer than that data.
//
// An id is defined at most once per dictionary: the first definition wins.
// An import alias stands for an entry of another movie; lookups follow it
// while the library's link says the library still holds its entries.
#ifndef PLAYER_DISPLAY_CHARACTER_ENTRY_H_
#define PLAYER_DISPLAY_CHARACTER_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <new>

#include "player/runtime/allocator.h"
#include "player/runtime/int_rect.h"

class Movie;
class DisplayBitmapRef;
class GlyphOutlineCache;
struct FontFileRecord;
struct RasterBitmap;

enum CharacterType : uint8_t {
  kCharacterShape = 0,
  kCharacterBitmap = 1,
  kCharacterButton = 2,
  kCharacterFont = 3,
  kCharacterStaticText = 4,
  kCharacterSound = 5,
  kCharacterSprite = 6,
  kCharacterMorphShape = 7,
  kCharacterEditText = 9,
  kCharacterAttachedBitmap = 12,
  kCharacterImportAlias = 96,
  kCharacterLoadedMovie = 97,
  kCharacterMovieRoot = 98,
};

// Ids the player makes for entries of its own.
constexpr uint16_t kCharIdEmptySprite = 0xFFFC;
constexpr uint16_t kCharIdLoadedMovie = 0xFFFD;
constexpr uint16_t kCharIdMovieRoot = 0xFFFE;

// A sound definition, owned by its entry.
struct SoundRecord {
  uint8_t format;          // codec << 4 | rate << 2 | size << 1 | channels
  uint8_t current_format;  // effective flags: rate bits of the decoder's rate
  uint32_t sample_count;   // per block for a stream sound
  const uint8_t* data;
  int32_t data_length;
  int32_t latency_seek;    // MP3 and codec 14 only
  int32_t rate_hz;         // the decoder's rate, set when the sound starts
  uintptr_t host_handle;   // a device sound cached by the host, 0 when none
  uint16_t cache_result;   // result of the host's cache request
  int32_t device_kind;     // kind of a device sound, 0 when none
  uint8_t host_data;       // the data came from the host: released with the record
  uint8_t playing;         // a device sound the host plays now
};

// A counted link to an import library that the library clears when its
// dictionary goes. Import aliases and import tables each hold a count, so
// that nothing they name is followed after the library was unloaded.
struct LibraryLink {
  Movie* movie;  // null once the library let its entries go
  int32_t count;

  // Drops a count; the last one frees the link (an engine block).
  static void Release(LibraryLink* link) {
    if (link && --link->count <= 0) ::operator delete(link);
  }
};

struct CharacterEntry {
  struct Button {
    const uint8_t* sound_data;   // DefineButtonSound body after the id, or null
    const uint8_t* cxform_data;  // DefineButtonCxform body after the id, or null
    int32_t sound_length;        // bytes of those bodies up to their tag ends
    int32_t cxform_length;
    uint8_t track_as_menu;
  };
  struct Font {
    const uint8_t* info;       // DefineFontInfo body after the id, or null
    uintptr_t reserved;
    uint16_t info_tag_code;
    uint16_t glyph_count;
    uint8_t flags;
    uint8_t encoding;          // language code, or 1 / 2 in old movies
    uint16_t name_field_length;
    uint8_t internal_font;     // defined by a font movie
    uint8_t loaded_from_file;
    FontFileRecord* file;
    // The cache that holds decoded outlines of the font, and how many.
    GlyphOutlineCache* outline_cache;
    uint32_t outline_count;
  };
  struct Sprite {
    int32_t frame_count;
    int32_t body_length;
    uint8_t init_actions_done;
  };
  struct Morph {
    IntRect end_bounds;
  };
  // The entry keeps the image cache it belongs to; the raster record that
  // holds the decoded pixels is made on first use (bitmap_decoding.cpp).
  struct Bitmap {
    void* image_cache;
    RasterBitmap* raster;
    uint8_t scale_factor;  // the JPEG decoder's divisor, 0 for none
    int32_t source_width;  // the JPEG's own size (its alpha plane's)
    int32_t source_height;
  };

  CharacterEntry* next;   // next entry of the same bucket
  Movie* owner;
  // Tag body not yet read; a bitmap's tag header; an alias's target entry.
  const uint8_t* data;
  int32_t data_length;    // bytes from data to the tag end
  IntRect bounds;         // twips; empty (all 0x80000000) unless given
  const char* export_name;
  int32_t use_count;      // users that keep the entry alive
  uint8_t standalone;     // 1: made outside any dictionary
  uint8_t type;
  uint8_t tag_code;       // low 8 bits of the defining tag's code
  uint8_t reserved;
  uint16_t id;
  uint8_t imported;       // reached through an import alias
  uint8_t spare;
  union {
    Button button;
    Font font;
    uintptr_t text_word;
    SoundRecord* sound;
    Sprite sprite;
    Morph morph;
    Bitmap bitmap;
    // An attached bitmap's hold on its BitmapData (owned by the entry).
    DisplayBitmapRef* bitmap_data;
    // Room for the raster record of a bitmap.
    void* words[12];
  } u;

  // The target of an alias entry; null once its library went.
  CharacterEntry* AliasTarget() const {
    const LibraryLink* link = alias_link();
    if (link && !link->movie) return nullptr;
    return const_cast<CharacterEntry*>(reinterpret_cast<const CharacterEntry*>(data));
  }
  // The alias's link to its library (one count), kept in the first word.
  LibraryLink* alias_link() const { return static_cast<LibraryLink*>(u.words[0]); }
  // The entry itself, or for an alias the entry at the end of its chain (a
  // library that imports a symbol exports its own alias again); null when a
  // link of the chain went or the chain is too long. Every target reached
  // is marked imported when `mark` is set.
  static CharacterEntry* FollowAliases(CharacterEntry* entry, bool mark = false);
};

// The 64 buckets of a movie's dictionary; an id goes to bucket id & 63 and
// new entries go to the head of their bucket.
struct CharacterDictionary {
  static constexpr int kBuckets = 64;

  CharacterEntry* buckets[kBuckets] = {};

  static int BucketOf(uint16_t id) { return id & (kBuckets - 1); }

  // A zeroed entry from the allocator with owner, id and empty bounds, linked
  // at the head of its bucket; null when the id is defined already or the
  // allocation fails.
  CharacterEntry* Create(Allocator* allocator, Movie* owner, uint16_t id);
  // The entry with the id as stored (an alias is not followed), or null.
  CharacterEntry* FindOwn(uint16_t id) const;
  // The entry with the id; aliases are followed to the end of their chain and
  // every target reached that way is marked imported. An alias without a
  // target gives null.
  CharacterEntry* Find(uint16_t id) const;
  // Unlinks the entry (nothing when it is not in the dictionary).
  bool Unlink(CharacterEntry* entry);
  // Unlinks every entry and hands each to the callback.
  void TakeAll(void (*callback)(CharacterEntry* entry, void* argument), void* argument);
  void ForEach(void (*callback)(CharacterEntry* entry, void* argument), void* argument) const;
  size_t Count() const;
};

// A fresh entry made outside any dictionary (standalone 1), zeroed, with
// empty bounds; null on failure.
CharacterEntry* NewStandaloneCharacter(Allocator* allocator, Movie* owner, uint16_t id);

// What bitmap decoding and font files keep for an entry: the decoded pixels
// of a bitmap that is not locked (decoded again on next use), the raster
// record of a bitmap whose entry goes, and the file record of a font loaded
// from a file.
void PurgeCharacterBitmap(CharacterEntry* entry);
void FreeCharacterBitmap(CharacterEntry* entry);
void FreeFontFileRecord(CharacterEntry* entry);

// Key of the font table: one style byte ((style & 0x43) + 0x20) and the name,
// NUL-terminated, into buffer of capacity bytes; false when it does not fit.
bool MakeFontKey(const char* name, uint32_t style, char* buffer, size_t capacity);

#endif  // PLAYER_DISPLAY_CHARACTER_ENTRY_H_
