/*
 * Decodes the first image of a GIF into a canvas of colour indices and later turns those indices
 * into pixels. Open does all the parsing and leaves its results, the row table and a colour table,
 * in the shared state block; RenderRows reads only these and stores nothing until the rows exist.
 * A failed step frees little itself: the handle and rows stay reachable from the state block until
 * the destructor releases them. The failed state is final, so a later Open returns 0 at once.
 */
#include "dorvik/device/image_gif_object.h"

#include <cstring>

#include "dorvik/device/image_format_state.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

// giflib's input function: the user data is the state block.
int ReadGif(GifFileType* gif, GifByteType* buffer, int count) {
  // giflib takes a result that differs from the count it asked for as a read failure, so -1 or a
  // short read ends the decode with an error.
  if (!gif || !gif->UserData) return -1;
  if (count <= 0) return 0;
  ImageObject* object = static_cast<ImageFormatState*>(gif->UserData)->owner;
  return static_cast<int>(ImageObject::ReadData(object, buffer, static_cast<uint32_t>(count)));
}

// giflib 5 keeps its error codes in the handle; the text comes from the code.
void LogGifError(int error) {
  // GifErrorString gives null for a code it has no text for, and null must not reach %s.
  DorvikDebug::PrintLevel(kDebugError, "ImageGIFObject: GIF-LIB error %d: %s\n", error,
                          GifErrorString(error) ? GifErrorString(error) : "unknown");
}

// Interlaced images send rows 0, 8, 16.. then 4, 12.. then 2, 6.. then 1, 3..
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

}  // namespace

ImageGIFObject::ImageGIFObject(const uint8_t* data, uint32_t size)
    : ImageObject(data, size, kGIF),
      width_(0),
      height_(0),
      color_count_(0),
      background_(0),
      image_width_(0),
      image_height_(0) {}

// Without a handle there are no rows either, because Open stores the handle before it allocates
// them. FreeRows copes with a missing table, as after a refused screen size.
ImageGIFObject::~ImageGIFObject() {
  if (!format_ || !format_->gif) return;
  FreeRows(height_);
  int error = 0;
  DGifCloseFile(format_->gif, &error);
  format_->gif = nullptr;
  state_ = kClosed;
}

// Only zero or non-zero matters in the argument: zero means the table exists but its rows do not
// yet point to a block.
void ImageGIFObject::FreeRows(uint32_t allocated) {
  uint8_t** rows = format_->gif_rows;
  if (!rows) return;
  // The rows are one block that starts at the first row.
  if (allocated > 0) FreeBuffer(rows[0]);
  // The table goes last because rows[0] is read from it to find the block. Clearing the pointer
  // afterwards turns a second call into a no-op.
  FreeBuffer(rows);
  format_->gif_rows = nullptr;
}

int ImageGIFObject::Fail() {
  state_ = kFailed;
  return 0;
}

// Needs width_, height_ and background_ set beforehand. A 320x240 screen gets a table of 240
// pointers and one block of 352 * 240 = 84480 bytes, with rows 352 bytes apart.
int ImageGIFObject::AllocateRowBuffers() {
  // In 64 bits: a 65535-row screen asks for a table and rows far beyond
  // what a 32-bit product holds.
  const uint64_t table_bytes = uint64_t{height_} * sizeof(uint8_t*);
  const uint64_t row_bytes = uint64_t{width_} + kRowSlack;
  uint8_t** rows = nullptr;
  // Where size_t has 32 bits, an unchecked cast could shorten the size and yield a buffer too
  // small for the loops below.
  if (height_ > 0 && table_bytes <= SIZE_MAX)
    rows = static_cast<uint8_t**>(AllocBuffer(static_cast<size_t>(table_bytes)));
  if (!rows) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ImageGIFObject::AllocateRowBuffers() malloc failed for %u bytes\n",
                            static_cast<unsigned>(table_bytes));
    return 0;
  }
  memset(rows, 0, static_cast<size_t>(table_bytes));
  // Stored before the block is requested, so that FreeRows can find the table if that request
  // fails.
  format_->gif_rows = rows;
  // One block for every row: the private heap walks its blocks in address
  // order, so a block per row made tall pictures quadratic to set up and
  // free.
  const uint64_t all_rows = row_bytes * height_;
  uint8_t* block = all_rows <= SIZE_MAX
                       ? static_cast<uint8_t*>(AllocBuffer(static_cast<size_t>(all_rows)))
                       : nullptr;
  if (!block) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ImageGIFObject::AllocateRowBuffers() - Failed to allocate memory "
                            "required for rows, aborted.\n");
    FreeRows(0);
    return 0;
  }
  for (uint32_t i = 0; i < height_; ++i) rows[i] = block + size_t{i} * row_bytes;
  // The first row serves as the pattern for the others. Canvas pixels that the image does not
  // cover keep this index.
  memset(rows[0], background_, width_);
  for (uint32_t i = 1; i < height_; ++i) memcpy(rows[i], rows[0], width_);
  return 1;
}

int ImageGIFObject::Open() {
  // The failed state is tested before the handle, because most failures leave the handle set and
  // would otherwise be reported as success on the next call.
  if (!format_ || state_ == kFailed) return 0;
  if (format_->gif) return 1;
  int error = 0;
  GifFileType* gif = DGifOpen(format_, &ReadGif, &error);
  if (!gif) {
    LogGifError(error);
    return Fail();
  }
  // Kept at once so that the destructor closes the handle whichever later step fails.
  format_->gif = gif;
  // A negative size becomes 0 and is refused below, instead of turning into a huge unsigned value.
  width_ = gif->SWidth > 0 ? static_cast<uint32_t>(gif->SWidth) : 0;
  height_ = gif->SHeight > 0 ? static_cast<uint32_t>(gif->SHeight) : 0;
  draw_width_ = width_;
  draw_height_ = height_;
  background_ = gif->SBackGroundColor;
  DorvikDebug::Print("ImageGIFObject::Open() Size = %dX%d\n", static_cast<int>(width_),
                     static_cast<int>(height_));
  // Sizes are checked before anything is allocated for the rows.
  if (width_ == 0 || height_ == 0 || width_ > kMaxSide || height_ > kMaxSide) {
    DorvikDebug::PrintLevel(kDebugError, "ImageGIFObject::Open() - screen %dX%d refused\n",
                            static_cast<int>(width_), static_cast<int>(height_));
    return Fail();
  }
  if (!AllocateRowBuffers()) return Fail();

  int images = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      DorvikDebug::PrintLevel(kDebugError, "ImageGIFObject::Open() - failed to get record type\n");
      LogGifError(gif->Error);
      return Fail();
    }
    DorvikDebug::Print("ImageGIFObject::Open() - Got record type %d\n", static_cast<int>(type));
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) {
        DorvikDebug::PrintLevel(kDebugError, "ImageGIFObject::Open() - DGifGetImageDesc failed\n");
        LogGifError(gif->Error);
        return Fail();
      }
      // Parsing stops here, so damage after the second image descriptor does not fail the picture.
      if (images > 0) {
        DorvikDebug::Print("ImageGIFObject::Open() skipping image frame %d and remainder\n",
                           images + 1);
        break;
      }
      const GifImageDesc& image = gif->Image;
      image_width_ = image.Width;
      image_height_ = image.Height;
      DorvikDebug::Print("ImageGIFObject::Open() Image frame[%d] at %d,%d %dX%d\n", 0, image.Top,
                         image.Left, image.Width, image.Height);
      // DGifGetLine writes Width bytes from column Left, so this test keeps those writes inside
      // the canvas. On a 320-pixel screen, Left 300 with Width 20 passes and Width 21 is refused.
      if (image.Left < 0 || image.Top < 0 || image.Width < 0 || image.Height < 0 ||
          int64_t{image.Left} + image.Width > int64_t{width_} ||
          int64_t{image.Top} + image.Height > int64_t{height_}) {
        DorvikDebug::PrintLevel(kDebugError,
                                "ImageGIFObject::Open() - Image is not confined to screen "
                                "dimension, aborted.\n");
        return Fail();
      }
      uint8_t** rows = format_->gif_rows;
      // Lines must be read in file order. For an interlaced height of 10 the passes fill rows 0 8,
      // then 4, then 2 6, then 1 3 5 7 9, each once.
      const int passes = image.Interlace ? 4 : 1;
      for (int pass = 0; pass < passes; ++pass) {
        const int start = image.Interlace ? kPassStart[pass] : 0;
        const int step = image.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < image.Height; row += step) {
          if (DGifGetLine(gif, rows[image.Top + row] + image.Left, image.Width) == GIF_ERROR) {
            LogGifError(gif->Error);
            return Fail();
          }
        }
      }
      const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
      if (!map || map->ColorCount <= 0 || !map->Colors) {
        DorvikDebug::PrintLevel(kDebugError, "ImageGIFObject::Open() - no colour table, aborted.\n");
        return Fail();
      }
      // The cap matches the 256 entries of gif_colors.
      color_count_ = map->ColorCount < 256 ? map->ColorCount : 256;
      memcpy(format_->gif_colors, map->Colors, sizeof(GifColorType) * color_count_);
      format_->gif_color_count = color_count_;
      background_ = gif->SBackGroundColor;
      ++images;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        DorvikDebug::PrintLevel(kDebugWarning,
                                "ImageGIFObject::Open() unable to get extension record\n");
        LogGifError(gif->Error);
        return Fail();
      }
      // The remaining sub-blocks must be consumed to reach the next record; giflib sets block to
      // null at the end of the list.
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          DorvikDebug::PrintLevel(kDebugWarning,
                                  "ImageGIFObject::Open() unable to get continuation of "
                                  "extension record list\n");
          LogGifError(gif->Error);
          return Fail();
        }
      }
    }
  }
  DorvikDebug::Print("Colormap size = %d\n", color_count_);
  // A file that ends before any image also gets here, with color_count_ 0, and then RenderRows
  // stores no pixels.
  state_ = kOpened;
  return 1;
}

int ImageGIFObject::SendVorlaData(ZQ_Object* handle) {
  // Open runs while the arguments are evaluated, so decoding has finished before SendOpened
  // starts.
  return SendOpened(handle, Open(), "ImageGIFObject", kGuardedEntry);
}

// One loop serves both depths: kWide selects 4 bytes per pixel, otherwise 2.
template <bool kWide>
void ImageGIFObject::RenderRows() {
  uint8_t** rows = format_ ? format_->gif_rows : nullptr;
  if (!rows) return;
  const GifColorType* colors = format_->gif_colors;
  const uint32_t count = static_cast<uint32_t>(color_count_);
  const uint32_t width = DrawableWidth(draw_width_, kWide ? 4 : 2);
  // Open gives draw_height_ the value of height_, which keeps y within the row table.
  for (uint32_t y = 0; y < draw_height_; ++y) {
    const uint8_t* src = rows[y];
    uint8_t* dest = DestinationRow(y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t index = src[x];
      // An index outside the table ends the row; the rest keeps what the
      // engine's buffer held.
      if (index >= count) {
        // With 4 colours, a row of 1, 3, 4, 2 stores two pixels and stops at the 4. Only the
        // 16-bit variant logs it.
        if (!kWide) {
          DorvikDebug::Print("ImageGIFObject::RenderRGB565() - color %d out of range [0:%d]!\n",
                             static_cast<int>(index), static_cast<int>(count) - 1);
        }
        break;
      }
      const GifColorType& c = colors[index];
      PutPixel<kWide>(dest, x, c.Red, c.Green, c.Blue, 255);
    }
  }
  state_ = kSent;
}

void ImageGIFObject::RenderRGB565() { RenderRows<false>(); }
void ImageGIFObject::RenderARGB8888() { RenderRows<true>(); }
