// The host URL stream of a load: the one concrete load request. Opening
// hands the host a fixed open record through SI_OpenURLStream (URL-stream
// table, slot 1); the host then feeds headers, data and the end of the
// stream back through the URL-stream entry points, which find the request
// by its stream id.
#ifndef PLAYER_HOST_PLATFORM_URL_STREAM_H_
#define PLAYER_HOST_PLATFORM_URL_STREAM_H_

#include <cstdint>

#include "player/core/load_request.h"
#include "player/host/host_records.h"

// What SI_OpenURLStream receives. It lives only during the call: the host
// copies what it keeps. Texts are 8-bit and the request's.
struct SI_URLStreamOpen {
  const char* protocol;        // the scheme with its separator ("http://")
  const char* host;
  uint16_t port;
  const char* location;        // path and query
  uint16_t post;               // 1: post data or a content type (a POST)
  const char* post_data;       // or null
  uint32_t post_length;        // 0: the post data is a NUL-terminated text
  const char* second_content_type;  // always null from the engine
  const char* content_type;    // the header block, or null
  uint16_t into_target;        // request flag 0x80
  const InputEventContext* context;
  uint16_t no_input_context;   // request flag 0x20
  uint16_t into_object;        // request flag 0x100
  uint16_t reserved_a;
  uint16_t reserved_b;
  uint32_t reserved_c;
  uint32_t reserved_d;
  uint16_t reserved_e;
  uint32_t reserved_f;
  const char* version;         // the player's version text
};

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
