/*
 * Maps the /dev/fbN devices into memory, copies 16-bit pixels into them, and reads and writes the
 * display driver's settings as small text files. There is one instance per index, shared through a
 * reference count: GetFrameBuffer finds or creates it, and ReleaseFrameBuffer deletes it with the
 * last reference. Creating one opens and maps the device, and the process exits if that fails. The
 * driver settings are separate from the instances and rest on process-wide state: SetAlpha records
 * the alpha that DisplayShiftPump later checks before it pulses the chroma key.
 */
#include "dorvik/device/frame_buffer.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dorvik/files/confined_path.h"
#include "dorvik/device/instance_list.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

// Holds no references of its own: the constructor adds an instance and the destructor removes it.
FrameBuffer* g_frame_buffers = nullptr;
// GlobalInit acts on bit 0, so the options must be set before it runs.
int g_options = FrameBuffer::kDefaultOptions;
// Zero turns the pulses off. It is compared with differences of the clock values given to
// DisplayShiftPump, so both must use the same unit.
int g_display_shift_interval = 0;
// The last alpha given to SetAlpha; the display shift pulses only at 255.
unsigned char g_alpha = 0;
// Clock value of the pump's last pulse; the pulse that SetAlpha makes does not change it.
uint32_t g_last_pulse = 0;

const char kDriverPrefix[] = "/proc/driver/imxfb/";
constexpr size_t kDriverPrefixLength = sizeof kDriverPrefix - 1;
static_assert(kDriverPrefixLength == 19, "the driver's folder");

// The driver file of a value: the name behind the prefix, cut to the path
// buffer.
struct DriverPath {
  // Kept unresolved, because the log lines print this text and not the path that was really
  // opened.
  char device[FrameBuffer::kDriverPathSize];
  DevicePathBuffer resolved;

  explicit DriverPath(const char* name) {
    memcpy(device, kDriverPrefix, kDriverPrefixLength);
    // One byte is held back for the terminator. A name that is too long is cut, and a null one
    // leaves just the folder.
    size_t room = sizeof device - kDriverPrefixLength - 1;
    size_t n = name ? strnlen(name, room) : 0;
    if (n) memcpy(device + kDriverPrefixLength, name, n);
    device[kDriverPrefixLength + n] = '\0';
  }
  const char* Real() { return resolved.Resolve(device); }
};

// An unresolvable path gives null just as a failed fopen does, so callers have one case to test.
FILE* OpenDriverFile(DriverPath* path, const char* mode) {
  const char* real = path->Real();
  return real ? fopen(real, mode) : nullptr;
}

// The size the device reports, for the log: a real frame buffer answers the
// screen-information ioctl; a regular file standing in for one does not
// (ENOTTY), and its screen is the one VIDEO_X_RES and VIDEO_Y_RES name, both
// or neither, 320 x 240 without them.
void DeviceGeometry(int fd, int* width, int* height, bool* stand_in) {
  // Cleared first, so the request never hands over uninitialised fields.
  fb_var_screeninfo info;
  memset(&info, 0, sizeof info);
  if (ioctl(fd, FBIOGET_VSCREENINFO, &info) == 0) {
    *width = static_cast<int>(info.xres);
    *height = static_cast<int>(info.yres);
    *stand_in = false;
    return;
  }
  *stand_in = true;
  *width = FrameBuffer::kDefaultWidth;
  *height = FrameBuffer::kDefaultHeight;
  const char* x = getenv("VIDEO_X_RES");
  const char* y = getenv("VIDEO_Y_RES");
  if (x && y) {
    // Text that is not a number parses as 0 and fails the test below, so "640" with "abc" leaves
    // the default size for both.
    long w = strtol(x, nullptr, 10), h = strtol(y, nullptr, 10);
    if (w > 0 && h > 0 && w <= 8192 && h <= 8192) {
      *width = static_cast<int>(w);
      *height = static_cast<int>(h);
    }
  }
}

}  // namespace

// ---- Instances ----

FrameBuffer* FrameBuffer::GetFrameBuffer(int index, int width, int height) {
  // The index alone decides the match. A caller asking for another size still gets the existing
  // mapping, which is why CopyRect clips to both sizes.
  if (FrameBuffer* fb =
          FindInstance(g_frame_buffers, &FrameBuffer::next_, &FrameBuffer::index_, index)) {
    DorvikDebug::Print(
        "FrameBuffer::GetFrameBuffer(%d, %dX%d) - adding ref to existing FrameBuffer instance %lx "
        "with ref count %d\n",
        index, width, height, Addr(fb), fb->references_);
    ++fb->references_;
    return fb;
  }
  FrameBuffer* fb = new FrameBuffer(index, width, height);
  if (!fb) {
    DorvikDebug::PrintLevel(
        kDebugError, "FrameBuffer::GetFrameBuffer(%d, %dX%d) - no memory for a new instance\n",
        index, width, height);
    return nullptr;
  }
  DorvikDebug::Print(
      "FrameBuffer::GetFrameBuffer(%d, %dX%d) - creating new FrameBuffer instance %lx\n", index,
      width, height, Addr(fb));
  // The constructor leaves the count at zero; the first reference belongs to the caller.
  fb->references_ = 1;
  return fb;
}

// Rows are taken as packed, two bytes a pixel, so a width of 320 gives 640 bytes per line.
FrameBuffer::FrameBuffer(int index, int width, int height)
    : index_(index),
      bytes_per_line_(width * 2),
      height_(height),
      width_(width),
      file_(nullptr),
      pixels_(nullptr),
      mapping_(nullptr),
      size_(0),
      references_(0),
      next_(nullptr),
      counts_() {
  // A size that is not positive maps nothing, and the mapping then fails.
  if (width > 0 && height > 0) size_ = static_cast<unsigned long>(height) * width * 2;
  snprintf(path_, sizeof path_, "/dev/fb%d", index);
  DorvikDebug::Print("FrameBuffer::<constructor>(%d,%dX%d) %d bytes per line, %lu == buffer size\n",
                     index, width, height, bytes_per_line_, size_);
  // Relies on path_ and size_ being set already. The instance is listed only after the mapping has
  // succeeded.
  AssureFrameBuffer();
  LinkInstance(&g_frame_buffers, this, &FrameBuffer::next_);
}

void FrameBuffer::AssureFrameBuffer() {
  // An open file means the mapping exists too, so a second call changes nothing.
  if (file_) return;
  DevicePathBuffer real;
  // "e": close-on-exec, so that commands the player starts do not inherit
  // the device.
  file_ = real.Resolve(path_) ? fopen(real.text, "r+e") : nullptr;
  if (!file_) {
    DorvikDebug::PrintLevel(
        kDebugError, "FATAL ERROR in FrameBuffer::AssureFrameBuffer(): can't open %s\n", path_);
    exit(-1);
  }
  const int fd = fileno(file_);
  DorvikDebug::Print("FrameBuffer::AssureFrameBuffer() file for %s is 0x%lx (fileno %d)\n", path_,
                     Addr(file_), fd);
  int device_width = 0, device_height = 0;
  bool stand_in = false;
  DeviceGeometry(fd, &device_width, &device_height, &stand_in);
  // A difference is only logged; the size the caller asked for is the one mapped.
  if (device_width != width_ || device_height != height_) {
    DorvikDebug::PrintLevel(
        kDebugWarning, "FrameBuffer::AssureFrameBuffer() %s shows %dX%d%s, mapping %dX%d\n", path_,
        device_width, device_height, stand_in ? " (stand-in file)" : "", width_, height_);
  }
  // Touching a mapping past the end of a file faults, so a file that stands
  // in for the device is made as long as the mapping first; one that cannot
  // be is as fatal as a failed mapping. A device keeps its size.
  struct stat st;
  // A new empty file for 320 x 240 grows to 153600 bytes here, while a longer file keeps its
  // length.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long>(st.st_size) < size_ &&
      ftruncate(fd, static_cast<off_t>(size_)) != 0) {
    int e = errno;
    DorvikDebug::PrintLevel(kDebugError, "FATAL ERROR: can't size %s to %lu bytes, errno=%d (%s)\n",
                            path_, size_, e, strerror(e));
    exit(-1);
  }
  // Shared, because with a private mapping the pixels would stay in this process and never reach
  // the device.
  void* map = size_ ? mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (map == MAP_FAILED) {
    // With a size of 0 mmap was not called and errno says nothing about it, so the error it would
    // have given is filled in.
    int e = size_ ? errno : EINVAL;
    DorvikDebug::PrintLevel(
        kDebugError, "FATAL ERROR: mmap of frame buffer for %u bytes failed, errno=%d (%s)\n",
        static_cast<unsigned>(size_), e, strerror(e));
    exit(-1);
  }
  mapping_ = map;
  pixels_ = static_cast<uint16_t*>(map);
  DorvikDebug::Print("FrameBuffer::AssureFrameBuffer() m_frame_buffer=0x%lx allocated 0x%lx\n",
                     Addr(pixels_), size_);
}

// With two holders the first call only lowers the count from 2 to 1. The last call deletes the
// object, so a caller must drop its pointer after releasing.
void FrameBuffer::ReleaseFrameBuffer() {
  if (references_ > 0) --references_;
  if (references_ > 0) return;
  DorvikDebug::Print("FrameBuffer::ReleaseFrameBuffer() final instance freed, deleting %08lx\n",
                     Addr(this));
  delete this;
}

// Once off the list, the instance can no longer be found, and the next request for this index
// opens the device afresh.
FrameBuffer::~FrameBuffer() {
  UnlinkInstance(&g_frame_buffers, this, &FrameBuffer::next_);
  Unmap();
}

// The fields are cleared as they are released, so a repeated call does nothing.
void FrameBuffer::Unmap() {
  if (mapping_) munmap(mapping_, size_);
  mapping_ = nullptr;
  pixels_ = nullptr;
  if (file_) fclose(file_);
  file_ = nullptr;
}

FrameBuffer* FrameBuffer::Instances() { return g_frame_buffers; }

// ---- Pixels ----

void FrameBuffer::CountCopy(bool block, unsigned long bytes) {
  // A full 320 x 240 block counts as one write of 153600 bytes; the same area through CopyRect
  // counts as 240 rows with the same byte total.
  if (block)
    ++counts_.writes;
  else
    ++counts_.rows;
  counts_.bytes += bytes;
}

void FrameBuffer::ResetCounts() { counts_ = CopyCounts(); }

// Copies from the first pixel on, with n in bytes. An oversized n is cut to the mapping, but the
// source must still hold as many bytes as are copied.
void FrameBuffer::write(const void* source, unsigned long n) {
  if (n > size_) {
    DorvikDebug::Print("FrameBuffer::write(data,%lu) - illegal size specified, max size=%lu\n", n,
                       size_);
    n = size_;
  }
  if (!pixels_ || !source || n == 0) return;
  memcpy(pixels_, source, n);
  CountCopy(true, n);
}

// The reverse of write, with the same limit; reads are left out of the copy counts.
void FrameBuffer::read(void* destination, unsigned long n) {
  if (n > size_) {
    DorvikDebug::Print("FrameBuffer::read(data,%lu) - illegal size specified, max size=%lu\n", n,
                       size_);
    n = size_;
  }
  if (!pixels_ || !destination || n == 0) return;
  memcpy(destination, pixels_, n);
}

// Here n counts bytes, and memset repeats the low byte of the value: 0x1F makes every pixel
// 0x1F1F. A chosen colour needs fillARGB8888.
void FrameBuffer::fill(int value, unsigned long n) {
  if (n > size_) {
    DorvikDebug::Print("FrameBuffer::fill(%lu,%lu) - illegal size specified, max size=%lu\n",
                       static_cast<unsigned long>(value), n, size_);
    n = size_;
  }
  if (pixels_ && n) memset(pixels_, value, n);
}

// Here count is in pixels, hence the limit of half the byte size. Colour 0x1F3F1F becomes 0xF800,
// 0x07E0 and 0x1F, together 0xFFFF, while 0x808080 has none of the kept bits and comes out as 0.
void FrameBuffer::fillARGB8888(unsigned long colour, unsigned long count) {
  const unsigned long limit = size_ / 2;
  if (count > limit) {
    DorvikDebug::Print("FrameBuffer::%s(%lu,%lu) - illegal size specified, max size=%lu\n",
                       "fillARGB8888", colour, count, limit);
    count = limit;
  }
  // The low bits of each byte, not the high ones: the driver's own layout.
  const uint16_t pixel = static_cast<uint16_t>(((colour & 0x1F0000) >> 5) |
                                               ((colour & 0x3F00) >> 3) | (colour & 0x1F));
  if (!pixels_) return;
  for (unsigned long i = 0; i < count; ++i) pixels_[i] = pixel;
}

void FrameBuffer::CopyRect(const uint16_t* source, int source_width, int source_height,
                           const ScreenRect& r) {
  if (!pixels_ || !source) return;
  // Clipped to the mapping and to the source, so a bad rectangle (or a
  // source of another size than this shared device) never reads or writes
  // outside either.
  const int w = width_ < source_width ? width_ : source_width;
  const int h = height_ < source_height ? height_ : source_height;
  const int x0 = r.xmin < 0 ? 0 : r.xmin;
  const int x1 = r.xmax > w ? w : r.xmax;
  const int y0 = r.ymin < 0 ? 0 : r.ymin;
  const int y1 = r.ymax > h ? h : r.ymax;
  // Catches inverted rectangles and those wholly outside, before the width is turned into an
  // unsigned byte count.
  if (x0 >= x1 || y0 >= y1) return;
  const size_t bytes = static_cast<size_t>(x1 - x0) * 2;
  // In pixels, since pixels_ is indexed in 16-bit units. The source rows advance by the source's
  // own width, which may differ.
  const int pitch = bytes_per_line_ / 2;
  for (int y = y0; y < y1; ++y) {
    memcpy(pixels_ + static_cast<size_t>(y) * pitch + x0,
           source + static_cast<size_t>(y) * source_width + x0, bytes);
    CountCopy(false, bytes);
  }
}

// Picks single pixels without averaging. A 320 x 240 source with steps of 2, byte offset 160 and
// row offset 60 fills columns 80 to 240 and rows 60 to 180, upper ends exclusive.
void FrameBuffer::CopyHalfSize(const uint16_t* source, int source_width, int source_height,
                               int x_offset_bytes, int y_offset, int column_step, int row_step) {
  if (!pixels_ || !source || column_step <= 0 || row_step <= 0 || source_width <= 0) return;
  // Whole pixels: an odd byte offset would split every pixel in two.
  const int x0 = x_offset_bytes >= 0 ? x_offset_bytes / 2 : -((1 - x_offset_bytes) / 2);
  // Rounded up so that a partial last step still gives a sample: width 5 with step 2 takes pixels
  // 0, 2 and 4.
  const int samples = (source_width + column_step - 1) / column_step;
  // The samples that land inside the row.
  const int first = x0 < 0 ? -x0 : 0;
  // At width 320 with 160 samples, x0 = 200 stops after sample 120. With x0 = -10 the first sample
  // used is 10, which lands in column 0.
  const int last = x0 + samples > width_ ? width_ - x0 : samples;  // exclusive
  if (first >= last) return;
  const int pitch = bytes_per_line_ / 2;
  for (int f = 0; f < source_height; f += row_step) {
    const int y = y_offset + f / row_step;
    // Rows above the screen are skipped because later ones may still land on it; past the bottom
    // the loop can end, as y never decreases.
    if (y < 0) continue;
    if (y >= height_) break;
    const uint16_t* in = source + static_cast<size_t>(f) * source_width;
    uint16_t* out = pixels_ + static_cast<size_t>(y) * pitch + x0;
    for (int k = first; k < last; ++k) out[k] = in[k * column_step];
    CountCopy(false, static_cast<unsigned long>(last - first) * 2);
  }
}

// Writes the raw mapped pixels with no header and returns the number of bytes written, or -1. It
// takes no reference and does not create an instance.
int FrameBuffer::DumpToFile(int index, const char* path) {
  FrameBuffer* fb = FindInstance(g_frame_buffers, &FrameBuffer::next_, &FrameBuffer::index_, index);
  if (!fb) return -1;
  if (!fb->mapping_) {
    DorvikDebug::Print("FrameBuffer::%s(%d,...) found instance but no associated memory\n",
                       "DumpToFile", index);
    return -1;
  }
  // The name comes from a soft event: opened inside the root, as a movie's.
  char absolute[DevicePathBuffer::kSize];
  // Adds the leading slash a relative name lacks. A result as long as the buffer or longer was
  // cut, and is refused rather than opened under a shortened name.
  const int made = path ? snprintf(absolute, sizeof absolute, "%s%s", path[0] == '/' ? "" : "/", path) : -1;
  int fd = made > 0 && static_cast<size_t>(made) < sizeof absolute
               ? OpenConfined(absolute, O_CREAT | O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0664,
                              "FrameBuffer::DumpToFile()", false)
               : -1;
  // Truncated only when it is the player's own file under one name: never
  // a second name (a hard link) of another file, nor another user's file.
  struct stat st;
  // The checks look at the open descriptor, and the open itself does not truncate, so a file that
  // fails them keeps its contents.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
                  ftruncate(fd, 0) != 0)) {
    close(fd);
    fd = -1;
    // Set after close, which may change errno, so that the message below reports the refusal.
    errno = EACCES;
  }
  if (fd < 0) {
    int e = made > 0 && static_cast<size_t>(made) < sizeof absolute ? errno : ENAMETOOLONG;
    DorvikDebug::Print("FrameBuffer::%s(%d,%s) failed to open for write, errno=%d (%s)\n",
                       "DumpToFile", index, path ? path : "(null)", e, strerror(e));
    return -1;
  }
  // The global qualifier is needed because the member write hides the system call. One call is
  // made, and a short count is returned as it is.
  ssize_t n = ::write(fd, fb->mapping_, fb->size_);
  if (n < 0) {
    int e = errno;
    DorvikDebug::Print("FrameBuffer::%s(%d,%s) write failed, errno=%d (%s)\n", "DumpToFile", index,
                       path, e, strerror(e));
  }
  close(fd);
  return static_cast<int>(n);
}

// ---- Driver values ----

unsigned long FrameBuffer::GetDriverValue(const char* name) {
  // Gives 0 for a file that cannot be opened or is empty, so a caller cannot tell those from a
  // stored 0.
  DriverPath path(name);
  FILE* f = OpenDriverFile(&path, "r");
  if (!f) {
    DorvikDebug::Print("FrameBuffer::GetDriverValue(%s) - unable to open %s r/o\n", name,
                       path.device);
    return 0;
  }
  char line[kDriverPathSize];
  unsigned long value = 0;
  if (fgets(line, sizeof line, f)) {
    // The prefix decides the base: "0x1f" reads as 31 and "31" as 31 too. Parsing starts behind
    // the prefix, so an end pointer still there means no hex digit followed.
    if (line[0] == '0' && line[1] == 'x') {
      char* end = nullptr;
      value = strtoul(line + 2, &end, 16);
      if (end == line + 2) {
        DorvikDebug::Print("FrameBuffer::GetDriverValue(%s) - unable to get hex value from %s",
                           name, line);
        value = 0;
      }
    } else {
      value = strtoul(line, nullptr, 10);
    }
  }
  fclose(f);
  return value;
}

// The format must take exactly one unsigned long. The result tells whether the file could be
// opened.
bool FrameBuffer::SetDriverValue(const char* name, const char* format, unsigned long value) {
  DriverPath path(name);
  FILE* f = OpenDriverFile(&path, "wb");
  if (!f) {
    DorvikDebug::Print("FrameBuffer::SetDriverValue(%s) - failed to open %s w/o\n", name,
                       path.device);
    return false;
  }
  char line[64];
  snprintf(line, sizeof line, format, value);
  fputs(line, f);
  // The text waits in the stream's buffer until this close flushes it, so one value goes out
  // before the next call sends another.
  fclose(f);
  // Seen only with trace lines on: the order of the driver's changes.
  DorvikDebug::PrintLevel(kDebugTrace, "FrameBuffer::SetDriverValue(%s) %s", name, line);
  return true;
}

// The getters here keep the low byte only, so a stored 256 reads as 0.
unsigned FrameBuffer::GetEnable() { return GetDriverValue("enable") & 0xFF; }
unsigned FrameBuffer::GetAlpha() { return GetDriverValue("alpha") & 0xFF; }
unsigned FrameBuffer::GetChromaKeyEnable() { return GetDriverValue("key_en") & 0xFF; }

// Reads the old value before overwriting it. A result of 0 means either that it was 0 or that the
// file could not be opened for writing.
unsigned FrameBuffer::SetEnable(unsigned long v) {
  unsigned old = GetEnable();
  return SetDriverValue("enable", "%lu\n", v) ? old : 0;
}

unsigned FrameBuffer::SetChromaKeyEnable(unsigned long v) {
  unsigned old = GetChromaKeyEnable();
  return SetDriverValue("key_en", "%lu\n", v) ? old : 0;
}

// Returns the old alpha whether or not the write succeeds, and records the new one either way, so
// the pump follows what was last requested.
unsigned FrameBuffer::SetAlpha(unsigned long alpha) {
  unsigned old = GetAlpha();
  g_alpha = static_cast<unsigned char>(alpha);
  SetDriverValue("alpha", "%lu\n", alpha);
  if (g_display_shift_interval != 0) {
    if (alpha == 255) {
      DorvikDebug::Print("DisplayShiftInterval %d: Asserting chroma state back to off, vis = %u\n",
                         g_display_shift_interval, static_cast<unsigned>(alpha));
      // On and then off, in that order, so the pulse ends with the chroma key disabled.
      SetChromaKeyEnable(1);
      SetChromaKeyEnable(0);
    } else if (alpha == 0) {
      DorvikDebug::Print("DisplayShiftInterval %d: Ending chroma state assertion\n",
                         g_display_shift_interval);
    }
  }
  return old;
}

// Widens the driver's 5, 6 and 5 bit parts to full bytes: 0x103F01 becomes 0x80FF0F, as 0x10 has a
// clear lowest bit and the other two have it set.
unsigned long FrameBuffer::GetChromaKey() {
  const unsigned long v = GetDriverValue("key");
  const unsigned long r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  // The new low bits repeat each component's lowest bit.
  const unsigned long red = ((r << 3) | ((r & 1) ? 7 : 0)) & 0xFF;
  const unsigned long green = ((g << 2) | ((g & 1) ? 3 : 0)) & 0xFF;
  const unsigned long blue = ((b << 3) | ((b & 1) ? 7 : 0)) & 0xFF;
  return red << 16 | green << 8 | blue;
}

// 0xFF8040 is stored as 0x1F2008. The returned old value is in that packed driver form, unlike the
// widened colour GetChromaKey gives.
unsigned long FrameBuffer::SetChromaKey(unsigned long rgb) {
  const unsigned long old = GetDriverValue("key");
  // The high 5, 6 and 5 bits of each byte.
  const unsigned long key = ((rgb >> 3) & 0x1F0000) | ((rgb >> 2) & 0x3F00) | ((rgb & 0xFF) >> 3);
  return SetDriverValue("key", "0x%06lx\n", key) ? old : 0;
}

// Each component is cut to a byte so that a larger one cannot spill into its neighbour.
unsigned long FrameBuffer::SetChromaKeyRGB(unsigned red, unsigned green, unsigned blue) {
  return SetChromaKey(static_cast<unsigned long>(red & 0xFF) << 16 | (green & 0xFF) << 8 |
                      (blue & 0xFF));
}

// A polarity of zero reverses the scale: alpha 55 is then a visibility of 200.
unsigned FrameBuffer::GetVisibility(int polarity) {
  const unsigned alpha = GetAlpha();
  return polarity ? alpha : 255 - alpha;
}

// Visibility must lie in 0 to 255, as the subtraction is unsigned. With polarity zero, 200 writes
// alpha 55, and the old alpha is converted back the same way.
unsigned FrameBuffer::SetVisibility(int polarity, unsigned visibility) {
  if (polarity) return SetAlpha(visibility);
  return 255 - SetAlpha(255 - visibility);
}

// Has to be called repeatedly, as no timer is set here; returns 1 when it pulsed.
int FrameBuffer::DisplayShiftPump(uint32_t now) {
  if (g_display_shift_interval == 0 || g_alpha != 255) return 0;
  // A clock that went backwards pulses at once.
  const int32_t since = static_cast<int32_t>(now - g_last_pulse);
  // The unsigned difference survives a clock wrap: from 0xFFFFFFF0 to 0x10 is 32. From 1000 back
  // to 400 it is -600, which fails the first test and pulses.
  if (since >= 0 && since < g_display_shift_interval) return 0;
  g_last_pulse = now;
  SetChromaKeyEnable(1);
  SetChromaKeyEnable(0);
  return 1;
}

// Bit 0 of the options works in reverse: set, it writes enable 0; clear, it writes 1. Alpha starts
// at 0, so the pump stays idle until SetAlpha is given 255.
void FrameBuffer::GlobalInit() {
  SetDriverValue("enable", "%lu\n", 1 - static_cast<unsigned long>(g_options & 1));
  g_alpha = 0;
  SetDriverValue("alpha", "%lu\n", 0);
  if (g_display_shift_interval != 0)
    DorvikDebug::Print("DisplayShiftInterval %d: Ending chroma state assertion\n",
                       g_display_shift_interval);
}

// Nothing is undone, so the driver keeps the last values written.
void FrameBuffer::GlobalCleanup() {}

void FrameBuffer::SetOptions(int bits) { g_options = bits; }
int FrameBuffer::Options() { return g_options; }
// A negative interval is stored as 0, which means no pulses.
void FrameBuffer::SetDisplayShiftInterval(int ms) { g_display_shift_interval = ms < 0 ? 0 : ms; }
int FrameBuffer::DisplayShiftInterval() { return g_display_shift_interval; }

// Resets only the variables; open instances and the driver's own values stay as they are.
void FrameBuffer::ResetGlobalsForTest() {
  g_options = kDefaultOptions;
  g_display_shift_interval = 0;
  g_alpha = 0;
  g_last_pulse = 0;
}
