// engine_driver: plays a movie through the player with the test host.
//
//   engine_driver <movie.swf> <frames> [<last-frame.png>] [--size WxH] [--aa LEVEL]
//
// Prints "TRACE: <line>" for each script trace and "FRAME <n> <status>" for
// each step; exits 0 when the movie played, 1 when it was refused, 2 on a
// usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/engine/engine_driver.h"

namespace {

bool ParseInt(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: engine_driver <movie.swf> <frames> [<last-frame.png>] [--size WxH] "
               "[--aa 0|1|2]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* movie = nullptr;
  const char* png = nullptr;
  long frames = -1;
  enginetest::DriverOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      long w = 0, h = 0;
      const char* x = std::strchr(argv[++i], 'x');
      if (!x) return Usage();
      const std::string width(argv[i], static_cast<size_t>(x - argv[i]));
      if (!ParseInt(width.c_str(), 1, 2048, &w) || !ParseInt(x + 1, 1, 2048, &h)) return Usage();
      options.width = static_cast<int32_t>(w);
      options.height = static_cast<int32_t>(h);
    } else if (std::strcmp(argv[i], "--aa") == 0 && i + 1 < argc) {
      long level = 0;
      if (!ParseInt(argv[++i], 0, 2, &level)) return Usage();
      options.antialias_level = static_cast<int>(level);
    } else if (!movie) {
      movie = argv[i];
    } else if (frames < 0) {
      if (!ParseInt(argv[i], 0, 1000000, &frames)) return Usage();
    } else if (!png) {
      png = argv[i];
    } else {
      return Usage();
    }
  }
  if (!movie || frames < 0) return Usage();

  enginetest::EngineDriver driver(options);
  if (!driver.ok()) {
    std::fprintf(stderr, "engine_driver: the engine could not be made\n");
    return 1;
  }
  if (!driver.LoadFile(movie)) {
    std::fprintf(stderr, "engine_driver: %s was not accepted as a movie\n", movie);
    return 1;
  }
  for (long f = 1; f <= frames; ++f) {
    const unsigned status = driver.Step();
    for (const std::string& line : driver.TakeTraces()) std::printf("TRACE: %s\n", line.c_str());
    std::printf("FRAME %ld %u\n", f, status);
  }
  for (int code : driver.host().errors) std::printf("ERROR %d\n", code);
  if (png && !driver.WritePng(png)) {
    std::fprintf(stderr, "engine_driver: cannot write %s\n", png);
    return 1;
  }
  return 0;
}
