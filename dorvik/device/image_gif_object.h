// ImageGIFObject: a GIF file, decoded with giflib from the object's copy of
// the bytes. The first image is drawn on a canvas of the logical screen
// filled with the background colour; later images (animation frames) and
// every extension are skipped, so transparency is not applied. Colours come
// from the image's local table, else the global one.
#ifndef DORVIK_DEVICE_IMAGE_GIF_OBJECT_H_
#define DORVIK_DEVICE_IMAGE_GIF_OBJECT_H_

#include "dorvik/device/image_object.h"

class ImageGIFObject : public ImageObject {
 public:
  // Bytes past the screen width in every row buffer (never drawn).
  static constexpr uint32_t kRowSlack = 32;

  ImageGIFObject(const uint8_t* data, uint32_t size);
  ~ImageGIFObject() override;

  int SendVorlaData(ZQ_Object* handle) override;
  void RenderARGB8888() override;
  void RenderRGB565() override;

  // Reads the whole first image into the row buffers: 1 (state 2), or 0
  // (state 5).
  int Open();
  // One index row per screen row, each filled with the background colour
  // index: 1, or 0 with nothing left allocated.
  int AllocateRowBuffers();

  int colorCount() const { return color_count_; }
  int backgroundIndex() const { return background_; }
  int imageWidth() const { return image_width_; }
  int imageHeight() const { return image_height_; }

 private:
  // Frees every row (from the last) and the table.
  void FreeRows(uint32_t allocated);
  int Fail();
  template <bool kWide>
  void RenderRows();

  uint32_t width_;
  uint32_t height_;
  int color_count_;
  int background_;
  int image_width_;
  int image_height_;
};

#endif  // DORVIK_DEVICE_IMAGE_GIF_OBJECT_H_
