// TextField.StyleSheet through the engine driver: CSS parsed into selector
// objects with camel-cased members, the font-family and colour readers, the
// class-library script's styles, and malformed CSS answering null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// Plays the script as the only frame of a new movie of the given SWF version and returns its trace
// lines. Each call has its own driver, so no style sheet or variable carries over from one script
// to the next.
Strings RunScript(int version, const std::string& script) {
  swftest::Movie movie(version);
  std::string error;
  // EXPECT_TRUE does not stop the run: a script that fails to compile reports its error here, and
  // the movie is still built and played.
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
  movie.DoAction().Stop();
  movie.ShowFrame();
  EngineDriver driver;
  EXPECT_TRUE(driver.ok());
  if (!driver.Load(movie.Finish())) return {"(load failed)"};
  driver.Step();
  return driver.TakeTraces();
}

// Counts the members of an object (for-in), or traces "null".
const char* const kPrelude =
    "var count = function (o) { if (o == null) return \"null\"; var n = 0;"
    " for (k in o) n = n + 1; return n; };"
    "var ss = new TextField.StyleSheet();";

// A script text literal of text (quotes and backslashes escaped).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only the backslash is added here; the character itself follows through the last branch
    // below, so a"b comes out as a\"b.
    if (c == '"' || c == '\\') out += '\\';
    // A line feed becomes a backslash and the letter n, which keeps the literal on one line of
    // script; a carriage return is treated likewise.
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A value loses the space before it but keeps the one before the closing brace, hence "[#FF0000 ]"
// and "[4 ]", while a semicolon ends "12px" cleanly. Selectors in a list get equal but separate
// objects, so b.h1 == b.h2 is false. A later rule for the same selector replaces the earlier one
// whole: d.p.a is undefined once the second p rule is read. Each hyphen is dropped and the next
// letter raised, even a leading one, so -x-y becomes XY.
TEST(StyleSheetCss, RulesBecomeSelectorObjectsWithCamelCasedMembers) {
  EXPECT_EQ(RunScript(8, std::string(kPrelude) +
                             "var a = ss.parseCSSInternal(" + Quoted("p { font-size: 12px; color: #FF0000 }") + ");"
                             "trace(count(a)); trace(count(a.p)); trace(\"[\" + a.p.fontSize + \"]\");"
                             "trace(\"[\" + a.p.color + \"]\");"
                             "var b = ss.parseCSSInternal(" + Quoted("h1, h2 { margin-left: 4 }") + ");"
                             "trace(count(b)); trace(\"[\" + b.h1.marginLeft + \"]\");"
                             "trace(\"[\" + b.h2.marginLeft + \"]\"); trace(b.h1 == b.h2);"
                             "var c = ss.parseCSSInternal(" +
                             Quoted(" .x{text-decoration:underline;}\n\nA:link {color:#0000FF}\r\n") + ");"
                             "trace(count(c)); trace(c[\".x\"].textDecoration); trace(c[\"A:link\"].color);"
                             "var d = ss.parseCSSInternal(" + Quoted("p, p { a: 1 } p { b: 2; -x-y: ; }") + ");"
                             "trace(count(d)); trace(d.p.a); trace(d.p.b); trace(\"[\" + d.p.XY + \"]\");"),
            (Strings{"1", "2", "[12px]", "[#FF0000 ]", "2", "[4 ]", "[4 ]", "false", "2",
                     "underline", "#0000FF", "1", "undefined", "2", "[]"}));
}

TEST(StyleSheetCss, MalformedTextGivesNull) {
  // The two lists straddle the limit on selectors in one rule: s0 to s16 makes 17 and gives null,
  // s0 to s15 makes 16 and gives 16 members.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? ",s" : "s") + std::to_string(i);
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += (i ? ",s" : "s") + std::to_string(i);
  // In order: no closing brace, no colon, two names without a comma, a list with no block, a
  // trailing selector with no block, and a comment before the closing brace.
  const char* const malformed[] = {"p { color: red ", "p { color red }", "p q { }", "p, ",
                                   "p { color: red } q", "p { color: red; /* x */ }"};
  std::string script = kPrelude;
  for (const char* css : malformed) script += "trace(count(ss.parseCSSInternal(" + Quoted(css) + ")));";
  script += "trace(count(ss.parseCSSInternal(" + Quoted(seventeen + " { a: b }") + ")));";
  script += "trace(count(ss.parseCSSInternal(" + Quoted(sixteen + " { a: b }") + ")));";
  // With no argument the internal parser answers null, while parseCSS reports malformed text as
  // false.
  script += "trace(ss.parseCSSInternal()); trace(ss.parseCSS(\"p {\"));";
  script += "trace(count(ss.parseCSSInternal(\"\")));";
  // SWF 7 reads the comment as a name that ends before ':' never comes.
  EXPECT_EQ(RunScript(7, script), (Strings{"null", "null", "null", "null", "null", "null", "null",
                                           "16", "null", "false", "0"}));
}

// Both versions skip the comments around the selector, so a.p exists and has two members either
// way. They differ inside the block: SWF 8 stores the second value under b, SWF 7 under the name
// with the comment still in it.
TEST(StyleSheetCss, CommentsBetweenDeclarationsAreSkippedFromSwf8) {
  const std::string script = std::string(kPrelude) +
                             "var a = ss.parseCSSInternal(" +
                             Quoted("/* top */ p /* a */ { a: 1; /*c*/b: 2 }") + ");"
                             "trace(count(a.p)); trace(a.p.a); trace(a.p.b); trace(a.p[\"/*c*/b\"]);";
  EXPECT_EQ(RunScript(8, script), (Strings{"2", "1", "2 ", "undefined"}));
  EXPECT_EQ(RunScript(7, script), (Strings{"2", "1", "undefined", "2 "}));
}

// Generic families map to device fonts whatever their case (SERIF gives _serif), and empty entries
// are dropped. "mono " stays as written, trailing space included. Text after a closing quote ends
// the list and loses that entry, so a, "b" c, d gives just a. A colour needs a # and exactly six
// hex digits: #00ff7F is 255 * 256 + 127 = 65407, and the other forms give null.
TEST(StyleSheetCss, FontFamiliesAndColours) {
  EXPECT_EQ(RunScript(8, std::string(kPrelude) +
                             "trace(ss.parseCSSFontFamily(" + Quoted("Foo, sans-serif") + "));"
                             "trace(ss.parseCSSFontFamily(" + Quoted("\"A B\", serif") + "));"
                             "trace(ss.parseCSSFontFamily(" + Quoted("Arial, SERIF,, mono ,x y") + "));"
                             "trace(ss.parseCSSFontFamily(" + Quoted("a, \"b\" c, d") + "));"
                             "trace(ss.parseCSSFontFamily(" + Quoted("\"open") + "));"
                             "trace(ss.parseCSSFontFamily());"
                             "trace(ss.parseColor(\"#00ff7F\") == 65407);"
                             "trace(ss.parseColor(\"#FFF\")); trace(ss.parseColor(\"FF0000\"));"
                             "trace(ss.parseColor(\"#FF00001\")); trace(ss.parseColor(\"#GG0000\"));"
                             "trace(ss.parseColor());"),
            (Strings{"Foo,_sans", "A B,_serif", "Arial,_serif,mono ,x y", "a", "", "null", "true",
                     "null", "null", "null", "null", "null"}));
}

// Goes through the public parseCSS and getStyle instead of the internal parser. The stored
// fontFamily is still the raw CSS text, "Foo, mono ", not the list parseCSSFontFamily would make
// of it.
TEST(StyleSheetCss, TheClassLibraryKeepsRulesAndMakesTextFormats) {
  EXPECT_EQ(RunScript(8, std::string(kPrelude) +
                             "trace(ss.parseCSS(" +
                             Quoted("h1 { font-size: 20px; font-weight: bold; color: #336699;"
                                    " font-family: Foo, mono }") + "));"
                             "var st = ss.getStyle(\"h1\"); trace(st.fontSize); trace(st.fontWeight);"
                             "trace(count(ss.getStyleNames())); trace(typeof ss._styles.h1);"
                             "trace(st.fontFamily);"),
            (Strings{"true", "20px", "bold", "1", "object", "Foo, mono "}));
}

}  // namespace
