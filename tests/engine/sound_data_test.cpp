// Sounds of a movie made in code, loaded by the real player: each DefineSound
// record the engine keeps decodes, through the decompressor of its format
// nibble, to the tone it was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/display/character_entry.h"
#include "player/media/sound_decompressor.h"
#include "tests/media/mp3_test_support.h"
#include "tests/support/adpcm_encoder.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::Bytes;
using swftest::Writer;

// The codec id the host is asked for, by the SWF format nibble.
uint32_t CodecOfNibble(int nibble) {
  switch (nibble) {
    case 0: return kSoundCodecPCM;
    case 1: return kSoundCodecADPCM;
    case 2: case 14: return kSoundCodecMP3;
    case 3: return kSoundCodecPCMI;
    default: return 0;
  }
}

// DefineSound: id, format byte, sample count, then the data (MP3 data
// starts with its seek samples).
Bytes DefineSound(uint16_t id, uint8_t format, uint32_t samples, const Bytes& data, int seek = -1) {
  Writer w;
  w.U16(id).U8(format).U32(samples);
  if (seek >= 0) w.U16(static_cast<uint32_t>(seek));
  w.Append(data);
  return w.Take();
}

// The record's data through the factory, as the mixer's host would decode it.
std::vector<int16_t> DecodeRecord(const SoundRecord* sound) {
  const int nibble = sound->format >> 4;
  const int channels = (sound->format & 1) ? 2 : 1;
  const SoundFormat format = {static_cast<uint16_t>(((sound->format >> 2) & 3) + 1),
                              static_cast<uint16_t>((sound->format & 2) ? 2 : 1), static_cast<uint16_t>(channels)};
  SoundDecompressor* d = CreateSoundDecompressor(&format, CodecOfNibble(nibble));
  if (!d) return {};
  const SoundInput in = {sound->data, sound->data_length, sound->latency_seek, 1};
  ResetSoundDecompressor(d, &in);
  std::vector<int16_t> pcm = mp3test::DecodeAll(d, channels);
  DestroySoundDecompressor(d);
  return pcm;
}

TEST(SoundData, DefineSoundRecordsDecodeToTheirTones) {
  swftest::Tone tone_args;
  tone_args.rate = 22050;
  tone_args.channels = 1;
  tone_args.seconds = 0.4;
  const std::vector<int16_t> tone = swftest::MakeSoxTone(tone_args);
  ASSERT_FALSE(tone.empty()) << "sox failed";
  const uint32_t frames = static_cast<uint32_t>(tone.size());
  const mp3test::Mp3Fixture& mp3 = mp3test::LameTone(44100, 2, 0.4);
  ASSERT_FALSE(mp3.mp3.empty()) << "lame failed";

  swftest::Movie movie(6);
  // 22050 Hz 16-bit mono: PCM (little-endian), ADPCM; 44100 Hz stereo MP3
  // with lame's start latency as its seek samples.
  movie.Tag(14, DefineSound(1, 0x3A, frames, swftest::PcmBytes(tone)));
  movie.Tag(14, DefineSound(2, 0x1A, frames, swftest::EncodeSwfAdpcm(tone, 1, 4)));
  const uint32_t mp3_frames = static_cast<uint32_t>(mp3.tone.size() / 2);
  movie.Tag(14, DefineSound(3, 0x2F, mp3_frames, mp3.mp3, 1105));
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  Movie* root = driver.player()->movies().level_zero();
  ASSERT_NE(root, nullptr);

  const CharacterEntry* pcm_entry = root->FindCharacter(1);
  const CharacterEntry* adpcm_entry = root->FindCharacter(2);
  const CharacterEntry* mp3_entry = root->FindCharacter(3);
  ASSERT_TRUE(pcm_entry && adpcm_entry && mp3_entry);

  // PCM: the very samples.
  EXPECT_EQ(DecodeRecord(pcm_entry->u.sound), tone);

  // ADPCM: the tone within the codec's error.
  const std::vector<int16_t> adpcm = DecodeRecord(adpcm_entry->u.sound);
  ASSERT_EQ(adpcm.size(), tone.size());
  double error = 0;
  for (size_t i = 0; i < tone.size(); ++i) error += (adpcm[i] - tone[i]) * double(adpcm[i] - tone[i]);
  EXPECT_LT(std::sqrt(error / tone.size()) / swftest::ChannelRms(tone, 1, 0, 0, tone.size()), 0.06);

  // MP3: after the seek samples the tone starts about one frame in (lame's
  // information frame), at its pitch and level, on both channels.
  const SoundRecord* s = mp3_entry->u.sound;
  EXPECT_EQ(s->latency_seek, 1105);
  const std::vector<int16_t> decoded = DecodeRecord(s);
  EXPECT_EQ(decoded.size() / 2, static_cast<size_t>(mp3.frames) * 1152 - 1105);
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    size_t first = 0, last = 0;
    ASSERT_TRUE(swftest::HeardSpan(decoded, 2, ch, 4000, &first, &last));
    EXPECT_NEAR(static_cast<double>(first), 1152, 200);
    EXPECT_NEAR(static_cast<double>(last - first), mp3_frames, 110);
    EXPECT_NEAR(swftest::ChannelFrequency(decoded, 2, ch, first, last, 44100), ch ? 1000 : 440, 4);
    EXPECT_GT(mp3test::Correlation(decoded, first + 200, mp3.tone, 200, mp3_frames - 1000, 2, ch), 0.9);
  }
}

}  // namespace
