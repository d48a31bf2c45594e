// The Sound class from scripts of a movie played by the engine driver:
// transforms, pan and volume of the global record and of clips, a target
// that resolves to nothing, device-sound resources, refused loads and the
// id3 object of an attached MP3 sound.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/sound/sound_mixer.h"
#include "player/display/character_entry.h"
#include "player/script/engine_context.h"
#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// The driver is a member so that a test can still look into the player, its movies and its host
// after Play has returned the traces.
class SoundNatives : public ::testing::Test {
 protected:
  // build runs before the scripts are added, so a clip or exported sound is defined by the time a
  // script names it. It is a plain function pointer and can capture nothing, which is why
  // DefineTune takes its bytes from a global.
  Strings Play(const std::string& script, void (*build)(swftest::Movie&) = nullptr) {
    swftest::Movie movie(7);
    if (build) build(movie);
    return enginetest::PlayScripts(&driver_, &movie, {script}, 2);
  }
  std::unique_ptr<EngineDriver> driver_;
};

void PlaceClip(swftest::Movie& m) {
  m.DefineSprite(5).ShowFrame();
  m.PlaceObject2(5, 1).SetName("mc");
}

TEST_F(SoundNatives, PanAndVolumeFollowTheirRules) {
  // A pan to the right sets ll to 100 - pan, and reading it back gives 100 - |ll|: 150 stores -50
  // and reads as 50, 30 stores 70 and reads as 30. Volume is held to 0..100, with NaN giving 100
  // and a missing argument 0. Fields that setTransform's object lacks keep their values, here lr 0
  // and rr 100.
  EXPECT_EQ(Play(R"(
    s = new Sound();
    s.setPan(-100);
    t = s.getTransform();
    trace(s.getPan() + " " + t.ll + " " + t.lr + " " + t.rr + " " + t.rl);
    s.setPan(150);
    trace(s.getTransform().ll + " " + s.getPan());
    s.setPan(30);
    trace(s.getTransform().ll + " " + s.getPan());
    s.setVolume(250); trace(s.getVolume());
    s.setVolume(-3); trace(s.getVolume());
    s.setVolume(NaN); trace(s.getVolume());
    s.setVolume(); trace(s.getVolume());
    s.setTransform({ll: 10, rl: 20});
    t = s.getTransform();
    trace(t.ll + " " + t.lr + " " + t.rr + " " + t.rl);
    s.setDuration(5); s.setPosition(5);
    trace(s.getDuration() + " " + s.getPosition());
  )"),
            (Strings{"-100 100 0 0 0", "-50 50", "70 30", "100", "0", "100", "0",
                     "10 0 100 20", "undefined undefined"}));
}

// Built by hand instead of through Play, because the count has to be read between steps: 0 after
// loading, 3 after the first frame, and 1 once the collector has run.
TEST_F(SoundNatives, ThePlayerCountsTheSoundObjectsAlive) {
  swftest::Movie movie(7);
  PlaceClip(movie);
  std::string error;
  // Objects of other classes and a call without new do not count.
  ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), R"(
    a = new Sound(); b = new Sound(mc); c = new Sound(); o = new Object(); Sound();
    trace("made");
  )", &error)) << error;
  movie.ShowFrame();
  swftest::Actions& second = movie.DoAction();
  ASSERT_TRUE(swftest::WriteScript(&second, "delete a; delete b; trace(\"dropped\");", &error)) << error;
  second.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  driver_.reset(new EngineDriver());
  ASSERT_TRUE(driver_->Load(movie.Finish()));
  CorePlayer* p = driver_->player();
  SoundMixer* mixer = p->GetEngineContext()->sound_mixer();
  ASSERT_NE(nullptr, mixer);
  EXPECT_EQ(0, mixer->sound_object_count());
  driver_->Step();
  EXPECT_EQ(Strings{"made"}, driver_->TakeTraces());
  EXPECT_EQ(3, mixer->sound_object_count());
  driver_->Step();
  EXPECT_EQ(Strings{"dropped"}, driver_->TakeTraces());
  // The finalizers of the two collected objects lower the count.
  p->collector().set_demanded(true);
  // The demanded collection runs within this step and must be finished before the count is read,
  // or a finalizer could still be due.
  driver_->Step();
  EXPECT_FALSE(p->collector().in_progress());
  EXPECT_EQ(1, mixer->sound_object_count());
}

// Setting the volume of x is dropped rather than applied to the global record, so g still reads
// 100 at the end.
TEST_F(SoundNatives, AClipsSoundHasItsOwnRecordAndAnUnresolvedTargetGivesUndefined) {
  EXPECT_EQ(Play(R"(
    g = new Sound();
    c = new Sound(mc);
    c.setVolume(40);
    trace(g.getVolume() + " " + c.getVolume() + " " + mc._name);
    x = new Sound("nowhere");
    x.setVolume(10);
    trace(x.getVolume());
    trace(x.getPan());
    trace(x.getTransform());
    trace(g.getVolume());
  )", &PlaceClip),
            (Strings{"100 40 mc", "undefined", "undefined", "undefined", "100"}));
  // The volume is stored with the clip itself, so it is checked there as well as through
  // getVolume.
  Timeline* clip =
      driver_->player()->FindTarget(driver_->player()->movies().level_zero(), "mc", false);
  ASSERT_NE(nullptr, clip);
  EXPECT_EQ(40, clip->display_values[0]);
}

TEST_F(SoundNatives, ADeviceSoundResourceIsMadeWithoutARequest) {
  EXPECT_EQ(Play(R"(
    s = new Sound();
    s.loadSound("<beep");
    trace(s.getDuration());
    s.setPan(-100);
    trace(s.getPan());
  )"),
            (Strings{"0", "0"}));
  CorePlayer* p = driver_->player();
  Movie* found = nullptr;
  for (Movie* m = p->movies().level_list().import_movies(); m; m = m->next_movie) found = m;
  ASSERT_NE(nullptr, found);
  CharacterEntry* e = found->FindCharacter(1);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(kCharacterSound, e->type);
  const SoundRecord* r = e->u.sound;
  EXPECT_EQ(0xF0, r->format);
  EXPECT_EQ(0x1000000, r->device_kind);
  // Building the string with data_length checks the length too: four letters and the five
  // characters of the name, its leading sign included, make 9 bytes.
  EXPECT_EQ(std::string("KXSR<beep"),
            std::string(reinterpret_cast<const char*>(r->data), static_cast<size_t>(r->data_length)));
  EXPECT_EQ(0, driver_->system_host().Count("OpenURLStream"));
}

// "onLoad false" comes before "after", so the refusal is reported inside loadSound and the handler
// has to be set first.
TEST_F(SoundNatives, ARefusedLoadCallsOnLoadWithFalse) {
  EXPECT_EQ(Play(R"(
    s = new Sound();
    s.onLoad = function(ok) { trace("onLoad " + ok); };
    s.loadSound("javascript:go", true);
    trace("after");
  )"),
            (Strings{"onLoad false", "after"}));
}

// An ID3v2.3 tag of the frames (id, ISO-8859-1 text body with its
// encoding byte).
swftest::Bytes Id3Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
  swftest::Bytes body;
  for (const auto& f : frames) {
    for (char ch : f.first) body.push_back(static_cast<uint8_t>(ch));
    const uint32_t n = static_cast<uint32_t>(f.second.size());
    // A version 2.3 frame size is a plain big-endian number that leaves out the 10-byte frame
    // header: a zero byte and "Song" give 0 0 0 5.
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(n >> shift));
    body.push_back(0);
    body.push_back(0);
    for (char ch : f.second) body.push_back(static_cast<uint8_t>(ch));
  }
  swftest::Bytes tag = {'I', 'D', '3', 3, 0, 0};
  const uint32_t size = static_cast<uint32_t>(body.size());
  // Unlike a frame's size, the tag's size carries only 7 bits per byte: a body of 200 bytes would
  // be written 0 0 1 72.
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
  for (uint8_t b : body) tag.push_back(b);
  return tag;
}

// An ID3v1 block; with a track the comment is 28 bytes and byte 125 is 0.
swftest::Bytes Id3v1(const std::string& song, int track) {
  swftest::Bytes v1(128, ' ');
  memcpy(v1.data(), "TAG", 3);
  memcpy(v1.data() + 3, song.data(), song.size());
  memcpy(v1.data() + 97, "note", 4);
  // The comment field is bytes 97 to 126. A negative track puts letters in the last two, so all 30
  // bytes are comment; track 7 writes 0 and 7 there.
  v1[125] = track >= 0 ? 0 : 'x';
  v1[126] = static_cast<uint8_t>(track >= 0 ? track : 'y');
  v1[127] = 17;
  return v1;
}

// Exported MP3 sound "tune": seek samples, the tag, a few frame-like
// bytes, then the ID3v1 block.
swftest::Bytes g_tune;

void DefineTune(swftest::Movie& m) {
  // 1152 samples at 44.1 kHz last 26.1 ms, which getDuration reports as 26. g_tune must be filled
  // before Play is called.
  m.DefineSound(3, 2, 3, true, false, 1152, g_tune);
  m.ExportAssets({{3, "tune"}});
}

swftest::Bytes Tune(const swftest::Bytes& v2, const swftest::Bytes& v1) {
  swftest::Bytes data = {0, 0};
  for (uint8_t b : v2) data.push_back(b);
  for (int i = 0; i < 200; ++i) data.push_back(0);
  for (uint8_t b : v1) data.push_back(b);
  return data;
}

TEST_F(SoundNatives, Id3OfAnAttachedSoundGathersBothVersions) {
  // The lengths are explicit because the text holds zero bytes; 11 and 12 also take in the
  // literal's closing zero.
  const std::string comm1 = std::string("\0eng\0first", 11);
  const std::string comm2 = std::string("\0eng\0second", 12);
  g_tune = Tune(Id3Tag({{"TIT2", std::string("\0Song", 5)},
                        {"COMM", comm1},
                        {"TPE1", std::string("\0Band", 5)},
                        {"COMM", comm2},
                        {"TXXX", std::string("\0k\0v", 4)}}),
                Id3v1("Old name", 7));
  // The 2.3 tag wins where both name the song. Track 7 and genre 17 come from the ID3v1 block, as
  // no frame gives them. Two COMM frames make an array, while comment holds the later one. onID3
  // runs during attachSound, so its trace comes before those that follow the call.
  EXPECT_EQ(Play(R"(
    s = new Sound();
    trace(s.id3);
    s.onID3 = function() { trace("onID3 " + this.id3.songname); };
    s.attachSound("tune");
    i = s.id3;
    trace(i.songname + "|" + i.artist + "|" + i.comment + "|" + i.COMM.length + "|" + i.COMM[0] + "|" + i.COMM[1]);
    trace(i.TIT2 + "|" + i.TXXX + "|" + i.track + "|" + i.genre + "|" + i.album);
    trace(s.getDuration());
  )", &DefineTune),
            (Strings{"undefined", "onID3 Song", "Song|Band|second|2|first|second", "Song|v|7|17|",
                     "26"}));
}

TEST_F(SoundNatives, AnId3v1CommentRunsOnWhenByte125IsNotZero) {
  // The empty first argument leaves out the 2.3 tag. The comment is "note", 24 spaces, x and y: 30
  // characters.
  g_tune = Tune({}, Id3v1("Only v1", -1));
  EXPECT_EQ(Play(R"(
    s = new Sound();
    s.attachSound("tune");
    i = s.id3;
    trace(i.songname + "|" + i.comment.length + "|" + i.track + "|" + i.genre);
  )", &DefineTune),
            (Strings{"Only v1|30|undefined|17"}));
}

}  // namespace
