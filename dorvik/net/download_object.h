// Downloads of http URLs into files for the engine's FileManager: each
// player instance has one DownloadObject holding its running requests; a
// NetDownloadRequest fetches its URL with an HTTPObject (never through the
// cache) and writes the body into a file under /tmp/widgets, or under a
// folder the movie names. Progress, completion and cancellation go to the
// engine's file-download entry.
//
// Paths stay in their folders: a folder or file name with a ".."
// component, or a file name that is empty, "." or "..", is refused; a
// relative folder must still resolve under /tmp once made; an absolute one
// is taken only from an instance allowed to read local files (or the
// master). The folder is opened once, where it was checked
// (OpenConfinedFolder), and everything after goes through that descriptor:
// the body is written to a new file of its own beside its place, which
// takes the file's name only when the download completed, so a download
// that fails, is refused or cancelled leaves the file that was there whole.
//
// Below /tmp a download replaces a file only when its code's site wrote it
// (or the code is the master's own), and its file and bytes count against
// its site's share and the download folders' total (DownloadShares): past
// either it fails as a failed transfer does, with its line, and its new
// file goes.
#ifndef DORVIK_NET_DOWNLOAD_OBJECT_H_
#define DORVIK_NET_DOWNLOAD_OBJECT_H_

#include <cstdint>
#include <cstdio>

struct ZQ_Object;
struct SI_URLStreamOpen;
class HTTPObject;
class HTTPHeaderList;
class DownloadObject;

class DownloadRequest {
 public:
  // The engine's notification kinds.
  enum Kind { kProgress = 0, kFinished = 1, kCancelled = 2 };

  virtual ~DownloadRequest();
  // Works out the file name and the full path; false when the result
  // would leave its folder.
  virtual bool SetUpPath();
  virtual bool Open();
  virtual void Cancel();
  virtual void Step();
  virtual bool IsDone() const { return done_; }

  // Cancels the player's request with that stream id; 1 when there was
  // one, 0 when not, -1 when the player has no download object.
  static int32_t Cancel(ZQ_Object* player, int32_t stream_id);

  int32_t streamId() const { return streamId_; }
  const char* directory() const { return directory_; }
  const char* fileName() const { return fileName_; }
  const char* path() const { return path_; }
  uint32_t contentLength() const { return contentLength_; }
  uint32_t received() const { return received_; }
  DownloadRequest* next() const { return next_; }
  DownloadObject* owner() const { return owner_; }

 protected:
  friend class DownloadObject;
  // The request's texts are copied: the engine frees its own when the
  // host function returns.
  DownloadRequest(ZQ_Object* player, const SI_URLStreamOpen* request, int32_t stream_id,
                  const char* directory, DownloadObject* owner);
  void Notify(int kind, int32_t first, int32_t second);
  // Closes and deletes the new file (a partial or failed one) when this
  // request made it, with its record; the file it would have replaced, and
  // one it never opened, stay.
  void RemoveFile();
  // The copies could all be made.
  bool valid() const { return valid_; }

  ZQ_Object* player_;
  char* scheme_;
  char* host_;
  int port_;
  char* location_;
  bool post_;
  uint8_t* postData_;
  uint32_t postLength_;
  char* contentTypeValue_;
  char* contentTypeLine_;
  int32_t streamId_;
  char* directory_;
  DownloadRequest* next_;
  DownloadObject* owner_;
  bool done_;
  uint32_t contentLength_;
  uint32_t received_;
  char* fileName_;
  char* path_;
  int file_;  // descriptor, -1 when none
  bool valid_;
  // The site of the code that asked, and whether that code is the
  // device's (the master's own): set by DownloadObject::Download.
  char* site_;
  bool trusted_;
  // The file's path below /tmp when it lies there (null elsewhere).
  char* key_;
  // This request created the new file (temp_ in folder_).
  bool opened_;
  // The file's folder, opened where it was checked (-1 until then), the
  // file's name in it, and the name of the new file the body goes to
  // until it is whole (with its own record's key below /tmp).
  int folder_;
  char* leaf_;
  char temp_[64];
  char* tempKey_;
  // One file of the site's count was charged for the new file.
  bool fileCharged_;
  // The bytes of the site's own file that the new one replaces: counted
  // already, so the new file is charged only for what it holds beyond them.
  uint64_t credit_;
  // What the new file's bytes so far are charged to the site.
  uint64_t Charged(uint64_t bytes) const { return bytes > credit_ ? bytes - credit_ : 0; }

 private:
  DownloadRequest(const DownloadRequest&) = delete;
  DownloadRequest& operator=(const DownloadRequest&) = delete;
};

class NetDownloadRequest : public DownloadRequest {
 public:
  NetDownloadRequest(ZQ_Object* player, const SI_URLStreamOpen* request, int32_t stream_id,
                     const char* directory, DownloadObject* owner);
  ~NetDownloadRequest() override;
  bool Open() override;
  void Cancel() override;
  void Step() override;

  HTTPObject* http() const { return http_; }
  const HTTPHeaderList* headers() const { return headers_; }

 private:
  // Once the headers are complete: length, folder, the count of files,
  // the new file. False when the request ended there.
  bool OpenFile();
  // Whether the file may be replaced for the asking code: another site's
  // file is refused (logged). *replaces_own: the file is the site's own,
  // whose room the new one takes (credit_).
  bool ClaimFile(bool* replaces_own);
  // Makes the new file the body goes to, with its record; false when it
  // cannot be made.
  bool CreateNewFile();
  // The download completed: the new file takes the file's name, recorded
  // as the code's site's (still its to replace). False (logged) when it
  // cannot.
  bool ReplaceFile();
  // Ends the download as failed because it would take `full` past its
  // limit of `unit` ("bytes", "files").
  void FailOverBound(const char* full, uint64_t limit, uint64_t would_hold, const char* unit);
  void DropHttp();

  HTTPObject* http_;
  HTTPHeaderList* headers_;
};

class DownloadObject {
 public:
  explicit DownloadObject(ZQ_Object* player);
  // Unlinks the object and ends what is still running, without telling
  // the engine (its player is going away).
  ~DownloadObject();

  static DownloadObject* ForPlayer(ZQ_Object* player);
  // 1 started, 0 refused.
  int Download(const SI_URLStreamOpen* request, int32_t stream_id, const char* directory);
  // Steps every request and deletes the finished ones.
  void Pump();
  void AddStreamRequest(DownloadRequest* request);
  void RemoveStreamRequest(DownloadRequest* request);
  DownloadRequest* RequestForStreamID(int32_t stream_id);

  // The host functions' work: -1 when the player has no download object.
  static int32_t HostDownload(ZQ_Object* player, const SI_URLStreamOpen* request, int32_t stream_id,
                              const char* directory);
  static int32_t HostCancelDownload(ZQ_Object* player, int32_t stream_id);

  // Whether a running download of this process writes to the temporary.
  static bool WritesTemporary(const char* leaf);
  // Counts the download folders again (DownloadShares::Recount) with what
  // this process's running downloads charged so far, when the last count
  // is kRecountIntervalMs old or more (the first call always counts);
  // sooner, the running counts stand.
  static void RecountShares();
  static constexpr uint32_t kRecountIntervalMs = 1000;

  ZQ_Object* player() const { return player_; }
  DownloadRequest* requests() const { return requests_; }
  int RequestCount() const;

 private:
  DownloadObject(const DownloadObject&) = delete;
  DownloadObject& operator=(const DownloadObject&) = delete;

  static DownloadObject* s_head;

  DownloadRequest* requests_;
  ZQ_Object* player_;
  DownloadObject* next_;
};

#endif  // DORVIK_NET_DOWNLOAD_OBJECT_H_
