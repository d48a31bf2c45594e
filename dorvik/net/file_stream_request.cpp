/*
 * Streams a local file, a cached copy of a network answer, or a folder as an XML listing. Open
 * turns the URL into a path, checks what the path names and leaves either file_ or listing_ set.
 * The start sends the headers and, given room, the first piece, at once or from the first Step
 * when it is deferred. After that Load and Step each fill one buffer through FillFrom or
 * SendListing until the close. buffer_ holds the engine's last answer and is cleared before it is
 * filled, so a call that comes back in meanwhile does not use it twice.
 */
#include "dorvik/net/file_stream_request.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "dorvik/instance/client_settings.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/files/folder_listing.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/cache_folder.h"
#include "dorvik/net/http_object.h"
#include "player/host/entry_records.h"

namespace {

// A growing text; sticky failure.
class TextBuilder {
 public:
  ~TextBuilder() { DV_FREE(text_); }
  // After one failed Reserve every later append does nothing, so a caller needs to check only what
  // Take returns.
  void Append(const char* bytes, size_t n) {
    if (failed_ || !Reserve(n)) return;
    memcpy(text_ + length_, bytes, n);
    length_ += n;
    text_[length_] = '\0';
  }
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would need, which can pass the line's size: for
    // 600 only the 511 characters that were written are appended.
    if (n > 0) Append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  }
  // Names and paths go in escaped: they come from the file system.
  void Escaped(const char* text) {
    for (const char* p = text; *p; ++p) {
      switch (*p) {
        case '&': Append("&amp;", 5); break;
        case '<': Append("&lt;", 4); break;
        case '>': Append("&gt;", 4); break;
        case '"': Append("&quot;", 6); break;
        case '\'': Append("&apos;", 6); break;
        default: Append(p, 1);
      }
    }
  }
  char* Take(size_t* length) {
    // Reserve(0) allocates even when nothing was appended, so null means failure only. Clearing
    // text_ hands the text to the caller, who frees it, and keeps it from the destructor.
    if (failed_ || !Reserve(0)) return nullptr;
    char* t = text_;
    *length = length_;
    text_ = nullptr;
    return t;
  }

 private:
  // The extra 1 is for the terminator, which length_ does not count. With 1000 bytes held in 1024,
  // adding 100 needs 1101, so the capacity becomes 2048. When growing fails the old text stays for
  // the destructor to free.
  bool Reserve(size_t n) {
    if (length_ + n + 1 <= capacity_) return true;
    size_t want = capacity_ ? capacity_ * 2 : 1024;
    while (want < length_ + n + 1) want *= 2;
    auto* grown = static_cast<char*>(DV_REALLOC(text_, want));
    if (!grown) {
      failed_ = true;
      return false;
    }
    text_ = grown;
    capacity_ = want;
    return true;
  }

  char* text_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace

// Takes over fd and closes it on every path. The text returned is the caller's to free, its length
// without the terminator; null means the folder could not be listed or memory ran out.
char* ListDirectory(int fd, const char* shown_path, bool follow_links, size_t* length) {
  DIR* dir = ListOpenFolder(fd);
  close(fd);
  if (!dir) return nullptr;
  TextBuilder text;
  text.Append("<?xml version=\"1.0\"  encoding=\"ISO-8859-1\" ?><directory path=\"", 62);
  text.Escaped(shown_path);
  text.Append("\">\n", 3);
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    bool known;
    if (follow_links) {
      // A link is followed as the movie's own path would be: inside the root.
      char path[DevicePathBuffer::kSize];
      // A name whose full path does not fit is listed without details, like one that cannot be
      // opened. O_PATH is enough for fstat and does not open a FIFO or device for real.
      const int n = snprintf(path, sizeof path, "%s/%s", shown_path, entry->d_name);
      const int at = n > 0 && static_cast<size_t>(n) < sizeof path
                         ? OpenConfined(path, O_PATH, 0, "FileStreamRequest::Open()")
                         : -1;
      known = at >= 0 && fstat(at, &st) == 0;
      if (at >= 0) close(at);
    } else {
      // The entry itself is looked at, so a link appears as a file element with the link's own
      // details, even when it points to a folder.
      known = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    const bool folder = known && S_ISDIR(st.st_mode);
    // The counts are the lengths of the two literals and have to change with them.
    text.Append(folder ? " <directory name=\"" : " <file name=\"", folder ? 18 : 13);
    text.Escaped(entry->d_name);
    if (!known) {
      // Details that cannot be read are left out.
      text.Append("\"/>\n", 4);
    } else if (folder) {
      text.Format("\" owner=\"%d\" group=\"%d\" permissions=\"%d\" modtime=\"%d\"/>\n", static_cast<int>(st.st_uid),
                  static_cast<int>(st.st_gid), static_cast<int>(st.st_mode), static_cast<int>(st.st_mtime));
    } else {
      // permissions is the whole st_mode in decimal, type bits included: a regular file with mode
      // 0644 shows 33188.
      text.Format("\" size=\"%u\" owner=\"%d\" group=\"%d\" permissions=\"%d\" modtime=\"%d\"/>\n",
                  static_cast<unsigned>(st.st_size), static_cast<int>(st.st_uid), static_cast<int>(st.st_gid),
                  static_cast<int>(st.st_mode), static_cast<int>(st.st_mtime));
    }
  }
  closedir(dir);
  text.Append("</directory>\n", 13);
  return text.Take(length);
}

FileStreamRequest::FileStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                                     StreamObject* owner, ClientSettings* settings)
    : StreamRequest(player, url, stream_id, owner, settings),
      file_(nullptr),
      localPath_(nullptr),
      fromCache_(false),
      listing_(nullptr),
      listingLength_(0),
      listingSent_(0),
      fileSize_(0),
      handed_(0),
      startPending_(false) {}

FileStreamRequest::~FileStreamRequest() {
  CloseFile();
  DV_FREE(localPath_);
  DV_FREE(listing_);
}

// Can run repeatedly, as it does when the destructor follows Cancel. fclose also closes the
// descriptor that fdopen took over.
void FileStreamRequest::CloseFile() {
  if (file_) fclose(file_);
  file_ = nullptr;
}

// The cache setting comes first, then the localhost option, then the joined and decoded host and
// path. fromCache_ later decides how the path is opened, whether links are followed in a listing
// and which location is sent.
bool FileStreamRequest::MakeLocalPath() {
  if (settings_ && settings_->useCache) {
    fromCache_ = true;
    localPath_ = StreamCachePath(url_.path);
    return localPath_ != nullptr;
  }
  if ((HTTPObject::GlobalOptions() & HTTPObject::kOptLocalhostRoot) && strcmp(url_.protocol, "http://") == 0 &&
      strcmp(url_.host, "localhost") == 0) {
    // This path is used as the URL has it, neither decoded here nor searched for backslashes.
    localPath_ = CopyStreamText(url_.path);
    return localPath_ != nullptr;
  }
  localPath_ = JoinDecodedHostPath(url_.host, url_.path);
  if (!localPath_) return false;
  if (strchr(localPath_, '\\')) {
    // "dir\a.flv" becomes "dir/a.flv". With a colon as well, as in "C:\a.flv", the path stays as
    // it is and Open looks for a file of exactly that name.
    if (strchr(localPath_, ':')) {
      DorvikDebug::PrintLevel(kDebugError, "ERROR: path %s contains backslash and colon - cannot convert!\n",
                              localPath_);
    } else {
      DorvikDebug::PrintLevel(kDebugError, "ERROR: path %s contains backslash(es) - converting to POSIX form\n",
                              localPath_);
      for (char* p = localPath_; *p; ++p)
        if (*p == '\\') *p = '/';
    }
  }
  return true;
}

// Returns 1 once the stream has started or is due to start, 0 when nothing will come. The
// descriptor passes to OpenFile or OpendDirectory, which close it also when they fail.
int FileStreamRequest::Open() {
  if (!MakeLocalPath()) return 0;
  DorvikDebug::Print("FileStreamRequest::Open(): Opening file '%s' on stream %d\n", localPath_, streamId_);
  int fd = -1;
  struct stat st;
  if (fromCache_) {
    // Nothing below the folder is followed, and ".." is refused.
    fd = OpenInStreamCache(localPath_, false);
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      DorvikDebug::Print("FileStreamRequest::Open() failed to stat %s for stream %d\n", localPath_, streamId_);
      return 0;
    }
    if (!CopyIsTheURLs(st)) {
      close(fd);
      return 0;
    }
  } else {
    // What the path names is looked at first, opened but not for reading,
    // so that a FIFO or device is never opened; then the same file is
    // opened to read. Both opens stay inside the root.
    const int look = OpenConfined(localPath_, O_PATH, 0, "FileStreamRequest::Open()");
    if (look < 0 || fstat(look, &st) != 0) {
      if (look >= 0) close(look);
      DorvikDebug::Print("FileStreamRequest::Open() failed to stat %s for stream %d\n", localPath_, streamId_);
      return 0;
    }
    close(look);
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
      // The name may have changed since the look: O_NONBLOCK keeps a FIFO from holding up this
      // open, O_NOCTTY keeps a terminal from becoming the player's, and O_DIRECTORY fails on
      // anything but a folder.
      fd = OpenConfined(localPath_, O_RDONLY | O_NONBLOCK | O_NOCTTY | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0), 0,
                        "FileStreamRequest::Open()");
      struct stat opened;
      // Swapped for something else in between: not what was looked at.
      if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
        close(fd);
        fd = -1;
      }
    }
  }
  // st still describes what was looked at, so a failed second open arrives here with fd at -1, and
  // the method called reports it.
  if (S_ISDIR(st.st_mode)) return OpendDirectory(fd);
  if (S_ISREG(st.st_mode)) return OpenFile(fd);
  if (fd >= 0) close(fd);
  DorvikDebug::Print("FileStreamRequest::Open() don't understand file '%s' on stream %d\n", url_.path, streamId_);
  return 0;
}

// A folder is judged by the URL's scheme, a regular file by the origin recorded for its copy; for
// a file only kSame gives it out.
bool FileStreamRequest::CopyIsTheURLs(const struct stat& st) {
  char origin[kStreamCacheOriginMax + 1];
  if (!StreamCacheOrigin(url_.protocol, url_.host, url_.port, origin, sizeof origin)) origin[0] = '\0';
  // Any scheme other than these two counts as network, so a newly added one gets no folder listing
  // unless it is named here.
  const bool network = strcmp(url_.protocol, "file://") != 0 && strcmp(url_.protocol, "sys://") != 0;
  if (S_ISDIR(st.st_mode)) {
    // A listing is no site's answer: it names the copies of every site.
    // A file or sys URL (a privileged instance's) may list the folder.
    if (!network) return true;
    DorvikDebug::PrintLevel(kDebugWarning, "FileStreamRequest::Open() %s not given for %s: a folder is no copy\n",
                            localPath_, origin);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return true;  // refused as what it is
  char recorded[kStreamCacheOriginMax + 1];
  switch (MatchStreamCacheOrigin(localPath_, origin[0] ? origin : nullptr, recorded, sizeof recorded)) {
    case StreamCacheOriginMatch::kSame:
      return true;
    case StreamCacheOriginMatch::kOther:
      DorvikDebug::PrintLevel(kDebugWarning, "FileStreamRequest::Open() %s not given for %s: it came from %s\n",
                              localPath_, origin, recorded);
      return false;
    case StreamCacheOriginMatch::kNone:
      break;
  }
  DorvikDebug::PrintLevel(kDebugWarning,
                          "FileStreamRequest::Open() %s not given for %s: no record of the site it came from\n",
                          localPath_, origin);
  return false;
}

int FileStreamRequest::OpenFile(int fd) {
  file_ = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  struct stat st;
  if (!file_ || fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
    // After a failed fdopen the descriptor still has to be closed directly; after a successful one
    // CloseFile does it, and doing both would close it twice.
    if (!file_ && fd >= 0) close(fd);
    CloseFile();
    DorvikDebug::Print("FileStreamRequest::OpenFile() can't open file '%s' on stream %d\n", url_.path, streamId_);
    return 0;
  }
  // Regular reads from here on.
  fcntl(fileno(file_), F_SETFL, fcntl(fileno(file_), F_GETFL) & ~O_NONBLOCK);
  // This size goes out as Content-Length, and EndsWith measures handed_ against it.
  fileSize_ = static_cast<long>(st.st_size);
  if (!startDeferred_) return StartFile();
  // Until the first Step runs StartFile, Load leaves the buffers it is given unused, so no data
  // can go out ahead of the headers.
  startPending_ = true;
  return 1;
}

// Returns 0 only when the headers could not be built. A cancelled start or a missing buffer gives
// 1, because the caller then has no failure to report.
int FileStreamRequest::StartFile() {
  const long size = fileSize_;
  char length[24];
  snprintf(length, sizeof length, "%ld", size);
  const char* type = nullptr;
  StreamHeaderList* list = NewStreamHeaderList();
  if (!list || !AppendStreamHeader(list, "Content-Length", length) ||
      (GetMimeType(&type) && !AppendStreamHeader(list, "Content-Type", type))) {
    FreeStreamHeaderList(list);
    CloseFile();
    return 0;
  }
  buffer_ = SendHeaders(list);
  FreeStreamHeaderList(list);
  if (done_) return 1;  // refused or cancelled meanwhile

  // The 16 extra bytes cover the colon, a port of up to 11 characters and the terminator, 13 in
  // all.
  const size_t location_size = strlen(url_.protocol) + strlen(url_.host) + strlen(url_.path) + 16;
  auto* location = static_cast<char*>(DV_MALLOC(location_size));
  if (location) {
    if (fromCache_) {
      snprintf(location, location_size, "%s%s:%d%s", url_.protocol, url_.host, url_.port, url_.path);
    } else {
      snprintf(location, location_size, "%s%s", url_.protocol, url_.path);
    }
    SendLocation(location);
    DV_FREE(location);
  }
  if (done_ || !file_) return 1;  // cancelled meanwhile
  if (!HasRoom(buffer_)) {
    DorvikDebug::Print("FileStreamRequest::OpenFile(): no load buffer\n");
    return 1;
  }
  EI_URLStreamBuffer* first = buffer_;
  buffer_ = nullptr;
  const size_t got = fread(first->buffer, 1, first->capacity, file_);
  handed_ = static_cast<long>(got);
  EI_URLStreamBuffer* answer = SendData(first, static_cast<uint32_t>(got));
  // An empty file ends here too: 0 bytes read equals a size of 0, so the close follows the empty
  // piece directly.
  if (static_cast<long>(got) == size || (!done_ && EndsWith(answer))) {
    SendClose(1, 200);
    CloseFile();
    done_ = true;
    return 1;
  }
  buffer_ = answer;
  return 1;
}

bool FileStreamRequest::EndsWith(const EI_URLStreamBuffer* answer) const {
  // The engine hands its descriptor back without room once it holds every
  // byte it was told of (a movie that came in pieces, as a load of level 0
  // does) and offers no more: no read of 0 would ever come to end the
  // stream, so the file's end is told with its last byte.
  return file_ && answer && !HasRoom(answer) && (handed_ >= fileSize_ || feof(file_));
}

// A file of 100000 bytes in buffers of 65536 goes out as 65536 and 34464. If the answer to the
// second piece has room, another read gives 0 and closes the stream; if it has none, EndsWith
// closes it right away.
void FileStreamRequest::FillFrom(EI_URLStreamBuffer* descriptor) {
  const size_t got = fread(descriptor->buffer, 1, descriptor->capacity, file_);
  if (got > 0) {
    handed_ += static_cast<long>(got);
    buffer_ = SendData(descriptor, static_cast<uint32_t>(got));
    if (done_ || !EndsWith(buffer_)) return;
    buffer_ = nullptr;
  }
  SendClose(1, 200);
  CloseFile();
  done_ = true;
}

// The caller makes sure that listing_ is set and the buffer has room. listingSent_ moves on before
// SendData, and the close follows the last piece without waiting for another buffer.
void FileStreamRequest::SendListing(EI_URLStreamBuffer* descriptor) {
  const size_t left = listingLength_ - listingSent_;
  const size_t piece = left < descriptor->capacity ? left : descriptor->capacity;
  memcpy(descriptor->buffer, listing_ + listingSent_, piece);
  listingSent_ += piece;
  buffer_ = SendData(descriptor, static_cast<uint32_t>(piece));
  if (listingSent_ < listingLength_) return;
  SendClose(1, 200);
  DV_FREE(listing_);
  listing_ = nullptr;
  buffer_ = nullptr;
  done_ = true;
}

int FileStreamRequest::OpendDirectory(int fd) {
  // The whole text is built before anything is sent, so its length is exact and later changes in
  // the folder do not show. Links are followed only outside the cache.
  listing_ = fd >= 0 ? ListDirectory(fd, localPath_, !fromCache_, &listingLength_) : nullptr;
  if (!listing_) {
    DorvikDebug::Print("FileStreamRequest::OpendDirectory() can't open dir '%s' on stream %d\n", url_.path,
                       streamId_);
    return 0;
  }
  listingSent_ = 0;
  if (!startDeferred_) return StartListing();
  startPending_ = true;
  return 1;
}

int FileStreamRequest::StartListing() {
  char length[24];
  snprintf(length, sizeof length, "%ld", static_cast<long>(listingLength_));
  StreamHeaderList* list = NewStreamHeaderList();
  if (!list || !AppendStreamHeader(list, "Content-Length", length) ||
      !AppendStreamHeader(list, "Content-Type", "text/xml")) {
    FreeStreamHeaderList(list);
    return 0;
  }
  buffer_ = SendHeaders(list);
  FreeStreamHeaderList(list);
  // The rest (or all, without room now) goes through later buffers.
  if (!done_ && HasRoom(buffer_)) {
    EI_URLStreamBuffer* first = buffer_;
    buffer_ = nullptr;
    SendListing(first);
  }
  return 1;
}

void FileStreamRequest::Load(EI_URLStreamBuffer* descriptor) {
  DorvikDebug::Print("FileStreamRequest::Load()\n");
  KeepDescriptor(descriptor);
  buffer_ = nullptr;
  // A buffer offered before a deferred start is passed over; the answer to SendHeaders brings the
  // one to fill.
  if (done_ || startPending_) return;
  if (listing_) {
    if (HasRoom(descriptor)) SendListing(descriptor);
    return;
  }
  if (!file_) {
    descriptor->length = 0;
    return;
  }
  // A buffer without room is no buffer: reading 0 into it is not the end.
  if (!HasRoom(descriptor)) return;
  FillFrom(descriptor);
}

void FileStreamRequest::Step() {
  if (startPending_) {
    // The engine's open call has returned: the stream starts now.
    startPending_ = false;
    // Open has already returned 1, so a start that fails here can only be told to the engine as a
    // failed close.
    if (!done_ && !(listing_ ? StartListing() : StartFile())) {
      SendClose(0, 0);
      done_ = true;
    }
    return;
  }
  if (done_ || !HasRoom(buffer_)) return;
  EI_URLStreamBuffer* next = buffer_;
  buffer_ = nullptr;
  if (listing_) {
    SendListing(next);
  } else if (file_) {
    FillFrom(next);
  }
}

// The file is closed at once, while a listing's text waits for the destructor. Code that runs
// after a send therefore checks done_ or file_ before it reads on.
void FileStreamRequest::Cancel() {
  CloseFile();
  done_ = true;
}

bool FileStreamRequest::GetMimeType(const char** type) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {{".flv", "video/x-flv"}, {".mp3", "audio/mpeg"}, {".pls", "audio/x-scpls"}};
  // The last dot decides and case counts: "a.b.mp3" is audio/mpeg, while "a.MP3" matches nothing
  // and the headers go without a Content-Type.
  const char* dot = localPath_ ? strrchr(localPath_, '.') : nullptr;
  if (!dot) return false;
  for (const auto& t : kTypes) {
    if (strcmp(dot, t.extension) == 0) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

void FileStreamRequest::DumpRow() {
  DorvikDebug::Print("<tr><td>&nbsp;</td><td>0x%08lx</td><td>&nbsp;</td><td>%d FILE=0x%08lx</td></tr>\n",
                     Addr(this), streamId_, Addr(file_));
}
