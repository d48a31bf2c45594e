// The port's JPEG pictures over the engine's decoder: the record with its
// error record, the memory source, and the pass-by-pass drawing steps.
#include "player/host/jpeg_picture.h"

#include <cstring>
#include <new>

#include "player/host/jpeg_memory_source.h"
#include "player/media/jpeg_internal.h"
#include "player/media/jpeg_pixels.h"
#include "player/runtime/port_services.h"

// Wraps a decoder, its error record and the allocator in one block and lets a caller draw a JPEG
// held in memory pass by pass. HostJpegOpen builds the block, installs the memory source and
// starts decompression; the pass and row functions then forward to the decoder, whose own counters
// carry the state between calls. When the data runs out, SourceFill supplies an end marker and
// counts it. The block must not move before HostJpegClose, since the decoder points to the error
// record inside it.
struct HostJpeg {
  JpegDecompress record;
  JpegErrorManager error;
  Allocator* allocator;
};

namespace {

// ---- error record: the decoder reports by results, so nothing here acts ----

void FormatMessage(JpegDecompress*, char* buffer) {
  // Gives ErrorExit a valid empty string to print, as its local array is not initialised.
  if (buffer) buffer[0] = '\0';
}

void ErrorExit(JpegDecompress* d) {
  char text[200];
  d->error->format_message(d, text);
  PortPrint("image_object:afx_error_exit(): %s\n", text);
}

void EmitMessage(JpegDecompress*, int) {}
void OutputMessage(JpegDecompress*) {}
void ResetError(JpegDecompress*) {}

// ---- memory source ----

JpegMemorySource* MemorySourceOf(const JpegDecompress* d) {
  // The cast holds because pub is the first member and JpegMemorySourceInstall stores its address.
  // A null source stays null, which HostJpegSourceFills tests for.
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
  // The marker has to live in the source record, because the decoder reads it through next_byte
  // after this function has returned.
  s->pub.next_byte = s->eoi;
  s->pub.bytes_available = 2;
  ++s->fills;
  return 1;
}

}  // namespace

// The bytes are not copied, so data must outlive the decoding. A second call reuses the record and
// points it at the new data, but leaves the fills count as it was.
int JpegMemorySourceInstall(JpegDecompress* d, const uint8_t* data, size_t size) {
  if (!d->source) {
    void* p = nullptr;
    const int r = d->memory ? d->memory->AllocSmall(kJpegPoolPermanent, sizeof(JpegMemorySource), &p)
                            : -kJpegErrOutOfMemory;
    if (r < 0 || !p) {
      PortPrint("jpeg_memsrc:%d - allocate failed for %d bytes\n", 157,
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

int32_t HostJpegOpen(HostJpeg** jpeg, const uint8_t* data, size_t size, Allocator* allocator,
                     uint32_t max_side, HostJpegFacts* facts) {
  *facts = HostJpegFacts{};
  *jpeg = nullptr;
  // A null allocator or a failed allocation returns with *jpeg still null; the later failures
  // leave it set, so the caller has something to close.
  void* block = allocator ? allocator->Alloc(sizeof(HostJpeg)) : nullptr;
  if (!block) return kHostJpegNoDecoder;
  HostJpeg* j = new (block) HostJpeg;
  memset(static_cast<void*>(&j->record), 0, sizeof j->record);
  memset(static_cast<void*>(&j->error), 0, sizeof j->error);
  j->allocator = allocator;
  JpegErrorManager* e = &j->error;
  e->error_exit = &ErrorExit;
  e->emit_message = &EmitMessage;
  e->output_message = &OutputMessage;
  e->format_message = &FormatMessage;
  e->reset = &ResetError;
  JpegDecompress* d = &j->record;
  d->error = e;
  d->allocator = allocator;
  *jpeg = j;
  if (JpegCreateDecompress(d) < 0) return kHostJpegNoDecoder;
  if (JpegMemorySourceInstall(d, data, size) < 0) return kHostJpegNoSource;
  // A failed header read is not returned as an error: the result is still kHostJpegOpened, and
  // only facts->started staying false tells the caller not to draw.
  const int header = JpegReadHeader(d, 1);
  facts->image_width = d->image_width;
  facts->image_height = d->image_height;
  facts->components = d->num_components;
  // Drawn pass by pass, whatever the file.
  d->buffered_image = 1;
  // The limit is inclusive: with max_side 2048 a side of 2048 starts and one of 2049 does not.
  // buffered_image has to be set before JpegStartDecompress runs.
  if (header == kJpegHeaderOk && d->image_width <= max_side && d->image_height <= max_side &&
      JpegStartDecompress(d) >= 0) {
    facts->started = true;
    facts->output_width = d->output_width;
    facts->output_height = d->output_height;
  }
  return kHostJpegOpened;
}

void HostJpegClose(HostJpeg* jpeg) {
  if (!jpeg) return;
  JpegDestroyDecompress(&jpeg->record);
  // Copied out first, because the field lies in the block that is about to be destroyed and freed.
  Allocator* allocator = jpeg->allocator;
  jpeg->~HostJpeg();
  allocator->Free(jpeg);
}

// Example: a row 100 pixels wide takes 400 bytes with 3 components and 500 with 5. Call it only
// after a successful start, when output_width is settled.
size_t HostJpegLineBytes(const HostJpeg* jpeg) {
  const JpegDecompress* d = &jpeg->record;
  const size_t samples = d->output_components > 4 ? static_cast<size_t>(d->output_components) : 4;
  return size_t{d->output_width} * samples;
}

int32_t HostJpegInputComplete(HostJpeg* jpeg) { return JpegInputComplete(&jpeg->record); }

int32_t HostJpegStartPass(HostJpeg* jpeg) {
  return JpegStartOutput(&jpeg->record, jpeg->record.input_scan_number);
}

bool HostJpegRowsLeft(const HostJpeg* jpeg, uint32_t* row, uint32_t* height) {
  *row = jpeg->record.output_scanline;
  *height = jpeg->record.output_height;
  return *row < *height;
}

// A caller has to stop on 0 or a negative result: no row came, so HostJpegRowsLeft may go on
// naming the same one.
int32_t HostJpegReadRow(HostJpeg* jpeg, uint8_t* line) {
  uint32_t got = 0;
  JpegSampleRow row = line;
  if (JpegReadScanlines(&got, &jpeg->record, &row, 1) < 0) return -1;
  return static_cast<int32_t>(got);
}

void HostJpegRowToPixels(const HostJpeg* jpeg, uint8_t* dest, const uint8_t* line, int32_t width,
                         bool wide) {
  JpegSamplesToPixels(dest, line, width, jpeg->record.out_color_space, wide);
}

int32_t HostJpegFinishPass(HostJpeg* jpeg) { return JpegFinishOutput(&jpeg->record); }

// Accepts null, and a record whose source could not be allocated; in both cases *fills is left
// untouched.
bool HostJpegSourceFills(const HostJpeg* jpeg, uint32_t* fills) {
  const JpegMemorySource* s = jpeg ? MemorySourceOf(&jpeg->record) : nullptr;
  if (!s) return false;
  *fills = s->fills;
  return true;
}
