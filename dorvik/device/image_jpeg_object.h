// ImageJPEGObject: a JPEG file the engine left to the host, decoded with the
// system's JPEG decoder straight from the object's copy of the bytes, always
// in buffered-image mode: a progressive file is drawn pass by pass into the
// engine's buffer and ends as the complete picture. The decoder's memory
// comes from the player's engine allocator.
#ifndef DORVIK_DEVICE_IMAGE_JPEG_OBJECT_H_
#define DORVIK_DEVICE_IMAGE_JPEG_OBJECT_H_

#include "dorvik/device/image_object.h"
#include "player/media/jpeg_decompress.h"

// The source that presents the whole buffer at once. Asked for more (cut
// data), it warns (114) and hands out an end-of-image marker from its own
// two bytes, so the rest of the picture decodes flat.
struct JpegMemorySource {
  JpegSource pub;
  uint8_t eoi[2];
  // How often the decoder asked for more than the buffer held.
  uint32_t fills;
};

// Installs the memory source for data and size into a created record
// (allocated once, from the record's permanent pool): 0, or the decoder's
// negative code when it cannot be allocated.
int JpegMemorySourceInstall(JpegDecompress* d, const uint8_t* data, size_t size);

class ImageJPEGObject : public ImageObject {
 public:
  ImageJPEGObject(const uint8_t* data, uint32_t size, Allocator* engine_allocator);
  ~ImageJPEGObject() override;

  int SendVorlaData(ZQ_Object* handle) override;
  void RenderARGB8888() override;
  void RenderRGB565() override;

  // Creates the decoder, reads the header and starts decompression; 0 only
  // when the decoder or its source cannot be had. A header that cannot be
  // read leaves the size to draw 0, which the engine refuses.
  int Open();

  // The decoder's record once opened, else null.
  const JpegDecompress* record() const;
  const JpegMemorySource* memorySource() const;
  // Output passes of the last rendering.
  int passes() const { return passes_; }

 private:
  void RenderRows(bool wide);
  void Close();

  uint32_t width_;
  uint32_t height_;
  int passes_;
};

#endif  // DORVIK_DEVICE_IMAGE_JPEG_OBJECT_H_
