// The GIF image object: files made by ImageMagick (some edited in their
// headers for the cases ImageMagick does not write) decoded through giflib
// into the stand-in's buffer.
#include <gtest/gtest.h>

#include "dorvik/device/image_gif_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "tests/dorvik/device/image_test.h"

namespace {

using namespace imagetest;

// Where the parts of a GIF file lie.
struct GifLayout {
  size_t global_table = 0;   // offset, 0 for none
  size_t global_bytes = 0;
  // Stays 0 when the walk in Layout ends without meeting an image descriptor.
  size_t descriptor = 0;     // the first image descriptor's 0x2C
  int transparent = -1;      // from the first graphic-control extension
  int background = 0;
};

// Walks the file block by block: a 13-byte header, the optional global table, then extensions up
// to the first image descriptor. It reads bytes 10 and 11 without a length check, so callers pass
// whole files.
GifLayout Layout(const std::vector<uint8_t>& b) {
  GifLayout l;
  const uint8_t packed = b[10];
  l.background = b[11];
  size_t p = 13;
  if (packed & 0x80) {
    l.global_table = 13;
    // The low three bits n stand for 2 to the power n + 1 entries of three bytes: n = 1 gives 3 <<
    // 2 = 12 bytes, or four colours.
    l.global_bytes = 3u << ((packed & 7) + 1);
    p += l.global_bytes;
  }
  while (p < b.size()) {
    if (b[p] == 0x2C) {
      l.descriptor = p;
      break;
    }
    // Anything but an extension here, such as the trailer, ends the walk with descriptor still 0.
    if (b[p] != 0x21) break;
    const uint8_t label = b[p + 1];
    p += 2;
    // At this point p is on the block's size byte, so the flags are at p + 1, the two delay bytes
    // at p + 2 and the transparent index at p + 4. Bit 0 of the flags says whether that index
    // counts.
    if (label == 0xF9 && b[p] == 4 && (b[p + 1] & 1)) l.transparent = b[p + 4];
    while (p < b.size() && b[p] != 0) p += b[p] + 1u;
    // Steps over the zero byte that closes the sub-blocks, so that p is on the next block's
    // introducer.
    ++p;
  }
  return l;
}

// GIF stores 16-bit values low byte first: 40000 is 0x9C40 and is written as 0x40, 0x9C.
void Put16(std::vector<uint8_t>* b, size_t at, int v) {
  (*b)[at] = static_cast<uint8_t>(v & 0xFF);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The global table moved into the first image; with keep_global a white
// global table of the same size stays (so only the local one is right).
std::vector<uint8_t> GlobalToLocal(const std::vector<uint8_t>& in, bool keep_global) {
  const GifLayout l = Layout(in);
  std::vector<uint8_t> b = in;
  // Copied from the input, because b's own global table is whitened or erased below.
  const std::vector<uint8_t> table(in.begin() + l.global_table,
                                   in.begin() + l.global_table + l.global_bytes);
  const uint8_t bits = in[10] & 7;
  size_t descriptor = l.descriptor;
  // The descriptor's last byte keeps its interlace bit (0x40), gains the local-table bit (0x80)
  // and takes over the global table's size bits.
  b[descriptor + 9] = static_cast<uint8_t>((b[descriptor + 9] & 0x40) | 0x80 | bits);
  // A local table follows the ten-byte descriptor directly. The insertion comes before the erase
  // below because the descriptor's offset still counts the global table; the global table lies
  // earlier in the file, so its own offsets survive the insertion.
  b.insert(b.begin() + descriptor + 10, table.begin(), table.end());
  if (keep_global) {
    std::fill(b.begin() + l.global_table, b.begin() + l.global_table + l.global_bytes, 0xFF);
  } else {
    // Flag and bytes must go together: with the flag left on, the decoder would read the next
    // blocks as colours.
    b[10] &= 0x7F;
    b.erase(b.begin() + l.global_table, b.begin() + l.global_table + l.global_bytes);
  }
  return b;
}

class ImageGifTest : public ImageSendTest {
 protected:
  ImageObject* Send(const std::vector<uint8_t>& bytes, int format, int state,
                    DorvikMem* heap = nullptr) {
    return ImageSendTest::Send(bytes, ImageObject::kGIF, format, state, heap);
  }
};

TEST_F(ImageGifTest, PlainAndInterlacedFilesDrawEveryRowInPlace) {
  const Pixels p = Pattern(30, 21, 3, 6);
  const std::vector<uint8_t> plain = Make(p, "", "GIF:plain.gif");
  const std::vector<uint8_t> interlaced = Make(p, "-interlace GIF", "GIF:interlaced.gif");
  ASSERT_FALSE(plain.empty());
  ASSERT_TRUE(interlaced[Layout(interlaced).descriptor + 9] & 0x40) << "the interlace flag";
  // Both files must give the same picture. In an interlaced file of 21 rows the second stored row
  // is row 8, so a decoder that kept the stored order would fail the comparison.
  for (const std::vector<uint8_t>* f : {&plain, &interlaced}) {
    for (int format : {kImageRGB565, kImageARGB8888}) {
      ImageObject* o = Send(*f, format, ImageObject::kSent);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(engine_.width(), 30u);
      EXPECT_EQ(engine_.height(), 21u);
      EXPECT_EQ(Mismatches(engine_, 30, 21, [&](int x, int y, uint32_t* c) { Colour(p, x, y, c); }),
                0);
      EXPECT_TRUE(engine_.OutsideUntouched());
      // Comparing the whole list demands exactly one completion for a send, so both a missing and
      // a repeated one fail.
      EXPECT_EQ(engine_.completions, (std::vector<std::pair<int32_t, int32_t>>{{31, 0}}));
      delete o;
    }
  }
  const std::string log = Log();
  EXPECT_NE(log.find("ImageGIFObject::Open() Size = 30X21\n"), std::string::npos);
  EXPECT_NE(log.find("ImageGIFObject::Open() Image frame[0] at 0,0 30X21\n"), std::string::npos);
  // Six colours need a table of eight, since table sizes are powers of two.
  EXPECT_NE(log.find("Colormap size = 8\n"), std::string::npos) << log;
}

TEST_F(ImageGifTest, AnAnimatedFileDrawsItsFirstImageOnly) {
  const std::vector<uint8_t> anim =
      MakeFrom("-delay 10 -size 16x12 xc:red -size 16x12 xc:blue -size 16x12 xc:lime", "anim.gif");
  ASSERT_FALSE(anim.empty());
  ImageObject* o = Send(anim, kImageARGB8888, ImageObject::kSent);
  // The expected pixel is the same red everywhere; a blue or lime frame drawn over the first would
  // mismatch at every pixel.
  EXPECT_EQ(Mismatches(engine_, 16, 12,
                       [](int, int, uint32_t* c) {
                         c[0] = 255;
                         c[1] = c[2] = 0;
                         c[3] = 255;
                       }),
            0);
  EXPECT_NE(Log().find("ImageGIFObject::Open() skipping image frame 2 and remainder\n"),
            std::string::npos);
  delete o;
}

// A 10 × 6 picture of three colours placed at 7,5 on a 30 × 20 screen whose
// background is the table's unused fourth entry.
class SmallImageTest : public ImageGifTest {
 protected:
  void SetUp() override {
    ImageGifTest::SetUp();
    // Three colours are rounded up to a table of four, which leaves entry 3 free to act as the
    // background.
    small_ = Pattern(10, 6, 3, 3);
    gif_ = Make(small_, "-repage 30x20+7+5", "GIF:small.gif");
    ASSERT_FALSE(gif_.empty());
    const GifLayout l = Layout(gif_);
    ASSERT_EQ(l.global_bytes, 12u) << "four entries";
    // Byte 11 of the header is the background index. Entry 3 starts at byte 3 * 3 = 9 of the
    // table, where the next line reads its colour.
    gif_[11] = 3;
    background_ = {gif_[l.global_table + 9], gif_[l.global_table + 10], gif_[l.global_table + 11]};
    // Were the colours equal, background drawn over part of the picture could pass unnoticed.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_NE(std::vector<uint8_t>(small_.at(x, y), small_.at(x, y) + 3), background_)
            << "the background must differ from the picture";
  }
  // Checks the whole 30 × 20 screen: columns 7 to 16 and rows 5 to 10 hold the picture, so screen
  // pixel 7,5 is picture pixel 0,0, and the rest is opaque background.
  void Expect(int format) {
    EXPECT_EQ(engine_.width(), 30u);
    EXPECT_EQ(Mismatches(engine_, 30, 20,
                         [&](int x, int y, uint32_t* c) {
                           if (x >= 7 && x < 17 && y >= 5 && y < 11) {
                             Colour(small_, x - 7, y - 5, c);
                           } else {
                             for (int k = 0; k < 3; ++k) c[k] = background_[k];
                             c[3] = 255;
                           }
                         }),
              0)
        << format;
  }
  Pixels small_;
  std::vector<uint8_t> gif_;
  std::vector<uint8_t> background_;
};

TEST_F(SmallImageTest, TheBackgroundColourSurroundsASmallerImage) {
  for (int format : {kImageRGB565, kImageARGB8888}) {
    ImageObject* o = Send(gif_, format, ImageObject::kSent);
    Expect(format);
    auto* g = static_cast<ImageGIFObject*>(o);
    // These are the sizes of the image itself, while the engine's buffer has the size of the
    // screen.
    EXPECT_EQ(g->imageWidth(), 10);
    EXPECT_EQ(g->imageHeight(), 6);
    EXPECT_EQ(g->backgroundIndex(), 3);
    delete o;
  }
  EXPECT_NE(Log().find("Image frame[0] at 5,7 10X6\n"), std::string::npos) << "top, then left";
}

TEST_F(SmallImageTest, ALocalColourTableServesImageAndBackground) {
  // Without the global table the background can only come from the local one. With the white table
  // kept, a lookup in the wrong table shows up as white pixels in either the picture or its
  // surround.
  for (bool keep_global : {false, true}) {
    SCOPED_TRACE(keep_global);
    const std::vector<uint8_t> local = GlobalToLocal(gif_, keep_global);
    ImageObject* o = Send(local, kImageARGB8888, ImageObject::kSent);
    Expect(kImageARGB8888);
    delete o;
  }
}

TEST_F(SmallImageTest, AnImageOutsideTheScreenFails) {
  std::vector<uint8_t> b = gif_;
  Put16(&b, Layout(b).descriptor + 1, 21);  // left: 21 + 10 > 30
  ImageObject* o = Send(b, kImageRGB565, ImageObject::kFailed);
  // The bounds check comes before the engine is asked for anything, so a refused file leaves no
  // calls behind.
  EXPECT_TRUE(engine_.calls.empty());
  const std::string log = Log();
  EXPECT_NE(log.find("ImageGIFObject::Open() - Image is not confined to screen dimension, aborted.\n"),
            std::string::npos);
  EXPECT_NE(log.find("ImageGIFObject::SendVorlaData() failed due to Open()\n"), std::string::npos);
  delete o;
}

TEST_F(ImageGifTest, TheTransparentColourIsDrawnOpaque) {
  const Pixels p = Pattern(12, 8, 3, 3);
  const std::vector<uint8_t> gif = Make(p, "-transparent \"rgb(17,91,33)\"", "GIF:transparent.gif");
  const GifLayout l = Layout(gif);
  ASSERT_GE(l.transparent, 0) << "a transparent index";
  // The file's own table entry is the expected colour, because the entry at the transparent index
  // need not hold the colour that was made transparent.
  const uint8_t* entry = &gif[l.global_table + 3 * l.transparent];
  ImageObject* o = Send(gif, kImageARGB8888, ImageObject::kSent);
  int transparent_pixels = 0;
  EXPECT_EQ(Mismatches(engine_, 12, 8,
                       [&](int x, int y, uint32_t* c) {
                         const uint8_t* s = p.at(x, y);
                         const bool clear = s[0] == 17 && s[1] == 91 && s[2] == 33;
                         transparent_pixels += clear;
                         for (int k = 0; k < 3; ++k) c[k] = clear ? entry[k] : s[k];
                         c[3] = 255;
                       }),
            0);
  // Guards against a picture in which the chosen colour never occurs, where the comparison above
  // would prove nothing about transparency.
  EXPECT_GT(transparent_pixels, 0);
  delete o;
}

TEST_F(ImageGifTest, AnIndexOutsideTheTableEndsItsRow) {
  // Eight colours, the table cut to four: indices 4 to 7 are out of range.
  const Pixels p = Pattern(24, 6, 3, 8);
  std::vector<uint8_t> gif = Make(p, "", "GIF:range.gif");
  const GifLayout l = Layout(gif);
  ASSERT_EQ(l.global_bytes, 24u);
  // Size bits of 1 declare 2 << 1 = 4 entries. The bytes of entries 4 to 7 are erased next, so
  // that the image data still follow the table directly.
  gif[10] = static_cast<uint8_t>((gif[10] & ~7) | 1);
  gif.erase(gif.begin() + l.global_table + 12, gif.begin() + l.global_table + 24);
  const std::vector<uint8_t> table(gif.begin() + 13, gif.begin() + 25);
  ImageObject* o = Send(gif, kImageRGB565, ImageObject::kSent);
  // Each row is drawn up to its first out-of-range index, the rest left.
  std::vector<int> index_of(24 * 6);
  for (int y = 0; y < 6; ++y) {
    bool ended = false;
    for (int x = 0; x < 24; ++x) {
      const uint8_t* s = p.at(x, y);
      int index = -1;
      // Recovers the pixel's index from its colour; -1 means that the colour was among the four
      // entries cut away.
      for (int k = 0; k < 4; ++k)
        if (table[3 * k] == s[0] && table[3 * k + 1] == s[1] && table[3 * k + 2] == s[2]) index = k;
      // Once set, this holds to the end of the row: a later pixel with a valid index must stay
      // undrawn too.
      ended = ended || index < 0;
      const uint8_t* px = engine_.Row(y) + 2 * x;
      if (ended) {
        EXPECT_TRUE(px[0] == DestinationDouble::kFill && px[1] == DestinationDouble::kFill)
            << x << "," << y;
      } else {
        EXPECT_EQ(engine_.Pixel565(x, y), Want565(s[0], s[1], s[2])) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(engine_.completions, (std::vector<std::pair<int32_t, int32_t>>{{31, 0}}))
      << "complete although drawing stopped early";
  EXPECT_NE(Log().find("out of range [0:3]!\n"), std::string::npos);
  delete o;
}

TEST_F(ImageGifTest, RefusedFilesFailOpenAndLeakNothing) {
  const Pixels p = Pattern(20, 10, 3, 4);
  const std::vector<uint8_t> gif = Make(p, "", "GIF:refused.gif");
  std::vector<uint8_t> no_table = gif;
  const GifLayout l = Layout(gif);
  // The flag is cleared along with the bytes, so the file is well formed and lacks only its
  // colours.
  no_table[10] &= 0x7F;
  no_table.erase(no_table.begin() + l.global_table,
                 no_table.begin() + l.global_table + l.global_bytes);
  std::vector<uint8_t> huge = gif;
  // Bytes 6 and 8 hold the screen's width and height.
  Put16(&huge, 6, 65535);
  Put16(&huge, 8, 65535);
  std::vector<uint8_t> wide = gif;
  // The height stays 10, so here the width alone must cause the refusal.
  Put16(&wide, 6, 40000);
  std::vector<uint8_t> cut(gif.begin(), gif.begin() + static_cast<long>(gif.size() * 2 / 3));
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    const char* logged;
  } cases[] = {
      {"no colour table", &no_table, "no colour table"},
      {"65535 square screen", &huge, "screen 65535X65535 refused"},
      {"40000 wide", &wide, "screen 40000X10 refused"},
      {"cut in the image data", &cut, "GIF-LIB error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageObject* o = Send(*c.bytes, kImageRGB565, ImageObject::kFailed);
    EXPECT_TRUE(engine_.calls.empty());
    EXPECT_NE(Log().find(c.logged), std::string::npos);
    delete o;
  }
  // Every cut of the file: an error result or a picture, never more.
  for (size_t n = 16; n < gif.size(); n += 7) {
    std::vector<uint8_t> part(gif.begin(), gif.begin() + static_cast<long>(n));
    ImageObject* o = CreateLikeTheHost(part, 1, nullptr);
    ASSERT_NE(o, nullptr);
    o->SendVorlaData(engine_.handle());
    EXPECT_TRUE(o->GetState() == ImageObject::kSent || o->GetState() == ImageObject::kFailed);
    delete o;
  }
}

TEST_F(ImageGifTest, RowsThatCannotBeAllocatedFailOpenAndLeaveTheHeapEmpty) {
  const std::vector<uint8_t> gif = Make(Pattern(200, 200, 3, 4), "", "GIF:rows.gif");
  // At one byte a pixel the rows need 200 * 200 = 40000 bytes, the size of the whole block, and
  // the object itself lives in the same heap.
  std::vector<char> block(40000);
  DorvikMem heap(block.size(), block.data());
  heap.LinkPrivate();
  ImageObject* o = Send(gif, kImageRGB565, ImageObject::kFailed, &heap);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(heap.Manages(o));
  EXPECT_NE(Log().find("ImageGIFObject::AllocateRowBuffers() - Failed to allocate memory required "
                       "for rows"),
            std::string::npos);
  // The object must go before the heap is unlinked, since its memory belongs to that heap.
  delete o;
  EXPECT_EQ(HeapInUse(heap), 0u);
  heap.UnlinkPrivate();
}


// The private heap walks its blocks in address order: rows taken a block
// each made a tall picture quadratic to open and to free.
TEST_F(ImageGifTest, ATallPictureTakesItsRowsInOneBlock) {
  const std::vector<uint8_t> picture = Make(Pattern(2, 16000, 3, 4), "", "GIF:tall.gif");
  std::vector<char> block(4 << 20);
  DorvikMem heap(block.size(), block.data());
  heap.LinkPrivate();
  ImageObject* o = Send(picture, kImageRGB565, ImageObject::kSent, &heap);
  ASSERT_NE(o, nullptr);
  // One allocation a row would leave more than 16000 in use here; the limit of 32 leaves room for
  // the object and its few other blocks.
  EXPECT_LT(HeapInUse(heap), 32u);
  delete o;
  EXPECT_EQ(HeapInUse(heap), 0u);
  heap.UnlinkPrivate();
}

}  // namespace
