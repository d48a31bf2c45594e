/*
 * Decodes a JPEG through the host's decoder into the pixel buffer the engine hands out.
 * SendVorlaData runs Open first; the base class's SendOpened then fetches a destination and comes
 * back through Render to RenderRows. Open puts the decoder handle in format_->jpeg, which
 * rendering uses and Close releases, and sets the draw size that goes into the engine's request.
 * RenderRows writes through destination_, so it may run only inside that send step.
 */
#include "dorvik/device/image_jpeg_object.h"

#include "dorvik/device/image_format_state.h"
#include "dorvik/process/dorvik_debug.h"
#include "player/host/jpeg_picture.h"

ImageJPEGObject::ImageJPEGObject(const uint8_t* data, uint32_t size, Allocator* engine_allocator)
    : ImageObject(data, size, kJPEG),
      allocator_(engine_allocator),
      width_(0),
      height_(0),
      passes_(0) {
  if (!format_) return;
  format_->jpeg = nullptr;
}

// Runs before the base destructor, so the decoder is closed while format_ and the picture data
// still exist.
ImageJPEGObject::~ImageJPEGObject() { Close(); }

void ImageJPEGObject::Close() {
  if (!format_ || !format_->jpeg) return;
  HostJpegClose(format_->jpeg);
  format_->jpeg = nullptr;
  state_ = kClosed;
}

bool ImageJPEGObject::SourceFills(uint32_t* fills) const {
  return format_ && HostJpegSourceFills(format_->jpeg, fills);
}

int ImageJPEGObject::Open() {
  if (!format_) return 0;
  // The handle, not state_, marks an opened decoder: a repeated call succeeds without reading the
  // header again.
  if (format_->jpeg) return 1;
  HostJpegFacts facts;
  const int32_t opened = HostJpegOpen(&format_->jpeg, data_, size_, allocator_, kMaxSide, &facts);
  if (opened == kHostJpegNoDecoder) {
    DorvikDebug::PrintLevel(kDebugError, "ImageJPEGObject::Open() cannot create the decoder\n");
  }
  if (opened != kHostJpegOpened) {
    // Close sets kClosed when there is a handle to release, so kFailed has to be stored after it.
    Close();
    state_ = kFailed;
    return 0;
  }
  DorvikDebug::Print("ImageJPEGObject::Open() %lu bytes, JPEG %dX%d, %d color components\n",
                     static_cast<unsigned long>(size_), static_cast<int>(facts.image_width),
                     static_cast<int>(facts.image_height), static_cast<int>(facts.components));
  width_ = facts.image_width;
  height_ = facts.image_height;
  // Without a started decompression (bad header, failed start, a picture
  // larger than the engine's bitmaps) the size stays 0 and the engine
  // gives no buffer.
  if (facts.started) {
    draw_width_ = facts.output_width;
    draw_height_ = facts.output_height;
  }
  state_ = kOpened;
  return 1;
}

int ImageJPEGObject::SendVorlaData(ZQ_Object* handle) {
  return SendOpened(handle, Open(), "ImageJPEGObject", kDirectEntry);
}

void ImageJPEGObject::RenderRGB565() { RenderRows(false); }
void ImageJPEGObject::RenderARGB8888() { RenderRows(true); }

void ImageJPEGObject::RenderRows(bool wide) {
  HostJpeg* jpeg = format_ ? format_->jpeg : nullptr;
  if (!jpeg || draw_height_ == 0) return;
  const char* name = wide ? "RenderARGB8888" : "RenderRGB565";
  const uint32_t rows = draw_height_;
  const size_t table_bytes = size_t{rows} * sizeof(uint8_t*);
  uint8_t** table = static_cast<uint8_t**>(AllocBuffer(table_bytes));
  if (!table) {
    DorvikDebug::Print("ImageJPEGObject::%s() - malloc(%u) failed for %d rows\n", name,
                       static_cast<unsigned>(table_bytes), static_cast<int>(rows));
    return;
  }
  // Room for four samples a pixel, or more when the file has more
  // components, so no row of the decoder runs past the buffer.
  const size_t line_bytes = HostJpegLineBytes(jpeg);
  uint8_t* line = static_cast<uint8_t*>(AllocBuffer(line_bytes));
  if (!line) {
    DorvikDebug::Print("ImageJPEGObject::%s() - malloc(%u) failed\n", name,
                       static_cast<unsigned>(line_bytes));
    FreeBuffer(table);
    return;
  }
  // Worked out once, because a progressive file writes the same rows again in each pass.
  for (uint32_t i = 0; i < rows; ++i) table[i] = DestinationRow(i);
  const int32_t width = static_cast<int32_t>(DrawableWidth(draw_width_, wide ? 4 : 2));

  passes_ = 0;
  while (HostJpegInputComplete(jpeg) == 0) {
    if (HostJpegStartPass(jpeg) < 0) break;
    ++passes_;
    uint32_t r = 0;
    uint32_t height = 0;
    while (HostJpegRowsLeft(jpeg, &r, &height)) {
      // A failed row leaves only the row loop; the result of HostJpegFinishPass below decides
      // whether another pass is tried. The second HostJpegRowsLeft call refreshes the numbers for
      // the message.
      if (HostJpegReadRow(jpeg, line) <= 0) {
        HostJpegRowsLeft(jpeg, &r, &height);
        DorvikDebug::Print("ImageJPEGObject::%s() failed to render scanline on row %d/%d\n", name,
                           static_cast<int>(r), static_cast<int>(height));
        break;
      }
      // The table has just rows entries. A row numbered beyond them is still read, which keeps the
      // decoder moving, but is not drawn.
      if (r < rows) HostJpegRowToPixels(jpeg, table[r], line, width, wide);
    }
    // A decoder that cannot finish the pass (or would wait for data that
    // never comes) ends the drawing instead of looping.
    if (HostJpegFinishPass(jpeg) <= 0) break;
  }
  FreeBuffer(line);
  FreeBuffer(table);
  state_ = kSent;
}
