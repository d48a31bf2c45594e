/*
 * Makes test sounds with the sox and lame programs and measures 16-bit samples. Data passes to and
 * from the tools through files in a temporary folder that lasts for one call, and a failed step
 * gives an empty result instead of an error. Samples are interleaved by channel, and the measuring
 * functions count in frames, one sample per channel, with the end of a range exclusive. They work
 * on any such samples, whether or not a tool made them.
 */
#include "tests/support/sound_fixtures.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/run_program.h"

namespace swftest {

namespace {

// A folder of its own for each tool run, removed afterwards.
class WorkDir {
 public:
  // mkdtemp replaces the X characters in place, so it needs a writable string. On failure the path
  // stays empty, which is what ok() reports.
  WorkDir() {
    std::string pattern = "/tmp/dv_sound_XXXXXX";
    if (mkdtemp(&pattern[0])) path_ = pattern;
  }
  ~WorkDir() {
    if (path_.empty()) return;
    // FTW_DEPTH visits the contents before their folder, which can only be removed once empty.
    // FTW_PHYS keeps the walk from following symbolic links out of the folder.
    nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 8,
         FTW_DEPTH | FTW_PHYS);
  }
  bool ok() const { return !path_.empty(); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Replaces what the output held. An empty file still gives true; a file that cannot be opened
// gives false and leaves the output as it was.
bool ReadAll(const std::string& path, Bytes* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[8192];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts too,
  // as buffered bytes may fail to reach the disk only then.
  return fclose(f) == 0 && ok;
}

// The program's path from PATH (the tools are Debian packages, found where
// the machine keeps them).
std::string FindTool(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // Empty entries in PATH are skipped, so the working directory is not searched by accident.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Not found: the bare name is handed on, and starting it is left to the run itself.
  return name;
}

int Run(std::vector<std::string> argv) {
  // The list is a copy, so the caller's argv keeps the short name. It must hold at least the
  // program.
  argv[0] = FindTool(argv[0]);
  return RunProgramCaptured(argv, {}, nullptr, nullptr);
}

// Raw files have no header, so sox must be told the layout each time one is read or written.
std::vector<std::string> RawFormat(int rate, int channels) {
  return {"-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", "-e", "signed-integer"};
}

}  // namespace

std::vector<int16_t> MakeSoxTone(const Tone& tone) {
  WorkDir dir;
  if (!dir.ok()) return {};
  const std::string out = dir.File("tone.raw");
  std::vector<std::string> argv = {"sox", "-n"};
  for (const std::string& a : RawFormat(tone.rate, tone.channels)) argv.push_back(a);
  argv.insert(argv.end(), {"-t", "raw", out, "synth", std::to_string(tone.seconds), "sine",
                           std::to_string(tone.frequency)});
  // A second sine gives the right channel its own tone; a mono tone ignores right_frequency.
  if (tone.channels == 2) argv.insert(argv.end(), {"sine", std::to_string(tone.right_frequency)});
  argv.insert(argv.end(), {"vol", std::to_string(tone.volume)});
  Bytes bytes;
  if (Run(argv) != 0 || !ReadAll(out, &bytes)) return {};
  // Two bytes per sample: 88200 bytes of stereo are 22050 frames.
  return PcmSamples(bytes.data(), bytes.size() / 2 / tone.channels, tone.channels);
}

Bytes EncodeLameMp3(const std::vector<int16_t>& pcm, int rate, int channels, int kbps) {
  WorkDir dir;
  if (!dir.ok()) return {};
  const std::string raw = dir.File("in.raw");
  const std::string wav = dir.File("in.wav");
  const std::string mp3 = dir.File("out.mp3");
  if (!WriteAll(raw, PcmBytes(pcm))) return {};
  // lame reads the WAV header rather than guessing a raw layout.
  std::vector<std::string> to_wav = {"sox", "-t", "raw"};
  for (const std::string& a : RawFormat(rate, channels)) to_wav.push_back(a);
  to_wav.insert(to_wav.end(), {raw, wav});
  char khz[16];
  // lame takes the rate in kHz, so 44100 becomes "44.1" and 22050 "22.05". Naming the input's own
  // rate keeps lame from choosing a lower one for a small bitrate.
  snprintf(khz, sizeof khz, "%g", rate / 1000.0);
  Bytes bytes;
  // The order matters: lame reads the WAV file that sox writes, and a failure skips the steps
  // after it.
  if (Run(to_wav) != 0 ||
      Run({"lame", "--quiet", "-b", std::to_string(kbps), "--cbr", "--resample", khz, "-m",
           channels == 2 ? "j" : "m", wav, mp3}) != 0 ||
      !ReadAll(mp3, &bytes)) {
    return {};
  }
  return bytes;
}

// Writes the low byte first whatever the machine's own order: -2 becomes FE FF.
Bytes PcmBytes(const std::vector<int16_t>& pcm) {
  Bytes out;
  out.reserve(pcm.size() * 2);
  for (int16_t s : pcm) {
    out.push_back(static_cast<uint8_t>(s & 0xFF));
    out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

// The reverse of PcmBytes. The caller must supply frames * channels * 2 bytes, as nothing here
// checks the length.
std::vector<int16_t> PcmSamples(const uint8_t* bytes, size_t frames, int channels) {
  std::vector<int16_t> out(frames * channels);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return out;
}

// A full-period sine with a peak of 1000 gives about 707. An empty range gives 0, which avoids
// dividing by zero.
double ChannelRms(const std::vector<int16_t>& pcm, int channels, int channel, size_t first, size_t last) {
  if (last <= first) return 0;
  double sum = 0;
  for (size_t f = first; f < last; ++f) {
    const double v = pcm[f * channels + channel];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(last - first));
}

double ChannelFrequency(const std::vector<int16_t>& pcm, int channels, int channel, size_t first,
                        size_t last, int rate) {
  // Crossings from below zero to zero or above; the first and last bound
  // whole periods.
  size_t first_cross = 0, last_cross = 0, count = 0;
  for (size_t f = first + 1; f < last; ++f) {
    if (pcm[(f - 1) * channels + channel] < 0 && pcm[f * channels + channel] >= 0) {
      if (count == 0) first_cross = f;
      last_cross = f;
      ++count;
    }
  }
  if (count < 2) return 0;
  // N crossings bound N - 1 periods. At 44100 Hz, 11 crossings spread over 1000 frames give 10 *
  // 44100 / 1000 = 441 Hz.
  return static_cast<double>(count - 1) * rate / static_cast<double>(last_cross - first_cross);
}

// Quiet stretches between loud frames belong to the span: with frames 5 and 9 loud, it is 5 to 10.
// If nothing reaches the threshold, the outputs are not written.
bool HeardSpan(const std::vector<int16_t>& pcm, int channels, int channel, int threshold, size_t* first,
               size_t* last) {
  const size_t frames = pcm.size() / channels;
  bool found = false;
  for (size_t f = 0; f < frames; ++f) {
    if (std::abs(pcm[f * channels + channel]) >= threshold) {
      if (!found) *first = f;
      *last = f + 1;
      found = true;
    }
  }
  return found;
}

// Steps from header to header by each frame's computed length and stops at the first bytes that
// are no Layer III header, so data ahead of the first frame gives 0.
int CountMp3Frames(const Bytes& mp3, int* samples_per_frame) {
  static const int kRates[3] = {44100, 48000, 32000};
  static const int kMpeg1Layer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kMpeg2Layer3[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  size_t p = 0;
  int count = 0;
  *samples_per_frame = 0;
  // Layer III only: what lame writes.
  while (p + 4 <= mp3.size() && mp3[p] == 0xFF && (mp3[p + 1] & 0xE6) == 0xE2) {
    const bool mpeg1 = (mp3[p + 1] & 0x18) == 0x18;
    // Halves the MPEG-1 rate for MPEG-2 and quarters it for MPEG-2.5: 44100 becomes 22050 or
    // 11025.
    const int version_shift = mpeg1 ? 0 : ((mp3[p + 1] & 0x18) == 0x10 ? 1 : 2);
    const int bitrate_index = mp3[p + 2] >> 4;
    const int rate_index = (mp3[p + 2] >> 2) & 3;
    // These indexes give no usable bitrate or rate, and 15 and 3 would read past the tables.
    if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) break;
    const int rate = kRates[rate_index] >> version_shift;
    const int kbps = mpeg1 ? kMpeg1Layer3[bitrate_index] : kMpeg2Layer3[bitrate_index];
    const int padding = (mp3[p + 2] >> 1) & 1;
    // The division must round down before padding is added: 128 kbps at 44100 Hz gives 417 bytes,
    // or 418 with padding.
    const size_t bytes = (mpeg1 ? 144 : 72) * kbps * 1000 / rate + padding;
    // A frame cut off by the end of the data is not counted.
    if (p + bytes > mp3.size()) break;
    *samples_per_frame = mpeg1 ? 1152 : 576;
    ++count;
    p += bytes;
  }
  return count;
}

}  // namespace swftest
