// Downloads to files: the per-player list, the paths, and the stepping of
// one network download.
//
// The outcome follows the response: no response (status 0) or a status of
// 400 or more is a failure, and the file is removed then, so an error page
// never stands under the requested name. A transfer that ended before its
// headers came through is a failure too.
#include "dorvik/net/download_object.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/files/device_root.h"
#include "dorvik/files/settings_file.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/port_assert.h"
#include "dorvik/process/si_time.h"
#include "dorvik/net/download_shares.h"
#include "dorvik/net/http_object.h"
#include "player/host/host_records.h"
#include "player/host/player_controls.h"
#include "player/host/system_interface.h"

DownloadObject* DownloadObject::s_head = nullptr;

namespace {

// Instances may write outside /tmp only with this privilege (or as the
// master): the one that lets them read local files.
constexpr uint32_t kLocalFilePrivilege = 16;
constexpr uint32_t kFileWritePrivilege = 0x20;

// The site of code the engine cannot name (no "://" in it).
constexpr char kUnknownSite[] = "unknown:";

// The persistent-data store's folder under /tmp.
constexpr char kStoreFolder[] = "pdata";

// A folder under /tmp that a download may go into: plain names only (none
// empty, none beginning with a dot, so nothing lands in /tmp itself or in
// a hidden folder), and not the persistent-data store. The folder is
// neither empty nor absolute.
bool IsDownloadFolder(const char* folder) {
  const size_t store = sizeof kStoreFolder - 1;
  if (strncmp(folder, kStoreFolder, store) == 0 && (folder[store] == '/' || folder[store] == '\0'))
    return false;
  for (const char* p = folder;;) {
    const char* end = strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n == 0 && !end) return true;  // a closing slash
    if (n == 0 || p[0] == '.') return false;
    if (!end) return true;
    p = end + 1;
  }
}
constexpr uint32_t kCopyChunk = 16384;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; everything else is
// copied. A new text, or null when memory ran out.
char* DecodeText(const char* text, size_t length) {
  char* out = static_cast<char*>(DV_MALLOC(length + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '%' && i + 2 < length && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out[o++] = static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out[o++] = text[i];
    }
  }
  out[o] = '\0';
  return out;
}

char* CopyOrNull(const char* text) { return text ? DorvikMem::strdup(text) : nullptr; }


}  // namespace

// ---- DownloadRequest ----

DownloadRequest::DownloadRequest(ZQ_Object* player, const SI_URLStreamOpen* request, int32_t stream_id,
                                 const char* directory, DownloadObject* owner)
    : player_(player),
      scheme_(nullptr),
      host_(nullptr),
      port_(0),
      location_(nullptr),
      post_(false),
      postData_(nullptr),
      postLength_(0),
      contentTypeValue_(nullptr),
      contentTypeLine_(nullptr),
      streamId_(stream_id),
      directory_(nullptr),
      next_(nullptr),
      owner_(owner),
      done_(false),
      contentLength_(0),
      received_(0),
      fileName_(nullptr),
      path_(nullptr),
      file_(-1),
      valid_(false),
      site_(nullptr),
      trusted_(false),
      key_(nullptr),
      opened_(false),
      folder_(-1),
      leaf_(nullptr),
      temp_(),
      tempKey_(nullptr),
      fileCharged_(false),
      credit_(0) {
  if (!request) return;
  scheme_ = CopyOrNull(request->protocol ? request->protocol : "");
  host_ = CopyOrNull(request->host ? request->host : "");
  port_ = request->port;
  location_ = CopyOrNull(request->location ? request->location : "/");
  post_ = request->post != 0;
  if (request->post_data) {
    postLength_ = request->post_length ? request->post_length : static_cast<uint32_t>(strlen(request->post_data));
    postData_ = static_cast<uint8_t*>(DV_MALLOC(postLength_ ? postLength_ : 1));
    if (postData_ && postLength_) memcpy(postData_, request->post_data, postLength_);
  }
  contentTypeValue_ = CopyOrNull(request->second_content_type);
  contentTypeLine_ = CopyOrNull(request->content_type);
  directory_ = directory ? DecodeText(directory, strlen(directory)) : DorvikMem::strdup("");
  valid_ = scheme_ && host_ && location_ && directory_ && (!request->post_data || postData_) &&
           (!request->second_content_type || contentTypeValue_) && (!request->content_type || contentTypeLine_);
}

DownloadRequest::~DownloadRequest() {
  if (file_ >= 0) close(file_);
  file_ = -1;
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
  if (owner_) owner_->RemoveStreamRequest(this);
  DV_FREE(scheme_);
  DV_FREE(host_);
  DV_FREE(location_);
  DV_FREE(postData_);
  DV_FREE(contentTypeValue_);
  DV_FREE(contentTypeLine_);
  DV_FREE(directory_);
  DV_FREE(fileName_);
  DV_FREE(path_);
  DV_FREE(site_);
  DV_FREE(key_);
  DV_FREE(leaf_);
  DV_FREE(tempKey_);
}

bool DownloadRequest::SetUpPath() {
  DV_FREE(fileName_);
  DV_FREE(path_);
  fileName_ = path_ = nullptr;
  const char* location = location_ ? location_ : "";
  const char* slash = strrchr(location, '/');
  const char* raw = slash ? slash + 1 : location;
  char* decoded = DecodeText(raw, strlen(raw));
  if (!decoded) return false;
  // A decoded "/" must not lead anywhere: only what follows the last one
  // names the file.
  const char* last = strrchr(decoded, '/');
  const char* name = last ? last + 1 : decoded;
  // A temporary's name would be taken for one a killed player left.
  if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || DownloadShares::IsTemporary(name, nullptr)) {
    DorvikDebug::Print("DownloadRequest::SetUpPath(%d) refusing file name '%s'\n", streamId_, name);
    DV_FREE(decoded);
    return false;
  }
  fileName_ = DorvikMem::strdup(name);
  DV_FREE(decoded);
  if (!fileName_) return false;
  const char* directory = directory_ && *directory_ ? directory_ : "widgets";
  if (HasParentComponent(directory)) {
    DorvikDebug::Print("DownloadRequest::SetUpPath(%d) refusing folder '%s'\n", streamId_, directory);
    return false;
  }
  const char* format = directory[0] == '/' ? "%s/%s" : "/tmp/%s/%s";
  const int n = snprintf(nullptr, 0, format, directory, fileName_);
  if (n <= 0 || n >= PATH_MAX) return false;
  path_ = static_cast<char*>(DV_MALLOC(static_cast<size_t>(n) + 1));
  if (!path_) return false;
  snprintf(path_, static_cast<size_t>(n) + 1, format, directory, fileName_);
  return true;
}

bool DownloadRequest::Open() { return false; }
void DownloadRequest::Cancel() {}
void DownloadRequest::Step() {}

void DownloadRequest::RemoveFile() {
  if (file_ >= 0) close(file_);
  file_ = -1;
  if (key_ && fileCharged_) DownloadShares::RefundFile(site_);
  fileCharged_ = false;
  // The file it would have replaced, and another's, stay.
  if (!opened_) return;
  opened_ = false;
  if (key_) DownloadShares::Refund(site_, Charged(received_));
  // The file before its record: a stop in between leaves a record of no
  // file, which the next count drops.
  if (folder_ >= 0 && temp_[0]) unlinkat(folder_, temp_, 0);
  if (tempKey_) DownloadShares::DropOwner(tempKey_);
}

void DownloadRequest::Notify(int kind, int32_t first, int32_t second) {
  CallEI_NotifyFileDownload(player_, kind, first, second, streamId_);
}

int32_t DownloadRequest::Cancel(ZQ_Object* player, int32_t stream_id) {
  DownloadObject* owner = DownloadObject::ForPlayer(player);
  if (!owner) return -1;
  DownloadRequest* request = owner->RequestForStreamID(stream_id);
  if (!request) {
    DorvikDebug::Print("DownloadRequest::Cancel(%d) request not found\n", stream_id);
    return 0;
  }
  request->Cancel();
  return 1;
}

// ---- NetDownloadRequest ----

NetDownloadRequest::NetDownloadRequest(ZQ_Object* player, const SI_URLStreamOpen* request, int32_t stream_id,
                                       const char* directory, DownloadObject* owner)
    : DownloadRequest(player, request, stream_id, directory, owner), http_(nullptr), headers_(nullptr) {}

NetDownloadRequest::~NetDownloadRequest() {
  DropHttp();
  delete headers_;
  headers_ = nullptr;
}

void NetDownloadRequest::DropHttp() {
  if (!http_) return;
  HTTPObject::DestroyHTTPObject(http_);
  http_ = nullptr;
}

bool NetDownloadRequest::Open() {
  char shown[1024];
  DorvikDebug::Print("NetDownloadRequest::Open(%d): Opening protocol '%s' host '%s' port %d location '%s'\n",
                     streamId_, scheme_, host_, port_, HTTPLogURL(location_, shown, sizeof shown));
  http_ = HTTPObject::CreateHTTPObject(player_, scheme_, host_, port_, location_, post_ ? HTTPObject::kPost : HTTPObject::kGet,
                                       postData_, postLength_);
  if (!http_) return false;
  if (!http_->complete()) {
    DorvikDebug::PrintLevel(kDebugError, "NetDownloadRequest::Open(%d): out of memory: download refused\n",
                            streamId_);
    DropHttp();
    return false;
  }
  // No cache object: downloads always go to the network. No stream id
  // either: a download is not one of the engine's URL streams, so its
  // redirects are not reported as a stream's location.
  // These can fail only for want of memory, and a request without them
  // (or without room for the content type) is not sent.
  bool built = http_->AddHeader("User-Agent", HTTPObject::kUserAgent) &&
               http_->AddHeader("Pragma", "Dorvik") && http_->AddHeader("Connection", "close");
  if (built && post_) {
    if (contentTypeLine_ && *contentTypeLine_) {
      const size_t n = strlen(contentTypeLine_) + sizeof "Content-Type: ";
      char* line = static_cast<char*>(DV_MALLOC(n));
      built = line != nullptr;
      if (line) {
        snprintf(line, n, "Content-Type: %s", contentTypeLine_);
        // A line the transport will not send is dropped with its warning.
        http_->AddHeaderLine(line);
        DV_FREE(line);
      }
    } else if (contentTypeValue_ && *contentTypeValue_) {
      http_->AddHeader("Content-Type", contentTypeValue_);
    }
  }
  if (!built || !http_->Begin()) {
    DorvikDebug::PrintLevel(kDebugError, "NetDownloadRequest::Open(%d): out of memory: download refused\n",
                            streamId_);
    DropHttp();
    return false;
  }
  return true;
}

bool NetDownloadRequest::OpenFile() {
  headers_ = new (std::nothrow) HTTPHeaderList;
  if (headers_) {
    for (int i = 0; i < http_->GetHeaderCount(); ++i) headers_->Add(http_->GetHeaderName(i), http_->GetHeaderValue(i));
    if (const char* length = headers_->Find("Content-Length")) {
      const unsigned long n = strtoul(length, nullptr, 10);
      contentLength_ = n > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(n);
    }
  }
  const char* who = "NetDownloadRequest::OpenFile()";
  bool ok = path_ && MakeConfinedFolders(path_, who) == 0;
  if (ok) {
    // A relative folder was meant to be under /tmp: a link on the way must
    // not take the file elsewhere. The folder is opened once, here.
    char leaf[NAME_MAX + 1];
    folder_ = OpenConfinedFolder(path_, leaf, sizeof leaf, who, directory_[0] != '/' ? "/tmp" : nullptr);
    ok = folder_ >= 0 && leaf[0] && (leaf_ = DorvikMem::strdup(leaf)) != nullptr;
  }
  bool replaces_own = false;
  ok = ok && ClaimFile(&replaces_own);
  // What a killed player left beside the file goes first.
  if (ok) DownloadShares::RemoveStaleTemporaries(folder_, key_, &DownloadObject::WritesTemporary);
  if (ok && key_) {
    // What the folders hold now; one more file, and an announced length,
    // past a bound fail before anything is made. The site's own file that
    // the new one replaces is counted already: the new one takes its room
    // and its place in the count of files, so a site near its share still
    // refreshes its files.
    DownloadObject::RecountShares();
    DownloadShares::Refusal refusal;
    if (!replaces_own) {
      if (const char* full = DownloadShares::ChargeFile(site_, &refusal)) {
        FailOverBound(full, refusal.limit, refusal.held + 1, "files");
        return false;
      }
      fileCharged_ = true;
    }
    if (Charged(contentLength_) > 0) {
      if (const char* full = DownloadShares::Judge(site_, Charged(contentLength_), &refusal)) {
        FailOverBound(full, refusal.limit, contentLength_, "bytes");
        return false;
      }
    }
  }
  ok = ok && CreateNewFile();
  if (!ok) {
    DorvikDebug::Print("NetDownloadRequest::Step(%d) Can't open file '%s'\n", streamId_, path_ ? path_ : "");
    RemoveFile();
    DropHttp();
    done_ = true;
    Notify(kFinished, 0, 0);
    return false;
  }
  return true;
}

bool NetDownloadRequest::ClaimFile(bool* replaces_own) {
  *replaces_own = false;
  char key[DownloadShares::kMaxKey + 1];
  // Outside /tmp only a movie trusted with such a folder gets here.
  if (!DownloadShares::KeyOf(path_, key, sizeof key)) return trusted_ || directory_[0] == '/';
  key_ = DorvikMem::strdup(key);
  if (!key_) return false;
  const char* site = site_ ? site_ : "";
  char recorded[DownloadShares::kMaxSite + 1];
  const DownloadShares::Owner owner = DownloadShares::OwnerAt(folder_, leaf_, key_, site, recorded, sizeof recorded);
  if (owner == DownloadShares::Owner::kOther && !trusted_) {
    DorvikDebug::PrintLevel(kDebugError,
                            "Security sandbox: %s may not replace '/tmp/%s': %s wrote it\n", site, key_,
                            recorded[0] ? recorded : "no download");
    DV_FREE(key_);
    key_ = nullptr;
    return false;
  }
  struct stat old;
  if (owner == DownloadShares::Owner::kSame && fstatat(folder_, leaf_, &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    *replaces_own = true;
    credit_ = static_cast<uint64_t>(old.st_size);
  }
  return true;
}

bool NetDownloadRequest::CreateNewFile() {
  // A dot name of this process's id and a count, which no other download
  // in flight has; O_EXCL never takes a file that is there.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!DownloadShares::TemporaryName(static_cast<long>(getpid()), ++counter, temp_, sizeof temp_)) break;
    if (key_) {
      // The new file is counted for its site as it grows: it has its
      // record from the start.
      DV_FREE(tempKey_);
      const char* slash = strrchr(key_, '/');
      const int prefix = slash ? static_cast<int>(slash - key_ + 1) : 0;
      DorvikMem::asprintf(&tempKey_, "%.*s%s", prefix, key_, temp_);
      if (!tempKey_) break;
      if (!DownloadShares::RecordOwner(tempKey_, site_ ? site_ : "")) {
        DorvikDebug::Print("NetDownloadRequest::OpenFile(%d) cannot record who writes '/tmp/%s'\n", streamId_,
                           tempKey_);
        break;
      }
    }
    // Into the settings store: as the settings door makes its new files
    // (private until it takes an old file's place).
    const mode_t mode = IsSettingsStore(folder_) ? NewSettingsFileMode(folder_, leaf_) : 0666;
    file_ = openat(folder_, temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (file_ >= 0) {
      opened_ = true;
      return true;
    }
    const int error = errno;
    if (tempKey_) DownloadShares::DropOwner(tempKey_);
    if (error != EEXIST) break;
  }
  temp_[0] = '\0';
  return false;
}

bool NetDownloadRequest::ReplaceFile() {
  // A settings file keeps the owner and mode the old one had.
  if (IsSettingsStore(folder_) && !KeepSettingsFilePromise(file_, folder_, leaf_)) {
    DorvikDebug::Print("NetDownloadRequest::Step(%d) cannot give the download the owner and mode of '%s', "
                       "errno = %d (%s)\n",
                       streamId_, path_ ? path_ : "", errno, strerror(errno));
    close(file_);
    file_ = -1;
    return false;
  }
  const bool closed = close(file_) == 0;
  file_ = -1;
  if (!closed) return false;
  const char* site = site_ ? site_ : "";
  if (key_) {
    // Another site's file may have come while this one was made.
    char recorded[DownloadShares::kMaxSite + 1];
    if (DownloadShares::OwnerAt(folder_, leaf_, key_, site, recorded, sizeof recorded) ==
            DownloadShares::Owner::kOther &&
        !trusted_) {
      DorvikDebug::PrintLevel(kDebugError, "Security sandbox: %s may not replace '/tmp/%s': %s wrote it\n", site,
                              key_, recorded[0] ? recorded : "no download");
      return false;
    }
    if (!DownloadShares::RecordOwner(key_, site)) {
      DorvikDebug::Print("NetDownloadRequest::OpenFile(%d) cannot record who writes '/tmp/%s'\n", streamId_, key_);
      if (!trusted_) return false;
    }
  }
  if (renameat(folder_, temp_, folder_, leaf_) != 0) {
    DorvikDebug::Print("NetDownloadRequest::Step(%d) cannot put the download in place of '%s', errno = %d (%s)\n",
                       streamId_, path_ ? path_ : "", errno, strerror(errno));
    return false;
  }
  // The file is in its place, with the record of its site: no longer this
  // request's to remove.
  opened_ = false;
  fileCharged_ = false;
  if (tempKey_) DownloadShares::DropOwner(tempKey_);
  return true;
}

void NetDownloadRequest::FailOverBound(const char* full, uint64_t limit, uint64_t would_hold, const char* unit) {
  DorvikDebug::PrintLevel(kDebugError,
                          "NetDownloadRequest::Step(%d) download of '%s' for %s refused: %s would hold more "
                          "than %llu %s (%llu)\n",
                          streamId_, path_ ? path_ : "", site_ ? site_ : "", full,
                          static_cast<unsigned long long>(limit), unit,
                          static_cast<unsigned long long>(would_hold));
  if (http_) http_->Cancel();
  DropHttp();
  RemoveFile();
  done_ = true;
  Notify(kFinished, 0, 0);
}

void NetDownloadRequest::Step() {
  if (done_ || !http_) return;
  http_->Step();
  if (file_ < 0 && http_->HeadersComplete()) {
    if (!OpenFile()) return;
  }
  if (file_ >= 0) {
    uint8_t chunk[kCopyChunk];
    while (http_->BytesAvailable() > 0) {
      const uint32_t n = http_->ReadData(chunk, sizeof chunk);
      if (!n) break;
      // Only what passes the room of the file it replaces is charged.
      const uint64_t charge = Charged(static_cast<uint64_t>(received_) + n) - Charged(received_);
      if (key_ && charge > 0) {
        DownloadShares::Refusal refusal;
        if (const char* full = DownloadShares::Charge(site_, charge, &refusal)) {
          FailOverBound(full, refusal.limit, static_cast<uint64_t>(received_) + n, "bytes");
          return;
        }
      }
      uint32_t at = 0;
      while (at < n) {
        const ssize_t w = write(file_, chunk + at, n - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          DorvikDebug::Print("NetDownloadRequest::Step(%d) write to '%s' failed, errno = %d (%s)\n", streamId_,
                             path_, errno, strerror(errno));
          http_->Cancel();
          DropHttp();
          // The chunk was charged; what was written of it goes with the file.
          if (key_) DownloadShares::Refund(site_, charge);
          RemoveFile();
          done_ = true;
          Notify(kFinished, 0, 0);
          return;
        }
        at += static_cast<uint32_t>(w);
      }
      received_ += n;
    }
  }
  if (received_) Notify(kProgress, static_cast<int32_t>(received_), static_cast<int32_t>(contentLength_));
  if (!http_->Done() || http_->BytesAvailable() > 0) return;
  const int status = http_->statusCode();
  bool success = file_ >= 0 && http_->HeadersComplete() && status > 0 && status < 400;
  if (!success) {
    DorvikDebug::Print("NetDownloadRequest::Step(%d) download of '%s' failed, status %d\n", streamId_,
                       path_ ? path_ : "", status);
    RemoveFile();
  } else if (!ReplaceFile()) {
    success = false;
    RemoveFile();
  }
  Notify(kFinished, success ? 1 : 0, 0);
  done_ = true;
}

void NetDownloadRequest::Cancel() {
  if (done_) return;
  if (http_) http_->Cancel();
  Notify(kCancelled, 0, 0);
  RemoveFile();
  DropHttp();
  done_ = true;
}

// ---- DownloadObject ----

DownloadObject::DownloadObject(ZQ_Object* player) : requests_(nullptr), player_(player), next_(s_head) {
  s_head = this;
}

DownloadObject::~DownloadObject() {
  for (DownloadObject** link = &s_head; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  // What still runs ends here without a word to the engine; an unfinished
  // file is removed.
  while (DownloadRequest* r = requests_) {
    if (!r->IsDone() && r->file_ >= 0) r->RemoveFile();
    delete r;  // unlinks itself
  }
}

DownloadObject* DownloadObject::ForPlayer(ZQ_Object* player) {
  for (DownloadObject* d = s_head; d; d = d->next_)
    if (d->player_ == player) return d;
  DorvikDebug::Print("DownloadObject::ForPlayer() can't find DownloadObject for player 0x%lx\n", Addr(player));
  return nullptr;
}

int DownloadObject::RequestCount() const {
  int n = 0;
  for (DownloadRequest* r = requests_; r; r = r->next_) ++n;
  return n;
}

void DownloadObject::AddStreamRequest(DownloadRequest* request) {
  if (!request) {
    DorvikDebug::Print("DownloadObject::AddStreamRequest(): attempt to add NULL request\n");
    return;
  }
  request->next_ = requests_;
  requests_ = request;
}

void DownloadObject::RemoveStreamRequest(DownloadRequest* request) {
  if (!request) {
    DorvikDebug::Print("DownloadObject::RemoveStreamRequest() attempt to remove NULL request\n");
    return;
  }
  for (DownloadRequest** link = &requests_; *link; link = &(*link)->next_) {
    if (*link == request) {
      *link = request->next_;
      request->next_ = nullptr;
      return;
    }
  }
}

DownloadRequest* DownloadObject::RequestForStreamID(int32_t stream_id) {
  for (DownloadRequest* r = requests_; r; r = r->next_)
    if (r->streamId_ == stream_id) return r;
  DorvikDebug::Print("DownloadObject::RequestForStreamID() can't find streamId %d\n", stream_id);
  return nullptr;
}

int DownloadObject::Download(const SI_URLStreamOpen* request, int32_t stream_id, const char* directory) {
  const char* scheme = request && request->protocol ? request->protocol : "";
  if (strcmp(scheme, "http://") != 0) {
    DorvikDebug::Print("DownloadObject::Download(): Unrecognized protocol %s\n", scheme);
    return 0;
  }
  NetDownloadRequest* r = new (std::nothrow) NetDownloadRequest(player_, request, stream_id, directory, this);
  if (!r) return 0;
  AddStreamRequest(r);
  if (!r->valid()) {
    delete r;
    return 0;
  }
  // Requests reach an object through its player (ForPlayer).
  DORVIK_ASSERT(player_);
  PlatformPlayer* caller = player_->player;
  // Whose download it is: the code asking now, in the engine's call.
  // Code whose site cannot be told shares one site no real one equals.
  char site[DownloadShares::kMaxSite + 1];
  if (!RunningCodeSite(caller, site, sizeof site)) snprintf(site, sizeof site, "%s", kUnknownSite);
  r->trusted_ = ClientObject::CheckMasterPrivilege(caller, "", 0) != 0;
  r->site_ = DorvikMem::strdup(site);
  if (!r->site_) {
    delete r;
    return 0;
  }
  // The device's own movie keeps its room of the folders.
  if (r->trusted_) DownloadShares::SetOwn(r->site_);
  if (r->directory_[0] == '/' && !ClientObject::CheckPrivilege(kLocalFilePrivilege, caller, "", 0)) {
    DorvikDebug::Print("DownloadObject::Download(%d) folder '%s' refused to this instance\n", stream_id,
                       r->directory_);
    delete r;
    return 0;
  }
  // A folder under /tmp that is not a download folder holds other state
  // (the persistent-data store, the player's own files): writing there
  // needs the file-write privilege.
  if (r->directory_[0] && r->directory_[0] != '/' && !IsDownloadFolder(r->directory_) &&
      !ClientObject::CheckPrivilege(kFileWritePrivilege, caller, "", 0)) {
    DorvikDebug::Print("DownloadObject::Download(%d) folder '%s' is no download folder: refused to this "
                       "caller\n", stream_id, r->directory_);
    delete r;
    return 0;
  }
  if (!r->SetUpPath() || !r->Open()) {
    delete r;
    return 0;
  }
  return 1;
}

void DownloadObject::Pump() {
  DownloadRequest* r = requests_;
  while (r) {
    r->Step();
    DownloadRequest* next = r->next_;
    if (r->IsDone()) delete r;
    r = next;
  }
}

int32_t DownloadObject::HostDownload(ZQ_Object* player, const SI_URLStreamOpen* request, int32_t stream_id,
                                     const char* directory) {
  DownloadObject* d = ForPlayer(player);
  return d ? d->Download(request, stream_id, directory) : -1;
}

int32_t DownloadObject::HostCancelDownload(ZQ_Object* player, int32_t stream_id) {
  return DownloadRequest::Cancel(player, stream_id);
}

bool DownloadObject::WritesTemporary(const char* leaf) {
  for (DownloadObject* d = s_head; d; d = d->next_)
    for (DownloadRequest* r = d->requests_; r; r = r->next_)
      if (r->opened_ && strcmp(r->temp_, leaf) == 0) return true;
  return false;
}

void DownloadObject::RecountShares() {
  // Each walk lists every record: at each open it would cost the files
  // times the downloads, and a movie's burst of downloads would starve the
  // loop. Between walks the counts move with every charge and refund of
  // this process; only what others add or remove waits for the next walk.
  if (!DownloadShares::CountDue(SI_GetRawTime(), kRecountIntervalMs)) return;
  DownloadShares::Recount(&WritesTemporary);
  for (DownloadObject* d = s_head; d; d = d->next_) {
    for (DownloadRequest* r = d->requests_; r; r = r->next_) {
      if (!r->key_) continue;
      DownloadShares::Hold(r->site_, r->opened_ ? r->Charged(r->received_) : 0, r->fileCharged_ ? 1 : 0);
    }
  }
}
