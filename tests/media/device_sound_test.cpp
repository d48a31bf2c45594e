// Device sounds: the kinds of data, matching them against the kinds the
// host announced (containers included) when a movie defines them, and
// handing them to the host when they start, with the statuses it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/core/movies/movie.h"
#include "player/runtime/engine_error_report.h"
#include "tests/media/sound_mixer_fixture.h"
#include "tests/support/swf_builder.h"

namespace {

swftest::Bytes Text(const std::string& s) { return swftest::Bytes(s.begin(), s.end()); }

// The most significant byte goes first, so the type code 0x50000 is stored as 00 05 00 00.
void Append32(swftest::Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

// A "KXCS" container of (type code, data) chunks.
swftest::Bytes Container(const std::vector<std::pair<uint32_t, swftest::Bytes>>& chunks) {
  swftest::Bytes b = Text("KXCS");
  // The chunk count is a single byte, so a container built here can describe at most 255 chunks.
  // Each chunk then adds eight header bytes, type code and data length, before its data: one chunk
  // of 834 bytes makes 4 + 1 + 8 + 834 = 847 bytes.
  b.push_back(static_cast<uint8_t>(chunks.size()));
  for (const auto& c : chunks) {
    Append32(&b, c.first);
    Append32(&b, static_cast<uint32_t>(c.second.size()));
    b.insert(b.end(), c.second.begin(), c.second.end());
  }
  return b;
}

// Two MPEG-1 layer III frames of 128 kbit/s at 44100 Hz (417 bytes each).
swftest::Bytes TwoMp3Frames() {
  swftest::Bytes b(834, 0);
  // At 128 kbit/s and 44100 Hz a frame without padding takes 144 * 128000 / 44100 = 417 bytes,
  // rounded down. The second header therefore has to sit at 417, where a parser that follows the
  // first frame's length looks for it.
  for (size_t at : {size_t{0}, size_t{417}}) {
    b[at] = 0xFF;
    b[at + 1] = 0xFB;
    b[at + 2] = 0x90;
    b[at + 3] = 0x64;
  }
  return b;
}

// An ID3v2 tag of `body` bytes (all zero) in front of the data.
swftest::Bytes Tagged(const swftest::Bytes& data, uint32_t body) {
  swftest::Bytes b = Text("ID3");
  b.insert(b.end(), {3, 0, 0});
  // ID3v2 stores the size as four groups of seven bits, high group first, with the top bit of each
  // byte clear. A body of 300 is 2 * 128 + 44 and becomes 00 00 02 2C. The size leaves out the ten
  // header bytes.
  for (int shift = 21; shift >= 0; shift -= 7) b.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
  b.insert(b.end(), body, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(DetectDeviceSoundType, KindsOfData) {
  swftest::Bytes smaf = Text("MMMD....CNTI......");  // byte 17 set per case
  struct Case {
    swftest::Bytes data;
    uint8_t byte17;
    int32_t kind;
  } cases[] = {
      {Text("MTh"), 0, 0x2000000},       {Text("MThd...."), 0, 0x20000},
      {Text("melo...."), 0, 0x10000},    {Text("KXCS...."), 0, 0x1000},
      {smaf, 0x20, 0x40002},             {smaf, 0x31, 0x40002},
      {smaf, 0x33, 0x40003},             {smaf, 0x34, 0x40005},
      {smaf, 0x4A, 0x40007},             {smaf, 0x3B, 0x2000000},
      {smaf, 0x60, 0x2000000},           {Text("MMMD and more"), 0, 0x2000000},
      {TwoMp3Frames(), 0, 0x50000},      {Text("RIFF....WAVE"), 0, 0x2000000},
      // MP3 files with an ID3v2 tag in front: after the tag, or after
      // stray bytes behind it; a tag with nothing after it is no MP3.
      {Tagged(TwoMp3Frames(), 300), 0, 0x50000},
      {Tagged(Text("xyz"), 0x100), 0, 0x2000000},
      {Tagged(swftest::Bytes(), 64), 0, 0x2000000},
  };
  // Three bytes that belong to neither the tag nor a frame stand between them, so the frames are
  // found only by searching on past the tag's end.
  swftest::Bytes stray = Text("abc");
  const swftest::Bytes frames = TwoMp3Frames();
  stray.insert(stray.end(), frames.begin(), frames.end());
  // The total length is the ten header bytes, the 256 of the body (0x100) and the stray data: 266
  // + 837 = 1103. The temporary that holds the bytes lives until the call has returned.
  EXPECT_EQ(0x50000, DetectDeviceSoundType(Tagged(stray, 0x100).data(), static_cast<int32_t>(stray.size() + 266)));
  for (Case& c : cases) {
    // Just the rows built from smaf are 18 bytes or longer with a 'C' at index 8, so the others
    // keep their bytes. Each row holds its own copy of smaf, and patching one leaves the rest
    // alone.
    if (c.data.size() >= 18 && c.data[8] == 'C') c.data[17] = c.byte17;
    EXPECT_EQ(c.kind, DetectDeviceSoundType(c.data.data(), static_cast<int32_t>(c.data.size())))
        << std::string(c.data.begin(), c.data.begin() + 4) << " " << int{c.byte17};
  }
  // Empty input gets the same answer as data of no known kind.
  EXPECT_EQ(0x2000000, DetectDeviceSoundType(nullptr, 0));
}

class DeviceSoundTest : public SoundMixerTest {
 protected:
  DeviceSoundTest() { opens_empty_movie_ = false; }

  void AnnounceTypes(const std::vector<std::string>& types) {
    std::vector<EI_Text> texts;
    for (const std::string& t : types) {
      // The entries point into the strings of types without copying them, so types has to outlive
      // the call below.
      texts.push_back({t.c_str(), kTextCodePage, static_cast<uint32_t>(t.size())});
    }
    EI_SetDeviceSoundTypes(handle, static_cast<int32_t>(texts.size()), texts.data(), 0);
  }
  // A movie that defines device sound 1 from the data; its record.
  SoundRecord* DefineDeviceSound(const swftest::Bytes& data, int version = 6) {
    swftest::Movie movie(version);
    // Format 15 fills the high four bits of the sound's format byte, which is why the record's
    // format reads 0xF0 in the first test.
    movie.DefineSound(1, 15, 0, false, false, 0, data);
    movie.ShowFrame().ShowFrame();
    if (!Open(movie)) return nullptr;
    GiveDisplayBuffer();
    EI_PlayAndUpdate(handle, 1);
    CharacterEntry* e = player()->movies().level_zero()->FindCharacter(1);
    // The record still belongs to the character entry, so callers must not release it. Null means
    // that the movie did not open or that character 1 is missing or no sound.
    return e && e->type == kCharacterSound ? e->u.sound : nullptr;
  }
};

TEST_F(DeviceSoundTest, AnMFiVariantMatchesMFiDataAndPlaysWithItsCode) {
  AnnounceTypes({"audio/x-mfi-sharp"});
  const swftest::Bytes melody = Text("melo and the rest of the tune");
  SoundRecord* s = DefineDeviceSound(melody);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0xF0, s->format);
  // Plain "melo" data is kind 0x10000. The match with the announced variant keeps that base and
  // adds the variant's own code, 0x71.
  EXPECT_EQ(0x10071, s->device_kind);
  // Start gives 0 for a device sound whether or not the host ends up playing it, while stream
  // sounds give 1. The checks that follow therefore look at what reached the host.
  EXPECT_EQ(0, Start(Channel(s)));
  ASSERT_EQ(1u, sound.device_sounds.size());
  EXPECT_EQ(melody, sound.device_sounds[0].bytes);
  EXPECT_EQ(s, mixer()->playing_device_sound());
  EXPECT_EQ(1, s->playing);
}

TEST_F(DeviceSoundTest, AContainerPlaysTheChunkOfTheEarliestAnnouncedKind) {
  AnnounceTypes({"application/vnd.smaf-3", "audio/mp3"});
  const swftest::Bytes smaf = Text("smaf-3 chunk bytes");
  // The MP3 chunk comes first in the container but second in the announced list, and the list
  // decides. The other chunk's text does not begin like SMAF data, so its kind can come only from
  // the type code.
  SoundRecord* s = DefineDeviceSound(Container({{0x50000, TwoMp3Frames()}, {0x40003, smaf}}));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0x40003, s->device_kind);
  EXPECT_EQ(0, Start(Channel(s)));
  ASSERT_EQ(1u, sound.device_sounds.size());
  // The host gets the chunk's data alone, without the container's header or the chunk's type and
  // length.
  EXPECT_EQ(smaf, sound.device_sounds[0].bytes);
}

TEST_F(DeviceSoundTest, AChunkRunningPastTheDataIsCorrupt) {
  AnnounceTypes({"audio/mp3"});
  swftest::Bytes broken = Container({{0x50000, TwoMp3Frames()}});
  // The chunk still claims 834 bytes, but of the 847 in the container 837 remain, 824 of them
  // behind the headers.
  broken.resize(broken.size() - 10);
  SoundRecord* s = DefineDeviceSound(broken);
  EXPECT_NE(host.errors.end(), std::find(host.errors.begin(), host.errors.end(),
                                         static_cast<int32_t>(EI_CorruptSWFDataError)));
  // Whether a record survives is left open; if one does, it must carry no kind that could be
  // played.
  if (s) {
    EXPECT_EQ(0, s->device_kind);
  }
  EXPECT_TRUE(sound.device_sounds.empty());
}

TEST_F(DeviceSoundTest, OldMoviesLoopEndlesslyFromTwoLoopsNewerOnesAsAsked) {
  struct Case {
    int version;
    int32_t loops;
    uint32_t asked;
  } cases[] = {{4, 2, 0x7fffffff}, {4, 1, 1}, {6, 2, 2}, {6, 0, 1}};
  for (const Case& c : cases) {
    ASSERT_NE(nullptr, Create());
    // Each round expects exactly one sound at the host, so the previous round's entry has to go
    // first.
    sound.device_sounds.clear();
    AnnounceTypes({"audio/mp3"});
    SoundRecord* s = DefineDeviceSound(TwoMp3Frames(), c.version);
    ASSERT_NE(nullptr, s) << c.version;
    EXPECT_EQ(0, Start(Channel(s, c.loops)));
    ASSERT_EQ(1u, sound.device_sounds.size()) << c.version;
    EXPECT_EQ(c.asked, sound.device_sounds[0].count) << c.version << " " << c.loops;
    mixer()->StopAllSounds();
    for (SoundChannel* ch : channels_) SoundChannel::Release(ch);
    // Emptying the list keeps the channels just released from being used or released again.
    channels_.clear();
  }
}

TEST_F(DeviceSoundTest, NoDeviceSoundStartsWhileTheStreamDeviceIsOpen) {
  AnnounceTypes({"audio/mp3"});
  SoundRecord* device = DefineDeviceSound(TwoMp3Frames());
  ASSERT_NE(nullptr, device);
  ASSERT_EQ(1, Announce(4, 2, 1, 4096, 4));
  ASSERT_EQ(1, Start(Channel(Sound16(100, 100000))));
  ASSERT_TRUE(mixer()->IsDeviceOpen());
  // The 0 alone would not show that the sound was held back, so the host's empty list is checked
  // as well.
  EXPECT_EQ(0, Start(Channel(device)));
  EXPECT_TRUE(sound.device_sounds.empty());
  // Once the stream sounds are gone it plays, and a stream sound starting
  // then stops it.
  mixer()->StopAllChannels();
  EXPECT_EQ(0, Start(Channel(device)));
  EXPECT_EQ(1u, sound.device_sounds.size());
  ASSERT_EQ(1, Start(Channel(Sound16(100, 100000))));
  EXPECT_EQ(1, sound.Count("StopSound"));
  EXPECT_EQ(nullptr, mixer()->playing_device_sound());
}

TEST_F(DeviceSoundTest, TheHostsStatusesReachTheMovie) {
  AnnounceTypes({"audio/mp3"});
  SoundRecord* s = DefineDeviceSound(TwoMp3Frames());
  ASSERT_NE(nullptr, s);
  AsObject* object = AsObject::New(player(), false);
  object->AddRef();
  object->set_kind(AsObject::kKindSound);
  SoundChannel* c = Channel(s);
  // The complete list checked below needs a script object to hold, so the channel gets one before
  // it starts.
  c->SetSoundObject(object);
  EXPECT_EQ(0, mixer()->StartChannel(c, player()->movies().level_zero()));
  EI_NotifyDeviceSoundStatus(handle, 0);
  EXPECT_NE(-1, player()->movies().level_zero()->device_sound_clock[0]);
  // Status 0 sets the movie's clock but completes nothing; the sound object joins the complete
  // list with status 1.
  EXPECT_EQ(0, player()->sound().complete_list().count());
  EI_NotifyDeviceSoundStatus(handle, 1);
  EXPECT_EQ(1, player()->sound().complete_list().count());
  // Earlier errors are dropped so that the list can be compared whole: status 2 must report this
  // one error and no other.
  host.errors.clear();
  EI_NotifyDeviceSoundStatus(handle, 2);
  EXPECT_EQ(std::vector<int32_t>{EI_BadSoundDataError}, host.errors);
  mixer()->StopAllSounds();
  EXPECT_EQ(-1, player()->movies().level_zero()->device_sound_clock[0]);
  object->Release(player()->ScriptAllocator());
}

TEST_F(DeviceSoundTest, AHostThatRefusesTheSoundReportsBadSoundData) {
  AnnounceTypes({"audio/mp3"});
  SoundRecord* s = DefineDeviceSound(TwoMp3Frames());
  ASSERT_NE(nullptr, s);
  // The host now answers the play request with a failure. The mixer must then keep neither the
  // sound as its current one nor a raised playing count.
  sound.play_sound_result = -2;
  host.errors.clear();
  EXPECT_EQ(0, Start(Channel(s)));
  EXPECT_EQ(nullptr, mixer()->playing_device_sound());
  EXPECT_EQ(0, s->playing);
  EXPECT_NE(host.errors.end(), std::find(host.errors.begin(), host.errors.end(),
                                         static_cast<int32_t>(EI_BadSoundDataError)));
}

}  // namespace
