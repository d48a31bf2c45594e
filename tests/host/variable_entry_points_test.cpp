// The host's URL variables for the root movie: decoded into level 0 in the
// movie's version, escapes read as UTF-8 or, when the host says the text is
// not UTF-8, in its code page.
#include <gtest/gtest.h>

#include <string>

#include "player/core/core_player.h"
#include "tests/host/host_fixture.h"

namespace {

class URLVariables : public HostTest {
 protected:
  std::string Variable(const char* name) {
    AsValue value = AsValue::Undefined();
    std::string out = "<absent>";
    if (player()->GetVariableByName(player()->movies().level_zero(), name, &value)) {
      char* text = player()->ValueToString(&value);
      out = text ? text : "<null>";
      if (text) player()->ScriptAllocator()->Free(text);
    }
    value.Release(player()->ScriptAllocator());
    return out;
  }
};

TEST_F(URLVariables, PairsBecomeLevelZeroVariables) {
  ASSERT_NE(nullptr, Create());
  ASSERT_TRUE(OpenEmpty(2));
  EI_SetURLVariables(handle, "city=Oslo&note=a%20b+c&empty=", 1);
  EXPECT_EQ("Oslo", Variable("city"));
  EXPECT_EQ("a b c", Variable("note"));
  EXPECT_EQ("", Variable("empty"));
  // A SWF 6 movie holds UTF-8: "%C3%A9" is one character; in the host's
  // code page "%E9" is the same one.
  EI_SetURLVariables(handle, "u=%C3%A9", 1);
  EI_SetURLVariables(handle, "c=%E9", 0);
  EXPECT_EQ("\xC3\xA9", Variable("u"));
  EXPECT_EQ("\xC3\xA9", Variable("c"));
}

TEST_F(URLVariables, NoPlayerOrNoTextChangesNothing) {
  EI_SetURLVariables(nullptr, "a=1", 1);
  ASSERT_NE(nullptr, Create());
  ASSERT_TRUE(OpenEmpty(1));
  EI_SetURLVariables(handle, nullptr, 1);
  EXPECT_EQ("<absent>", Variable("a"));
}

}  // namespace
