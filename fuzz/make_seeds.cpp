// Writes the seed corpora of the fuzz targets, made at build time with the
// tests' SWF writer: make_seeds <folder> [jpeg files...] [-- picture
// files...]. Each target gets <folder>/<target>/ with a few small inputs in
// its own format; the JPEG files (made by ImageMagick) become JPEG seeds and
// bitmap tags of movies, and with the pictures after "--" (JPEG, GIF, PNG)
// the seeds of the port's image objects.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

using swftest::Actions;
using swftest::Bytes;
using swftest::Shape;

namespace {

constexpr uint16_t kTagJpegTables = 8;
constexpr uint16_t kTagDefineMorphShape = 46;

std::string g_out;
int g_failures = 0;

void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = g_out + "/" + target;
  mkdir(g_out.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  if (!swftest::WriteFile(dir + "/" + name, bytes)) ++g_failures;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bodies of every tag of a movie (top level) with the given code.
std::vector<Bytes> TagBodies(const Bytes& swf, uint16_t code) {
  std::vector<Bytes> out;
  const Bytes plain = swftest::Uncompress(swf);
  if (plain.size() < 9) return out;
  const int rect_bits = plain[8] >> 3;
  size_t at = 8 + (5 + 4 * rect_bits + 7) / 8 + 4;
  while (at + 2 <= plain.size()) {
    const uint16_t head = static_cast<uint16_t>(plain[at] | plain[at + 1] << 8);
    at += 2;
    uint32_t length = head & 63;
    if (length == 63) {
      if (at + 4 > plain.size()) break;
      length = plain[at] | plain[at + 1] << 8 | plain[at + 2] << 16 | static_cast<uint32_t>(plain[at + 3]) << 24;
      at += 4;
    }
    if (at + length > plain.size()) break;
    if ((head >> 6) == code) out.emplace_back(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + length));
    at += length;
  }
  return out;
}

Actions Scripts(int kind) {
  Actions a;
  switch (kind) {
    case 0: {  // variables, arithmetic, strings, trace
      a.Push("x", 3.5).SetVariable();
      a.Push("x").GetVariable().Push(2.0).Add2().Trace();
      a.Push("s", "abc").SetVariable().Push("s").GetVariable().Push(" def").Add2().Trace();
      break;
    }
    case 1: {  // a counted loop
      a.Push("i", 0.0).SetVariable();
      swftest::Label top = a.Here();
      swftest::Label done = a.NewLabel();
      a.Push("i").GetVariable().Push(50.0).Less2().Not().If(done);
      a.Push("i", "i").GetVariable().Increment().SetVariable();
      a.Jump(top);
      a.Bind(done);
      break;
    }
    case 2: {  // functions and calls
      a.DefineFunction("f", {"a", "b"}, [](Actions& b) {
        b.Push("a").GetVariable().Push("b").GetVariable().Add2().Return();
      });
      a.Push(4.0, 5.0, 2.0, "f").CallFunction().Trace();
      break;
    }
    case 3: {  // objects, arrays, members, the clip
      a.Push("k", 1.0, 1.0).InitObject().Push("o").StackSwap().SetVariable();
      a.Push(3.0, 2.0, 1.0, 3.0).InitArray().Push("arr").StackSwap().SetVariable();
      a.Push("arr").GetVariable().Push("length").GetMember().Trace();
      a.Push("clip").GetVariable().Push("_x", 40.0).SetMember();
      a.Push(0.0, "Date").NewObject().Push("getTime").StackSwap().Pop();
      break;
    }
    default: {  // try, with, an endless loop the time limit ends
      a.TryCatch("e", [](Actions& b) { b.Push("boom").Throw(); },
                 [](Actions& b) { b.Push("e").GetVariable().Trace(); });
      a.Push("clip").GetVariable().With([](Actions& b) { b.Push("_y", 10.0).SetVariable(); });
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
  const Bytes start_edges(s.begin() + 7, s.end());
  const Bytes end_edges(e.begin() + 7, e.end());
  swftest::Writer w;
  swftest::WriteRect(w, start.bounds());
  swftest::WriteRect(w, end.bounds());
  swftest::Writer styles;
  styles.U8(1).U8(0).U8(0).U8(0).U8(255).U8(255).U8(255).U8(0).U8(0).U8(255);
  styles.U8(1).U16(20).U16(60).U8(0).U8(0).U8(0).U8(255).U8(0).U8(255).U8(0).U8(255);
  const Bytes st = styles.Take();
  w.U32(static_cast<uint32_t>(st.size() + start_edges.size()));
  w.Append(st).Append(start_edges).Append(end_edges);
  return w.Take();
}

Bytes Lossless(uint16_t id) {
  // 32-bit, 4 x 3 pixels.
  Bytes argb;
  for (int i = 0; i < 12; ++i) argb.insert(argb.end(), {255, static_cast<uint8_t>(i * 20), 80, 200});
  uLongf n = compressBound(argb.size());
  Bytes z(n);
  compress(z.data(), &n, argb.data(), argb.size());
  z.resize(n);
  swftest::Writer w;
  w.U16(id).U8(5).U16(4).U16(3).Append(z);
  return w.Take();
}

Bytes BitmapFill(uint16_t id) { return Bytes{0x41, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x00}; }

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
    m.PlaceObject3(2, 1).SetName("clip").OnClipEvent(swftest::kClipEnterFrame).Push("enter").Trace();
    Actions& a = m.DoAction();
    a = Scripts(3);
    m.ShowFrame().ShowFrame();
    out.push_back(m.Finish());
  }
  for (size_t i = 0; i < jpegs.size() && i < 2; ++i) {  // bitmaps, JPEG and lossless
    swftest::Movie m(7);
    m.Tag(swftest::kTagDefineBitsJPEG2, Concat({Bytes{1, 0}, jpegs[i]}));
    m.Tag(swftest::kTagDefineBitsLossless2, Lossless(2));
    Shape filled;
    filled.AddRawFill(BitmapFill(1));
    filled.SetFill1(1).Rectangle(0, 0, 1600, 1200);
    m.DefineShape(3, filled);
    Shape second;
    second.AddRawFill(BitmapFill(2));
    second.SetFill1(1).Rectangle(0, 0, 800, 800);
    m.DefineShape3(4, second);
    m.PlaceObject(3, 1).PlaceObject(4, 2).ShowFrame();
    out.push_back(m.Finish());
  }
  if (!jpegs.empty()) {  // DefineBits with the movie's shared tables
    swftest::Movie m(6);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds <folder> [jpeg files...] [-- picture files...]\n");
    return 2;
  }
  g_out = argv[1];
  std::vector<Bytes> jpegs;
  std::vector<Bytes> pictures;
  bool after_marker = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      after_marker = true;
      continue;
    }
    Bytes b = ReadFile(argv[i]);
    if (!b.empty()) (after_marker ? pictures : jpegs).push_back(b);
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    Put("fuzz_image", "picture" + std::to_string(i),
        Concat({Bytes{static_cast<uint8_t>(i % 4)}, pictures[i]}));
  }
  const std::vector<Bytes> movies = Movies(jpegs);
  for (size_t i = 0; i < movies.size(); ++i) {
    const std::string n = std::to_string(i);
    Put("fuzz_movie", "movie" + n + ".swf", movies[i]);
    static const uint8_t kModes[] = {0x01 | (6 << 2), 0x00 | (3 << 2), 0x03 | (9 << 2)};
    Put("fuzz_movie_stream", "stream" + n,
        Concat({Bytes{kModes[i % 3], static_cast<uint8_t>(i * 37)}, movies[i]}));
    for (uint16_t code : {uint16_t{swftest::kTagDefineShape}, uint16_t{swftest::kTagDefineShape3}, kTagDefineMorphShape,
                          uint16_t{swftest::kTagDefineButton}, uint16_t{swftest::kTagDefineButton2}}) {
      const uint8_t selector = code == swftest::kTagDefineShape    ? 0
                               : code == swftest::kTagDefineShape3 ? 1
                               : code == kTagDefineMorphShape      ? 2
                               : code == swftest::kTagDefineButton ? 3
                                                                   : 4;
      int k = 0;
      for (const Bytes& body : TagBodies(movies[i], code)) {
        if (body.size() < 2) continue;
        Put("fuzz_shape", "shape" + n + "_" + std::to_string(code) + "_" + std::to_string(k++),
            Concat({Bytes{selector}, Bytes(body.begin() + 2, body.end())}));
      }
    }
  }
  // The host's queries: a mode byte (bit 0 deflates the body, bit 1 leaves
  // out the host's free), then a plain movie.
  for (size_t i = 0; i < movies.size() && i < 3; ++i) {
    const Bytes plain = swftest::Uncompress(movies[i]);
    for (uint8_t mode : {0, 1}) {
      Put("fuzz_swf_facts", "movie" + std::to_string(i) + "_" + std::to_string(mode),
          Concat({Bytes{mode}, plain}));
    }
  }
  for (uint8_t mode : {0, 1, 3}) {
    swftest::Movie m(8);
    m.FileAttributes(0x10).Metadata("<rdf:RDF><dc:title>seed</dc:title></rdf:RDF>");
    m.Background({1, 2, 3}).ShowFrame();
    Put("fuzz_swf_facts", "metadata" + std::to_string(mode), Concat({Bytes{mode}, m.Finish()}));
  }
  for (int kind = 0; kind < 5; ++kind) {
    Put("fuzz_actions", "script" + std::to_string(kind),
        Concat({Bytes{static_cast<uint8_t>(kind % 4)}, Scripts(kind).Assemble()}));
  }
  for (size_t i = 0; i < jpegs.size(); ++i) {
    Put("fuzz_jpeg", "jpeg" + std::to_string(i), Concat({Bytes{static_cast<uint8_t>(i % 4)}, jpegs[i]}));
  }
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
  return g_failures ? 1 : 0;
}
