// The player's pending image requests: images the host decodes for a
// bitmap character, a loaded clip or the root movie. The image entry points
// hand the host's side of a request here by the image id.
#ifndef PLAYER_CORE_IMAGE_REQUEST_LIST_H_
#define PLAYER_CORE_IMAGE_REQUEST_LIST_H_

#include <cstdint>

class CorePlayer;
struct EI_ImageDestination;
struct EI_ImageRequest;

class ImageRequestList {
 public:
  // The buffer the host writes the image of the pending request into (a
  // bitmap of the request's size, or a buffer from the image heap); null
  // when there is no such request or no memory (errors 6, and 8 for the
  // root movie, are reported and the request ends).
  static EI_ImageDestination* GetDestination(CorePlayer* player, int32_t image_id,
                                             const EI_ImageRequest& request);
  // The host wrote the image (status 0) or failed; the request ends. 1
  // when the request existed.
  static int32_t Complete(CorePlayer* player, int32_t image_id, int32_t status);
};

#endif  // PLAYER_CORE_IMAGE_REQUEST_LIST_H_
