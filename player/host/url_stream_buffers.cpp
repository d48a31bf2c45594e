/*
 * Keeps one record per stream id in a singly linked list, newest first, searched from the head.
 */
#include "player/host/url_stream_buffers.h"

#include "player/runtime/allocator.h"

EI_URLStreamBuffer* URLStreamBuffers::Find(uint32_t stream_id) const {
  for (Record* r = head_; r; r = r->next) {
    if (r->stream_id == stream_id) return &r->buffer;
  }
  return nullptr;
}

EI_URLStreamBuffer* URLStreamBuffers::Make(uint32_t stream_id) {
  // A repeated id gets its existing descriptor back with its contents kept.
  if (EI_URLStreamBuffer* found = Find(stream_id)) return found;
  auto* record = allocator_ ? static_cast<Record*>(allocator_->Alloc(sizeof(Record))) : nullptr;
  if (!record) return nullptr;
  *record = Record{EI_URLStreamBuffer{nullptr, 0, 0, 0}, stream_id, head_};
  head_ = record;
  return &record->buffer;
}

void URLStreamBuffers::Release(uint32_t stream_id) {
  // link addresses the pointer leading to the record, so unlinking the head needs no special case.
  for (Record** link = &head_; *link; link = &(*link)->next) {
    Record* r = *link;
    if (r->stream_id != stream_id) continue;
    *link = r->next;
    allocator_->Free(r);
    return;
  }
}

void URLStreamBuffers::Clear() {
  while (Record* r = head_) {
    // The head moves on first, since next lies inside the freed record.
    head_ = r->next;
    allocator_->Free(r);
  }
}
