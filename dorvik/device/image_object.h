// ImageObject: one image request of a player instance (decoding into the
// engine's image destination comes with the image service). What exists now
// is what the instance's image map and its pump need: the map owns its
// images and destroys them through the virtual destructor; the pump asks
// each image's state and lets a working one deliver its data.
#ifndef DORVIK_DEVICE_IMAGE_OBJECT_H_
#define DORVIK_DEVICE_IMAGE_OBJECT_H_

struct ZQ_Object;

class ImageObject {
 public:
  // Request states: 1 and 2 while the image is worked on, 3 to 5 when it
  // has ended (done, failed, cancelled); 0 before it starts.
  enum State { kIdle = 0, kFetching = 1, kDecoding = 2, kDone = 3, kFailed = 4, kCancelled = 5 };

  virtual ~ImageObject() {}

  // Where the request stands.
  virtual int GetState() const { return kIdle; }
  // Hands the engine of the player what has been decoded since the last
  // call (working states only).
  virtual void SendVorlaData(ZQ_Object*) {}

 protected:
  ImageObject() {}

 private:
  ImageObject(const ImageObject&) = delete;
  ImageObject& operator=(const ImageObject&) = delete;
};

#endif  // DORVIK_DEVICE_IMAGE_OBJECT_H_
