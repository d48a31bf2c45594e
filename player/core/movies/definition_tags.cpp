/*
 * Turns a movie's definition tags into dictionary entries. ReadCharacterDefinition picks a reader
 * by tag code; it takes the id, makes the entry, decodes the leading fields and keeps the rest as
 * a pointer into the movie's data, so that data must outlive the entry. Button sound, button
 * colour and font info tags add to an entry made earlier, so they have to come after it. Fonts are
 * also entered in a table keyed by style and name, which FindFontEntry searches. RemoveCharacter
 * unlinks unused entries and FreeCharacterEntry releases what they own.
 */
#include "player/core/movies/definition_tags.h"

#include <cstring>
#include <new>

#include "player/display/glyph_outline_cache.h"
#include "player/media/mpeg_audio_header.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/text_utils.h"
#include "player/script/swf_data_owner.h"
#include "player/script/swf_reader.h"

namespace {

enum : int {
  kTagDefineShape = 2,
  kTagDefineBits = 6,
  kTagDefineButton = 7,
  kTagDefineFont = 10,
  kTagDefineText = 11,
  kTagDefineFontInfo = 13,
  kTagDefineSound = 14,
  kTagDefineButtonSound = 17,
  kTagDefineBitsLossless = 20,
  kTagDefineBitsJPEG2 = 21,
  kTagDefineShape2 = 22,
  kTagDefineButtonCxform = 23,
  kTagDefineShape3 = 32,
  kTagDefineText2 = 33,
  kTagDefineButton2 = 34,
  kTagDefineBitsJPEG3 = 35,
  kTagDefineBitsLossless2 = 36,
  kTagDefineEditText = 37,
  kTagDefineSprite = 39,
  kTagDefineMorphShape = 46,
  kTagDefineFont2 = 48,
  kTagDefineFontInfo2 = 62,
  kTagScriptLimits = 65,
  kTagShapeEdgeBounds67 = 67,
  kTagMorphEdgeBounds68 = 68,
  kTagDefineFont3 = 75,
  kTagShapeEdgeBounds80 = 80,
  kTagMorphEdgeBounds81 = 81,
  kTagDefineShape4 = 83,
  kTagDefineMorphShape2 = 84,
  kTagHostBitmap = 199,
};

// Timeline flag: the timeline defined a device sound.
constexpr uint32_t kTimelineDefinedDeviceSound = 0x8;

// Sound codecs.
enum : int {
  kCodecRaw = 0,
  kCodecAdpcm = 1,
  kCodecMp3 = 2,
  kCodecRawLittleEndian = 3,
  kCodecMp3Stream = 14,
  kCodecDevice = 15,
};

// Bytes from the position to the tag end; a body read past its end has none.
int32_t RestOfTag(const SwfReader* r) {
  // Subtracted in 64 bits so that extreme positions cannot overflow.
  int64_t n = static_cast<int64_t>(r->tag_end()) - r->Position();
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

// Does not move the reader. Call it after the decoded fields, since the data begins wherever the
// reader stands.
void KeepRest(CharacterEntry* entry, const SwfReader* r) {
  entry->data = r->Here();
  entry->data_length = RestOfTag(r);
}

// Expects the reader at the id, which is consumed even when no entry can be made. On null the
// callers return with the rest of the tag unread.
CharacterEntry* NewDefinition(DefinitionScope* s, uint8_t type, int code) {
  uint16_t id = s->reader->ReadU16();
  CharacterEntry* entry = s->dictionary->Create(s->allocator, s->movie, id);
  if (!entry) return nullptr;
  entry->type = type;
  entry->tag_code = static_cast<uint8_t>(code);
  return entry;
}

void ReadShape(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterShape, code);
  if (!e) return;
  r->ReadRect(&e->bounds);
  // The edge bounds are read only to get past them, as is the extra byte of DefineShape4, so that
  // the kept data starts at the same place in the shape for each code.
  if (code == kTagShapeEdgeBounds67 || code == kTagShapeEdgeBounds80 || code == kTagDefineShape4) {
    IntRect edge_bounds;
    r->ReadRect(&edge_bounds);
    if (code == kTagDefineShape4) r->Skip(1);
  }
  KeepRest(e, r);
}

void ReadMorphShape(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterMorphShape, code);
  if (!e) return;
  r->ReadRect(&e->bounds);
  r->ReadRect(&e->u.morph.end_bounds);
  // The later forms carry edge bounds for both the start and the end shape. Code 84 thus passes
  // four rectangles and one byte before the kept data, code 46 just two rectangles.
  if (code != kTagDefineMorphShape) {
    IntRect edge_bounds;
    r->ReadRect(&edge_bounds);
    r->ReadRect(&edge_bounds);
    if (code == kTagDefineMorphShape2) r->Skip(1);
  }
  KeepRest(e, r);
}

void ReadBitmap(DefinitionScope* s) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterBitmap, 0);
  if (!e) return;
  e->tag_code = 0;
  // The decoder reads the tag again from its header. The recorded tag start
  // is right for either header form.
  e->data = r->data() + r->tag_start();
  // Counted from the reader's place after the id, not from the tag header that data points to.
  e->data_length = RestOfTag(r);
  e->u.bitmap.image_cache = s->image_cache;
}

void ReadButton(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterButton, code);
  if (!e) return;
  // Null marks both slots as free; ReadButtonExtra fills a slot only while it is null.
  e->u.button.sound_data = nullptr;
  e->u.button.cxform_data = nullptr;
  e->u.button.sound_length = 0;
  e->u.button.cxform_length = 0;
  // DefineButton has no such byte, so reading one there would shift the kept data.
  e->u.button.track_as_menu = code == kTagDefineButton2 ? r->ReadU8() : 0;
  KeepRest(e, r);
}

void ReadButtonExtra(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  uint16_t id = r->ReadU16();
  // Only a button of this movie: an imported one lives in another movie's
  // data and would keep a pointer into this one's.
  CharacterEntry* e = s->dictionary->FindOwn(id);
  if (!e || e->type != kCharacterButton) return;
  // One function serves both tags: the code chooses which pointer and length pair is filled.
  const bool sound = code == kTagDefineButtonSound;
  const uint8_t** slot = sound ? &e->u.button.sound_data : &e->u.button.cxform_data;
  // A later tag for the same button is ignored.
  if (*slot) return;
  *slot = r->Here();
  (sound ? e->u.button.sound_length : e->u.button.cxform_length) = RestOfTag(r);
}

void ReadFont(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterFont, code);
  if (!e) return;
  // The zeroed record matters later: ReadFontInfo tests info for null, and FreeCharacterEntry
  // tests file and outline_cache.
  memset(&e->u.font, 0, sizeof e->u.font);
  KeepRest(e, r);
}

void ReadFont2(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterFont, code);
  if (!e) return;
  CharacterEntry::Font& f = e->u.font;
  memset(&f, 0, sizeof f);
  f.internal_font = s->internal_movie ? 1 : 0;
  // Must be stored before RegisterFontName runs, which takes the style of these tags from it.
  f.flags = r->ReadU8();
  uint8_t language = r->ReadU8();
  // From version 6 the language byte is the encoding, with 0 turned into 1. Older movies choose
  // between 2 and 1 by flag 0x40.
  if (s->swf_version >= 6) {
    f.encoding = language == 0 ? 1 : language;
  } else {
    f.encoding = (f.flags & 0x40) ? 2 : 1;
  }
  // The measured field includes the length byte: a five-letter name gives 6.
  int32_t name_start = r->Position();
  RegisterFontName(s, e, code);
  f.name_field_length = static_cast<uint16_t>(r->Position() - name_start);
  f.glyph_count = r->ReadU16();
  KeepRest(e, r);
}

void ReadFontInfo(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  uint16_t id = r->ReadU16();
  // Only a font of this movie (see ReadButtonExtra).
  CharacterEntry* e = s->dictionary->FindOwn(id);
  if (!e || e->type != kCharacterFont) return;
  // Taken before RegisterFontName advances the reader, so it points at the name's length byte.
  if (!e->u.font.info) e->u.font.info = r->Here();
  e->u.font.info_tag_code = static_cast<uint16_t>(code);
  RegisterFontName(s, e, code);
}

void ReadText(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterStaticText, code);
  if (!e) return;
  e->u.text_word = 0;
  r->ReadRect(&e->bounds);
  KeepRest(e, r);
}

void ReadEditText(DefinitionScope* s, int code) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterEditText, code);
  if (!e) return;
  r->ReadRect(&e->bounds);
  // Kept before the flags are looked at, so that the data still includes them.
  KeepRest(e, r);
  // The flags word: UseOutlines is bit 0 of its second byte.
  int32_t at = r->Position();
  r->ReadU8();
  uint8_t second = r->ReadU8();
  // Goes back to where the kept data starts; the flags were only peeked at.
  r->Seek(at);
  if (!(second & 0x01)) s->host->SetUsesDeviceFonts();
}

// The nested tags are not read here. They stay in the kept data, which begins right after the
// frame count.
void ReadSprite(DefinitionScope* s) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterSprite, 0);
  if (!e) return;
  e->tag_code = 0;
  e->u.sprite.frame_count = r->ReadU16();
  e->u.sprite.init_actions_done = 0;
  KeepRest(e, r);
  e->u.sprite.body_length = e->data_length;
}

// Device sounds are handed to the host and return early; the other codecs keep the tag's own
// bytes. A codec outside the switch, or a failed allocation, removes the new entry again.
void ReadSound(DefinitionScope* s) {
  SwfReader* r = s->reader;
  CharacterEntry* e = NewDefinition(s, kCharacterSound, kTagDefineSound);
  if (!e) return;
  void* block = AllocatorNew(sizeof(SoundRecord), s->allocator, 1);
  if (!block) {
    RemoveCharacter(s->dictionary, e->id, s->host);
    return;
  }
  memset(block, 0, sizeof(SoundRecord));
  SoundRecord* sound = static_cast<SoundRecord*>(block);
  e->u.sound = sound;
  uint8_t format = r->ReadU8();
  sound->format = sound->current_format = format;
  sound->sample_count = r->ReadU32();
  // The codec is the high four bits: format 0x2F gives 2, MP3.
  int codec = format >> 4;

  if (codec == kCodecDevice) {
    sound->host_handle = 0;
    // Cleared first and set again only when the host plays device sounds, so the flag follows the
    // latest such tag.
    if (s->timeline_flags) *s->timeline_flags &= ~kTimelineDefinedDeviceSound;
    int32_t kind = 0;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    // When the host plays none, kind stays 0 and the sound ends up below as an empty one with an
    // error reported.
    if (s->host->PlaysDeviceSounds()) {
      if (s->timeline_flags) *s->timeline_flags |= kTimelineDefinedDeviceSound;
      kind = s->host->ParseDeviceSound(r->Here(), RestOfTag(r), &data, &length);
    }
    // Tested before the general non-zero case, which would otherwise take this value for a real
    // kind.
    if (kind == DefinitionHost::kDeviceSoundCorrupt) {
      // Corrupt data of the movie whose tag it is.
      sound->format = sound->current_format = 0xF0;
      sound->sample_count = 0;
      // Read without a movie (no movie's data), it fails alone.
      if (SwfDataOwner* owner = r->owner()) owner->ReportCorruptData();
      return;
    }
    if (kind != 0) {
      sound->device_kind = kind;
      sound->latency_seek = 0;
      // Negative kinds go to the host's cache. Only a positive handle is kept as host_handle;
      // otherwise it stays 0, and -2 also reports an error.
      if (kind < 0) {
        intptr_t handle = s->host->CacheDeviceSound(sound);
        // Keeps the low 16 bits only, so -2 is stored as 65534.
        sound->cache_result = static_cast<uint16_t>(handle);
        if (handle > 0) {
          sound->host_handle = static_cast<uintptr_t>(handle);
        } else if (handle == -2) {
          s->host->ReportError(EI_BadSoundDataError);
        }
      }
      // Pointer and length come from the host's parser, not from the rest of the tag.
      e->data = sound->data = data;
      e->data_length = sound->data_length = length;
    } else {
      sound->format = sound->current_format = 0xF0;
      sound->device_kind = 0;
      sound->sample_count = 0;
      e->data = sound->data = nullptr;
      e->data_length = sound->data_length = 0;
      s->host->ReportError(EI_BadSoundDataError);
    }
    return;
  }

  switch (codec) {
    case kCodecRaw:
    case kCodecAdpcm:
    case kCodecRawLittleEndian:
      sound->latency_seek = 0;
      break;
    case kCodecMp3:
    case kCodecMp3Stream:
      // MP3 data has a 16-bit seek value ahead of its frames. Reading it here makes the kept data
      // start at the frames.
      sound->latency_seek = r->ReadU16();
      break;
    default:
      // A codec this player cannot decode: the definition is dropped.
      RemoveCharacter(s->dictionary, e->id, s->host);
      return;
  }
  KeepRest(e, r);
  sound->data = e->data;
  sound->data_length = e->data_length;
  // For this codec the count from the tag is replaced by one estimated from the data.
  if (codec == kCodecMp3Stream) {
    uint32_t samples = 0;
    EstimateMp3SampleCount(sound->data, sound->data_length, &samples, nullptr);
    sound->sample_count = samples;
  }
}

void ReadScriptLimits(DefinitionScope* s) {
  SwfReader* r = s->reader;
  int32_t depth = r->ReadU16();
  // The tag holds seconds. The largest value, 65535, becomes 65,535,000 and still fits 32 bits.
  int32_t timeout_ms = static_cast<int32_t>(r->ReadU16()) * 1000;
  // A value above its maximum is passed as -1 instead of being cut down to the maximum.
  s->host->SetScriptLimits(s->movie, depth <= kMaxScriptRecursionLimit ? depth : -1,
                           timeout_ms <= kMaxScriptTimeoutMs ? timeout_ms : -1);
}

}  // namespace

// Lists the same codes as the switch in ReadCharacterDefinition; a code added to one has to be
// added to the other.
bool IsCharacterDefinitionCode(int code) {
  switch (code) {
    case kTagDefineShape: case kTagDefineShape2: case kTagDefineShape3:
    case kTagShapeEdgeBounds67: case kTagShapeEdgeBounds80: case kTagDefineShape4:
    case kTagDefineMorphShape: case kTagMorphEdgeBounds68: case kTagMorphEdgeBounds81:
    case kTagDefineMorphShape2:
    case kTagDefineBits: case kTagDefineBitsLossless: case kTagDefineBitsJPEG2:
    case kTagDefineBitsJPEG3: case kTagDefineBitsLossless2: case kTagHostBitmap:
    case kTagDefineButton: case kTagDefineButton2:
    case kTagDefineButtonSound: case kTagDefineButtonCxform:
    case kTagDefineFont: case kTagDefineFont2: case kTagDefineFont3:
    case kTagDefineFontInfo: case kTagDefineFontInfo2:
    case kTagDefineText: case kTagDefineText2:
    case kTagDefineSound:
    case kTagDefineEditText:
    case kTagDefineSprite:
    case kTagScriptLimits:
      return true;
    default:
      return false;
  }
}

// True means that the code was recognised, not that a definition was stored: a reader that fails
// still gives true. On false the reader has not moved.
bool ReadCharacterDefinition(int code, DefinitionScope* s) {
  switch (code) {
    case kTagDefineShape: case kTagDefineShape2: case kTagDefineShape3:
    case kTagShapeEdgeBounds67: case kTagShapeEdgeBounds80: case kTagDefineShape4:
      ReadShape(s, code);
      return true;
    case kTagDefineMorphShape: case kTagMorphEdgeBounds68: case kTagMorphEdgeBounds81:
    case kTagDefineMorphShape2:
      ReadMorphShape(s, code);
      return true;
    case kTagDefineBits: case kTagDefineBitsLossless: case kTagDefineBitsJPEG2:
    case kTagDefineBitsJPEG3: case kTagDefineBitsLossless2: case kTagHostBitmap:
      ReadBitmap(s);
      return true;
    case kTagDefineButton: case kTagDefineButton2:
      ReadButton(s, code);
      return true;
    case kTagDefineButtonSound: case kTagDefineButtonCxform:
      ReadButtonExtra(s, code);
      return true;
    case kTagDefineFont:
      ReadFont(s, code);
      return true;
    case kTagDefineFont2: case kTagDefineFont3:
      ReadFont2(s, code);
      return true;
    case kTagDefineFontInfo: case kTagDefineFontInfo2:
      ReadFontInfo(s, code);
      return true;
    case kTagDefineText: case kTagDefineText2:
      ReadText(s, code);
      return true;
    case kTagDefineSound:
      ReadSound(s);
      return true;
    case kTagDefineEditText:
      ReadEditText(s, code);
      return true;
    case kTagDefineSprite:
      ReadSprite(s);
      return true;
    case kTagScriptLimits:
      ReadScriptLimits(s);
      return true;
    default:
      return false;
  }
}

// Expects the reader at the name's length byte and leaves it behind the name, and for font info
// tags behind their flags too. The key is one style byte followed by the name.
void RegisterFontName(DefinitionScope* s, CharacterEntry* font, int code) {
  SwfReader* r = s->reader;
  int32_t n = r->ReadU8();
  // Checked before any name byte is read; on failure only the length byte has been consumed and
  // nothing is registered.
  if (!r->IsInsideLimits(static_cast<int64_t>(r->Position()) + n)) {
    // Read without a movie (no movie's data), it fails alone.
    if (SwfDataOwner* owner = r->owner()) owner->ReportCorruptData();
    return;
  }
  // One style byte, at most 255 name bytes and the NUL.
  char key[1 + 255 + 1];
  int32_t got = n > 0 ? r->ReadBytes(key + 1, n) : 0;
  // A short read still moves past the whole name, so the fields after it are read from the right
  // place.
  if (got < n) r->Skip(n - got);
  key[1 + got] = '\0';

  uint32_t style;
  if (code == kTagDefineFontInfo || code == kTagDefineFontInfo2) {
    uint8_t f = r->ReadU8();
    // Moves bit 1 to bit 0, bit 2 to bit 1 and bit 5 to bit 6, the three places that mask 0x43
    // selects for the other font tags. Flags 0x06 give style 3.
    style = ((f >> 1) & 1) | (((f >> 2) & 1) << 1) | (((f >> 5) & 1) << 6);
    if (code == kTagDefineFontInfo2) {
      font->u.font.encoding = r->ReadU8();
    } else {
      font->u.font.encoding = (f & 0x40) ? 2 : 1;
    }
  } else {
    style = font->u.font.flags & 0x43;
  }
  // The offset keeps the byte from being 0, which would end the key before the name. Style 3
  // becomes 0x23.
  key[0] = static_cast<char>(style + 0x20);

  CStringHashTable* table = s->fonts;
  // Tested only now because the reader's position and the encoding have to be updated even without
  // a table.
  if (!table) return;
  uintptr_t existing = 0;
  if (table->Find(key, &existing)) return;  // an existing key keeps its first font
  // The key so far is a local buffer, so the table is given a copy, which is freed again if Set
  // fails.
  char* copy = StrDupAlloc(table->owner()->SmallObjectAllocator(), key);
  if (!copy) return;
  if (!table->Set(copy, reinterpret_cast<uintptr_t>(font))) {
    table->owner()->SmallObjectAllocator()->Free(copy);
    return;
  }
  // Reached only for a newly stored key; the host is given the same string that the table
  // received.
  if (s->internal_movie) s->host->RegisterPlayerFont(copy, font);
}

// Finds an entry only if MakeFontKey builds the very bytes RegisterFontName stored. Null covers a
// missing table, a key that cannot be made and an unknown font.
CharacterEntry* FindFontEntry(CStringHashTable* fonts, const char* name, uint32_t style) {
  char key[1 + 255 + 1];
  if (!fonts || !MakeFontKey(name, style, key, sizeof key)) return nullptr;
  uintptr_t value = 0;
  if (!fonts->Find(key, &value)) return nullptr;
  return reinterpret_cast<CharacterEntry*>(value);
}

// Does not unlink the entry, so the caller must take it out of its dictionary first. Without force
// an entry in use is left alone and the answer is false.
bool FreeCharacterEntry(CharacterEntry* entry, bool force, DefinitionHost* host) {
  if (!entry) return false;
  if (!force && entry->use_count != 0) return false;
  if (entry->type == kCharacterSound && entry->u.sound) {
    // The host lets go of the sound while the record still exists; its memory is freed right
    // after.
    if (host) host->ReleaseSound(entry->u.sound);
    ::operator delete(entry->u.sound);
    entry->u.sound = nullptr;
  }
  if (entry->type == kCharacterBitmap) FreeCharacterBitmap(entry);
  if (entry->type == kCharacterFont && entry->u.font.file) FreeFontFileRecord(entry);
  if (entry->type == kCharacterFont && entry->u.font.outline_cache) {
    // The cache is told while the entry pointer is still valid, before the delete below.
    entry->u.font.outline_cache->ForgetFont(entry);
  }
  if (entry->type == kCharacterImportAlias) LibraryLink::Release(entry->alias_link());
  delete entry;
  return true;
}

// Removes every unused entry with this id, not just the newest; those in use stay.
void RemoveCharacter(CharacterDictionary* dictionary, uint16_t id, DefinitionHost* host) {
  for (;;) {
    CharacterEntry* victim = nullptr;
    // The search starts over after each removal because the freed entry's next pointer can no
    // longer be followed. Each round unlinks one entry, so the loop ends.
    for (CharacterEntry* e = dictionary->buckets[CharacterDictionary::BucketOf(id)]; e;
         e = e->next) {
      if (e->id == id && e->use_count == 0) {
        victim = e;
        break;
      }
    }
    if (!victim) return;
    dictionary->Unlink(victim);
    FreeCharacterEntry(victim, false, host);
  }
}
