// The records that carry bulk data between the host and the stream and
// image entry points. The engine owns them; fields keep the order of the
// boundary, pointers are native.
#ifndef PLAYER_CORE_ENTRY_RECORDS_H_
#define PLAYER_CORE_ENTRY_RECORDS_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/host_records.h"
#include "player/runtime/int_rect.h"

// A URL stream's receive buffer: the host writes up to capacity bytes into
// buffer and sets length.
struct EI_URLStreamBuffer {
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t length;
  // The request's delivery mode; 3 for requests that queue their data in
  // chunks.
  uint32_t mode;
};

// The response headers of an opening stream: count names and values, 8-bit
// and NUL-terminated.
struct EI_URLStreamHeaders {
  uint16_t count;
  const char* const* names;
  const char* const* values;
};

// A decoded image the host is about to write.
struct EI_ImageRequest {
  uint16_t width;
  uint16_t height;
  uint16_t has_alpha;
  uint16_t reserved;
};

// Where the host writes the image: height lines of bytes_per_line bytes.
struct EI_ImageDestination {
  uint32_t bytes_per_line;
  uint8_t* pixels;
  uint32_t format;
};

// Pixel formats of an image destination.
enum ImagePixelFormat : uint32_t {
  kImageRGB444 = 0,
  kImageRGB555 = 2,
  kImageRGB565 = 3,
  kImageARGB8888 = 4,
};

static_assert(offsetof(EI_URLStreamBuffer, capacity) == sizeof(void*), "buffer first");
static_assert(offsetof(EI_URLStreamHeaders, names) == sizeof(void*), "count, then the arrays");
static_assert(sizeof(EI_ImageRequest) == 8, "four 16-bit words");
static_assert(offsetof(EI_ImageDestination, pixels) == sizeof(void*), "pointer-aligned pixels");

// The buffer an image needs outside a bitmap character: ARGB8888 with alpha,
// else RGB565 with the width rounded up to even; bytes per line times
// height plus a tail of kImageBufferTail bytes, all in 64 bits.
constexpr int64_t kImageBufferTail = 122;
struct ImageBufferLayout {
  uint32_t format;
  uint32_t bytes_per_line;
  int64_t total_bytes;
};
// False (out untouched) for an empty image or one beyond what a bitmap
// holds (a side above 0x7FFF or more bytes than kBitmapMaxBytes, counted at
// four bytes a pixel, so that no format's buffer is larger).
bool ComputeImageBufferLayout(const EI_ImageRequest& request, ImageBufferLayout* out);

// Who a scripting call is made for: its URL, SWF version and kind (1 a
// trusted caller).
struct EI_ScriptCaller {
  EI_Text url;
  int32_t version;
  int32_t kind;
};

// A list of rectangles (pixels, or coarser by the resolution level) and
// their bounding rectangle, as the render table takes and gives them.
struct EI_UpdateInfo {
  int16_t count;
  int16_t level;
  const IntRect* rects;  // count rectangles, or null for none
  IntRect bounds;        // every side 0x80000000 when empty
};

// A host record whose second word the buffer-stream table sets and clears.
struct EI_RequestFlagRecord {
  int32_t first;
  int32_t flag;
};

// A clip property by target path and property index.
struct EI_ClipPropertyRef {
  EI_Text path;
  int32_t index;
};

// Where a scripting call's text goes: the engine asks the host's function
// for the bytes (called as allocate(null, size, 0, 0, 0)) and copies the
// UTF-8 text there; the host owns it.
struct EI_HostTextOut {
  void* host;
  void* (*allocate)(void* unused, uint32_t size, int32_t, int32_t, int32_t);
};

#endif  // PLAYER_CORE_ENTRY_RECORDS_H_
