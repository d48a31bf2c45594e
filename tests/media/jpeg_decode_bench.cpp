// Decoding speed of a 640x480 baseline and a progressive file, beside
// Debian's djpeg (SIMD switched off) on the same files in the same run.
// "s_per_MP" is the time per megapixel; djpeg's is net of its process start,
// measured on an 8x8 file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "tests/media/jpeg_samples.h"

namespace {

using namespace jpegtest;

// Times two decoders on the same pictures: DecodeLoop runs the library inside this process on
// bytes in memory, while DjpegLoop starts a command on the files' paths. Both draw on BenchFiles,
// which makes the files at its first call and hands out the same object afterwards. Both publish a
// counter of the same name, so their rows can be compared directly.
struct Files {
  std::vector<uint8_t> baseline, progressive;
  std::string baseline_path, progressive_path, tiny_path;
  bool ok = false;
};

const Files& BenchFiles() {
  static Files f;
  static bool made = false;
  if (made) return f;
  // Set before the work, so a failed attempt is not repeated: later calls get the same object with
  // ok still false.
  made = true;
  setenv("JSIMD_FORCENONE", "1", 1);  // djpeg without SIMD, as a plain C decoder
  f.ok = MakeJpeg("bench_base.jpg", "logo:", "-quality 85 -sampling-factor 2x2", &f.baseline) &&
         MakeJpeg("bench_prog.jpg", "logo:", "-quality 85 -sampling-factor 2x2 -interlace JPEG",
                  &f.progressive);
  std::vector<uint8_t> tiny;
  f.ok = f.ok && MakeJpeg("bench_tiny.jpg", "rose:", "-resize 8x8! -quality 85", &tiny);
  f.baseline_path = TempDir() + "/bench_base.jpg";
  f.progressive_path = TempDir() + "/bench_prog.jpg";
  f.tiny_path = TempDir() + "/bench_tiny.jpg";
  return f;
}

void DecodeLoop(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    state.SkipWithError("could not make the file");
    return;
  }
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> row;
  for (auto _ : state) {
    // A new harness for each iteration, so creating and destroying the decoder counts towards the
    // time.
    Harness h;
    h.Create();
    h.SetData(bytes);
    if (JpegReadHeader(&h.d, 1) != 1 || JpegStartDecompress(&h.d) != 1) {
      state.SkipWithError("decode failed");
      return;
    }
    width = h.d.output_width;
    height = h.d.output_height;
    row.resize(static_cast<size_t>(width) * h.d.output_components);
    JpegSampleRow rows[1] = {row.data()};
    uint32_t got = 0;
    while (h.d.output_scanline < h.d.output_height) JpegReadScanlines(&got, &h.d, rows, 1);
    JpegFinishDecompress(&h.d);
    benchmark::DoNotOptimize(row.data());
  }
  double mp = static_cast<double>(width) * height / 1e6;
  // The invariant rate is megapixels times iterations over time, and kInvert turns it round:
  // 0.3072 MP in 3 ms gives about 0.0098 s per MP.
  state.counters["s_per_MP"] =
      benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double RunSeconds(const std::string& cmd) {
  auto start = std::chrono::steady_clock::now();
  Run(cmd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void DjpegLoop(benchmark::State& state, const std::string& path) {
  const Files& f = BenchFiles();
  if (!f.ok) {
    state.SkipWithError("could not make the file");
    return;
  }
  for (auto _ : state) {
    double big = RunSeconds("djpeg -dct int -outfile /dev/null " + path);
    double tiny = RunSeconds("djpeg -dct int -outfile /dev/null " + f.tiny_path);
    // With 50 ms for the picture and 4 ms for the tiny file, 46 ms are reported. Noise can make
    // the tiny run the slower one; 1 ns then keeps the time positive.
    state.SetIterationTime(big > tiny ? big - tiny : 1e-9);
  }
  // Fixed here because this loop does not see the dimensions; it must change with the size of the
  // pictures.
  double mp = 640.0 * 480.0 / 1e6;
  state.counters["s_per_MP"] =
      benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeBaseline640x480(benchmark::State& state) { DecodeLoop(state, BenchFiles().baseline); }
void BM_DecodeProgressive640x480(benchmark::State& state) {
  DecodeLoop(state, BenchFiles().progressive);
}
void BM_DjpegBaseline640x480(benchmark::State& state) {
  DjpegLoop(state, BenchFiles().baseline_path);
}
void BM_DjpegProgressive640x480(benchmark::State& state) {
  DjpegLoop(state, BenchFiles().progressive_path);
}

BENCHMARK(BM_DecodeBaseline640x480)->Unit(benchmark::kMillisecond);
// UseManualTime makes the report use SetIterationTime; otherwise the process start would not be
// taken off.
BENCHMARK(BM_DjpegBaseline640x480)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecodeProgressive640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegProgressive640x480)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
