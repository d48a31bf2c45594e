// Sample JPEG files shared by the decoder tests, made once per test program
// with ImageMagick and cjpeg.
#ifndef TESTS_MEDIA_JPEG_SAMPLES_H_
#define TESTS_MEDIA_JPEG_SAMPLES_H_

#include <map>
#include <string>
#include <vector>

#include "tests/media/jpeg_test_support.h"

namespace jpegtest {

enum class Sample {
  kBaseline420,     // 157x93 colour, 4:2:0
  kBaseline444,     // 96x64 colour, 4:4:4
  kGrey,            // 101x67 grey
  kProgressive420,  // 211x139 colour, progressive
  kRestart,         // 157x93 colour, restart marker after every MCU (cjpeg)
  kRestartRows,     // 157x93 colour, restart marker after every MCU row (cjpeg)
  kRgb,             // 64x48 RGB without colour transform (cjpeg -rgb)
  kMultiScan,       // 96x64 sequential, one scan per component (cjpeg -scans)
  kCmyk,            // 64x48 CMYK (ImageMagick)
  kGreyProgressive, // 70x46 grey, progressive
};

inline const std::vector<uint8_t>& SampleBytes(Sample s) {
  static std::map<Sample, std::vector<uint8_t>> cache;
  auto it = cache.find(s);
  if (it != cache.end()) return it->second;
  std::vector<uint8_t>& bytes = cache[s];
  const std::string dir = TempDir();
  switch (s) {
    case Sample::kBaseline420:
      MakeJpeg("s420.jpg", "logo:", "-resize 157x93! -quality 85 -sampling-factor 2x2", &bytes);
      break;
    case Sample::kBaseline444:
      MakeJpeg("s444.jpg", "rose:", "-resize 96x64! -quality 90 -sampling-factor 1x1", &bytes);
      break;
    case Sample::kGrey:
      MakeJpeg("sgrey.jpg", "logo:", "-resize 101x67! -colorspace Gray -quality 85", &bytes);
      break;
    case Sample::kProgressive420:
      MakeJpeg("sprog.jpg", "logo:",
               "-resize 211x139! -quality 85 -sampling-factor 2x2 -interlace JPEG", &bytes);
      break;
    case Sample::kGreyProgressive:
      MakeJpeg("sgreyprog.jpg", "rose:", "-colorspace Gray -quality 70 -interlace JPEG", &bytes);
      break;
    case Sample::kRestart:
    case Sample::kRestartRows:
    case Sample::kRgb:
    case Sample::kMultiScan: {
      std::string ppm = dir + "/src.ppm";
      std::string size = s == Sample::kRgb ? "64x48!" : s == Sample::kMultiScan ? "96x64!" : "157x93!";
      if (Run(Convert() + " logo: -resize " + size + " " + ppm) != 0) break;
      std::string out = dir + "/cj.jpg";
      std::string opts = "-quality 85";
      if (s == Sample::kRestart) opts += " -restart 1B";
      if (s == Sample::kRestartRows) opts += " -restart 1";
      if (s == Sample::kRgb) opts += " -rgb";
      if (s == Sample::kMultiScan) {
        std::string script = dir + "/scans.txt";
        WriteFile(script, std::vector<uint8_t>{'0', ';', '1', ';', '2', ';', '\n'});
        opts += " -sample 1x1 -scans " + script;
      }
      if (Run("cjpeg " + opts + " -outfile " + out + " " + ppm) == 0) ReadFile(out, &bytes);
      break;
    }
    case Sample::kCmyk:
      MakeJpeg("scmyk.jpg", "rose:", "-resize 64x48! -colorspace CMYK -quality 90", &bytes);
      break;
  }
  return bytes;
}

// Index of the first segment with the marker, or -1.
inline int FindSegment(const std::vector<uint8_t>& b, int marker) {
  for (const Segment& s : Segments(b)) {
    if (s.marker == marker) return static_cast<int>(s.offset);
  }
  return -1;
}

}  // namespace jpegtest

#endif  // TESTS_MEDIA_JPEG_SAMPLES_H_
