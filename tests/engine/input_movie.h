// Movies played through the engine driver for the pointer and key tests:
// boxes in pixels, buttons that trace their transitions, the host's mouse
// and key entries followed by a step, and the instances and router state a
// test looks at.
#ifndef TESTS_ENGINE_INPUT_MOVIE_H_
#define TESTS_ENGINE_INPUT_MOVIE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "player/script/as_name.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace inputtest {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

using swftest::kTw;

// Host key ids.
constexpr uint16_t kLeft = 1;
constexpr uint16_t kRight = 2;
constexpr uint16_t kInsert = 5;
constexpr uint16_t kUp = 14;
constexpr uint16_t kDown = 15;
constexpr uint16_t kTab = 18;
constexpr uint16_t kBackTab = 26;

// A filled box in pixels.
inline swftest::Shape Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          swftest::RGBA color = swftest::RGBA(0, 0, 255)) {
  return swftest::Shape::FilledRect(x0 * kTw, y0 * kTw, x1 * kTw, y1 * kTw, color);
}

// A DefineButton2 showing the shape in every state (its hit area too) whose
// condition actions trace "<prefix><event>" for the transitions of a push
// button.
inline void TracingButton(swftest::Movie* movie, uint16_t id, uint16_t shape,
                          const std::string& prefix) {
  swftest::Button& b = movie->DefineButton2(id);
  b.Record(swftest::kButtonUp | swftest::kButtonOver | swftest::kButtonDown | swftest::kButtonHit,
           shape, 1);
  const struct {
    uint16_t condition;
    const char* name;
  } events[] = {
      {swftest::kCondIdleToOverUp, "rollOver"},
      {swftest::kCondOverUpToIdle, "rollOut"},
      {swftest::kCondOverUpToOverDown, "press"},
      {swftest::kCondOverDownToOverUp, "release"},
      {swftest::kCondOverDownToOutDown, "dragOut"},
      {swftest::kCondOutDownToOverDown, "dragOver"},
      {swftest::kCondOutDownToIdle, "releaseOutside"},
  };
  for (const auto& e : events) b.OnCondition(e.condition).Push(prefix + e.name).Trace();
}

// A frame whose script runs once and stops the timeline.
inline void ScriptFrame(swftest::Movie* movie, const std::string& script) {
  swftest::Actions& a = movie->DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie->ShowFrame();
}

class InputMovieTest : public ::testing::Test {
 protected:
  // Loads the movie into a new driver (320 x 240) and plays its first frame;
  // the traces of that frame are dropped.
  void Start(swftest::Movie* movie, uint32_t creation_flags = enginetest::DriverOptions().creation_flags) {
    DriverOptions options;
    options.creation_flags = creation_flags;
    // One driver at a time: the old one gives up the device root and log.
    driver_.reset();
    driver_.reset(new EngineDriver(options));
    ASSERT_TRUE(driver_->Load(movie->Finish()));
    driver_->Step();
    driver_->TakeTraces();
  }
  EngineDriver& driver() { return *driver_; }
  CorePlayer* player() { return driver_->player(); }
  InputRouter* router() { return &player()->input().router(); }

  // The host's pointer event at a display point, then a step; the traces.
  Strings Mouse(int32_t type, int32_t x, int32_t y) {
    driver_->entry_points()->mouse->MouseEvent(driver_->handle(), x, y, type);
    driver_->Step();
    return driver_->TakeTraces();
  }
  Strings Move(int32_t x, int32_t y) { return Mouse(kHostMouseMove, x, y); }
  Strings Down(int32_t x, int32_t y) { return Mouse(kHostMouseDown, x, y); }
  Strings Up(int32_t x, int32_t y) { return Mouse(kHostMouseUp, x, y); }

  // The host's key event (a host key id without text, or a character with
  // its text), then a step; the traces.
  Strings Key(int32_t type, uint16_t key, const char* text = nullptr) {
    EI_Text t = {};
    EI_KeyRecord record = {nullptr, key};
    if (text) {
      t.encoding = kTextCodePage;
      t.length = static_cast<uint32_t>(strlen(text));
      t.text = text;
      record.text = &t;
    }
    driver_->entry_points()->key->KeyEvent(driver_->handle(), &record, type);
    driver_->Step();
    return driver_->TakeTraces();
  }
  // Down, press and up of a host key, as EI_KeyPressEvent sends them.
  Strings Press(uint16_t key) {
    EI_KeyRecord record = {nullptr, key};
    driver_->entry_points()->key->KeyPressEvent(driver_->handle(), &record);
    driver_->Step();
    return driver_->TakeTraces();
  }

  // The placed instance of the name, anywhere in the tree.
  CharacterInstance* Named(const char* name) {
    CharacterInstance* root = driver_->display_list()->root();
    for (CharacterInstance* i = root; i; i = i->NextInSubtree(root)) {
      if (i->name && i->name->text() && strcmp(i->name->text(), name) == 0) return i;
    }
    return nullptr;
  }
  int StateOf(const char* name) {
    CharacterInstance* i = Named(name);
    return i ? i->button_state : -1;
  }
  // The name of the router's current object ("" for none).
  std::string Current() {
    CharacterInstance* i = router()->current().object;
    return i && i->name && i->name->text() ? i->name->text() : "";
  }

  std::unique_ptr<EngineDriver> driver_;
};

}  // namespace inputtest

#endif  // TESTS_ENGINE_INPUT_MOVIE_H_
