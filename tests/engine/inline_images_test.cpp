// Inline images of HTML fields played by the real player: img elements of a
// library symbol or a file place clips inside the field, floated to a side
// so that the lines beside them get a wider margin, masked to the field,
// positioned with the text and removed with it; a file loads through the
// player's URL requests and lays the field out again when it arrives; a
// link around an image opens from a press on it. Hostile attributes and
// thousands of images end neither in a crash nor a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/runtime/fixed_matrix.h"
#include "player/core/net/load_queue.h"
#include "player/core/net/load_request.h"
#include "player/core/movies/movie.h"
#include "player/core/net/stream_thread.h"
#include "player/core/movies/timeline.h"
#include "player/core/net/url_request.h"
#include "player/display/drawing_command_list.h"
#include "player/display/inline_image.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/host_input.h"
#include "player/script/clip_property_names.h"
#include "tests/engine/edit_text_fixture.h"
#include "tests/engine/text_movie.h"
#include "tests/media/jpeg_test_support.h"
#include "tests/support/processor_speed.h"
#include "tests/support/script_text.h"
#include "tests/support/trace_lines.h"

namespace {

using fieldtest::FieldTest;
using fieldtest::kNoVectorFonts;
using Strings = std::vector<std::string>;

constexpr uint16_t kFontId = 9;
constexpr uint16_t kBoxShape = 21;
constexpr uint16_t kBoxSprite = 20;
using swftest::kTw;

// "Blocky" with a space: H 234 twips wide at 12 pixels, lines 300 twips high.
swftest::FontDefinition Font() {
  return texttest::WithBlockGlyphs(texttest::TestFont("Blocky", false), u" ", 400);
}

// The font, a 30 x 20 pixel red box exported as "box", and the script.
void AddLibrary(swftest::Movie& movie) {
  movie.DefineFont2(kFontId, Font());
  movie.DefineShape(kBoxShape, swftest::Shape::FilledRect(0, 0, 30 * kTw, 20 * kTw, {255, 0, 0}));
  swftest::Sprite& box = movie.DefineSprite(kBoxSprite);
  box.PlaceObject2(kBoxShape, 1);
  box.ShowFrame();
  movie.ExportAssets({{kBoxSprite, "box"}});
}

std::string Text(int words) {
  std::string out;
  for (int i = 0; i < words; ++i) out += i % 2 ? "BBB " : "HHH ";
  return out;
}

const char* ClipNameOf(const CharacterInstance* instance) {
  return instance && instance->name ? instance->name->text() : "";
}

int ChildCount(const CharacterInstance* parent) {
  int n = 0;
  for (const CharacterInstance* c = parent->first_child; c; c = c->next_sibling) ++n;
  return n;
}

int ImageCount(const EditText* f) {
  int n = 0;
  for (const InlineImage* i = f->GetInlineImages(); i; i = i->next) ++n;
  return n;
}

class InlineImages : public FieldTest {
 protected:
  // An HTML multiline word-wrapping field of w x h pixels at (0, 0) with
  // the html as its text.
  EditText* Field(const std::string& html, int32_t w = 300, int32_t h = 200,
                  const std::string& script = "") {
    swftest::Movie movie(8);
    AddLibrary(movie);
    if (!script.empty()) {
      std::string error;
      EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    }
    swftest::EditTextRecord r;
    r.id = 2;
    r.flags = static_cast<uint16_t>(kEditHasFont | kEditMultiline | kEditWordWrap | kEditHtml |
                                    kEditUseOutlines | kEditReadOnly);
    r.font_id = kFontId;
    r.bounds = {0, w * kTw, 0, h * kTw};
    field_ = Play(movie, r, kNoVectorFonts);
    if (field_) field_->SetText(html.c_str(), true);
    return field_;
  }
  // x and y of a clip (twips, in the field's space).
  static int32_t X(const CharacterInstance* c) { return c->matrix.tx; }
  static int32_t Y(const CharacterInstance* c) { return c->matrix.ty; }
  // The end of line i's text (layout units from the text's left edge).
  int32_t LineEnd(int32_t i) {
    int32_t end = 0;
    field_->PositionToX(i, 0, &end, true);
    return end;
  }
  EditText* field_ = nullptr;
};

// ---- Margins ----

TEST_F(InlineImages, ARightImageAtTheStartGivesTheFirstLinesA116PixelRightMargin) {
  EditText* f = Field("<img src=\"box\" width=\"100\" height=\"40\" align=\"right\">" + Text(120));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ImageCount(f), 1);
  const InlineImage* image = f->GetInlineImages();
  EXPECT_TRUE(image->first);
  EXPECT_EQ(image->y, 0);
  // 100 + 2 x 8 pixels; the box is 40 + 2 x 8 = 56 pixels (1120 twips)
  // high and the lines 300 twips: four lines pass beside it.
  ASSERT_GT(f->line_count(), 8);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f->ImageRightMargin(i), 116 * kTw) << "line " << i;
    EXPECT_EQ(f->ImageLeftMargin(i), 0) << "line " << i;
    EXPECT_LE(LineEnd(i), f->text_width - 116 * kTw) << "line " << i << " keeps off the image";
  }
  for (int32_t i = 4; i < 8; ++i) EXPECT_EQ(f->ImageRightMargin(i), 0) << "line " << i;
  EXPECT_GT(LineEnd(5), f->text_width - 116 * kTw) << "below the image lines run on";
  // Placed at the right edge: 300 - (100 + 8 - 4) pixels, 8 down.
  ASSERT_NE(image->clip, nullptr);
  EXPECT_EQ(image->clip->parent, f->instance);
  EXPECT_EQ(X(image->clip), 196 * kTw);
  EXPECT_EQ(Y(image->clip), 8 * kTw);
}

TEST_F(InlineImages, AnImageAfterTextStartsBelowTheLineThatHoldsIt) {
  // The space ends line 0's text: the left image starts below that line.
  EditText* f =
      Field("HHH<img src=\"box\" width=\"50\" height=\"10\" hspace=\"2\" vspace=\"0\">" + Text(60));
  ASSERT_NE(f, nullptr);
  const InlineImage* image = f->GetInlineImages();
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->first);
  EXPECT_EQ(image->position, 3);
  const int32_t line0 = f->line(0)->height;
  EXPECT_EQ(image->y, line0);
  EXPECT_EQ(f->ImageLeftMargin(0), 0);
  // 50 + 2 x 2 pixels on the left of the next line, for one line of the
  // 10-pixel box.
  EXPECT_EQ(f->ImageLeftMargin(1), 54 * kTw);
  EXPECT_EQ(f->ImageLeftMargin(2), 0);
  EXPECT_EQ(X(image->clip), 2 * kTw);
  EXPECT_EQ(Y(image->clip), line0);
}

TEST_F(InlineImages, ALineOfManyRunsMeasuresToItsEnd) {
  // Each image space is a run of its own: the line's run list outgrows its
  // first block while it is measured.
  std::string html;
  for (int i = 0; i < 40; ++i)
    html += "H<img src=\"box\" width=\"1\" height=\"1\" hspace=\"0\" vspace=\"0\">";
  EditText* f = Field(html, 2000, 100);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->line_count(), 1);
  const int32_t n = f->line(0)->count;
  int32_t end = 0;
  const int32_t x = f->PositionToX(0, n, &end, true);
  EXPECT_EQ(end, x);
  EXPECT_GE(end, 40 * 234);
}

// ---- Library symbols ----

TEST_F(InlineImages, ALibrarySymbolWithoutSizeTakesItsOwnAndOneWithASizeIsScaled) {
  EditText* f = Field(
      "<img src=\"box\" id=\"own\">HHH <img src=\"box\" id=\"sized\" width=\"60\" height=\"10\">");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ImageCount(f), 2);
  const InlineImage* own = f->GetInlineImages();
  const InlineImage* sized = own->next;
  EXPECT_EQ(own->width, 30);
  EXPECT_EQ(own->height, 20);
  ASSERT_NE(own->clip, nullptr);
  ASSERT_NE(sized->clip, nullptr);
  EXPECT_STREQ(ClipNameOf(own->clip), "own");
  EXPECT_STREQ(ClipNameOf(sized->clip), "sized");
  FixedNumber w, h;
  CorePlayer* player = driver->player();
  ASSERT_TRUE(player->GetClipPropertyNumber(sized->clip->timeline, kClipPropertyWidth, &w));
  ASSERT_TRUE(player->GetClipPropertyNumber(sized->clip->timeline, kClipPropertyHeight, &h));
  EXPECT_EQ(w.ToInt(), 60);
  EXPECT_EQ(h.ToInt(), 10);
  // Script reaches the clips as members of the field by their ids.
  EXPECT_EQ(player->FindTarget(driver->player()->movies().level_zero(), "/f/own", false),
            own->clip->timeline);
}

TEST_F(InlineImages, AnImageWithoutAnIdTakesItsClipsNameAndTheFourthGetsMaskDepth10003) {
  EditText* f = Field("<img src=\"box\"><img src=\"box\"><img src=\"box\"><img src=\"box\">HHH");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ImageCount(f), 4);
  const InlineImage* fourth = f->GetInlineImages()->next->next->next;
  ASSERT_NE(fourth->clip, nullptr);
  EXPECT_EQ(fourth->clip->depth, 3);
  ASSERT_NE(fourth->id, nullptr);
  EXPECT_STREQ(fourth->id, ClipNameOf(fourth->clip));
  EXPECT_EQ(std::strncmp(fourth->id, "instance", 8), 0);
  const CharacterInstance* mask = fourth->mask;
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->depth, 10003);
  EXPECT_STREQ(ClipNameOf(mask), "clipper-o-Depth3");
  EXPECT_EQ(mask->parent, f->instance);
  EXPECT_EQ(mask->mask_link, fourth->clip);
  EXPECT_EQ(fourth->clip->mask_link, mask);
  EXPECT_TRUE(mask->flags & CharacterInstance::kIsMask);
  // The mask covers the field less 60 twips at the bottom.
  ASSERT_NE(mask->drawing, nullptr);
  EXPECT_EQ(mask->drawing->bounds().xmax, 300 * kTw);
  EXPECT_EQ(mask->drawing->bounds().ymax, 200 * kTw - 60);
  EXPECT_EQ(ChildCount(f->instance), 8);
}

TEST_F(InlineImages, DeletingTheTextThatHoldsAnImageRemovesItsClips) {
  EditText* f = Field("HHH <img src=\"box\" id=\"a\">BBB <img src=\"box\" id=\"b\">XXX");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ImageCount(f), 2);
  EXPECT_EQ(ChildCount(f->instance), 4) << "two clips, two masks";
  const int32_t b_position = f->GetInlineImages()->next->position;
  // "HH" and a's space go; b moves back with its space.
  f->SetSelection(2, 5);
  ASSERT_TRUE(f->DeleteSelection());
  ASSERT_EQ(ImageCount(f), 1);
  const InlineImage* b = f->GetInlineImages();
  EXPECT_STREQ(b->id, "b");
  EXPECT_EQ(b->position, b_position - 3);
  EXPECT_EQ(f->CharAt(b->position), ' ');
  EXPECT_EQ(ChildCount(f->instance), 2);
  CorePlayer* player = driver->player();
  EXPECT_EQ(player->FindTarget(player->movies().level_zero(), "/f/a", false), nullptr);
  EXPECT_NE(player->FindTarget(player->movies().level_zero(), "/f/b", false), nullptr);
  // Text typed before the image moves it on.
  f->SetSelection(0, 0);
  const uint16_t typed[] = {'X', 'X'};
  f->InsertCellsAtCaret(typed, 2, false);
  EXPECT_EQ(f->GetInlineImages()->position, b_position - 1);
  // New text removes every image.
  f->SetText("plain", true);
  EXPECT_EQ(ImageCount(f), 0);
  EXPECT_EQ(ChildCount(f->instance), 0);
  driver->Run(2);
}

TEST_F(InlineImages, AClipRemovedByScriptLeavesNoRecordPointingAtIt) {
  EditText* f = Field("HHH <img src=\"box\" id=\"a\">BBB");
  ASSERT_NE(f, nullptr);
  const InlineImage* a = f->GetInlineImages();
  ASSERT_NE(a->clip, nullptr);
  driver->display_list()->RemoveObject(f->instance, a->clip->depth);
  EXPECT_EQ(a->clip, nullptr);
  ASSERT_NE(a->mask, nullptr);
  driver->display_list()->RemoveObject(f->instance, a->mask->depth);
  EXPECT_EQ(a->mask, nullptr);
  driver->Run(2);
}

// ---- Scrolling ----

TEST_F(InlineImages, ScrollingMovesTheImagesWithTheText) {
  EditText* f = Field(Text(8) + "<img src=\"box\" id=\"a\" vspace=\"0\">" + Text(200), 200, 60);
  ASSERT_NE(f, nullptr);
  const InlineImage* a = f->GetInlineImages();
  ASSERT_NE(a->clip, nullptr);
  const int32_t before = Y(a->clip);
  EXPECT_EQ(before, a->y);
  f->SetScroll(2);
  ASSERT_TRUE(f->NotifyScrollChanged());
  const int32_t up = f->line(0)->height + f->line(1)->height;
  EXPECT_EQ(Y(a->clip), before - up);
}

// ---- Links ----

TEST_F(InlineImages, APressOnAnImageWithALinkOpensIt) {
  EditText* f = Field(
      "HHH<a href=\"http://example.com/pic\" target=\"_blank\"><img src=\"box\" width=\"60\" "
      "height=\"40\"></a>" +
      Text(40));
  ASSERT_NE(f, nullptr);
  const InlineImage* image = f->GetInlineImages();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->link, nullptr);
  EXPECT_STREQ(image->link, "http://example.com/pic");
  EXPECT_STREQ(image->target, "_blank");
  // Inside the image's box, below line 0.
  const int32_t x = f->text_rect.xmin + 30 * kTw;
  const int32_t y = f->text_rect.ymin + image->y + 20 * kTw;
  EXPECT_EQ(f->ImageAtPoint(x, y), image);
  EXPECT_EQ(f->ImageAtPoint(f->text_rect.xmin + 100 * kTw, y), nullptr) << "beside the box";
  // The pointer's point as the input router hands it on: display pixels.
  IntPoint device;
  MatrixTransformPoint(f->to_device, IntPoint{x, y}, &device);
  const int shift = f->instance->display_list->AntialiasFactor() / 2;
  const int32_t dx = device.x >> shift, dy = device.y >> shift;
  const char* target = nullptr;
  EXPECT_STREQ(f->LinkAtPoint(dx, dy, &target), "http://example.com/pic");
  EXPECT_STREQ(target, "_blank");
  f->OnMouse(dx, dy, EditText::kMousePress);
  f->OnMouse(dx, dy, EditText::kMouseRelease);
  const URLRequest* r = driver->player()->net().load_queue().first_request();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->url, "http://example.com/pic");
  EXPECT_STREQ(r->target, "_blank");
  EXPECT_EQ(r->next, nullptr) << "one request";
}

// ---- Files ----

class InlineFileImages : public InlineImages {
 protected:
  // The host answers the stream it opened with the bytes, and closes it.
  void Deliver(size_t index, const std::vector<uint8_t>& bytes, const char* url) {
    RecordingHost& host = driver->system_host();
    ASSERT_GT(host.stream_opens.size(), index);
    const EI_URLStreamFunctions* streams = driver->entry_points()->url_stream;
    const uint16_t id = static_cast<uint16_t>(host.stream_opens[index].stream);
    const char* names[] = {"Content-Type"};
    const char* values[] = {"image/jpeg"};
    const EI_URLStreamHeaders headers = {1, names, values};
    int16_t ok = 0;
    EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver->handle(), id, &headers, &ok);
    ASSERT_NE(room, nullptr);
    StreamThread* thread = driver->player()->StreamThreads()->Find(id);
    LoadRequest* request = thread ? thread->AsLoadRequest() : nullptr;
    ASSERT_NE(request, nullptr);
    request->NotifyFinalURL(url);
    size_t sent = 0;
    while (sent < bytes.size()) {
      ASSERT_NE(room, nullptr);
      const size_t n = std::min<size_t>(room->capacity, bytes.size() - sent);
      std::memcpy(room->buffer, bytes.data() + sent, n);
      room->length = static_cast<uint32_t>(n);
      sent += n;
      room = streams->WriteURLStreamData(driver->handle(), id, room);
    }
    EXPECT_EQ(streams->CloseURLStream(driver->handle(), id, 1, 200), 1);
  }
};

TEST_F(InlineFileImages, AFileWithoutSizeIsNothingUntilItLoadsThenTheFieldIsLaidOutAgain) {
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(
      jpegtest::MakeJpeg("inline_red.jpg", "-size 40x30 xc:#C80A0A", "-quality 100", &jpeg));
  EditText* f = Field("<img src=\"file:///sd/pic.jpg\" id=\"pic\">" + Text(60));
  ASSERT_NE(f, nullptr);
  const InlineImage* image = f->GetInlineImages();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->is_file);
  EXPECT_EQ(image->width, 0);
  EXPECT_EQ(image->height, 0);
  EXPECT_EQ(f->ImageLeftMargin(0), 0) << "0 x 0 until it loads";
  ASSERT_NE(image->clip, nullptr);
  EXPECT_STREQ(ClipNameOf(image->clip), "pic");
  // The frame's servicing opens the load into the clip.
  driver->Run(1);
  RecordingHost& host = driver->system_host();
  ASSERT_EQ(host.stream_opens.size(), 1u);
  EXPECT_EQ(host.stream_opens[0].location, "sd/pic.jpg");
  Deliver(0, jpeg, "file:///sd/pic.jpg");
  driver->Run(3);
  EXPECT_TRUE(image->loaded);
  EXPECT_EQ(image->width, 40);
  EXPECT_EQ(image->height, 30);
  ASSERT_NE(image->clip, nullptr);
  EXPECT_EQ(image->clip->parent, f->instance);
  EXPECT_STREQ(ClipNameOf(image->clip), "pic");
  // Laid out again: 40 + 16 pixels on the left of the first lines.
  EXPECT_EQ(f->ImageLeftMargin(0), 56 * kTw);
  EXPECT_EQ(f->ImageLeftMargin(1), 56 * kTw);
  EXPECT_EQ(X(image->clip), 8 * kTw);
  EXPECT_EQ(Y(image->clip), 8 * kTw);
  ASSERT_NE(image->mask, nullptr);
  EXPECT_EQ(image->clip->mask_link, image->mask);
  // The picture shows at (8, 8) pixels, the text beside it.
  const uint16_t red = driver->Pixel(20, 20);
  EXPECT_GT(red >> 11, 20) << std::hex << red;
  EXPECT_LT((red >> 5) & 63, 10) << std::hex << red;
}

TEST_F(InlineFileImages, AFileWithASizeIsPlacedAtOnceAndScaledWhenItLoads) {
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(
      jpegtest::MakeJpeg("inline_sized.jpg", "-size 40x20 xc:#C80A0A", "-quality 100", &jpeg));
  EditText* f = Field(
      "<img src=\"file:///sd/pic.jpg\" id=\"pic\" width=\"80\" height=\"10\" align=\"right\">HHH");
  ASSERT_NE(f, nullptr);
  const InlineImage* image = f->GetInlineImages();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(f->ImageRightMargin(0), 96 * kTw);
  ASSERT_NE(image->clip, nullptr);
  EXPECT_EQ(X(image->clip), (300 - 84) * kTw);
  driver->Run(1);
  Deliver(0, jpeg, "file:///sd/pic.jpg");
  driver->Run(3);
  ASSERT_TRUE(image->loaded);
  FixedNumber xscale, yscale;
  ASSERT_TRUE(
      driver->player()->GetClipPropertyNumber(image->clip->timeline, kClipPropertyXScale, &xscale));
  ASSERT_TRUE(
      driver->player()->GetClipPropertyNumber(image->clip->timeline, kClipPropertyYScale, &yscale));
  EXPECT_EQ(xscale.ToInt(), 200);
  EXPECT_EQ(yscale.ToInt(), 50);
  EXPECT_EQ(image->width, 80) << "the given size stays";
}

TEST_F(InlineFileImages, ALoadOfNothingKeepsTheScaleAndSizes) {
  EditText* f = Field("<img src=\"file:///sd/pic.jpg\" id=\"pic\" width=\"80\" height=\"10\">HHH");
  ASSERT_NE(f, nullptr);
  InlineImage* image = f->GetInlineImages();
  ASSERT_NE(image, nullptr);
  // A 0-sized arrival divides by nothing.
  f->OnImageLoaded(image->clip, 0, 0);
  EXPECT_TRUE(image->loaded);
  EXPECT_EQ(image->width, 80);
  // A clip no image names is ignored.
  f->OnImageLoaded(f->instance, 10, 10);
  driver->Run(1);
}

// ---- Bad input ----

TEST_F(InlineImages, HostileAttributesNeitherCrashNorOverflow) {
  EditText* f = Field(
      "<img src=\"box\" width=\"2147483647\" height=\"2147483647\" hspace=\"2147483647\" "
      "vspace=\"-5\">"
      "<img width=\"10\">"
      "<img src=\"nothing-exported\" id=\"x\" width=\"10\" height=\"10\">"
      "<img src=\"box\" width=\"-40\" height=\"99999999999999\" align=\"right\">" +
      Text(40));
  ASSERT_NE(f, nullptr);
  // An img without src makes nothing; one that names no symbol stays
  // without a clip.
  ASSERT_EQ(ImageCount(f), 3);
  const InlineImage* huge = f->GetInlineImages();
  EXPECT_EQ(huge->vspace, 0);
  EXPECT_EQ(f->ImageLeftMargin(0), 65535) << "clamped to what a line keeps";
  const InlineImage* none = huge->next;
  EXPECT_EQ(none->clip, nullptr);
  const InlineImage* negative = none->next;
  EXPECT_EQ(negative->width, 30) << "a size below 0 counts as none";
  EXPECT_EQ(negative->height, 20);
  char* html = f->GetHtmlText(0, f->text_length());
  ASSERT_NE(html, nullptr);
  EXPECT_NE(std::strstr(html, "nothing-exported"), nullptr) << "the writer gives it back";
  f->allocator()->Free(html);
  f->SetScroll(3);
  f->NotifyScrollChanged();
  f->GetBounds();
  driver->Run(2);
  f->SetText("", true);
  EXPECT_EQ(ChildCount(f->instance), 0);
}

TEST_F(InlineImages, ThousandsOfImagesLayOutInTime) {
  constexpr int kImages = 3000;
  std::string html;
  for (int i = 0; i < kImages; ++i) {
    html += i % 3 ? "H<img src=\"box\" width=\"4\" height=\"400\">" : "<img src=\"box\">";
  }
  // The layout's own processor time: on a machine busy with other work the
  // wall clock ran past the bound (50 s for under 3 s of work).
  const double start_ms = dv::ThreadCpuMs();
  EditText* f = Field(html, 300, 200);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ImageCount(f), kImages);
  int clips = 0;
  for (const InlineImage* i = f->GetInlineImages(); i; i = i->next) clips += i->clip ? 1 : 0;
  EXPECT_EQ(clips, kImages);
  EXPECT_EQ(ChildCount(f->instance), 2 * kImages);
  // Typing into it lays it out again.
  f->SetSelection(1, 1);
  const uint16_t typed[] = {'B'};
  f->InsertCellsAtCaret(typed, 1, false);
  f->SetSelection(0, f->text_length());
  f->DeleteSelection();
  EXPECT_EQ(ImageCount(f), 0);
  EXPECT_EQ(ChildCount(f->instance), 0);
  driver->Run(1);
  EXPECT_LT(dv::ThreadCpuMs() - start_ms, 30000.0);
}

// ---- End to end ----

// A frame script makes a field with wrapped text and a library symbol
// floated right, formats it and reads it back; the frame shows the symbol
// at the field's right edge with the text beside it; a press and Enter
// from the test host reach the field.
TEST(InlineImagesEndToEnd, AScriptedFieldShowsTheSymbolRightOfItsText) {
  swftest::Movie movie(8);
  movie.SetFrameSize(swftest::PixelRect(320, 240));
  movie.Background({255, 255, 255});
  AddLibrary(movie);
  std::string error;
  swftest::Actions& a = movie.DoAction();
  ASSERT_TRUE(swftest::WriteScript(&a, R"(
    t = _root.createTextField("t", 5, 10, 10, 200, 120);
    t.type = "input";
    t.html = true;
    t.multiline = true;
    t.wordWrap = true;
    t.embedFonts = true;
    words = "HHH BBB HHH BBB HHH BBB HHH BBB HHH BBB HHH BBB HHH BBB HHH BBB";
    image = "<img src=\"box\" id=\"pic\" align=\"right\">";
    t.htmlText = "<font face=\"Blocky\" size=\"12\">" + image + words + "</font>";
    fmt = new TextFormat();
    fmt.color = 255;
    t.setTextFormat(fmt);
    trace(t.pic._width);
    trace(t.pic._height);
    trace(t.pic._x);
    trace(t.pic._y);
    trace(t.htmlText.indexOf("IMG SRC") > 0);
    trace(t.bottomScroll > 1);
    Selection.setFocus(t);
  )",
                                   &error))
      << error;
  a.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  enginetest::EngineDriver driver{enginetest::DriverOptions()};
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(2);
  // The box: 30 x 20 at 200 - (30 + 8 - 4) = 166 in the field, 8 down.
  EXPECT_EQ(driver.TakeTraces(), (Strings{"30", "20", "166", "8", "true", "true"}));
  auto red = [&](int x, int y) {
    const uint16_t p = driver.Pixel(x, y);
    return (p >> 11) > 25 && ((p >> 5) & 63) < 8 && (p & 31) < 8;
  };
  // The field is at (10, 10): the box covers 176..206 x 18..38.
  EXPECT_TRUE(red(190, 28));
  EXPECT_FALSE(red(170, 28));
  EXPECT_FALSE(red(210, 28));
  // The text stays left of the box: nothing drawn between it and the box
  // on the lines beside it, text on the left.
  bool text_left = false;
  for (int x = 12; x < 100 && !text_left; ++x) text_left = driver.Pixel(x, 20) != 0xFFFF;
  EXPECT_TRUE(text_left);
  for (int x = 172; x < 176; ++x) EXPECT_EQ(driver.Pixel(x, 20), 0xFFFF) << x;
  // Enter and a press from the host reach the field.
  const EI_KeyRecord enter = {nullptr, 13};
  EXPECT_EQ(1, EI_KeyEvent(driver.handle(), &enter, kHostKeyPress));
  driver.Step();
  ASSERT_EQ(driver.system_host().key_inputs.size(), 1u);
  EXPECT_NE(driver.system_host().key_inputs[0].text.find("HHH BBB"), std::string::npos);
  EXPECT_EQ(1, EI_MouseEvent(driver.handle(), 40, 30, kHostMouseMove));
  driver.Step();
  EXPECT_EQ(1, EI_MouseEvent(driver.handle(), 40, 30, kHostMouseDown));
  driver.Step();
  EXPECT_EQ(1, EI_MouseEvent(driver.handle(), 40, 30, kHostMouseUp));
  driver.Step();
  EXPECT_EQ(driver.system_host().key_inputs.size(), 2u) << "the press asked for input again";
}

}  // namespace

namespace {

// The test host's pointer pressed and released on an image with a link:
// the link opens through the player's URL requests.
TEST(InlineImagesEndToEnd, AHostPressOnALinkedImageOpensTheLink) {
  swftest::Movie movie(8);
  movie.SetFrameSize(swftest::PixelRect(320, 240));
  movie.Background({255, 255, 255});
  AddLibrary(movie);
  std::string error;
  swftest::Actions& a = movie.DoAction();
  ASSERT_TRUE(swftest::WriteScript(&a, R"(
    t = _root.createTextField("t", 5, 10, 10, 200, 120);
    t.html = true;
    t.multiline = true;
    t.wordWrap = true;
    t.embedFonts = true;
    link = "<a href=\"http://example.com/x\" target=\"_blank\">";
    image = "<img src=\"box\" align=\"right\">";
    t.htmlText = "<font face=\"Blocky\" size=\"12\">HHH " + link + image + "</a> BBB</font>";
  )",
                                   &error))
      << error;
  a.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  enginetest::EngineDriver driver{enginetest::DriverOptions()};
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Run(2);
  auto click = [&](int32_t x, int32_t y) {
    EXPECT_EQ(1, EI_MouseEvent(driver.handle(), x, y, kHostMouseMove));
    driver.Step();
    EXPECT_EQ(1, EI_MouseEvent(driver.handle(), x, y, kHostMouseDown));
    driver.Step();
    EXPECT_EQ(1, EI_MouseEvent(driver.handle(), x, y, kHostMouseUp));
    driver.Run(2);
  };
  // Beside the image nothing opens.
  click(150, 42);
  EXPECT_TRUE(driver.system_host().windows.empty());
  // The box stands below line 0 at the right: 176..206 x 33..53 on the stage.
  click(190, 42);
  const auto& windows = driver.system_host().windows;
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].url, "http://example.com/x");
  EXPECT_EQ(windows[0].window, "_blank");
}

}  // namespace
