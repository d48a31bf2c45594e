// The host side of the text layer's TextHost: each operation goes through
// the player's copied host tables (CallSI_) or its handle, with the
// neutral answer for a player without a host or a host without the
// function.
#ifndef PLAYER_HOST_TEXT_HOST_CALLS_H_
#define PLAYER_HOST_TEXT_HOST_CALLS_H_

#include "player/text/text_host.h"

class TextHostCalls final : public TextHost {
 public:
  // The one instance, installed with the core's host calls.
  static TextHostCalls* Instance();

  uint16_t HostEncoding(TextPlayer* player) override;
  void* ConvertTextEncoding(TextPlayer* player, Allocator* allocator, const void* text,
                            uint16_t from, uint16_t to) override;
  void GetKeyInput(TextPlayer* player, const char* text, int32_t limit, uint16_t mode) override;
  const char* ConfiguredFontName(TextPlayer* player, int slot) override;
  bool CreateDeviceFont(TextPlayer* player, Allocator* allocator, const char* name,
                        int swf_version, DeviceFontDescriptor* font,
                        DeviceFontRecord** record) override;
  int32_t ReleaseDeviceFont(TextPlayer* player, DeviceFontRecord* record) override;
  int32_t SelectDeviceFont(TextPlayer* player, DeviceFontRecord* record, int32_t size) override;
  void BeginDeviceText(TextPlayer* player, void* target) override;
  void EndDeviceText(TextPlayer* player) override;
  void GetDeviceFontMetrics(TextPlayer* player, uintptr_t host_font, int32_t size,
                            DeviceFontMetrics* metrics) override;
  int32_t GetDeviceTextWidth(TextPlayer* player, const EI_Text* text) override;
  int32_t GetGlyphInfo(TextPlayer* player, uintptr_t host_font, uint16_t code,
                       DeviceGlyphInfo* info) override;
  int32_t GetGlyphBitmap(TextPlayer* player, uintptr_t host_font, uint16_t code,
                         DeviceGlyphBitmap* bitmap) override;
  int32_t MeasureDeviceText(TextPlayer* player, const EI_Text* text,
                            DeviceTextMeasure* layout) override;
  int32_t DrawDeviceText(TextPlayer* player, DeviceTextDrawRecord* record) override;
};

#endif  // PLAYER_HOST_TEXT_HOST_CALLS_H_
