// Decoding pictures into an engine destination, the whole send step (open,
// decode, convert, complete) of a JPEG, a GIF and a PNG made by ImageMagick:
// 640 x 480 into RGB565 and ARGB8888, and the device's 320 x 240 screen
// into RGB565. "per_picture" is the time of one picture, "per_MP" the time
// per megapixel.
#include <benchmark/benchmark.h>

#include "dorvik/device/image_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "tests/dorvik/device/image_fixture.h"
#include "tests/support/test_allocator.h"

namespace {

using namespace imagetest;

std::vector<uint8_t> Picture(const char* kind, int width, int height) {
  // A smooth photo-like picture for JPEG and PNG, a 200-colour one for GIF.
  const std::string name = std::string(kind) + std::to_string(width) + ".img";
  if (std::string(kind) == "GIF") return Make(Pattern(width, height, 3, 200), "", "GIF:" + name);
  if (std::string(kind) == "PNG") return Make(Pattern(width, height, 3, 0), "", "PNG24:" + name);
  return Make(Pattern(width, height, 3, 0), "-quality 85", "JPEG:" + name);
}

void Decode(benchmark::State& state, const char* kind, int width, int height, int format) {
  DorvikDebug::SetDisplayMask(0);
  const std::vector<uint8_t> bytes = Picture(kind, width, height);
  if (bytes.empty()) {
    state.SkipWithError("ImageMagick made no picture");
    return;
  }
  DestinationDouble engine;
  engine.format = format;
  TestAllocator allocator;
  for (auto _ : state) {
    ImageObject* o = CreateLikeTheHost(bytes, 1, &allocator);
    if (!o || o->SendVorlaData(engine.handle()) != 1) {
      state.SkipWithError("not sent");
      delete o;
      break;
    }
    delete o;
    engine.calls.clear();
    engine.completions.clear();
  }
  state.counters["per_picture"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_MP"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * width * height / 1e6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  DorvikDebug::ResetForTest();
}

BENCHMARK_CAPTURE(Decode, jpeg_640x480_rgb565, "JPEG", 640, 480, kImageRGB565);
BENCHMARK_CAPTURE(Decode, jpeg_640x480_argb, "JPEG", 640, 480, kImageARGB8888);
BENCHMARK_CAPTURE(Decode, gif_640x480_rgb565, "GIF", 640, 480, kImageRGB565);
BENCHMARK_CAPTURE(Decode, gif_640x480_argb, "GIF", 640, 480, kImageARGB8888);
BENCHMARK_CAPTURE(Decode, png_640x480_rgb565, "PNG", 640, 480, kImageRGB565);
BENCHMARK_CAPTURE(Decode, png_640x480_argb, "PNG", 640, 480, kImageARGB8888);
BENCHMARK_CAPTURE(Decode, jpeg_320x240_rgb565, "JPEG", 320, 240, kImageRGB565);
BENCHMARK_CAPTURE(Decode, gif_320x240_rgb565, "GIF", 320, 240, kImageRGB565);
BENCHMARK_CAPTURE(Decode, png_320x240_rgb565, "PNG", 320, 240, kImageRGB565);

}  // namespace
