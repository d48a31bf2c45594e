// File downloads the host carries out for scripts (the FileManager class)
// and ApplicationManager.launchApplication: the natives, the host's
// download notifications turned into player events, and their delivery to
// the scripts' onDownload and onCancel.
#ifndef PLAYER_HOST_FILE_MANAGER_H_
#define PLAYER_HOST_FILE_MANAGER_H_

#include <cstdint>

#include "player/data/player_event.h"

class AsObject;
struct AsNativeCall;
class CorePlayer;
struct FileDownload;

// A notification on its way through the player's queue.
class FileManagerEvent final : public PlayerEvent {
 public:
  FileManagerEvent(uint32_t event_code, int32_t download_id) : PlayerEvent(event_code, 0) {
    download = download_id;
  }
  int32_t download = 0;
  int32_t first = 0;   // bytes loaded, or the completion's status
  int32_t second = 0;  // bytes total
};

class FileManager {
 public:
  enum Notification : int32_t { kProgress = 0, kComplete = 1, kCancelled = 2 };
  // The host's notification as a player event. Progress: 1 once the event
  // is made; complete and cancelled: whether it was posted; 0 otherwise.
  static int32_t PostNotification(CorePlayer* player, int32_t kind, int32_t first,
                                  int32_t second, int32_t download);
  static void OnProgress(CorePlayer* player, FileDownload* record, int32_t loaded, int32_t total);
  static void OnDownloadComplete(CorePlayer* player, FileDownload* record, int32_t status);
  static void OnCancelComplete(CorePlayer* player, FileDownload* record);
};

// The natives behind the core's FileManagerProc and ApplicationManagerProc.
void HostFileManagerProc(AsNativeCall* call);
void HostApplicationManagerProc(AsNativeCall* call);

#endif  // PLAYER_HOST_FILE_MANAGER_H_
