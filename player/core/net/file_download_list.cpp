/*
 * Keeps downloads in a singly linked list, newest first, so hosts' ids and raw pointers can be
 * checked by a walk before use.
 */
#include "player/core/net/file_download_list.h"

#include "player/script/object_list.h"

void FileDownloadList::Add(FileDownload* record) {
  // After INT32_MAX the count restarts at 1, so 0 is never given out.
  last_id_ = last_id_ == INT32_MAX ? 1 : last_id_ + 1;
  record->id = last_id_;
  record->next = head_;
  head_ = record;
}

void FileDownloadList::Remove(FileDownload* record) {
  // Walking the links themselves lets the head be removed like any other record.
  for (FileDownload** link = &head_; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = nullptr;
      return;
    }
  }
}

FileDownload* FileDownloadList::Find(int32_t id) const {
  for (FileDownload* r = head_; r; r = r->next) {
    if (r->id == id) return r;
  }
  return nullptr;
}

bool FileDownloadList::Contains(const FileDownload* record) const {
  for (FileDownload* r = head_; r; r = r->next) {
    if (r == record) return true;
  }
  return false;
}

void FileDownloadList::MarkBusyOwners() const {
  for (const FileDownload* d = head_; d; d = d->next) {
    if (d->state != FileDownload::kIdle) GCMarkObject(d->owner);
  }
}
