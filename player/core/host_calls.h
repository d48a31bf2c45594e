// What the player's parts ask of its host: the installed PlayerHost's
// operations for this player (the frame interval, URL streams, files, host
// events, vibration, transparent areas, data requests, persistent blocks,
// host texts, the clock and the locale), and what its platform player
// answers (capabilities, MIME types, fscommand, device-sound bits). Each
// gives a quiet host's answer when no host is installed.
#ifndef PLAYER_CORE_HOST_CALLS_H_
#define PLAYER_CORE_HOST_CALLS_H_

#include <cstdint>

#include "player/runtime/fixed_number.h"

class Allocator;
class CorePlayer;
struct DataRequestHandle;
struct EI_Text;
struct HostValue;
class PlayerEvent;
struct URLRequest;

class HostCalls {
 public:
  explicit HostCalls(CorePlayer& player) : player_(player) {}
  HostCalls(const HostCalls&) = delete;
  HostCalls& operator=(const HostCalls&) = delete;

  // The level-0 frame interval for the host's frame timer.
  void SetFrameInterval(int32_t interval_ms);
  // Bytes the host can still give the heap; -1 when it does not say.
  int32_t FreeMemory();
  void CancelStream(int32_t stream_id);
  // A streaming-sound load whose ring had no free buffer goes on into this
  // one.
  void ContinueStream(int32_t stream_id, uint8_t* buffer, int32_t capacity);

  // Files for reading: open (*file null when not), size, read (bytes read,
  // 0 on failure), seek from the start, close.
  bool OpenFile(const char* path, void** file);
  int32_t FileSize(void* file);
  int32_t ReadFile(void* file, void* buffer, uint32_t count);
  bool SeekFile(void* file, uint32_t position);
  void CloseFile(void* file);

  // Every event the host sends; one extended event by name (the host's
  // answer) and its end.
  void RegisterForAllEvents();
  int32_t RegisterForEvent(const char* name);
  void UnregisterForEvent(const char* name);

  void StopVibrationIfActive();
  void NotifyTransparentRect(int16_t xmin, int16_t xmax, int16_t ymin, int16_t ymax);

  // The records of data requests: whether one is still listed; every one
  // still listed freed.
  bool IsListedDataRequest(const DataRequestHandle* handle);
  void FreeHostHandles();
  // A DataRequest's arguments as host texts or host values (-1: no host
  // function), and its final onLoad (the handle goes).
  int32_t SendDataRequest(int32_t count, const EI_Text* texts, DataRequestHandle* handle);
  int32_t SendDataRequestValues(int32_t count, HostValue* const* values,
                                DataRequestHandle* handle);
  void CallDataRequestOnLoad(DataRequestHandle* handle, bool success);
  // The one block of old movies by key; -1 when the host has no such block.
  int32_t ReadPersistentBlock(const EI_Text* key, uint32_t* size, void* buffer);
  // A host text as an engine text from the allocator, or null.
  char* EngineText(Allocator* allocator, const EI_Text& text);

  // Events the host's objects posted, on the player's event dispatch.
  void DeliverDataRequestEvent(PlayerEvent* event);
  void DeliverFileManagerEvent(PlayerEvent* event);
  void DeliverSocketEvent(PlayerEvent* event);

  // The clock and zone of the Date class: 0 without a host. NaN stays NaN;
  // an infinity, or a failed conversion, gives 0.
  FixedNumber CurrentTime();
  FixedNumber CurrentLocalTime();
  FixedNumber UTCToLocalTime(const FixedNumber& time);
  FixedNumber LocalToUTCTime(const FixedNumber& time);
  // The locale text of the date (date set) or time, as a new text of the
  // script allocator in the running movie's encoding; null when the host
  // gives none.
  char* FormatDateTime(const FixedNumber& time, uint32_t style, bool date);

  // What the platform player answers (CorePlayer's platform hooks). The
  // capability words (media: MFI 0, CMIDI 1, MIDI 2, SMAF 3, MP3 4, stream
  // sound 15; device: email 0, SMS 1, MMS 2, load data 3, mouse 4, stylus
  // 5, soft keys 6, XML socket 7); none without a platform.
  uint32_t MediaCapabilities();
  uint32_t DeviceCapabilities();
  // The MIME types the host gave (kind 1 image, 2 video, 3 device sound);
  // null past the last.
  const char* MimeTypeAt(int32_t index, int32_t* kind);
  // A device-sound capability bit the platform sound found (kind flags,
  // stream format known).
  void SetSoundCapability(uint32_t bit, bool on);
  // The platform's fscommand handler; its result (0 without one).
  int RunFSCommand(const char* command, const char* arguments, const char* extra,
                   const URLRequest* request);

 private:
  CorePlayer& player_;
};

#endif  // PLAYER_CORE_HOST_CALLS_H_
