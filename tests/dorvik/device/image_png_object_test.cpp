// The PNG image object: files made by ImageMagick (gamma chunks put in by
// the test) decoded through libpng into the stand-in's buffer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>

#include "dorvik/device/image_png_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "tests/dorvik/device/image_test.h"

namespace {

using namespace imagetest;

// Each of the high bytes is widened to 32 unsigned bits before its shift. As a plain int, a first
// byte of 0x80 or more would be shifted into the sign bit. Bytes 00 00 00 0D give 13.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The reverse of Be32. It writes four bytes in place and does not grow the buffer, so the caller
// must have room for them at p.
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Where a chunk lies in the file. length counts the data alone: with the length word, the type and
// the CRC the chunk takes 12 + length bytes.
struct Chunk {
  size_t offset;  // of the length word
  std::string type;
  uint32_t length;
};

std::vector<Chunk> Chunks(const std::vector<uint8_t>& b) {
  std::vector<Chunk> out;
  // The first chunk follows the 8-byte PNG signature. The test for 12 more bytes keeps the reads
  // of length and type inside the buffer. A chunk whose data is cut short can still be listed, so
  // callers must not take its data for present.
  for (size_t p = 8; p + 12 <= b.size();) {
    const uint32_t n = Be32(&b[p]);
    out.push_back({p, std::string(b.begin() + p + 4, b.begin() + p + 8), n});
    // n is widened first, since a length near the 32-bit limit would wrap when 12 is added and
    // send the walk backwards. For IHDR the step is 8 + 12 + 13 = 33, the place where WithChunk
    // inserts.
    p += 12 + size_t{n};
  }
  return out;
}

// Goes by the chunk list and not by a search of the bytes, so the same four letters inside
// compressed data do not count.
bool Has(const std::vector<uint8_t>& b, const std::string& type) {
  for (const Chunk& c : Chunks(b))
    if (c.type == type) return true;
  return false;
}

// Writes the chunk's CRC again after its data changed.
void FixCrc(std::vector<uint8_t>* b, const Chunk& c) {
  uint8_t* p = &(*b)[c.offset];
  // A PNG's CRC covers the type and the data but not the length word, hence the start at p + 4 and
  // the length + 4. For IHDR at offset 8 that is 17 bytes from offset 12, with the result stored
  // at offset 29.
  PutBe32(p + 8 + c.length, static_cast<uint32_t>(crc32(0, p + 4, c.length + 4)));
}

// A chunk put right after IHDR.
std::vector<uint8_t> WithChunk(const std::vector<uint8_t>& in, const char* type,
                               const std::vector<uint8_t>& data) {
  // Four bytes each for length, type and CRC, around the data.
  std::vector<uint8_t> chunk(12 + data.size());
  PutBe32(&chunk[0], static_cast<uint32_t>(data.size()));
  // Copies the four letters without the literal's NUL, so type must have at least four characters.
  memcpy(&chunk[4], type, 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  PutBe32(&chunk[8 + data.size()], static_cast<uint32_t>(crc32(0, &chunk[4], data.size() + 4)));
  std::vector<uint8_t> out = in;
  // 33 is 8 bytes of signature plus 25 of IHDR. As the place is fixed, a second call puts its
  // chunk in front of the one added before.
  out.insert(out.begin() + 33, chunk.begin(), chunk.end());
  return out;
}

// The data of a gAMA chunk, which keeps the gamma times 100000 as a big-endian number: 45455
// stands for 0.45455 and is written as 00 00 B1 8F.
std::vector<uint8_t> Gama(uint32_t gamma_times_100000) {
  std::vector<uint8_t> d(4);
  PutBe32(d.data(), gamma_times_100000);
  return d;
}

class ImagePngTest : public ImageSendTest {
 protected:
  void TearDown() override {
    // The display gamma belongs to the class and not to an object, so a value set by one test
    // would change the pixels of the next. TheDisplayGammaIsKeptInThousandths also expects 2.2 at
    // its start.
    ImagePNGObject::SetDisplayGamma(2.2);
    ImageSendTest::TearDown();
  }
  ImageObject* Send(const std::vector<uint8_t>& bytes, int format, int state,
                    DorvikMem* heap = nullptr) {
    return ImageSendTest::Send(bytes, ImageObject::kPNG, format, state, heap);
  }
};

TEST_F(ImagePngTest, APaletteWithoutTransparencyIsOneChannelAndAsksForRGB565) {
  const Pixels p = Pattern(20, 12, 3, 6);
  const std::vector<uint8_t> png = Make(p, "-alpha off", "PNG8:palette.png");
  // These two checks are on the test's input: they make sure the encoder really wrote a palette
  // and no transparency, without which the expectations below would be about another kind of file.
  ASSERT_TRUE(Has(png, "PLTE"));
  ASSERT_FALSE(Has(png, "tRNS"));
  ImageObject* o = Send(png, -1, ImageObject::kSent);
  EXPECT_EQ(o->GetChannels(), 1);
  EXPECT_EQ(o->GetBitDepth(), 8);
  EXPECT_EQ(engine_.calls[0].has_alpha, 0);
  EXPECT_EQ(engine_.destination().format, kImageRGB565) << "the engine's choice";
  EXPECT_EQ(Mismatches(engine_, 20, 12, [&](int x, int y, uint32_t* c) { Colour(p, x, y, c); }), 0);
  EXPECT_TRUE(engine_.OutsideUntouched());
  const std::string log = Log();
  EXPECT_NE(log.find("ImagePNGObject::Open() w=20 h=12 channels=1 bitdepth=8 ctype=3 (pal) "
                     "interlace=0 comp=0 filt=0\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ImagePNGObject::Open() got 6 palette entries\n"), std::string::npos);
  EXPECT_NE(log.find("ImagePNGObject::RenderRGB565() - Displaying rows from 0 to 11 inclusive\n"),
            std::string::npos);
  delete o;
}

TEST_F(ImagePngTest, APaletteWithTrnsBecomesFourChannelsAndAsksForARGB) {
  // Three colours, the second one fully transparent.
  Pixels p = Pattern(18, 10, 4, 3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 18; ++x) {
      // p is not const itself, so writing through the cast pointer is allowed.
      uint8_t* s = const_cast<uint8_t*>(p.at(x, y));
      // The second colour is known by its red value, (53 + 17) & 0xFF = 70. Its pixels get alpha 0
      // and the others 255.
      s[3] = s[0] == ((1 * 53 + 17) & 0xFF) ? 0 : 255;
    }
  const std::vector<uint8_t> png = Make(p, "", "PNG8:trns.png");
  ASSERT_TRUE(Has(png, "PLTE"));
  ASSERT_TRUE(Has(png, "tRNS"));
  ImageObject* o = Send(png, -1, ImageObject::kSent);
  EXPECT_EQ(o->GetChannels(), 4);
  EXPECT_EQ(engine_.calls[0].has_alpha, 1);
  EXPECT_EQ(engine_.destination().format, kImageARGB8888);
  // Counted by hand and not with Mismatches, because a clear pixel is compared by its alpha alone
  // and the others by their full value.
  int bad = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 18; ++x) {
      const uint8_t* s = p.at(x, y);
      const uint32_t got = engine_.PixelARGB(x, y);
      // A clear pixel's colour is whatever the file keeps for it.
      bad += s[3] == 0 ? (got >> 24) != 0 : got != WantARGB(s[0], s[1], s[2], 255);
    }
  EXPECT_EQ(bad, 0);
  EXPECT_NE(Log().find("ImagePNGObject::Open() - channel count changed from 1 to 4\n"),
            std::string::npos);
  delete o;
}

TEST_F(ImagePngTest, SixteenBitRgbaIsReducedToEightBits) {
  const Pixels p = Pattern(16, 10, 4, 0);
  const std::vector<uint8_t> png = Make(p, "-depth 16", "PNG64:rgba16.png");
  // Byte 24 of the file is IHDR's bit depth: 8 of signature, 4 of length, 4 of type, then 4 each
  // of width and height.
  ASSERT_EQ(png[24], 16) << "bit depth";
  ImageObject* o = Send(png, -1, ImageObject::kSent);
  // The object goes on reporting the file's depth, although the pixels reach the renderer with 8
  // bits.
  EXPECT_EQ(o->GetBitDepth(), 16);
  EXPECT_EQ(o->GetChannels(), 4);
  EXPECT_EQ(engine_.destination().format, kImageARGB8888);
  // The source samples had 8 bits before they were written as 16, so the reduction has to give the
  // same values back.
  EXPECT_EQ(Mismatches(engine_, 16, 10, [&](int x, int y, uint32_t* c) { Colour(p, x, y, c); }), 0);
  delete o;
}

TEST_F(ImagePngTest, GreyLowBitAndGreyAlphaReachTheRenderersAsRgb) {
  Pixels grey = Pattern(14, 9, 1, 0);
  Pixels four_levels = grey;
  // Maps a byte to one of 0, 85, 170 and 255, the levels that two bits of grey can hold: 100 / 64
  // = 1 gives 85, and 200 / 64 = 3 gives 255. Other values would be changed by the encoder and
  // fail the comparison.
  for (uint8_t& v : four_levels.bytes) v = static_cast<uint8_t>((v / 64) * 85);
  Pixels two_colours = Pattern(14, 9, 3, 2);
  Pixels grey_alpha = Pattern(14, 9, 4, 0);
  for (size_t i = 0; i < grey_alpha.bytes.size(); i += 4)
    grey_alpha.bytes[i + 1] = grey_alpha.bytes[i + 2] = grey_alpha.bytes[i];
  Pixels grey_alpha_expected = grey_alpha;
  struct Case {
    const char* name;
    const Pixels* pixels;
    std::string options, out;
    int color_type, bit_depth, alpha;
  } cases[] = {
      {"grey", &grey, "-define png:color-type=0", "PNG:grey.png", 0, 8, 0},
      {"grey 2-bit", &four_levels, "-define png:color-type=0 -define png:bit-depth=2",
       "PNG:grey2.png", 0, 2, 0},
      {"palette 1-bit", &two_colours, "-alpha off -define png:bit-depth=1", "PNG8:pal1.png", 3, 1,
       0},
      {"grey with alpha", &grey_alpha, "-define png:color-type=4", "PNG:greya.png", 4, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> png = Make(*c.pixels, c.options, c.out);
    ASSERT_GT(png.size(), 26u);
    // IHDR's colour type is byte 25, right after the bit depth. A file of another kind would test
    // a path other than the one the row names.
    ASSERT_EQ(png[25], c.color_type);
    ASSERT_EQ(png[24], c.bit_depth);
    for (int format : {kImageRGB565, kImageARGB8888}) {
      ImageObject* o = Send(png, format, ImageObject::kSent);
      // Send empties the record of calls first, so entry 0 is this picture's own request.
      EXPECT_EQ(engine_.calls[0].has_alpha, c.alpha);
      const Pixels& p = *c.pixels;
      EXPECT_EQ(Mismatches(engine_, 14, 9,
                           [&](int x, int y, uint32_t* rgb) {
                             Colour(p, x, y, rgb);
                             if (p.channels == 4) rgb[3] = p.at(x, y)[3];
                           }),
                0)
          << format;
      EXPECT_TRUE(engine_.OutsideUntouched());
      delete o;
    }
  }
}

TEST_F(ImagePngTest, GammaIsCorrectedForTheDisplayGamma) {
  const Pixels p = Pattern(32, 8, 3, 0);
  const std::vector<uint8_t> bare = Make(p, "-define png:exclude-chunks=all", "PNG24:gamma.png");
  ASSERT_FALSE(Has(bare, "gAMA"));
  const std::vector<uint8_t> gama45 = WithChunk(bare, "gAMA", Gama(45455));
  const std::vector<uint8_t> gama100 = WithChunk(bare, "gAMA", Gama(100000));
  // sRGB is inserted at the same place and so comes before gAMA. The row that uses it expects
  // 0.45455 and not 1.0, which means that sRGB decides.
  const std::vector<uint8_t> srgb_over_gama100 = WithChunk(gama100, "sRGB", {0});
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    double display;
    // The exponent is 1 / (file gamma * display gamma). 0.45455 * 2.2 is about 1 and leaves the
    // picture alone, while 0.45455 with display 1.0 gives about 2.2. The last row shows that a
    // file without a gamma chunk is taken as 0.45455.
    double exponent;  // output = 255 (input / 255) ^ exponent
  } cases[] = {
      {"gAMA 0.45455, display 2.2", &gama45, 2.2, 1.0},
      {"gAMA 0.45455, display 1.0", &gama45, 1.0, 1 / 0.45455},
      {"gAMA 1.0, display 2.2", &gama100, 2.2, 1 / 2.2},
      {"sRGB before gAMA 1.0, display 1.0", &srgb_over_gama100, 1.0, 1 / 0.45455},
      {"no gamma chunk, display 1.0", &bare, 1.0, 1 / 0.45455},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePNGObject::SetDisplayGamma(c.display);
    ImageObject* o = Send(*c.bytes, kImageARGB8888, ImageObject::kSent);
    int worst = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint32_t got = engine_.PixelARGB(x, y);
        for (int k = 0; k < 3; ++k) {
          // Worked out in floating point from the source sample: 128 with exponent 2.2 gives about
          // 56, and with 1 / 2.2 about 186.
          const double want = 255.0 * std::pow(p.at(x, y)[k] / 255.0, c.exponent);
          // k runs over red, green and blue, with shifts of 16, 8 and 0.
          const int g = static_cast<int>((got >> (16 - 8 * k)) & 0xFF);
          // Adding 0.5 rounds the difference to the nearest whole number, so the limit of 1 below
          // admits errors of less than 1.5.
          worst = std::max(worst, static_cast<int>(std::fabs(g - want) + 0.5));
        }
      }
    EXPECT_LE(worst, 1);
    delete o;
  }
}

TEST_F(ImagePngTest, TheDisplayGammaIsKeptInThousandths) {
  EXPECT_DOUBLE_EQ(ImagePNGObject::DisplayGamma(), 2.2);
  ImagePNGObject::SetDisplayGamma(1.8079);
  // Cut and not rounded: 1.8079 is 1807.9 thousandths and becomes 1.807, where rounding would give
  // 1.808.
  EXPECT_DOUBLE_EQ(ImagePNGObject::DisplayGamma(), 1.807);
  // 0.0004 is positive but comes to zero thousandths, so it is refused like 0. A refused value
  // leaves the earlier 1.807 in force.
  for (double refused : {0.0, -1.0, 0.0004, double{NAN}, double{INFINITY}}) {
    ImagePNGObject::SetDisplayGamma(refused);
    EXPECT_DOUBLE_EQ(ImagePNGObject::DisplayGamma(), 1.807) << refused;
  }
}

TEST_F(ImagePngTest, AFileCutInsideIdatFailsOpenAndDrawsNothing) {
  const std::vector<uint8_t> png = Make(Pattern(40, 30, 3, 0), "", "PNG24:cut.png");
  size_t idat = 0, idat_length = 0;
  for (const Chunk& c : Chunks(png))
    if (c.type == "IDAT") {
      idat = c.offset;
      idat_length = c.length;
    }
  ASSERT_GT(idat_length, 20u);
  // Keeps the chunk's length word and type, hence the 8, and the first half of its data.
  const std::vector<uint8_t> cut(png.begin(), png.begin() + idat + 8 + idat_length / 2);
  ImageObject* o = Send(cut, -1, ImageObject::kFailed);
  // No buffer was asked for, so the image data is read before the request. A broken file cannot
  // leave half a picture in the engine.
  EXPECT_TRUE(engine_.calls.empty());
  const std::string log = Log();
  EXPECT_NE(log.find("ImagePNGObject: libpng error: "), std::string::npos);
  EXPECT_NE(log.find("ImagePNGObject::SendVorlaData() failed due to Open()\n"), std::string::npos);
  delete o;
  // Every cut, a flipped byte in each chunk: a picture or state 5; any cut
  // before the end of the image data, and a flipped header or image data,
  // fail. (Chunks after the image data are never read.)
  const size_t idat_end = idat + 8 + idat_length;
  // 16 bytes is the least from which detection takes a file for a PNG. Shorter parts would give an
  // object of another type.
  for (size_t n = 16; n < png.size(); n += 13) {
    std::vector<uint8_t> part(png.begin(), png.begin() + static_cast<long>(n));
    ImageObject* q = CreateLikeTheHost(part, 1, nullptr);
    q->SendVorlaData(engine_.handle());
    if (n < idat_end) {
      EXPECT_EQ(q->GetState(), ImageObject::kFailed) << n;
    }
    EXPECT_TRUE(q->GetState() == ImageObject::kFailed || q->GetState() == ImageObject::kSent);
    delete q;
  }
  for (const Chunk& c : Chunks(png)) {
    // IEND has no data, and the index below would hit its CRC instead.
    if (!c.length) continue;
    std::vector<uint8_t> flipped = png;
    // The XOR with a value other than zero is sure to change the byte, and the CRC is left as it
    // was, so the chunk no longer matches it.
    flipped[c.offset + 8 + c.length / 2] ^= 0x5A;
    ImageObject* q = CreateLikeTheHost(flipped, 1, nullptr);
    q->SendVorlaData(engine_.handle());
    if (c.type == "IHDR" || c.type == "IDAT") {
      EXPECT_EQ(q->GetState(), ImageObject::kFailed) << c.type;
    }
    delete q;
  }
}

TEST_F(ImagePngTest, PicturesLargerThanTheEnginesBitmapsAreRefused) {
  const std::vector<uint8_t> png = Make(Pattern(8, 8, 3, 0), "", "PNG24:size.png");
  const Chunk ihdr = Chunks(png)[0];
  for (uint32_t width : {32768u, 65535u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> b = png;
    PutBe32(&b[16], width);
    // The header's CRC is made right again. Otherwise the file would fail for its checksum, as the
    // flipped IHDR above does, and the size limit would not be tested.
    FixCrc(&b, ihdr);
    ImageObject* o = Send(b, -1, ImageObject::kFailed);
    EXPECT_TRUE(engine_.calls.empty());
    delete o;
  }
}

TEST_F(ImagePngTest, FailedAllocationsEndInState4Or5AndLeaveTheHeapEmpty) {
  const std::vector<uint8_t> png = Make(Pattern(300, 200, 3, 0), "", "PNG24:heap.png");
  std::vector<char> block(1 << 20);
  bool saw_rows = false, saw_library = false, saw_picture = false;
  // Gives 33 heap sizes from 4096 to 292096, each using the front of the same block. The picture's
  // rows alone take 300 * 200 * 3 = 180000 bytes, so small heaps must fail and large ones can
  // succeed.
  for (size_t size = 4096; size <= 300000; size += 9000) {
    SCOPED_TRACE(size);
    DorvikMem heap(size, block.data());
    heap.LinkPrivate();
    ImageObject* o = CreateLikeTheHost(png, 1, nullptr, &heap);
    // The smallest heaps may not even hold the object or its data, so a null result is accepted
    // here.
    if (o) {
      o->SendVorlaData(engine_.handle());
      const int state = o->GetState();
      const std::string log = Log();
      saw_library = saw_library || state == ImageObject::kFailed;
      saw_picture = saw_picture || state == ImageObject::kSent;
      if (state == ImageObject::kClosed) {
        EXPECT_NE(log.find("Failed to allocate row buffers\n"), std::string::npos) << log;
        saw_rows = saw_rows || log.find("Error: memory allocate failed for ") != std::string::npos;
      }
      delete o;
    }
    // Checked in each round, whichever step ran out of memory: a block left behind on a failure
    // path shows up here.
    EXPECT_EQ(HeapInUse(heap), 0u);
    heap.UnlinkPrivate();
  }
  // The three flags prove that the sweep met each kind of ending. Without them a change in memory
  // use could let one go untested unnoticed.
  EXPECT_TRUE(saw_rows);
  EXPECT_TRUE(saw_library);
  EXPECT_TRUE(saw_picture);
}


// The private heap walks its blocks in address order: rows taken a block
// each made a tall picture quadratic to open and to free.
TEST_F(ImagePngTest, ATallPictureTakesItsRowsInOneBlock) {
  const std::vector<uint8_t> picture = Make(Pattern(2, 16000, 3, 4), "", "PNG24:tall.png");
  std::vector<char> block(4 << 20);
  DorvikMem heap(block.size(), block.data());
  heap.LinkPrivate();
  ImageObject* o = Send(picture, kImageRGB565, ImageObject::kSent, &heap);
  ASSERT_NE(o, nullptr);
  // Read while the object is still alive. The picture has 16000 rows, so rows held in a block each
  // would go far beyond 32.
  EXPECT_LT(HeapInUse(heap), 32u);
  delete o;
  EXPECT_EQ(HeapInUse(heap), 0u);
  heap.UnlinkPrivate();
}

}  // namespace
