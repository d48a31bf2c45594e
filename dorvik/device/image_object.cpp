/*
 * Recognises a picture by its leading bytes, builds the object for that format and carries out the
 * send step the formats share. Create chains detection, construction and the choice of heap;
 * PersistData then replaces the caller's bytes with a copy of the object's own. When a format has
 * opened its picture, SendOpened asks the engine for a destination, lets Render pick the
 * conversion by pixel format, and reports completion. destination_ is set only during that
 * rendering, and the row helpers at the end depend on it.
 */
#include "dorvik/device/image_object.h"

#include <cstring>
#include <new>

#include "dorvik/process/alloc_operators.h"
#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/device/image_format_state.h"
#include "dorvik/device/image_gif_object.h"
#include "dorvik/device/image_jpeg_object.h"
#include "dorvik/device/image_png_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/entry_records.h"

namespace {

// Fewer bytes than this cannot be told apart.
constexpr uint32_t kDetectBytes = 16;

// Replaces the engine's entry point for kDirectEntry senders only; null means the engine's own is
// used.
ImageObject::BufferEntry g_direct_entry = nullptr;

// Least significant byte first, whatever the host's byte order: 28 00 00 00 gives 40. Each byte is
// widened before its shift, so a top byte of 0x80 or more does not overflow a signed int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const char* FormatName(uint32_t format) {
  switch (format) {
    case kImageRGB444: return "RGB444";
    case kImageRGB555: return "RGB555";
    case kImageRGB565: return "RGB565";
    case kImageARGB8888: return "ARGB8888";
    default: return "unknown";
  }
}

// Constructs T on the heap when there is one, else with the global new;
// null when either fails.
template <typename T, typename... Args>
T* NewOn(DorvikMem* heap, Args... args) {
  return heap ? new (heap) T(args...) : new T(args...);
}

}  // namespace

int ImageObject::DetectImage(const uint8_t* data, uint32_t size) {
  if (!data || size < kDetectBytes) return kUnknown;
  if ((data[0] == 0x49 && data[1] == 0x49) || (data[0] == 0x4D && data[1] == 0x4D)) return kTIFF;
  if (data[0] == 137 && memcmp(data + 1, "PNG", 3) == 0) return kPNG;
  if (memcmp(data, "GIF", 3) == 0) {
    // An unknown version is only logged; the data still counts as a GIF.
    if (memcmp(data + 3, "89a", 3) != 0 && memcmp(data + 3, "87a", 3) != 0) {
      DorvikDebug::Print("ImageObject::DetectImage() GIF of unknown variety %c%c%c\n", data[3],
                         data[4], data[5]);
    }
    return kGIF;
  }
  // A JPEG is known by the tag at offset 6 alone, so one that has neither tag there is not placed
  // as kJPEG.
  if (memcmp(data + 6, "JFIF", 4) == 0 || memcmp(data + 6, "Exif", 4) == 0) return kJPEG;
  if (data[0] == 'B' && data[1] == 'M' && Le32(data + 6) == 0 && Le32(data + 14) == 40) return kBMP;
  DorvikDebug::Print(
      "ImageObject::DetectImage() unable to determine type of image with %u bytes starting %02x "
      "%02x %02x %02x\n",
      size, data[0], data[1], data[2], data[3]);
  return kUnknown;
}

const char* ImageObject::TypeName(int type) {
  switch (type) {
    case kJPEG: return "JPEG";
    case kGIF: return "GIF";
    case kPNG: return "PNG";
    case kTIFF: return "TIFF";
    case kBMP: return "BMP";
    case kWBMP: return "WBMP";
    default: return "Unknown";
  }
}

ImageObject* ImageObject::Create(const uint8_t* data, uint32_t size, Allocator* engine_allocator,
                                 ClientObject* client) {
  return Create(data, size, engine_allocator, client ? client->heap() : nullptr);
}

ImageObject* ImageObject::Create(const uint8_t* data, uint32_t size, Allocator* engine_allocator,
                                 DorvikMem* heap) {
  const int type = DetectImage(data, size);
  ImageObject* object = nullptr;
  switch (type) {
    case kJPEG: object = NewOn<ImageJPEGObject>(heap, data, size, engine_allocator); break;
    case kGIF: object = NewOn<ImageGIFObject>(heap, data, size); break;
    case kPNG: object = NewOn<ImagePNGObject>(heap, data, size); break;
    // TIFF, BMP and unknown data get the plain base object, whose SendVorlaData does nothing and
    // returns 0.
    default: object = NewOn<ImageObject>(heap, data, size, type); break;
  }
  if (!object) return nullptr;
  // The constructor cannot return a failure, so a missing state block shows up here. The
  // destructors run with format_ null in this case, which is why the JPEG and PNG Close test it.
  if (!object->format_) {
    delete object;
    return nullptr;
  }
  // Set only after construction: until here AllocBuffer takes the tracked malloc, while a later
  // FreeBuffer would go to the heap. Constructors must therefore not keep memory from AllocBuffer.
  object->heap_ = heap;
  return object;
}

void ImageObject::SetDirectBufferEntryForTest(BufferEntry entry) { g_direct_entry = entry; }

// A short count means the data ran out: with 100 bytes and the position at 90, a request for 20
// copies 10 and the next one returns 0. libpng's read function turns a short count into an error.
uint32_t ImageObject::ReadData(ImageObject* object, uint8_t* buffer, uint32_t count) {
  if (!object || !buffer || object->read_position_ >= object->size_) return 0;
  const uint32_t left = object->size_ - object->read_position_;
  const uint32_t n = count < left ? count : left;
  memcpy(buffer, object->data_ + object->read_position_, n);
  object->read_position_ += n;
  return n;
}

ImageObject::ImageObject(const uint8_t* data, uint32_t size)
    : ImageObject(data, size, DetectImage(data, size)) {}

// Any known type starts as kRecognised, but supported_ relies on the enum's order: kJPEG to kPNG
// (1 to 3) give 1, while kBMP (5) gives 0.
ImageObject::ImageObject(const uint8_t* data, uint32_t size, int type)
    : heap_(nullptr),
      format_(nullptr),
      image_id_(0),
      type_(type),
      state_(type == kUnknown ? kCreated : kRecognised),
      supported_(type >= kJPEG && type <= kPNG ? 1 : 0),
      data_(data),
      size_(size),
      read_position_(0),
      caller_data_(data),
      owns_data_(0),
      entry_count_(0),
      entries_(),
      destination_(nullptr),
      request_(),
      draw_width_(0),
      draw_height_(0) {
  format_ = new ImageFormatState();
  // The way back from the state block to the object: libpng's read function receives only the
  // block and needs the owner for ReadData.
  if (format_) format_->owner = this;
}

ImageObject::~ImageObject() {
  if (owns_data_) FreeBuffer(const_cast<uint8_t*>(data_));
  delete format_;
}

// An index out of range leaves both outputs untouched. The test against 16 keeps the read inside
// entries_ even if entry_count_ is larger.
void ImageObject::GetEntry(int index, uint32_t* first, uint32_t* second) const {
  if (index < 0 || index >= entry_count_ || index >= 16) return;
  if (first) *first = entries_[0][index];
  if (second) *second = entries_[1][index];
}

// Copies from caller_data_, so the caller's bytes must still be there on a repeated call too. Call
// it before Open, because the JPEG decoder is handed data_ and a repeat frees the previous copy.
int ImageObject::PersistData() {
  if (owns_data_) {
    FreeBuffer(const_cast<uint8_t*>(data_));
    owns_data_ = 0;
    data_ = caller_data_;
  }
  if (!caller_data_ && size_) return 0;
  // At least one byte is requested, so that null means failure even for empty data.
  uint8_t* copy = static_cast<uint8_t*>(AllocBuffer(size_ ? size_ : 1));
  if (!copy) return 0;
  if (size_) memcpy(copy, caller_data_, size_);
  data_ = copy;
  owns_data_ = 1;
  return 1;
}

void ImageObject::Render() {
  if (!destination_) return;
  const uint32_t format = destination_->format;
  switch (format) {
    case kImageRGB565:
      // Without pixels nothing is drawn or logged, and SendOpened still reports completion.
      if (destination_->pixels) RenderRGB565();
      return;
    case kImageARGB8888:
      if (destination_->pixels) RenderARGB8888();
      return;
    case kImageRGB444:
    case kImageRGB555:
      break;
    default:
      DorvikDebug::Print("ImageObject::Render() unknown format %d\n", static_cast<int>(format));
      break;
  }
  DorvikDebug::Print("ImageObject::Render() unhandled format %d\n", static_cast<int>(format));
}

int ImageObject::SendOpened(ZQ_Object* handle, int opened, const char* class_name,
                            EntryKind entry) {
  if (!opened) {
    DorvikDebug::PrintLevel(kDebugError, "%s::SendVorlaData() failed due to Open()\n", class_name);
    // A picture that cannot be read (or held) ends the engine's request as
    // failed: its load fails and the movie hears it. (Open left the object
    // closed or failed, which the pump deletes.)
    CallEI_ImageComplete(handle, static_cast<int32_t>(image_id_), 1);
    return 0;
  }
  // The JPEG and PNG objects hold their sides to kMaxSide (32767), which fits 16 bits. Only the
  // size is filled in here, since the PNG Open has already stored has_alpha in request_.
  request_.width = static_cast<uint16_t>(GetWidth());
  request_.height = static_cast<uint16_t>(GetHeight());
  EI_ImageDestination* destination = nullptr;
  if (entry == kGuardedEntry) {
    destination = CallEI_GetImageBuffer(handle, static_cast<int32_t>(image_id_), &request_);
  } else {
    BufferEntry direct = g_direct_entry ? g_direct_entry : &EI_GetImageBuffer;
    destination = direct(handle, static_cast<int32_t>(image_id_), &request_);
  }
  destination_ = destination;
  // Unlike a failed open, this path sends the engine no completion; it only marks the object as
  // failed.
  if (!destination) {
    DorvikDebug::PrintLevel(kDebugError, "%s::SendVorlaData() open failed\n", class_name);
    state_ = kFailed;
    return 0;
  }
  DorvikDebug::Print(
      "%s::SendVorlaData() imageid=%lu requested format %s %u bytes/scanline buff=%lx\n",
      class_name, static_cast<unsigned long>(image_id_), FormatName(destination->format),
      destination->bytes_per_line, reinterpret_cast<unsigned long>(destination->pixels));
  Render();
  // Completion is reported as success even when drawing stopped early.
  CallEI_ImageComplete(handle, static_cast<int32_t>(image_id_), 0);
  // The destination ends with the engine's request.
  destination_ = nullptr;
  state_ = kSent;
  return 1;
}

// Pairs with FreeBuffer: both choose by heap_, so it must not change while a buffer is held.
void* ImageObject::AllocBuffer(size_t bytes) {
  return heap_ ? heap_->Alloc(bytes) : DV_MALLOC(bytes);
}

void ImageObject::FreeBuffer(void* p) {
  if (!p) return;
  if (heap_) {
    heap_->Free(p);
  } else {
    DV_FREE(p);
  }
}

// Needs a destination. With a pitch of 200 bytes and 2 bytes a pixel 100 pixels fit, so a width of
// 120 is cut to 100 and one of 80 stays.
uint32_t ImageObject::DrawableWidth(uint32_t width, uint32_t bytes_per_pixel) const {
  const uint32_t fits = destination_->bytes_per_line / bytes_per_pixel;
  return width < fits ? width : fits;
}

// The row is widened first so that the offset is computed in size_t. The row number is not checked
// here: callers keep it below the height they requested.
uint8_t* ImageObject::DestinationRow(uint32_t row) const {
  return destination_->pixels + size_t{row} * destination_->bytes_per_line;
}
