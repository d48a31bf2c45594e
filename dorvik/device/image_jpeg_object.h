// ImageJPEGObject: a JPEG file the engine left to the host, decoded with the
// system's JPEG decoder straight from the object's copy of the bytes, always
// in buffered-image mode: a progressive file is drawn pass by pass into the
// engine's buffer and ends as the complete picture. The decoder's memory
// comes from the player's engine allocator.
#ifndef DORVIK_DEVICE_IMAGE_JPEG_OBJECT_H_
#define DORVIK_DEVICE_IMAGE_JPEG_OBJECT_H_

#include "dorvik/device/image_object.h"

class Allocator;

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

  // How often the decoder's source was asked for more than the data held;
  // false before it was opened.
  bool SourceFills(uint32_t* fills) const;
  // Output passes of the last rendering.
  int passes() const { return passes_; }

 private:
  void RenderRows(bool wide);
  void Close();

  Allocator* allocator_;
  uint32_t width_;
  uint32_t height_;
  int passes_;
};

#endif  // DORVIK_DEVICE_IMAGE_JPEG_OBJECT_H_
