/*
 * Carries the text layer's font, measuring and drawing requests out to the host of the player
 * given with each call. Glyph, metric and drawing calls hand their arguments on unchanged. Key
 * input and font creation first turn engine text into host text, while a configured font name is
 * read straight from the player's handle. The object keeps no state of its own, so one instance
 * can serve several players.
 */
#include "player/host/text_host_calls.h"

#include "player/core/core_player.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/text/device_font_cache.h"
#include "player/text/device_text_records.h"

namespace {

// The text layer's player is a CorePlayer: the only TextPlayer there is.
CorePlayer* CoreOf(TextPlayer* player) { return static_cast<CorePlayer*>(player); }

}  // namespace

TextHostCalls* TextHostCalls::Instance() {
  static TextHostCalls calls;
  return &calls;
}

uint16_t TextHostCalls::HostEncoding(TextPlayer* player) {
  // The leading :: picks the free function. Without it the name would find this method, whose
  // TextPlayer parameter also accepts a CorePlayer, and the call would recurse without end.
  return ::HostEncoding(CoreOf(player));
}

void* TextHostCalls::ConvertTextEncoding(TextPlayer* player, Allocator* allocator,
                                         const void* text, uint16_t from, uint16_t to) {
  return ::ConvertTextEncoding(CoreOf(player), allocator, text, from, to);
}

void TextHostCalls::GetKeyInput(TextPlayer* player, const char* text, int32_t limit,
                                uint16_t mode) {
  CorePlayer* core = CoreOf(player);
  // The host text lives for this one call and is freed through the same core that made it.
  EI_Text* host_text = MakeHostText(core, text);
  CallSI_GetKeyInput(core, host_text, nullptr, limit, mode);
  FreeHostText(core, host_text);
}

const char* TextHostCalls::ConfiguredFontName(TextPlayer* player, int slot) {
  ZQ_Object* handle = HandleOf(CoreOf(player));
  // The slot is used as given, so the caller keeps it within font_names.
  return handle ? handle->font_names[slot] : nullptr;
}

bool TextHostCalls::CreateDeviceFont(TextPlayer* player, Allocator* allocator, const char* name,
                                     int swf_version, DeviceFontDescriptor* font,
                                     DeviceFontRecord** record) {
  ConvertedText text;
  text.InitFromEngineTextWithVersion(CoreOf(player), allocator, name, swf_version);
  // The name must be in font before the host is asked. False means the conversion gave no host
  // text: the host is not called and record stays untouched. True means the call was made, not
  // that the host produced a font.
  if (!text.GetHostText(&font->name)) return false;
  CallSI_CreateDeviceFont(CoreOf(player), font, record);
  return true;
}

int32_t TextHostCalls::ReleaseDeviceFont(TextPlayer* player, DeviceFontRecord* record) {
  return CallSI_ReleaseDeviceFont(CoreOf(player), record);
}

int32_t TextHostCalls::SelectDeviceFont(TextPlayer* player, DeviceFontRecord* record,
                                        int32_t size) {
  return CallSI_SelectDeviceFont(CoreOf(player), record, size);
}

void TextHostCalls::BeginDeviceText(TextPlayer* player, void* target) {
  CallSI_BeginDeviceText(CoreOf(player), target);
}

void TextHostCalls::EndDeviceText(TextPlayer* player) { CallSI_EndDeviceText(CoreOf(player)); }

void TextHostCalls::GetDeviceFontMetrics(TextPlayer* player, uintptr_t host_font, int32_t size,
                                         DeviceFontMetrics* metrics) {
  CallSI_GetDeviceFontMetrics(CoreOf(player), host_font, size, metrics);
}

int32_t TextHostCalls::GetDeviceTextWidth(TextPlayer* player, const EI_Text* text) {
  return CallSI_GetDeviceTextWidth(CoreOf(player), text);
}

int32_t TextHostCalls::GetGlyphInfo(TextPlayer* player, uintptr_t host_font, uint16_t code,
                                    DeviceGlyphInfo* info) {
  return CallSI_GetGlyphInfo(CoreOf(player), host_font, code, info);
}

int32_t TextHostCalls::GetGlyphBitmap(TextPlayer* player, uintptr_t host_font, uint16_t code,
                                      DeviceGlyphBitmap* bitmap) {
  return CallSI_GetGlyphBitmap(CoreOf(player), host_font, code, bitmap);
}

int32_t TextHostCalls::MeasureDeviceText(TextPlayer* player, const EI_Text* text,
                                         DeviceTextMeasure* layout) {
  return CallSI_MeasureDeviceText(CoreOf(player), text, layout);
}

int32_t TextHostCalls::DrawDeviceText(TextPlayer* player, DeviceTextDrawRecord* record) {
  return CallSI_DrawDeviceText(CoreOf(player), record);
}
