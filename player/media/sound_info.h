// The start parameters of a sound as a SOUNDINFO record gives them: the
// envelope, the sync flags, the loop count and the in and out points. A
// sound channel holds them in this order.
#ifndef PLAYER_MEDIA_SOUND_INFO_H_
#define PLAYER_MEDIA_SOUND_INFO_H_

#include <cstdint>

class SwfReader;

constexpr int kMaxEnvelopePoints = 8;

struct SoundEnvelopePoint {
  int32_t position;  // 44.1 kHz samples
  uint16_t left;     // 0..32768 (32768 = full)
  uint16_t right;
};

struct SoundInfo {
  enum : int32_t { kSyncNoMultiple = 1, kSyncStop = 2 };

  int32_t envelope_count;  // at most 8
  SoundEnvelopePoint envelope[kMaxEnvelopePoints];
  int32_t sync_flags;
  int32_t loop_count;
  int32_t in_point;   // 44.1 kHz samples
  int32_t out_point;  // 0x7fffffff when absent

  void Clear() {
    envelope_count = 0;
    for (SoundEnvelopePoint& p : envelope) p = SoundEnvelopePoint{0, 0, 0};
    sync_flags = 0;
    loop_count = 0;
    in_point = 0;
    out_point = 0x7fffffff;
  }
};

// A SOUNDINFO record at the reader's position; null skips it. Up to 8
// envelope points are kept.
void ReadSoundInfo(SwfReader* reader, SoundInfo* out);

static_assert(sizeof(SoundEnvelopePoint) == 8 && sizeof(SoundInfo) == 4 + 8 * 8 + 16, "sound start record");

#endif  // PLAYER_MEDIA_SOUND_INFO_H_
