// Fonts read from host font files (see font_file.h). The file is scanned
// through a 128-byte window; a font's header through a 277-byte buffer; its
// outlines one glyph at a time when drawn. Every table a file names is
// checked against its tag body and the file before it is read or used.
#include "player/text/font_file.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/display/character_entry.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/script/ring_cache.h"

namespace {

constexpr int32_t kWindowBytes = 128;
// The name length is one byte, so the part ahead of the offset table takes at most 5 + 255 + 2 =
// 262 bytes. A full read of 277 thus holds the whole name and glyph count, plus at least the first
// 15 bytes that follow.
constexpr int32_t kHeaderReadBytes = 277;
// Where the tags begin when the frame rectangle has 15-bit fields.
constexpr uint32_t kFirstTag = 21;
constexpr int32_t kTagDefineFont2 = 48;
constexpr int32_t kTagDefineFont3 = 75;
constexpr uint8_t kHasLayout = 0x80;
constexpr uint8_t kWideOffsets = FontFileRecord::kWideOffsets;
constexpr uint8_t kWideCodes = FontFileRecord::kWideCodes;
constexpr uint8_t kFontFileVersion = 7;

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
// otherwise land in the sign bit of an int.
uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads exactly n bytes at the file position; false on a failed seek or a
// short read.
bool ReadAt(CorePlayer* player, void* file, uint32_t position, void* buffer, uint32_t n) {
  if (!player->host().SeekFile(file, position)) return false;
  // Success leaves the file just behind the n bytes, and ReadFileFont relies on this to read the
  // metrics and advances without another seek.
  return n == 0 || player->host().ReadFile(file, buffer, n) == static_cast<int32_t>(n);
}

// What a failed font leaves to undo.
struct PendingFont {
  Allocator* heap = nullptr;
  FontFileRecord* record = nullptr;
  CharacterEntry* entry = nullptr;
  // Set only when this font put the key into the movie's font table. The string belongs to that
  // table; a font whose key was taken already leaves this null.
  const char* registered_key = nullptr;
};

void FreeTables(Allocator* heap, FontFileRecord* record) {
  if (!record) return;
  if (record->offsets) heap->Free(record->offsets);
  if (record->codes) heap->Free(record->codes);
  if (record->advances) heap->Free(record->advances);
  record->offsets = record->codes = record->advances = nullptr;
}

}  // namespace

void FreeFontFileRecord(CharacterEntry* entry) {
  if (!entry || entry->type != kCharacterFont || !entry->u.font.file) return;
  FontFileRecord* record = entry->u.font.file;
  // Detached before the heap is looked up, so a second call finds no record and returns early.
  entry->u.font.file = nullptr;
  Allocator* heap = entry->owner ? entry->owner->HeapAllocator() : nullptr;
  if (!heap) return;  // a font without its movie: nothing to free it with
  if (record->glyph_cache) {
    // The cache was built by placement new in heap memory, so its destructor is run by hand before
    // the memory goes back.
    record->glyph_cache->~RingCache();
    heap->Free(record->glyph_cache);
  }
  FreeTables(heap, record);
  heap->Free(record);
}

// On success the movie keeps the file open, since glyphs are read from it when drawn; each failure
// after the open closes it. A movie holds one font file at most, and a second call returns false.
bool Movie::LoadFontFile(const char* path) {
  CorePlayer* player = owner_player;
  if (!player || !path || !context || font_file) return false;
  void* file = nullptr;
  if (!player->host().OpenFile(path, &file)) return false;
  const int32_t size = player->host().FileSize(file);
  uint8_t window[kWindowBytes];
  int32_t got = player->host().ReadFile(file, window, kWindowBytes);
  // An uncompressed version-7 file whose header length is its size.
  if (size <= 27 || got <= 27 || got > kWindowBytes || memcmp(window, "FWS", 3) != 0 ||
      window[3] != kFontFileVersion || Le32(window + 4) != static_cast<uint32_t>(size)) {
    player->host().CloseFile(file);
    return false;
  }
  const uint32_t file_size = static_cast<uint32_t>(size);
  int32_t fonts = 0;
  int32_t at = static_cast<int32_t>(kFirstTag);  // in the window
  uint32_t tag_position = kFirstTag;              // in the file
  for (;;) {
    // Six bytes is the longest tag header: a 2-byte word and a 4-byte length. Fewer left in the
    // window means the file has ended, because the refill below starts at a tag.
    if (got - at < 6) break;
    const uint32_t word = Le16(window + at);
    // The upper ten bits are the code and the lower six the length, where 63 announces a 32-bit
    // length. For example 0x0C3F is 3135, which gives code 48 and length 63.
    const int32_t code = static_cast<int32_t>(word >> 6);
    uint32_t length = word & 63;
    uint32_t header = 2;
    if (length == 63) {
      length = Le32(window + at + 2);
      header = 6;
    }
    if (code == 0) break;
    const uint32_t body = tag_position + header;
    // A tag that runs past the end of the file ends the scan.
    if (body > file_size || length > file_size - body) break;
    if (code == kTagDefineFont2 || code == kTagDefineFont3) {
      // This moves the file position, which does no harm here: the window is a copy in memory, and
      // a refill seeks first. A font that fails is not counted and the scan goes on.
      if (ReadFileFont(file, body, code, length)) ++fonts;
    }
    tag_position = body + length;
    // Summed in 64 bits, as a long tag can carry the position far past the window. With 128 bytes
    // read, a next tag at 122 still has its six header bytes inside and is used in place; one at
    // 123 causes a refill.
    const int64_t next = static_cast<int64_t>(at) + header + length;
    if (next + 5 < got) {
      at = static_cast<int32_t>(next);
      continue;
    }
    if (!player->host().SeekFile(file, tag_position)) break;
    got = player->host().ReadFile(file, window, kWindowBytes);
    if (got < 0 || got > kWindowBytes) break;
    at = 0;
  }
  // A scan that stopped early still succeeds if it had read at least one font.
  if (fonts == 0) {
    player->host().CloseFile(file);
    return false;
  }
  font_file = file;
  return true;
}

// Reads one font's header and tables, leaving the outlines in the file. It either completes the
// font or undoes everything: before the record exists it simply returns false, afterwards each
// failure goes through fail().
bool Movie::ReadFileFont(void* file, uint32_t position, int code, uint32_t body_length) {
  CorePlayer* player = owner_player;
  if (!player || !context) return false;
  uint8_t head[kHeaderReadBytes];
  if (!player->host().SeekFile(file, position)) return false;
  const uint32_t want = body_length < kHeaderReadBytes ? body_length : kHeaderReadBytes;
  const int32_t got = player->host().ReadFile(file, head, want);
  if (got <= 6 || static_cast<uint32_t>(got) > want) return false;
  const uint16_t id = static_cast<uint16_t>(Le16(head));
  const uint8_t flags = head[2];
  // Without the layout part the body has no metrics or advances to fill the record with.
  if (!(flags & kHasLayout)) return false;
  const uint32_t name_length = head[4];
  // The name and the glyph count after it lie inside what was read.
  const uint32_t count_at = 5 + name_length;
  if (count_at + 2 > static_cast<uint32_t>(got)) return false;
  const uint32_t glyphs = Le16(head + count_at);
  if (glyphs == 0) return false;
  const uint32_t header_part = count_at + 2;

  // The key: style byte, name, NUL (at most 1 + 255 + 1 bytes).
  char key[1 + 255 + 1];
  // The mask keeps the bold, italic and ShiftJIS bits. Adding 0x20 keeps the byte from being zero,
  // which would end the key before the name: a plain font gets 0x20, a bold italic one 0x23.
  key[0] = static_cast<char>((flags & 0x43) + 0x20);
  memcpy(key + 1, head + 5, name_length);
  key[1 + name_length] = '\0';

  const uint32_t offset_bytes = (flags & kWideOffsets) ? 4 : 2;
  const uint32_t code_bytes = (flags & kWideCodes) ? 2 : 1;
  // One offset more than there are glyphs: the last gives the start of the code table, and so the
  // end of the last glyph. With at most 65535 glyphs the size stays within 262144 bytes.
  const uint32_t offsets_size = (glyphs + 1) * offset_bytes;
  const uint32_t codes_size = glyphs * code_bytes;
  const uint32_t advances_size = glyphs * 2;
  // The offset table must lie in the tag body.
  if (body_length < header_part || offsets_size > body_length - header_part) return false;

  PendingFont pending;
  pending.heap = HeapAllocator();
  Allocator* heap = pending.heap;
  FontFileRecord* record = static_cast<FontFileRecord*>(heap->Alloc(sizeof(FontFileRecord)));
  if (!record) return false;
  memset(record, 0, sizeof *record);
  pending.record = record;
  // Each pending field is set as its step takes effect, so this undoes just the steps reached.
  auto fail = [&pending, this]() {
    FreeTables(pending.heap, pending.record);
    pending.heap->Free(pending.record);
    if (pending.registered_key) {
      // Must precede the removal below, which frees the string this key points to.
      if (owner_player) owner_player->movies().UnregisterFont(pending.registered_key);
      font_table.Remove(pending.registered_key);  // frees the key
    }
    if (pending.entry) {
      pending.entry->u.font.file = nullptr;
      dictionary.Unlink(pending.entry);
      FreeCharacter(pending.entry, true);
    }
    return false;
  };
  // All three tables are allocated before the dictionary is touched, so running out of memory here
  // leaves no entry to unlink.
  record->offsets = static_cast<uint8_t*>(heap->Alloc(offsets_size));
  record->codes = static_cast<uint8_t*>(heap->Alloc(codes_size));
  record->advances = static_cast<uint8_t*>(heap->Alloc(advances_size));
  if (!record->offsets || !record->codes || !record->advances) return fail();
  CharacterEntry* entry = CreateCharacter(id);
  if (!entry) return fail();
  pending.entry = entry;
  entry->type = kCharacterFont;
  entry->tag_code = static_cast<uint8_t>(code);
  CharacterEntry::Font& font = entry->u.font;
  memset(&font, 0, sizeof font);
  font.glyph_count = static_cast<uint16_t>(glyphs);
  font.flags = flags;
  font.internal_font = TestMovieFlag(kMovieInternal) ? 1 : 0;
  font.loaded_from_file = 1;
  entry->data = nullptr;
  entry->data_length = static_cast<int32_t>(body_length - header_part);

  uintptr_t existing = 0;
  // The first font under a key keeps it. A later one with the same key still gets its dictionary
  // entry but is not registered.
  if (!font_table.Find(key, &existing)) {
    char* copy = StrDupAlloc(font_table.owner()->SmallObjectAllocator(), key);
    if (!copy) return fail();
    if (!font_table.Set(copy, reinterpret_cast<uintptr_t>(entry))) {
      // The table did not take the copy and pending does not know of it yet, so it is freed here.
      font_table.owner()->SmallObjectAllocator()->Free(copy);
      return fail();
    }
    pending.registered_key = copy;
    if (!player->RegisterFont(copy, entry, this)) return fail();
  }

  // The offset table: what the header read holds, the rest straight after.
  const uint32_t in_head = static_cast<uint32_t>(got) - header_part;
  // With a 5-letter name and 277 bytes read, 265 lie after the header. A font of 200 glyphs with
  // 2-byte offsets needs 402, so 265 are copied and 137 read from the file.
  const uint32_t first = in_head < offsets_size ? in_head : offsets_size;
  memcpy(record->offsets, head + header_part, first);
  if (first < offsets_size &&
      !ReadAt(player, file, position + static_cast<uint32_t>(got), record->offsets + first,
              offsets_size - first)) {
    return fail();
  }
  record->flags = flags;
  record->glyph_count = static_cast<uint16_t>(glyphs);
  record->glyph_data_position = position + header_part;
  const uint32_t code_offset = record->Offset(glyphs);
  // The code table, metrics and advances lie inside the tag body, after the
  // offset table.
  const uint64_t tables_end = uint64_t{code_offset} + codes_size + 6 + advances_size;
  // The sum is 64-bit so that a huge offset from the file cannot wrap round and pass.
  if (code_offset < offsets_size || tables_end > body_length - header_part) return fail();
  record->code_table_position = record->glyph_data_position + code_offset;
  uint8_t metrics[6];
  if (!ReadAt(player, file, record->code_table_position, record->codes, codes_size) ||
      player->host().ReadFile(file, metrics, 6) != 6 ||
      player->host().ReadFile(file, record->advances, advances_size) !=
          static_cast<int32_t>(advances_size)) {
    return fail();
  }
  record->ascent = Le16(metrics);
  record->descent = Le16(metrics + 2);
  record->leading = Le16(metrics + 4);
  record->file = file;
  // Linked last, when nothing can fail any more, so the entry never points to a half-filled
  // record.
  font.file = record;
  return true;
}

// Hands out the outline bytes of one glyph, from the cache or else from the file. The block stays
// with the cache, so the caller must not free it.
bool Movie::LoadFileGlyph(CharacterEntry* entry, uint32_t index, const uint8_t** block,
                          uint32_t* length) {
  if (!entry || entry->type != kCharacterFont || !entry->u.font.loaded_from_file ||
      !entry->u.font.file || !owner_player || !context) {
    return false;
  }
  FontFileRecord* record = entry->u.font.file;
  // This also covers the read of index + 1 below, as the offset table has one entry more than
  // there are glyphs.
  if (index >= record->glyph_count) return false;
  Allocator* heap = HeapAllocator();
  if (!record->glyph_cache) {
    void* room = heap->Alloc(sizeof(RingCache));
    if (!room) return false;
    record->glyph_cache = new (room) RingCache(context, FontFileRecord::kGlyphCacheSlots);
  } else {
    void* found = nullptr;
    size_t size = 0;
    if (record->glyph_cache->Find(static_cast<int32_t>(index), &found, &size)) {
      *block = static_cast<const uint8_t*>(found);
      *length = static_cast<uint32_t>(size);
      return true;
    }
  }
  const uint32_t a = record->Offset(index);
  const uint32_t b = record->Offset(index + 1);
  // Glyph offsets are checked here, when used, not at load. Offsets 402 and 450 mean 48 bytes; an
  // empty or backward range is refused, and the end may touch the code table but not enter it.
  if (a >= b || b > record->code_table_position - record->glyph_data_position) {
    // The font file this movie holds is corrupt: it fails alone.
    ReportCorruptData();
    return false;
  }
  uint8_t* glyph = static_cast<uint8_t*>(heap->Alloc(b - a));
  if (!glyph) return false;
  if (!ReadAt(owner_player, record->file, record->glyph_data_position + a, glyph, b - a) ||
      !record->glyph_cache->Add(context, static_cast<int32_t>(index), glyph, b - a)) {
    // The cache owns the block only once Add succeeds; until then it must be freed here.
    heap->Free(glyph);
    return false;
  }
  *block = glyph;
  *length = b - a;
  return true;
}
