// The JPEG image object: pictures made by ImageMagick, decoded through the
// project's decoder in buffered-image mode into the stand-in's buffer, and
// compared with the decoder's own single-pass rows.
#include <gtest/gtest.h>

#include "dorvik/device/image_jpeg_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/jpeg_memory_source.h"
#include "tests/dorvik/device/image_test.h"
#include "tests/support/test_allocator.h"

namespace {

using namespace imagetest;

// Start-of-scan markers in a JPEG stream (entropy data never hold FF DA:
// a data byte FF is followed by 00).
int Scans(const std::vector<uint8_t>& b) {
  int n = 0;
  // Stopping at i + 1 keeps the pair inside the data, and an empty or one-byte vector gives 0.
  for (size_t i = 0; i + 1 < b.size(); ++i) n += b[i] == 0xFF && b[i + 1] == 0xDA;
  return n;
}

// The expected colour of a decoded pixel, converted as the engine's adapter
// converts grey, RGB and CMYK samples.
void SampleColour(const jpegtest::Decoded& d, int x, int y, uint32_t* c) {
  // Samples are interleaved without row padding, so the pixel's position is multiplied by the
  // component count.
  const uint8_t* s = &d.pixels[(static_cast<size_t>(y) * d.width + x) * d.components];
  c[3] = 255;
  if (d.components == 1) {
    c[0] = c[1] = c[2] = s[0];
  } else if (d.components == 3) {
    for (int k = 0; k < 3; ++k) c[k] = s[k];
  } else {
    for (int k = 0; k < 3; ++k) {
      // Half of the fourth sample is taken off the inverted ink and the result is held at 0:
      // samples 200 and 100 give 255 - 200 - 50 = 5, while 220 and 100 would give -15 and become
      // 0.
      const int v = 255 - s[k] - (s[3] >> 1);
      c[k] = v > 0 ? static_cast<uint32_t>(v) : 0;
    }
  }
}

// A JFIF APP0 segment put after the start-of-image marker.
std::vector<uint8_t> WithJfif(const std::vector<uint8_t>& b) {
  // The length field, 0x0010, counts itself and the 14 bytes after it but not the marker, so 18
  // bytes are inserted. The letters JFIF then stand at offset 6 of the file.
  static const uint8_t kApp0[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                  0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  std::vector<uint8_t> out(b.begin(), b.begin() + 2);
  out.insert(out.end(), kApp0, kApp0 + sizeof kApp0);
  out.insert(out.end(), b.begin() + 2, b.end());
  return out;
}

class ImageJpegTest : public ImageSendTest {
 protected:
  // Sends the file and checks the picture against the single-pass decode.
  void SendAndCompare(const std::vector<uint8_t>& bytes, int format, int passes) {
    const jpegtest::Decoded want = jpegtest::Decode(bytes);
    ASSERT_EQ(want.status, 1);
    // The format is set before the send, because the object draws in whatever format the engine
    // reports.
    engine_.format = format;
    ImageObject* o = CreateLikeTheHost(bytes, 77, &allocator_);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->GetType(), ImageObject::kJPEG);
    EXPECT_EQ(o->SendVorlaData(engine_.handle()), 1);
    EXPECT_EQ(o->GetState(), ImageObject::kSent);
    EXPECT_EQ(static_cast<ImageJPEGObject*>(o)->passes(), passes);
    // A fatal check, since the pixel comparison below walks the buffer with the expected size.
    ASSERT_EQ(engine_.width(), want.width);
    ASSERT_EQ(engine_.height(), want.height);
    EXPECT_EQ(engine_.calls[0].has_alpha, 0);
    EXPECT_EQ(Mismatches(engine_, want.width, want.height,
                         [&](int x, int y, uint32_t* c) { SampleColour(want, x, y, c); }),
              0);
    EXPECT_TRUE(engine_.OutsideUntouched());
    EXPECT_EQ(engine_.completions, (std::vector<std::pair<int32_t, int32_t>>{{77, 0}}));
    delete o;
    EXPECT_EQ(allocator_.live, 0) << "destroying the decoder frees all it drew";
    // Emptied so that a test can call this several times: calls[0] and the one-entry completion
    // list must belong to the current send.
    engine_.calls.clear();
    engine_.completions.clear();
  }

  // Handed to the decoder through the object; its live count must be back at 0 once the object is
  // deleted.
  TestAllocator allocator_;
};

TEST_F(ImageJpegTest, BaselineIsDrawnInOnePass) {
  const std::vector<uint8_t> jpg = Make(Pattern(45, 30, 3, 0), "-quality 85", "JPEG:base.jpg");
  ASSERT_EQ(Scans(jpg), 1);
  SendAndCompare(jpg, kImageRGB565, 1);
  SendAndCompare(jpg, kImageARGB8888, 1);
  const std::string log = Log();
  EXPECT_NE(log.find("ImageJPEGObject::Open() " + std::to_string(jpg.size()) +
                     " bytes, JPEG 45X30, 3 color components\n"),
            std::string::npos)
      << log;
}

TEST_F(ImageJpegTest, ProgressiveWithTenScansIsDrawnInTenPassesTheLastComplete) {
  const std::vector<uint8_t> jpg =
      Make(Pattern(50, 34, 3, 0), "-quality 85 -interlace JPEG", "JPEG:prog.jpg");
  // Makes sure that the encoder wrote the ten scans on which the expected pass count rests.
  ASSERT_EQ(Scans(jpg), 10);
  SendAndCompare(jpg, kImageRGB565, 10);
  SendAndCompare(jpg, kImageARGB8888, 10);
}

// A large progressive picture is not converted once per scan: the passes
// before the last convert a bounded number of pixels, and the last one is the
// whole picture.
TEST_F(ImageJpegTest, LargeProgressiveIsDrawnInFewPassesTheLastComplete) {
  const std::vector<uint8_t> jpg =
      Make(Pattern(600, 700, 3, 0), "-quality 85 -interlace JPEG", "JPEG:big.jpg");
  ASSERT_EQ(Scans(jpg), 10);
  // The early passes share a budget of pixels: as many whole pictures of 420000 pixels as fit in
  // it are drawn early, and one final pass is added.
  const int passes = 1 + static_cast<int>(kJpegEarlyPassPixels / (600 * 700));
  // If the budget ever allowed a pass for each scan, the limit would no longer be tested, so the
  // test fails here instead.
  ASSERT_LT(passes, 10);
  SendAndCompare(jpg, kImageRGB565, passes);
  SendAndCompare(jpg, kImageARGB8888, passes);
}

TEST_F(ImageJpegTest, PixelsAreRGB565AndARGBBytesBGRA) {
  // One flat colour, so the decoded samples are known.
  Pixels p = Pattern(16, 16, 3, 1);
  const std::vector<uint8_t> jpg = Make(p, "-quality 100 -sampling-factor 1x1", "JPEG:flat.jpg");
  const jpegtest::Decoded want = jpegtest::Decode(jpg);
  ASSERT_EQ(want.status, 1);
  const uint8_t* s = want.pixels.data();
  engine_.format = kImageARGB8888;
  ImageObject* o = CreateLikeTheHost(jpg, 1, &allocator_);
  ASSERT_EQ(o->SendVorlaData(engine_.handle()), 1);
  const uint8_t* row = engine_.Row(3);
  // At four bytes a pixel, byte 8 of the row starts pixel 2, stored as blue, green, red and alpha.
  // As the picture is flat, the first decoded sample serves for any position.
  EXPECT_EQ(row[8], s[2]);
  EXPECT_EQ(row[9], s[1]);
  EXPECT_EQ(row[10], s[0]);
  EXPECT_EQ(row[11], 255);
  delete o;
  engine_.format = kImageRGB565;
  o = CreateLikeTheHost(jpg, 2, &allocator_);
  ASSERT_EQ(o->SendVorlaData(engine_.handle()), 1);
  // Red keeps its top five bits, green six and blue five: 255, 255, 255 becomes 31, 63, 31, or
  // 0xFFFF.
  EXPECT_EQ(engine_.Pixel565(5, 5), ((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3));
  delete o;
}

TEST_F(ImageJpegTest, GreyAndCmykAreConvertedAsTheEnginesAdapterDoes) {
  const Pixels p = Pattern(40, 24, 3, 0);
  const std::vector<uint8_t> grey = Make(p, "-colorspace Gray -quality 90", "JPEG:grey.jpg");
  const std::vector<uint8_t> cmyk_bare = Make(p, "-colorspace CMYK -quality 90", "JPEG:cmyk.jpg");
  ASSERT_FALSE(grey.empty());
  ASSERT_FALSE(cmyk_bare.empty());
  EXPECT_EQ(jpegtest::Decode(grey).components, 1);
  EXPECT_EQ(ImageObject::DetectImage(cmyk_bare.data(), static_cast<uint32_t>(cmyk_bare.size())), 0)
      << "Adobe's segment first: not recognised";
  // The added segment makes the file recognisable without touching its four-component image data,
  // so that the CMYK conversion can be reached.
  const std::vector<uint8_t> cmyk = WithJfif(cmyk_bare);
  EXPECT_EQ(jpegtest::Decode(cmyk).components, 4);
  for (int format : {kImageRGB565, kImageARGB8888}) {
    SendAndCompare(grey, format, 1);
    SendAndCompare(cmyk, format, 1);
  }
}

TEST_F(ImageJpegTest, DataCutInTheEntropySegmentWarnPerFillAndEndFlat) {
  const std::vector<uint8_t> full = Make(Pattern(64, 64, 3, 0), "-quality 90", "JPEG:cut.jpg");
  const std::vector<jpegtest::Segment> segs = jpegtest::Segments(full);
  ASSERT_FALSE(segs.empty());
  // The last listed segment ends where the entropy data begin, so the cut below leaves every
  // header whole. With a start of 600 in a file of 3600 bytes, 600 + 3000 / 3 = 1600 bytes are
  // kept.
  const size_t scan_start = segs.back().offset + segs.back().length;
  std::vector<uint8_t> cut(full.begin(), full.begin() + scan_start + (full.size() - scan_start) / 3);
  engine_.format = kImageRGB565;
  ImageObject* o = CreateLikeTheHost(cut, 5, &allocator_);
  // Data that run out are a warning to the decoder, not an error: the send still succeeds and
  // completes.
  ASSERT_EQ(o->SendVorlaData(engine_.handle()), 1);
  auto* jpeg = static_cast<ImageJPEGObject*>(o);
  uint32_t fills = 0;
  ASSERT_TRUE(jpeg->SourceFills(&fills));
  EXPECT_GE(fills, 1u) << "each fill warns 114 (see the source's own test)";
  EXPECT_EQ(engine_.completions, (std::vector<std::pair<int32_t, int32_t>>{{5, 0}}));
  EXPECT_EQ(engine_.UntouchedPixels(), 0u) << "every row was drawn";
  // The top rows are the picture's, the last ones one flat colour.
  const jpegtest::Decoded whole = jpegtest::Decode(full);
  // Row 0 is decoded from data before the cut, so it must equal the uncut picture exactly.
  int top_bad = 0;
  for (int x = 0; x < 64; ++x) {
    uint32_t c[4];
    SampleColour(whole, x, 0, c);
    top_bad += engine_.Pixel565(x, 0) != Want565(c[0], c[1], c[2]);
  }
  EXPECT_EQ(top_bad, 0);
  // The last eight rows lie beyond the data that were kept; each of their pixels is compared with
  // the bottom left one.
  for (int y = 56; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(engine_.Pixel565(x, y), engine_.Pixel565(0, 63));
  delete o;
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(ImageJpegTest, TheMemorySourceFillsWithEndMarkersAndSkipsAcrossFills) {
  JpegDecompress d;
  JpegErrorManager err;
  // Zeroing first leaves each hook and pointer that is not set below null.
  memset(&d, 0, sizeof d);
  memset(&err, 0, sizeof err);
  // The source reports each fill as a warning through the error manager, so this hook needs a
  // function even though the test ignores the message.
  err.emit_message = [](JpegDecompress*, int) {};
  d.error = &err;
  d.allocator = &allocator_;
  ASSERT_EQ(JpegCreateDecompress(&d), 0);
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(JpegMemorySourceInstall(&d, data, sizeof data), 0);
  JpegSource* s = d.source;
  const JpegMemorySource* m = reinterpret_cast<const JpegMemorySource*>(s);
  // Skips of zero or less must leave the position alone.
  s->skip(&d, 0);
  s->skip(&d, -3);
  EXPECT_EQ(s->next_byte, data);
  s->skip(&d, 4);
  EXPECT_EQ(s->next_byte, data + 4);
  EXPECT_EQ(s->bytes_available, 2u);
  // 2 bytes left, then end-of-image pairs until the count fits.
  s->skip(&d, 15);
  EXPECT_EQ(m->fills, 7u);
  EXPECT_EQ(err.msg_code, kJpegWarnJpegEof);
  EXPECT_EQ(s->bytes_available, 1u);
  EXPECT_EQ(*s->next_byte, 0xD9);
  // A fill replaces what was left: the single D9 gives way to a fresh FF D9 pair.
  EXPECT_EQ(s->fill(&d), 1);
  EXPECT_EQ(s->bytes_available, 2u);
  EXPECT_EQ(s->next_byte[0], 0xFF);
  EXPECT_EQ(s->next_byte[1], 0xD9);
  EXPECT_EQ(s->resync, &JpegResyncToRestart);
  // Installed again over other data, the same source is kept.
  EXPECT_EQ(JpegMemorySourceInstall(&d, data, 3), 0);
  EXPECT_EQ(d.source, s);
  // The source was drawn from the decoder's allocator, so destroying the decoder releases it as
  // well.
  JpegDestroyDecompress(&d);
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(ImageJpegTest, ABadFirstSegmentPassesDetectionAndFailsAtTheHeader) {
  std::vector<uint8_t> jpg = Make(Pattern(20, 20, 3, 3), "-quality 90", "JPEG:bad.jpg");
  // Confirms that the letters are where detection finds them, so that damaging byte 1 spoils only
  // the start-of-image marker.
  ASSERT_EQ(memcmp(&jpg[6], "JFIF", 4), 0);
  jpg[1] = 0x00;  // no start-of-image marker
  ImageObject* o = CreateLikeTheHost(jpg, 9, &allocator_);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetType(), ImageObject::kJPEG);
  Log();
  EXPECT_EQ(o->SendVorlaData(engine_.handle()), 0);
  EXPECT_EQ(o->GetState(), ImageObject::kFailed);
  EXPECT_NE(Log().find("ImageJPEGObject::SendVorlaData() open failed\n"), std::string::npos);
  // An image that fails to open reports no completion to the engine.
  EXPECT_TRUE(engine_.completions.empty());
  delete o;
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(ImageJpegTest, EveryDecoderAllocationFailureEndsWithoutLeaks) {
  const std::vector<uint8_t> jpg =
      Make(Pattern(40, 40, 3, 0), "-quality 85 -interlace JPEG", "JPEG:oom.jpg");
  // A first run without failures counts the allocations, which sets the range of the loop below.
  TestAllocator counting;
  {
    ImageObject* o = CreateLikeTheHost(jpg, 1, &counting);
    ASSERT_EQ(o->SendVorlaData(engine_.handle()), 1);
    delete o;
  }
  const int needed = counting.allocs;
  ASSERT_GT(needed, 1);
  // Moves the point of failure through the whole run, so each allocation made by the successful
  // send gets its turn.
  for (int k = 0; k < needed; ++k) {
    SCOPED_TRACE(k);
    TestAllocator failing;
    failing.fail_after = k;
    ImageObject* o = CreateLikeTheHost(jpg, 1, &failing);
    ASSERT_NE(o, nullptr);
    o->SendVorlaData(engine_.handle());
    const int state = o->GetState();
    // Either end state is accepted, because the outcome depends on how far decoding had come when
    // memory ran out.
    EXPECT_TRUE(state == ImageObject::kSent || state == ImageObject::kFailed) << state;
    delete o;
    EXPECT_EQ(failing.live, 0);
  }
  TestAllocator none;
  // With the very first allocation refused the decoder cannot be created, so here the outcome is
  // fixed: failure, logged as coming from Open.
  none.fail_next = true;
  ImageObject* o = CreateLikeTheHost(jpg, 1, &none);
  Log();
  EXPECT_EQ(o->SendVorlaData(engine_.handle()), 0);
  EXPECT_EQ(o->GetState(), ImageObject::kFailed);
  EXPECT_NE(Log().find("ImageJPEGObject::SendVorlaData() failed due to Open()\n"), std::string::npos);
  delete o;
}

TEST_F(ImageJpegTest, ASourceThatCannotBeAllocatedFailsOpen) {
  JpegDecompress d;
  JpegErrorManager err;
  memset(&d, 0, sizeof d);
  memset(&err, 0, sizeof err);
  // The allocator is left null on purpose, so the source has nowhere to take its memory from.
  d.error = &err;
  const uint8_t data[4] = {};
  Log();
  EXPECT_LT(JpegMemorySourceInstall(&d, data, sizeof data), 0) << "no memory manager to draw from";
  EXPECT_NE(Log().find("jpeg_memsrc:157 - allocate failed for "), std::string::npos);
  // A failed installation must not leave a pointer to a source that was never made.
  EXPECT_EQ(d.source, nullptr);
}

}  // namespace

namespace {

using namespace imagetest;

TEST_F(ImageJpegTest, RowBuffersThatCannotBeHadAreLoggedAndTheImageStillCompletes) {
  const std::vector<uint8_t> jpg = Make(Pattern(40, 400, 3, 0), "-quality 60", "JPEG:tall.jpg");
  std::vector<char> block(64 * 1024);
  bool saw_table = false, saw_line = false, saw_picture = false;
  // The heap grows by 24 bytes a round, from too small for the object up to enough for everything,
  // so that each allocation is at some size the first that does not fit. The JPEG must stay under
  // 65536 - 6000 = 59536 bytes for the largest heap to fit in the block.
  for (size_t size = jpg.size(); size < jpg.size() + 6000; size += 24) {
    DorvikMem heap(size, block.data());
    heap.LinkPrivate();
    ImageObject* o = CreateLikeTheHost(jpg, 3, &allocator_, &heap);
    // Null at the smallest sizes, where the object itself finds no room; the heap must be empty
    // afterwards even then.
    if (o) {
      engine_.completions.clear();
      EXPECT_EQ(o->SendVorlaData(engine_.handle()), 1);
      EXPECT_EQ(o->GetState(), ImageObject::kSent);
      EXPECT_EQ(engine_.completions, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
      const std::string log = Log();
      // 3200 bytes are 8 for each of the 400 rows; the 160 looked for below are 4 for each of the
      // 40 pixels in a line.
      saw_table = saw_table ||
                  log.find("ImageJPEGObject::RenderRGB565() - malloc(3200) failed for 400 rows\n") !=
                      std::string::npos;
      saw_line = saw_line ||
                 log.find("ImageJPEGObject::RenderRGB565() - malloc(160) failed\n") != std::string::npos;
      saw_picture = saw_picture || engine_.UntouchedPixels() == 0;
      delete o;
    }
    EXPECT_EQ(HeapInUse(heap), 0u);
    heap.UnlinkPrivate();
  }
  // These three prove that the sweep met both failures and a complete picture; without them a
  // change in sizes could leave a case untried.
  EXPECT_TRUE(saw_table);
  EXPECT_TRUE(saw_line);
  EXPECT_TRUE(saw_picture);
  EXPECT_EQ(allocator_.live, 0);
}

TEST_F(ImageJpegTest, EveryCutOfAProgressiveFileEndsInAPictureOrAFailure) {
  const std::vector<uint8_t> jpg =
      Make(Pattern(48, 32, 3, 0), "-quality 80 -interlace JPEG", "JPEG:cuts.jpg");
  // Sixteen bytes are enough for the file to be recognised as a JPEG, so an object is expected at
  // every length.
  for (size_t n = 16; n < jpg.size(); n += 29) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> part(jpg.begin(), jpg.begin() + static_cast<long>(n));
    ImageObject* o = CreateLikeTheHost(part, 1, &allocator_);
    ASSERT_NE(o, nullptr);
    o->SendVorlaData(engine_.handle());
    EXPECT_TRUE(o->GetState() == ImageObject::kSent || o->GetState() == ImageObject::kFailed);
    delete o;
    // Checked in each round, so that a leak is reported with the length that caused it.
    EXPECT_EQ(allocator_.live, 0);
  }
}

}  // namespace
