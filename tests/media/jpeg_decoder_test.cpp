// The engine JPEG adapter: JPEG data read through the SWF reader into
// RGB565 and ARGB bitmaps, shrunk in low-memory mode and when the bitmap
// cannot be had at full size. Expected pixels come from the decoder's own
// rows (exact) and from djpeg (within a small tolerance).
#include "player/media/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/media/jpeg_decoder_support.h"
#include "tests/media/jpeg_samples.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

using namespace jpegadapt;
using jpegtest::Sample;
using jpegtest::SampleBytes;

// Checks what a decode leaves in a bitmap character, what it asks of the player and which memory
// it gives back. A Target bundles player, bitmap and character; a test sets the player's switches
// first, then decodes through DecodeFile or through a JPEGDecoder of its own when it must look
// between the calls. Expected pixels come from Reference or Oracle, go through Shrink where a
// smaller bitmap is expected, and are packed by CompareBitmap into the bitmap's own format. The
// decoder's memory and the pixel memory have separate allocators, so each can be made to fail or
// be counted alone.
constexpr uint16_t kTagJPEGTables = 8;

// Handed to Decode unchanged. header_read stays false by default although DecodeFile does call
// ReadHeader first; the test of streams without an image runs both values.
struct Flags {
  bool wide = false;
  bool header_read = false;
  bool purge_retry = true;
};

// What the loader of a JPEG file does: a decoder for the one image, the
// header read, the decode.
int DecodeFile(const std::vector<uint8_t>& jpeg, Target* t, Allocator* decoder_memory,
               const Flags& f = Flags()) {
  // Reader and decoder are locals, so the decoder is gone when the status reaches the caller, and
  // a test can check at once that decoder_memory has no live blocks. The bitmap stays in the
  // Target.
  SwfReader reader = ReaderOver(jpeg);
  JPEGDecoder decoder(decoder_memory);
  // The result is dropped on purpose of the failure tests: a stream without an image still reaches
  // Decode, and its -1 is what the caller sees.
  decoder.ReadHeader(&reader);
  return decoder.Decode(&t->character, f.wide, f.header_read, f.purge_retry);
}

TEST(JpegDecoder, LowMemoryShrinksA640x480PictureForA320x240Display) {
  const std::vector<uint8_t> jpeg = MakeImage(640, 480);
  ASSERT_FALSE(jpeg.empty());
  Display display(320, 240);
  Target t;
  t.player.low_memory = true;
  t.player.surface = &display.surface;
  CountingAllocator memory;

  ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory));
  // 640 / 320 and 480 / 240 are both 2.
  EXPECT_EQ(2, t.character.scale_factor);
  EXPECT_EQ(320, t.bitmap.width);
  EXPECT_EQ(240, t.bitmap.height);
  EXPECT_EQ(kBitmap565, t.bitmap.format);
  EXPECT_EQ(0, t.bitmap.lock_count);
  EXPECT_TRUE(t.player.cache.Contains(&t.bitmap));
  // The small bitmap was the only one asked for.
  EXPECT_EQ(std::vector<size_t>{320u * 240u * 2u}, t.player.pixels.requests);
  EXPECT_EQ(0, t.player.low_memory_entries);
  EXPECT_EQ(0, t.player.purges);

  EXPECT_EQ(0, CompareBitmap(t.bitmap, Shrink(Reference(jpeg), 2)));
  // One step of a field is allowed because a small difference in a sample can cross a packing
  // boundary: 7 and 8 differ by one level but give 0 and 1 in a 5-bit field.
  EXPECT_LE(CompareBitmap(t.bitmap, Shrink(Oracle(jpeg, "vga"), 2)), 1);
  EXPECT_EQ(0, memory.live_blocks);
}

TEST(JpegDecoder, ScaleFactorFollowsTheDisplayInLowMemoryMode) {
  struct Case {
    const char* name;
    int width, height;
    int display_width, display_height;  // 0 x 0: no display surface
    bool low_memory;
    bool wide;
    int factor;
    int bitmap_width, bitmap_height;
  };
  // The factor follows the smaller of the two whole ratios: 1000 / 320 is 3 and 500 / 240 is 2, so
  // 2 is expected. A ratio of 1 becomes 2, and ratios of 40 and 30 are held at 16. Factor 0 means
  // full size. Bitmap sizes are cut, as in 977 / 3 = 325 and 725 / 3 = 241.
  const Case cases[] = {
      {"smaller than the display", 200, 150, 320, 240, true, false, 0, 200, 150},
      {"one display size becomes 2", 320, 240, 320, 240, true, false, 2, 160, 120},
      {"not in low-memory mode", 640, 480, 320, 240, false, false, 0, 640, 480},
      {"32-bit keeps the full size", 640, 480, 320, 240, true, true, 0, 640, 480},
      {"the smaller ratio wins", 1000, 500, 320, 240, true, false, 2, 500, 250},
      {"3, last rows and columns dropped", 977, 725, 320, 240, true, false, 3, 325, 241},
      {"at most 16", 400, 300, 10, 10, true, false, 16, 25, 18},
      {"5, not a power of two", 260, 130, 50, 25, true, false, 5, 52, 26},
      {"no display surface", 640, 480, 0, 0, true, false, 0, 640, 480},
      {"display of no height", 640, 480, 320, -1, true, false, 0, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> jpeg = MakeImage(c.width, c.height);
    ASSERT_FALSE(jpeg.empty());
    // A height of -1 in the table stands for a surface that exists but is 0 pixels high, where a
    // ratio of heights has no value. A width of 0 means that the player has no surface at all.
    Display display(c.display_width, c.display_height < 0 ? 0 : c.display_height);
    Target t;
    t.player.low_memory = c.low_memory;
    if (c.display_width) t.player.surface = &display.surface;
    CountingAllocator memory;
    Flags f;
    f.wide = c.wide;
    ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory, f));
    EXPECT_EQ(c.factor, t.character.scale_factor);
    EXPECT_EQ(c.bitmap_width, t.bitmap.width);
    EXPECT_EQ(c.bitmap_height, t.bitmap.height);
    EXPECT_EQ(c.wide ? kBitmap32 : kBitmap565, t.bitmap.format);
    // Shrink returns its input for factors 0 and 1, so the full-size cases need no branch here.
    EXPECT_EQ(0, CompareBitmap(t.bitmap, Shrink(Reference(jpeg), c.factor)));
    EXPECT_EQ(0, memory.live_blocks);
  }
}

TEST(JpegDecoder, GreyPixelsFillAllThreeFields) {
  const std::vector<uint8_t>& jpeg = SampleBytes(Sample::kGrey);
  ASSERT_FALSE(jpeg.empty());
  const Samples want = Reference(jpeg);
  ASSERT_EQ(1, want.components);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-bit" : "16-bit");
    Target t;
    CountingAllocator memory;
    Flags f;
    f.wide = wide;
    ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory, f));
    EXPECT_EQ(0, t.character.scale_factor);
    // These sizes must hold before the loops, which index want.bytes by the bitmap's coordinates.
    ASSERT_EQ(static_cast<int>(want.width), t.bitmap.width);
    ASSERT_EQ(static_cast<int>(want.height), t.bitmap.height);
    // Wrong pixels are counted and checked once, so a bad picture gives one failure instead of
    // thousands.
    int wrong = 0;
    for (int32_t y = 0; y < t.bitmap.height; ++y) {
      for (int32_t x = 0; x < t.bitmap.width; ++x) {
        const uint32_t g = want.bytes[static_cast<size_t>(y) * want.width + x];
        // Worked out here rather than by CompareBitmap, as a second opinion on the packing. A grey
        // of 200 gives 0xCE59 in 16 bits (fields 25, 50 and 25) and 0xFFC8C8C8 in 32 bits.
        const uint32_t expect =
            wide ? 0xFF000000u + g * 65536 + g * 256 + g : (g & 0xF8) << 8 | (g & 0xFC) << 3 | g >> 3;
        if (PixelAt(t.bitmap, x, y) != expect) ++wrong;
      }
    }
    EXPECT_EQ(0, wrong);
    // The tolerance counts steps of a field: two levels of an 8-bit channel, or one step of a 5-
    // or 6-bit field, which is coarser.
    EXPECT_LE(CompareBitmap(t.bitmap, Oracle(jpeg, "grey")), wide ? 2 : 1);
  }
}

TEST(JpegDecoder, ColourPicturesMatchTheDecoderAndDjpeg) {
  for (Sample s : {Sample::kBaseline420, Sample::kBaseline444, Sample::kProgressive420,
                   Sample::kRestart, Sample::kRgb}) {
    const std::vector<uint8_t>& jpeg = SampleBytes(s);
    ASSERT_FALSE(jpeg.empty());
    for (bool wide : {false, true}) {
      // The sample's number and the format share one trace value: the last digit is 1 for 32-bit
      // and 0 for 16-bit.
      SCOPED_TRACE(static_cast<int>(s) * 10 + wide);
      Target t;
      CountingAllocator memory;
      Flags f;
      f.wide = wide;
      ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory, f));
      EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(jpeg)));
      EXPECT_LE(CompareBitmap(t.bitmap, Oracle(jpeg, "colour")), wide ? 2 : 1);
      EXPECT_EQ(0, memory.live_blocks);
    }
  }
}

TEST(JpegDecoder, CmykInkBeyondWhiteClampsAtZero) {
  std::vector<uint8_t> jpeg;
  // Two 16 x 16 squares, one without ink and one with full ink and black, set side by side into a
  // 32 x 16 picture.
  ASSERT_TRUE(jpegtest::MakeJpeg("inks.jpg", "-size 16x16 xc:\"cmyk(0,0,0,0)\" xc:\"cmyk(255,255,255,255)\"",
                                 "+append -quality 95", &jpeg));
  // ImageMagick writes YCCK; the decoder takes the transform from an APP14
  // segment with its own identifier.
  const int app14 = jpegtest::FindSegment(jpeg, 0xEE);
  ASSERT_GE(app14, 0);
  // The identifier follows two marker bytes and two length bytes. The check makes sure that the
  // overwrite below hits it and nothing else.
  ASSERT_EQ(0, memcmp(&jpeg[static_cast<size_t>(app14) + 4], "Adobe", 5));
  // Five bytes replace five, so the segment's length stays right.
  memcpy(&jpeg[static_cast<size_t>(app14) + 4], "Tevro", 5);
  const Samples want = Reference(jpeg);
  ASSERT_EQ(4, want.components);
  // Both halves in some order: one of them carries full ink and full black.
  int beyond = 0;
  // Proves that the picture reaches the clamp. Full ink with full black is 255 + 127 = 382, so the
  // light would be 255 - 382 = -127; without the clamp a byte would wrap to 129 instead of 0.
  for (size_t i = 0; i < want.bytes.size(); i += 4) {
    if (want.bytes[i] + want.bytes[i + 3] / 2 > 255) ++beyond;
  }
  ASSERT_GT(beyond, 0);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-bit" : "16-bit");
    Target t;
    CountingAllocator memory;
    Flags f;
    f.wide = wide;
    ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory, f));
    EXPECT_EQ(0, CompareBitmap(t.bitmap, want));
    int black = 0;
    for (int32_t y = 0; y < t.bitmap.height; ++y) {
      for (int32_t x = 0; x < t.bitmap.width; ++x) {
        // Black is 0 in 16 bits, but in 32 bits the alpha byte is still set.
        if (PixelAt(t.bitmap, x, y) == (wide ? 0xFF000000u : 0u)) ++black;
      }
    }
    // The black half has 16 x 16 = 256 pixels. Asking for 224 leaves room for 32 that lossy coding
    // made not quite black, such as two columns at the seam.
    EXPECT_GE(black, 16 * 14);
  }
}

TEST(JpegDecoder, StreamsWithoutAnImageFailWithoutTouchingMemory) {
  std::vector<uint8_t> tables, image;
  ASSERT_TRUE(SplitTables(SampleBytes(Sample::kBaseline420), &tables, &image));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each stream lacks something that a picture needs. The garbage holds no 0xFF, so no marker can
  // be found in it, and the last case has an image but not the tables to decode it with.
  const Case cases[] = {
      {"empty", {}},
      {"tables only", tables},
      {"garbage", std::vector<uint8_t>(300, 0x5A)},
      {"end of image only", {0xFF, 0xD9}},
      {"image without tables", image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool header_read : {false, true}) {
      Target t;
      Display display(320, 240);
      t.player.surface = &display.surface;
      CountingAllocator memory;
      Flags f;
      f.header_read = header_read;
      EXPECT_EQ(-1, DecodeFile(c.bytes, &t, &memory, f));
      EXPECT_FALSE(t.bitmap.HasPixels());
      // The failure must come before any pixels are asked for. Otherwise a broken file could push
      // the player into low-memory mode or purge the movie's other bitmaps, which the next two
      // checks rule out.
      EXPECT_TRUE(t.player.pixels.requests.empty());
      EXPECT_EQ(0, t.player.low_memory_entries);
      EXPECT_EQ(0, t.player.purges);
      // A failed decode still reports its time once.
      EXPECT_EQ(1, t.player.decode_time_reports);
      EXPECT_EQ(0, memory.live_blocks);
    }
  }
}

TEST(JpegDecoder, TruncatedStreamSucceedsWithAFlatLowerPart) {
  const std::vector<uint8_t>& whole = SampleBytes(Sample::kBaseline420);
  ASSERT_FALSE(whole.empty());
  for (int quarter : {1, 2}) {
    SCOPED_TRACE(quarter);
    // Keeps the first quarter or the first half of the bytes, so the header and the tables survive
    // and the cut falls in the picture data.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * quarter / 4));
    Target t;
    CountingAllocator memory;
    ASSERT_EQ(0, DecodeFile(cut, &t, &memory));
    ASSERT_EQ(157, t.bitmap.width);
    ASSERT_EQ(93, t.bitmap.height);
    // The reference is made from the cut bytes, not the whole file, so the filled rows are
    // compared too.
    EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(cut)));
    EXPECT_LE(CompareBitmap(t.bitmap, Oracle(cut, "cut")), 1);
    // The last MCU rows hold no data: one value everywhere.
    const uint32_t flat = PixelAt(t.bitmap, 0, t.bitmap.height - 1);
    int differing = 0;
    // Looks at rows 77 to 92. A 4:2:0 MCU is 16 rows high, so these belong to the fifth MCU row
    // (64 to 79) and the sixth (80 onwards), and both must lie past the cut.
    for (int32_t y = t.bitmap.height - 16; y < t.bitmap.height; ++y) {
      for (int32_t x = 0; x < t.bitmap.width; ++x) differing += PixelAt(t.bitmap, x, y) != flat;
    }
    EXPECT_EQ(0, differing);
    // The top still shows the picture.
    int top_values = 0;
    // Counts changes between neighbours in row 8; a flat row would give 0.
    for (int32_t x = 1; x < t.bitmap.width; ++x) top_values += PixelAt(t.bitmap, x, 8) != PixelAt(t.bitmap, x - 1, 8);
    EXPECT_GT(top_values, 10);
  }
}

// A picture whose data stops early: the rows past the data are one flat row,
// which the decoder copies, shrunk or not, and the bitmap is what djpeg makes
// of the same bytes.
TEST(JpegDecoder, ACutWidePictureCopiesItsFlatRowsAsDjpegDecodesThem) {
  const std::vector<uint8_t> whole = MakeImage(2048, 256, "-quality 85 -sampling-factor 2x2");
  ASSERT_FALSE(whole.empty());
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 8));
  const Samples oracle = Oracle(cut, "cut_wide");
  // Oracle returns an empty result of width 0 when djpeg fails, so this also stops the test there.
  ASSERT_EQ(2048u, oracle.width);
  for (bool low_memory : {false, true}) {
    SCOPED_TRACE(low_memory);
    Display display(320, 240);
    Target t;
    if (low_memory) {
      t.player.low_memory = true;
      t.player.surface = &display.surface;
    }
    CountingAllocator memory;
    ASSERT_EQ(0, DecodeFile(cut, &t, &memory));
    // The ratios are 2048 / 320 = 6 and 256 / 240 = 1. The smaller one decides, and 1 becomes 2,
    // so the low-memory bitmap is 1024 x 128.
    const int n = low_memory ? 2 : 1;
    ASSERT_EQ(2048 / n, t.bitmap.width);
    ASSERT_EQ(256 / n, t.bitmap.height);
    EXPECT_LE(CompareBitmap(t.bitmap, Shrink(oracle, n)), 1);
    EXPECT_EQ(0, memory.live_blocks);
  }
}

// Reads the tags of a built movie after its header: code and a reader
// limited to the body.
std::vector<std::pair<int, SwfReader>> MovieTags(const swftest::Bytes& swf) {
  std::vector<std::pair<int, SwfReader>> tags;
  SwfReader r = ReaderOver(swf);
  // Steps over the signature, the version and the file length, 8 bytes in all.
  r.Seek(8);
  IntRect frame;
  r.ReadRect(&frame);
  // The frame rate and the frame count, two bytes each, stand between the frame rectangle and the
  // first tag.
  r.Skip(4);
  for (;;) {
    int code = r.NextTag(static_cast<int32_t>(swf.size()));
    // Code 0 is the End tag, so it is not part of the list.
    if (code <= 0) break;
    // Stores a copy of the reader as it stands at the body with its tag end, so a test can read a
    // body later while r moves on.
    tags.emplace_back(code, r);
    r.Seek(r.tag_end());
  }
  return tags;
}

swftest::Bytes WithId(uint16_t id, const std::vector<uint8_t>& data) {
  // The body of a bitmap tag begins with the character id, low byte first: id 3 is stored as 03
  // 00.
  swftest::Bytes b(2 + data.size());
  b[0] = static_cast<uint8_t>(id);
  b[1] = static_cast<uint8_t>(id >> 8);
  // Without data, b has two bytes and b[2] would lie past its end. Tag 35 is started this way,
  // with the rest appended later.
  if (!data.empty()) memcpy(&b[2], data.data(), data.size());
  return b;
}

TEST(JpegDecoder, BitmapTagsOfAMovie) {
  // Two pictures with the same tables, for DefineBits.
  const std::vector<uint8_t> first = MakeWithCjpeg("logo:", 120, 90, "first");
  const std::vector<uint8_t> second = MakeWithCjpeg("rose:", 70, 46, "second");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  std::vector<uint8_t> tables, image1, tables2, image2;
  ASSERT_TRUE(SplitTables(first, &tables, &image1));
  ASSERT_TRUE(SplitTables(second, &tables2, &image2));
  // The DefineBits part rests on this: the second image is decoded with the tables of the first,
  // which gives the right picture only when both sets are equal.
  ASSERT_EQ(tables, tables2);

  const std::vector<uint8_t>& whole = SampleBytes(Sample::kBaseline444);
  // An end marker and an extra start marker stand before the real file. The decoder has to get
  // past them and still give the same picture as the plain tag.
  std::vector<uint8_t> stray = {0xFF, 0xD9, 0xFF, 0xD8};
  stray.insert(stray.end(), whole.begin(), whole.end());
  // Tables with bytes after their end, which the next image must not see.
  std::vector<uint8_t> padded_tables = tables;
  padded_tables.insert(padded_tables.end(), {0x12, 0x34, 0x56});
  swftest::Bytes jpeg3 = WithId(5, {});
  const uint32_t offset = static_cast<uint32_t>(whole.size());
  // Tag 35 carries the length of its JPEG data in four bytes, low byte first, because more data
  // follows the picture. A length of 300 is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) jpeg3.push_back(static_cast<uint8_t>(offset >> (8 * i)));
  jpeg3.insert(jpeg3.end(), whole.begin(), whole.end());
  jpeg3.insert(jpeg3.end(), {0x78, 0x9C, 0xFB, 0xFF, 0x1F, 0x00, 0x02, 0x00, 0x01});

  swftest::Movie movie(6);
  movie.Tag(kTagJPEGTables, padded_tables, true)
      .Tag(6, WithId(1, image1))
      .Tag(6, WithId(2, image2))
      .Tag(21, WithId(3, whole))
      .Tag(21, WithId(4, stray))
      .Tag(35, jpeg3)
      .ShowFrame();
  const swftest::Bytes swf = movie.Finish();
  std::vector<std::pair<int, SwfReader>> tags = MovieTags(swf);
  // The tables, five bitmap tags and ShowFrame. The indexes used below depend on this order.
  ASSERT_EQ(7u, tags.size());

  CountingAllocator memory;
  {
    // One decoder holds the movie's tables for every DefineBits tag.
    JPEGDecoder tables_decoder(&memory);
    ASSERT_EQ(kTagJPEGTables, tags[0].first);
    ASSERT_EQ(1, tables_decoder.ReadHeader(&tags[0].second));
    // A stream of tables alone counts as read, but it has no frame header, so there is no width
    // yet.
    EXPECT_EQ(0u, tables_decoder.GetWidth());
    const std::vector<uint8_t>* originals[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(6, tags[1 + i].first);
      SwfReader body = tags[1 + i].second;
      // Moves past the character id, so that the stream starts at the JPEG data.
      body.Skip(2);
      // Swaps the source of the data under the same decoder; the tables read before stay in its
      // record.
      tables_decoder.SetStream(&body);
      Target t;
      ASSERT_EQ(0, tables_decoder.Decode(&t.character, false, false, true));
      EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(*originals[i])));
      // Back at the start state, the record can take the next image. If it stayed elsewhere, the
      // second DefineBits tag could not be decoded with it.
      EXPECT_EQ(kJpegStateStart, tables_decoder.record()->global_state);
    }
  }
  // Tags 3 to 5 bring their own tables, so each gets a decoder of its own. All three hold the same
  // picture and must match one reference.
  for (size_t i = 3; i < 6; ++i) {
    SCOPED_TRACE(i);
    SwfReader body = tags[i].second;
    body.Skip(2);
    if (tags[i].first == 35) {
      const uint32_t length = body.ReadU32();
      // Moves the tag end to the end of the JPEG data, so the decoder does not run on into the
      // bytes behind it.
      body.SetTagEnd(body.Position() + static_cast<int32_t>(length));
    }
    JPEGDecoder decoder(&memory);
    ASSERT_EQ(1, decoder.ReadHeader(&body));
    Target t;
    ASSERT_EQ(0, decoder.Decode(&t.character, tags[i].first == 35, false, true));
    EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(whole)));
  }
  EXPECT_EQ(0, memory.live_blocks);
}

TEST(JpegDecoder, ProgressiveFilesAreRecognisedAndDecodeAfterTheQuestion) {
  struct Case {
    Sample sample;
    int progressive;
  };
  for (const Case& c : {Case{Sample::kProgressive420, 1}, Case{Sample::kBaseline420, 0},
                        Case{Sample::kGreyProgressive, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.sample));
    const std::vector<uint8_t>& jpeg = SampleBytes(c.sample);
    SwfReader reader = ReaderOver(jpeg);
    CountingAllocator memory;
    JPEGDecoder decoder(&memory);
    ASSERT_EQ(1, decoder.ReadHeader(&reader));
    EXPECT_EQ(c.progressive, decoder.IsProgressive());
    // Asked twice because the question must not change its own answer; the decode below shows that
    // it does not use up the image either.
    EXPECT_EQ(c.progressive, decoder.IsProgressive());
    Target t;
    ASSERT_EQ(0, decoder.Decode(&t.character, false, true, true));
    EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(jpeg)));
  }
}

// A heap owner whose host refuses its first request for memory.
class RefusingOnceHost : public BlockHeapOwner {
 public:
  bool LargeBlocksEnabled() override { return true; }
  void* AllocHostUnits(uint16_t count) override {
    // A refusal is not counted in chunks, so that field stays the number of blocks handed out and
    // not yet given back.
    if (refusals_left > 0) {
      --refusals_left;
      return nullptr;
    }
    ++chunks;
    // Memory from aligned_alloc may be released with free, which FreeHostUnits relies on.
    return aligned_alloc(16, static_cast<size_t>(count) * BlockHeap::kUnit);
  }
  void FreeHostUnits(void* block) override {
    --chunks;
    free(block);
  }
  void PurgeBitmapCache(size_t) override {}
  void ReportError(EngineError) override {}
  int refusals_left = 1;
  int chunks = 0;
};

TEST(JpegDecoder, BitmapAllocationFailureWalksTheFactorLadder) {
  const std::vector<uint8_t> jpeg = MakeImage(200, 150);
  ASSERT_FALSE(jpeg.empty());
  const Samples reference = Reference(jpeg);
  struct Case {
    const char* name;
    size_t budget;
    bool purge_retry;
    bool wide;
    bool low_memory;
    int display;  // display of 100 x 75 when set
    int status;
    int factor;
    // The sizes asked of the pixel allocator in order, refused ones included. This list shows
    // which steps were taken.
    std::vector<size_t> requests;
    int purges;
  };
  // Bytes of the 200 x 150 RGB565 bitmap divided by f.
  auto bytes = [](int f) { return static_cast<size_t>(((2 * (200 / f) + 3) & ~3) * (150 / f)); };
  // Rows are padded to 4 bytes: factor 8 gives 25 pixels, 50 bytes padded to 52, times 18 rows, or
  // 936 bytes. When nothing fits, the full size is tried first and again after the purge, then the
  // ladder runs from 1 to 15, which makes 17 requests.
  std::vector<size_t> everything = {bytes(1), bytes(1)};
  for (int f = 1; f <= 15; ++f) everything.push_back(bytes(f));
  // Full size needs 60000 bytes, factor 2 needs 15000, factor 3 needs 6600 and factor 4 needs
  // 3700, so a budget of 20000 stops at 2 and one of 4000 at 4. With a display of 100 x 75, the
  // retry after the purge already uses factor 2. A 32-bit bitmap takes 120000 bytes at full size
  // and 30000 at factor 2.
  const Case cases[] = {
      {"a smaller factor fits", 20000, false, false, false, 0, 0, 2, {bytes(1), bytes(1), bytes(2)}, 0},
      {"the purge retry at full size, then the ladder", 20000, true, false, false, 0, 0, 2,
       {bytes(1), bytes(1), bytes(1), bytes(2)}, 1},
      {"the display factor after entering low memory", 20000, true, false, false, 1, 0, 2,
       {bytes(1), bytes(2)}, 1},
      {"32-bit keeps its size until the ladder", 40000, true, true, true, 1, 0, 2,
       {120000, 120000, 120000, 30000}, 1},
      {"factor 4 at last", 4000, false, false, false, 0, 0, 4,
       {bytes(1), bytes(1), bytes(2), bytes(3), bytes(4)}, 0},
      {"nothing fits", 1, true, false, false, 0, -1, 0, everything, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target t;
    Display display(100, 75);
    if (c.display) t.player.surface = &display.surface;
    t.player.low_memory = c.low_memory;
    t.player.pixels.budget = c.budget;
    CountingAllocator memory;
    Flags f;
    f.wide = c.wide;
    f.purge_retry = c.purge_retry;
    ASSERT_EQ(c.status, DecodeFile(jpeg, &t, &memory, f));
    EXPECT_EQ(c.requests, t.player.pixels.requests);
    EXPECT_EQ(c.purges, t.player.purges);
    EXPECT_TRUE(t.player.low_memory);
    // One entry is expected for each decode that ran out of room, also in the case that starts in
    // low-memory mode.
    EXPECT_EQ(1, t.player.low_memory_entries);
    if (c.purges) {
      EXPECT_EQ(t.character.movie, t.player.purged_movie);
    }
    if (c.status == 0) {
      EXPECT_EQ(c.factor, t.character.scale_factor);
      EXPECT_EQ(0, CompareBitmap(t.bitmap, Shrink(reference, c.factor)));
    } else {
      // After a failure the character has no pixels and the cache does not list its bitmap.
      EXPECT_FALSE(t.bitmap.HasPixels());
      EXPECT_FALSE(t.player.cache.Contains(&t.bitmap));
    }
    EXPECT_EQ(0, memory.live_blocks);
  }
}

TEST(JpegDecoder, PurgingTheMovieMakesRoomAtFullSize) {
  const std::vector<uint8_t> jpeg = MakeImage(200, 150);
  Target t;
  // The other bitmap holds 100 x 100 x 2 = 20000 bytes and the picture needs 60000. Together they
  // pass 70000, but the picture fits once the other is purged.
  t.player.pixels.budget = 70000;
  RasterBitmap other;
  // TestPlayer purges through its cache, so the other bitmap must belong to that cache to be given
  // back.
  other.cache = &t.player.cache;
  ASSERT_EQ(1, other.Create(0, &t.player.pixels, kBitmap565, 100, 100, nullptr));
  CountingAllocator memory;
  ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory));
  EXPECT_EQ(1, t.player.purges);
  EXPECT_FALSE(other.HasPixels());
  // The player has entered low-memory mode by now, but without a display surface the factor stays
  // 0 and the retry keeps the full size.
  EXPECT_EQ(0, t.character.scale_factor);
  EXPECT_EQ(200, t.bitmap.width);
  EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(jpeg)));
  other.Purge();
}

TEST(JpegDecoder, PurgeRetryLetsTheImageHeapAskTheHostAgain) {
  const std::vector<uint8_t> jpeg = MakeImage(200, 150);
  RefusingOnceHost host;
  CountingAllocator small_blocks;
  // Keeps this allocator to small requests, so that the block for the pixels has to come from the
  // host.
  small_blocks.refuse_above = BlockHeap::kMinBlock;
  BlockHeap heap(&host, &small_blocks);
  {
    Target t;
    t.player.heap = &heap;
    CountingAllocator memory;
    ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory));
    // The host's first refusal must not stick to the heap, or the retry would fail without asking
    // the host again.
    EXPECT_FALSE(heap.refused());
    EXPECT_EQ(1, t.player.low_memory_entries);
    EXPECT_EQ(0, t.character.scale_factor);
    EXPECT_EQ(&heap, t.bitmap.allocator);
    EXPECT_EQ(1, host.chunks);
    // With an image heap present, the player's plain allocator is not asked at all.
    EXPECT_TRUE(t.player.pixels.requests.empty());
    EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(jpeg)));
  }
  // Checked while the heap still exists: destroying the Target purges the bitmap, and that alone
  // must send the chunk back to the host.
  EXPECT_EQ(0, host.chunks);
}

TEST(JpegDecoder, MissingRowBuffersFailAndTheImageCanBeContinued) {
  const std::vector<uint8_t>& jpeg = SampleBytes(Sample::kBaseline420);
  // This allocator serves the decoder alone. The pixels come from the player's own, so the bitmap
  // itself can still be had.
  BudgetAllocator memory;
  // One row of 157 RGB pixels, behind the count word of the array.
  memory.refuse_size = 157 * 3 + kAllocWord;
  {
    SwfReader reader = ReaderOver(jpeg);
    JPEGDecoder decoder(&memory);
    ASSERT_EQ(1, decoder.ReadHeader(&reader));
    Target t;
    EXPECT_EQ(-1, decoder.Decode(&t.character, false, false, true));
    // The failed attempt must leave nothing in the character: no pixels, no lock and no cache
    // entry.
    EXPECT_FALSE(t.bitmap.HasPixels());
    EXPECT_EQ(0, t.bitmap.lock_count);
    EXPECT_FALSE(t.player.cache.Contains(&t.bitmap));
    // No row was read: the record still hands out rows.
    EXPECT_EQ(kJpegStateScanning, decoder.record()->global_state);

    // Lifts the refusal and decodes again with the same decoder and reader, without a new
    // ReadHeader. The result must equal an undisturbed decode, so the first attempt may not have
    // lost any rows.
    memory.refuse_size = SIZE_MAX;
    ASSERT_EQ(0, decoder.Decode(&t.character, false, true, true));
    EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(jpeg)));
    EXPECT_EQ(kJpegStateStart, decoder.record()->global_state);
  }
  EXPECT_EQ(0, memory.live_blocks);
}

TEST(JpegDecoder, WithoutStateEveryOperationDoesNothing) {
  CountingAllocator refusing;
  refusing.refuse_after = 0;
  const std::vector<uint8_t>& jpeg = SampleBytes(Sample::kBaseline420);
  // Two ways to end up without state: no allocator, and one that refuses its first request.
  for (Allocator* a : {static_cast<Allocator*>(nullptr), static_cast<Allocator*>(&refusing)}) {
    JPEGDecoder decoder(a);
    EXPECT_FALSE(decoder.HasState());
    SwfReader reader = ReaderOver(jpeg);
    EXPECT_EQ(0, decoder.ReadHeader(&reader));
    decoder.SetStream(&reader);
    EXPECT_EQ(0u, decoder.GetWidth());
    EXPECT_EQ(0u, decoder.GetHeight());
    EXPECT_EQ(0, decoder.IsProgressive());
    Target t;
    EXPECT_EQ(-1, decoder.Decode(&t.character, false, false, true));
    // Without state, Decode gives up before it reports a time, unlike a decode that fails on bad
    // data, which reports once.
    EXPECT_EQ(0, t.player.decode_time_reports);
  }
  // A decoder whose record cannot be made.
  CountingAllocator one_block;
  // The first block is granted and the next refused, so the decoder has its state but cannot make
  // the record. The calls must then fail as cleanly as they do without state.
  one_block.refuse_after = 1;
  JPEGDecoder decoder(&one_block);
  ASSERT_TRUE(decoder.HasState());
  SwfReader reader = ReaderOver(jpeg);
  EXPECT_EQ(0, decoder.ReadHeader(&reader));
  EXPECT_EQ(0, decoder.IsProgressive());
  Target t;
  EXPECT_EQ(-1, decoder.Decode(&t.character, false, false, true));
  EXPECT_FALSE(t.bitmap.HasPixels());
}

TEST(JpegDecoder, ReadingAHeaderAgainKeepsNoOldMemory) {
  const std::vector<uint8_t>& a = SampleBytes(Sample::kBaseline420);
  const std::vector<uint8_t>& b = SampleBytes(Sample::kGrey);
  CountingAllocator memory;
  {
    JPEGDecoder decoder(&memory);
    SwfReader ra = ReaderOver(a);
    SwfReader rb = ReaderOver(b);
    ASSERT_EQ(1, decoder.ReadHeader(&ra));
    EXPECT_EQ(157u, decoder.GetWidth());
    // The second header replaces the first image although that one was not decoded. The size must
    // follow at once, and the block count at the end shows that the first image's memory was given
    // back.
    ASSERT_EQ(1, decoder.ReadHeader(&rb));
    EXPECT_EQ(101u, decoder.GetWidth());
    EXPECT_EQ(67u, decoder.GetHeight());
    Target t;
    ASSERT_EQ(0, decoder.Decode(&t.character, false, true, true));
    EXPECT_EQ(0, CompareBitmap(t.bitmap, Reference(b)));
  }
  EXPECT_EQ(0, memory.live_blocks);
}

// on_cache is a plain function pointer, so its lambda cannot capture the local clock and reaches
// it through this pointer.
TestClock* g_clock = nullptr;

TEST(JpegDecoder, DecodeTimeIsChargedToThePlayer) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  TestClock clock(root);
  g_clock = &clock;
  const std::vector<uint8_t>& jpeg = SampleBytes(Sample::kBaseline420);
  {
    Target t;
    // Time passes whenever the decode looks for the bitmap cache.
    t.player.on_cache = [] { g_clock->Advance(7); };
    CountingAllocator memory;
    ASSERT_EQ(0, DecodeFile(jpeg, &t, &memory));
    EXPECT_EQ(1, t.player.decode_time_reports);
    // A decode that gets its bitmap at the first try looks for the cache once, so exactly one step
    // of 7 ms is charged.
    EXPECT_EQ(7u, t.player.decode_time);
  }
  {
    Target t;
    t.player.on_cache = [] { g_clock->Advance(7); };
    // No bitmap fits in one byte, so every attempt fails, and each one looks for the cache and
    // moves the clock. The purge in TestPlayer uses its cache directly and adds no time, which
    // leaves 17 x 7 = 119 ms.
    t.player.pixels.budget = 1;
    CountingAllocator memory;
    ASSERT_EQ(-1, DecodeFile(jpeg, &t, &memory));
    EXPECT_EQ(1, t.player.decode_time_reports);
    // Full size, the purge retry and factors 1 to 15.
    EXPECT_EQ(17u * 7u, t.player.decode_time);
  }
  // The clock is a local of this test, so the pointer must not outlive it.
  g_clock = nullptr;
}

}  // namespace
