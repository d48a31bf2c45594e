// Writes the seed corpora of the fuzz targets, made at build time with the
// tests' SWF writer: make_seeds <folder> [jpeg files...] [-- picture
// files...]. Each target gets <folder>/<target>/ with a few small inputs in
// its own format; the JPEG files (made by ImageMagick) become JPEG seeds and
// bitmap tags of movies, and with the pictures after "--" (JPEG, GIF, PNG)
// the seeds of the port's image objects.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/support/adpcm_encoder.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"

using swftest::Actions;
using swftest::Bytes;
using swftest::Shape;

namespace {

// These two codes are spelled out here, while the other tag codes come from the writer's own
// constants or stand as plain numbers at the calls.
constexpr uint16_t kTagJpegTables = 8;
constexpr uint16_t kTagDefineMorphShape = 46;

// main sets g_out before the first Put. g_failures counts files that could not be written and
// scripts the writer refused; neither stops the run, and main turns a count above zero into exit
// status 1.
std::string g_out;
int g_failures = 0;

// Writes one seed as g_out/target/name. The name has to be unique within its target, so callers
// build it from loop indices.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = g_out + "/" + target;
  // mkdir makes one level at a time, so the outer folder comes first and the parent of g_out must
  // already exist. The results are ignored because the folders are normally there from the
  // previous Put; a folder that could not be made shows up as a failed WriteFile instead.
  mkdir(g_out.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  if (!swftest::WriteFile(dir + "/" + name, bytes)) ++g_failures;
}

// Joins the parts in order. The seeds are built this way throughout: a few mode bytes first, then
// the payload.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A file that cannot be opened gives an empty vector, just as an empty file does, and main drops
// both.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bodies of every tag of a movie (top level) with the given code.
std::vector<Bytes> TagBodies(const Bytes& swf, uint16_t code) {
  std::vector<Bytes> out;
  // The tag walk needs plain bytes, so a compressed movie is unpacked first and yields tags like
  // the others.
  const Bytes plain = swftest::Uncompress(swf);
  // Byte 8 is the first byte of the frame rectangle and is read next, so at least nine bytes are
  // needed.
  if (plain.size() < 9) return out;
  // The rectangle's top five bits tell how wide each of its four coordinates is.
  const int rect_bits = plain[8] >> 3;
  // Eight bytes of signature, version and length, then the rectangle rounded up to whole bytes,
  // then four bytes of frame rate and frame count. With 15-bit coordinates the rectangle has 5 +
  // 60 = 65 bits, which take 9 bytes, so the first tag starts at 8 + 9 + 4 = 21.
  size_t at = 8 + (5 + 4 * rect_bits + 7) / 8 + 4;
  while (at + 2 <= plain.size()) {
    // A tag head is a little-endian word with the code in the upper ten bits and a short length in
    // the lower six.
    const uint16_t head = static_cast<uint16_t>(plain[at] | plain[at + 1] << 8);
    at += 2;
    uint32_t length = head & 63;
    // The value 63 is no length but a mark that the real one follows in four bytes. A movie that
    // ends inside them ends the walk.
    if (length == 63) {
      if (at + 4 > plain.size()) break;
      // The top byte is widened to unsigned before the shift; as an int, a value of 128 or more
      // would be shifted into the sign bit.
      length = plain[at] | plain[at + 1] << 8 | plain[at + 2] << 16 | static_cast<uint32_t>(plain[at + 3]) << 24;
      at += 4;
    }
    // A body that runs past the end stops the walk, and the bodies gathered so far are still
    // returned.
    if (at + length > plain.size()) break;
    // A sprite's body is stepped over as one piece, so tags nested inside it are not found.
    if ((head >> 6) == code) out.emplace_back(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + length));
    // An empty body still moves the walk on, because the head's two bytes were added earlier.
    at += length;
  }
  return out;
}

// Builds one of five small scripts. Kinds 0 to 3 have cases of their own and any other number gets
// the last one. The scripts serve as bare action seeds in main and as frame code in Movies and
// ChildMovies.
Actions Scripts(int kind) {
  Actions a;
  switch (kind) {
    case 0: {  // variables, arithmetic, strings, trace
      // Push puts its values on the stack from left to right, so the last one ends on top.
      // SetVariable takes the value from the top and the name below it.
      a.Push("x", 3.5).SetVariable();
      // Traces 3.5 + 2 = 5.5.
      a.Push("x").GetVariable().Push(2.0).Add2().Trace();
      a.Push("s", "abc").SetVariable().Push("s").GetVariable().Push(" def").Add2().Trace();
      break;
    }
    case 1: {  // a counted loop
      a.Push("i", 0.0).SetVariable();
      // top is bound at once, as the loop jumps back to it; done is jumped to before its place is
      // known and is bound after the loop.
      swftest::Label top = a.Here();
      swftest::Label done = a.NewLabel();
      // Less2 gives i < 50 and Not turns it round, so If leaves the loop once i reaches 50. The
      // body runs 50 times, for i from 0 to 49.
      a.Push("i").GetVariable().Push(50.0).Less2().Not().If(done);
      // The name is pushed twice: GetVariable uses up the upper copy and the lower one waits under
      // the new value for SetVariable.
      a.Push("i", "i").GetVariable().Increment().SetVariable();
      a.Jump(top);
      a.Bind(done);
      break;
    }
    case 2: {  // functions and calls
      a.DefineFunction("f", {"a", "b"}, [](Actions& b) {
        b.Push("a").GetVariable().Push("b").GetVariable().Add2().Return();
      });
      // The call takes the name, then the argument count, then the arguments from the top down, so
      // a is 5 and b is 4 and the trace shows 9.
      a.Push(4.0, 5.0, 2.0, "f").CallFunction().Trace();
      break;
    }
    case 3: {  // objects, arrays, members, the clip
      // InitObject takes the count from the top and then value and name, which makes an object
      // with k = 1. The result lies on the stack before its name does, so StackSwap puts the two
      // in the order SetVariable wants.
      a.Push("k", 1.0, 1.0).InitObject().Push("o").StackSwap().SetVariable();
      // The topmost 3 is the count; the elements follow from the top down, so the array is [1, 2,
      // 3] and the length traced below is 3.
      a.Push(3.0, 2.0, 1.0, 3.0).InitArray().Push("arr").StackSwap().SetVariable();
      a.Push("arr").GetVariable().Push("length").GetMember().Trace();
      // SetMember wants object, name and value from the bottom up, so the clip is fetched first.
      // Movies names an instance "clip" in the movie that runs this script.
      a.Push("clip").GetVariable().Push("_x", 40.0).SetMember();
      a.Push(0.0, "Date").NewObject().Push("getTime").StackSwap().Pop();
      break;
    }
    default: {  // try, with, an endless loop the time limit ends
      a.TryCatch("e", [](Actions& b) { b.Push("boom").Throw(); },
                 [](Actions& b) { b.Push("e").GetVariable().Trace(); });
      a.Push("clip").GetVariable().With([](Actions& b) { b.Push("_y", 10.0).SetVariable(); });
      // The label and the jump to it share one place, so the jump goes to itself. Code appended
      // after it would not be reached, which is why the loop comes last.
      swftest::Label top = a.Here();
      a.Jump(top);
      break;
    }
  }
  return a;
}

Bytes MorphBody() {
  // Start and end edges: a square that becomes a wider one, fill 1.
  Shape start, end;
  start.AddFill(swftest::RGBA{0, 0, 255, 255});
  start.SetFill1(1).Rectangle(0, 0, 1000, 1000);
  end.AddFill(swftest::RGBA{0, 0, 255, 255});
  end.SetFill1(1).Rectangle(0, 0, 3000, 1500);
  // Styles of version 3: count, type 0, RGBA, line count; then the edges.
  const Bytes s = start.EncodeStylesAndRecords(3);
  const Bytes e = end.EncodeStylesAndRecords(3);
  // The seven bytes cut off are 1 + 1 + 4 + 1 for one solid fill and no line styles. A second
  // fill, a gradient or a line in either shape would change that size, and the cut would then fall
  // in the wrong place.
  const Bytes start_edges(s.begin() + 7, s.end());
  const Bytes end_edges(e.begin() + 7, e.end());
  swftest::Writer w;
  swftest::WriteRect(w, start.bounds());
  swftest::WriteRect(w, end.bounds());
  swftest::Writer styles;
  // One fill of type 0 with both its colours, start then end: opaque blue turns into opaque red.
  styles.U8(1).U8(0).U8(0).U8(0).U8(255).U8(255).U8(255).U8(0).U8(0).U8(255);
  // One line style: the width goes from 20 to 60 and the colour from black to green. The edges
  // select no line, so it is there for the style reader.
  styles.U8(1).U16(20).U16(60).U8(0).U8(0).U8(0).U8(255).U8(0).U8(255).U8(0).U8(255);
  const Bytes st = styles.Take();
  // The offset counts from just after this field to the end shape's edges, so it covers the styles
  // and the start edges. The styles take 10 + 13 = 23 bytes here. If the order of the appends
  // below changes, this sum must change with it.
  w.U32(static_cast<uint32_t>(st.size() + start_edges.size()));
  w.Append(st).Append(start_edges).Append(end_edges);
  return w.Take();
}

// Gives the body shared by the DefineBitsLossless and DefineBitsLossless2 seeds. The pixels start
// with an alpha byte of 255, so they are opaque where alpha is read.
Bytes Lossless(uint16_t id) {
  // 32-bit, 4 x 3 pixels.
  Bytes argb;
  // The second byte climbs in steps of 20 to 11 * 20 = 220, which still fits in a byte.
  for (int i = 0; i < 12; ++i) argb.insert(argb.end(), {255, static_cast<uint8_t>(i * 20), 80, 200});
  // n goes in as the room available and comes back as the size used. compressBound gives enough
  // room for the worst case, and the resize drops the unused rest.
  uLongf n = compressBound(argb.size());
  Bytes z(n);
  compress(z.data(), &n, argb.data(), argb.size());
  z.resize(n);
  swftest::Writer w;
  // Format 5 is the 32-bit kind, followed by width 4 and height 3; these must agree with the 12
  // pixels above.
  w.U16(id).U8(5).U16(4).U16(3).Append(z);
  return w.Take();
}

// A raw fill style: type 0x41 (a clipped bitmap), the bitmap's id in little-endian order and a
// matrix. The matrix has two clear flags and a translation width of zero, 7 bits in all, so one
// zero byte holds the identity.
Bytes BitmapFill(uint16_t id) { return Bytes{0x41, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x00}; }

// A JPEG and a lossless bitmap (ids jpeg_id, lossless_id), and two shapes
// they fill: shape_id (DefineShape, the JPEG) and shape3_id (DefineShape3).
void DefineBitmapShapes(swftest::Movie& m, const Bytes& jpeg, uint16_t jpeg_id, uint16_t lossless_id,
                        uint16_t shape_id, uint16_t shape3_id) {
  // Both bitmaps are written before the shapes, since the shapes' fills refer to them by id. The
  // body of this tag is the id and then the JPEG data as it was read.
  m.Tag(swftest::kTagDefineBitsJPEG2,
        Concat({Bytes{static_cast<uint8_t>(jpeg_id), static_cast<uint8_t>(jpeg_id >> 8)}, jpeg}));
  m.Tag(swftest::kTagDefineBitsLossless2, Lossless(lossless_id));
  Shape filled;
  filled.AddRawFill(BitmapFill(jpeg_id));
  filled.SetFill1(1).Rectangle(0, 0, 1600, 1200);
  m.DefineShape(shape_id, filled);
  Shape second;
  second.AddRawFill(BitmapFill(lossless_id));
  second.SetFill1(1).Rectangle(0, 0, 800, 800);
  m.DefineShape3(shape3_id, second);
}

// Returns 5 movies without JPEG files, 7 with one and 8 with two or more. main uses the position
// for the seed names, for the stream modes and to choose the first three for the host queries, so
// a movie inserted early shifts what follows.
std::vector<Bytes> Movies(const std::vector<Bytes>& jpegs) {
  std::vector<Bytes> out;
  {  // shapes, placing, moving, removing, labels
    swftest::Movie m(6);
    m.Background(swftest::RGB{10, 20, 30});
    m.DefineShape(1, Shape::FilledRect(0, 0, 2000, 2000, swftest::RGBA{255, 0, 0, 255}));
    Shape lined;
    lined.AddLine(40, swftest::RGBA{0, 255, 0, 255});
    lined.SetLine(1).MoveTo(0, 0).CurveTo(500, -400, 1000, 0).LineTo(0, 800);
    m.DefineShape2(2, lined);
    m.DefineShape3(3, Shape::FilledRect(0, 0, 900, 600, swftest::RGBA{0, 0, 255, 128}));
    m.PlaceObject(1, 1).PlaceObject2(2, 2).At(400, 400);
    m.PlaceObject2(3, 3).SetName("half");
    m.FrameLabel("one").ShowFrame();
    m.MoveObject2(2).At(1200, 300);
    m.RemoveObject(1, 1).ShowFrame();
    m.Tag(kTagDefineMorphShape, MorphBody());
    m.PlaceObject2(4, 4).SetRatio(0x4000);
    m.RemoveObject2(3).ShowFrame();
    out.push_back(m.Finish());
  }
  {  // sprites, scripts, assets, attributes
    swftest::Movie m(8);
    m.FileAttributes(0).Metadata("<rdf/>").ScriptLimits(64, 2);
    m.DefineShape(1, Shape::FilledRect(0, 0, 400, 400, swftest::RGBA{255, 255, 0, 255}));
    swftest::Sprite& s = m.DefineSprite(2);
    s.PlaceObject(1, 1).ShowFrame().RemoveObject2(1).ShowFrame();
    m.ExportAssets({swftest::Asset{2, "box"}});
    m.DoInitAction(2).Push("init").Trace();
    // The instance name is the one Scripts(3) looks up to set its _x.
    m.PlaceObject3(2, 1).SetName("clip").OnClipEvent(swftest::kClipEnterFrame).Push("enter").Trace();
    // DoAction hands out the movie's own action block. The reference is needed: assigning to a
    // copy would leave the block in the movie empty.
    Actions& a = m.DoAction();
    a = Scripts(3);
    m.ShowFrame().ShowFrame();
    out.push_back(m.Finish());
  }
  for (size_t i = 0; i < jpegs.size() && i < 2; ++i) {  // bitmaps, JPEG and lossless
    swftest::Movie m(7);
    DefineBitmapShapes(m, jpegs[i], 1, 2, 3, 4);
    m.PlaceObject(3, 1).PlaceObject(4, 2).ShowFrame();
    out.push_back(m.Finish());
  }
  if (!jpegs.empty()) {  // DefineBits with the movie's shared tables
    swftest::Movie m(6);
    // The shared tables are only a start and an end marker, so they hold no tables. The picture in
    // the next tag is a whole JPEG file and brings its own.
    m.Tag(kTagJpegTables, Bytes{0xFF, 0xD8, 0xFF, 0xD9});
    m.Tag(swftest::kTagDefineBits, Concat({Bytes{1, 0}, jpegs[0]}));
    m.Tag(swftest::kTagDefineBitsLossless, Lossless(2));
    Shape filled;
    filled.AddRawFill(BitmapFill(1));
    filled.SetFill1(1).Rectangle(0, 0, 1600, 1200);
    m.DefineShape(3, filled).PlaceObject(3, 1).ShowFrame();
    out.push_back(m.Finish());
  }
  {  // buttons: records by state, filters, condition actions, sounds
    swftest::Movie m(8);
    m.DefineShape(1, Shape::FilledRect(0, 0, 2000, 2000, swftest::RGBA{255, 0, 0, 255}));
    m.DefineShape(2, Shape::FilledRect(0, 0, 1000, 1000, swftest::RGBA{0, 255, 0, 255}));
    swftest::Button& b = m.DefineButton2(3, true);
    b.Record(swftest::kButtonUp, 1, 1).SetFilters(Bytes{1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1});
    b.Record(swftest::kButtonOver | swftest::kButtonDown, 2, 2).SetBlendMode(2);
    b.Record(swftest::kButtonHit, 1, 3);
    b.OnCondition(swftest::kCondOverUpToOverDown).Push("press").Trace();
    // 13 is the key code of Enter.
    b.OnCondition(swftest::KeyPressCondition(13)).Push("enter").Trace();
    swftest::Button& old = m.DefineButton(4);
    old.Record(swftest::kButtonUp | swftest::kButtonHit, 2, 1).OnRelease().Push("release").Trace();
    m.DefineButtonCxform(4, swftest::CxForm::Multiply(128, 256, 256));
    swftest::ButtonSound sounds[4];
    sounds[3].sound_id = 1;
    m.DefineButtonSound(3, sounds);
    m.PlaceObject2(3, 1);
    m.PlaceObject2(4, 2).At(3000, 0);
    m.ShowFrame();
    out.push_back(m.Finish());
  }
  // Taken before the loop, because the loop appends to the same vector. It is at least 3, so two
  // compressed movies are always made, with Scripts(0) and Scripts(1).
  const size_t plain = out.size();
  for (size_t i = 0; i < plain && i < 2; ++i) {  // compressed forms
    swftest::Movie m(6);
    m.Compressed();
    m.DefineShape(1, Shape::FilledRect(0, 0, 2000, 2000, swftest::RGBA{255, 0, 0, 255}));
    m.PlaceObject(1, 1);
    Actions& a = m.DoAction();
    a = Scripts(static_cast<int>(i));
    m.ShowFrame();
    out.push_back(m.Finish());
  }
  return out;
}

// A script of the seed children; the writer refuses nothing here.
Actions ChildScript(const std::string& text) {
  Actions a;
  // A refused text is counted and whatever was assembled is returned, so the other seeds are still
  // written before main reports the failure.
  if (!swftest::WriteScript(&a, text)) ++g_failures;
  return a;
}

// ---- Children that reach every reader of a movie's data ----

// Flags of a DefineEditText record (the flags word as the writer takes it).
constexpr uint16_t kFieldHasText = 0x0080, kFieldWordWrap = 0x0040, kFieldMultiline = 0x0020,
                   kFieldPassword = 0x0010, kFieldHasColour = 0x0004, kFieldHasMaxLength = 0x0002,
                   kFieldHasFont = 0x0001, kFieldAutoSize = 0x4000, kFieldHasLayout = 0x2000,
                   kFieldBorder = 0x0800, kFieldHtml = 0x0200, kFieldUseOutlines = 0x0100;

// A square glyph of the em square (1024 units) for the fonts below.
swftest::FontGlyph SquareGlyph(uint16_t code, int32_t em) {
  // The square stands on the baseline, three quarters of the em high and half an em wide. For an
  // em of 1024 it reaches up to -768, is 512 wide and advances by 640. For 20480 the advance is
  // 12800, which still fits in 16 bits.
  swftest::FontGlyph g;
  g.code = code;
  g.outline.SetFill1(1).Rectangle(0, -em * 3 / 4, em / 2, 0);
  g.advance = static_cast<int16_t>(em * 5 / 8);
  return g;
}

swftest::FontDefinition SeedFont(const std::string& name, bool font3) {
  swftest::FontDefinition f;
  f.name = name;
  f.font3 = font3;
  f.ascent = 800;
  f.descent = 200;
  // DefineFont3 outlines use units twenty times finer, 1024 * 20 = 20480, so the glyphs look the
  // same size in both kinds.
  const int32_t em = font3 ? 20480 : 1024;
  // The codes go in ascending order, as a font's code table requires. Static text names the glyphs
  // by their position here: 0, 1 and 2.
  for (uint16_t c : {uint16_t{'a'}, uint16_t{'b'}, uint16_t{'x'}}) f.glyphs.push_back(SquareGlyph(c, em));
  return f;
}

// DefineFont (tag 10): the offset table, then each glyph's records.
Bytes DefineFontBody(uint16_t id, size_t glyphs) {
  swftest::Writer w;
  w.U16(id);
  std::vector<Bytes> outlines;
  // Just the outline of each glyph is used. This tag has no character codes; DefineFontInfo
  // supplies them later.
  for (size_t i = 0; i < glyphs; ++i) outlines.push_back(SquareGlyph(static_cast<uint16_t>('a' + i), 1024).outline.EncodeGlyph());
  // Offsets count from the start of the offset table, so the first equals the table's own size: 6
  // for three glyphs. Readers also get the glyph count from it, as 6 / 2.
  uint32_t at = static_cast<uint32_t>(2 * glyphs);
  for (const Bytes& o : outlines) {
    w.U16(at);
    at += static_cast<uint32_t>(o.size());
  }
  for (const Bytes& o : outlines) w.Append(o);
  return w.Take();
}

// DefineText (11) or DefineText2 (33): one record of the font's glyphs 0, 1
// and 2 at the height, with colour and offsets.
Bytes StaticTextBody(uint16_t id, uint16_t font, bool text2) {
  swftest::Writer w;
  w.U16(id);
  swftest::WriteRect(w, {0, 2000, -300, 100});
  w.U8(0);       // identity matrix
  // Widths of 8 and 16 bits make each glyph entry three whole bytes, so the loop below can write
  // bytes without packing bits.
  w.U8(8).U8(16);  // glyph and advance bits
  // 0x8F marks a text record and sets the flags for font, colour, y offset and x offset. The
  // fields then have to follow in the order font, colour, x, y, height; the height is present
  // because a font is.
  w.U8(0x8F).U16(font).U8(10).U8(20).U8(30);
  // DefineText2 has an alpha byte after the colour and DefineText does not. Without this switch
  // the fields behind it would be read one byte off.
  if (text2) w.U8(200);
  w.S16(40).S16(240).U16(240);
  w.U8(3);
  for (uint8_t g = 0; g < 3; ++g) w.U8(g).U16(150);
  // A zero byte in place of a record head ends the list of records.
  w.U8(0);
  return w.Take();
}

// DefineFontAlignZones (73) for a font of three glyphs, and DefineFontName
// (88).
Bytes AlignZonesBody(uint16_t font) {
  swftest::Writer w;
  w.U16(font).U8(0x40);
  // The tag has no glyph count of its own: the reader takes it from the font, so this number must
  // match the three glyphs of SeedFont. The zone count written for each glyph must match the inner
  // loop in the same way.
  for (int g = 0; g < 3; ++g) {
    w.U8(2);
    for (int z = 0; z < 2; ++z) w.U16(0x3C00).U16(0x3800);
    w.U8(3);
  }
  return w.Take();
}
Bytes FontNameBody(uint16_t font) {
  swftest::Writer w;
  w.U16(font).String("Seed Face").String("(c) nobody");
  return w.Take();
}

// Every child exports sprite 1 as "clip", shape 2 as "shape" and sound 3 as
// "sound": the master of each import mode places what the readers meet.
void DefineExports(swftest::Movie& m, uint16_t clip_content) {
  m.DefineShape(2, Shape::FilledRect(0, 0, 400, 300, swftest::RGBA{30, 60, 90, 255}));
  // 100 samples of 16 bits in one channel make the 200 bytes of data.
  m.DefineSound(3, 0, 1, true, false, 100, Bytes(200, 0x10));
  swftest::Sprite& s = m.DefineSprite(1);
  s.PlaceObject2(clip_content, 1).At(20, 20);
  s.PlaceObject2(2, 2).At(300, 40);
  s.ShowFrame();
  s.MoveObject2(1).At(40, 30);
  s.ShowFrame();
  m.ExportAssets({swftest::Asset{1, "clip"}, swftest::Asset{2, "shape"}, swftest::Asset{3, "sound"}});
}

// Appends five movies: one with text and fonts, one with buttons, masks and sounds, and three with
// damaged text fields. They go at the end, so the children before them keep their numbers.
void AppendReaderChildren(std::vector<Bytes>* out) {
  {  // text fields with and without fonts, HTML and variables; fonts of
     // every kind; static text
    swftest::Movie m(8);
    // The fonts come first because the text fields and static texts below refer to them by id.
    // Each describing tag (88, 73 and the font infos) follows the font it names.
    m.DefineFont2(10, SeedFont("Seed", false));
    m.Tag(88, FontNameBody(10));
    m.DefineFont2(18, SeedFont("Seed3", true));
    m.Tag(73, AlignZonesBody(18));
    m.Tag(10, DefineFontBody(16, 3));
    // DefineFontBody writes outlines alone, so this list gives the glyphs their characters. Glyph
    // 2 is 'x' in both fonts made that way.
    m.DefineFontInfo(16, "Info", 0x06, {'a', 'b', 'x'});
    m.Tag(10, DefineFontBody(17, 3));
    m.DefineFontInfo(17, "Info2", 0x01, {'a', 'b', 'x'}, true, 1);
    swftest::EditTextRecord field;
    field.id = 11;
    // The flags say which optional parts the record has, so they go together with the members set
    // below: font_id, max_length, initial_text and, for the layout flag, align, left_margin and
    // leading.
    field.flags = kFieldHasFont | kFieldHasText | kFieldHasColour | kFieldHasMaxLength | kFieldHasLayout |
                  kFieldUseOutlines | kFieldWordWrap | kFieldMultiline;
    field.font_id = 10;
    field.max_length = 40;
    field.align = 1;
    field.left_margin = 20;
    field.leading = 40;
    field.variable = "v";
    field.initial_text = "abx ab";
    swftest::DefineEditText(m, field);
    swftest::EditTextRecord html;
    html.id = 12;
    html.flags = kFieldHasText | kFieldHtml | kFieldBorder | kFieldMultiline | kFieldAutoSize;
    // This field is bound by a path from the root, where the first frame's script sets hv; the
    // field before it is bound by a plain name.
    html.variable = "_root.hv";
    html.initial_text = "<p align=\"center\"><b>hi</b> <font color=\"#ff0000\" size=\"20\">x</font></p>"
                        "<textformat indent=\"5\"><a href=\"http://b.example/\">l</a></textformat>";
    swftest::DefineEditText(m, html);
    swftest::EditTextRecord info_font;
    info_font.id = 13;
    info_font.flags = kFieldHasFont | kFieldHasText | kFieldPassword | kFieldUseOutlines;
    info_font.font_id = 16;
    info_font.initial_text = "ab";
    swftest::DefineEditText(m, info_font);
    swftest::EditTextRecord font3;
    font3.id = 19;
    font3.flags = kFieldHasFont | kFieldHasText | kFieldUseOutlines;
    font3.font_id = 18;
    font3.initial_text = "xab";
    swftest::DefineEditText(m, font3);
    m.Tag(11, StaticTextBody(14, 10, false));
    m.Tag(33, StaticTextBody(15, 18, true));
    m.Tag(11, StaticTextBody(20, 17, false));
    // The exported sprite holds text field 11, so a master that attaches "clip" meets a text field
    // with an embedded font.
    DefineExports(m, 11);
    // The name is used by the second frame's script, which sets h.htmlText.
    m.PlaceObject2(12, 4).SetName("h").At(0, 400);
    m.PlaceObject2(13, 5).At(0, 800);
    m.PlaceObject2(19, 6).At(0, 1200);
    m.PlaceObject2(14, 7).At(200, 1600);
    m.PlaceObject2(15, 8).At(200, 1900);
    m.PlaceObject2(20, 9).At(200, 2200);
    m.PlaceObject2(1, 10).SetName("inner");
    // The script makes a field at run time and formats it with "Seed", the name of font 10, so the
    // embedded font is looked up by name. It then attaches the clip under the name DefineExports
    // gave it.
    m.DoAction() = ChildScript(
        "v = \"ba\";\nhv = \"<i>x</i>\";\n"
        "createTextField(\"t\", 20, 0, 0, 200, 40);\nt.text = \"made\";\n"
        "var f = new TextFormat();\nf.font = \"Seed\";\nf.size = 30;\nf.bold = true;\n"
        "t.embedFonts = true;\nt.setTextFormat(f);\nt.setNewTextFormat(f);\nt.html = true;\n"
        "t.htmlText = \"<u>ab</u><br>x\";\nt.replaceSel(\"b\");\n"
        "attachMovie(\"clip\", \"c\", 30);\n");
    m.ShowFrame();
    // Changing v alters a variable that field 11 is bound to, and the face 'Info' is the name that
    // DefineFontInfo gave to font 16.
    m.DoAction() = ChildScript("v = v + \"x\";\nh.htmlText = \"<font face='Info'>ab</font>\";\n");
    m.ShowFrame();
    out->push_back(m.Finish());
  }
  {  // buttons (with a colour transform and sounds), a morph shape, clip-depth
     // masks and sounds
    swftest::Movie m(8);
    // Shape 2 is passed as the clip's content, so the sprite shows it twice, at depths 1 and 2.
    DefineExports(m, 2);
    swftest::Button& b = m.DefineButton(20);
    b.Record(swftest::kButtonUp | swftest::kButtonHit, 2, 1);
    b.Record(swftest::kButtonOver | swftest::kButtonDown, 1, 2, swftest::Matrix::Translate(10, 10));
    b.OnRelease() = ChildScript("trace(\"release\");\n");
    m.DefineButtonCxform(20, swftest::CxForm{});
    swftest::ButtonSound sounds[4];
    sounds[1].sound_id = 3;
    sounds[2].sound_id = 3;
    m.DefineButtonSound(20, sounds);
    swftest::Button& b2 = m.DefineButton2(21, true);
    b2.Record(swftest::kButtonUp | swftest::kButtonOver | swftest::kButtonHit, 2, 1);
    b2.SetCxForm(swftest::CxForm{});
    b2.Record(swftest::kButtonDown, 1, 2);
    b2.OnCondition(swftest::kCondOverUpToOverDown) = ChildScript("trace(\"down\");\n");
    b2.OnCondition(swftest::KeyPressCondition(13)) = ChildScript("trace(\"key\");\n");
    swftest::MorphShape morph;
    // The returned index is what the start edges select below. The gradient added next is selected
    // by no edge but still goes into the style table, where it has to be read.
    const int solid = morph.AddSolidFill(swftest::RGBA{255, 0, 0, 255}, swftest::RGBA{0, 0, 255, 128});
    morph.AddGradientFill(0x10, swftest::Matrix(), swftest::Matrix::Translate(100, 0),
                          {{0, swftest::RGBA{0, 0, 0, 255}, 0, swftest::RGBA{255, 255, 255, 255}},
                           {255, swftest::RGBA{255, 255, 0, 255}, 255, swftest::RGBA{0, 255, 0, 0}}});
    Shape start;
    start.SetFill1(solid).Rectangle(0, 0, 400, 400);
    Shape end;
    // The end shape sets no fill, since its edges take the styles of the start edges they pair
    // with. Both outlines are rectangles, so the edge counts match, as pairing needs: 400 by 400
    // becomes 600 by 200.
    end.Rectangle(100, 100, 700, 300);
    morph.SetEdges(start, end);
    m.DefineMorphShape(22, morph);
    m.DefineSound(4, 1, 2, true, true, 400, Bytes(300, 0x5A));
    // A mask over the next depths, and a mask inside a sprite.
    m.PlaceObject2(2, 1).SetClipDepth(4);
    m.PlaceObject2(22, 2).SetRatio(0);
    m.PlaceObject2(20, 3).SetName("b1");
    m.PlaceObject2(21, 5).At(500, 0);
    swftest::Sprite& masked = m.DefineSprite(23);
    // Here the mask is a morph shape, and it covers depths 2 and 3 of this sprite alone.
    masked.PlaceObject2(22, 1).SetClipDepth(3);
    masked.PlaceObject2(1, 2);
    masked.PlaceObject2(2, 3).At(50, 50);
    masked.ShowFrame();
    m.PlaceObject2(23, 6).At(0, 600);
    swftest::StartSoundInfo info;
    // The points count samples at 44.1 kHz. Sound 3 has 100 samples at a quarter of that rate and
    // so lasts 400, which puts the out point of 300 before its end.
    info.in_point = 10;
    info.out_point = 300;
    info.loops = 2;
    // Over the first 200 samples one channel rises from silence to full level while the other
    // falls from full to silence.
    info.envelope = {{0, 0, 32768}, {200, 32768, 0}};
    m.StartSound(3, info);
    m.StartSound(4, 1);
    m.ShowFrame();
    // Moves the morph shape at depth 2 from its first ratio of 0 to a quarter, three quarters and
    // the full way, one step a frame. 65535 is the largest ratio 16 bits can hold.
    for (uint16_t ratio : {16384, 49152, 65535}) {
      m.MoveObject2(2).SetRatio(ratio);
      m.ShowFrame();
    }
    out->push_back(m.Finish());
  }
  {  // corrupt text fields: a font id naming a shape, one naming a sprite, a
     // variable name without its NUL; in the exported sprite too
    const auto field = [](uint16_t id, uint16_t font, size_t cut) {
      swftest::EditTextRecord r;
      r.id = id;
      r.flags = font ? kFieldHasFont : 0;
      r.font_id = font;
      r.variable = "name";
      r.cut = cut;
      return r;
    };
    for (int k = 0; k < 3; ++k) {
      swftest::Movie m(8);
      m.DefineShape(7, Shape::FilledRect(0, 0, 100, 100, swftest::RGBA{9, 9, 9, 255}));
      m.DefineSprite(8).ShowFrame();
      // Run 0 names shape 7 as the font, run 1 names sprite 8, and run 2 has no font and loses its
      // last byte.
      swftest::DefineEditText(m, field(11, k == 0 ? 7 : k == 1 ? 8 : 0, k == 2 ? 1 : 0));
      DefineExports(m, 11);
      // In run 1 the field is not placed on the main timeline, so it is first met inside the clip
      // that the second frame attaches.
      if (k != 1) m.PlaceObject2(11, 4);
      m.ShowFrame();
      m.DoAction() = ChildScript("attachMovie(\"clip\", \"c\", 30);\n");
      m.ShowFrame();
      out->push_back(m.Finish());
    }
  }
}

// The children a master loads (fuzz_loaded_movie): into a level, a clip or
// as its library, so each exports the symbols the master imports ("clip", a
// sprite; "shape"; "sound"). Then a few the player must refuse or stop:
// ActionScript 3 by its attributes and by its code tag, at the top and in a
// sprite, cut short, a corrupt tag, no movie at all.
std::vector<Bytes> ChildMovies(const std::vector<Bytes>& jpegs) {
  // The order matters. The first movie is reused further down for the damaged ones, and main
  // derives seed names and mode bytes from the position. With a JPEG file there is one movie more
  // in the middle, which shifts the numbers after it.
  std::vector<Bytes> out;
  // Defines a two-frame sprite that shows the shape, shifts itself by 5 and then removes the
  // shape. The shape must already be defined in the movie. Callers pass id 1 and export it as
  // "clip".
  const auto exported_sprite = [](swftest::TagList& m, uint16_t id, uint16_t shape) {
    swftest::Sprite& s = m.DefineSprite(id);
    s.PlaceObject2(shape, 1);
    s.DoAction() = ChildScript("this._x = this._x + 5;\n");
    s.ShowFrame();
    s.RemoveObject2(1);
    s.ShowFrame();
  };
  {  // frames, sprites, init actions, clip events, labels
    swftest::Movie m(8);
    m.DefineShape(2, Shape::FilledRect(0, 0, 600, 600, swftest::RGBA{0, 200, 0, 255}));
    exported_sprite(m, 1, 2);
    m.ExportAssets({swftest::Asset{1, "clip"}, swftest::Asset{2, "shape"}});
    m.DoInitAction(1) = ChildScript("_global.inits = 1;\ntrace(\"child init\");\n");
    m.PlaceObject3(1, 1).SetName("inner").OnClipEvent(swftest::kClipEnterFrame) =
        ChildScript("this._rotation = this._rotation + 10;\n");
    m.DoAction() = ChildScript("n = 0;\ntrace(\"child \" + _url);\n");
    // The label belongs to the first frame, which has not been closed yet. The third frame jumps
    // back here, and the first frame's script sets n to 0 again, so inner._y becomes 1 * 3 = 3 on
    // each pass.
    m.FrameLabel("start").ShowFrame();
    m.DoAction() = ChildScript("n = n + 1;\ninner._y = n * 3;\n");
    m.PlaceObject2(2, 2).At(200, 200);
    m.ShowFrame();
    m.RemoveObject2(2);
    m.DoAction().GotoLabel("start").Play();
    m.ShowFrame();
    out.push_back(m.Finish());
  }
  {  // stream sound and an event sound
    swftest::Movie m(7);
    // The head comes before the blocks because it states the format in which they are read.
    m.SoundStreamHead(0x34, 0x34, 100);
    m.DefineSound(3, 3, 2, false, false, 200, Bytes(200, 0x90));
    m.ExportAssets({swftest::Asset{3, "sound"}});
    m.DefineShape(2, Shape::FilledRect(0, 0, 400, 400, swftest::RGBA{200, 0, 0, 255}));
    exported_sprite(m, 1, 2);
    m.ExportAssets({swftest::Asset{1, "clip"}, swftest::Asset{2, "shape"}});
    for (int i = 0; i < 4; ++i) {
      // One block for each frame, filled with 0x70, 0x80, 0x90 and 0xA0 in turn. The event sound
      // starts in the second frame, while the stream is playing.
      m.SoundStreamBlock(Bytes(100, static_cast<uint8_t>(0x70 + 16 * i)));
      if (i == 1) m.StartSound(3, 2);
      m.ShowFrame();
    }
    out.push_back(m.Finish());
  }
  if (!jpegs.empty()) {  // bitmaps, JPEG and lossless, filling the exported shapes
    swftest::Movie m(8);
    // The JPEG gets id 4 and the lossless bitmap id 5. Shape 2, exported as "shape", is filled
    // with the JPEG; shape 6, which the clip shows, is filled with the lossless one.
    DefineBitmapShapes(m, jpegs[0], 4, 5, 2, 6);
    exported_sprite(m, 1, 6);
    m.ExportAssets({swftest::Asset{1, "clip"}, swftest::Asset{2, "shape"}});
    m.PlaceObject(2, 1).PlaceObject2(1, 2).At(100, 100);
    m.ShowFrame().ShowFrame();
    out.push_back(m.Finish());
  }
  {  // imports of its own, and loads it starts itself
    swftest::Movie m(8);
    // The import gives the foreign symbol id 7 in this movie, and PlaceObject2 uses that id below.
    // The import has to stand before the placing.
    m.ImportAssets2("http://b.example/lib.swf", {swftest::Asset{7, "other"}});
    m.DefineShape(2, Shape::FilledRect(0, 0, 300, 300, swftest::RGBA{0, 0, 200, 255}));
    exported_sprite(m, 1, 2);
    m.ExportAssets({swftest::Asset{1, "clip"}, swftest::Asset{2, "shape"}});
    m.PlaceObject2(7, 1);
    m.DoAction() = ChildScript(
        "createEmptyMovieClip(\"sub\", 3);\nsub.loadMovie(\"http://b.example/sub.swf\");\n"
        "loadVariables(\"http://b.example/v.txt\", this);\n");
    m.ShowFrame().ShowFrame();
    out.push_back(m.Finish());
  }
  {  // classes, attached symbols, timers, and reaching for the master (refused)
    swftest::Movie m(8);
    m.DefineShape(2, Shape::FilledRect(0, 0, 500, 300, swftest::RGBA{100, 0, 100, 255}));
    exported_sprite(m, 1, 2);
    m.ExportAssets({swftest::Asset{1, "clip"}, swftest::Asset{2, "shape"}});
    // Init actions run ahead of the frame's own script, so the class is registered by the time the
    // script attaches "clip".
    m.DoInitAction(1) = ChildScript(
        "_global.Box = function () { this.n = 1; };\n"
        "Box.prototype.grow = function (k) { this.n = this.n + k; return this.n; };\n"
        "Object.registerClass(\"clip\", Box);\n");
    // The constructor sets n to 1, so grow(2) returns and traces 3. The timer's id is kept in a
    // variable because the next frame clears the timer with it.
    m.DoAction() = ChildScript(
        "b = attachMovie(\"clip\", \"b\", 4, {_x: 30});\ntrace(b.grow(2));\n"
        "id = setInterval(function () { trace(\"tick\"); }, 10);\n"
        "_level0.ticks = -100;\n_level0.stop();\n");
    m.ShowFrame();
    m.DoAction() = ChildScript("b.removeMovieClip();\nclearInterval(id);\n");
    m.ShowFrame();
    out.push_back(m.Finish());
  }
  {  // code that never ends, in frames and an init action
    swftest::Movie m(6);
    m.DefineSprite(1).ShowFrame();
    m.ExportAssets({swftest::Asset{1, "clip"}});
    // Scripts(4) never leaves its last jump by itself, so this frame ends when the player stops
    // it. Scripts(1) in the next frame counts to 50 and finishes.
    m.DoAction() = Scripts(4);
    m.ShowFrame();
    m.DoAction() = Scripts(1);
    m.ShowFrame();
    out.push_back(m.Finish());
  }
  // A copy and not a reference, since the vector grows below and may move its elements. This movie
  // is not compressed, and the tag inserted further down relies on that.
  const Bytes first = out.front();
  {  // ActionScript 3 by its attributes
    swftest::Movie m(9);
    m.FileAttributes(swftest::kAttrActionScript3);
    m.DefineShape(2, Shape::FilledRect(0, 0, 600, 600, swftest::RGBA{0, 0, 0, 255}));
    m.PlaceObject2(2, 1);
    m.ShowFrame().ShowFrame();
    out.push_back(m.Finish());
  }
  {  // ActionScript 3 code after a frame of content, in a sprite and at the top
    // Both forms show a frame and run a script before the player meets the code tag 82. In the
    // sprite form the tag sits in the sprite's second frame, so it is nested inside another tag's
    // body.
    for (bool in_sprite : {false, true}) {
      swftest::Movie m(8);
      m.DefineShape(2, Shape::FilledRect(0, 0, 600, 600, swftest::RGBA{0, 90, 90, 255}));
      exported_sprite(m, 1, 2);
      m.ExportAssets({swftest::Asset{1, "clip"}, swftest::Asset{2, "shape"}});
      m.PlaceObject2(1, 1).SetName("inner");
      m.DoAction() = ChildScript("trace(\"before\");\n");
      m.ShowFrame();
      const Bytes abc = {1, 0, 0, 0, 'm', 0, 0x10, 0, 0x2e, 0, 0, 0};
      if (in_sprite) {
        swftest::Sprite& s = m.DefineSprite(8);
        s.ShowFrame();
        s.Tag(82, abc);
        s.ShowFrame();
        m.PlaceObject2(8, 2);
      } else {
        m.Tag(82, abc);
      }
      m.ShowFrame().ShowFrame();
      out.push_back(m.Finish());
    }
  }
  // The header still announces the full length, so the data ends before the movie says it does.
  out.push_back(Bytes(first.begin(), first.begin() + static_cast<long>(first.size() / 2)));  // cut short
  {  // a tag longer than the movie
    Bytes bad = first;
    const Bytes plain = swftest::Uncompress(bad);
    const int rect_bits = plain[8] >> 3;
    // The same sum as in TagBodies finds the first tag. The position is measured in the unpacked
    // bytes but used in bad; the two agree because the first child is stored uncompressed.
    const size_t at = 8 + (5 + 4 * rect_bits + 7) / 8 + 4;
    // The head is written by hand in little-endian order: the low byte holds the last two bits of
    // the code and the long-length mark 63, the high byte the code's upper bits. The four bytes
    // after it give a length of 0x0FFFFFF0, about 268 million.
    Bytes tag = {static_cast<uint8_t>((swftest::kTagDefineShape << 6) | 63), swftest::kTagDefineShape >> 2,
                 0xF0, 0xFF, 0xFF, 0x0F};
    bad.insert(bad.begin() + static_cast<long>(at), tag.begin(), tag.end());
    out.push_back(bad);
  }
  {  // compressed, then cut short
    swftest::Movie m(8);
    m.Compressed();
    m.DefineShape(2, Shape::FilledRect(0, 0, 600, 600, swftest::RGBA{0, 200, 0, 255}));
    exported_sprite(m, 1, 2);
    m.ExportAssets({swftest::Asset{1, "clip"}});
    m.ShowFrame().ShowFrame();
    const Bytes whole = m.Finish();
    // Two thirds of the file keep the header readable and break off inside the compressed data.
    out.push_back(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3)));
  }
  const std::string page = "<html><body>Please log in</body></html>\n";
  out.push_back(Bytes(page.begin(), page.end()));  // no movie at all
  AppendReaderChildren(&out);
  return out;
}

// A C string ends at its first NUL when it becomes a std::string here, so seeds with zero bytes
// inside add them as separate Bytes{0} parts.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Values as the value serializer writes them (big-endian).
Bytes U16(uint32_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// U16 keeps the low 16 bits of what it gets, so the upper half is shifted down first and written
// first.
Bytes U32(uint32_t v) { return Concat({U16(v >> 16), U16(v & 0xFFFF)}); }
// The length takes two bytes, so a text must stay below 65536 bytes; a longer one would be written
// with a wrapped length.
Bytes ShortString(const std::string& t) { return Concat({U16(static_cast<uint32_t>(t.size())), Text(t)}); }
Bytes AmfString(const std::string& t) { return Concat({Bytes{2}, ShortString(t)}); }
// A type byte of 0, then the eight bytes of the double from the highest down. Shifting the copied
// bits gives this order on any host. 3.5 has the bits 0x400C000000000000, so it becomes 00 40 0C
// and six zero bytes.
Bytes AmfNumber(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Bytes out{0};
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}
// Reuses AmfNumber without its type byte, puts type 11 in front and adds a two-byte time zone of
// zero.
Bytes AmfDate(double ms) {
  const Bytes number = AmfNumber(ms);
  return Concat({Bytes{11}, Bytes(number.begin() + 1, number.end()), Bytes{0, 0}});
}
Bytes AmfBoolean(bool b) { return Bytes{1, static_cast<uint8_t>(b)}; }
// An object of members, then the end marker.
Bytes AmfObject(std::initializer_list<std::pair<std::string, Bytes>> members) {
  Bytes out{3};
  for (const auto& m : members) out = Concat({out, ShortString(m.first), m.second});
  // An empty name (two zero bytes) followed by 9 closes the object.
  return Concat({out, Bytes{0, 0, 9}});
}
// The elements follow a four-byte count without names, so no end marker is needed.
Bytes AmfArray(std::initializer_list<Bytes> elements) {
  Bytes out = Concat({Bytes{10}, U32(static_cast<uint32_t>(elements.size()))});
  for (const Bytes& e : elements) out = Concat({out, e});
  return out;
}

// A SharedObject's stored record named "so" with the members (each value
// followed by its flags byte).
Bytes StoredRecord(std::initializer_list<std::pair<std::string, Bytes>> members) {
  Bytes body = Concat({Text("TCSO"), U16(4), U32(0), ShortString("so"), U32(0)});
  for (const auto& m : members) body = Concat({body, ShortString(m.first), m.second, Bytes{0}});
  // The head is 2 * 64 + 63 = 0x00BF, which marks a long length. It is written high byte first,
  // unlike the tags of a movie. The length counts the body alone, not the six bytes before it.
  return Concat({U16(2 << 6 | 0x3f), U32(static_cast<uint32_t>(body.size())), body});
}

// An ID3 tag: version, flags, frames of (id, text with its encoding byte).
Bytes Id3(uint8_t version, uint8_t flags, std::initializer_list<std::pair<std::string, Bytes>> frames) {
  Bytes body;
  for (const auto& f : frames) {
    const uint32_t n = static_cast<uint32_t>(f.second.size());
    // Version 2 frames have a three-letter id, a three-byte size and no flags. The later versions
    // take a four-letter id and two flag bytes. The id's length is not checked, so callers must
    // pass one that fits the version.
    if (version == 2) {
      body = Concat({body, Text(f.first), Bytes{static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                                static_cast<uint8_t>(n)}, f.second});
    } else {
      // Version 4 stores frame sizes with seven bits in each byte, so 200 becomes 0, 0, 1, 72.
      // Version 3 uses a plain 32-bit number.
      const Bytes size = version == 4 ? Bytes{static_cast<uint8_t>(n >> 21 & 127), static_cast<uint8_t>(n >> 14 & 127),
                                              static_cast<uint8_t>(n >> 7 & 127), static_cast<uint8_t>(n & 127)}
                                      : U32(n);
      body = Concat({body, Text(f.first), size, Bytes{0, 0}, f.second});
    }
  }
  // The size of the whole tag has seven bits a byte in each version, and it leaves out the
  // ten-byte header.
  const uint32_t n = static_cast<uint32_t>(body.size());
  return Concat({Text("ID3"), Bytes{version, 0, flags},
                 Bytes{static_cast<uint8_t>(n >> 21 & 127), static_cast<uint8_t>(n >> 14 & 127),
                       static_cast<uint8_t>(n >> 7 & 127), static_cast<uint8_t>(n & 127)},
                 body});
}

// A font file: a version-7 movie whose first tag is at byte 21, with fonts
// of a few glyphs.
Bytes FontFile(bool font3, bool wide) {
  swftest::Movie m(7);
  // 550 by 400 pixels are 11000 by 8000 twips, which need 15-bit coordinates with the sign. The
  // rectangle then takes 9 bytes and the first tag falls on byte 21; a much larger or smaller
  // frame would move it.
  m.SetFrameSize(swftest::PixelRect(550, 400));
  for (uint16_t id = 1; id <= 2; ++id) {
    swftest::FontDefinition f;
    f.name = id == 1 ? "Seed" : "Other";
    f.font3 = font3;
    f.wide_codes = wide;
    // The second font alone gets wide offsets, so a wide file has both offset sizes in it.
    f.wide_offsets = wide && id == 2;
    f.bold = id == 2;
    f.ascent = 900;
    f.descent = 200;
    f.leading = 40;
    for (int i = 0; i < 4; ++i) {
      swftest::FontGlyph g;
      g.code = static_cast<uint16_t>('A' + i);
      // The glyphs get different widths, 100 to 250, and different advances, 500 to 503.
      g.outline.SetFill1(1).Rectangle(0, -700, 100 + 50 * i, 0);
      g.advance = static_cast<int16_t>(500 + i);
      f.glyphs.push_back(g);
    }
    m.DefineFont2(id, f);
  }
  m.ShowFrame();
  return m.Finish();
}

void TextSeeds() {
  // Between them the texts have a prolog with entities and CDATA, white space between elements,
  // tags that do not match, and text with no element around it.
  const char* xml[] = {
      ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE r [<!ENTITY e 'v'>]><r a='1' b=\"2\">"
       "<x:c xmlns:x='urn:x'>t &amp; &#65;&#x42;&nbsp;</x:c><![CDATA[<raw>]]><!-- c --><e/></r>"),
      "<list>\n  <item id='one'>1</item>\n  <item id='two'>&lt;2&gt;</item>\n</list>\n",
      "<a><b><c><d>deep</d></c></b></a><unclosed><x></y>",
      "text only &#20013; &zz; &",
  };
  for (size_t i = 0; i < sizeof xml / sizeof xml[0]; ++i) {
    Put("fuzz_xml", "xml" + std::to_string(i), Text(xml[i]));
    // The fuzz target takes pieces of 1 + (first byte & 63), so the four seeds arrive in pieces of
    // 1, 14, 27 and 40 bytes. The zero bytes end the two messages of each seed.
    Put("fuzz_xml_socket", "socket" + std::to_string(i),
        Concat({Bytes{static_cast<uint8_t>(i * 13)}, Text(xml[i]), Bytes{0}, Text("<m>second</m>"), Bytes{0}}));
  }
  const char* css[] = {
      ("p { color: #FF0000; font-family: Arial, _sans; font-size: 12px; }\n.k { font-weight: bold; "
       "text-decoration: underline; margin-left: 4; text-indent: 2; letter-spacing: 1 }\nh1, a:hover { display: block }"),
      "/* c */ body{text-align:center;font-style:italic;kerning:true;leading:3;display:inline}",
  };
  const char* html[] = {
      ("<p class='k'>one <b>two</b> <i>three</i> <u>four</u></p><br><li>item</li><font color='#00ff00' size='+2' "
       "face='_serif'>f</font><a href='asfunction:x,y'>link</a><textformat indent='3' tabstops='[10,20]'>t\tt</textformat>"),
      "<h1>head</h1><span class=\"k\">span</span><img src='x.jpg' width='10' height='10'>&amp;&lt;&#65;<sbr/><tab/>",
  };
  // Style sheet i is paired with page i, with a zero byte between them. The count is fixed at 2,
  // so a new pair needs this bound raised and an entry in both arrays.
  for (size_t i = 0; i < 2; ++i)
    Put("fuzz_html_css", "page" + std::to_string(i), Concat({Text(css[i]), Bytes{0}, Text(html[i])}));
  // The first response gives a length of 5 that matches its body; the second ends its lines with a
  // bare line feed.
  const char* responses[] = {
      ("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nCache-Control: public, max-age=60\r\n"
       "\r\nhello"),
      "HTTP/1.1 200 OK\nExpires: Sun, 06 Nov 1994 08:49:37 GMT\nPragma: no-cache\nContent-Type: image/png\n\nbody",
      "HTTP/1.0 302 Found\r\nLocation: /g\r\n\r\n",
      "HTTP/1.0 404 Not Found\r\nLast-Modified: Sunday, 06-Nov-94 08:49:37 GMT\r\nCache-Control: no-store\r\n\r\nx",
  };
  for (size_t i = 0; i < sizeof responses / sizeof responses[0]; ++i)
    Put("fuzz_http", "response" + std::to_string(i), Text(responses[i]));
  const char* policies[] = {
      ("master-only\n<?xml version=\"1.0\"?><!DOCTYPE cross-domain-policy SYSTEM "
       "\"http://www.example.com/xml/dtds/cross-domain-policy.dtd\"><cross-domain-policy>"
       "<site-control permitted-cross-domain-policies=\"all\"/><allow-access-from domain=\"*.example.com\" "
       "secure=\"false\"/><allow-http-request-headers-from domain=\"*\" headers=\"SOAPAction\"/>"
       "</cross-domain-policy>"),
      ("<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"507,1000-2000,*\"/>"
       "<allow-access-from domain=\"10.0.0.1\" to-ports=\"843\"/></cross-domain-policy>"),
      ("by-content-type\n<cross-domain-policy><site-control permitted-cross-domain-policies=\"by-ftp-filename\"/>"
       "</cross-domain-policy>"),
  };
  for (size_t i = 0; i < sizeof policies / sizeof policies[0]; ++i)
    Put("fuzz_policy", "policy" + std::to_string(i), Text(policies[i]));
  const char* variables[] = {
      "\x00a=1&b=two+words&c=%41%42%e4&d=&=x&e",
      "\x01name=J%FCrgen&text=%u00e4%C3%A4&x=1%2",
      "\x0eonLoad=x&_level0.v=1&a.b=2&&&z=%",
  };
  // The first character is the mode byte read by the fuzz target. strlen starts one past it, so a
  // zero mode byte would not end the seed early. For the third seed, 0x0e sets bits 1 to 3: text
  // from the host, version 5 + 3 = 8.
  for (size_t i = 0; i < sizeof variables / sizeof variables[0]; ++i)
    Put("fuzz_url_vars", "vars" + std::to_string(i),
        Bytes(variables[i], variables[i] + 1 + std::strlen(variables[i] + 1)));
  const char* events[] = {
      ("<event type=\"NetworkStatus\" value=\"up\" comment=\"eth0\" destination=\"ms\"/>\n"
       "<event type=\"PowerStatus\" value=\"battery\" comment=\"50\"/>"),
      "<event type=\"QDDebug\" value=\"logmask\" comment=\"3\"/><event type=\"QDDebug\" value=\"cachestats\"/>",
      "<event type='widgetloadstatus' value='loadstatus' comment='-1' destination='s' extra=\"x\"/>",
  };
  for (size_t i = 0; i < sizeof events / sizeof events[0]; ++i)
    Put("fuzz_soft_event", "events" + std::to_string(i), Text(events[i]));
}

void RecordSeeds() {
  // The bare bytes 5 and 6 are null and undefined, types that have no data after them.
  Put("fuzz_shared_object", "record0",
      Concat({Bytes{0}, StoredRecord({{"n", AmfNumber(3.5)},
                                      {"s", AmfString("text")},
                                      {"b", AmfBoolean(true)},
                                      {"o", AmfObject({{"x", AmfNumber(1)}, {"y", Bytes{5}}})},
                                      {"a", AmfArray({AmfNumber(1), AmfString("two"), Bytes{6}})}})}));
  // Type 7 is a reference with a two-byte index, here from an object's own member. Types 12 and 15
  // are a long string and XML, with four-byte lengths written by hand: 3 and 7 must match the
  // texts beside them.
  Put("fuzz_shared_object", "record1",
      Concat({Bytes{1}, StoredRecord({{"d", AmfDate(1e12)},
                                      {"r", AmfObject({{"self", Bytes{7, 0, 1}}})},
                                      {"l", Concat({Bytes{12}, U32(3), Text("abc")})},
                                      {"x", Concat({Bytes{15}, U32(7), Text("<a b=1>")})}})}));
  // LocalConnection messages after the name: sender domain, method, the
  // arguments; then a whole message with its name, of the newer form.
  Put("fuzz_local_connection", "message0",
      Concat({Bytes{0}, AmfString("localhost"), AmfString("m"), AmfNumber(2), AmfString("arg"),
              AmfObject({{"k", AmfBoolean(false)}})}));
  Put("fuzz_local_connection", "message1",
      Concat({Bytes{1}, AmfString("_fz"), AmfString("www.example.com"), AmfBoolean(false), AmfBoolean(true),
              AmfNumber(2), AmfNumber(8), AmfString("m"), AmfArray({AmfNumber(1)})}));
}

// The sounds are MP3 files from the command line; without them the built seeds are still written.
void MediaSeeds(const std::vector<Bytes>& sounds) {
  // ID3 tags of each version, unsynchronised, UTF-16 with a byte-order mark.
  Put("fuzz_id3", "id3v3", Id3(3, 0, {{"TIT2", Concat({Bytes{0}, Text("Song")})},
                                     {"TPE1", Concat({Bytes{1, 0xFF, 0xFE, 'A', 0, 'b', 0}})},
                                     {"COMM", Concat({Bytes{0}, Text("engdesc"), Bytes{0}, Text("comment")})}}));
  // The flags byte sets its top bit, the mark for unsynchronised data. Id3 just stores that byte
  // and writes the frames as they are given.
  Put("fuzz_id3", "id3v4", Id3(4, 0x80, {{"TALB", Concat({Bytes{3}, Text("Alb\xc3\xa4um")})},
                                        {"TYER", Concat({Bytes{0}, Text("1999\xff")})},
                                        {"TRCK", Concat({Bytes{2, 0, 'A'}})}}));
  Put("fuzz_id3", "id3v2", Id3(2, 0, {{"TT2", Concat({Bytes{0}, Text("old")})}, {"TP1", Bytes{0, 'x'}}}));
  // Sound: codec byte, format byte, frames byte, then the data.
  std::vector<int16_t> samples;
  // A jagged wave: the bracket runs from -100 to 99, so the samples stay between -20000 and 19800
  // and fit in 16 bits.
  for (int i = 0; i < 600; ++i) samples.push_back(static_cast<int16_t>((i * 97 % 200 - 100) * 200));
  // 2 to 5 bits a code are the four sizes this sound format allows.
  for (int bits = 2; bits <= 5; ++bits) {
    Put("fuzz_sound", "adpcm" + std::to_string(bits),
        Concat({Bytes{1, static_cast<uint8_t>(4 | 1), 3}, swftest::EncodeSwfAdpcm(samples, 1, bits)}));
  }
  Put("fuzz_sound", "adpcm_stereo", Concat({Bytes{1, static_cast<uint8_t>(4 | 8 | 2), 1},
                                            swftest::EncodeSwfAdpcm(samples, 2, 4)}));
  Bytes pcm;
  for (int16_t v : samples) {
    // Low byte first: -20000 is 0xB1E0 and is stored as E0 B1.
    pcm.push_back(static_cast<uint8_t>(v));
    pcm.push_back(static_cast<uint8_t>(v >> 8));
  }
  Put("fuzz_sound", "pcm16", Concat({Bytes{2, static_cast<uint8_t>(4 | 3), 2}, pcm}));
  // Reuses the first 300 of the 1200 bytes above as 8-bit data.
  Put("fuzz_sound", "pcm8", Concat({Bytes{3, static_cast<uint8_t>(8), 5}, Bytes(pcm.begin(), pcm.begin() + 300)}));
  for (size_t i = 0; i < sounds.size(); ++i) {
    Put("fuzz_sound", "mp3_" + std::to_string(i), Concat({Bytes{0, static_cast<uint8_t>(4 | 2), 4}, sounds[i]}));
    // The files' own tags, when the encoder wrote one.
    Put("fuzz_id3", "file" + std::to_string(i), sounds[i]);
  }
  Put("fuzz_font", "font2", FontFile(false, false));
  Put("fuzz_font", "font2_wide", FontFile(false, true));
  Put("fuzz_font", "font3", FontFile(true, true));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds <folder> [jpeg files...] [-- picture files...] [-- sound files...]\n");
    return 2;
  }
  g_out = argv[1];
  std::vector<Bytes> jpegs;
  std::vector<Bytes> pictures;
  std::vector<Bytes> sounds;
  // Counts the "--" marks seen so far: files before the first are JPEGs, those after it pictures,
  // and those after the second sounds. A further mark changes nothing.
  int part = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      ++part;
      continue;
    }
    Bytes b = ReadFile(argv[i]);
    // Empty or unreadable files are left out, so the seeds are numbered without gaps and the
    // movies get JPEG data that is not empty.
    if (!b.empty()) (part == 0 ? jpegs : part == 1 ? pictures : sounds).push_back(b);
  }
  TextSeeds();
  RecordSeeds();
  MediaSeeds(sounds);
  for (size_t i = 0; i < pictures.size(); ++i) {
    Put("fuzz_image", "picture" + std::to_string(i),
        Concat({Bytes{static_cast<uint8_t>(i % 4)}, pictures[i]}));
  }
  // The seed movies are built once and used for several targets below: whole, behind stream mode
  // bytes, cut into tag bodies and unpacked.
  const std::vector<Bytes> movies = Movies(jpegs);
  for (size_t i = 0; i < movies.size(); ++i) {
    const std::string n = std::to_string(i);
    Put("fuzz_movie", "movie" + n + ".swf", movies[i]);
    static const uint8_t kModes[] = {0x01 | (6 << 2), 0x00 | (3 << 2), 0x03 | (9 << 2)};
    // Three mode bytes take turns, and the second byte varies with the position. The eighth movie
    // gives 7 * 37 = 259, which wraps to 3.
    Put("fuzz_movie_stream", "stream" + n,
        Concat({Bytes{kModes[i % 3], static_cast<uint8_t>(i * 37)}, movies[i]}));
    for (uint16_t code : {uint16_t{swftest::kTagDefineShape}, uint16_t{swftest::kTagDefineShape3}, kTagDefineMorphShape,
                          uint16_t{swftest::kTagDefineButton}, uint16_t{swftest::kTagDefineButton2}}) {
      // The selector tells the target which kind of body follows, now that the tag head with its
      // code is gone.
      const uint8_t selector = code == swftest::kTagDefineShape    ? 0
                               : code == swftest::kTagDefineShape3 ? 1
                               : code == kTagDefineMorphShape      ? 2
                               : code == swftest::kTagDefineButton ? 3
                                                                   : 4;
      int k = 0;
      for (const Bytes& body : TagBodies(movies[i], code)) {
        // Two bytes are dropped from the front of each body below, so a shorter one is passed
        // over. k goes up only when a seed is written, which keeps the names dense.
        if (body.size() < 2) continue;
        Put("fuzz_shape", "shape" + n + "_" + std::to_string(code) + "_" + std::to_string(k++),
            Concat({Bytes{selector}, Bytes(body.begin() + 2, body.end())}));
      }
    }
  }
  // Each child by the four ways in, with the other choices varied:
  // announced length, the master's later unload or attach, a failed
  // close, the largest piece.
  const std::vector<Bytes> children = ChildMovies(jpegs);
  for (size_t i = 0; i < children.size(); ++i) {
    for (size_t kind = 0; kind < 4; ++kind) {
      const size_t k = (i + kind) % 2;
      // Bits 0 and 1 are the kind, bits 2 to 4 are set by the remainders, and the top three bits
      // hold a number from 0 to 7, so the sum fits in a byte. For i = 3 and kind = 1 the sum is 4
      // and k is 0: 1 + 8 + 16 + 128 = 153.
      const uint8_t mode = static_cast<uint8_t>(kind | (k ? 4 : 0) | ((i + kind) % 3 == 1 ? 8 : 0) |
                                                ((i + kind) % 5 == 4 ? 16 : 0) | ((i + kind) % 8) << 5);
      Put("fuzz_loaded_movie", "child" + std::to_string(i) + "_" + std::to_string(kind),
          Concat({Bytes{mode, static_cast<uint8_t>(i * 29 + k)}, children[i]}));
    }
  }
  // The host's queries: a mode byte (bit 0 deflates the body, bit 1 leaves
  // out the host's free), then a plain movie.
  for (size_t i = 0; i < movies.size() && i < 3; ++i) {
    // These bodies must be plain, so a compressed movie among the first three is unpacked first.
    const Bytes plain = swftest::Uncompress(movies[i]);
    for (uint8_t mode : {0, 1}) {
      Put("fuzz_swf_facts", "movie" + std::to_string(i) + "_" + std::to_string(mode),
          Concat({Bytes{mode}, plain}));
    }
  }
  for (uint8_t mode : {0, 1, 3}) {
    swftest::Movie m(8);
    // 0x10 is the attribute bit that says the movie has metadata, and the metadata tag follows it
    // at once.
    m.FileAttributes(0x10).Metadata("<rdf:RDF><dc:title>seed</dc:title></rdf:RDF>");
    m.Background({1, 2, 3}).ShowFrame();
    Put("fuzz_swf_facts", "metadata" + std::to_string(mode), Concat({Bytes{mode}, m.Finish()}));
  }
  for (int kind = 0; kind < 5; ++kind) {
    // The mode byte has four values for five scripts, so the last script shares mode 0 with the
    // first.
    Put("fuzz_actions", "script" + std::to_string(kind),
        Concat({Bytes{static_cast<uint8_t>(kind % 4)}, Scripts(kind).Assemble()}));
  }
  for (size_t i = 0; i < jpegs.size(); ++i) {
    Put("fuzz_jpeg", "jpeg" + std::to_string(i), Concat({Bytes{static_cast<uint8_t>(i % 4)}, jpegs[i]}));
  }
  // Each entry holds two addresses with a line feed between them, some of them cut short or with
  // broken escapes.
  const char* urls[] = {
      "http://www.example.com:8080/a/b/../c.swf?x=1#f\n../d/e.swf",
      "file:///C|/movies/one.swf\nsub/two%2e%2Fswf",
      "//host.example.org/share/x.mfp\nhttps://a.b.c:443/p",
      "ftp://user@10.1.2.3/f%41%4\n_level0",
      "just a host\nhttp://h/%",
  };
  for (size_t i = 0; i < sizeof urls / sizeof urls[0]; ++i) {
    const std::string u = urls[i];
    Put("fuzz_url", "url" + std::to_string(i), Bytes(u.begin(), u.end()));
  }
  const char* configs[] = {
      "LogMask 8 # x\nDefine title hello world\nRotateScreen 90\n",
      "CustomFontMap A,B,C  # x\nDebugTimerOffset -5\n  NoSuchOption 1 2\n# note\n\n",
      "MaxSecondsRuntime 3600\nDefine first vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\nlogMASK 12\n",
  };
  for (size_t i = 0; i < sizeof configs / sizeof configs[0]; ++i) {
    const std::string c = configs[i];
    Put("fuzz_options", "cfg" + std::to_string(i), Bytes(c.begin(), c.end()));
  }
  // Failures are reported only here, after the other seeds have been written, so a build that
  // checks the exit status still notices one missing file.
  return g_failures ? 1 : 0;
}
