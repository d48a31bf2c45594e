// The receive descriptors the player handed out for its open URL streams,
// one per stream id. The host gets the descriptor when the stream's headers
// arrive and hands it back with every chunk; a descriptor goes when its
// stream ends.
#ifndef PLAYER_HOST_URL_STREAM_BUFFERS_H_
#define PLAYER_HOST_URL_STREAM_BUFFERS_H_

#include <cstdint>

#include "player/host/entry_records.h"

class Allocator;

class URLStreamBuffers {
 public:
  URLStreamBuffers() = default;
  ~URLStreamBuffers() { Clear(); }
  URLStreamBuffers(const URLStreamBuffers&) = delete;
  URLStreamBuffers& operator=(const URLStreamBuffers&) = delete;

  void Init(Allocator* allocator) { allocator_ = allocator; }
  // The stream's descriptor, or null.
  EI_URLStreamBuffer* Find(uint32_t stream_id) const;
  // The stream's descriptor, made zeroed when it has none; null without
  // memory.
  EI_URLStreamBuffer* Make(uint32_t stream_id);
  // Frees the stream's descriptor (nothing when it has none).
  void Release(uint32_t stream_id);
  void Clear();

 private:
  struct Record {
    EI_URLStreamBuffer buffer;  // first: the host's pointer is the record's
    uint32_t stream_id;
    Record* next;
  };
  Allocator* allocator_ = nullptr;
  Record* head_ = nullptr;
};

#endif  // PLAYER_HOST_URL_STREAM_BUFFERS_H_
