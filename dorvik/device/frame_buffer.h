// FrameBuffer: one frame-buffer device ("/dev/fb%d") mapped into the process,
// shared by every user of the same index and counted by references; the
// mapping lives until the last reference goes. Pixels are RGB565 in host
// order, rows of width * 2 bytes one after the other.
//
// The class also owns the process-wide access to the overlay driver's control
// values (files under /proc/driver/imxfb/: "enable", "alpha", "key",
// "key_en"), which are read and written whole at each access, and the
// periodic display-shift pulse of the chroma-key switch.
//
// Every pixel operation stays inside the mapping and inside its source: counts
// are cut to the mapping, rectangles are clipped to both images.
//
// Where the device is a regular file (a desktop or a test lays one out under
// the device root), the frame-buffer ioctls fail and the file is sized to the
// mapping before it is mapped; what the player draws lands in the file.
#ifndef DORVIK_DEVICE_FRAME_BUFFER_H_
#define DORVIK_DEVICE_FRAME_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A screen rectangle: xmax and ymax are exclusive. Empty when xmin >= xmax or
// ymin >= ymax.
struct ScreenRect {
  int16_t xmin;
  int16_t xmax;
  int16_t ymin;
  int16_t ymax;

  bool Empty() const { return xmin >= xmax || ymin >= ymax; }
};

class FrameBuffer {
 public:
  enum {
    kDriverPathSize = 128,
    kPathSize = 64,
    kDefaultOptions = 2,
    kDefaultWidth = 320,
    kDefaultHeight = 240,
  };

  // What the pixel operations copied since the last ResetCounts: block writes
  // (write), row copies (CopyRect, CopyHalfSize) and the bytes they moved.
  struct CopyCounts {
    uint32_t writes;
    uint32_t rows;
    uint64_t bytes;
  };

  // The instance of that index with one more reference, made (and mapped)
  // when there is none; the size of an existing instance is not compared.
  // Null when no memory is left for a new instance. The process ends when
  // the device cannot be opened or mapped.
  static FrameBuffer* GetFrameBuffer(int index, int width, int height);
  // Drops a reference; the last one unmaps, closes and deletes the instance.
  void ReleaseFrameBuffer();

  // Whole-screen copies from and to the start of the mapping, and byte
  // fills; counts beyond the mapping are logged and cut.
  void write(const void* source, unsigned long n);
  void read(void* destination, unsigned long n);
  void fill(int value, unsigned long n);
  // Fills count pixels, from the first, with the RGB565 value made of the
  // low 5, 6 and 5 bits of the red, green and blue bytes.
  void fillARGB8888(unsigned long colour, unsigned long count);
  unsigned long GetPixelCount() const { return size_ / 2; }

  // Copies rectangle r of a source image (rows of source_width pixels,
  // source_height rows) to the same place in the mapping. The rectangle is
  // clipped to both images.
  void CopyRect(const uint16_t* source, int source_width, int source_height, const ScreenRect& r);
  // Stores the source reduced by the steps: source rows 0, row_step, ...
  // land on rows y_offset, y_offset + 1, ...; in each, source pixels 0,
  // column_step, ... are stored one after the other from x_offset_bytes into
  // the row. What would fall outside the mapping is not stored.
  void CopyHalfSize(const uint16_t* source, int source_width, int source_height, int x_offset_bytes,
                    int y_offset, int column_step, int row_step);

  // Writes the whole mapping of the instance of that index (no reference is
  // taken) to a file made with permission bits 0664; an absolute path lies
  // under the device root. The bytes written, -1 when there is no instance,
  // no mapping or no file, the negative write result when the write fails.
  static int DumpToFile(int index, const char* path);

  // Driver values. Each set operation reads the old value first and returns
  // it.
  static unsigned long GetDriverValue(const char* name);
  // True when the file could be opened for writing.
  static bool SetDriverValue(const char* name, const char* format, unsigned long value);
  static unsigned GetEnable();
  static unsigned GetAlpha();
  static unsigned GetChromaKeyEnable();
  static unsigned SetEnable(unsigned long v);
  static unsigned SetChromaKeyEnable(unsigned long v);
  static unsigned SetAlpha(unsigned long alpha);
  // 0x00RRGGBB widened from the driver's 5-6-5 layout.
  static unsigned long GetChromaKey();
  static unsigned long SetChromaKey(unsigned long rgb);
  static unsigned long SetChromaKeyRGB(unsigned red, unsigned green, unsigned blue);
  static unsigned GetVisibility(int polarity);
  static unsigned SetVisibility(int polarity, unsigned visibility);

  // Pulses the chroma-key switch when the display-shift interval has passed
  // since the last pulse (and the overlay alpha is 255); 1 when it pulsed.
  static int DisplayShiftPump(uint32_t now);

  static void GlobalInit();
  static void GlobalCleanup();

  // Options (FrameBufferOpts, -f; DisplayShiftInterval, milliseconds).
  static void SetOptions(int bits);
  static int Options();
  static void SetDisplayShiftInterval(int ms);
  static int DisplayShiftInterval();

  // The live instances, newest first.
  static FrameBuffer* Instances();
  // Options, alpha and pulse time back to their start values. For tests.
  static void ResetGlobalsForTest();

  int index() const { return index_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerLine() const { return bytes_per_line_; }
  unsigned long size() const { return size_; }
  int references() const { return references_; }
  uint16_t* pixels() const { return pixels_; }
  FrameBuffer* next() const { return next_; }
  const CopyCounts& counts() const { return counts_; }
  void ResetCounts();

  ~FrameBuffer();

 private:
  FrameBuffer(int index, int width, int height);
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  void AssureFrameBuffer();
  void Unmap();
  void CountCopy(bool block, unsigned long bytes);

  // Fields in the order of the device's own record.
  int index_;
  int bytes_per_line_;
  int height_;
  int width_;
  char path_[kPathSize];
  FILE* file_;
  uint16_t* pixels_;
  void* mapping_;
  unsigned long size_;
  int references_;
  FrameBuffer* next_;
  CopyCounts counts_;
};

#endif  // DORVIK_DEVICE_FRAME_BUFFER_H_
