// Helpers of the JPEG decoder tests: a counting allocator that can refuse on
// demand, an in-memory source (optionally suspending), an error record that
// keeps every message, a whole-image decode, and the Debian tools used as
// oracles (ImageMagick makes files, djpeg decodes them).
#ifndef TESTS_MEDIA_JPEG_TEST_SUPPORT_H_
#define TESTS_MEDIA_JPEG_TEST_SUPPORT_H_

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "player/media/jpeg_decompress.h"
#include "player/runtime/allocator.h"

namespace jpegtest {

// malloc blocks with the owner word in front; counts what is live.
class CountingAllocator : public Allocator {
 public:
  void* Alloc(size_t n) override {
    ++calls;
    if (refuse_above && n > refuse_above) return nullptr;
    if (refuse_after >= 0 && successes >= refuse_after) return nullptr;
    char* raw = static_cast<char*>(malloc(n + kAllocWord + sizeof(size_t)));
    if (!raw) return nullptr;
    memcpy(raw, &n, sizeof(size_t));
    Allocator* self = this;
    memcpy(raw + sizeof(size_t), &self, sizeof(self));
    ++successes;
    ++live_blocks;
    live_bytes += n;
    if (n > largest) largest = n;
    return raw + sizeof(size_t) + kAllocWord;
  }
  void Free(void* p) override {
    char* raw = static_cast<char*>(p) - kAllocWord - sizeof(size_t);
    size_t n;
    memcpy(&n, raw, sizeof(size_t));
    --live_blocks;
    live_bytes -= n;
    free(raw);
  }
  size_t refuse_above = 0;   // refuse requests larger than this (0: never)
  long refuse_after = -1;    // refuse once this many requests succeeded (-1: never)
  long calls = 0;
  long successes = 0;
  long live_blocks = 0;
  size_t live_bytes = 0;
  size_t largest = 0;
};

// One message as the error record saw it.
struct Message {
  int level;
  int code;
  int params[4];
};

// The caller's records: error manager, source over a byte vector. The source
// ends the data with an end-of-image marker, as both real sources do. With
// `suspending` set it suspends at the end of what was released so far.
struct Harness {
  JpegDecompress d;
  struct ErrorRecord {
    JpegErrorManager pub;
    Harness* owner;
  } err;
  struct Source {
    JpegSource pub;
    Harness* owner;
  } src;
  CountingAllocator alloc;
  std::vector<uint8_t> data;
  size_t released = 0;      // suspending mode: bytes the source may hand out
  bool suspending = false;
  long pending_skip = 0;
  std::vector<Message> messages;
  int fills = 0;
  bool handed_out = false;
  static constexpr uint8_t kEoi[2] = {0xFF, 0xD9};

  Harness() {
    memset(static_cast<void*>(&d), 0, sizeof(d));
    memset(static_cast<void*>(&err), 0, sizeof(err));
    memset(static_cast<void*>(&src), 0, sizeof(src));
    err.pub.emit_message = &Harness::Emit;
    err.owner = this;
    d.error = &err.pub;
    d.allocator = &alloc;
    src.owner = this;
    src.pub.init = [](JpegDecompress*) {};
    src.pub.fill = &Harness::Fill;
    src.pub.skip = &Harness::Skip;
    src.pub.resync = JpegResyncToRestart;
    src.pub.term = [](JpegDecompress*) {};
  }
  ~Harness() {
    if (d.global_state != kJpegStateDestroyed || d.memory) JpegDestroyDecompress(&d);
  }

  static Harness* Of(JpegDecompress* dd) {
    return reinterpret_cast<Source*>(dd->source)->owner;
  }
  static void Emit(JpegDecompress* dd, int level) {
    Harness* h = reinterpret_cast<ErrorRecord*>(dd->error)->owner;
    Message m{level, dd->error->msg_code, {}};
    for (int i = 0; i < 4; ++i) m.params[i] = dd->error->msg_params.i[i];
    h->messages.push_back(m);
  }
  bool InData(const uint8_t* p) const {
    return p && p >= data.data() && p <= data.data() + data.size();
  }
  // A plain source hands out everything at the first fill; a suspending one
  // only what Release() let through, and suspends at its end. Past the data
  // both supply an end-of-image marker, again and again.
  static int Fill(JpegDecompress* dd) {
    Harness* h = Of(dd);
    ++h->fills;
    if (!h->suspending && !h->handed_out) {
      h->handed_out = true;
      if (!h->data.empty()) {
        dd->source->next_byte = h->data.data();
        dd->source->bytes_available = h->data.size();
        return 1;
      }
    }
    if (h->suspending && h->released < h->data.size()) return 0;
    dd->source->next_byte = kEoi;
    dd->source->bytes_available = 2;
    return 1;
  }
  static void Skip(JpegDecompress* dd, long count) {
    Harness* h = Of(dd);
    while (count > static_cast<long>(dd->source->bytes_available)) {
      count -= static_cast<long>(dd->source->bytes_available);
      dd->source->next_byte += dd->source->bytes_available;
      dd->source->bytes_available = 0;
      if (!Fill(dd)) {
        h->pending_skip = count;
        return;
      }
    }
    if (count <= 0) return;
    dd->source->next_byte += count;
    dd->source->bytes_available -= static_cast<size_t>(count);
  }

  int Create() {
    int r = JpegCreateDecompress(&d);
    if (r == 0) Install();
    return r;
  }
  void Install() {
    handed_out = false;
    if (suspending) {
      src.pub.next_byte = data.data();
      src.pub.bytes_available = released;
    } else {
      src.pub.next_byte = nullptr;
      src.pub.bytes_available = 0;
    }
    d.source = &src.pub;
  }
  void SetData(std::vector<uint8_t> bytes) {
    data = std::move(bytes);
    Install();
  }
  // Suspending mode: the source may hand out n more bytes; the decoder
  // starts again from where it last stood.
  void Release(size_t n) {
    released = released + n > data.size() ? data.size() : released + n;
    if (!InData(src.pub.next_byte)) return;
    size_t pos = static_cast<size_t>(src.pub.next_byte - data.data());
    if (pending_skip > 0 && pos + static_cast<size_t>(pending_skip) <= released) {
      pos += static_cast<size_t>(pending_skip);
      pending_skip = 0;
    }
    src.pub.next_byte = data.data() + pos;
    src.pub.bytes_available = pending_skip == 0 && released > pos ? released - pos : 0;
  }

  int Count(int level_sign, int code) const {
    int n = 0;
    for (const Message& m : messages) {
      if (m.code == code && (level_sign < 0 ? m.level < 0 : m.level >= 0)) ++n;
    }
    return n;
  }
  int Warnings(int code) const { return Count(-1, code); }
  const Message* FirstWarning(int code) const {
    for (const Message& m : messages) {
      if (m.code == code && m.level < 0) return &m;
    }
    return nullptr;
  }
};

// Decodes all rows after the header was read; returns the last status.
inline int ReadAllRows(JpegDecompress* d, std::vector<uint8_t>* pixels, uint32_t rows_per_call = 1) {
  size_t stride = static_cast<size_t>(d->output_width) * d->output_components;
  pixels->assign(stride * d->output_height, 0);
  std::vector<JpegSampleRow> rows(rows_per_call);
  int guard = 0;
  while (d->output_scanline < d->output_height) {
    uint32_t n = rows_per_call;
    if (n > d->output_height - d->output_scanline) n = d->output_height - d->output_scanline;
    for (uint32_t i = 0; i < n; ++i) rows[i] = pixels->data() + stride * (d->output_scanline + i);
    uint32_t got = 0;
    int r = JpegReadScanlines(&got, d, rows.data(), n);
    if (r < 0) return r;
    if (got == 0 && ++guard > 4) return -1000;  // no progress
  }
  return 0;
}

struct Decoded {
  int status = 0;
  uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<uint8_t> pixels;
};

struct DecodeOptions {
  int out_color_space = -1;  // -1: the header's default
  bool fancy = true;
  bool buffered = false;
  uint32_t rows_per_call = 1;
};

// The whole single-pass (or absorbed) decode of one stream.
inline Decoded DecodeWith(Harness* h, const DecodeOptions& o = DecodeOptions()) {
  Decoded out;
  out.status = JpegReadHeader(&h->d, 1);
  if (out.status != 1) return out;
  if (o.out_color_space >= 0) h->d.out_color_space = o.out_color_space;
  h->d.do_fancy_upsampling = o.fancy ? 1 : 0;
  h->d.buffered_image = o.buffered ? 1 : 0;
  out.status = JpegStartDecompress(&h->d);
  if (out.status < 0) return out;
  if (o.buffered) {
    while (!JpegInputComplete(&h->d)) {
      out.status = JpegStartOutput(&h->d, h->d.input_scan_number);
      if (out.status < 0) return out;
      out.status = ReadAllRows(&h->d, &out.pixels, o.rows_per_call);
      if (out.status < 0) return out;
      out.status = JpegFinishOutput(&h->d);
      if (out.status < 0) return out;
    }
    out.status = JpegStartOutput(&h->d, h->d.input_scan_number);
    if (out.status < 0) return out;
    out.status = ReadAllRows(&h->d, &out.pixels, o.rows_per_call);
    if (out.status < 0) return out;
    out.status = JpegFinishOutput(&h->d);
    if (out.status < 0) return out;
  } else {
    out.status = ReadAllRows(&h->d, &out.pixels, o.rows_per_call);
    if (out.status < 0) return out;
  }
  out.width = h->d.output_width;
  out.height = h->d.output_height;
  out.components = h->d.output_components;
  out.status = JpegFinishDecompress(&h->d);
  return out;
}

inline Decoded Decode(const std::vector<uint8_t>& bytes, const DecodeOptions& o = DecodeOptions()) {
  Harness h;
  h.Create();
  h.SetData(bytes);
  return DecodeWith(&h, o);
}

// ---- files and tools ----

inline std::string& TempDirName() {
  static std::string dir;
  return dir;
}

// One folder per test process, removed when the process ends.
inline std::string TempDir() {
  std::string& dir = TempDirName();
  if (dir.empty()) {
    char tmpl[] = "/tmp/dv_jpeg_test_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return "/tmp";
    dir = made;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TempDirName(), ec);
    });
  }
  return dir;
}

inline bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline int Run(const std::string& command) {
  int r = system(command.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// ImageMagick's convert (the real one where a stand-in sits first on PATH).
inline std::string Convert() {
  return access("/usr/bin/convert-im6.q16", X_OK) == 0 ? "/usr/bin/convert-im6.q16" : "convert";
}

// Makes a JPEG file with ImageMagick from a built-in picture; `options` go
// before the output name.
inline bool MakeJpeg(const std::string& name, const std::string& source, const std::string& options,
                     std::vector<uint8_t>* bytes) {
  std::string path = TempDir() + "/" + name;
  std::string cmd = Convert() + " " + source + " " + options + " " + path + " 2>/dev/null";
  return Run(cmd) == 0 && ReadFile(path, bytes);
}

// Netpbm output of an oracle: width, height and samples.
struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;
};

inline bool ParsePnm(const std::vector<uint8_t>& b, Pnm* out) {
  size_t p = 0;
  auto token = [&](std::string* t) {
    t->clear();
    while (p < b.size()) {
      if (b[p] == '#') {
        while (p < b.size() && b[p] != '\n') ++p;
      } else if (isspace(b[p])) {
        ++p;
      } else {
        break;
      }
    }
    while (p < b.size() && !isspace(b[p])) t->push_back(static_cast<char>(b[p++]));
    return !t->empty();
  };
  std::string magic, w, h, max;
  if (!token(&magic) || !token(&w) || !token(&h) || !token(&max)) return false;
  ++p;  // one whitespace byte before the samples
  out->channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  out->width = atoi(w.c_str());
  out->height = atoi(h.c_str());
  size_t n = static_cast<size_t>(out->width) * out->height * out->channels;
  if (!out->channels || max != "255" || p + n > b.size()) return false;
  out->samples.assign(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + n));
  return true;
}

// djpeg's decode of the bytes (accurate integer DCT, fancy upsampling).
inline bool Djpeg(const std::vector<uint8_t>& bytes, const std::string& name, Pnm* out,
                  const std::string& options = "-dct int") {
  std::string in = TempDir() + "/" + name + ".oracle.jpg";
  std::string pnm = TempDir() + "/" + name + ".pnm";
  if (!WriteFile(in, bytes)) return false;
  // djpeg exits with 2 when it warned (a cut-off file, say).
  int status = Run("djpeg " + options + " -pnm -outfile " + pnm + " " + in + " 2>/dev/null");
  if (status != 0 && status != 2) return false;
  std::vector<uint8_t> b;
  return ReadFile(pnm, &b) && ParsePnm(b, out);
}

struct Difference {
  int max = 0;
  double mean = 0;
};

inline Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) {
    d.max = 1000;
    return d;
  }
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int diff = abs(int(a[i]) - int(b[i]));
    if (diff > d.max) d.max = diff;
    sum += diff;
  }
  d.mean = sum / static_cast<double>(a.size());
  return d;
}

// Marker segments of a JPEG stream, for tests that edit files.
struct Segment {
  size_t offset;  // of the 0xFF
  int marker;
  size_t length;  // whole segment, marker included
};

inline std::vector<Segment> Segments(const std::vector<uint8_t>& b) {
  std::vector<Segment> out;
  size_t p = 2;
  while (p + 4 <= b.size() && b[p] == 0xFF) {
    int m = b[p + 1];
    size_t len = 2 + ((static_cast<size_t>(b[p + 2]) << 8) | b[p + 3]);
    out.push_back({p, m, len});
    if (m == 0xDA) break;
    p += len;
  }
  return out;
}

}  // namespace jpegtest

#endif  // TESTS_MEDIA_JPEG_TEST_SUPPORT_H_
