// Bitmaps end to end through the engine driver: a movie built in code with
// every bitmap tag filling shapes shows the expected pixels (JPEG within a
// small tolerance of ImageMagick's decode), and pictures loaded into level
// 1 become wrapper movies that show, decoded by the engine or by the test
// host's image service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "player/display/character_entry.h"
#include "player/display/character_instance.h"
#include "player/display/raster_bitmap.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "tests/media/jpeg_test_support.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using enginetest::HostPicture;
using swftest::Bytes;
using swftest::Matrix;

using swftest::kTw;

// Channels on the 0 to 255 scale, held as int so that differences between two colours can go
// negative before std::abs.
struct Rgb {
  int r, g, b;
};

// Widens RGB565 to 8 bits a channel by copying each channel's top bits into the freed low bits, so
// the ends of the range stay exact: 31 becomes 31 << 3 | 31 >> 2 = 255, and 0 stays 0. Values
// between may shift: a green of 128 is stored as 32 and comes back as 32 << 2 | 32 >> 4 = 130.
Rgb Expand(uint16_t p) {
  const int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Channels within the tolerance of the colour (565 loses up to 7).
::testing::AssertionResult Near(uint16_t pixel, Rgb want, int tolerance) {
  // Each channel is judged on its own, so the tolerance is the largest error of a single channel,
  // not a sum over the three.
  const Rgb got = Expand(pixel);
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b
                                       << "), want (" << want.r << ", " << want.g << ", "
                                       << want.b << ")";
}

// Returns whatever the helper put into the buffer, which starts empty; tests that rely on a real
// file assert that it is not empty.
Bytes MakeJpeg(const std::string& name, const std::string& source, const std::string& options) {
  Bytes bytes;
  jpegtest::MakeJpeg(name, source, options, &bytes);
  return bytes;
}

// ImageMagick's own decode of a JPEG.
bool MagickDecode(const Bytes& jpeg, const std::string& name, jpegtest::Pnm* out) {
  const std::string dir = jpegtest::TempDir();
  const std::string in = dir + "/" + name + ".jpg";
  const std::string ppm = dir + "/" + name + ".ppm";
  Bytes bytes;
  // The && chain fixes the order: the JPEG must be on disk before the convert command runs, and
  // the PPM exists only after it. The first step that fails ends the chain and gives false.
  return jpegtest::WriteFile(in, jpeg) && jpegtest::Run(jpegtest::Convert() + " " + in + " " + ppm) == 0 &&
         jpegtest::ReadFile(ppm, &bytes) && jpegtest::ParsePnm(bytes, out);
}

// A rectangle at (x, y) pixels of w by h filled with the bitmap, one
// bitmap pixel to one pixel, without smoothing.
swftest::Shape BitmapRect(uint16_t bitmap, int32_t x, int32_t y, int32_t w, int32_t h) {
  swftest::Shape s;
  // A bitmap fill's matrix maps bitmap pixels to twips, hence the scale of 20 for one to one. The
  // translation puts bitmap pixel (0, 0) on the rectangle's top left corner; without it the
  // pattern would start from the shape's origin instead.
  s.SetFill1(s.AddBitmapFill(bitmap, Matrix::Scale(20, 20, x * kTw, y * kTw), 0x43));
  s.Rectangle(x * kTw, y * kTw, (x + w) * kTw, (y + h) * kTw);
  return s;
}

// Repeats one pixel's bytes for the whole bitmap. The caller chooses the layout: the format 5
// bitmaps below pass four bytes, alpha or an unused byte first, then red, green and blue.
Bytes Solid(size_t pixels, std::initializer_list<uint8_t> one) {
  Bytes out;
  for (size_t i = 0; i < pixels; ++i) out.insert(out.end(), one.begin(), one.end());
  return out;
}

// Puts one shape per bitmap kind side by side in a single movie, so one pass through the player
// decodes them all and each is then sampled at its own place. Flat colours are compared with the
// numbers they were made from, and the gradient with a separate decode of the same file.
TEST(Bitmaps, EveryBitmapTagFillsItsShape) {
  const Bytes gradient = MakeJpeg("e2e_gradient.jpg", "-size 32x32 gradient:red-blue", "-quality 95");
  const Bytes tables_file = MakeJpeg("e2e_green.jpg", "-size 16x16 xc:#20C040", "-quality 95");
  const Bytes solid = MakeJpeg("e2e_solid.jpg", "-size 16x16 xc:#C80A0A", "-quality 100");
  ASSERT_FALSE(gradient.empty());
  ASSERT_FALSE(tables_file.empty());
  jpegtest::Pnm magick;
  ASSERT_TRUE(MagickDecode(gradient, "e2e_gradient_ref", &magick));
  // The comparison at the end indexes the reference samples with a row of 32 pixels, so another
  // width would read the wrong ones.
  ASSERT_EQ(magick.width, 32);

  swftest::Movie movie(8);
  movie.Background({255, 255, 255});
  // DefineBitsLossless, format 5: opaque blue.
  movie.DefineBitsLossless(1, 5, 16, 16, {}, Solid(256, {0, 0, 0, 255}));
  // DefineBitsLossless2, format 5: half-transparent red (premultiplied).
  movie.DefineBitsLossless2(2, 5, 16, 16, {}, Solid(256, {128, 128, 0, 0}));
  // DefineBitsLossless, format 3: two colours in columns.
  Bytes indexed;
  // One palette index per byte: columns 0 to 7 take entry 0 and columns 8 to 15 entry 1. Rows of
  // colour-mapped data are padded to four bytes in SWF, and 16 already is a multiple of four, so
  // nothing is added.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) indexed.push_back(x < 8 ? 0 : 1);
  }
  movie.DefineBitsLossless(3, 3, 16, 16, {{255, 255, 0}, {0, 128, 0}}, indexed);
  // DefineBitsJPEG2 and DefineBitsJPEG3 (alpha 255 on the left half, 0 on
  // the right).
  movie.DefineBitsJPEG2(4, gradient);
  // One alpha byte per pixel, row by row, matching the 16 x 16 size of the JPEG it goes with.
  Bytes alpha;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) alpha.push_back(x < 8 ? 255 : 0);
  }
  movie.DefineBitsJPEG3(5, solid, alpha);
  // JPEGTables and DefineBits.
  Bytes tables, image;
  // Splits an ordinary JPEG into the two halves that JPEGTables and DefineBits carry: quantization
  // (0xDB) and Huffman (0xC4) tables go to one stream, the remaining segments to the other.
  // Neither half decodes to the picture alone, so the right colour on screen shows that the player
  // joined them.
  std::vector<jpegtest::Segment> segments = jpegtest::Segments(tables_file);
  ASSERT_FALSE(segments.empty());
  tables = {0xFF, 0xD8};
  image = {0xFF, 0xD8};
  for (const jpegtest::Segment& s : segments) {
    Bytes* to = (s.marker == 0xDB || s.marker == 0xC4) ? &tables : &image;
    // Compressed data follows the start of scan segment without being counted in its length, so
    // everything from here to the end of the file is copied at once. That includes the closing end
    // of image marker, which is why only the tables get one added below.
    if (s.marker == 0xDA) {
      to->insert(to->end(), tables_file.begin() + static_cast<long>(s.offset), tables_file.end());
      break;
    }
    to->insert(to->end(), tables_file.begin() + static_cast<long>(s.offset),
               tables_file.begin() + static_cast<long>(s.offset + s.length));
  }
  tables.push_back(0xFF);
  tables.push_back(0xD9);
  movie.JPEGTables(tables);
  movie.DefineBits(6, image);
  // Tag 199: a host picture of 4 x 4 RGB565 magenta, pixels 4-aligned in
  // the tag (u16 id, alpha, u16 w, u16 h, smoothing, name length 0).
  swftest::Writer picture;
  picture.U16(7).U8(0).U16(4).U16(4).U8(0).U8(0);
  for (int i = 0; i < 16; ++i) picture.U16(0xF81F);
  movie.Tag(199, picture.Take());

  // Bitmap 1 + i fills shape 20 + i at depth 1 + i, so both arrays must follow the order of the
  // bitmap ids. The gradient is 32 pixels wide and covers x 100 to 131, clear of its neighbours.
  // The shapes carry their own positions, so they are placed without a matrix.
  const int32_t xs[] = {10, 40, 70, 100, 180, 210, 240};
  const int32_t sizes[] = {16, 16, 16, 32, 16, 16, 4};
  for (uint16_t i = 0; i < 7; ++i) {
    movie.DefineShape3(static_cast<uint16_t>(20 + i),
                       BitmapRect(static_cast<uint16_t>(1 + i), xs[i], 20, sizes[i], sizes[i]));
    movie.PlaceObject2(static_cast<uint16_t>(20 + i), static_cast<uint16_t>(1 + i));
  }
  movie.ShowFrame();

  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  driver.Step();
  EXPECT_TRUE(driver.host().errors.empty());

  EXPECT_TRUE(Near(driver.Pixel(18, 28), {0, 0, 255}, 0)) << "lossless";
  // Premultiplied red 128 at alpha 128 leaves about 127 of the white behind it: red 128 + 127 =
  // 255, green and blue 0 + 127. The tolerance takes up the loss to 565.
  EXPECT_TRUE(Near(driver.Pixel(48, 28), {255, 127, 127}, 8)) << "lossless2 over white";
  EXPECT_TRUE(Near(driver.Pixel(72, 28), {255, 255, 0}, 0)) << "colour-mapped, left";
  // Column 13 of the bitmap at x 70, in the half using the second palette entry. Its green of 128
  // reads back as 130, so an exact match is not possible here.
  EXPECT_TRUE(Near(driver.Pixel(83, 28), {0, 128, 0}, 4)) << "colour-mapped, right";
  EXPECT_TRUE(Near(driver.Pixel(182, 28), {200, 10, 10}, 10)) << "JPEG3, opaque half";
  // Column 13 lies in the half with alpha 0, so the background must come through unchanged,
  // whatever colour the JPEG holds there.
  EXPECT_TRUE(Near(driver.Pixel(193, 28), {255, 255, 255}, 0)) << "JPEG3, clear half";
  EXPECT_TRUE(Near(driver.Pixel(218, 28), {0x20, 0xC0, 0x40}, 12)) << "DefineBits with tables";
  EXPECT_TRUE(Near(driver.Pixel(242, 22), {255, 0, 255}, 0)) << "host picture";
  // The JPEG2 gradient against ImageMagick's decode, inside its edges.
  int worst = 0;
  // Keeps only the largest channel difference of the 30 x 30 inner pixels, giving one check and
  // one number to read on failure instead of 900.
  for (int y = 1; y < 31; ++y) {
    for (int x = 1; x < 31; ++x) {
      const Rgb got = Expand(driver.Pixel(100 + x, 20 + y));
      const uint8_t* m = &magick.samples[static_cast<size_t>(3 * (y * 32 + x))];
      worst = std::max({worst, std::abs(got.r - m[0]), std::abs(got.g - m[1]), std::abs(got.b - m[2])});
    }
  }
  EXPECT_LE(worst, 16) << "JPEG2 within a small tolerance of ImageMagick";
}

// ---- Pictures loaded into level 1 ----

class LoadedPictures : public ::testing::Test {
 protected:
  void SetUp() override { Start(enginetest::DriverOptions()); }
  // Builds a fresh driver whose movie asks for a picture into level 1 in its first frame and stops
  // in the second. The single step at the end runs that request, so the stream is open when a test
  // starts. A test may call it again to begin anew, which drops the earlier driver.
  void Start(const enginetest::DriverOptions& options) {
    driver_ = std::make_unique<EngineDriver>(options);
    ASSERT_TRUE(driver_->ok());
    swftest::Movie movie(8);
    movie.Background({255, 255, 255});
    movie.DoAction().GetURL("file:///sd/picture", "_level1");
    movie.ShowFrame();
    movie.DoAction().Stop();
    movie.ShowFrame();
    ASSERT_TRUE(driver_->Load(movie.Finish()));
    driver_->Step();
  }
  // The recorder of system calls: streams opened, image requests and cancellations. Script errors
  // and painted areas are read from the driver's other host object, driver_->host().
  RecordingHost& host() { return driver_->system_host(); }
  // The host delivers the picture's bytes on the stream it opened, and
  // closes it.
  void Deliver(const Bytes& bytes) {
    // Exactly one stream may have been opened, so this works once per started driver. A failed
    // ASSERT returns from this helper only, and the test that called it carries on.
    ASSERT_EQ(host().stream_opens.size(), 1u);
    const EI_URLStreamFunctions* streams = driver_->entry_points()->url_stream;
    const uint16_t id = static_cast<uint16_t>(host().stream_opens[0].stream);
    // The same content type is sent for every payload, the GIF ones and the one marked for the
    // host included, so the different routes seen in these tests cannot come from the headers.
    const char* names[] = {"Content-Type"};
    const char* values[] = {"image/jpeg"};
    const EI_URLStreamHeaders headers = {1, names, values};
    int16_t ok = 0;
    // The headers call hands out the first buffer to fill. After that each write takes the filled
    // buffer and returns the next one, so the host side allocates nothing itself.
    EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver_->handle(), id, &headers, &ok);
    ASSERT_NE(room, nullptr);
    StreamThread* thread = driver_->player()->StreamThreads()->Find(id);
    LoadRequest* request = thread ? thread->AsLoadRequest() : nullptr;
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->NotifyFinalURL("file:///sd/picture"), 1);
    size_t sent = 0;
    // Sends as much as each buffer holds until the bytes run out. A capacity of 0 would make no
    // progress and loop forever, hence the assertion. The buffer returned by the last write is not
    // looked at.
    while (sent < bytes.size()) {
      ASSERT_NE(room, nullptr);
      ASSERT_GT(room->capacity, 0u);
      const size_t n = std::min<size_t>(room->capacity, bytes.size() - sent);
      std::memcpy(room->buffer, bytes.data() + sent, n);
      room->length = static_cast<uint32_t>(n);
      sent += n;
      room = streams->WriteURLStreamData(driver_->handle(), id, room);
    }
    EXPECT_EQ(streams->CloseURLStream(driver_->handle(), id, 1, 200), 1);
  }
  Movie* Level1() { return driver_->player()->FindLevel(1); }
  std::unique_ptr<EngineDriver> driver_;
};

TEST_F(LoadedPictures, AJpegLoadedIntoLevelOneShowsThroughTheEngine) {
  const Bytes jpeg = MakeJpeg("level1.jpg", "-size 40x30 xc:#C80A0A", "-quality 100");
  Deliver(jpeg);
  driver_->Run(3);
  Movie* level = Level1();
  ASSERT_NE(level, nullptr);
  // An empty list of image requests is the proof that the host's image service was not consulted,
  // since the screen alone could not tell who decoded the picture.
  EXPECT_TRUE(host().image_infos.empty()) << "the engine decoded it";
  // The level's frame takes the picture's size in twips, 40 x 30 pixels here. That is why (20, 15)
  // shows the picture and (60, 15) the white movie beneath.
  EXPECT_EQ(level->frame_rect.xmax, 40 * kTw);
  EXPECT_EQ(level->frame_rect.ymax, 30 * kTw);
  EXPECT_TRUE(Near(driver_->Pixel(20, 15), {200, 10, 10}, 10));
  EXPECT_TRUE(Near(driver_->Pixel(60, 15), {255, 255, 255}, 0)) << "outside the picture";
  // The wrapper as the dispatcher read it: a JPEG2 bitmap, a shape, one
  // placement.
  CharacterEntry* bitmap = level->dictionary.Find(1);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->type, kCharacterBitmap);
  CharacterEntry* shape = level->dictionary.Find(2);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->type, kCharacterShape);
  EXPECT_TRUE(driver_->host().errors.empty());
}

TEST_F(LoadedPictures, AWideJpegIsClampedToTheLargestSide) {
  const Bytes jpeg = MakeJpeg("wide.jpg", "-size 4000x100 xc:#2040C0", "-quality 50");
  ASSERT_FALSE(jpeg.empty());
  Deliver(jpeg);
  driver_->Run(2);
  Movie* level = Level1();
  ASSERT_NE(level, nullptr);
  // Only the side over the limit changes: 4000 pixels of width become 2880 while the height stays
  // at 100, so the frame is cut rather than scaled in proportion.
  EXPECT_EQ(level->frame_rect.xmax, 2880 * kTw);
  EXPECT_EQ(level->frame_rect.ymax, 100 * kTw);
}

TEST_F(LoadedPictures, AnyOtherPictureGoesToTheHostsImageService) {
  // The recorder's answer has to be set before the bytes arrive; with 1 the host accepts the
  // picture and the request stays open until it is served.
  host().image_info_result = 1;
  // A JPEG marked for the host goes there too.
  const Bytes jpeg = MakeJpeg("proxy.jpg", "-size 8x8 xc:#C80A0A", "-quality 100");
  Bytes proxy = {'_', 'I', 'M', 'A', 'G', 'E', 'P', 'R', 'O', 'X', 'Y', '_'};
  proxy.insert(proxy.end(), jpeg.begin(), jpeg.end());
  Deliver(proxy);
  driver_->Step();
  ASSERT_EQ(host().image_infos.size(), 1u);
  // The host receives the bytes as they were delivered, the marker at their start included.
  EXPECT_EQ(host().image_infos[0].data, proxy);
  HostPicture picture;
  // An odd width, chosen so that the row needs padding: 101 pixels of two bytes are 202, rounded
  // up to 204 for four-byte alignment. Ten such rows make the 2040 bytes checked below.
  picture.width = 101;
  picture.height = 10;
  picture.color = [](int32_t, int32_t) { return 0xFF00FF00u; };
  std::vector<EI_ImageDestination> given;
  EXPECT_EQ(driver_->ServeImages(picture, &given), 1);
  ASSERT_EQ(given.size(), 1u);
  ASSERT_NE(given[0].pixels, nullptr);
  EXPECT_EQ(given[0].bytes_per_line, 204u);
  EXPECT_EQ(given[0].format, kImageRGB565);
  driver_->Run(3);
  Movie* level = Level1();
  ASSERT_NE(level, nullptr);
  ASSERT_NE(level->data(), nullptr);
  // The pixel area: stride x height bytes, 4-aligned from the buffer start.
  CharacterEntry* entry = level->dictionary.Find(1);
  ASSERT_NE(entry, nullptr);
  RasterBitmap* bitmap = driver_->player()->DecodeBitmap(entry, 1);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bitmap->render_view, nullptr);
  EXPECT_EQ(bitmap->width, 101);
  EXPECT_EQ(bitmap->row_bytes, 204);
  // The decoded bitmap points into the level's own data instead of a separate allocation, so its
  // pixels last only as long as that buffer. All ten rows must end within data_length.
  const ptrdiff_t offset = bitmap->render_view - level->data();
  EXPECT_EQ(offset % 4, 0);
  EXPECT_LE(offset + 2040, level->data_length);
  EXPECT_TRUE(Near(driver_->Pixel(50, 5), {0, 255, 0}, 0));
  EXPECT_TRUE(Near(driver_->Pixel(50, 15), {255, 255, 255}, 0));
  EXPECT_TRUE(driver_->host().errors.empty());
}

TEST_F(LoadedPictures, HostPicturesWithAlphaArePremultipliedAndScaled) {
  struct Case {
    uint16_t scale;
    int32_t factor;   // the movie's image scale factor
    int32_t matrix;   // the placed bitmap's x scale, 16.16
  };
  // A scale of 3 is kept as the factor and enlarges the placed bitmap three times, 3 x 0x10000 =
  // 0x30000. Both 20 and 0 give factor 0 and a placement at natural size.
  const Case cases[] = {{3, 3, 0x30000}, {20, 0, 0x10000}, {0, 0, 0x10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    // Each case needs its own driver, because Deliver expects a single opened stream and level 1
    // must start out empty.
    Start(enginetest::DriverOptions());
    host().image_info_result = 1;
    // Just a GIF signature and two zero bytes. That is enough to pass the data on to the host, and
    // the pixels come from the HostPicture below.
    Deliver({'G', 'I', 'F', '8', '9', 'a', 0, 0});
    driver_->Step();
    HostPicture picture;
    picture.width = 4;
    picture.height = 2;
    picture.alpha = 1;
    picture.scale = c.scale;
    // Column 0 is white with alpha 0, which must lose its colour; the other columns have alpha
    // 0x80, so both cases sit in the first two pixels read back.
    picture.color = [](int32_t x, int32_t) { return x == 0 ? 0x00FFFFFFu : 0x80FF4020u; };
    ASSERT_EQ(driver_->ServeImages(picture), 1);
    driver_->Run(2);
    Movie* level = Level1();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->image_scale_factor, c.factor);
    RasterBitmap* bitmap = driver_->player()->DecodeBitmap(level->dictionary.Find(1), 1);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bitmap->render_view, nullptr);
    uint32_t p[2];
    std::memcpy(p, bitmap->render_view, 8);
    EXPECT_EQ(p[0], 0u) << "alpha 0 clears the colours";
    // With alpha 128 the factor is 129: 129 x 255 >> 8 = 128 (0x80), 129 x 64 >> 8 = 32 (0x20) and
    // 129 x 32 >> 8 = 16 (0x10). Alpha itself is left as it was.
    EXPECT_EQ(p[1], 0x80802010u) << "(a + 1) x v >> 8";
    CharacterInstance* root = level->own_instance;
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->first_child, nullptr);
    EXPECT_EQ(root->first_child->matrix.a, c.matrix);
    EXPECT_EQ(root->first_child->matrix.d, c.matrix);
  }
}

TEST_F(LoadedPictures, AFailedHostDecodeReportsBadImageData) {
  host().image_info_result = 1;
  Deliver({'G', 'I', 'F', '8', '9', 'a', 0, 0});
  driver_->Step();
  HostPicture picture;
  picture.fail = true;
  ASSERT_EQ(driver_->ServeImages(picture), 1);
  // The failure is reported during this step at the latest, and comparing the whole list also
  // proves that it is reported once.
  driver_->Step();
  EXPECT_EQ(driver_->host().errors, std::vector<int>{EI_BadImageDataError});
  // Completing a request that is no longer open does nothing.
  EXPECT_EQ(driver_->entry_points()->image->ImageComplete(driver_->handle(),
                                                         host().image_infos[0].image, 0),
            0);
  // A finished request must not hand out memory either: asking for a buffer under its old number
  // yields null.
  const EI_ImageRequest request = {4, 4, 0, 0};
  EXPECT_EQ(driver_->entry_points()->image->GetImageBuffer(driver_->handle(),
                                                          host().image_infos[0].image, &request),
            nullptr);
}

TEST_F(LoadedPictures, AHostThatDeclinesLeavesBadImageData) {
  host().image_info_result = 0;
  Deliver({'G', 'I', 'F', '8', '9', 'a', 0, 0});
  driver_->Run(2);
  // The host was asked once and said no, so there is no open request left to cancel and the error
  // follows without ServeImages being called.
  ASSERT_EQ(host().image_infos.size(), 1u);
  EXPECT_EQ(driver_->host().errors, std::vector<int>{EI_BadImageDataError});
  EXPECT_TRUE(host().cancelled_images.empty()) << "released without cancel";
}

TEST_F(LoadedPictures, UnloadingTheLevelCancelsThePendingDecode) {
  host().image_info_result = 1;
  Deliver({'G', 'I', 'F', '8', '9', 'a', 0, 0});
  driver_->Step();
  ASSERT_EQ(host().image_infos.size(), 1u);
  ASSERT_NE(Level1(), nullptr);
  // The cancellation is expected from the unload itself, with no step in between. The host may
  // still finish its work afterwards, which the late ServeImages call plays out.
  driver_->player()->UnloadLevel(1);
  EXPECT_EQ(host().cancelled_images, std::vector<int32_t>{host().image_infos[0].image});
  HostPicture picture;
  picture.width = 2;
  picture.height = 2;
  std::vector<EI_ImageDestination> given;
  driver_->ServeImages(picture, &given);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].pixels, nullptr) << "a cancelled request gets no buffer";
}

}  // namespace

namespace {

// A JPEG bitmap whose decode runs out of engine memory: the cache is
// purged and the decode tried once more, then error 9; bad data gives 6.
TEST(Bitmaps, ADecodeShortOfMemoryReportsNineBadDataSix) {
  // A large progressive file: such a JPEG spreads its coefficients over several scans, so a
  // decoder has to hold them for the whole picture, and 3000 x 1500 pixels need a lot of memory.
  const Bytes wide = MakeJpeg("oom_wide.jpg", "-size 3000x1500 gradient:red-blue", "-quality 50 -interlace JPEG");
  ASSERT_FALSE(wide.empty());
  struct Case {
    const char* name;
    Bytes jpeg;
    bool host_refuses_memory;
    int want;
  };
  // Keeps the first 40 bytes of the real file, so the data still begins like a JPEG, then 200
  // zeros where the remaining headers and the scans should be.
  Bytes broken(wide.begin(), wide.begin() + 40);
  broken.insert(broken.end(), 200, 0x00);
  const Case cases[] = {
      {"memory", wide, true, EI_ImageDecodeMemoryError},
      {"bad data", broken, false, EI_BadImageDataError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(8);
    movie.DefineBitsJPEG2(1, c.jpeg);
    movie.DefineShape3(2, BitmapRect(1, 0, 0, 100, 20));
    movie.PlaceObject2(2, 1);
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(driver.Load(movie.Finish()));
    // From here the host hands out no more memory units.
    if (c.host_refuses_memory) driver.system_host().refuse_allocs = 1 << 20;
    // The movie was loaded while memory was still available, so the refusal strikes the decode
    // made in this step and not the loading.
    driver.Step();
    // A single entry in the list: the second attempt after the purge must not report an error of
    // its own.
    EXPECT_EQ(driver.host().errors, std::vector<int>{c.want});
    CharacterEntry* entry = driver.player()->movies().level_zero()->dictionary.Find(1);
    ASSERT_NE(entry, nullptr);
    // The entry keeps its raster object after a failed decode, only without pixels, so code using
    // it has to ask HasPixels first.
    ASSERT_NE(entry->u.bitmap.raster, nullptr);
    EXPECT_FALSE(entry->u.bitmap.raster->HasPixels());
  }
}

}  // namespace

namespace {

// With host image decoding (creation flag 0x1000) a JPEG bitmap tag goes
// to the host's synchronous decode first: a DefineBits with its tables
// merged in, a DefineBitsJPEG2 cleaned of stray markers. A host that fails
// leaves the bitmap to the engine's decoder.
TEST(Bitmaps, WithHostDecodingJpegTagsGoToTheHostFirst) {
  const Bytes file = MakeJpeg("host_tags.jpg", "-size 16x16 xc:#C80A0A", "-quality 100");
  ASSERT_FALSE(file.empty());
  // A stray end of image before the file.
  Bytes stray(file.size() + 4);
  // An end of image and a second start of image placed ahead of the file's own, a prefix known
  // from older SWF files. Dropping these four bytes gives back exactly the original file, which is
  // what the host must receive.
  stray[0] = 0xFF;
  stray[1] = 0xD9;
  stray[2] = 0xFF;
  stray[3] = 0xD8;
  std::copy(file.begin(), file.end(), stray.begin() + 4);
  struct Case {
    const char* name;
    int16_t result;
    Rgb want;
  };
  // The host supplies blue while the JPEG itself is red, so the colour on screen tells which
  // decoder produced the bitmap.
  const Case cases[] = {{"host decodes", 1, {0, 0, 255}}, {"host fails", 0, {200, 10, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(8);
    movie.DefineBitsJPEG2(1, stray);
    movie.DefineShape3(2, BitmapRect(1, 0, 0, 16, 16));
    movie.PlaceObject2(2, 1);
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.creation_flags = kPortCreationFlags | 0x1000;
    options.synchronous_image_decode = true;
    EngineDriver driver(options);
    ASSERT_TRUE(driver.ok());
    RecordingHost& host = driver.system_host();
    host.decode_sync_result = c.result;
    HostPicture blue;
    blue.width = 16;
    blue.height = 16;
    blue.color = [](int32_t, int32_t) { return 0xFF0000FFu; };
    // Serves the picture from inside the DecodeImageSync call, because a synchronous decode must
    // have its pixels in place when the call returns. In the failing case nothing is served. The
    // hook is installed before Load so that it is there whenever the call comes.
    host.on_call = [&](const std::string& name, ZQ_Object*) {
      if (name == "DecodeImageSync" && c.result > 0) driver.ServeImages(blue);
    };
    ASSERT_TRUE(driver.Load(movie.Finish()));
    driver.Step();
    // The hook refers to locals of this loop pass, and the picture is destroyed before the driver,
    // so it is removed before any host call made during the driver's teardown could reach it.
    host.on_call = nullptr;
    // One request in both cases: the host is asked even when it then fails, and it is not asked a
    // second time.
    ASSERT_EQ(host.image_infos.size(), 1u);
    EXPECT_EQ(host.image_infos[0].data, file) << "the stray end of image dropped";
    EXPECT_TRUE(Near(driver.Pixel(8, 8), c.want, 10));
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

}  // namespace
