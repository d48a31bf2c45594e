// The device objects' tests run against a private device root, with the
// port's log captured and every line level shown, and with the process-wide
// state of the frame buffer and the touch screen back at its start values.
#ifndef TESTS_DORVIK_DEVICE_DEVICE_FIXTURE_H_
#define TESTS_DORVIK_DEVICE_DEVICE_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dorvik/device/device_client.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/touchscreen_object.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/build_paths.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/run_program.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

class DeviceTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ASSERT_TRUE(root_.ok());
    FrameBuffer::ResetGlobalsForTest();
    TouchscreenObject::ResetForTest();
  }
  void TearDown() override {
    TouchscreenObject::ResetForTest();
    FrameBuffer::ResetGlobalsForTest();
    LogCapture::TearDown();
  }

  // A frame-buffer stand-in of that many bytes (0: empty, the object sizes it).
  bool MakeFrameBufferFile(int index, size_t bytes = 0, char fill = 0) {
    return root_.WriteFile("/dev/fb" + std::to_string(index), std::string(bytes, fill));
  }

  TempDeviceRoot root_;
};

// The 16-byte input_event record an input device writes.
inline std::string InputEventBytes(uint16_t type, uint16_t code, int32_t value) {
  struct {
    uint32_t seconds, microseconds;
    uint16_t type, code;
    int32_t value;
  } rec = {1, 2, type, code, value};
  static_assert(sizeof rec == 16, "input_event");
  return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// The input_event type of a key, and a key's press and release.
constexpr uint16_t kEvKey = 1;
inline std::string KeyStroke(uint16_t code) {
  return InputEventBytes(kEvKey, code, 1) + InputEventBytes(kEvKey, code, 0);
}

// Write ends of device FIFOs, opened on first use and kept open until
// closed (a reader then finds a writer, and sees the end only after Close).
class FifoWriters {
 public:
  explicit FifoWriters(const TempDeviceRoot& root) : root_(root) {}
  ~FifoWriters() {
    for (auto& w : fds_) close(w.second);
  }
  FifoWriters(const FifoWriters&) = delete;
  FifoWriters& operator=(const FifoWriters&) = delete;

  // The write end, -1 when the FIFO cannot be opened.
  int Open(const std::string& device) {
    auto it = fds_.find(device);
    if (it != fds_.end()) return it->second;
    const int fd = open(root_.Path(device).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) fds_[device] = fd;
    return fd;
  }
  bool Write(const std::string& device, const std::string& bytes) {
    const int fd = Open(device);
    return fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void Close(const std::string& device) {
    auto it = fds_.find(device);
    if (it == fds_.end()) return;
    close(it->second);
    fds_.erase(it);
  }

 private:
  const TempDeviceRoot& root_;
  std::map<std::string, int> fds_;
};

// How often needle occurs in text.
inline int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

// The end-to-end movie: one frame, a blue background and a red rectangle at
// x 100..160, y 80..140 (pixels).
inline swftest::Bytes RedRectangleMovie() {
  constexpr int32_t kTw = swftest::kTwips;
  swftest::Movie movie(6);
  movie.Background({0, 0, 255});
  movie.DefineShape(
      1, swftest::Shape::FilledRect(100 * kTw, 80 * kTw, 160 * kTw, 140 * kTw, {255, 0, 0}));
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();
  return movie.Finish();
}

// The pixels of a picture that are not `inside` within the rectangle (x in
// [xmin, xmax), y in [ymin, ymax)) and `outside` elsewhere; the first five
// are reported as test failures.
inline int WrongPixels(const std::vector<uint16_t>& shown, int32_t width, int32_t height,
                       const ScreenRect& rect, uint16_t inside, uint16_t outside) {
  int wrong = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool in_rect = x >= rect.xmin && x < rect.xmax && y >= rect.ymin && y < rect.ymax;
      const uint16_t got = shown[static_cast<size_t>(y) * width + x];
      if (got != (in_rect ? inside : outside) && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got;
    }
  }
  return wrong;
}

// Whether fb2png shows the 320 x 240 frame-buffer file as RedRectangleMovie
// draws it (the PNG is left at png for a person to look at).
inline ::testing::AssertionResult ShowsRedRectangle(const std::string& fb_file,
                                                    const std::string& png) {
  if (RunProgram({dv::Fb2pngTool(), fb_file, "320", "240", png}) != 0)
    return ::testing::AssertionFailure() << "fb2png failed";
  std::vector<uint16_t> shown;
  int32_t width = 0, height = 0;
  if (!ReadPngAsRgb565(png, &shown, &width, &height) || width != 320 || height != 240)
    return ::testing::AssertionFailure() << "no 320 x 240 picture";
  const int wrong = WrongPixels(shown, width, height, ScreenRect{100, 160, 80, 140}, 0xF800, 0x001F);
  if (wrong) return ::testing::AssertionFailure() << wrong << " wrong pixels";
  return ::testing::AssertionSuccess();
}

// A stand-in for the player instance that owns the device objects: it
// records what it is asked and answers the engine's result it is given.
class RecordingClient : public DeviceClient {
 public:
  struct Event {
    int x;
    int y;
    int kind;
    bool operator==(const Event& o) const { return x == o.x && y == o.y && kind == o.kind; }
  };
  struct Key {
    uint32_t character;
    int code;
    int kind;
    bool operator==(const Key& o) const {
      return character == o.character && code == o.code && kind == o.kind;
    }
  };
  struct Invalidate {
    ScreenRect r;
    int force;
  };

  void InvalidateRect(const ScreenRect& r, int force) override {
    invalidates.push_back(Invalidate{r, force});
  }
  int OfferMouseEvent(int x, int y, int kind) override {
    events.push_back(Event{x, y, kind});
    order.push_back("mouse " + std::to_string(kind) + " " + std::to_string(x) + "," + std::to_string(y));
    return result;
  }
  int OfferKeyEvent(const DeviceKeyRecord& key, int kind) override {
    keys.push_back(Key{key.character, key.code, kind});
    order.push_back("key " + std::to_string(kind) + " " + std::to_string(key.code));
    return result;
  }
  // Key presses are recorded among the keys with kind 0.
  int OfferKeyPressEvent(const DeviceKeyRecord& key) override {
    keys.push_back(Key{key.character, key.code, 0});
    order.push_back("press " + std::to_string(key.code));
    // What the user does while the instance handles the key.
    if (during_press) {
      auto then = during_press;
      during_press = nullptr;
      then();
    }
    return press_result;
  }
  unsigned RouteMask() const override { return 3; }

  std::vector<Event> events;
  std::vector<Key> keys;
  // Every offer of either kind, in order.
  std::vector<std::string> order;
  // Run once, inside the next key press offer.
  std::function<void()> during_press;
  std::vector<Invalidate> invalidates;
  int result = 1;
  int press_result = 1;
};

inline std::ostream& operator<<(std::ostream& os, const RecordingClient::Event& e) {
  return os << "(" << e.x << "," << e.y << " kind " << e.kind << ")";
}
inline std::ostream& operator<<(std::ostream& os, const RecordingClient::Key& k) {
  return os << "{" << k.character << "," << k.code << " kind " << k.kind << "}";
}

#endif  // TESTS_DORVIK_DEVICE_DEVICE_FIXTURE_H_
