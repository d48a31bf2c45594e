// The global functions of table 100 (escape, unescape, parseInt,
// parseFloat, trace) as movies call them through the class library, with
// and without the host code page, and the case mapping of table 102.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_native_call.h"
#include "tests/core/script_player_fixture.h"

namespace {

using movietest::ScriptPlayerTest;
using movietest::Strings;

// The expression is script source that is pasted into a trace call, and expected is the text
// traced for it. Numbers are therefore compared as the script prints them, for example "26".
struct Case {
  const char* expression;
  const char* expected;
};

class GlobalFunctions : public ScriptPlayerTest {
 protected:
  // Traces each expression in one movie of the version and compares.
  void Check(int version, const std::vector<Case>& cases, const std::string& before = "") {
    // The text in before runs ahead of the traces in the same script, so a setting made there
    // holds for each case.
    std::string script = before;
    Strings expected;
    for (const Case& c : cases) {
      script += std::string("trace(") + c.expression + ");\n";
      expected.push_back(c.expected);
    }
    const Strings traces = RunScript(version, script);
    // Must stop the check on a mismatch, since the loop below indexes traces by the position of
    // the case.
    ASSERT_EQ(traces.size(), expected.size()) << script;
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(traces[i], expected[i]) << cases[i].expression;
    }
  }
};

TEST_F(GlobalFunctions, EscapeKeepsOnlyLettersAndDigits) {
  for (int version : {6, 7}) {
    SCOPED_TRACE(version);
    Restart();
    // Escaping goes byte by byte over UTF-8, so a two-byte letter gives two escapes. Marks such as
    // "-", "_" and "." are escaped too.
    Check(version, {
                       {"escape(\"a+b/c\")", "a%2Bb%2Fc"},
                       {"escape(\"a b\")", "a%20b"},
                       {"escape(\"AZaz09\")", "AZaz09"},
                       {"escape(\"-_.!~*'()\")", "%2D%5F%2E%21%7E%2A%27%28%29"},
                       {"escape(\"\xC3\xBC\")", "%C3%BC"},
                       {"escape(\"\xC3\xA9\")", "%C3%A9"},
                       {"escape(12)", "12"},
                       {"typeof escape()", "undefined"},
                   });
  }
}

TEST_F(GlobalFunctions, UnescapeDecodesAndDropsBrokenEscapes) {
  // A bad first digit costs the "%" and that character: "%zA" leaves "A". A bad second digit costs
  // all three characters: "%4z!" leaves "!". The appended "|" makes a trailing space visible in
  // the trace.
  Check(7, {
               {"unescape(\"+\") + \"|\"", " |"},
               {"unescape(\"a+b\")", "a b"},
               {"unescape(\"%41%42%4a%4A\")", "ABJJ"},
               {"unescape(\"%zA\")", "A"},
               {"unescape(\"%4z!\")", "!"},
               {"unescape(\"%C3%BC\")", "\xC3\xBC"},
               {"unescape(\"\xC3\xBC+\")", "\xC3\xBC "},
               // The character after a lone "%" goes whole.
               {"unescape(\"x%\xC3\xBCy\")", "xy"},
               {"unescape(\"%4\xC3\xBCy\")", "y"},
               {"typeof unescape()", "undefined"},
           });
}

// A "%" at the end, or "%" and one digit at the end, end the scan there:
// the terminator is never stepped over.
TEST_F(GlobalFunctions, UnescapeStopsAtTheEndOfAShortEscape) {
  // In "%%41" the second "%" is the bad digit of the first and goes with it, so "41" stays as
  // plain text and is not decoded to "A".
  Check(7, {
               {"unescape(\"ab%\")", "ab"},
               {"unescape(\"ab%4\")", "ab"},
               {"unescape(\"%\")", ""},
               {"unescape(\"%%41\")", "41"},
               {"unescape(\"ab%4\") + \"|\"", "ab|"},
           });
}

TEST_F(GlobalFunctions, ParseIntFindsItsRadix) {
  // Without a radix, "017" is octal (8 + 7 = 15), but the 9 in "019" makes it decimal. The "0x" is
  // skipped even with radix 10, and a sign before it gives NaN. Digits are read up to the first
  // that does not fit the radix, so "12" in base 2 is 1. Radixes 1 and 37 lie outside 2 to 36. The
  // long run of nines gives Infinity although a double could hold its value.
  Check(7, {
               {"parseInt(\"0x1A\")", "26"},
               {"parseInt(\"0X1a\")", "26"},
               {"parseInt(\"-0x1A\")", "NaN"},
               {"parseInt(\"017\")", "15"},
               {"parseInt(\"-017\")", "-15"},
               {"parseInt(\"019\")", "19"},
               {"parseInt(\"0x10\", 10)", "10"},
               {"parseInt(\"0x\", 16)", "NaN"},
               {"parseInt(\"ff\", 16)", "255"},
               {"parseInt(\"z\", 36)", "35"},
               {"parseInt(\"Z\", 36)", "35"},
               {"parseInt(\"11\", 2)", "3"},
               {"parseInt(\"12\", 2)", "1"},
               {"parseInt(\"1\", 1)", "NaN"},
               {"parseInt(\"1\", 37)", "NaN"},
               {"parseInt(\" \\t\\n42abc\")", "42"},
               {"parseInt(\"+7\")", "7"},
               {"parseInt(\"-12\")", "-12"},
               {"parseInt(\"abc\")", "NaN"},
               {"parseInt(\"9999999999999999999999999999999999999999\")", "Infinity"},
               {"parseInt(\"-zzzzzzzzzzzzzzzzzzzzzzzzzz\", 36)", "-Infinity"},
               {"parseInt(\"\")", "NaN"},
               {"typeof parseInt()", "undefined"},
           });
}

TEST_F(GlobalFunctions, ParseFloatReadsTheLongestNumber) {
  // An exponent mark without digits is left out, so "1e" is 1, while a lone "." has no digits at
  // all and is NaN. "1e15" already gives Infinity, though 1234.5e3 is worked out as usual.
  Check(7, {
               {"parseFloat(\".5\")", "0.5"},
               {"parseFloat(\"-.5\")", "-0.5"},
               {"parseFloat(\"2.5e1\")", "25"},
               {"parseFloat(\" \\t\\r\\n3.25xyz\")", "3.25"},
               {"parseFloat(\"1e\")", "1"},
               {"parseFloat(\"x\")", "NaN"},
               {"parseFloat(\".\")", "NaN"},
               {"parseFloat(\"1e15\")", "Infinity"},
               {"parseFloat(\"-1e15\")", "-Infinity"},
               {"parseFloat(\"1234.5e3\")", "1234500"},
           });
}

// Index 5, which the library does not bind: the named entities of the
// player's table but "nbsp".
TEST_F(GlobalFunctions, TheEntityEncoderWritesNamedEntities) {
  // Each source character is encoded once: the "&" of an entity just written is not encoded again.
  // The no-break space, bytes C2 A0, passes through unchanged.
  Check(7, {
               {"ASnative(100, 5)(\"a<b> & \\\"c\\\" 'd'\")",
                "a&lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;"},
               {"ASnative(100, 5)(\"\xC2\xA0\")", "\xC2\xA0"},
               {"typeof ASnative(100, 5)()", "undefined"},
           });
}

TEST_F(GlobalFunctions, TheTraceFunctionDoesNothingButTheActionTraces) {
  // A trace used as a value calls the function, which prints nothing and returns undefined. Only
  // the two outer statements print, hence two lines and neither of the "not shown" texts.
  EXPECT_EQ(RunScript(7, R"(
    trace(trace("not shown"));
    r = trace("not shown either");
    trace(typeof r);
  )"),
            (Strings{"undefined", "undefined"}));
}

// A host code page in which byte 0xE9 is 'é'.
class CodePagePlayer : public movietest::ClockPlayer {
 public:
  explicit CodePagePlayer(EngineContext* context) : ClockPlayer(context) {}
  // The result is built with the caller's allocator and detached from the buffer, so it outlives
  // the local out.
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    StringBuffer out(allocator, text, 5);
    out.ReplaceAll("\xE9", "\xC3\xA9");
    return out.Detach(nullptr);
  }
  // The reverse mapping: the two bytes C3 A9 become the single byte E9, which is why escape gives
  // "%E9" here and "%C3%A9" without the code page.
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    StringBuffer out(allocator, text, 5);
    out.ReplaceAll("\xC3\xA9", "\xE9");
    return out.Detach(nullptr);
  }
};

TEST_F(GlobalFunctions, WithUseCodepageTextsGoThroughTheHostCodePage) {
  // Has to come before Check, whose script must run on this player. The line passed as before then
  // switches the conversion on ahead of the first trace.
  UsePlayer<CodePagePlayer>();
  Check(6,
        {
            {"escape(\"\xC3\xA9\")", "%E9"},
            {"unescape(\"%E9t%E9\")", "\xC3\xA9t\xC3\xA9"},
            {"escape(\"a b\")", "a%20b"},
        },
        "System.useCodepage = true;\n");
}

class CaseMap : public ScriptPlayerTest {
 protected:
  // Calls table 102 with the text as this, in a movie of the version.
  std::string Map(int version, int32_t index, const char* text) {
    // The movie has one frame and no script. It is there to give the player a movie of the wanted
    // version, and the native is then called directly.
    swftest::Movie movie(version);
    movie.ShowFrame();
    Open(movie);
    Allocator* cells = player().ScriptAllocator();
    AsNativeCall call{};
    call.player = &player();
    call.index = index;
    call.result = AsValue::Undefined();
    call.self = AsValue::Undefined();
    // The text is set under the movie's version and the player's code page, the two things that
    // differ between the tests below.
    call.self.SetCString(cells, text, version, player().PlatformCodePage());
    CaseMapProc(&call);
    // A result of another type leaves this marker in front, so it cannot be mistaken for an empty
    // string.
    std::string out = call.result.GetType() == AsValue::kTypeString ? "" : "(not a string)";
    if (char* mapped = call.result.DupString(cells)) {
      out += mapped;
      cells->Free(mapped);
    }
    call.result.Release(cells);
    call.self.Release(cells);
    return out;
  }
};

TEST_F(CaseMap, MapsAsciiLettersOnly) {
  // Index 0 maps to upper case and index 1 to lower case. The bytes C3 A9 are no ASCII letters and
  // stay as they are; index 2 yields no string.
  EXPECT_EQ(Map(7, 0, "abc XYZ \xC3\xA9!"), "ABC XYZ \xC3\xA9!");
  EXPECT_EQ(Map(7, 1, "abc XYZ \xC3\xA9!"), "abc xyz \xC3\xA9!");
  EXPECT_EQ(Map(7, 2, "abc"), "(not a string)");
}

// Shift-JIS: 0x82 leads a two-byte character whose second byte may look
// like a letter.
class ShiftJisPlayer : public movietest::ClockPlayer {
 public:
  explicit ShiftJisPlayer(EngineContext* context) : ClockPlayer(context) {}
  int PlatformCodePage() override { return 12; }
};

TEST_F(CaseMap, OldMoviesStepOverDoubleByteCharacters) {
  UsePlayer<ShiftJisPlayer>();
  // The "a" after 0x82 is the second byte of a character and keeps its case, while the letters on
  // both sides change. The literals are split because a hex escape takes in all hex digits that
  // follow, so "\x82a" would be read as one number.
  EXPECT_EQ(Map(5, 0, "a\x82" "a" "b"), "A\x82" "a" "B");
  EXPECT_EQ(Map(5, 1, "A\x82" "A" "B"), "a\x82" "A" "b");
}

}  // namespace
