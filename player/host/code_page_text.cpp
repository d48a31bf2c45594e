// Texts in the host's code page: the conversions to and from UTF-8 through
// the host's text table (also the player's code-page converter), script
// strings made from host texts, and the byte reader of host data.
#include <cstring>

#include "player/core/core_player.h"
#include "player/host/core_host_calls.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/runtime/unicode_text.h"
#include "player/script/shared_string.h"

namespace {

char* NewEmptyText(Allocator* allocator) {
  char* text = allocator ? static_cast<char*>(allocator->Alloc(1)) : nullptr;
  if (text) *text = 0;
  return text;
}

// The host code page; 0 (not given) counts as 1.
int CodePageOf(CorePlayer* player) {
  const int code_page = player ? player->PlatformCodePage() : 0;
  return code_page ? code_page : 1;
}

}  // namespace

char* ConvertUTF8ToCodePage(Allocator* allocator, CorePlayer* player, const char* text) {
  if (!allocator) return nullptr;
  if (!text || !*text) return NewEmptyText(allocator);
  uint16_t* wide = UTF8ToUTF16Alloc(allocator, text, false);
  char* converted = nullptr;
  if (wide) {
    converted = static_cast<char*>(
        ConvertTextEncoding(player, allocator, wide, kTextUTF16, kTextCodePage));
    allocator->Free(wide);
  }
  return converted ? converted : NewEmptyText(allocator);
}

char* ConvertCodePageToUTF8(Allocator* allocator, CorePlayer* player, const char* text) {
  if (!allocator) return nullptr;
  if (!text || !*text) return NewEmptyText(allocator);
  char* converted =
      static_cast<char*>(ConvertTextEncoding(player, allocator, text, kTextCodePage, kTextUTF8));
  return converted ? converted : NewEmptyText(allocator);
}

// The player's code-page converter for the engine's text functions.
char* CoreHostCalls::ConvertCodePageToUTF8(CorePlayer* player, Allocator* allocator,
                                           const char* text) {
  return ::ConvertCodePageToUTF8(allocator, player, text);
}

char* CoreHostCalls::ConvertUTF8ToCodePage(CorePlayer* player, Allocator* allocator,
                                           const char* text) {
  return ::ConvertUTF8ToCodePage(allocator, player, text);
}

SharedString* StringFromHostBytes(Allocator* allocator, CorePlayer* player, const char* text) {
  if (!allocator || !text) return nullptr;
  const int version = player ? player->GetActiveSwfVersion() : 0;
  return SharedString::NewBytes(allocator, text, std::strlen(text), version < 6,
                                CodePageOf(player));
}

SharedString* StringFromHostText(Allocator* allocator, CorePlayer* player, const char* text) {
  if (!allocator) return nullptr;
  uint16_t* wide = nullptr;
  if (text && *text) {
    wide = static_cast<uint16_t*>(
        ConvertTextEncoding(player, allocator, text, kTextCodePage, kTextUTF16));
  }
  if (!wide) return SharedString::NewEmpty(allocator);
  SharedString* string = SharedString::NewWide(allocator, wide, false, CodePageOf(player));
  allocator->Free(wide);
  return string;
}

SharedString* StringFromUTF16(Allocator* allocator, CorePlayer* player, const uint16_t* text,
                              uint32_t count, bool swap) {
  if (!allocator || !text || count == 0) return nullptr;
  // A copy bounded by the count (the host's text need not end within it),
  // with the bytes of each unit exchanged for big-endian input.
  const size_t units = size_t{count} + 1;
  uint16_t* copy = static_cast<uint16_t*>(allocator->Alloc(units * sizeof(uint16_t)));
  if (!copy) return nullptr;
  size_t i = 0;
  for (; i < count && text[i]; ++i) {
    copy[i] = swap ? static_cast<uint16_t>((text[i] >> 8) | (text[i] << 8)) : text[i];
  }
  copy[i] = 0;
  SharedString* string = SharedString::NewWide(allocator, copy, false, CodePageOf(player));
  allocator->Free(copy);
  return string;
}

FixedNumber GetByteValueAt(const uint8_t* data, uint32_t length, int64_t position) {
  FixedNumber value;
  if (!data || position < 0 || position >= int64_t{length}) return value.SetNaN();
  return value.AssignInt(data[position]);
}
