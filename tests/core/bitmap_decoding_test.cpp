// Bitmap characters decoded on first use by the real player: JPEG tables
// and the three JPEG tags, alpha planes, lossless bitmaps, host pictures,
// purges, and the errors bad data reports. Movies come from the SWF
// builder, JPEG files from ImageMagick and cjpeg.
#include "player/core/bitmaps/bitmap_decoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/display/character_entry.h"
#include "player/display/raster_bitmap.h"
#include "player/runtime/inflate_stream.h"
#include "tests/core/error_recording_player.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/media/jpeg_decoder_support.h"
#include "tests/support/swf_builder.h"
#include "tests/support/test_allocator.h"

namespace {

using movietest::MoviePlayerTest;
using swftest::Bytes;


// Checks how bitmap characters turn into pixels, from the JPEG byte repairs up to whole movies.
// The fixture's path is the same in each movie test: build tags, Play them so that the definitions
// are read, then ask for pixels, which is when most decoding and its errors happen. The recording
// player keeps the error codes, so a test can tell a bitmap that quietly has no pixels from one
// reported as bad. Broken bitmap data costs that bitmap its pixels, whereas a broken first
// JPEGTables stops the player.
Bytes Jpeg(int w, int h, const std::string& options = "-quality 85") {
  return jpegadapt::MakeImage(w, h, options);
}

// A solid JPEG of one colour.
Bytes SolidJpeg(const std::string& color, int w, int h) {
  // Stays empty if the file can't be made, which callers may check before building a movie.
  // Quality 100 keeps the decoded colour near the one asked for.
  Bytes bytes;
  jpegtest::MakeJpeg("solid_" + std::to_string(w) + "_" + std::to_string(h) + ".jpg",
                     "-size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + color,
                     "-quality 100", &bytes);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Movie tests run on a recording player. A test that loops over cases calls Fresh for each, which
// replaces the player and with it the list of errors and any stopped state.
class BitmapDecoding : public MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    Fresh();
  }
  // A new player for the next case (a fatal error stops one).
  void Fresh() { recorder = UsePlayer<ErrorRecordingPlayer>(); }
  // Level 0 plays the movie's first frame: its definitions are read.
  void Play(swftest::Movie& movie) {
    movie.ShowFrame();
    Open(movie);
    Step();
  }
  CharacterEntry* Entry(uint16_t id) { return level0().dictionary.Find(id); }
  // Null means that the id isn't in the dictionary or that decoding gave no record. A record may
  // also come back without pixels, so callers check both.
  RasterBitmap* Decode(uint16_t id) {
    CharacterEntry* e = Entry(id);
    return e ? player().DecodeBitmap(e, id) : nullptr;
  }
  // The pixels as bytes, or nothing when there are none.
  std::vector<uint8_t> Pixels(uint16_t id) {
    RasterBitmap* bm = Decode(id);
    if (!bm || !bm->pixels) return {};
    // Whole rows are copied, padding included, so a 40 x 30 picture at 16 bits gives 80 * 30
    // bytes.
    const size_t bytes = static_cast<size_t>(bm->row_bytes) * static_cast<size_t>(bm->height);
    return std::vector<uint8_t>(bm->pixels, bm->pixels + bytes);
  }
  uint32_t Pixel32(uint16_t id, int x, int y) {
    RasterBitmap* bm = Decode(id);
    // A recognisable word for "no pixels", which differs from each value the tests expect.
    if (!bm || !bm->pixels) return 0xDEADBEEF;
    uint32_t v;
    // Copied out rather than read through a cast, as the byte pointer carries no promise of
    // alignment.
    memcpy(&v, bm->pixels + static_cast<size_t>(y) * bm->row_bytes + 4 * x, 4);
    return v;
  }
  // Points at the current player and is set again by Fresh, so a copy of it goes stale there.
  ErrorRecordingPlayer* recorder = nullptr;
};

// ---- JPEG data ----

TEST(FixJpegHeader, StrayMarkersBecomeFillOrGo) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes want;
  };
  // A leading end and start pair is cut off by moving the data pointer. A pair further in is
  // overwritten with 0xFF, which JPEG allows as fill before a marker, so the length stays the
  // same.
  const Case cases[] = {
      {"stray end of image dropped", {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xDB, 1, 2},
       {0xFF, 0xD8, 0xFF, 0xDB, 1, 2}},
      {"embedded pair becomes fill",
       {0xFF, 0xD8, 0xFF, 0xDB, 7, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xC0, 0},
       {0xFF, 0xD8, 0xFF, 0xDB, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0}},
      {"search stops at start of scan",
       {0xFF, 0xD8, 0xFF, 0xDA, 0, 0xFF, 0xD9, 0xFF, 0xD8, 1},
       {0xFF, 0xD8, 0xFF, 0xDA, 0, 0xFF, 0xD9, 0xFF, 0xD8, 1}},
      {"end of image without fill after it stays", {0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0xD8},
       {0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0xD8}},
      {"only the first pair", {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD8, 0},
       {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD9, 0xFF, 0xD8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The repair edits the bytes in place and may move the pointer, so it works on a copy and the
    // result is read through data and length.
    Bytes copy = c.in;
    uint8_t* data = copy.data();
    int32_t length = static_cast<int32_t>(copy.size());
    EXPECT_TRUE(FixJpegHeader(&data, &length));
    EXPECT_EQ(Bytes(data, data + length), c.want);
  }
}

TEST(MergeJpegTables, DropsTheInnerMarkersAndNeedsBothParts) {
  TestAllocator heap;
  const Bytes tables = {0xFF, 0xD8, 0xFF, 0xDB, 9, 0xFF, 0xD9};
  const Bytes image = {0xFF, 0xD8, 0xFF, 0xC0, 5};
  uint8_t* out = nullptr;
  int32_t length = 0;
  // The end marker of the tables and the start marker of the image go, so 7 + 5 bytes become 8.
  // The caller owns the buffer and frees it with operator delete.
  ASSERT_TRUE(MergeJpegTables(&heap, tables.data(), 7, image.data(), 5, &out, &length));
  EXPECT_EQ(Bytes(out, out + length), (Bytes{0xFF, 0xD8, 0xFF, 0xDB, 9, 0xFF, 0xC0, 5}));
  ::operator delete(out);
  // Null tables or an empty image make the merge fail, and the zero count below shows that nothing
  // is left on the heap.
  EXPECT_FALSE(MergeJpegTables(&heap, nullptr, 7, image.data(), 5, &out, &length));
  EXPECT_FALSE(MergeJpegTables(&heap, tables.data(), 7, image.data(), 0, &out, &length));
  EXPECT_EQ(heap.live, 0);
}

TEST_F(BitmapDecoding, Jpeg2WithAStrayEndOfImageDecodesAsWithout) {
  const Bytes jpeg = Jpeg(40, 30);
  ASSERT_FALSE(jpeg.empty());
  swftest::Movie movie(8);
  movie.DefineBitsJPEG2(1, jpeg);
  // The same JPEG behind a stray end and start pair, the case that the header repair cuts off.
  movie.DefineBitsJPEG2(2, Concat({{0xFF, 0xD9, 0xFF, 0xD8}, jpeg}));
  Play(movie);
  const std::vector<uint8_t> plain = Pixels(1);
  // Two bytes a pixel: 40 * 2 = 80 bytes a row.
  ASSERT_EQ(plain.size(), static_cast<size_t>(80 * 30));
  EXPECT_EQ(Pixels(2), plain);
  EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(BitmapDecoding, TablesThenImageInOneJpeg2DecodeAsTheWholeFile) {
  Bytes tables, image;
  const Bytes file = jpegadapt::MakeWithCjpeg("logo:", 24, 16, "split_one");
  ASSERT_TRUE(jpegadapt::SplitTables(file, &tables, &image));
  swftest::Movie movie(8);
  movie.DefineBitsJPEG2(1, file);
  // Joined like this, the end marker of the tables and the start marker of the image sit in the
  // middle of the data, where the repair turns them into fill.
  movie.DefineBitsJPEG2(2, Concat({tables, image}));
  Play(movie);
  const std::vector<uint8_t> whole = Pixels(1);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(Pixels(2), whole);
}

TEST_F(BitmapDecoding, TwoDefineBitsShareTheTablesAndDecodeLikeJpeg2) {
  const Bytes a = jpegadapt::MakeWithCjpeg("logo:", 32, 24, "shared_a");
  const Bytes b = jpegadapt::MakeWithCjpeg("rose:", 20, 28, "shared_b");
  Bytes tables_a, image_a, tables_b, image_b;
  ASSERT_TRUE(jpegadapt::SplitTables(a, &tables_a, &image_a));
  ASSERT_TRUE(jpegadapt::SplitTables(b, &tables_b, &image_b));
  // The movie has one set of tables for both images, so the comparison holds only if the two files
  // agree on them.
  ASSERT_EQ(tables_a, tables_b) << "cjpeg writes the same tables for one quality";
  swftest::Movie movie(8);
  movie.JPEGTables(tables_a);
  // A later JPEGTables tag does not count, even a broken one.
  movie.JPEGTables({0x01, 0x02, 0x03});
  movie.DefineBits(1, image_a);
  movie.DefineBits(2, image_b);
  movie.DefineBitsJPEG2(3, a);
  movie.DefineBitsJPEG2(4, b);
  Play(movie);
  const std::vector<uint8_t> first = Pixels(1);
  ASSERT_FALSE(first.empty());
  // The DefineBitsJPEG2 copies carry their own tables, so equal pixels mean that the shared ones
  // were merged in correctly.
  EXPECT_EQ(first, Pixels(3));
  EXPECT_EQ(Pixels(2), Pixels(4));
  // Purged pixels come back the same, decoded again with the tables.
  level0().PurgeBitmaps();
  // A purge drops the pixels but keeps the raster record, so the entry can still be followed.
  EXPECT_EQ(nullptr, Entry(1)->u.bitmap.raster->pixels);
  EXPECT_EQ(Pixels(1), first);
  EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(BitmapDecoding, DefineBitsWithoutTablesGivesNoPixelsAndNoReport) {
  const Bytes file = jpegadapt::MakeWithCjpeg("logo:", 16, 16, "no_tables");
  Bytes tables, image;
  ASSERT_TRUE(jpegadapt::SplitTables(file, &tables, &image));
  swftest::Movie movie(8);
  movie.DefineBits(1, image);
  Play(movie);
  EXPECT_TRUE(Pixels(1).empty());
  // Missing tables count as no picture rather than as bad data, so nothing is recorded.
  EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(BitmapDecoding, ABadFirstJpegTablesIsFatal) {
  swftest::Movie movie(8);
  movie.JPEGTables({0x01, 0x02, 0x03, 0x04});
  Play(movie);
  // The error is there after Play, before any bitmap is asked for: the tables are checked when
  // their tag is read.
  EXPECT_EQ(recorder->errors, std::vector<int>{EI_BadImageDataError});
  EXPECT_NE(0, player().stopping());
}

TEST_F(BitmapDecoding, Jpeg3AlphaLowersColoursToAlpha) {
  const Bytes jpeg = SolidJpeg("#C80A0A", 8, 4);
  ASSERT_FALSE(jpeg.empty());
  Bytes alpha(8 * 4, 100);
  alpha[0] = 0;  // the first pixel clear
  swftest::Movie movie(8);
  movie.DefineBitsJPEG3(1, jpeg, alpha);
  Play(movie);
  RasterBitmap* bm = Decode(1);
  ASSERT_NE(nullptr, bm);
  ASSERT_EQ(bm->format, kBitmap32);
  EXPECT_EQ(bm->transparent, 1);
  const uint32_t p = Pixel32(1, 3, 2);
  EXPECT_EQ(p >> 24, 100u);
  // Red 200 is cut to the alpha of 100 and not multiplied by it, which would give 78. Green and
  // blue, about 10, are already below the alpha and stay; the margin of 3 allows for JPEG loss.
  EXPECT_EQ((p >> 16) & 0xFF, 100u) << "red lowered to the alpha";
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 10, 3);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 10, 3);
  // With alpha 0 each colour is lowered to 0 as well, so the whole word is zero.
  EXPECT_EQ(Pixel32(1, 0, 0), 0u);
  EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(BitmapDecoding, Jpeg3WithABrokenAlphaPlaneReportsAndKeepsNoPixels) {
  const Bytes jpeg = SolidJpeg("#C80A0A", 8, 4);
  struct Case {
    const char* name;
    Bytes alpha;  // as stored
  };
  // The first plane can't be inflated at all. The second inflates well but yields 24 bytes where 8
  // x 4 pixels need 32.
  const Case cases[] = {
      {"not zlib data", {0x12, 0x34, 0x56, 0x78}},
      {"too short", swftest::Compress(Bytes(8 * 3, 50))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    swftest::Movie movie(8);
    movie.DefineBitsJPEG3Raw(1, static_cast<uint32_t>(jpeg.size()), jpeg, c.alpha);
    Play(movie);
    EXPECT_TRUE(Pixels(1).empty());
    EXPECT_EQ(recorder->errors, std::vector<int>{EI_BadImageDataError});
  }
}

// A bad bitmap leaves only itself without pixels: the player plays on.
TEST_F(BitmapDecoding, Jpeg3DataEndingPastTheTagLeavesOnlyThatBitmapWithoutPixels) {
  const Bytes jpeg = SolidJpeg("#C80A0A", 8, 4);
  swftest::Movie movie(8);
  // The second argument is the JPEG length the tag claims, here far past the tag's real end.
  movie.DefineBitsJPEG3Raw(1, 0x7FFFFFF0, jpeg, {});
  movie.DefineBitsJPEG3(2, jpeg, Bytes(8 * 4, 100));
  Play(movie);
  EXPECT_TRUE(Pixels(1).empty());
  EXPECT_EQ(recorder->errors, std::vector<int>{EI_BadImageDataError});
  EXPECT_EQ(0, player().stopping());
  // Asked for after the failure, which shows that the player still decodes.
  EXPECT_FALSE(Pixels(2).empty()) << "the good bitmap of the movie decodes";
}

// ---- Lossless ----

// Each leaves only its bitmap without pixels, reported as bad image data:
// the player plays on.
TEST_F(BitmapDecoding, LosslessHeadersThatNoBitmapHasLeaveOnlyThatBitmapWithoutPixels) {
  struct Case {
    const char* name;
    uint8_t format;
    uint16_t width, height;
  };
  // Sizes are read as signed 16-bit numbers where the case says negative: 0x8000 is -32768. A zero
  // side is refused in the colour-mapped format as well.
  const Case cases[] = {
      {"format 6", 6, 4, 4},
      {"width 0", 5, 0, 4},
      {"height 0", 5, 4, 0},
      {"negative height", 5, 4, 0x8000},
      {"1 x 65535", 5, 1, 65535},
      {"wider than a bitmap", 5, 0x9000, 1},
      {"format 3 at 0 x 65535", 3, 0, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    swftest::Movie movie(8);
    // The 64 bytes would be enough for 4 x 4 pixels at four bytes each, so the format 6 case
    // doesn't fail for want of data.
    movie.DefineBitsLossless(1, c.format, c.width, c.height, {}, Bytes(64, 0));
    Play(movie);
    EXPECT_TRUE(Pixels(1).empty());
    EXPECT_EQ(recorder->errors, std::vector<int>{EI_BadImageDataError});
    EXPECT_EQ(0, player().stopping());
  }
}

TEST_F(BitmapDecoding, ColourMappedBitmapsReadCountPlusOneEntries) {
  std::vector<swftest::RGBA> colors(256);
  for (int i = 0; i < 256; ++i) {
    colors[static_cast<size_t>(i)] = swftest::RGBA(static_cast<uint8_t>(i), 7, 9, 255);
  }
  // 3 x 2 pixels, rows padded to 4 bytes.
  const Bytes pixels = {255, 1, 2, 0, 3, 4, 254, 0};
  swftest::Movie movie(8);
  // The tag stores the number of colours less one, so 256 entries are written as 255 and the
  // decoder has to add the one back.
  movie.DefineBitsLossless(1, 3, 3, 2, colors, pixels);
  Play(movie);
  RasterBitmap* bm = Decode(1);
  ASSERT_NE(nullptr, bm);
  ASSERT_NE(nullptr, bm->pixels);
  EXPECT_EQ(bm->format, kBitmapPal8);
  // Slot 0 holds the number of colours, which moves colour i to slot 1 + i.
  EXPECT_EQ(bm->palette[0], 256u);
  EXPECT_EQ(bm->palette[1 + 255], 0xFFFF0709u);
  EXPECT_EQ(bm->pixels[0], 255);
  // Row 1 starts at byte 4 because of the padding, and its third pixel is 254.
  EXPECT_EQ(bm->pixels[4 + 2], 254);
  EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(BitmapDecoding, TrueColourBitmapsTakeTheDisplaysOrder) {
  // Tag 20 format 5: reserved, red, green, blue; tag 36: alpha first.
  const Bytes rgb = {0, 10, 20, 30, 0, 200, 100, 50};
  const Bytes argb = {128, 100, 50, 25, 0, 0, 0, 0};
  // Format 4: 0RRRRRGG GGGBBBBB, big-endian, rows padded to 4 bytes.
  const Bytes pix15 = {0x7C, 0x00, 0x03, 0xE0};
  swftest::Movie movie(8);
  movie.DefineBitsLossless(1, 5, 2, 1, {}, rgb);
  movie.DefineBitsLossless2(2, 5, 2, 1, {}, argb);
  movie.DefineBitsLossless(3, 4, 2, 1, {}, pix15);
  Play(movie);
  // The reserved byte is 0 in the tag but comes out as 0xFF, so a bitmap without alpha is opaque.
  EXPECT_EQ(Pixel32(1, 0, 0), 0xFF0A141Eu);
  EXPECT_EQ(Pixel32(1, 1, 0), 0xFFC86432u);
  // These colours are already premultiplied and pass through unchanged: 128, 100, 50, 25 is
  // 0x80643219.
  EXPECT_EQ(Pixel32(2, 0, 0), 0x80643219u);
  EXPECT_EQ(Pixel32(2, 1, 0), 0u);
  EXPECT_EQ(Decode(2)->transparent, 1);
  EXPECT_EQ(Decode(1)->transparent, 0);
  RasterBitmap* bm = Decode(3);
  ASSERT_NE(nullptr, bm);
  ASSERT_NE(nullptr, bm->pixels);
  uint16_t px[2];
  memcpy(px, bm->pixels, 4);
  EXPECT_EQ(px[0], 0xF800) << "full red";
  // Green grows from five bits to six: the full value 31 becomes 63, so 0x03E0 turns into 0x07E0
  // with no gap in the lowest bit.
  EXPECT_EQ(px[1], 0x07E0) << "full green";
  EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(BitmapDecoding, LosslessDataEndingEarlyReportsBadData) {
  swftest::Movie movie(8);
  // Three bytes a pixel give 48 bytes where format 5 needs 4 * 4 * 4 = 64, so the data ends after
  // the third row.
  movie.DefineBitsLossless(1, 5, 4, 4, {}, Bytes(4 * 4 * 3, 9));
  Play(movie);
  EXPECT_TRUE(Pixels(1).empty());
  EXPECT_EQ(recorder->errors, std::vector<int>{EI_BadImageDataError});
}

TEST(InflateBitmapRows, OneRunWhenThePaddedRowIsTheStrideElseRowByRow) {
  struct Case {
    const char* name;
    int32_t stride, row, padded;
    bool ok;
  };
  // Row is the bytes wanted, padded the bytes a row takes in the stream, and stride the step in
  // the output. Up to 8 bytes of padding are skipped: 12 - 4 = 8 passes, 13 - 4 = 9 is refused.
  const Case cases[] = {
      {"one run", 8, 7, 8, true},
      {"row by row", 12, 7, 8, true},
      {"padding of 8", 16, 4, 12, true},
      {"padding above 8", 16, 4, 13, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t rows = 3;
    Bytes source;
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < c.padded; ++x) {
        // Padding is 0xEE and the wanted bytes run to 26 at most, so padding taken for pixels
        // would show up.
        source.push_back(static_cast<uint8_t>(x < c.row ? 10 * y + x : 0xEE));
      }
    }
    const Bytes packed = swftest::Compress(source);
    InflateStream stream;
    ASSERT_TRUE(stream.Init());
    stream.SetInput(packed.data());
    stream.SetInputLength(static_cast<uint32_t>(packed.size()));
    // The starting value 0x11 is 17, which no wanted byte has (rows hold 0 to 6, 10 to 16 and 20
    // to 26), so a byte left unwritten is noticed.
    std::vector<uint8_t> out(static_cast<size_t>(c.stride * rows), 0x11);
    EXPECT_EQ(InflateBitmapRows(&stream, out.data(), c.stride, c.row, c.padded, rows), c.ok);
    // A refused layout says nothing about what the output holds, so it isn't compared.
    if (!c.ok) continue;
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < c.row; ++x) {
        EXPECT_EQ(out[static_cast<size_t>(y * c.stride + x)], 10 * y + x);
      }
    }
  }
}

// ---- Host pictures (tag 199) ----

Bytes HostPicture(uint16_t id, uint16_t w, uint16_t h, bool alpha, int32_t pixel_bytes) {
  swftest::Writer body;
  body.U16(id).U8(alpha ? 1 : 0).U16(w).U16(h).U8(1).U8(0);
  // Each pixel byte holds its own offset, modulo 256, so a test can tell where in the data a
  // pointer points.
  for (int32_t i = 0; i < pixel_bytes; ++i) body.U8(static_cast<uint32_t>(i));
  return body.Take();
}

TEST_F(BitmapDecoding, HostPicturesUseTheirPixelsInPlaceWhenTheyFitTheTag) {
  swftest::Movie movie(8);
  // Three 16-bit pixels take 6 bytes, rounded up to 8 a row, so two rows fit exactly.
  movie.Tag(199, HostPicture(1, 3, 2, false, 8 * 2));
  // Three 32-bit pixels take 12 bytes a row and two rows 24; the tag is one byte short.
  movie.Tag(199, HostPicture(2, 3, 2, true, 12 * 2 - 1));
  Play(movie);
  RasterBitmap* bm = Decode(1);
  ASSERT_NE(nullptr, bm);
  EXPECT_EQ(bm->format, kBitmap565);
  EXPECT_EQ(bm->smoothing, 1);
  ASSERT_NE(nullptr, bm->render_view);
  // Byte 9 is the second byte of the second row, so the view starts at the first pixel byte and
  // not at the tag's header.
  EXPECT_EQ(bm->render_view[9], 9);
  EXPECT_TRUE(recorder->errors.empty());
  RasterBitmap* cut = Decode(2);
  ASSERT_NE(nullptr, cut);
  // The record is still made for a picture that doesn't fit, but it holds no pixels.
  EXPECT_FALSE(cut->HasPixels());
  EXPECT_EQ(recorder->errors, std::vector<int>{EI_BadImageDataError});
  EXPECT_EQ(0, player().stopping());
}

}  // namespace
