// The scripting, allocator and frame tables, called as a host calls them:
// clips and variables by path, texts copied into the host's memory, the
// stage layout word, frame jumps and their errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "player/core/movies/movie.h"
#include "player/core/render_view.h"
#include "player/host/entry_records.h"
#include "tests/host/host_fixture.h"
#include "tests/support/script_text.h"

namespace {

// The host's allocation function: every block is kept for the test.
std::vector<void*>* host_blocks = nullptr;
// SetUp puts this into out.allocate, so each text the engine hands out lands in a new block at the
// end of the list, and blocks[0] and blocks[1] follow the order of the calls that returned a text.
// host_blocks must be set before the first call.
void* HostAllocate(void*, uint32_t size, int32_t, int32_t, int32_t) {
  void* block = std::malloc(size);
  host_blocks->push_back(block);
  return block;
}

// A text in the host's encoding (UTF-16), kept alive for the test.
std::deque<std::vector<uint16_t>> wide_texts;
// Each char widens to one 16-bit unit, which is right for ASCII only. The NUL is stored but left
// out of the length: "v" becomes two units with length 1. A deque leaves its elements in place as
// it grows, so earlier texts keep their addresses.
EI_Text CodePageText(const char* text) {
  wide_texts.emplace_back(text, text + strlen(text) + 1);
  return EI_Text{wide_texts.back().data(), kTextUTF16, static_cast<uint32_t>(strlen(text))};
}

class ScriptingEntryPoints : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    host_blocks = &blocks;
    out.host = nullptr;
    out.allocate = &HostAllocate;
    caller.url = CodePageText("http://elsewhere.example/caller.swf");
    caller.version = 8;
    caller.kind = 0;
  }
  void TearDown() override {
    HostTest::TearDown();
    // These blocks came from malloc in HostAllocate, so they go back through free, and the tests
    // must not free them themselves.
    for (void* b : blocks) std::free(b);
    host_blocks = nullptr;
  }

  // A three-frame movie whose second frame is labelled "middle"; its first
  // frame sets v and places a clip "kid"; played one step.
  void Start() {
    ASSERT_NE(nullptr, Create());
    swftest::Movie movie(8);
    // The sprite must be defined before the placement below can refer to it as 5. It has a single
    // frame, so kid stays at frame 0.
    movie.DefineSprite(5).ShowFrame();
    movie.PlaceObject2(5, 1).SetName("kid");
    std::string error;
    // stop() holds the root on its first frame, which is what lets the tests expect frame 0 after
    // the step in this helper.
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), "v = \"first\"; stop();", &error)) << error;
    movie.ShowFrame();
    movie.FrameLabel("middle");
    movie.ShowFrame();
    movie.ShowFrame();
    ASSERT_TRUE(Open(movie));
    GiveDisplayBuffer();
    EI_PlayAndUpdate(handle, 1);
  }

  std::vector<void*> blocks;
  EI_HostTextOut out;
  EI_ScriptCaller caller;
};

TEST_F(ScriptingEntryPoints, ClipsAndVariablesByPath) {
  Start();
  const EI_Text root = CodePageText("_level0");
  const EI_Text kid = CodePageText("_level0.kid");
  const EI_Text nothing = CodePageText("_level0.nobody");
  // Frames count from 0 here, so 0 is a real answer for both clips and a path that leads to no
  // clip needs -1 to be told apart.
  EXPECT_EQ(0, EI_GetClipCurrentFrame(handle, &root, nullptr));
  EXPECT_EQ(0, EI_GetClipCurrentFrame(handle, &kid, nullptr));
  EXPECT_EQ(-1, EI_GetClipCurrentFrame(handle, &nothing, nullptr));

  const EI_Text name = CodePageText("v");
  ASSERT_EQ(1, EI_GetVariable(handle, &name, nullptr, &out));
  ASSERT_EQ(1u, blocks.size());
  // Names go in as UTF-16, but this text comes back in 8-bit units with a closing NUL, so it can
  // be compared as a C string.
  EXPECT_STREQ("first", static_cast<char*>(blocks[0]));
  const EI_Text value = CodePageText("second");
  EXPECT_EQ(1, EI_SetVariable(handle, &name, &value, nullptr));
  ASSERT_EQ(1, EI_GetVariable(handle, &name, nullptr, &out));
  EXPECT_STREQ("second", static_cast<char*>(blocks[1]));
  const EI_Text missing = CodePageText("nothing");
  EXPECT_EQ(0, EI_GetVariable(handle, &missing, nullptr, &out));

  // Property 0 is _x; setting it moves the clip.
  EI_ClipPropertyRef x = {kid, 0};
  const EI_Text forty = CodePageText("40");
  // The value travels as text in both directions, even for a numeric property. A path to no clip
  // makes the call return 0.
  EXPECT_EQ(1, EI_SetClipProperty(handle, &x, nullptr, &forty));
  ASSERT_EQ(1, EI_GetClipProperty(handle, &x, nullptr, &out));
  EXPECT_STREQ("40", static_cast<char*>(blocks.back()));
  EI_ClipPropertyRef none = {nothing, 0};
  EXPECT_EQ(0, EI_SetClipProperty(handle, &none, nullptr, &forty));
}

TEST_F(ScriptingEntryPoints, FrameJumpsLabelsAndTheirErrors) {
  Start();
  const EI_Text root = CodePageText("_level0");
  EXPECT_EQ(0, EI_GetClipFrameLabel(handle, &root, nullptr, &out));
  // The argument is a label or a number in text, and such numbers count from 1: "3" is the last of
  // the three frames and "4" is past the end.
  EXPECT_EQ(1, EI_FrameExists(handle, "middle"));
  EXPECT_EQ(1, EI_FrameExists(handle, "3"));
  EXPECT_EQ(0, EI_FrameExists(handle, "4"));
  EXPECT_EQ(0, EI_FrameExists(handle, "nowhere"));
  // A numeric jump counts from 0, unlike the texts above, so 1 means the second frame, the one
  // labelled "middle".
  EXPECT_EQ(1, EI_GotoFrame(handle, 1, 0));
  EXPECT_EQ(1, EI_GetClipCurrentFrame(handle, &root, nullptr));
  ASSERT_EQ(1, EI_GetClipFrameLabel(handle, &root, nullptr, &out));
  EXPECT_STREQ("middle", static_cast<char*>(blocks.back()));
  EXPECT_TRUE(host.errors.empty());
  // Index 3 would be a fourth frame. The jump is refused, and the host hears of it as error 13.
  EXPECT_EQ(0, EI_GotoFrame(handle, 3, 0));
  EXPECT_EQ(std::vector<int32_t>{13}, host.errors);
  EXPECT_EQ(0, EI_GotoClipFrame(handle, "nowhere", 0));
  // A clip path may stand before the colon. The frame after it counts from 1, so "3" lands on
  // index 2. The jump succeeds and adds no error to the two already reported.
  EXPECT_EQ(1, EI_GotoClipFrame(handle, "_level0:3", 0));
  EXPECT_EQ(2, EI_GetClipCurrentFrame(handle, &root, nullptr));
  EXPECT_EQ((std::vector<int32_t>{13, 13}), host.errors);
}

TEST_F(ScriptingEntryPoints, LayoutWordAccessModeAndBackground) {
  Start();
  // The word keeps the alignment in its upper four bits and the scale mode in its lower four: 5
  // and 3 give 0x53. Setting the alignment to 1 later gives 0x13, so each setter must leave the
  // other's bits alone.
  EI_SetStageAlign(handle, 5);
  EI_SetScaleMode(handle, 3);
  EXPECT_EQ(0x53u, player()->render_view().scale_and_align());
  EXPECT_EQ(3, EI_GetScaleMode(handle));
  EXPECT_EQ(5, EI_GetStageAlign(handle));
  EI_SetStageAlign(handle, 1);
  EXPECT_EQ(0x13u, player()->render_view().scale_and_align());

  EI_SetScriptAccess(handle, 1);
  EXPECT_EQ(1, EI_GetScriptAccess(handle));
  EI_SetScriptAccess(handle, 2);
  EXPECT_EQ(2, EI_GetScriptAccess(handle));
  // A mode outside the accepted values is ignored and the previous one stays, so the getter still
  // gives 2.
  EI_SetScriptAccess(handle, 9);
  EXPECT_EQ(2, EI_GetScriptAccess(handle));

  // The array starts with values that differ from the expected ones, so the check proves that all
  // four bytes were written. Before any colour is set the answer is opaque white, and the fourth
  // byte stays 255 after a set.
  uint8_t colour[4] = {1, 1, 1, 1};
  EXPECT_EQ(1, EI_GetBackgroundColor(handle, colour));
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), std::vector<uint8_t>(colour, colour + 4));
  EI_SetBackgroundColor(handle, 10, 20, 30);
  EXPECT_EQ(1, EI_GetBackgroundColor(handle, colour));
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 255}), std::vector<uint8_t>(colour, colour + 4));
}

TEST_F(ScriptingEntryPoints, TheScriptCallersContextIsKeptAndGivenToTheRoot) {
  Start();
  // The context the root had from its own movie is taken first, to show that naming a caller
  // replaces it.
  SecurityContext* movie_context =
      player()->movies().level_zero()->script_object.security_context();
  EI_SetScriptCaller(handle, &caller);
  SecurityContext* first = player()->movies().level_zero()->script_object.security_context();
  ASSERT_NE(nullptr, first);
  EXPECT_NE(movie_context, first);
  EXPECT_EQ(first, player()->script_caller().context());
  // The same caller again keeps the context; another URL replaces it.
  EI_SetScriptCaller(handle, &caller);
  EXPECT_EQ(first, player()->script_caller().context());
  // The copy keeps version and kind, so the URL alone makes this a different caller.
  EI_ScriptCaller other = caller;
  other.url = CodePageText("http://other.example/b.swf");
  EI_SetScriptCaller(handle, &other);
  EXPECT_NE(first, player()->script_caller().context());
  EXPECT_EQ(player()->script_caller().context(),
            player()->movies().level_zero()->script_object.security_context());
}

TEST_F(ScriptingEntryPoints, EngineMemoryAndTextsByPath) {
  Start();
  // The block arrives filled with zeros and goes back through EI_FreeMemory with the same player.
  // A request for 0 bytes gives null.
  auto* block = static_cast<uint8_t*>(EI_AllocMemory(handle, 64));
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(0, block[i]);
  EI_FreeMemory(handle, block);
  EXPECT_EQ(nullptr, EI_AllocMemory(handle, 0));
  EXPECT_NE(nullptr, EI_GetAllocator(handle));
  EXPECT_EQ(nullptr, EI_GetAllocator(nullptr));

  EXPECT_EQ(1, EI_SetVariableAt(handle, "_level0.kid", "w", "inside", 0));
  // This text is not made by HostAllocate: it must be returned with EI_FreeString, once for each
  // successful call. A clip that does not exist gives null, and then there is nothing to free.
  char* text = EI_GetVariableAt(handle, "_level0.kid", "w");
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("inside", text);
  EI_FreeString(handle, text);
  // With a null path the name is still found where the root's first frame set it.
  text = EI_GetVariableAt(handle, nullptr, "v");
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("first", text);
  EI_FreeString(handle, text);
  EXPECT_EQ(nullptr, EI_GetVariableAt(handle, "_level0.nobody", "w"));
  EXPECT_EQ(0, EI_SetVariableAt(handle, "_level0.nobody", "w", "x", 0));
}

}  // namespace
