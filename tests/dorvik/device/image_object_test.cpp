// The image objects' common part: type detection, the factory, the data
// copy and reader, the send step against a destination stand-in, and the
// instance's pump that sends and deletes them.
#include <gtest/gtest.h>

#include "dorvik/device/image_gif_object.h"
#include "dorvik/device/image_jpeg_object.h"
#include "dorvik/device/image_png_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/dorvik/device/image_test.h"
#include "tests/support/test_allocator.h"

namespace {

using namespace imagetest;

// The literal's bytes (NULs included), padded with zeros to size.
template <size_t N>
std::vector<uint8_t> Bytes(const char (&s)[N], size_t size = 32) {
  // N counts the literal's own closing NUL, so N - 1 leaves it out. The length comes from the
  // array type and not from strlen, which is why "MM\x00\x2A" keeps its third and fourth bytes.
  std::vector<uint8_t> b(s, s + N - 1);
  // The larger of the two sizes wins, so a short literal grows and a long one is not cut: "BM"
  // with 40 becomes 40 bytes, and a literal longer than size keeps its own length.
  b.resize(size > b.size() ? size : b.size(), 0);
  return b;
}

class ImageObjectTest : public ImageTest {};

TEST_F(ImageObjectTest, DetectionFromTheFirstBytes) {
  const std::vector<uint8_t> png = Make(Pattern(8, 8, 3, 4), "", "PNG24:detect.png");
  // The first two rows below take begin() + 15 and begin() + 16, which would run past the end of a
  // shorter file.
  ASSERT_GT(png.size(), 16u);
  std::vector<uint8_t> bm = Bytes("BM", 40);
  // Offset 14 of a BMP is where the info header starts, with its own size as the first field. 40
  // stands for the usual info header and 12, set in core below, for the old core header, so the
  // two inputs differ in one byte.
  bm[14] = 40;
  std::vector<uint8_t> core = bm;
  core[14] = 12;
  std::vector<uint8_t> bm_reserved = bm;
  // Offsets 6 to 9 of the BMP file header are its two reserved words. One bit in them is enough to
  // turn the type from 5 to 0.
  bm_reserved[7] = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int type;
    const char* logged;  // a part of the log, or "" for none
  } cases[] = {
      {"15 bytes of a PNG", std::vector<uint8_t>(png.begin(), png.begin() + 15), 0, ""},
      {"16 bytes of a PNG", std::vector<uint8_t>(png.begin(), png.begin() + 16), 3, ""},
      {"GIF89a", Bytes("GIF89a"), 2, ""},
      {"GIF87a", Bytes("GIF87a"), 2, ""},
      {"GIF88a", Bytes("GIF88a"), 2, "ImageObject::DetectImage() GIF of unknown variety 88a\n"},
      {"JFIF", Bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF"), 1, ""},
      {"Exif", Bytes("\xFF\xD8\xFF\xE1\x00\x10" "Exif"), 1, ""},
      {"bare DQT after SOI", Bytes("\xFF\xD8\xFF\xDB\x00\x43\x00\x01\x02"), 0,
       "unable to determine type of image with 32 bytes starting ff d8 ff db\n"},
      {"BMP", bm, 5, ""},
      {"BM with a core header", core, 0,
       "unable to determine type of image with 40 bytes starting 42 4d 00 00\n"},
      {"BM with reserved words set", bm_reserved, 0, "unable to determine"},
      {"TIFF MM", Bytes("MM\x00\x2A"), 4, ""},
      {"TIFF II", Bytes("II\x2A\x00"), 4, ""},
      {"WBMP", Bytes("\x00\x00\x10\x10"), 0, "unable to determine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes out what the previous row logged. The rows that expect silence compare the whole log
    // with "", so left-over text would fail them.
    Log();
    EXPECT_EQ(ImageObject::DetectImage(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
              c.type);
    const std::string log = Log();
    // An empty expectation is a check of its own: 15 bytes of a PNG give type 0 without a log
    // line, while 32 bytes of an unknown kind give type 0 with one.
    if (*c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(ImageObjectTest, TheFactoryMakesOneClassPerTypeAndOnlyThreeAreSupported) {
  TestAllocator engine;
  const std::vector<uint8_t> png = Make(Pattern(8, 8, 3, 4), "", "PNG24:factory.png");
  struct Case {
    std::vector<uint8_t> bytes;
    int type;
    const char* name;
    int supported;
    // The state straight after Create: 1 for a recognised type, also for TIFF although IsSupported
    // gives 0 for it, and 0 when no type was found.
    int state;
  } cases[] = {
      {Bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF"), 1, "JPEG", 1, 1},
      {Bytes("GIF89a"), 2, "GIF", 1, 1},
      {png, 3, "PNG", 1, 1},
      {Bytes("MM\x00\x2A"), 4, "TIFF", 0, 1},
      {Bytes("xyz"), 0, "Unknown", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast settles which Create is meant. The pump's test passes a ClientObject in this place,
    // so a bare nullptr could fit either kind of argument.
    ImageObject* o = ImageObject::Create(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                         &engine, static_cast<DorvikMem*>(nullptr));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetType(), c.type);
    EXPECT_STREQ(o->GetTypeName(), c.name);
    EXPECT_EQ(o->IsSupported(), c.supported);
    EXPECT_EQ(o->GetState(), c.state);
    EXPECT_EQ(o->GetEntryCount(), 0);
    EXPECT_EQ(o->GetWidth(), 0) << "nothing known before the picture is opened";
    // Both start at 7 so that a write shows: with no entries GetEntry has to leave them alone, and
    // the sum stays 14.
    uint32_t first = 7, second = 7;
    o->GetEntry(0, &first, &second);
    EXPECT_EQ(first + second, 14u) << "no entries to give";
    delete o;
  }
  EXPECT_EQ(engine.allocs, 0) << "the decoder is made only when the picture is sent";
}

TEST_F(ImageObjectTest, ObjectsAndTheirDataComeFromThePrivateHeap) {
  // The heap works inside this vector's memory, so the vector has to outlive both the heap and the
  // objects in it.
  std::vector<char> block(1 << 20);
  DorvikMem* heap = new DorvikMem(block.size(), block.data());
  heap->LinkPrivate();
  const std::vector<uint8_t> png = Make(Pattern(8, 8, 3, 4), "", "PNG24:heap.png");
  // The helper has already made the object copy its data, which is why ownsData() holds below
  // before this test calls PersistData() itself.
  ImageObject* o = CreateLikeTheHost(png, 9, nullptr, heap);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->heap(), heap);
  EXPECT_TRUE(heap->Manages(o));
  EXPECT_TRUE(o->ownsData());
  EXPECT_TRUE(heap->Manages(o->data()));
  EXPECT_NE(o->data(), png.data());
  EXPECT_EQ(memcmp(o->data(), png.data(), png.size()), 0);
  // The object now has its second copy. If the first had not been given back, the count after the
  // delete would not be 0.
  EXPECT_EQ(o->PersistData(), 1) << "a second copy replaces the first";
  delete o;
  // Has to be read between the two deletes: after the object has gone, and while there is still a
  // heap to ask.
  EXPECT_EQ(HeapInUse(*heap), 0u) << "object and copy went back";
  heap->UnlinkPrivate();
  delete heap;
}

TEST_F(ImageObjectTest, DataThatCannotBeCopiedStaysTheCallers) {
  // 4096 bytes hold the object itself but not a copy of the 65536 bytes below, so creation
  // succeeds and the copy alone fails.
  std::vector<char> block(4096);
  DorvikMem heap(block.size(), block.data());
  heap.LinkPrivate();
  std::vector<uint8_t> big = Bytes("GIF89a", 64 * 1024);
  // Create is called directly and not through the helper, so that the result of the first
  // PersistData() can be seen here.
  ImageObject* o = ImageObject::Create(big.data(), static_cast<uint32_t>(big.size()), nullptr, &heap);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->PersistData(), 0);
  EXPECT_FALSE(o->ownsData());
  // After the failed copy the object still points into big, so big has to live as long as the
  // object, and the delete below must not free that memory.
  EXPECT_EQ(o->data(), big.data());
  delete o;
  heap.UnlinkPrivate();
}

TEST_F(ImageObjectTest, ReadDataCopiesUpToTheEnd) {
  // Six bytes of signature and sixteen digits make 22, so Bytes adds no padding and the end of the
  // data is exactly known.
  std::vector<uint8_t> bytes = Bytes("GIF89a0123456789abcdef", 22);
  ImageObject o(bytes.data(), static_cast<uint32_t>(bytes.size()));
  uint8_t out[16];
  // The reader keeps its position in the object. This call takes bytes 0 to 5, the next one 6 to
  // 21, and the third finds nothing left and returns 0.
  EXPECT_EQ(ImageObject::ReadData(&o, out, 6), 6u);
  EXPECT_EQ(memcmp(out, "GIF89a", 6), 0);
  EXPECT_EQ(ImageObject::ReadData(&o, out, 16), 16u);
  EXPECT_EQ(memcmp(out, "0123456789abcdef", 16), 0);
  EXPECT_EQ(ImageObject::ReadData(&o, out, 16), 0u) << "at the end";
  EXPECT_EQ(ImageObject::ReadData(nullptr, out, 16), 0u);
}

// ---- the send step ----

ImageObject::BufferEntry g_inner = nullptr;

// The stand-in's destination with a pitch 8 bytes short of the row.
EI_ImageDestination* NarrowingEntry(ZQ_Object* h, int32_t id, const EI_ImageRequest* r) {
  EI_ImageDestination* d = g_inner(h, id, r);
  if (d) d->bytes_per_line -= 8;
  return d;
}

// Holds one 13 by 7 PNG that the tests below send in various ways. The uneven sizes keep a row
// from filling a round number of bytes: 13 pixels take 26 bytes in RGB565 and 52 in ARGB8888.
class SendStepTest : public ImageSendTest {
 protected:
  void SetUp() override {
    ImageSendTest::SetUp();
    png_ = Make(Pattern(13, 7, 3, 5), "", "PNG24:send.png");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use png_ without
    // looking at it again.
    ASSERT_FALSE(png_.empty());
  }
  // The tests compare the drawn pixels with Pattern(13, 7, 3, 5), the same call that made this
  // file. Change the two together.
  std::vector<uint8_t> png_;
};

TEST_F(SendStepTest, RowsGoAtThePitchAndNeverPastTheAskedSize) {
  const Pixels p = Pattern(13, 7, 3, 5);
  for (int format : {kImageRGB565, kImageARGB8888}) {
    // With padding 0 the pitch equals the row, and a renderer that stepped by the width would
    // still pass. The other values part the two: 13 ARGB pixels take 52 bytes, and a row must
    // still begin at the pitch.
    for (uint32_t padding : {0u, 2u, 6u, 40u}) {
      SCOPED_TRACE(std::to_string(format) + " padding " + std::to_string(padding));
      engine_.format = format;
      engine_.padding = padding;
      ImageObject* o = CreateLikeTheHost(png_, 21, nullptr);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->SendVorlaData(engine_.handle()), 1);
      EXPECT_EQ(o->GetState(), ImageObject::kSent);
      ASSERT_EQ(engine_.calls.size(), 1u);
      EXPECT_EQ(engine_.calls[0].image, 21);
      EXPECT_EQ(engine_.calls[0].width, 13);
      EXPECT_EQ(engine_.calls[0].height, 7);
      EXPECT_EQ(Mismatches(engine_, 13, 7,
                           [&](int x, int y, uint32_t* c) {
                             for (int k = 0; k < 3; ++k) c[k] = p.at(x, y)[k];
                             // The file has three channels, so the expected alpha is 255
                             // throughout.
                             c[3] = 255;
                           }),
                0);
      EXPECT_TRUE(engine_.OutsideUntouched());
      // The pair is the image id and the outcome, 0 for a picture that was sent. The pump's test
      // below shows 1 for one that failed.
      EXPECT_EQ(engine_.completions, (std::vector<std::pair<int32_t, int32_t>>{{21, 0}}));
      const std::string log = Log();
      // The searched text stops at "buff=", because what follows depends on where the buffer lies
      // in this run.
      EXPECT_NE(log.find(std::string("ImagePNGObject::SendVorlaData() imageid=21 requested format ") +
                         (format == kImageRGB565 ? "RGB565 " : "ARGB8888 ") +
                         std::to_string(engine_.pitch()) + " bytes/scanline buff="),
                std::string::npos)
          << log;
      engine_.calls.clear();
      engine_.completions.clear();
      delete o;
    }
  }
}

TEST_F(SendStepTest, APitchNarrowerThanTheRowCutsTheRowInsteadOfOverrunning) {
  engine_.format = kImageARGB8888;
  engine_.padding = 0;
  // The stand-in's pitch is the row's; narrow it by hand after it is given.
  ImageObject* o = CreateLikeTheHost(png_, 3, nullptr);
  ASSERT_NE(o, nullptr);
  // The stand-in's own entry, wrapped.
  ZQ_Object* h = engine_.handle();
  // Has to be set before the wrapper is installed, since NarrowingEntry calls through it.
  g_inner = h->interface->image->GetImageBuffer;
  ImageObject::SetDirectBufferEntryForTest(&NarrowingEntry);
  EXPECT_EQ(o->SendVorlaData(h), 1);
  ImageObject::SetDirectBufferEntryForTest(h->interface->image->GetImageBuffer);
  // 11 pixels a row fit the narrowed pitch: every row is drawn that far,
  // and nothing lands after the seventh row.
  ASSERT_EQ(engine_.pitch(), 44u);
  const Pixels p = Pattern(13, 7, 3, 5);
  // The pitch is 52 - 8 = 44 bytes, and 44 / 4 = 11 pixels, so columns 11 and 12 of the picture
  // are left out of the comparison.
  EXPECT_EQ(Mismatches(engine_, 11, 7,
                       [&](int x, int y, uint32_t* c) {
                         for (int k = 0; k < 3; ++k) c[k] = p.at(x, y)[k];
                         c[3] = 255;
                       }),
            0);
  EXPECT_TRUE(engine_.OutsideUntouched());
  delete o;
}

TEST_F(SendStepTest, NoDestinationLogsOpenFailedAndEndsInState5) {
  engine_.refuse = true;
  ImageObject* o = CreateLikeTheHost(png_, 4, nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->SendVorlaData(engine_.handle()), 0);
  EXPECT_EQ(o->GetState(), ImageObject::kFailed);
  // No buffer was given, so there is no request to complete.
  EXPECT_TRUE(engine_.completions.empty());
  EXPECT_NE(Log().find("ImagePNGObject::SendVorlaData() open failed\n"), std::string::npos);
  delete o;
}

TEST_F(SendStepTest, Formats0And2AreUnhandledYetComplete) {
  struct Case {
    int format;
    const char* logged;
  } cases[] = {
      {kImageRGB444, "ImageObject::Render() unhandled format 0\n"},
      {kImageRGB555, "ImageObject::Render() unhandled format 2\n"},
      {7, "ImageObject::Render() unknown format 7\nImageObject::Render() unhandled format 7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    engine_.format = c.format;
    engine_.completions.clear();
    ImageObject* o = CreateLikeTheHost(png_, 5, nullptr);
    ASSERT_NE(o, nullptr);
    Log();
    // The step still returns 1 and completes with status 0: a format the renderers do not draw is
    // not treated as a failure.
    EXPECT_EQ(o->SendVorlaData(engine_.handle()), 1);
    EXPECT_NE(Log().find(c.logged), std::string::npos);
    EXPECT_EQ(engine_.UntouchedPixels(), size_t{engine_.width()} * engine_.height())
        << "nothing drawn";
    EXPECT_TRUE(engine_.OutsideUntouched());
    EXPECT_EQ(engine_.completions, (std::vector<std::pair<int32_t, int32_t>>{{5, 0}}));
    EXPECT_EQ(o->GetState(), ImageObject::kSent);
    delete o;
  }
}

TEST_F(SendStepTest, AnObjectCancelledBeforeItsFirstStepNeverReachesTheEngine) {
  TestAllocator engine;
  const Pixels p = Pattern(10, 6, 3, 4);
  const std::vector<uint8_t> files[] = {Make(p, "", "GIF:cancel.gif"),
                                        Make(p, "-quality 90", "JPEG:cancel.jpg"), png_};
  for (const std::vector<uint8_t>& bytes : files) {
    ImageObject* o = CreateLikeTheHost(bytes, 8, &engine);
    ASSERT_NE(o, nullptr);
    // Deleted without a call of SendVorlaData, which is what cancelling before the first step
    // comes to.
    delete o;
  }
  EXPECT_TRUE(engine_.calls.empty());
  EXPECT_TRUE(engine_.completions.empty());
  EXPECT_EQ(engine.allocs, 0) << "no decoder was made";
}

// ---- sending to a real player ----

class ImageSendToAPlayerTest : public ClientTest {};

// A player whose record lacks the image table: GIF asks through the guarded
// wrapper, JPEG and PNG through the engine's entry itself, and either way
// the host sees the same clean failure: the object failed, "open failed"
// logged, nothing completed, every decoder byte returned.
TEST_F(ImageSendToAPlayerTest, GifAsksThroughTheGuardedWrapperJpegAndPngTheEntryItself) {
  ClientObject* c = Make(true);
  ASSERT_NE(c, nullptr);
  ZQ_Object* handle = c->handle();
  EI_Interface* saved = handle->interface;
  // A copy is changed and not the player's own record, so that putting the saved pointer back
  // restores everything.
  EI_Interface no_image = *saved;
  no_image.image = nullptr;
  handle->interface = &no_image;
  const Pixels p = Pattern(10, 6, 3, 4);
  // The qualifier is needed because the fixture's own Make, which makes a client, hides the
  // picture maker of the same name.
  const std::vector<uint8_t> gif = imagetest::Make(p, "", "GIF:guarded.gif");
  const std::vector<uint8_t> jpg = imagetest::Make(p, "-quality 90", "JPEG:guarded.jpg");
  const std::vector<uint8_t> png = imagetest::Make(p, "", "PNG24:guarded.png");
  TestAllocator engine;
  struct Case {
    const std::vector<uint8_t>* bytes;
    const char* logged;
  } cases[] = {{&gif, "ImageGIFObject::SendVorlaData() open failed\n"},
               {&jpg, "ImageJPEGObject::SendVorlaData() open failed\n"},
               {&png, "ImagePNGObject::SendVorlaData() open failed\n"}};
  for (const Case& k : cases) {
    ImageObject* o = CreateLikeTheHost(*k.bytes, 6, &engine);
    ASSERT_NE(o, nullptr);
    SCOPED_TRACE(o->GetTypeName());
    Log();
    EXPECT_EQ(o->SendVorlaData(handle), 0);
    EXPECT_EQ(o->GetState(), ImageObject::kFailed);
    const std::string log = Log();
    EXPECT_NE(log.find(k.logged), std::string::npos) << log;
    delete o;
  }
  // no_image is a local, so the handle must stop pointing at it before the function ends and the
  // fixture takes the client down.
  handle->interface = saved;
  EXPECT_EQ(engine.live, 0);
}

// ---- the instance's pump ----

class ImagePumpTest : public ClientTest {};

TEST_F(ImagePumpTest, ThePumpSendsWorkingObjectsAndDeletesEndedOnes) {
  DorvikDebug::SetDisplayMask(0x3FF);
  ClientObject* c = Make(true);
  ASSERT_NE(c, nullptr);
  DestinationDouble engine;
  engine.TakeOver(c->handle());
  const Pixels p = Pattern(12, 9, 3, 6);
  const std::vector<uint8_t> gif = imagetest::Make(p, "", "GIF:pump.gif");
  const std::vector<uint8_t> png = imagetest::Make(p, "", "PNG24:pump.png");
  const std::vector<uint8_t> jpg = imagetest::Make(p, "-quality 90", "JPEG:pump.jpg");
  std::vector<uint8_t> broken = png;
  // Half the file still starts with the PNG signature, so the factory makes a PNG object, and the
  // failure comes later, when the picture is opened.
  broken.resize(broken.size() / 2);
  Allocator* allocator = c->GetPlatformPlayer()->HeapAllocator();
  const std::vector<uint8_t>* files[] = {&gif, &png, &jpg, &broken, &broken};
  uint32_t id = 40;
  for (const std::vector<uint8_t>* f : files) {
    ImageObject* o = ImageObject::Create(f->data(), static_cast<uint32_t>(f->size()), allocator, c);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->heap(), c->heap());
    // The id is raised before use, so the files get 41 to 45 in order: GIF 41, PNG 42, JPEG 43,
    // and the two cut PNGs 44 and 45.
    o->SetImageId(++id);
    ASSERT_EQ(o->PersistData(), 1);
    // The test deletes none of these objects itself. From here on they go through the instance, by
    // RemoveImage or by the pump.
    ASSERT_EQ(c->AddImage(id, o), 1);
  }
  // A cancelled one goes without reaching the engine.
  c->RemoveImage(44);
  c->Pump();
  ASSERT_NE(c->FindImage(45), nullptr);
  EXPECT_EQ(c->FindImage(45)->GetState(), ImageObject::kFailed) << "the cut PNG";
  // Five objects went in, but 44 was cancelled and 45 fails while opening, before a buffer is
  // asked for. That leaves 41, 42 and 43.
  EXPECT_EQ(engine.calls.size(), 3u);
  // The cut PNG ends the engine's request as failed, so that its load fails.
  EXPECT_EQ(engine.completions,
            (std::vector<std::pair<int32_t, int32_t>>{{41, 0}, {42, 0}, {43, 0}, {45, 1}}));
  ASSERT_NE(c->FindImage(41), nullptr) << "kept until the next step";
  EXPECT_EQ(c->FindImage(41)->GetState(), ImageObject::kSent);
  // The first pump brought the objects to their final state, and this one removes them. Code that
  // looks up an ended object therefore has one pump in which to find it.
  c->Pump();
  EXPECT_EQ(c->FindImage(41), nullptr);
  EXPECT_EQ(c->FindImage(42), nullptr);
  EXPECT_EQ(c->FindImage(43), nullptr);
  EXPECT_EQ(c->FindImage(45), nullptr);
  EXPECT_EQ(engine.calls.size(), 3u) << "nothing sent twice";
  engine.Restore();
}

}  // namespace
