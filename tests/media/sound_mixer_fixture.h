// The mixer tests' player: made by EI_CreatePlayer over the recording host
// with the sound table double, an empty movie as level 0 (unless a test
// opens its own), and sounds and channels the fixture keeps.
#ifndef TESTS_MEDIA_SOUND_MIXER_FIXTURE_H_
#define TESTS_MEDIA_SOUND_MIXER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "player/core/sound/platform_sound.h"
#include "player/core/sound/sound_mixer.h"
#include "player/display/character_entry.h"
#include "player/host/entry_points.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "tests/host/host_fixture.h"
#include "tests/media/sound_host_double.h"

constexpr uint8_t kPCM16Mono44 = 0x0E;  // codec 0, rate 3, 16-bit, mono
constexpr uint8_t kPCM8Mono44 = 0x0C;

class SoundMixerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_NE(nullptr, Create());
    if (opens_empty_movie_) {
      ASSERT_TRUE(OpenEmpty(4));
    }
  }
  void TearDown() override {
    if (handle && mixer()) mixer()->StopAllSounds();
    for (SoundChannel* c : channels_) SoundChannel::Release(c);
    channels_.clear();
    HostTest::TearDown();
  }

  PlatformSound* mixer() {
    EngineContext* context = player()->GetEngineContext();
    return PlatformSound::Of(context ? context->sound_mixer() : nullptr);
  }

  // The host's stream format: rate code, bytes per sample, channels, and
  // its buffers.
  int32_t Announce(uint16_t rate_code, uint16_t bytes, uint16_t channels, uint16_t buffer_bytes,
                   uint16_t buffer_count) {
    static const int32_t kCodecs[4] = {0x01010001, 0x01020000, 0x01030000, 0x01030001};
    const SoundFormat format = {rate_code, bytes, channels};
    const StreamSoundLayout layout = {buffer_bytes, buffer_count, 4, kCodecs};
    sound.buffer_bytes = buffer_bytes;
    return EI_SetStreamSoundFormat(handle, &format, &layout);
  }

  // A sound record over samples that the fixture keeps.
  SoundRecord* Sound(uint8_t format, std::vector<uint8_t> bytes, uint32_t samples) {
    auto record = std::make_unique<SoundRecord>();
    memset(record.get(), 0, sizeof(SoundRecord));
    data_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
    record->format = record->current_format = format;
    record->sample_count = samples;
    record->data = data_.back()->data();
    record->data_length = static_cast<int32_t>(data_.back()->size());
    records_.push_back(std::move(record));
    return records_.back().get();
  }
  static std::vector<uint8_t> Constant16(int16_t value, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(static_cast<uint8_t>(value & 0xff));
      out.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
    }
    return out;
  }
  SoundRecord* Sound16(int16_t value, int count) {
    return Sound(kPCM16Mono44, Constant16(value, count), static_cast<uint32_t>(count));
  }
  SoundRecord* Sound8(uint8_t value, int count) {
    return Sound(kPCM8Mono44, std::vector<uint8_t>(static_cast<size_t>(count), value),
                 static_cast<uint32_t>(count));
  }

  // A channel of the player for the record (the fixture keeps a reference).
  SoundChannel* Channel(SoundRecord* record, int32_t loops = 1) {
    SoundChannel* c = SoundChannel::Create(player());
    c->sound = record;
    c->loop_count = loops;
    channels_.push_back(c);
    return c;
  }
  int32_t Start(SoundChannel* c) { return mixer()->StartChannel(c, nullptr); }

  // The 16-bit samples of a buffer handed over.
  std::vector<int16_t> Samples16(size_t buffer) const {
    const std::vector<uint8_t>& b = sound.data.at(buffer);
    std::vector<int16_t> out(b.size() / 2);
    memcpy(out.data(), b.data(), out.size() * 2);
    return out;
  }

  SoundHostDouble sound{&host};
  bool opens_empty_movie_ = true;
  std::vector<SoundChannel*> channels_;
  std::vector<std::unique_ptr<SoundRecord>> records_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> data_;
};

#endif  // TESTS_MEDIA_SOUND_MIXER_FIXTURE_H_
