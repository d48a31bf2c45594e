// The glyphs of a device-text run as the one host text the device-font
// functions take, in the host's encoding.
#ifndef PLAYER_TEXT_DEVICE_TEXT_RUN_H_
#define PLAYER_TEXT_DEVICE_TEXT_RUN_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/host_records.h"

class Allocator;
class TextPlayer;

// A run of device-font glyphs (records four bytes apart, each starting with
// its 16-bit character code) as one host text, built once.
class DeviceTextRun {
 public:
  static constexpr size_t kGlyphRecordBytes = 4;

  DeviceTextRun() = default;
  ~DeviceTextRun() { Release(); }
  DeviceTextRun(const DeviceTextRun&) = delete;
  DeviceTextRun& operator=(const DeviceTextRun&) = delete;

  void Init(TextPlayer* player, const uint8_t* glyphs, uint32_t count, int swf_version);
  // The run's text; a record without text when none could be built.
  void GetHostText(EI_Text* out);
  void Release();

 private:
  void Build();
  void BuildWide(Allocator* heap);
  void BuildBytes(Allocator* heap);

  TextPlayer* player_ = nullptr;
  const uint8_t* glyphs_ = nullptr;
  uint32_t count_ = 0;
  int version_ = 0;
  bool built_ = false;
  void* text_ = nullptr;
  uint16_t encoding_ = kTextNone;
  uint32_t length_ = 0;
};

#endif  // PLAYER_TEXT_DEVICE_TEXT_RUN_H_
