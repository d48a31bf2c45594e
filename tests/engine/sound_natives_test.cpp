// The Sound class from scripts of a movie played by the engine driver:
// transforms, pan and volume of the global record and of clips, a target
// that resolves to nothing, device-sound resources, refused loads and the
// id3 object of an attached MP3 sound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/character_entry.h"
#include "player/core/core_player.h"
#include "player/core/movie.h"
#include "tests/engine/script_movie.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

class SoundNatives : public ::testing::Test {
 protected:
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
  Timeline* clip = driver_->player()->FindTarget(driver_->player()->level_zero(), "mc", false);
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
  for (Movie* m = p->level_list().import_movies(); m; m = m->next_movie) found = m;
  ASSERT_NE(nullptr, found);
  CharacterEntry* e = found->FindCharacter(1);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(kCharacterSound, e->type);
  const SoundRecord* r = e->u.sound;
  EXPECT_EQ(0xF0, r->format);
  EXPECT_EQ(0x1000000, r->device_kind);
  EXPECT_EQ(std::string("KXSR<beep"),
            std::string(reinterpret_cast<const char*>(r->data), static_cast<size_t>(r->data_length)));
  EXPECT_EQ(0, driver_->system_host().Count("OpenURLStream"));
}

TEST_F(SoundNatives, ARefusedLoadCallsOnLoadWithFalse) {
  EXPECT_EQ(Play(R"(
    s = new Sound();
    s.onLoad = function(ok) { trace("onLoad " + ok); };
    s.loadSound("javascript:go", true);
    trace("after");
  )"),
            (Strings{"onLoad false", "after"}));
}

}  // namespace
