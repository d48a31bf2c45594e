// The FileManager objects of a player and their downloads. The host knows a
// download by a small id of the player's (a script object's address does
// not fit the host's 32-bit word); an id or object counts only while its
// record is on this list.
#ifndef PLAYER_CORE_FILE_DOWNLOAD_LIST_H_
#define PLAYER_CORE_FILE_DOWNLOAD_LIST_H_

#include <cstdint>

class AsObject;
class CorePlayer;

struct FileDownload {
  enum State : uint16_t { kIdle = 0, kDownloading = 1, kCancelling = 2 };
  AsObject* owner = nullptr;
  CorePlayer* player = nullptr;
  int32_t id = 0;
  int32_t total = -1;
  int32_t loaded = -1;
  uint16_t state = kIdle;
  FileDownload* next = nullptr;
};

class FileDownloadList {
 public:
  FileDownloadList() = default;
  FileDownloadList(const FileDownloadList&) = delete;
  FileDownloadList& operator=(const FileDownloadList&) = delete;

  // Gives the record the next id (ids stay positive) and links it.
  void Add(FileDownload* record);
  void Remove(FileDownload* record);
  FileDownload* Find(int32_t id) const;
  bool Contains(const FileDownload* record) const;
  // Marks for the collector the objects whose download or cancel is under
  // way: onDownload or onCancel is owed to them.
  void MarkBusyOwners() const;

 private:
  FileDownload* head_ = nullptr;
  int32_t last_id_ = 0;
};

#endif  // PLAYER_CORE_FILE_DOWNLOAD_LIST_H_
