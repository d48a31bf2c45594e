#include "dorvik/device/image_jpeg_object.h"

#include <cstring>

#include "dorvik/device/image_format_state.h"
#include "dorvik/dorvik_debug.h"
#include "player/media/jpeg_internal.h"
#include "player/media/jpeg_pixels.h"

namespace {

// ---- error record: the decoder reports by results, so nothing here acts ----

void FormatMessage(JpegDecompress*, char* buffer) {
  if (buffer) buffer[0] = '\0';
}

void ErrorExit(JpegDecompress* d) {
  char text[200];
  d->error->format_message(d, text);
  DorvikDebug::Print("image_object:afx_error_exit(): %s\n", text);
}

void EmitMessage(JpegDecompress*, int) {}
void OutputMessage(JpegDecompress*) {}
void ResetError(JpegDecompress*) {}

// ---- memory source ----

JpegMemorySource* MemorySourceOf(JpegDecompress* d) {
  return reinterpret_cast<JpegMemorySource*>(d->source);
}

void SourceInit(JpegDecompress*) {}
void SourceTerm(JpegDecompress*) {}

// Only reached when the data ran out: an end-of-image marker each time.
int SourceFill(JpegDecompress* d) {
  JpegMemorySource* s = MemorySourceOf(d);
  d->error->msg_code = kJpegWarnJpegEof;
  d->error->emit_message(d, -1);
  s->eoi[0] = 0xFF;
  s->eoi[1] = 0xD9;
  s->pub.next_byte = s->eoi;
  s->pub.bytes_available = 2;
  ++s->fills;
  return 1;
}

}  // namespace

int JpegMemorySourceInstall(JpegDecompress* d, const uint8_t* data, size_t size) {
  if (!d->source) {
    void* p = nullptr;
    const int r = d->memory ? d->memory->AllocSmall(kJpegPoolPermanent, sizeof(JpegMemorySource), &p)
                            : -kJpegErrOutOfMemory;
    if (r < 0 || !p) {
      DorvikDebug::Print("jpeg_memsrc:%d - allocate failed for %d bytes\n", 157,
                         static_cast<int>(sizeof(JpegMemorySource)));
      return r < 0 ? r : -kJpegErrOutOfMemory;
    }
    memset(p, 0, sizeof(JpegMemorySource));
    d->source = &static_cast<JpegMemorySource*>(p)->pub;
  }
  JpegSource* s = d->source;
  s->next_byte = data;
  s->bytes_available = size;
  s->init = &SourceInit;
  s->fill = &SourceFill;
  s->skip = &JpegSkipThroughFill;
  s->resync = &JpegResyncToRestart;
  s->term = &SourceTerm;
  return 0;
}

ImageJPEGObject::ImageJPEGObject(const uint8_t* data, uint32_t size, Allocator* engine_allocator)
    : ImageObject(data, size, kJPEG),
      width_(0),
      height_(0),
      passes_(0) {
  if (!format_) return;
  format_->jpeg = nullptr;
  memset(static_cast<void*>(&format_->jpeg_record), 0, sizeof(format_->jpeg_record));
  JpegErrorManager* e = &format_->jpeg_error;
  memset(static_cast<void*>(e), 0, sizeof(*e));
  e->error_exit = &ErrorExit;
  e->emit_message = &EmitMessage;
  e->output_message = &OutputMessage;
  e->format_message = &FormatMessage;
  e->reset = &ResetError;
  format_->jpeg_record.error = e;
  format_->jpeg_record.allocator = engine_allocator;
}

ImageJPEGObject::~ImageJPEGObject() { Close(); }

void ImageJPEGObject::Close() {
  if (!format_ || !format_->jpeg) return;
  JpegDestroyDecompress(format_->jpeg);
  format_->jpeg = nullptr;
  state_ = kClosed;
}

const JpegDecompress* ImageJPEGObject::record() const { return format_ ? format_->jpeg : nullptr; }

const JpegMemorySource* ImageJPEGObject::memorySource() const {
  return format_ && format_->jpeg ? MemorySourceOf(format_->jpeg) : nullptr;
}

int ImageJPEGObject::Open() {
  if (!format_) return 0;
  if (format_->jpeg) return 1;
  JpegDecompress* d = &format_->jpeg_record;
  format_->jpeg = d;
  if (JpegCreateDecompress(d) < 0) {
    DorvikDebug::PrintLevel(kDebugError, "ImageJPEGObject::Open() cannot create the decoder\n");
    Close();
    state_ = kFailed;
    return 0;
  }
  if (JpegMemorySourceInstall(d, data_, size_) < 0) {
    Close();
    state_ = kFailed;
    return 0;
  }
  const int header = JpegReadHeader(d, 1);
  DorvikDebug::Print("ImageJPEGObject::Open() %lu bytes, JPEG %dX%d, %d color components\n",
                     static_cast<unsigned long>(size_), static_cast<int>(d->image_width),
                     static_cast<int>(d->image_height), static_cast<int>(d->num_components));
  // Drawn pass by pass, whatever the file.
  d->buffered_image = 1;
  width_ = d->image_width;
  height_ = d->image_height;
  // Without a started decompression (bad header, failed start, a picture
  // larger than the engine's bitmaps) the size stays 0 and the engine
  // gives no buffer.
  if (header == kJpegHeaderOk && width_ <= kMaxSide && height_ <= kMaxSide &&
      JpegStartDecompress(d) >= 0) {
    draw_width_ = d->output_width;
    draw_height_ = d->output_height;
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
  JpegDecompress* d = format_ ? format_->jpeg : nullptr;
  if (!d || draw_height_ == 0) return;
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
  const size_t samples = d->output_components > 4 ? static_cast<size_t>(d->output_components) : 4;
  const size_t line_bytes = size_t{d->output_width} * samples;
  uint8_t* line = static_cast<uint8_t*>(AllocBuffer(line_bytes));
  if (!line) {
    DorvikDebug::Print("ImageJPEGObject::%s() - malloc(%u) failed\n", name,
                       static_cast<unsigned>(line_bytes));
    FreeBuffer(table);
    return;
  }
  for (uint32_t i = 0; i < rows; ++i) table[i] = DestinationRow(i);
  const int32_t width = static_cast<int32_t>(DrawableWidth(d->output_width, wide ? 4 : 2));

  passes_ = 0;
  while (JpegInputComplete(d) == 0) {
    if (JpegStartOutput(d, d->input_scan_number) < 0) break;
    ++passes_;
    while (d->output_scanline < d->output_height) {
      const uint32_t r = d->output_scanline;
      uint32_t got = 0;
      JpegSampleRow row = line;
      if (JpegReadScanlines(&got, d, &row, 1) < 0 || got == 0) {
        DorvikDebug::Print("ImageJPEGObject::%s() failed to render scanline on row %d/%d\n", name,
                           static_cast<int>(d->output_scanline),
                           static_cast<int>(d->output_height));
        break;
      }
      if (r < rows) JpegSamplesToPixels(table[r], line, width, d->out_color_space, wide);
    }
    // A decoder that cannot finish the pass (or would wait for data that
    // never comes) ends the drawing instead of looping.
    if (JpegFinishOutput(d) <= 0) break;
  }
  FreeBuffer(line);
  FreeBuffer(table);
  state_ = kSent;
}
