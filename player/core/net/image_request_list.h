// The player's open image requests: pictures the host decodes for the
// player (a loaded picture that becomes a movie, or the pixels of a JPEG
// bitmap tag when the engine leaves JPEG decoding to the host). The host
// knows a request by its id; the image entry points (EI_GetImageBuffer,
// EI_ImageComplete) hand their calls to GetDestination and Complete here.
//
// A request for a loaded picture owns the picture's wrapper movie while the
// host decodes: the host writes the pixels straight into the wrapper's
// pixel area, and the completion makes the wrapper the movie's data.
#ifndef PLAYER_CORE_IMAGE_REQUEST_LIST_H_
#define PLAYER_CORE_IMAGE_REQUEST_LIST_H_

#include <cstdint>

#include "player/core/entry_records.h"
#include "player/core/movies/swf_writer.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/growable_array.h"

class Allocator;
class CorePlayer;
class LoadRequest;
class Movie;
struct CharacterEntry;

struct ImageRequest {
  Movie* target;
  SwfWriter wrapper;             // the picture wrapper being built
  uint32_t stride;               // destination bytes per line
  uint8_t* pixels;               // destination pixels
  uint32_t format;               // kImageARGB8888 or kImageRGB565
  LoadRequest* load;             // the load that brought the picture, or null
  uint16_t width, height, alpha, scale;  // the host's image information
  CharacterEntry* entry;         // the bitmap being decoded, or null
  int32_t kind;                  // tag code of a bitmap, 0 for a load
  int32_t id;                    // the host's name for the request
  EI_ImageDestination destination;

  explicit ImageRequest(Allocator* heap)
      : target(nullptr), wrapper(heap), stride(0), pixels(nullptr), format(0), load(nullptr),
        width(0), height(0), alpha(0), scale(0), entry(nullptr), kind(0), id(0),
        destination{0, nullptr, 0} {}
};

class ImageRequestList {
 public:
  // The largest side of a picture wrapper of the engine's JPEG form.
  static constexpr int32_t kMaxJpegWrapperSide = 2880;
  static constexpr int32_t kWrapperTail = 122;

  ImageRequestList() {}
  ~ImageRequestList() {}
  ImageRequestList(const ImageRequestList&) = delete;
  ImageRequestList& operator=(const ImageRequestList&) = delete;

  void Init(CorePlayer* player, Allocator* allocator);
  // A zeroed request with a fresh id, in the list; null when out of memory.
  ImageRequest* NewRequest();
  // The request with the id, or null when it is not open.
  ImageRequest* Find(int32_t id) const;
  bool Contains(const ImageRequest* request) const;
  // Ends the request: the host hears of it with cancel; a load's closed
  // event is posted; the movie forgets it; the record and its wrapper go.
  void Release(ImageRequest* request, bool cancel);
  // Releases every open request (the player goes).
  void ReleaseAll();
  // Writes the picture wrapper: the JPEG form carries the file (pixel_bytes
  // points at it, *pixel_area untouched); the host form leaves a pixel area
  // of stride x height bytes, 4-aligned, for the host (*pixel_area gets its
  // offset). False when the writer could not hold everything.
  bool BuildWrapper(ImageRequest* request, int32_t* pixel_area, const uint8_t* pixel_bytes,
                    int32_t pixel_length, bool is_jpeg);
  int32_t count() const { return static_cast<int32_t>(open_count_); }

  // ---- The host's side, by the image id ----
  // Where the host writes the pixels of the request; null when the request
  // is not open or memory runs out (reported, and the request ends).
  static EI_ImageDestination* GetDestination(CorePlayer* player, int32_t image_id,
                                             const EI_ImageRequest& request);
  // The host wrote the picture (status 0) or failed; the request ends. 1
  // when the request was open.
  static int32_t Complete(CorePlayer* player, int32_t image_id, int32_t status);

 private:
  EI_ImageDestination* Destination(ImageRequest* request, const EI_ImageRequest& info);
  int32_t Finish(ImageRequest* request, bool failed);
  // Errors 6 or 9, and 8 when the target is the level-0 movie.
  void ReportFailure(ImageRequest* request, EngineError code);

  CorePlayer* player_ = nullptr;
  Allocator* allocator_ = nullptr;
  PointerArray requests_;
  size_t open_count_ = 0;
  int32_t next_id_ = 0;
};

// Premultiplies 0xAARRGGBB pixels in place: alpha 0 gives 0, alpha a below
// 255 gives each colour (a + 1) x colour >> 8.
void PremultiplyPixels(uint32_t* pixels, int64_t count);

#endif  // PLAYER_CORE_IMAGE_REQUEST_LIST_H_
