// The host URL stream of a load: the one concrete load request. Opening
// hands the host a fixed open record through SI_OpenURLStream (URL-stream
// table, slot 1); the host then feeds headers, data and the end of the
// stream back through the URL-stream entry points, which find the request
// by its stream id.
#ifndef PLAYER_HOST_PLATFORM_URL_STREAM_H_
#define PLAYER_HOST_PLATFORM_URL_STREAM_H_

#include <cstdint>

#include "player/core/net/load_request.h"
#include "player/host/system_interface.h"

// The version text every open record carries.
extern const char kURLStreamPlayerVersion[];

class PlatformURLStream final : public LoadRequest {
 public:
  // A new stream of the player, not opened; null when it cannot be made
  // (the host hears error 14 at once).
  static PlatformURLStream* Create(CorePlayer* player);

  // Hands the open record to the host; true when its answer is non-zero in
  // the low 16 bits. A request without a URL asks the host nothing.
  bool Open() override;

 private:
  explicit PlatformURLStream(CorePlayer* player) : LoadRequest(player) {}
};

#endif  // PLAYER_HOST_PLATFORM_URL_STREAM_H_
