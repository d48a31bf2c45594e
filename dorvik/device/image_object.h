// ImageObject: one image request of a player instance (decoding into the
// engine's image destination comes with the image service). What exists now
// is what the instance's image map needs: the map owns its images and
// destroys them through the virtual destructor.
#ifndef DORVIK_DEVICE_IMAGE_OBJECT_H_
#define DORVIK_DEVICE_IMAGE_OBJECT_H_

class ImageObject {
 public:
  virtual ~ImageObject() {}

 protected:
  ImageObject() {}

 private:
  ImageObject(const ImageObject&) = delete;
  ImageObject& operator=(const ImageObject&) = delete;
};

#endif  // DORVIK_DEVICE_IMAGE_OBJECT_H_
