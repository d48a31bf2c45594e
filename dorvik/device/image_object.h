// ImageObject: a picture that the engine left to the host (a JPEG file, a
// GIF, a PNG). The object recognises the format from the first bytes; on the
// next service step of its player it decodes straight into the pixel buffer
// that the engine hands out, in the format the engine asks for, and reports
// completion. One derived class per supported format opens and converts;
// the base keeps the data, the states, the send step and the dispatch by
// pixel format.
//
// Life: Create (the factory) → SetImageId, PersistData, ClientObject::AddImage
// → the instance's pump calls SendVorlaData while the state is 1 or 2 and
// deletes the object once it reaches 3, 4 or 5 (or the engine cancels it).
// The deleting destructor releases the decoder, the rows, the data copy and
// the state block.
#ifndef DORVIK_DEVICE_IMAGE_OBJECT_H_
#define DORVIK_DEVICE_IMAGE_OBJECT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/host/entry_points.h"
#include "player/host/entry_records.h"

class Allocator;
class ClientObject;
class DorvikMem;
struct ImageFormatState;

// Pixel conversions every renderer shares (truncation, no rounding).
inline uint16_t ImagePixel565(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}
inline uint32_t ImagePixelARGB(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return a << 24 | r << 16 | g << 8 | b;
}

class ImageObject {
 public:
  enum Type { kUnknown = 0, kJPEG = 1, kGIF = 2, kPNG = 3, kTIFF = 4, kBMP = 5, kWBMP = 6 };
  // 0 not recognised, 1 recognised, 2 opened, 3 sent (rendered and
  // completion reported), 4 closed, 5 failed.
  enum State { kCreated = 0, kRecognised = 1, kOpened = 2, kSent = 3, kClosed = 4, kFailed = 5 };
  // The engine's bitmaps have 16-bit signed sides: larger pictures are
  // refused before anything is allocated for their rows.
  static constexpr uint32_t kMaxSide = 0x7FFF;

  using BufferEntry = decltype(&EI_GetImageBuffer);

  // The type from the first bytes; logs what it cannot place.
  static int DetectImage(const uint8_t* data, uint32_t size);
  static const char* TypeName(int type);
  // The factory: the object of the detected type, on the client's private
  // heap when it has one; null when memory ran out. The JPEG object's
  // decoder draws from engine_allocator.
  static ImageObject* Create(const uint8_t* data, uint32_t size, Allocator* engine_allocator,
                             ClientObject* client);
  static ImageObject* Create(const uint8_t* data, uint32_t size, Allocator* engine_allocator,
                             DorvikMem* heap);
  // Copies the next bytes for the format readers: the count copied (0 at
  // the end).
  static uint32_t ReadData(ImageObject* object, uint8_t* buffer, uint32_t count);

  // The JPEG and PNG objects ask the engine's entry point itself for their
  // buffer; a test hands them a stand-in (null puts the engine's back).
  static void SetDirectBufferEntryForTest(BufferEntry entry);

  ImageObject(const uint8_t* data, uint32_t size);
  // With the type already detected.
  ImageObject(const uint8_t* data, uint32_t size, int type);
  virtual ~ImageObject();

  virtual int GetType() const { return type_; }
  virtual const char* GetTypeName() const { return TypeName(type_); }
  // The size to draw: 0 until a format has opened its picture.
  virtual int GetWidth() const { return static_cast<int>(draw_width_); }
  virtual int GetHeight() const { return static_cast<int>(draw_height_); }
  virtual int GetChannels() const { return 0; }
  virtual int GetBitDepth() const { return 0; }
  virtual int IsSupported() const { return supported_; }
  virtual int GetEntryCount() const { return entry_count_; }
  virtual void GetEntry(int index, uint32_t* first, uint32_t* second) const;
  // Opens, asks for a destination, renders and reports completion: 1 when
  // the engine gave a destination.
  virtual int SendVorlaData(ZQ_Object* /*handle*/) { return 0; }
  // By the destination's pixel format.
  virtual void Render();
  virtual void RenderARGB8888() {}
  virtual void RenderRGB565() {}

  // Makes the object's own copy of the data: 1, or 0 when it cannot be had
  // (the caller's bytes stay).
  int PersistData();

  int GetState() const { return state_; }
  uint32_t imageId() const { return image_id_; }
  void SetImageId(uint32_t id) { image_id_ = id; }
  DorvikMem* heap() const { return heap_; }
  bool ownsData() const { return owns_data_ != 0; }
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  const EI_ImageRequest& requestInfo() const { return request_; }
  // The engine's destination while rendering; null before and after.
  const EI_ImageDestination* destination() const { return destination_; }

  // Buffers from the object's heap, else the tracked malloc; decoders that
  // take an allocator are handed these.
  void* AllocBuffer(size_t bytes);
  void FreeBuffer(void* p);

 protected:
  enum EntryKind { kGuardedEntry, kDirectEntry };

  // The send step: with the picture opened, asks for a destination, renders
  // and reports completion; a failed open is only logged (the state Open
  // left stays).
  int SendOpened(ZQ_Object* handle, int opened, const char* class_name, EntryKind entry);
  // Pixels of one destination row that a renderer may write: the width it
  // asked for, cut to what the destination's pitch holds.
  uint32_t DrawableWidth(uint32_t width, uint32_t bytes_per_pixel) const;
  uint8_t* DestinationRow(uint32_t row) const;
  // Pixel x of a destination row, in the renderer's format.
  template <bool kWide>
  static void PutPixel(uint8_t* row, uint32_t x, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // Stored bytewise: the engine's pitch need not keep every row aligned.
    if (kWide) {
      const uint32_t v = ImagePixelARGB(r, g, b, a);
      memcpy(row + size_t{x} * 4, &v, 4);
    } else {
      const uint16_t v = ImagePixel565(r, g, b);
      memcpy(row + size_t{x} * 2, &v, 2);
    }
  }

  DorvikMem* heap_;
  ImageFormatState* format_;
  uint32_t image_id_;
  int type_;
  int state_;
  uint8_t supported_;
  const uint8_t* data_;
  uint32_t size_;
  uint32_t read_position_;
  const uint8_t* caller_data_;
  uint8_t owns_data_;
  int entry_count_;
  uint32_t entries_[2][16];
  EI_ImageDestination* destination_;
  EI_ImageRequest request_;
  // Set by the formats when they open.
  uint32_t draw_width_;
  uint32_t draw_height_;

 private:
  ImageObject(const ImageObject&) = delete;
  ImageObject& operator=(const ImageObject&) = delete;
};

#endif  // DORVIK_DEVICE_IMAGE_OBJECT_H_
