// engine_driver: plays a movie through the player with the test host, which
// makes the player and drives it through its entry points as a host does.
//
//   engine_driver [options] <movie.swf> <frames> [<last-frame.png>]
//
// Steps the movie the given number of frames, one frame interval of the
// test clock apart, and prints each script trace line on standard output as
// the movie traced it. The display buffer after the last frame is written as
// a PNG when a file is named. With --verbose each frame's status code and
// painted rectangles follow on standard error. The player gets the built-in
// device-font movie as the player program gives it, so that device text
// draws as on the device. Engine errors are reported on
// standard error. Exits 0 when the movie played, 1 when it was refused or
// the PNG could not be written, 2 on a usage error.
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

int Usage(FILE* out, int status) {
  std::fprintf(out,
               "usage: engine_driver [options] <movie.swf> <frames> [<last-frame.png>]\n"
               "  Plays the movie for <frames> frames, prints its trace lines and writes\n"
               "  the last frame as a PNG.\n"
               "options:\n"
               "  --size WxH     display buffer size in pixels (default 320x240)\n"
               "  --aa 0|1|2     render quality: low, medium, high (default 0; the player\n"
               "                 program's is 2)\n"
               "  --scale MODE   stage scale mode: showAll, noBorder, exactFit, noScale\n"
               "  --verbose      each frame's status and painted rectangles on stderr\n"
               "  --no-device-fonts\n"
               "                 no device-font movie (by default the player gets the\n"
               "                 built-in one and the font names, as the player program\n"
               "                 gives them)\n");
  return status;
}

bool ParseScaleMode(const char* text, uint32_t* out) {
  static const char* const kModes[] = {"showAll", "noBorder", "exactFit", "noScale"};
  for (uint32_t i = 0; i < 4; ++i) {
    if (std::strcmp(text, kModes[i]) == 0) {
      *out = i;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* movie = nullptr;
  const char* png = nullptr;
  long frames = -1;
  bool verbose = false;
  enginetest::DriverOptions options;
  options.device_fonts = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      return Usage(stdout, 0);
    } else if (std::strcmp(arg, "--verbose") == 0 || std::strcmp(arg, "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(arg, "--no-device-fonts") == 0) {
      options.device_fonts = false;
    } else if (std::strcmp(arg, "--size") == 0 && i + 1 < argc) {
      long w = 0, h = 0;
      const char* x = std::strchr(argv[++i], 'x');
      if (!x) return Usage(stderr, 2);
      const std::string width(argv[i], static_cast<size_t>(x - argv[i]));
      if (!ParseInt(width.c_str(), 1, 2048, &w) || !ParseInt(x + 1, 1, 2048, &h)) {
        return Usage(stderr, 2);
      }
      options.width = static_cast<int32_t>(w);
      options.height = static_cast<int32_t>(h);
    } else if (std::strcmp(arg, "--aa") == 0 && i + 1 < argc) {
      long level = 0;
      if (!ParseInt(argv[++i], 0, 2, &level)) return Usage(stderr, 2);
      options.antialias_level = static_cast<int>(level);
    } else if (std::strcmp(arg, "--scale") == 0 && i + 1 < argc) {
      if (!ParseScaleMode(argv[++i], &options.scale_flags)) return Usage(stderr, 2);
    } else if (arg[0] == '-' && arg[1] == '-') {
      return Usage(stderr, 2);
    } else if (!movie) {
      movie = arg;
    } else if (frames < 0) {
      if (!ParseInt(arg, 0, 1000000, &frames)) return Usage(stderr, 2);
    } else if (!png) {
      png = arg;
    } else {
      return Usage(stderr, 2);
    }
  }
  if (!movie || frames < 0) return Usage(stderr, 2);

  enginetest::EngineDriver driver(options);
  if (!driver.ok()) {
    std::fprintf(stderr, "engine_driver: the engine could not be made\n");
    return 1;
  }
  if (!driver.LoadFile(movie)) {
    std::fprintf(stderr, "engine_driver: %s was not accepted as a movie\n", movie);
    return 1;
  }
  size_t errors_shown = 0;
  for (long f = 1; f <= frames; ++f) {
    // The frame code, as a host reads the status word.
    const unsigned status = driver.Step() & 0xFu;
    for (const std::string& line : driver.TakeTraces()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (verbose) {
      std::fprintf(stderr, "frame %ld: status %u", f, status);
      for (const IntRect& r : driver.host().painted.back()) {
        std::fprintf(stderr, ", painted x %d..%d y %d..%d", r.xmin, r.xmax, r.ymin, r.ymax);
      }
      std::fprintf(stderr, "\n");
    }
    const std::vector<int>& errors = driver.host().errors;
    for (; errors_shown < errors.size(); ++errors_shown) {
      std::fprintf(stderr, "engine_driver: frame %ld: engine error %d\n", f, errors[errors_shown]);
    }
  }
  if (png && !driver.WritePng(png)) {
    std::fprintf(stderr, "engine_driver: cannot write %s\n", png);
    return 1;
  }
  return 0;
}
