// Links of HTML fields: the URL under a point, the request a click queues
// (target, clip and security context), and the A:hover / A:active styles
// of a style sheet, restored exactly when the pointer leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/input/input_router.h"
#include "player/core/net/load_queue.h"
#include "player/core/movies/movie.h"
#include "player/core/net/url_request.h"
#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "player/runtime/fixed_matrix.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "tests/engine/edit_text_fixture.h"
#include "tests/support/script_text.h"

namespace {

using fieldtest::FieldTest;
using fieldtest::kNoVectorFonts;

class HtmlLinks : public FieldTest {
 protected:
  // A null html leaves the text unset, so that a caller can first set the default format or a
  // style sheet and then the text.
  EditText* Field(uint16_t flags, const char* html, const std::string& script = "") {
    swftest::Movie movie(8);
    // An embedded font whose letters and space advance half an em.
    swftest::FontDefinition font;
    // Ascent and descent add up to 1024 and each advance is 512, half of that. The glyphs run from
    // the space to 'z', so test texts keep to those characters.
    font.name = "Embedded";
    font.ascent = 800;
    font.descent = 224;
    for (uint16_t code = ' '; code <= 'z'; ++code) {
      swftest::FontGlyph g;
      g.code = code;
      g.advance = 512;
      font.glyphs.push_back(g);
    }
    movie.DefineFont2(5, font);
    // Without a script the movie gets no action tag at all.
    if (!script.empty()) {
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    }
    swftest::EditTextRecord r;
    r.flags = static_cast<uint16_t>(flags | kEditUseOutlines | kEditHasFont);
    r.font_id = 5;
    // Left, right, top and bottom in twentieths of a pixel: 400 by 100 pixels, wide enough to keep
    // the short test texts on one line.
    r.bounds = {0, 8000, 0, 2000};
    EditText* f = Play(movie, r, kNoVectorFonts);
    if (f && html) f->SetText(html, true);
    return f;
  }
  // The display point (pixels, as the input router hands them on) of a
  // point of the field's layout.
  static void ToDisplay(EditText* f, int32_t* x, int32_t* y) {
    // Works in place: x and y come in as layout units and go out as display pixels.
    IntPoint device;
    MatrixTransformPoint(f->to_device, IntPoint{*x, *y}, &device);
    // Device coordinates are enlarged by the antialias factor. For factors 1, 2 and 4, half the
    // factor is 0, 1 and 2, just the shift that divides by them.
    const int shift = f->instance->display_list->AntialiasFactor() / 2;
    *x = device.x >> shift;
    *y = device.y >> shift;
  }
  // The display point on the left part of the character at position p of
  // line 0 (a point past a character's middle is the next caret place).
  static void PointAt(EditText* f, int32_t p, int32_t* x, int32_t* y) {
    const int32_t left = f->PositionToX(0, p, nullptr, false);
    const int32_t right = f->PositionToX(0, p + 1, nullptr, false);
    *x = f->text_rect.xmin + left + (right - left) / 4;
    *y = f->text_rect.ymin + 40;
    ToDisplay(f, x, y);
  }
};

// A click as the host sends it: the pointer moves onto the display point,
// presses and releases, each taken by the input router on the step after
// it.
void Click(enginetest::EngineDriver& driver, int32_t sx, int32_t sy) {
  driver.entry_points()->mouse->MouseEvent(driver.handle(), sx, sy, kHostMouseMove);
  driver.Step();
  driver.entry_points()->mouse->MouseEvent(driver.handle(), sx, sy, kHostMouseDown);
  driver.Step();
  driver.entry_points()->mouse->MouseEvent(driver.handle(), sx, sy, kHostMouseUp);
  driver.Step();
}

// The strings are copies, while clip and context are borrowed from the player and serve only for
// comparing.
struct Queued {
  std::string url;
  std::string target;
  AsObject* clip;
  SecurityContext* context;
};

// Walks the load queue and copies what it finds; the requests stay queued. A null target becomes
// "(null)", so it can be told from an empty one.
std::vector<Queued> TakeRequests(CorePlayer* player) {
  std::vector<Queued> out;
  for (URLRequest* r = player->net().load_queue().first_request(); r; r = r->next) {
    out.push_back({r->url ? r->url : "", r->target ? r->target : "(null)",
                   r->source_clip ? r->source_clip->Resolve(true) : nullptr, r->caller_context()});
  }
  return out;
}

// The characters are ab at positions 0 and 1, cd at 2 and 3, ef at 4 and 5. The second link has no
// target, so its URL comes with a null target.
TEST_F(HtmlLinks, TheLinkUnderAPointAndItsTarget) {
  EditText* f = Field(kEditHtml | kEditMultiline,
                      "<a href=\"http://x/\" target=\"_blank\">ab</a>cd<a href=\"u2\">ef</a>");
  ASSERT_NE(f, nullptr);
  struct Case {
    int32_t position;
    const char* url;
    const char* target;
  };
  const Case cases[] = {{0, "http://x/", "_blank"}, {1, "http://x/", "_blank"}, {2, nullptr, nullptr},
                        {3, nullptr, nullptr},      {4, "u2", nullptr},         {5, "u2", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    int32_t x = 0, y = 0;
    PointAt(f, c.position, &x, &y);
    // Starts as a text that no case expects, so LinkAtPoint must write the target itself, null
    // included, even where there is no link.
    const char* target = "unset";
    const char* url = f->LinkAtPoint(x, y, &target);
    EXPECT_STREQ(url, c.url);
    EXPECT_STREQ(target, c.target);
  }
  const char* target = nullptr;
  // Forty units right of the text's edge, at the height of the first line.
  int32_t x = f->text_rect.xmax + 40, y = f->text_rect.ymin + 40;
  ToDisplay(f, &x, &y);
  EXPECT_EQ(f->LinkAtPoint(x, y, &target), nullptr) << "outside the text";
}

// Clicks through the host's pointer entries: the input router hands the
// release to the field, whose link is requested under the field movie's
// context and reaches the host as a window request.
TEST_F(HtmlLinks, AClickOnALinkOpensItsUrlInItsTarget) {
  EditText* f = Field(kEditHtml | kEditMultiline,
                      "<a href=\"http://x/\" target=\"win\">ab</a>cd<a href=\"u2\">ef</a>");
  ASSERT_NE(f, nullptr);
  driver->Step();
  // No window may be asked for before the first click, so the count below comes from the clicks
  // alone.
  ASSERT_TRUE(driver->system_host().windows.empty());
  int32_t x = 0, y = 0;
  PointAt(f, 1, &x, &y);
  Click(*driver, x, y);
  PointAt(f, 2, &x, &y);
  Click(*driver, x, y);  // plain text: nothing
  PointAt(f, 4, &x, &y);
  Click(*driver, x, y);
  const std::vector<RecordingHost::Window>& windows = driver->system_host().windows;
  // Three clicks, two windows: the one on plain text asks for nothing.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].url, "http://x/");
  EXPECT_EQ(windows[0].window, "win");
  EXPECT_EQ(windows[1].url, "u2");
  // A link without a target is opened in "_self".
  EXPECT_EQ(windows[1].window, "_self");
  // By now the steps have passed both requests on to the host, so none waits in the queue.
  EXPECT_TRUE(TakeRequests(driver->player()).empty());
  EXPECT_TRUE(driver->host().errors.empty());
}

TEST_F(HtmlLinks, AFieldThatIsNotHtmlHasNoLinks) {
  EditText* f = Field(kEditMultiline, nullptr);
  ASSERT_NE(f, nullptr);
  // The URL is put into the default format before the text is set, so the new characters take it
  // on.
  f->default_format.SetURL("http://x/");
  f->SetText("abcd", false);
  TextCell cell;
  ASSERT_TRUE(f->GetCell(1, &cell));
  // Makes sure the run does carry a URL; the null answer below is then due to the field not being
  // HTML.
  ASSERT_STREQ(f->GetRunFormat(cell.run_format)->url.c_str(), "http://x/");
  int32_t x = 0, y = 0;
  PointAt(f, 1, &x, &y);
  const char* target = nullptr;
  EXPECT_EQ(f->LinkAtPoint(x, y, &target), nullptr);
  Click(*driver, x, y);
  EXPECT_EQ(TakeRequests(driver->player()).size(), 0u);
  EXPECT_TRUE(driver->system_host().windows.empty());
}

// A field with a style sheet made by the movie's first frame.
class LinkStyles : public HtmlLinks {
 protected:
  // The CSS is pasted between double quotes in the script, so it must contain none itself. The
  // extra script must not trace in the first frame, because exactly one "true", the result of
  // parseCSS, is expected.
  EditText* StyledField(const char* css, const char* html, const std::string& more_script = "") {
    EditText* f = Field(kEditHtml | kEditMultiline, nullptr,
                        "var ss = new TextField.StyleSheet(); trace(ss.parseCSS(\"" + std::string(css) +
                            "\"));" + more_script);
    if (!f) return nullptr;
    EXPECT_EQ(driver->TakeTraces(), (std::vector<std::string>{"true"}));
    // The sheet is borrowed from the movie's variable ss, which keeps it alive.
    AsValue* sheet = driver->player()->movies().level_zero()->script_object.GetPropertyValue("ss");
    EXPECT_NE(sheet, nullptr);
    if (!sheet) return nullptr;
    // The sheet is set before the text, so the HTML is read with its styles in force.
    f->SetStyleSheet(sheet);
    EXPECT_TRUE(f->HasStyleSheet());
    f->SetText(html, true);
    return f;
  }
  // Packs each cell into one number: the character in the low 16 bits, the run format from bit 16,
  // the paragraph format from bit 24. An 'a' with run 2 and paragraph 1 is 0x01020061. Comparing
  // two such lists shows any change of text or format.
  static std::vector<uint32_t> Cells(EditText* f) {
    std::vector<uint32_t> out;
    TextCell* cells = f->CopyCells(0, f->text_length());
    for (TextCell* c = cells; c && c->ch; ++c) out.push_back(c->ch | c->run_format << 16 | uint32_t(c->para_format) << 24);
    // CopyCells hands over an array that the caller must free with the field's allocator.
    f->allocator()->Free(cells);
    return out;
  }
  // Null when there is no cell at the position.
  static const TextCharFormat* RunOf(EditText* f, int32_t position) {
    TextCell cell;
    return f->GetCell(position, &cell) ? f->GetRunFormat(cell.run_format) : nullptr;
  }
  // Sets the router's button state without a pointer event, for tests that call UpdateLinkHover
  // themselves.
  void SetButton(bool down) { driver->player()->input().router().set_button_state(down ? 1 : 0); }
};

// Each rule must reach its own part: the class colours b, A:link makes c bold, and the p rule
// centres the paragraph, while a keeps the default colour and weight.
TEST_F(LinkStyles, ClassesTagsAndLinksTakeTheirStyles) {
  EditText* f = StyledField(".x { color: #00FF00; } A:link { font-weight: bold; } p { text-align: center; }",
                            "<p>a<span class=\"x\">b</span><a href=\"u\">c</a></p>");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetRunFormat(0) != nullptr, true);
  TextCell a, b, c;
  ASSERT_TRUE(f->GetCell(0, &a) && f->GetCell(1, &b) && f->GetCell(2, &c));
  EXPECT_EQ(f->GetRunFormat(a.run_format)->colour, kDefaultTextColour);
  EXPECT_EQ(f->GetRunFormat(b.run_format)->colour, 0xFF00FF00u);
  EXPECT_TRUE(f->GetRunFormat(c.run_format)->style_flags & kStyleBold);
  EXPECT_FALSE(f->GetRunFormat(a.run_format)->style_flags & kStyleBold);
  EXPECT_EQ(f->GetParaFormat(a.para_format)->align, ParaFormat::kCenter);
}

TEST_F(LinkStyles, AFieldWithASheetKeepsItsHtmlAndIsNotEditable) {
  const char* html = "<p>a<span class=\"x\">b</span></p>";
  EditText* f = StyledField(".x { color: #00FF00; }", html);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsNotEditable());
  char* text = f->GetText();
  ASSERT_NE(text, nullptr);
  // With a sheet the field gives back the very HTML it was set from, not markup written anew from
  // its formats.
  EXPECT_STREQ(text, html);
  f->allocator()->Free(text);
  // Same flags and same HTML but no sheet, so it is the sheet that makes the first field
  // uneditable.
  EditText* g = Field(kEditHtml | kEditMultiline, html);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->IsNotEditable());
}

// The script changes the class on its second onEnterFrame, within the three frames run below. The
// field must take the new colour without its text being set by the test.
TEST_F(LinkStyles, UpdateSetsTheHtmlOfEveryFieldUsingTheSheetAgain) {
  EditText* f = StyledField(".x { color: #00FF00; }", "a<span class=\"x\">b</span>",
                            "var n = 0; onEnterFrame = function () { n = n + 1;"
                            " if (n == 2) ss.setStyle(\".x\", {color: \"#0000FF\"}); };");
  ASSERT_NE(f, nullptr);
  TextCell b;
  ASSERT_TRUE(f->GetCell(1, &b));
  EXPECT_EQ(f->GetRunFormat(b.run_format)->colour, 0xFF00FF00u);
  driver->Run(3);
  // The cell is read again because setting the HTML anew may give the character another run
  // format.
  ASSERT_TRUE(f->GetCell(1, &b));
  EXPECT_EQ(f->GetRunFormat(b.run_format)->colour, 0xFFFF0000u) << "blue, 0xAABBGGRR";
  char* text = f->GetText();
  EXPECT_STREQ(text, "a<span class=\"x\">b</span>");
  f->allocator()->Free(text);
}

// The positions are xx 0 and 1, ab 2 and 3, cd 4 and 5, yy 6 and 7. The two links touch, so only
// their URLs part them.
TEST_F(LinkStyles, HoverAndActiveStylesComeAndGoExactly) {
  EditText* f = StyledField("A:hover { color: #FF0000; font-size: 30px; } A:active { text-decoration: underline; }",
                            "xx<a href=\"u1\">ab</a><a href=\"u2\">cd</a>yy");
  ASSERT_NE(f, nullptr);
  // The cells before any hover style, to compare with once the pointer has left.
  const std::vector<uint32_t> plain = Cells(f);
  int32_t x = 0, y = 0;
  PointAt(f, 2, &x, &y);
  f->UpdateLinkHover(x, y);
  EXPECT_EQ(f->link_hover.mode, LinkHoverState::kHover);
  EXPECT_EQ(f->link_hover.begin, 2);
  // The end is exclusive: 2 to 4 covers the characters at 2 and 3.
  EXPECT_EQ(f->link_hover.end, 4);
  EXPECT_EQ(RunOf(f, 2)->colour, 0xFF0000FFu);
  // Sizes are negative twentieths of a pixel: 30px is -600, and the usual -240 is 12 pixels.
  EXPECT_EQ(RunOf(f, 3)->size, -600);
  EXPECT_EQ(RunOf(f, 4)->size, -240) << "the next link is another";
  // The button goes down over it: active.
  SetButton(true);
  PointAt(f, 3, &x, &y);
  // Still the same link, but with the button down the active style replaces the hover style and is
  // not laid over it.
  f->UpdateLinkHover(x, y);
  EXPECT_EQ(f->link_hover.mode, LinkHoverState::kActive);
  EXPECT_TRUE(RunOf(f, 2)->style_flags & kStyleUnderline);
  EXPECT_EQ(RunOf(f, 2)->size, -240) << "hover's size gone";
  SetButton(false);
  // Onto the adjacent link with another URL.
  PointAt(f, 4, &x, &y);
  // Moving straight to the next link must first put the old one back and then style the new one,
  // with no plain text between them.
  f->UpdateLinkHover(x, y);
  EXPECT_EQ(f->link_hover.begin, 4);
  EXPECT_EQ(f->link_hover.end, 6);
  std::vector<uint32_t> now = Cells(f);
  EXPECT_EQ(std::vector<uint32_t>(now.begin(), now.begin() + 4),
            std::vector<uint32_t>(plain.begin(), plain.begin() + 4))
      << "the first link restored";
  EXPECT_EQ(RunOf(f, 5)->size, -600);
  // Off every link: the cells are what they were.
  PointAt(f, 7, &x, &y);
  f->UpdateLinkHover(x, y);
  EXPECT_EQ(f->link_hover.mode, LinkHoverState::kNone);
  // The saved cells are given up once they have been put back.
  EXPECT_EQ(f->link_hover.saved, nullptr);
  // The packed cells hold format numbers too, so equality means the very same formats are back,
  // not just ones that look alike.
  EXPECT_EQ(Cells(f), plain);
  EXPECT_EQ(Lines(f), "xxabcdyy");
}

}  // namespace
