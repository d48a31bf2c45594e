// ImagePNGObject: a PNG file, decoded whole with libpng at open time from
// the object's copy of the bytes, into one buffer per picture row. 16-bit
// channels are reduced to 8 bits, a tRNS chunk becomes alpha, grey and
// low-bit pictures are expanded, and gamma is corrected for the display
// gamma. The renderers then always see a palette index (one channel) or
// R, G, B (and A) bytes. Transparent pictures ask the engine for ARGB8888.
#ifndef DORVIK_DEVICE_IMAGE_PNG_OBJECT_H_
#define DORVIK_DEVICE_IMAGE_PNG_OBJECT_H_

#include "dorvik/device/image_object.h"

class ImagePNGObject : public ImageObject {
 public:
  // The gamma files without gAMA, and sRGB files, are taken to have.
  static constexpr double kDefaultFileGamma = 0.45455;

  ImagePNGObject(const uint8_t* data, uint32_t size);
  ~ImagePNGObject() override;

  int GetChannels() const override { return channels_; }
  int GetBitDepth() const override { return bit_depth_; }
  int SendVorlaData(ZQ_Object* handle) override;
  void RenderARGB8888() override;
  void RenderRGB565() override;

  // Reads the whole picture: 1 (state 2); 0 with state 5 (read structure,
  // any libpng error) or 4 (info structure, row buffers).
  int Open();

  int colorType() const { return color_type_; }
  int paletteCount() const;

  // The process-wide display gamma (2.2 at start); set rounded down to
  // thousandths. Read when a picture is opened.
  static double DisplayGamma();
  static void SetDisplayGamma(double gamma);

 private:
  // Releases libpng's structures (state 4).
  void Close();
  void FreeRows();
  // The libpng part of Open, between its error return point and the end.
  int ReadPicture();
  template <bool kWide>
  void RenderRows();

  uint32_t width_;
  uint32_t height_;
  int bit_depth_;
  int color_type_;
  int interlace_;
  int compression_;
  int filter_;
  int channels_;
};

#endif  // DORVIK_DEVICE_IMAGE_PNG_OBJECT_H_
