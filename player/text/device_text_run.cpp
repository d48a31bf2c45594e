// A run of device-font glyphs as one host text. Newer movies give Unicode
// codes (UTF-16); older ones code-page codes, where a double-byte
// character's code holds its two bytes (lead byte high).
#include "player/text/device_text_run.h"

#include <cstring>

#include "player/runtime/allocator.h"
#include "player/runtime/unicode_text.h"
#include "player/text/text_host.h"
#include "player/text/text_player.h"

namespace {

// Byte text gets an ordinary space for this code; UTF-16 text keeps it.
constexpr uint16_t kRunNoBreakSpace = 160;

// Copied with memcpy because the records need not be aligned for 16-bit reads. Index 3 reads bytes
// 12 and 13.
uint16_t GlyphCode(const uint8_t* glyphs, uint32_t index) {
  uint16_t code;
  std::memcpy(&code, glyphs + size_t{index} * DeviceTextRun::kGlyphRecordBytes, sizeof code);
  return code;
}

}  // namespace

void DeviceTextRun::Init(TextPlayer* player, const uint8_t* glyphs, uint32_t count,
                         int swf_version) {
  // Has to come before player_ changes: the old text goes back to the heap of the player it was
  // made with.
  Release();
  player_ = player;
  glyphs_ = glyphs;
  count_ = glyphs ? count : 0;
  version_ = swf_version;
}

// The text stays the run's property and is good until Release, the next Init or the end of the
// run.
void DeviceTextRun::GetHostText(EI_Text* out) {
  if (!built_) Build();
  *out = text_ ? EI_Text{text_, encoding_, length_} : EI_Text{nullptr, kTextNone, 0};
}

void DeviceTextRun::Release() {
  Allocator* heap = player_ ? player_->HeapAllocator() : nullptr;
  if (text_ && heap) heap->Free(text_);
  text_ = nullptr;
  encoding_ = kTextNone;
  length_ = 0;
  built_ = false;
}

void DeviceTextRun::Build() {
  // Once, also when it failed.
  built_ = true;
  Allocator* heap = player_ ? player_->HeapAllocator() : nullptr;
  if (!heap) return;
  // The movie's version decides what the codes mean; the host's encoding decides only whether a
  // conversion follows.
  if (version_ >= 6) {
    BuildWide(heap);
  } else {
    BuildBytes(heap);
  }
}

void DeviceTextRun::BuildWide(Allocator* heap) {
  uint16_t* wide = static_cast<uint16_t*>(heap->Alloc((size_t{count_} + 1) * sizeof(uint16_t)));
  if (!wide) return;
  for (uint32_t i = 0; i < count_; ++i) wide[i] = GlyphCode(glyphs_, i);
  wide[count_] = 0;
  TextHost* host = InstalledTextHost();
  if (host->HostEncoding(player_) == kTextUTF16) {
    text_ = wide;
    encoding_ = kTextUTF16;
    // Counted up to the first zero, so a glyph with code 0 ends the text early and the length can
    // be less than count_.
    length_ = static_cast<uint32_t>(WideStrLen(wide));
    return;
  }
  // The conversion gets the same heap, because Release frees its result there.
  char* bytes = static_cast<char*>(
      host->ConvertTextEncoding(player_, heap, wide, kTextUTF16, kTextCodePage));
  heap->Free(wide);
  if (!bytes) return;
  text_ = bytes;
  encoding_ = kTextCodePage;
  length_ = static_cast<uint32_t>(std::strlen(bytes));
}

void DeviceTextRun::BuildBytes(Allocator* heap) {
  // At most two bytes a glyph and the terminator.
  char* bytes = static_cast<char*>(heap->Alloc(size_t{count_} * 2 + 1));
  if (!bytes) return;
  size_t n = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    const uint16_t code = GlyphCode(glyphs_, i);
    if (code == kRunNoBreakSpace) {
      bytes[n++] = ' ';
    } else if (code > 0xFF) {
      // The lead byte goes first: 0x82A0 becomes 0x82, 0xA0.
      bytes[n++] = static_cast<char>(code >> 8);
      bytes[n++] = static_cast<char>(code & 0xFF);
    } else {
      bytes[n++] = static_cast<char>(code);
    }
  }
  bytes[n] = 0;
  TextHost* host = InstalledTextHost();
  if (host->HostEncoding(player_) == kTextCodePage) {
    text_ = bytes;
    encoding_ = kTextCodePage;
    length_ = static_cast<uint32_t>(std::strlen(bytes));
    return;
  }
  uint16_t* wide = static_cast<uint16_t*>(
      host->ConvertTextEncoding(player_, heap, bytes, kTextCodePage, kTextUTF16));
  // The intermediate bytes are done with whether or not the conversion worked; a failed one leaves
  // the run without text.
  heap->Free(bytes);
  if (!wide) return;
  text_ = wide;
  encoding_ = kTextUTF16;
  length_ = static_cast<uint32_t>(WideStrLen(wide));
}
