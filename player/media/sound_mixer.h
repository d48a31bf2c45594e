// The per-player sound mixer and its channels, as the movie and player code
// call them, with the rate conversion the mixer does between its channels'
// formats and the output format.
#ifndef PLAYER_MEDIA_SOUND_MIXER_H_
#define PLAYER_MEDIA_SOUND_MIXER_H_

#include <cstdint>

class CorePlayer;
class Timeline;
struct SoundFormat;
struct SoundRecord;

class SoundChannel {
 public:
  // Drops one reference; the channel is destroyed at the last.
  static void Release(SoundChannel* channel);

  // The decoded DefineSound data; its current format holds the effective
  // format flags chosen at start.
  SoundRecord* sound = nullptr;
  // The last frame of the previous buffer, for the halving and doubling
  // filters.
  int32_t previous_sample_flag = 0;
  uint8_t previous_frame[4] = {0, 0, 0, 0};
};

class SoundMixer {
 public:
  static constexpr int kRateTables = 4;

  // Fills the device sound buffers; once per frame.
  void FillBuffers();
  // Marks the channel for stop and removes stopped channels.
  void StopChannel(SoundChannel* channel);
  // Channels targeting a timeline that goes now target its root movie.
  void RetargetChannels(Timeline* timeline);
  bool IsActive();
  // The player's sounds hold and go on (sound_mixer_pending.cpp until the
  // sound work builds them).
  void Pause(CorePlayer* player);
  void Resume(CorePlayer* player);
  // Every sound of the player stops; every sound a timeline started stops.
  void StopAll(CorePlayer* player);
  void StopTargetSounds(Timeline* timeline);
  // Held while the mixer's thread may touch what the player shares with
  // it (the finished-sound list).
  void Lock();
  void Unlock();

  // The format flags and rate of a format record: writes both words of
  // `flags_pair` and the rate, and returns 1; 0 (nothing written) for a rate
  // code, sample size or channel count out of range.
  static int32_t FormatFlags(const SoundFormat& format, int32_t* flags_pair, int32_t* rate);
  // The channel's samples for `units` rate units of output.
  int32_t ChannelSampleCount(const SoundChannel* channel, int32_t units, int32_t output_rate,
                             int32_t sound_rate) const;
  // The cross-family step and fraction tables for an output rate.
  void BuildRateTables(int32_t output_rate);
  void FreeRateTables();
  // Converts `in_frames` frames of a source at `source_khz` (whole kHz) of
  // the other rate family into the output rate, filling `output_samples`
  // frames of `out`.
  void ResampleMono8(const uint8_t* in, uint8_t* out, int32_t in_frames, int32_t source_khz) const;
  void ResampleStereo8(const uint8_t* in, uint8_t* out, int32_t in_frames, int32_t source_khz) const;
  void ResampleMono16(const int16_t* in, int16_t* out, int32_t in_frames, int32_t source_khz) const;
  void ResampleStereo16(const int16_t* in, int16_t* out, int32_t in_frames, int32_t source_khz) const;

  // Output rate in Hz and samples per output buffer at that rate.
  int32_t output_rate = 0;
  int32_t output_samples = 0;
  // Output format flags, twice.
  int32_t output_flags[2] = {0, 0};
  // Cross-family conversion: table k serves sources of 5 or 8 kHz (0), 11 or
  // 16 (1), 22 or 32 (2), 44 (3); each is output-kHz bytes long, or null.
  uint8_t* rate_fraction[kRateTables] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* rate_step[kRateTables] = {nullptr, nullptr, nullptr, nullptr};
  int32_t rate_table_length = 0;
};

#endif  // PLAYER_MEDIA_SOUND_MIXER_H_
