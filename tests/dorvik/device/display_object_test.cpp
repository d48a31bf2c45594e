#include "dorvik/device/display_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

ZQ_Object* Player(uintptr_t n) { return reinterpret_cast<ZQ_Object*>(n); }

std::string Hex8(const void* p) { return Hex(p); }

class DisplayTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(MakeFrameBufferFile(0));
    ASSERT_TRUE(MakeFrameBufferFile(1));
    ASSERT_TRUE(root_.WriteFile("/proc/driver/imxfb/enable", "0\n"));
  }

  std::unique_ptr<DisplayObject> Make(uintptr_t player = 0x10) {
    return std::unique_ptr<DisplayObject>(new DisplayObject(Player(player), &settings_, &client_));
  }

  // Every pixel of the display buffer different from the frame buffer's 0.
  static void Pattern(DisplayObject* d) {
    uint16_t* p = d->displayBuffer();
    for (int y = 0; y < d->height(); ++y)
      for (int x = 0; x < d->width(); ++x)
        p[y * d->width() + x] = static_cast<uint16_t>(1 + ((x * 7 + y * 131) & 0x7FFF));
  }

  ClientSettings settings_;
  RecordingClient client_;
};

struct Rect {
  int xmin, xmax, ymin, ymax;
  bool Has(int x, int y) const { return x >= xmin && x < xmax && y >= ymin && y < ymax; }
};

// On 320 x 240 the centre window is 80..239 by 60..179.
TEST_F(DisplayTest, UpdateModesCopyTheirPartOfTheScreen) {
  struct Case {
    const char* name;
    int mode;
    ScreenRect dirty;
    std::vector<Rect> copied;  // rectangles copied as they are
    bool half_size;            // the reduced picture in the centre window
    uint32_t rows;             // row copies
    int failing;               // "failing to update" lines
  } cases[] = {
      {"dirty", 1, {10, 20, 30, 40}, {{10, 20, 30, 40}}, false, 10, 0},
      {"overlay as dirty", 6, {10, 20, 30, 40}, {{10, 20, 30, 40}}, false, 10, 0},
      {"whole screen whatever the rectangle", 5, {0, 1, 0, 1}, {{0, 320, 0, 240}}, false, 240, 0},
      {"centre of the full screen", 2, {0, 320, 0, 240}, {{80, 240, 60, 180}}, false, 120, 0},
      {"centre, part of the window", 2, {100, 300, 0, 100}, {{100, 240, 60, 100}}, false, 40, 0},
      {"centre, outside the window", 2, {0, 50, 0, 50}, {}, false, 0, 1},
      {"ring of the full screen",
       4,
       {0, 320, 0, 240},
       {{0, 320, 0, 60}, {0, 320, 180, 240}, {0, 80, 60, 180}, {240, 320, 0, 240}},
       false,
       480,
       0},
      // The left band spans the window's full height, whatever the rectangle's.
      {"ring, top left corner",
       4,
       {0, 50, 0, 50},
       {{0, 50, 0, 50}, {0, 50, 60, 180}},
       false,
       170,
       2},
      {"half size", 3, {0, 320, 0, 240}, {}, true, 120, 0},
      {"nothing", 0, {0, 320, 0, 240}, {}, false, 0, 0},
      {"unknown mode", 7, {0, 320, 0, 240}, {}, false, 0, 0},
      {"empty rectangle", 1, {5, 5, 0, 10}, {}, false, 0, 1},
      {"empty rectangle, mode 0", 0, {0, 320, 10, 10}, {}, false, 0, 1},
      {"empty rectangle, half size", 3, {0, 0, 0, 0}, {}, false, 0, 1},
  };
  std::unique_ptr<DisplayObject> d = Make();
  Pattern(d.get());
  FrameBuffer* fb = d->frameBuffer();
  ASSERT_NE(fb, nullptr);
  const uint16_t* buffer = d->displayBuffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fb->fill(0, fb->size());
    fb->ResetCounts();
    Log();
    EXPECT_EQ(d->Update(c.dirty, c.mode), 1);
    EXPECT_EQ(Count(Log(), "failing to update"), c.failing);
    EXPECT_EQ(fb->counts().rows, c.rows);
    EXPECT_EQ(fb->counts().writes, 0u);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        uint16_t want = 0;
        if (c.half_size && x >= 80 && x < 240 && y >= 60 && y < 180)
          want = buffer[(y - 60) * 2 * 320 + (x - 80) * 2];
        for (const Rect& r : c.copied)
          if (r.Has(x, y)) want = buffer[y * 320 + x];
        if (fb->pixels()[y * 320 + x] != want && ++wrong < 5)
          ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(DisplayTest, TheCentreWindowFailureNamesTheClippedRectangle) {
  std::unique_ptr<DisplayObject> d = Make();
  Log();
  d->Update(ScreenRect{0, 50, 0, 50}, 2);
  EXPECT_EQ(Log(), "DisplayObject::Update(r,1) failing to update (80,60,50,50)fb = " +
                       Hex8(d->frameBuffer()) + " update=1\n");
}

TEST_F(DisplayTest, AFullScreenOfTheRightStrideIsOneBlockCopy) {
  struct Case {
    int stride;
    ScreenRect r;
    uint32_t writes;
    uint32_t rows;
  } cases[] = {
      {640, {0, 320, 0, 240}, 1, 0},
      {0, {0, 320, 0, 240}, 0, 240},
      {640, {0, 320, 0, 239}, 0, 239},
      {320, {0, 320, 0, 240}, 0, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stride);
    settings_.screen_stride = c.stride;
    std::unique_ptr<DisplayObject> d = Make();
    Pattern(d.get());
    FrameBuffer* fb = d->frameBuffer();
    fb->fill(0, fb->size());
    fb->ResetCounts();
    d->Update(c.r, 1);
    EXPECT_EQ(fb->counts().writes, c.writes);
    EXPECT_EQ(fb->counts().rows, c.rows);
    EXPECT_EQ(fb->counts().bytes, static_cast<uint64_t>(c.r.ymax) * 640);
    EXPECT_EQ(memcmp(fb->pixels(), d->displayBuffer(), static_cast<size_t>(c.r.ymax) * 640), 0);
  }
}

TEST_F(DisplayTest, UpdatesOffLeaveTheFrameBufferAlone) {
  settings_.screen_update = false;
  std::unique_ptr<DisplayObject> d = Make();
  Pattern(d.get());
  d->frameBuffer()->ResetCounts();
  Log();
  EXPECT_EQ(d->Update(ScreenRect{0, 320, 0, 240}, 5), 1);
  EXPECT_EQ(Log(), "DisplayObject::Update(r,5) failing to update (0,0,320,240)fb = " +
                       Hex8(d->frameBuffer()) + " update=0\n");
  EXPECT_EQ(d->frameBuffer()->counts().bytes, 0u);
}

TEST_F(DisplayTest, ConstructionTakesTheSettingsAndAnIndexInRange) {
  settings_.frameBuffer = 5;
  std::unique_ptr<DisplayObject> d = Make();
  const std::string log = Log();
  EXPECT_NE(
      log.find("DisplayObject::<constructor>() ERROR - disregarding out of range frame buffer 5\n"),
      std::string::npos);
  EXPECT_NE(
      log.find("DisplayObject::<ctor>(this=" + Hex8(d.get()) + ") writing to /dev/fb0 for 150K\n"),
      std::string::npos);
  EXPECT_NE(log.find("DisplayObject::<ctor>(this=" + Hex8(d.get()) +
                     ") got fb=" + Hex8(d->frameBuffer()) + " for 320X240 idx=0 153600 bytes\n"),
            std::string::npos);
  EXPECT_EQ(d->frameBufferIndex(), 0);
  ASSERT_NE(d->frameBuffer(), nullptr);
  EXPECT_EQ(d->frameBuffer()->index(), 0);
  EXPECT_EQ(d->bufferSize(), 153600u);
  EXPECT_EQ(d->displayBuffer()[153600 / 2 - 1], 0) << "the buffer starts black";

  settings_.frameBuffer = 1;
  settings_.screenWidth = 160;
  settings_.screenHeight = 120;
  std::unique_ptr<DisplayObject> small = Make(0x20);
  EXPECT_EQ(small->frameBuffer()->index(), 1);
  EXPECT_EQ(small->bufferSize(), 160u * 120 * 2);
  EXPECT_EQ(small->frameBuffer()->size(), 160u * 120 * 2);
}

TEST_F(DisplayTest, SurfacesShareFrameBuffersAndAreFoundByPlayer) {
  std::unique_ptr<DisplayObject> a = Make(0x10);
  std::unique_ptr<DisplayObject> b = Make(0x20);
  EXPECT_EQ(a->frameBuffer(), b->frameBuffer());
  EXPECT_EQ(a->frameBuffer()->references(), 2);
  EXPECT_EQ(DisplayObject::Instances(), b.get());
  EXPECT_EQ(DisplayObject::ForPlayer(Player(0x10)), a.get());
  EXPECT_EQ(DisplayObject::ForPlayer(Player(0x20)), b.get());
  Log();
  EXPECT_EQ(DisplayObject::ForPlayer(Player(0x30)), nullptr);
  EXPECT_EQ(Log(), "DisplayObject::ForPlayer() can't find player 0x30\n");
  FrameBuffer* fb = a->frameBuffer();
  b.reset();
  EXPECT_EQ(fb->references(), 1);
  EXPECT_EQ(DisplayObject::Instances(), a.get());
  EXPECT_EQ(DisplayObject::ForPlayer(Player(0x20)), nullptr);
  a.reset();
  EXPECT_EQ(FrameBuffer::Instances(), nullptr);
  EXPECT_EQ(DisplayObject::Instances(), nullptr);
}

TEST_F(DisplayTest, SwitchActiveDisplay) {
  std::unique_ptr<DisplayObject> d = Make();
  FrameBuffer* fb0 = d->frameBuffer();
  // Another holder of frame buffer 0 sees the surface's reference go.
  FrameBuffer* held = FrameBuffer::GetFrameBuffer(0, 320, 240);
  ASSERT_EQ(held, fb0);
  ASSERT_EQ(fb0->references(), 2);
  Log();

  for (int bad : {2, -1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(d->SwitchActiveDisplay(bad), -1);
    EXPECT_EQ(Log(), "DisplayObject::SwitchActiveDisplay(" + std::to_string(bad) +
                         ") ERROR - invalid argument is outside range 0..1\n");
    EXPECT_EQ(d->frameBufferIndex(), 0);
    EXPECT_EQ(fb0->references(), 2);
    EXPECT_TRUE(client_.invalidates.empty());
  }

  EXPECT_EQ(d->SwitchActiveDisplay(0), 0);
  EXPECT_EQ(Log(), "DisplayObject::SwitchActiveDisplay(0) - no change, forcing redraw\n");
  EXPECT_EQ(root_.ReadFile("/proc/driver/imxfb/enable"), "0\n");
  ASSERT_EQ(client_.invalidates.size(), 1u);

  EXPECT_EQ(d->SwitchActiveDisplay(1), 0);
  EXPECT_EQ(d->frameBufferIndex(), 1);
  ASSERT_NE(d->frameBuffer(), nullptr);
  EXPECT_EQ(d->frameBuffer()->index(), 1);
  EXPECT_EQ(d->frameBuffer()->references(), 1);
  EXPECT_EQ(fb0->references(), 1) << "the old reference is dropped";
  EXPECT_NE(Log().find("DisplayObject::SwitchActiveDisplay(1) previous frame buffer was 0\n"),
            std::string::npos);
  ASSERT_EQ(client_.invalidates.size(), 2u);

  EXPECT_EQ(d->SwitchActiveDisplay(1), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("DisplayObject::SwitchActiveDisplay(1) - no change, forcing redraw, asserting "
                     "active display\n"),
            std::string::npos);
  EXPECT_EQ(root_.ReadFile("/proc/driver/imxfb/enable"), "1\n");
  ASSERT_EQ(client_.invalidates.size(), 3u);
  for (const RecordingClient::Invalidate& inv : client_.invalidates) {
    EXPECT_EQ(inv.r.xmin, 0);
    EXPECT_EQ(inv.r.xmax, 320);
    EXPECT_EQ(inv.r.ymin, 0);
    EXPECT_EQ(inv.r.ymax, 240);
    EXPECT_EQ(inv.force, 1);
  }
  d->Redraw();
  EXPECT_EQ(client_.invalidates.size(), 4u);
  held->ReleaseFrameBuffer();
}

}  // namespace
