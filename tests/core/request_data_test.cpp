// Request texts of script values in the forms the host takes (8-bit text of
// the movie's version, or UTF-16 when the host was made with UTF-16
// strings), and their release.
#include <gtest/gtest.h>

#include <string>

#include "player/core/net/request_data.h"
#include "player/host/host_records.h"
#include "player/script/engine_context.h"
#include "tests/core/queued_request_fixture.h"

namespace {

// Turns script values into request texts on a real player, checks their kind, length and content,
// and frees them. The inherited Run comes first, since it loads the movie whose version Text reads
// from the player. Texts go back through FreeRequestData, and a string value is released
// separately.
class RequestDataTest : public movietest::QueuedRequestTest {
 protected:
  AsValue Text(const char* text) {
    AsValue v = AsValue::Undefined();
    v.SetCString(player().ScriptAllocator(), text, player().GetActiveSwfVersion(), 1);
    return v;
  }
};

TEST_F(RequestDataTest, TextsOfTheMoviesVersion) {
  struct Case {
    const char* name;
    int version;
    uint32_t creation_flags;
    uint16_t kind;
    uint32_t length;
  };
  // length counts characters, not bytes: the UTF-16 text of five units fills ten bytes and still
  // reports 5.
  const Case cases[] = {
      {"SWF 6, 8-bit", 6, 0, kTextCodePage, 5},
      {"SWF 5, 8-bit", 5, 0, kTextCodePage, 5},
      {"SWF 6, UTF-16", 6, kCreateUTF16HostStrings, kTextUTF16, 5},
      {"SWF 5, UTF-16", 5, kCreateUTF16HostStrings, kTextUTF16, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own player, with the creation flags set before Run loads the movie.
    UsePlayer<movietest::ClockPlayer>();
    engine->context()->set_creation_flags(c.creation_flags);
    Run(c.version, "");
    AsValue value = Text("rainy");
    RequestText text;
    ASSERT_TRUE(ValueToRequestText(&value, &player(), &text, false));
    EXPECT_EQ(text.kind, c.kind);
    EXPECT_EQ(text.length, c.length);
    ASSERT_NE(text.data, nullptr);
    if (c.kind == kTextCodePage) {
      EXPECT_EQ(std::string(static_cast<const char*>(text.data)), "rainy");
    } else {
      const auto* units = static_cast<const uint16_t*>(text.data);
      EXPECT_EQ(std::u16string(units, units + text.length), u"rainy");
    }
    // Resets data, kind and length as well as freeing the buffer; the value is still held and is
    // released on its own below.
    player().FreeRequestData(&text);
    EXPECT_EQ(text.data, nullptr);
    EXPECT_EQ(text.kind, 0u);
    EXPECT_EQ(text.length, 0u);
    value.Release(player().ScriptAllocator());
    engine->context()->set_creation_flags(0);
  }
}

TEST_F(RequestDataTest, NumbersAndBooleansAreTheirTexts) {
  Run(7, "");
  AsValue value = AsValue::Undefined();
  value.SetInt(player().ScriptAllocator(), 42);
  RequestText text;
  ASSERT_TRUE(ValueToRequestText(&value, &player(), &text, false));
  // Built from length, so a wrong count fails the comparison just as wrong characters do.
  EXPECT_EQ(std::string(static_cast<const char*>(text.data), text.length), "42");
  player().FreeRequestData(&text);
  value.SetBoolean(player().ScriptAllocator(), true);
  ASSERT_TRUE(ValueToRequestText(&value, &player(), &text, false));
  EXPECT_EQ(std::string(static_cast<const char*>(text.data), text.length), "true");
  player().FreeRequestData(&text);
}

}  // namespace
