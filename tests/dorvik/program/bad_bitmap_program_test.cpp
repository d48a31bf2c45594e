// The player program plays a local master that loads movies of another
// site ("localhost", a server the test starts) into levels 1 to 5. Each
// child holds one bad bitmap (a lossless bitmap of 0 x 1, a well-formed one
// of 1 x 65535, a zlib bomb of 65535 x 65535, colour-mapped at 0 x 65535,
// DefineBits under broken JPEG tables) beside a good one, and shows both in
// a shape, with a shape of a fill whose id names no bitmap below. The bad
// bitmap alone stays without pixels: its shape shows what the fill of no
// bitmap shows, the good bitmap's pixels appear, and the player plays on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/rgb565_colours.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

constexpr int kChildren = 5;
// Each child's column of the screen, and its three squares in it (pixels).
constexpr int kColumnWidth = 62;
constexpr int kSide = 48;
constexpr int kGoodTop = 20;
constexpr int kBadTop = 90;
constexpr int kNoneTop = 160;
constexpr uint16_t kGoodId = 1;
constexpr uint16_t kBadId = 2;
constexpr uint16_t kNoBitmapId = 9;

int ColumnLeft(int child) { return 8 + kColumnWidth * child; }

// `pixels` bytes of zlib data of zeros, compressed in pieces.
Bytes ZlibOfZeros(size_t pixels) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  uint8_t buffer[1 << 16];
  size_t left = pixels;
  int flush = Z_NO_FLUSH;
  do {
    const size_t piece = left < zeros.size() ? left : zeros.size();
    left -= piece;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A DefineBitsLossless body written by hand: id, format, sides, then the
// bytes as given (the colour count and the zlib data).
Bytes LosslessBody(uint16_t id, uint8_t format, uint16_t width, uint16_t height, const Bytes& rest) {
  swftest::Writer w;
  w.U16(id).U8(format).U16(width).U16(height);
  Bytes body = w.Take();
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}

// A square at (left, top) filled with the bitmap id, one bitmap pixel
// shown as three screen pixels.
swftest::Shape BitmapSquare(int left, int top, uint16_t id) {
  swftest::Shape s;
  const int fill = s.AddBitmapFill(id, swftest::Matrix::Scale(60, 60, left * 20, top * 20), 0x41);
  s.SetFill1(fill).Rectangle(left * 20, top * 20, (left + kSide) * 20, (top + kSide) * 20);
  return s;
}

// Child `index`: its bad bitmap (added by `add_bad`), a good 16 x 16 green
// one, and the three squares in its column.
template <typename AddBad>
std::string ChildMovie(int index, AddBad add_bad) {
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  add_bad(movie);
  movie.DefineBitsLossless(kGoodId, 5, 16, 16, {}, [] {
    Bytes green;
    for (int i = 0; i < 256; ++i) green.insert(green.end(), {0, 0, 255, 0});
    return green;
  }());
  const int left = ColumnLeft(index);
  movie.DefineShape(10, BitmapSquare(left, kGoodTop, kGoodId));
  movie.DefineShape(11, BitmapSquare(left, kBadTop, kBadId));
  movie.DefineShape(12, BitmapSquare(left, kNoneTop, kNoBitmapId));
  movie.PlaceObject2(10, 1);
  movie.PlaceObject2(11, 2);
  movie.PlaceObject2(12, 3);
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, "trace(\"child " + std::to_string(index) + " shown\");\n", &error))
      << error;
  a.Stop();
  movie.ShowFrame();
  const Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

std::string MasterMovie(const std::vector<std::string>& urls) {
  std::string script =
      "n = 0;\n"
      "onEnterFrame = function () {\n"
      "  n = n + 1;\n"
      "  if (n == 90) trace(\"played on\");\n"
      "};\n";
  swftest::Movie movie(8);
  movie.SetFrameRate(30);
  movie.Background({255, 255, 255});
  swftest::Actions& a = movie.DoAction();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  for (size_t i = 0; i < urls.size(); ++i) a.GetURL(urls[i], "_level" + std::to_string(i + 1));
  movie.ShowFrame();
  const Bytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

uint16_t PixelAt(const std::vector<uint16_t>& shown, int x, int y) {
  return shown[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)];
}

// Whether every pixel of the square at (left, top), two pixels in from its
// edges, is the colour.
bool SquareIs(const std::vector<uint16_t>& shown, int left, int top, uint16_t colour) {
  for (int y = top + 2; y < top + kSide - 2; ++y)
    for (int x = left + 2; x < left + kSide - 2; ++x)
      if (PixelAt(shown, x, y) != colour) return false;
  return true;
}

using BadBitmapProgram = ProgramTest;

TEST_F(BadBitmapProgram, ABadBitmapOfAChildLeavesOnlyItselfWithoutPixels) {
  struct Case {
    const char* name;
    std::function<void(swftest::Movie&)> add_bad;
  };
  // 1 x 65535 blue pixels, as a well-formed tag stores them.
  Bytes tall;
  for (int i = 0; i < 65535; ++i) tall.insert(tall.end(), {0, 0, 0, 255});
  const Bytes bomb = ZlibOfZeros(size_t{64} << 20);
  const Case cases[kChildren] = {
      {"0 x 1", [](swftest::Movie& m) { m.DefineBitsLossless(kBadId, 5, 0, 1, {}, Bytes(4, 0)); }},
      {"1 x 65535", [&tall](swftest::Movie& m) { m.DefineBitsLossless(kBadId, 5, 1, 65535, {}, tall); }},
      {"65535 x 65535 zlib bomb",
       [&bomb](swftest::Movie& m) {
         m.Tag(swftest::kTagDefineBitsLossless, LosslessBody(kBadId, 5, 65535, 65535, bomb), true);
       }},
      {"format 3 at 0 x 65535",
       [](swftest::Movie& m) {
         m.DefineBitsLossless(kBadId, 3, 0, 65535, {{0, 0, 255, 255}, {0, 0, 255, 255}}, Bytes(8, 1));
       }},
      {"DefineBits under broken JPEG tables",
       [](swftest::Movie& m) {
         m.JPEGTables({0xFF, 0xD8, 0x01, 0x02, 0x03, 0x04});
         m.DefineBits(kBadId, {0xFF, 0xD8, 0xFF, 0xD9});
       }},
  };
  httptest::LocalHttpServer site;
  ASSERT_TRUE(site.Start());
  std::vector<std::string> urls;
  for (int i = 0; i < kChildren; ++i) {
    const std::string path = "/child" + std::to_string(i) + ".swf";
    site.SetResponse(path, httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                  ChildMovie(i, cases[i].add_bad)));
    urls.push_back("http://localhost:" + std::to_string(site.port()) + path);
  }
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", MasterMovie(urls)));

  ChildProgram child;
  ASSERT_TRUE(child.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-l", "1023", "-i",
                           "/usr/master.swf"}));
  // Every good bitmap shows: each child was drawn.
  const bool drawn = WaitForScreen([](const std::vector<uint16_t>& shown) {
    for (int i = 0; i < kChildren; ++i)
      if (!SquareIs(shown, ColumnLeft(i), kGoodTop, rgb565::kGreen)) return false;
    return true;
  });
  EXPECT_TRUE(drawn) << child.Err();
  EXPECT_TRUE(child.WaitForOutput("TRACE: played on\n", 30000, true)) << child.Err();
  EXPECT_TRUE(child.running()) << "the player ended";
  std::vector<uint16_t> shown;
  ASSERT_TRUE(ReadScreen("bad_bitmaps.png", &shown));
  EXPECT_TRUE(child.Signal(SIGTERM));
  EXPECT_TRUE(child.Wait(20000));
  site.Stop();
  const std::string err = child.Err();
  EXPECT_EQ(child.status(), 0) << err;
  EXPECT_EQ(err.find("FATAL ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.find("EI_CorruptSWFDataError"), std::string::npos) << err;

  for (int i = 0; i < kChildren; ++i) {
    SCOPED_TRACE(cases[i].name);
    const int left = ColumnLeft(i);
    EXPECT_NE(err.find("TRACE: child " + std::to_string(i) + " shown\n"), std::string::npos) << err;
    EXPECT_TRUE(SquareIs(shown, left, kGoodTop, rgb565::kGreen)) << "the good bitmap is drawn";
    // The bad bitmap's square shows exactly what the fill of no bitmap
    // shows: none of its own pixels.
    int differ = 0;
    for (int y = 2; y < kSide - 2; ++y)
      for (int x = 2; x < kSide - 2; ++x)
        if (PixelAt(shown, left + x, kBadTop + y) != PixelAt(shown, left + x, kNoneTop + y)) ++differ;
    EXPECT_EQ(differ, 0) << "pixels of the bad bitmap's square unlike the fill of no bitmap";
    EXPECT_FALSE(SquareIs(shown, left, kBadTop, rgb565::kGreen));
    EXPECT_FALSE(SquareIs(shown, left, kBadTop, rgb565::kBlue));
  }
  // Each was reported as bad image data, not as a corrupt movie.
  EXPECT_NE(err.find("(EI_BadImageDataError)"), std::string::npos) << err;
}

}  // namespace
