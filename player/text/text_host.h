// What the text layer asks of the host: texts in the host's encoding, the
// host's text-input dialog, and the device-font functions the device text
// renderer measures and draws with. The text layer declares it and never
// names the host interface; the host layer implements it (TextHostCalls)
// and installs it with the player's host calls. Each default answers as a
// host without those functions does.
#ifndef PLAYER_TEXT_TEXT_HOST_H_
#define PLAYER_TEXT_TEXT_HOST_H_

#include <cstdint>

#include "player/runtime/host_records.h"

class Allocator;
class TextPlayer;
struct DeviceFontDescriptor;
struct DeviceFontMetrics;
struct DeviceFontRecord;
struct DeviceGlyphBitmap;
struct DeviceGlyphInfo;
struct DeviceTextDrawRecord;
struct DeviceTextMeasure;

class TextHost {
 public:
  virtual ~TextHost() = default;

  // ---- Texts ----
  // The player's host encoding: kTextUTF16 or kTextCodePage.
  virtual uint16_t HostEncoding(TextPlayer* /*player*/) { return kTextCodePage; }
  // A new text from the allocator in the other encoding, or null (also for
  // the same encoding on both sides, and a null text).
  virtual void* ConvertTextEncoding(TextPlayer* /*player*/, Allocator* /*allocator*/,
                                    const void* /*text*/, uint16_t /*from*/, uint16_t /*to*/) {
    return nullptr;
  }
  // Opens the host's text input over a field's text (an engine text), with
  // the limit in characters and the mode bits; the answer comes back
  // through the entry points.
  virtual void GetKeyInput(TextPlayer* /*player*/, const char* /*text*/, int32_t /*limit*/,
                           uint16_t /*mode*/) {}

  // ---- Device fonts ----
  // The font configured for a device name (slot 0 "_sans", 1 "_serif",
  // 2 "_typewriter"), or null.
  virtual const char* ConfiguredFontName(TextPlayer* /*player*/, int /*slot*/) { return nullptr; }
  // Asks for the font the descriptor names; its name is the engine text
  // given (of the version), handed over in the host encoding. False, and
  // nothing asked, when the name cannot be had in that encoding; *record
  // receives the cached record, null when there is none.
  virtual bool CreateDeviceFont(TextPlayer* /*player*/, Allocator* /*allocator*/,
                                const char* /*name*/, int /*swf_version*/,
                                DeviceFontDescriptor* /*font*/, DeviceFontRecord** /*record*/) {
    return false;
  }
  virtual int32_t ReleaseDeviceFont(TextPlayer* /*player*/, DeviceFontRecord* /*record*/) {
    return 0;
  }
  virtual int32_t SelectDeviceFont(TextPlayer* /*player*/, DeviceFontRecord* /*record*/,
                                   int32_t /*size*/) {
    return 0;
  }
  virtual void BeginDeviceText(TextPlayer* /*player*/, void* /*target*/) {}
  virtual void EndDeviceText(TextPlayer* /*player*/) {}
  virtual void GetDeviceFontMetrics(TextPlayer* /*player*/, uintptr_t /*host_font*/,
                                    int32_t /*size*/, DeviceFontMetrics* /*metrics*/) {}
  virtual int32_t GetDeviceTextWidth(TextPlayer* /*player*/, const EI_Text* /*text*/) {
    return 0;
  }
  virtual int32_t GetGlyphInfo(TextPlayer* /*player*/, uintptr_t /*host_font*/, uint16_t /*code*/,
                               DeviceGlyphInfo* /*info*/) {
    return 0;
  }
  virtual int32_t GetGlyphBitmap(TextPlayer* /*player*/, uintptr_t /*host_font*/,
                                 uint16_t /*code*/, DeviceGlyphBitmap* /*bitmap*/) {
    return 0;
  }
  virtual int32_t MeasureDeviceText(TextPlayer* /*player*/, const EI_Text* /*text*/,
                                    DeviceTextMeasure* /*layout*/) {
    return 0;
  }
  virtual int32_t DrawDeviceText(TextPlayer* /*player*/, DeviceTextDrawRecord* /*record*/) {
    return 0;
  }
};

// The host the text layer asks: the installed one, else one with none of
// the functions.
void InstallTextHost(TextHost* host);
TextHost* InstalledTextHost();

#endif  // PLAYER_TEXT_TEXT_HOST_H_
