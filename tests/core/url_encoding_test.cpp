// URL encoding of texts and of an object's variables, on a player whose
// host code page has 0xE9 for 'é'.
#include "player/core/net/url_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "player/runtime/string_buffer.h"
#include "tests/core/latin1_converter.h"
#include "tests/core/script_player_fixture.h"

namespace movietest {
namespace {

// A player whose text conversions go through a Latin-1 converter, so results do not depend on the
// machine's own code page. A test can switch on fail to imitate a host that cannot convert, and
// read the converter's call count.
class Latin1Player : public ClockPlayer {
 public:
  explicit Latin1Player(EngineContext* context) : ClockPlayer(context) {}
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    return latin1.ConvertCodePageToUTF8(allocator, text);
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    // A failed conversion gives an empty text.
    return latin1.ConvertUTF8ToCodePage(allocator, fail ? "" : text);
  }
  Latin1Converter latin1;
  bool fail = false;
};

class URLEncoding : public ScriptPlayerTest {
 protected:
  void SetUp() override {
    ScriptPlayerTest::SetUp();
    latin1_ = UsePlayer<Latin1Player>();
  }
  std::string Encode(const char* text, int version, bool plus, bool code_page) {
    StringBuffer out(player().ScriptAllocator(), 5);
    // The prefix shows that encoding appends to the buffer and does not replace what it holds.
    out.Append("x=");
    URLEncodeText(&out, &player(), text, version, plus, code_page);
    return out.data() ? out.data() : "";
  }
  std::string Variables(const char* url, AsObject* object, bool no_question_mark) {
    StringBuffer out(player().ScriptAllocator(), 5);
    out.Append(url);
    // A null object is passed on as an empty property list, which lets a test check the URL
    // without variables.
    AppendURLVariables(&out, &player(), object ? object->first_property() : nullptr, 6,
                       no_question_mark);
    return out.data() ? out.data() : "";
  }

  Latin1Player* latin1_ = nullptr;
};

// Every byte outside letters and digits becomes a percent sign and two uppercase hex digits,
// except that a space becomes "+" when plus is set. With the code page asked for in SWF 8, the
// bytes C3 A9 are first converted to E9 and then sent as "%E9".
TEST_F(URLEncoding, OnlyAsciiLettersAndDigitsStay) {
  struct Case {
    const char* text;
    int version;
    bool plus;
    bool code_page;
    const char* expected;
  } cases[] = {
      {" &~\xE9", 5, false, false, "x=%20%26%7E%E9"},
      {" &~\xE9", 5, true, false, "x=+%26%7E%E9"},
      {"Az09-_.!*'()", 5, false, false, "x=Az09%2D%5F%2E%21%2A%27%28%29"},
      // SWF 6 text is UTF-8; with the code page it is sent as the host's.
      {"\xC3\xA9", 8, false, false, "x=%C3%A9"},
      {"\xC3\xA9", 8, false, true, "x=%E9"},
      // Old movies' texts are the host's already.
      {"\xE9", 5, false, true, "x=%E9"},
      {"", 8, true, true, "x="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, Encode(c.text, c.version, c.plus, c.code_page));
  }
  // A host that cannot convert: the UTF-8 text goes as it is.
  latin1_->fail = true;
  // The empty result of the failed conversion must not replace the text, or the value would be
  // lost.
  EXPECT_EQ("x=%C3%A9", Encode("\xC3\xA9", 8, false, true));
  latin1_->fail = false;
  // The counter is reset because the cases above already used the converter; a null text must add
  // nothing and never reach it.
  latin1_->latin1.calls = 0;
  EXPECT_EQ("x=", Encode(nullptr, 8, true, true));
  EXPECT_EQ(0, latin1_->latin1.calls);
}

// The script function writes a space as "%20", not "+", and also escapes the dot.
TEST_F(URLEncoding, TheGlobalEscapeUsesIt) {
  EXPECT_EQ((Strings{"%20%26%7E%E9", "a%2Eb"}),
            RunScript(5, "trace(escape(\" &~\xE9\")); trace(escape(\"a.b\"));"));
}

TEST_F(URLEncoding, AnObjectsVariablesFollowTheURL) {
  RunScript(6, R"(
    v = {};
    v.a = "1 2";
    v["$x"] = "hidden";
    v.b = "x&y";
  )");
  AsObject* v = Variable("v");
  ASSERT_NE(nullptr, v);
  // Not enumerable: not sent.
  AsValue value = AsValue::Undefined();
  value.SetInt(player().ScriptAllocator(), 1);
  v->SetPropertyByName("quiet", &value, 0, kPropDontEnum, true);
  struct Case {
    const char* url;
    bool no_question_mark;
    const char* expected;
  } cases[] = {
      {"http://h/p", false, "http://h/p?a=1+2&b=x%26y"},
      {"http://h/p?q=1", false, "http://h/p?q=1&a=1+2&b=x%26y"},
      {"http://h/p&", false, "http://h/p&&a=1+2&b=x%26y"},
      {"", true, "a=1+2&b=x%26y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(c.expected, Variables(c.url, v, c.no_question_mark));
  }
  // An empty list leaves the URL as it was, with no dangling "?".
  EXPECT_EQ("http://h/p", Variables("http://h/p", nullptr, false));
}

}  // namespace
}  // namespace movietest
