// Pictures the real engine leaves to the host: a movie loads a PNG, a GIF
// and a JPEG made by ImageMagick into level 1; the engine hands the bytes to
// the host's image service, the test makes the image object as the port's
// SI_GetImageInfo makes it and sends it as the instance step does (JPEG and
// PNG through the engine's entry point itself, GIF through the handle's
// table), and the frame the engine draws next shows the picture's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "player/core/core_player.h"
#include "player/core/net/load_request.h"
#include "player/core/net/stream_thread.h"
#include "tests/dorvik/device/image_test.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using namespace imagetest;

class ImageEndToEndTest : public ImageTest {
 protected:
  // A movie that loads the picture into level 1. Without creation flag 0x80
  // the engine leaves JPEG files to the host too.
  void Start() {
    enginetest::DriverOptions options;
    options.creation_flags &= ~0x80u;
    driver_ = std::make_unique<enginetest::EngineDriver>(options);
    ASSERT_TRUE(driver_->ok());
    // The driver's host takes the port's log for its own; it comes back here.
    DorvikDebug::SetLogFile(file_);
    DorvikDebug::SetDisplayMask(0x3FF);
    swftest::Movie movie(8);
    movie.Background({255, 255, 255});
    movie.DoAction().GetURL("file:///sd/picture", "_level1");
    movie.ShowFrame();
    movie.DoAction().Stop();
    movie.ShowFrame();
    ASSERT_TRUE(driver_->Load(movie.Finish()));
    driver_->system_host().image_info_result = 1;
    driver_->Step();
  }
  // The picture's bytes on the stream the host opened, then its end.
  void Deliver(const std::vector<uint8_t>& bytes, const char* type) {
    RecordingHost& host = driver_->system_host();
    ASSERT_EQ(host.stream_opens.size(), 1u);
    const EI_URLStreamFunctions* streams = driver_->entry_points()->url_stream;
    const uint16_t id = static_cast<uint16_t>(host.stream_opens[0].stream);
    const char* names[] = {"Content-Type"};
    const char* values[] = {type};
    const EI_URLStreamHeaders headers = {1, names, values};
    int16_t ok = 0;
    EI_URLStreamBuffer* room = streams->SetURLStreamHeaders(driver_->handle(), id, &headers, &ok);
    StreamThread* thread = driver_->player()->StreamThreads()->Find(id);
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(thread->AsLoadRequest(), nullptr);
    thread->AsLoadRequest()->NotifyFinalURL("file:///sd/picture");
    for (size_t sent = 0; sent < bytes.size();) {
      ASSERT_NE(room, nullptr);
      const size_t n = std::min<size_t>(room->capacity, bytes.size() - sent);
      ASSERT_GT(n, 0u);
      memcpy(room->buffer, bytes.data() + sent, n);
      room->length = static_cast<uint32_t>(n);
      sent += n;
      room = streams->WriteURLStreamData(driver_->handle(), id, room);
    }
    EXPECT_EQ(streams->CloseURLStream(driver_->handle(), id, 1, 200), 1);
  }
  std::unique_ptr<enginetest::EngineDriver> driver_;
};

struct EndToEndCase {
  const char* name;
  const char* out;      // ImageMagick's output
  const char* options;
  const char* content_type;
  int type;
};

TEST_F(ImageEndToEndTest, PicturesDecodedByThePortShowInTheEnginesFrame) {
  const EndToEndCase cases[] = {
      {"PNG", "PNG24:e2e.png", "", "image/png", ImageObject::kPNG},
      {"palette PNG", "PNG8:e2e8.png", "-alpha off", "image/png", ImageObject::kPNG},
      {"GIF", "GIF:e2e.gif", "", "image/gif", ImageObject::kGIF},
      {"interlaced GIF", "GIF:e2ei.gif", "-interlace GIF", "image/gif", ImageObject::kGIF},
      {"JPEG", "JPEG:e2e.jpg", "-quality 90", "image/jpeg", ImageObject::kJPEG},
      {"progressive JPEG", "JPEG:e2ep.jpg", "-quality 90 -interlace JPEG", "image/jpeg",
       ImageObject::kJPEG},
  };
  const Pixels p = Pattern(41, 27, 3, 7);
  for (const EndToEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Make(p, c.options, c.out);
    ASSERT_FALSE(bytes.empty());
    Start();
    Deliver(bytes, c.content_type);
    driver_->Step();
    RecordingHost& host = driver_->system_host();
    ASSERT_EQ(host.image_infos.size(), 1u) << "the engine left the picture to the host";
    EXPECT_EQ(host.image_infos[0].data, bytes);

    // As SI_GetImageInfo makes it, then the instance step.
    const RecordingHost::ImageInfo& info = host.image_infos[0];
    ImageObject* o = CreateLikeTheHost(info.data, static_cast<uint32_t>(info.image),
                                       driver_->player()->HeapAllocator());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetType(), c.type);
    EXPECT_EQ(o->SendVorlaData(driver_->handle()), 1);
    EXPECT_EQ(o->GetState(), ImageObject::kSent);
    EXPECT_EQ(o->destination(), nullptr) << "the record ended with the request";
    // Opaque pictures: RGB565, 41 pixels rounded up to even.
    const std::string log = Log();
    EXPECT_NE(log.find("SendVorlaData() imageid=" + std::to_string(info.image) +
                         " requested format RGB565 84 bytes/scanline"),
              std::string::npos)
        << log;
    delete o;

    driver_->Run(3);
    ASSERT_NE(driver_->player()->FindLevel(1), nullptr);
    EXPECT_TRUE(host.errors.empty());
    // JPEG pixels are the decoder's; the lossless ones the test's own.
    jpegtest::Decoded jpeg;
    if (c.type == ImageObject::kJPEG) {
      jpeg = jpegtest::Decode(bytes);
      ASSERT_EQ(jpeg.status, 1);
    }
    int bad = 0;
    for (int y = 0; y < 27; ++y) {
      for (int x = 0; x < 41; ++x) {
        const uint8_t* s = c.type == ImageObject::kJPEG
                               ? &jpeg.pixels[(static_cast<size_t>(y) * 41 + x) * 3]
                               : p.at(x, y);
        bad += driver_->Pixel(x, y) != Want565(s[0], s[1], s[2]);
      }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(driver_->Pixel(60, 10), 0xFFFF) << "white beside the picture";
    EXPECT_EQ(driver_->Pixel(10, 40), 0xFFFF) << "white below the picture";
    driver_.reset();
  }
}

TEST_F(ImageEndToEndTest, APictureThePortCannotOpenFailsItsLoad) {
  const std::vector<uint8_t> png = Make(Pattern(20, 20, 3, 0), "", "PNG24:e2ecut.png");
  const std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  Start();
  Deliver(cut, "image/png");
  driver_->Step();
  RecordingHost& host = driver_->system_host();
  ASSERT_EQ(host.image_infos.size(), 1u);
  ImageObject* o = CreateLikeTheHost(host.image_infos[0].data,
                                     static_cast<uint32_t>(host.image_infos[0].image),
                                     driver_->player()->HeapAllocator());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->SendVorlaData(driver_->handle()), 0);
  EXPECT_EQ(o->GetState(), ImageObject::kFailed);
  delete o;
  driver_->Run(2);
  EXPECT_EQ(driver_->Pixel(5, 5), 0xFFFF) << "nothing drawn";
  // The port ended the request as failed: the engine reports the picture
  // and its load fails (it no longer waits).
  EXPECT_EQ(host.errors, std::vector<int32_t>{EI_BadImageDataError});
  EXPECT_EQ(driver_->player()->net().image_requests().count(), 0);
}

}  // namespace
