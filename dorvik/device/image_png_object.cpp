#include "dorvik/device/image_png_object.h"

#include <csetjmp>
#include <cmath>
#include <cstring>

#include "dorvik/device/image_format_state.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

double g_display_gamma = 2.2;

// libpng's read function: the io pointer is the state block. Reading past
// the end of the data is an error, which ends the picture.
void ReadPng(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<ImageFormatState*>(png_get_io_ptr(png));
  const uint32_t want = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
  if (!state || ImageObject::ReadData(state->owner, out, want) != count) {
    png_error(png, "read past the end of the data");
  }
}

// libpng's messages go to the port's log; an error then jumps back to Open.
void PngError(png_structp png, png_const_charp message) {
  DorvikDebug::PrintLevel(kDebugError, "ImagePNGObject: libpng error: %s\n", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) {
  DorvikDebug::PrintLevel(kDebugWarning, "ImagePNGObject: libpng warning: %s\n", message);
}

// libpng's memory, the rows included, comes from the object's heap.
png_voidp PngAlloc(png_structp png, png_alloc_size_t bytes) {
  auto* object = static_cast<ImageObject*>(png_get_mem_ptr(png));
  return object ? object->AllocBuffer(bytes) : nullptr;
}

void PngFree(png_structp png, png_voidp p) {
  auto* object = static_cast<ImageObject*>(png_get_mem_ptr(png));
  if (object) object->FreeBuffer(p);
}

}  // namespace

double ImagePNGObject::DisplayGamma() { return g_display_gamma; }

void ImagePNGObject::SetDisplayGamma(double gamma) {
  // libpng refuses a screen gamma that is not positive: such a value would
  // make every later picture fail, so it is not taken.
  if (!std::isfinite(gamma) || gamma <= 0) return;
  const double rounded = std::floor(gamma * 1000.0) / 1000.0;
  if (rounded > 0) g_display_gamma = rounded;
}

ImagePNGObject::ImagePNGObject(const uint8_t* data, uint32_t size)
    : ImageObject(data, size, kPNG),
      width_(0),
      height_(0),
      bit_depth_(0),
      color_type_(0),
      interlace_(0),
      compression_(0),
      filter_(0),
      channels_(0) {}

ImagePNGObject::~ImagePNGObject() { Close(); }

int ImagePNGObject::paletteCount() const { return format_ ? format_->png_palette_count : 0; }

void ImagePNGObject::FreeRows() {
  png_bytepp rows = format_->png_rows;
  if (!rows) return;
  // The rows are one block that starts at the first row.
  if (format_->png_row_count > 0) png_free(format_->png, rows[0]);
  png_free(format_->png, rows);
  format_->png_rows = nullptr;
  format_->png_row_count = 0;
}

void ImagePNGObject::Close() {
  if (!format_ || !format_->png) return;
  // The rows are libpng's blocks: they go before the structures do.
  FreeRows();
  png_destroy_read_struct(&format_->png, format_->png_info ? &format_->png_info : nullptr, nullptr);
  format_->png = nullptr;
  format_->png_info = nullptr;
  format_->png_palette = nullptr;
  format_->png_palette_count = 0;
  state_ = kClosed;
}

int ImagePNGObject::Open() {
  if (!format_ || state_ == kFailed || state_ == kClosed) return 0;
  if (format_->png) return 1;
  format_->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning,
                                          this, &PngAlloc, &PngFree);
  if (!format_->png) {
    state_ = kFailed;
    DorvikDebug::Print("ImagePNGObject::Open() failed on png_create_read_struct\n");
    return 0;
  }
  format_->png_info = png_create_info_struct(format_->png);
  if (!format_->png_info) {
    DorvikDebug::Print("ImagePNGObject::Open() failed on png_create_info_struct\n");
    Close();
    return 0;
  }
  // libpng's errors land here. Nothing with a destructor is in scope: all
  // of libpng's state is in the state block, which Close releases.
  if (setjmp(png_jmpbuf(format_->png))) {
    Close();
    state_ = kFailed;
    return 0;
  }
  return ReadPicture();
}

int ImagePNGObject::ReadPicture() {
  png_structp png = format_->png;
  png_infop info = format_->png_info;
  png_set_read_fn(png, format_, &ReadPng);
  // Larger pictures than the engine's bitmaps are refused by libpng itself,
  // before any row exists.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth_, &color_type_, &interlace_, &compression_,
               &filter_);
  width_ = draw_width_ = width;
  height_ = draw_height_ = height;
  channels_ = png_get_channels(png, info);
  DorvikDebug::Print(
      "ImagePNGObject::Open() w=%d h=%d channels=%d bitdepth=%d ctype=%d%s interlace=%d comp=%d "
      "filt=%d\n",
      static_cast<int>(width), static_cast<int>(height), channels_, bit_depth_, color_type_,
      color_type_ == PNG_COLOR_TYPE_PALETTE ? " (pal)" : "", interlace_, compression_, filter_);

  if (bit_depth_ == 16) png_set_strip_16(png);
  format_->png_palette = nullptr;
  format_->png_palette_count = 0;
  if (color_type_ == PNG_COLOR_TYPE_PALETTE) {
    png_get_PLTE(png, info, &format_->png_palette, &format_->png_palette_count);
    DorvikDebug::Print("ImagePNGObject::Open() got %d palette entries\n",
                       format_->png_palette_count);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    request_.has_alpha = 1;
  } else {
    request_.has_alpha = (color_type_ & PNG_COLOR_MASK_ALPHA) ? 1 : 0;
  }
  // The renderers read one palette index a byte, or R, G, B (A) bytes.
  if (color_type_ == PNG_COLOR_TYPE_PALETTE && bit_depth_ < 8) png_set_packing(png);
  if (!(color_type_ & PNG_COLOR_MASK_COLOR)) {
    if (bit_depth_ < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  int intent = 0;
  double file_gamma = 0;
  if (png_get_sRGB(png, info, &intent) || !png_get_gAMA(png, info, &file_gamma)) {
    png_set_gamma(png, g_display_gamma, kDefaultFileGamma);
  } else {
    png_set_gamma(png, g_display_gamma, file_gamma);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (channels != channels_) {
    DorvikDebug::Print("ImagePNGObject::Open() - channel count changed from %d to %d\n", channels_,
                       channels);
    channels_ = channels;
  }

  // The row table is pointer-sized, its size counted in 64 bits.
  const uint64_t table_bytes = uint64_t{height} * sizeof(png_bytep);
  format_->png_rows = table_bytes <= SIZE_MAX && height > 0
                          ? static_cast<png_bytepp>(png_malloc_warn(png, table_bytes))
                          : nullptr;
  if (!format_->png_rows) {
    DorvikDebug::PrintLevel(kDebugError, "Error: failed to allocate %d row pointers\n",
                            static_cast<int>(height));
    DorvikDebug::Print("Failed to allocate row buffers\n");
    Close();
    return 0;
  }
  memset(format_->png_rows, 0, static_cast<size_t>(table_bytes));
  const size_t row_bytes = png_get_rowbytes(png, info);
  DorvikDebug::Print("allocating %d bytes per row\n", static_cast<int>(row_bytes));
  // One block for every row: the private heap walks its blocks in address
  // order, so a block per row made tall pictures quadratic to set up and
  // free.
  const uint64_t all_rows = uint64_t{row_bytes} * height;
  png_bytep block = all_rows <= SIZE_MAX && all_rows > 0
                        ? static_cast<png_bytep>(png_malloc_warn(png, static_cast<size_t>(all_rows)))
                        : nullptr;
  if (!block) {
    DorvikDebug::PrintLevel(kDebugError, "Error: memory allocate failed for %d rows\n",
                            static_cast<int>(height));
    DorvikDebug::Print("Failed to allocate row buffers\n");
    Close();
    return 0;
  }
  for (uint32_t i = 0; i < height; ++i) format_->png_rows[i] = block + size_t{i} * row_bytes;
  format_->png_row_count = height;
  png_read_image(png, format_->png_rows);
  state_ = kOpened;
  return 1;
}

int ImagePNGObject::SendVorlaData(ZQ_Object* handle) {
  return SendOpened(handle, Open(), "ImagePNGObject", kDirectEntry);
}

template <bool kWide>
void ImagePNGObject::RenderRows() {
  png_bytepp rows = format_ ? format_->png_rows : nullptr;
  if (!rows) return;
  const png_colorp palette = format_->png_palette;
  const uint32_t count = format_->png_palette_count > 0 ? format_->png_palette_count : 0;
  const uint32_t step = static_cast<uint32_t>(channels_);
  const bool indexed = step == 1 && palette && count > 0;
  // Anything else has R, G, B (and A) bytes after the expansions.
  if (!indexed && step < 3) return;
  const uint32_t width = DrawableWidth(draw_width_, kWide ? 4 : 2);
  for (uint32_t y = 0; y < draw_height_ && y < format_->png_row_count; ++y) {
    const uint8_t* src = rows[y];
    uint8_t* dest = DestinationRow(y);
    for (uint32_t x = 0; x < width; ++x, src += step) {
      uint32_t r, g, b, a = 255;
      if (indexed) {
        const png_color& c = palette[*src % count];
        r = c.red;
        g = c.green;
        b = c.blue;
      } else {
        r = src[0];
        g = src[1];
        b = src[2];
        if (step >= 4) a = src[3];
      }
      PutPixel<kWide>(dest, x, r, g, b, a);
    }
  }
  state_ = kSent;
}

void ImagePNGObject::RenderRGB565() {
  DorvikDebug::Print("ImagePNGObject::RenderRGB565() - Displaying rows from %d to %d inclusive\n", 0,
                     static_cast<int>(draw_height_) - 1);
  RenderRows<false>();
}

void ImagePNGObject::RenderARGB8888() {
  DorvikDebug::Print(
      "Displaying rows from %d to %d inclusive palette count=%d (scaled size = %dX%d)\n", 0,
      static_cast<int>(draw_height_) - 1, paletteCount(), static_cast<int>(draw_width_),
      static_cast<int>(draw_height_));
  RenderRows<true>();
}
