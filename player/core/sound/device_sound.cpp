// Device sounds: sound data the host plays itself (MFi, MIDI, SMAF, MP3).
// The host announces the kinds it plays; a sound's data are matched against
// them when it is defined (a "KXCS" container offers several kinds); a
// started device sound goes to the host whole, one at a time, and only
// while the stream device is closed.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/sound/platform_sound.h"
#include "player/core/player_host.h"
#include "player/core/movies/definition_tags.h"
#include "player/core/movies/timeline.h"
#include "player/display/character_entry.h"
#include "player/media/mpeg_audio_header.h"
#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/port_services.h"
#include "player/script/engine_context.h"

namespace {

// The cache flag is the sign bit, so a host code that carries it is negative; PlayDeviceSound and
// StartPlayingDevice test only the sign to choose the cached path.
constexpr int32_t kCacheFlag = static_cast<int32_t>(0x80000000u);
constexpr int32_t kKindMask = 0x7fff0000;

bool Magic(const uint8_t* data, const char* magic) { return memcmp(data, magic, 4) == 0; }

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// An MPEG audio frame followed by a second at the frame's length, or one
// frame filling the data (a trailing ID3v1 "TAG" block allowed).
bool LooksLikeMP3(const uint8_t* data, int32_t length) {
  if (length < 4 || Magic(data, "RIFF")) return false;
  uint32_t bits = 0;
  if (!ParseMpegAudioFrameHeader(data, &bits, nullptr, nullptr) || bits < 32) return false;
  // The parsed length is in bits. With 3344 bits the frame ends at byte 418: data of exactly 418
  // bytes pass, so do data with "TAG" there, and otherwise a second header must parse at 418,
  // which takes at least 422 bytes.
  const int64_t next = bits / 8;
  if (next == length) return true;
  if (next + 3 <= length && memcmp(data + next, "TAG", 3) == 0) return true;
  if (next + 4 > length) return false;
  uint32_t second = 0;
  return ParseMpegAudioFrameHeader(data + next, &second, nullptr, nullptr);
}

// An MP3 file that begins with an ID3v2 tag (as most do): its frames begin
// after the tag, or at the first 0xFF byte behind it (stray bytes are seen
// in files), as the host's player finds them.
bool LooksLikeTaggedMP3(const uint8_t* data, int32_t length) {
  if (length < 10 || memcmp(data, "ID3", 3) != 0) return false;
  // An ID3v2 size keeps seven bits in each of its four bytes, so a set top bit means this is no
  // valid tag. Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, and with the ten header bytes the
  // search for a frame starts at offset 267.
  if ((data[6] | data[7] | data[8] | data[9]) & 0x80) return false;
  const int64_t tag = 10 + (int64_t{data[6]} << 21 | int64_t{data[7]} << 14 | int64_t{data[8]} << 7 | data[9]);
  if (tag >= length) return false;
  const void* frame = memchr(data + tag, 0xFF, static_cast<size_t>(length - tag));
  if (!frame) return false;
  const uint8_t* at = static_cast<const uint8_t*>(frame);
  return LooksLikeMP3(at, static_cast<int32_t>(data + length - at));
}

// Byte 17 decides the kind, hence the minimum of 18 bytes. Its high half is tested first: 0x25
// gives 0x40002 whatever the low half, 0x35 gives 0x40005 and 0x49 gives 0x40007, while 0x3B or
// 0x60 is no kind known here.
int32_t SmafKind(const uint8_t* data, int32_t length) {
  if (length < 18 || !Magic(data + 8, "CNTI")) return kDeviceSoundOther;
  const int high = data[17] >> 4;
  const int low = data[17] & 15;
  if (high <= 2) return 0x40002;
  if (high > 5) return kDeviceSoundOther;
  if (low <= 1) return 0x40002;
  if (low <= 3) return 0x40003;
  if (low <= 8) return 0x40005;
  if (low <= 10) return 0x40007;
  return kDeviceSoundOther;
}

// The playing capability a kind gives the player.
uint32_t CapabilityOfKind(int32_t code) {
  switch ((code & kKindMask) >> 16) {
    case 1: return kDeviceSoundMFi;
    case 2: return kDeviceSoundMidi;
    case 3: return kDeviceSoundCompactMidi;
    case 4: return kDeviceSoundSMAF;
    case 5: return kDeviceSoundMP3;
    default: return 0;
  }
}

}  // namespace

// The four-byte signatures are tried first, and the MP3 tests, which have to parse frame headers,
// run only when none fits. Null data or fewer than four bytes are answered before anything is
// read.
int32_t DetectDeviceSoundType(const uint8_t* data, int32_t length) {
  if (!data || length <= 3) return kDeviceSoundOther;
  if (Magic(data, "MThd")) return kDeviceSoundMidiKind;
  if (Magic(data, "melo")) return kDeviceSoundMFiKind;
  if (Magic(data, "KXCS")) return kDeviceSoundContainer;
  if (Magic(data, "MMMD")) return SmafKind(data, length);
  return LooksLikeMP3(data, length) || LooksLikeTaggedMP3(data, length) ? kDeviceSoundMP3Kind
                                                                        : kDeviceSoundOther;
}

void PlatformSound::SetDeviceSoundTypes(SoundMixer* mixer, CorePlayer* player, int32_t count,
                                        const uint32_t* codes) {
  if (PlatformSound* sound = Of(mixer)) {
    sound->SetDeviceTypes(player, count, reinterpret_cast<const int32_t*>(codes));
  }
}

void PlatformSound::NotifyDeviceSoundStatus(SoundMixer* mixer, CorePlayer* player,
                                            int32_t status) {
  if (PlatformSound* sound = Of(mixer)) sound->NotifyDeviceStatus(player, status);
}

int32_t PlatformSound::SetDeviceTypes(CorePlayer* player, int32_t count, const int32_t* codes) {
  player_ = player;
  // Device sounds are enabled even when the host announces an empty list; FindDeviceSoundType then
  // simply finds no match.
  device_sounds_enabled_ = 1;
  if (count <= 0 || !codes) return 0;
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(count);
  auto* list = static_cast<int32_t*>(
      AllocatorNewArray(bytes, owner_ ? owner_->HeapAllocator() : nullptr, bytes));
  if (!list) return 0;
  // The old list is given up only once the new block is in hand, so a failed allocation leaves the
  // old list and its count in force together.
  Forget(device_types_);
  memcpy(list, codes, bytes);
  device_types_ = list;
  device_type_count_ = count;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t bit = CapabilityOfKind(list[i]);
    if (bit && player) player->host().SetSoundCapability(bit, true);
  }
  return 0;
}

// Returns the host's own code, cache flag included, or 0 when the host plays none of what is
// offered. Plain data are matched whole; an MFi sound matches on the kind bits alone, other kinds
// on everything but the cache flag.
int32_t PlatformSound::FindDeviceSoundType(CorePlayer* /*player*/, const uint8_t* data,
                                           int32_t length, const uint8_t** out_data,
                                           int32_t* out_length) {
  const int32_t kind = DetectDeviceSoundType(data, length);
  if (kind != kDeviceSoundContainer) {
    for (int32_t i = 0; i < device_type_count_; ++i) {
      const int32_t code = device_types_[i];
      const bool match = kind == kDeviceSoundMFiKind
                             ? (code & kKindMask) == kDeviceSoundMFiKind
                             : (code & ~kCacheFlag) == kind;
      if (!match) continue;
      *out_data = data;
      *out_length = length;
      return code;
    }
    return 0;
  }
  *out_data = nullptr;
  *out_length = 0;
  // best is an index into the host's list and also the bound of the search below, so a later chunk
  // wins only if the host lists its kind earlier. With host kinds A, B, C and chunks C, A, B, best
  // goes from 3 to 2 to 0 and B is no longer looked at. Of two chunks of one kind the first stays.
  int32_t best = device_type_count_;
  const uint8_t* best_data = nullptr;
  int32_t best_length = 0;
  const int32_t chunks = length > 4 ? data[4] : 0;
  // Byte 4 counts the chunks, and each is a big-endian code, a big-endian size and the data. A
  // chunk at 5 with size 20 has its data at 13 and the next chunk at 33. The sums are 64-bit so
  // that a size near 4 GB cannot wrap past the length checks.
  int64_t at = 5;
  for (int32_t n = 0; n < chunks; ++n) {
    if (at + 8 > length) {
      // A chunk that overruns the data spoils the whole container, even after an earlier match;
      // the outputs are still null and zero.
      return DefinitionHost::kDeviceSoundCorrupt;
    }
    const int32_t code = static_cast<int32_t>(BigEndian32(data + at));
    const int64_t size = BigEndian32(data + at + 4);
    if (at + 8 + size > length) {
      return DefinitionHost::kDeviceSoundCorrupt;
    }
    for (int32_t i = 0; i < best; ++i) {
      if ((device_types_[i] & ~kCacheFlag) != (code & ~kCacheFlag)) continue;
      best = i;
      best_data = data + at + 8;
      best_length = static_cast<int32_t>(size);
      break;
    }
    at += 8 + size;
  }
  if (best >= device_type_count_) return 0;
  *out_data = best_data;
  *out_length = best_length;
  return device_types_[best];
}

void PlatformSound::ClearDeviceClock(Timeline* timeline) {
  if (!timeline) return;
  timeline->device_sound_clock[0] = timeline->device_sound_clock[1] = -1;
}

void PlatformSound::StartDeviceClock(Timeline* timeline) {
  if (!timeline) return;
  // The mask keeps the time from being negative, so it cannot be mistaken for the -1 of a cleared
  // clock.
  const int32_t now = static_cast<int32_t>(GetRawTime() & 0x7fffffff);
  timeline->device_sound_clock[0] = now;
  timeline->device_sound_clock[1] = timeline->current_frame;
}

void PlatformSound::StopDeviceSound() {
  if (device_channel_) ClearDeviceClock(device_channel_->target);
  if (!device_sound_) return;
  device_sound_->playing = 0;
  device_sound_ = nullptr;
  device_channel_ = nullptr;
  // The host is told last: a status it reports from within this call finds no device sound and
  // owes no completion.
  if (PlayerHost* host = InstalledPlayerHost()) host->StopSound(player_);
}

void PlatformSound::DetachTarget(Timeline* timeline) {
  // The clock functions skip a null target, so the channel can outlive its timeline.
  if (device_channel_ && device_channel_->target == timeline) device_channel_->target = nullptr;
}

void PlatformSound::NotifyDeviceStatus(CorePlayer* player, int32_t status) {
  if (device_sound_ && status >= 0 && status < 4) {
    // 0 and 3 restart the clock at the timeline's current frame; 1 and 2 end the sound, and 2 also
    // reports bad data, even with no device sound current.
    if (status == 0 || status == 3) {
      if (device_channel_) StartDeviceClock(device_channel_->target);
      return;
    }
    // The host has taken its last sample: it is heard once the device has
    // played what it holds.
    if (device_channel_) OweDeviceCompletion(player, device_channel_);
  }
  PlayerHost* host = InstalledPlayerHost();
  if (status == 2 && player && host) host->NotifyError(player, EI_BadSoundDataError);
}

bool PlatformSound::StartPlayingDevice(CorePlayer* player, SoundChannel* channel,
                                       Timeline* target, int32_t loops) {
  SoundRecord* sound = channel->sound;
  device_sound_ = sound;
  device_channel_ = channel;
  sound->playing = 1;
  channel->target = target;
  PlayerHost* host = InstalledPlayerHost();
  int32_t result = 0;
  if (sound->device_kind < 0) {
    result = host ? host->PlayCachedSound(player, sound->host_handle, static_cast<uint32_t>(loops))
                  : 0;
  } else {
    result = host ? host->PlaySound(player, sound->data, static_cast<uint32_t>(sound->data_length),
                                    static_cast<uint32_t>(loops))
                  : -1;
  }
  // Only the low 16 bits count, read as signed: 0x1FFFE is -2 and so a refusal. The result of a
  // cached play is not examined.
  const int16_t low = static_cast<int16_t>(result & 0xffff);
  if (sound->device_kind >= 0 && (low == 0 || low == -2)) {
    sound->playing = 0;
    device_sound_ = nullptr;
    device_channel_ = nullptr;
    player->ReportError(EI_BadSoundDataError);
    return false;
  }
  return true;
}

void PlatformSound::PlayDeviceSound(CorePlayer* player, SoundChannel* channel, Timeline* target) {
  if (!device_sounds_enabled_ || IsDeviceOpen() || !channel || !channel->sound || !player) return;
  if (channels_) RemoveChannel(channels_);
  int32_t loops = 0;
  if (player->GetActiveSwfVersion() >= 5) {
    loops = channel->loop_count < 1 ? 1 : channel->loop_count;
  } else {
    // Before version 5 a count is only a switch: 0 or 1 plays once, 2 or more practically without
    // end. From version 5 on, a count of 3 means three.
    loops = channel->loop_count < 2 ? 1 : 0x7fffffff;
  }
  SoundRecord* sound = channel->sound;
  const int32_t code = sound->device_kind;
  if (code == 0) return;
  bool started = false;
  if (code > 0) {
    StopDeviceSound();
    started = StartPlayingDevice(player, channel, target, loops);
  } else if (static_cast<int16_t>(sound->cache_result) > 0 && sound->host_handle) {
    StopDeviceSound();
    started = StartPlayingDevice(player, channel, target, loops);
  } else if (sound->cache_result == 0) {
    player->FreeDeviceSoundsOnReset();
    uintptr_t handle = 0;
    PlayerHost* host = InstalledPlayerHost();
    const int32_t result =
        host ? host->CacheSound(player, sound->data, static_cast<uint32_t>(sound->data_length))
             : -1;
    sound->cache_result = static_cast<uint16_t>(result);
    if (result < 1) {
      if (result == -2) {
        sound->host_handle = 0;
        player->ReportError(EI_BadSoundDataError);
      }
      return;
    }
    handle = static_cast<uintptr_t>(result);
    sound->host_handle = handle;
    player->MarkDeviceSoundsCached();
    StopDeviceSound();
    started = StartPlayingDevice(player, channel, target, loops);
  }
  if (!started) return;
  // The reference is taken for the channel list, which the channel joins at its head, where the
  // next call to this method finds and removes it.
  channel->AddRef();
  channel->mixer = this;
  channel->next = channels_;
  channels_ = channel;
}
