// One cached URL: capture of its header block and body into the cache heap,
// expiry, the eviction value and the backing files.
#include "dorvik/net/http_cache_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_cache_object.h"

namespace {

// Raised before use, so the first entry gets 1. The id is part of the backing files' names.
int g_next_id = 0;

// Entries from the product's own service weigh more; the text is matched
// as a substring of the URL.
char g_home_service[128] = "services.dorvikvorla.net";

}  // namespace

// The text is copied and cut to 127 characters. Null gives an empty text, which turns the extra
// weight in EvictionValue off.
void HTTPCacheEntry::SetHomeServiceText(const char* text) {
  snprintf(g_home_service, sizeof g_home_service, "%s", text ? text : "");
}

// Points at the shared buffer, so a later SetHomeServiceText changes what the caller sees.
const char* HTTPCacheEntry::HomeServiceText() { return g_home_service; }

HTTPCacheEntry::HTTPCacheEntry(const char* url) : freshness_() { CommonInit(url); }

// The URL is freed apart from the buffers because it has to survive Expire, which empties the
// entry but keeps it.
HTTPCacheEntry::~HTTPCacheEntry() {
  FreeBuffers();
  if (heap_ && url_) heap_->Free(url_);
  url_ = nullptr;
}

void HTTPCacheEntry::CommonInit(const char* url) {
  id_ = ++g_next_id;
  heap_ = HTTPCacheObject::Heap();
  capture_in_progress_ = false;
  init_failed_ = false;
  const size_t length = url ? strlen(url) : 0;
  url_ = heap_ ? static_cast<char*>(heap_->Alloc(length + 1)) : nullptr;
  // A null URL is stored as an empty string, so url_ is null only when the allocation failed.
  if (url_) memcpy(url_, url ? url : "", length + 1);
  url_length_ = length;
  final_url_ = nullptr;
  next_ = previous_ = next_candidate_ = previous_candidate_ = nullptr;
  value_ = 0;
  formula_[0] = '\0';
  header_size_ = body_size_ = 0;
  header_ = body_ = nullptr;
  // Nothing is held until both a header block and a body have arrived; see NoteModified.
  absent_ = true;
  last_modified_ = last_used_ = expiry_time_ = 0;
  saved_header_size_ = saved_body_size_ = 0;
  use_count_ = ref_count_ = 0;
  lookup_count_ = 1;
  if (url_) {
    created_ = HTTPCacheNow();
    emptied_ = 0;
  } else {
    // A constructor has no result, so init_failed_ is how the caller learns that the entry has no
    // URL.
    created_ = emptied_ = 0;
    DorvikDebug::PrintLevel(kDebugError, "HTTPCacheEntry::CommonInit() !!! ERROR: malloc(%d) failed\n",
                            static_cast<int>(length + 1));
    url_length_ = 0;
    init_failed_ = true;
  }
}

// An absent entry is never stale. Expiry in the current second already counts as stale, and so
// does an expiry time of 0.
bool HTTPCacheEntry::IsStale() const { return !absent_ && HTTPCacheNow() >= expiry_time_; }

void HTTPCacheEntry::MarkUsed() {
  ++use_count_;
  last_used_ = HTTPCacheNow();
}

void HTTPCacheEntry::ReleaseRef() {
  // The count never goes below 0, as Expire relies on it to tell whether the entry is in use.
  if (ref_count_ <= 0) {
    DorvikDebug::Print("HTTPCacheEntry::ReleaseRef() - ref count already at 0 for entry %d !!!\n", id_);
    return;
  }
  --ref_count_;
}

namespace {

// A negative count means up to the end, and a null buffer only measures. With size 10, offset 6
// and count 8, 4 bytes are copied. An offset at or past the end fails with 0 copied.
bool CopyOut(const char* data, unsigned long size, void* buffer, size_t offset, long count, size_t* copied) {
  if (copied) *copied = 0;
  if (!data || offset >= size) return false;
  size_t n = size - offset;
  if (count >= 0 && static_cast<unsigned long>(count) < n) n = static_cast<size_t>(count);
  if (buffer && n) memcpy(buffer, data + offset, n);
  if (copied) *copied = n;
  return true;
}

}  // namespace

bool HTTPCacheEntry::GetData(void* buffer, size_t offset, long count, size_t* copied) const {
  return CopyOut(body_, body_size_, buffer, offset, count, copied);
}

bool HTTPCacheEntry::GetHeaderData(void* buffer, size_t offset, long count, size_t* copied) const {
  return CopyOut(header_, header_size_, buffer, offset, count, copied);
}

// A relative time is counted from now.
void HTTPCacheEntry::SetExpiry(time_t time, bool absolute) { expiry_time_ = absolute ? time : HTTPCacheNow() + time; }

long HTTPCacheEntry::SecondsSinceEmptied() const {
  if (!absent_) return 0;
  const time_t now = HTTPCacheNow();
  // A clock that was set back gives 0 instead of a negative age.
  return now > emptied_ ? static_cast<long>(now - emptied_) : 0;
}

long HTTPCacheEntry::AgeSinceModified() const {
  // -1 stands for unknown; 0 is a real age, that of an entry changed this second.
  if (absent_ || last_modified_ == 0) return -1;
  return static_cast<long>(HTTPCacheNow() - last_modified_);
}

long HTTPCacheEntry::RemainingFreshness() const {
  const time_t now = HTTPCacheNow();
  if (expiry_time_ <= now) return 0;
  const long longest = HTTPCacheHeaderParse::kLongestFreshness;
  const time_t left = expiry_time_ - now;
  // Capped before the conversion, so a far expiry time cannot overflow long.
  return left > longest ? longest : static_cast<long>(left);
}

void HTTPCacheEntry::FreeBuffers() {
  if (heap_) {
    if (header_) heap_->Free(header_);
    if (body_) heap_->Free(body_);
    if (final_url_) heap_->Free(final_url_);
  }
  // Cleared so that a second call, such as the destructor's after Expire, frees nothing twice.
  header_ = body_ = final_url_ = nullptr;
  header_size_ = body_size_ = 0;
}

void HTTPCacheEntry::NoteModified() {
  last_modified_ = HTTPCacheNow();
  // Either part may come first; the entry becomes present with the first byte of the second one.
  // With only a header block it stays absent.
  if (header_size_ > 0 && body_size_ > 0) absent_ = false;
}

bool HTTPCacheEntry::Append(char** buffer, unsigned long* size, const void* bytes, size_t length) {
  // Written as a subtraction because the sum *size + length + 1 could wrap around and pass.
  if (!heap_ || length > SIZE_MAX - 1 - *size) return false;
  const size_t want = *size + length + 1;
  char* grown = static_cast<char*>(heap_->Realloc(*buffer, want));
  if (!grown) {
    // The heap may find room elsewhere even when the block cannot grow.
    grown = static_cast<char*>(heap_->Alloc(want));
    if (!grown) return false;
    // A failed Realloc leaves the old block in place, so its bytes are copied before it is freed.
    // When both attempts fail, the caller's buffer and size are unchanged.
    if (*buffer) {
      memcpy(grown, *buffer, *size);
      heap_->Free(*buffer);
    }
  }
  memcpy(grown + *size, bytes, length);
  *size += length;
  // The terminator lies beyond the counted size, so the buffer can be read as a string while sizes
  // give only the captured bytes.
  grown[*size] = '\0';
  *buffer = grown;
  return true;
}

// Adds to the body and returns its start, which may move with each call. A missing capture flag is
// only logged here, whereas AddHeaderData refuses.
char* HTTPCacheEntry::AddData(const void* bytes, size_t length) {
  if (!capture_in_progress_)
    DorvikDebug::Print("HTTPCacheEntry(%d)::AddData() !!! capture in progress not set !!!\n", id_);
  if (!bytes || length == 0) return nullptr;
  if (!Append(&body_, &body_size_, bytes, length)) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "HTTPCacheEntry(%d):AddData() WARNING: last resort malloc(%u) failed, cancelling\n", id_,
                            static_cast<unsigned>(body_size_ + length + 1));
    // A response with a gap is of no use, so the header block and final URL go too, and the
    // cleared flag ends the capture. The message comes first because FreeBuffers resets the size
    // it prints.
    capture_in_progress_ = false;
    FreeBuffers();
    return nullptr;
  }
  NoteModified();
  return body_;
}

char* HTTPCacheEntry::AddHeaderData(const void* bytes, size_t length) {
  if (!capture_in_progress_) {
    DorvikDebug::Print("HTTPCacheEntry(%d)::AddHeaderData() !!! capture in progress not set !!!\n", id_);
    return nullptr;
  }
  if (!bytes || length == 0) return nullptr;
  if (!Append(&header_, &header_size_, bytes, length)) {
    DorvikDebug::Print("HTTPCacheEntry::%s(id=%d) realloc failed, malloc(%u) also failed\n", "AddHeaderData", id_,
                       static_cast<unsigned>(header_size_ + length + 1));
    FreeBuffers();
    capture_in_progress_ = false;
    return nullptr;
  }
  NoteModified();
  return header_;
}

char* HTTPCacheEntry::SetData(const void* bytes, size_t length) {
  if (!capture_in_progress_)
    DorvikDebug::Print("HTTPCacheEntry(%d)::SetData() !!! capture in progress not set !!!\n", id_);
  // The old body is freed before the new bytes are read, so bytes must not point into it.
  if (heap_ && body_) heap_->Free(body_);
  body_ = nullptr;
  body_size_ = 0;
  // AddData would repeat the capture warning.
  const bool capturing = capture_in_progress_;
  capture_in_progress_ = true;
  char* result = AddData(bytes, length);
  // The caller's flag is put back after success and after empty input. If AddData ran out of
  // memory it cleared the flag, and that has to stay so the capture remains cancelled.
  if (result || capture_in_progress_) capture_in_progress_ = capturing;
  return result;
}

char* HTTPCacheEntry::SetHeaderData(const void* bytes, size_t length) {
  if (!capture_in_progress_) {
    DorvikDebug::Print("HTTPCacheEntry(%d)::SetHeaderData() !!! capture in progress not set !!!\n", id_);
    return nullptr;
  }
  // Empty input removes the header block and leaves the capture running.
  if (!bytes || length == 0) {
    if (heap_ && header_) heap_->Free(header_);
    header_ = nullptr;
    header_size_ = 0;
    return nullptr;
  }
  // The old block is reused for the new text, so bytes must not point into it. Its content is
  // overwritten, which is why there is no copying as in Append.
  char* block = heap_ ? static_cast<char*>(heap_->Realloc(header_, length + 1)) : nullptr;
  if (!block) {
    DorvikDebug::PrintLevel(kDebugWarning, "HTTPCacheEntry(%d)::SetHeaderData() malloc(%u) failed\n", id_,
                            static_cast<unsigned>(length + 1));
    FreeBuffers();
    capture_in_progress_ = false;
    return nullptr;
  }
  memcpy(block, bytes, length);
  block[length] = '\0';
  header_ = block;
  header_size_ = length;
  NoteModified();
  return header_;
}

// Replaces the URL; null just removes it and counts as success. The old text is freed first, so
// url must not be the stored one.
bool HTTPCacheEntry::SetFinalURL(const char* url) {
  if (heap_ && final_url_) heap_->Free(final_url_);
  final_url_ = nullptr;
  if (!url) return true;
  const size_t length = strlen(url);
  final_url_ = heap_ ? static_cast<char*>(heap_->Alloc(length + 1)) : nullptr;
  if (!final_url_) return false;
  memcpy(final_url_, url, length + 1);
  return true;
}

// Empties the entry and returns the bytes given up; its URL, id and creation time stay. An entry
// in use is left alone and returns 0, even when forced, which only changes the letter in the
// message.
unsigned long HTTPCacheEntry::Expire(bool forced) {
  if (ref_count_ > 0) {
    DorvikDebug::Print("HTTPCacheEntry::Expire(%c) - id=%d, ref count == %d, cannot free this entry! (%.255s)\n",
                       forced ? 'Y' : 'N', id_, ref_count_, url_ ? url_ : "");
    return 0;
  }
  // Taken before FreeBuffers sets the sizes to 0.
  saved_header_size_ = header_size_;
  saved_body_size_ = body_size_;
  FreeBuffers();
  absent_ = true;
  last_modified_ = 0;
  use_count_ = 0;
  expiry_time_ = 0;
  capture_in_progress_ = false;
  emptied_ = HTTPCacheNow();
  return saved_header_size_ + saved_body_size_;
}

unsigned long HTTPCacheEntry::EvictionValue(char* formula) const {
  const time_t now = HTTPCacheNow();
  // Whole kilobytes: below 1024 bytes this is 0, and so is the value.
  const unsigned long size_k = TotalSize() / 1024;
  unsigned long minutes = 0;
  double weight = 0;
  if (expiry_time_ > now) {
    minutes = static_cast<unsigned long>(RemainingFreshness()) / 60;
    weight = static_cast<double>(size_k) * static_cast<double>(minutes);
  }
  // At least 60 seconds, so a new entry neither divides by 0 nor gets an inflated rate.
  const long age = now - created_ > 59 ? static_cast<long>(now - created_) : 60;
  const float rate = static_cast<float>(BodySize() / 1024) / static_cast<float>(age);
  unsigned long factor = 1;
  // An empty text would be found in every URL.
  if (g_home_service[0] && url_ && strstr(url_, g_home_service) && minutes > 10) factor = minutes / 10;
  if (formula) snprintf(formula, kFormulaMax, "%lu*%lu*%.5f*%lu", size_k, minutes, rate, factor);
  return static_cast<unsigned long>(weight * rate * static_cast<double>(factor));
}

FILE* HTTPCacheEntry::OpenBackingStoreFile(const char* directory, const char* kind, const char* mode) const {
  char path[1024];
  // Folder "/data", kind "Data" and id 7 give "/data/_cacheData.7". Messages show this path; the
  // resolved one is used only to open the file.
  snprintf(path, sizeof path, "%s/_cache%s.%d", directory ? directory : "", kind ? kind : "", id_);
  DevicePathBuffer resolved;
  const char* real = resolved.Resolve(path);
  const char* m = mode ? mode : "r";
  const bool plus = strchr(m, '+') != nullptr;
  int flags = O_CLOEXEC | O_NOFOLLOW;
  // fdopen neither creates nor truncates, so the meaning of the mode's first letter is spelled out
  // in the flags.
  if (m[0] == 'w') flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  else if (m[0] == 'a') flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  else flags |= plus ? O_RDWR : O_RDONLY;
  // The files hold responses: private to the player, and a link planted
  // in the folder cannot send the write elsewhere.
  int fd = real ? open(real, flags, 0600) : -1;
  FILE* file = fd >= 0 ? fdopen(fd, m) : nullptr;
  if (!file) {
    // Saved before close can change it. Without a resolved path open never ran, so errno would say
    // nothing about this failure.
    const int err = real ? errno : ENAMETOOLONG;
    if (fd >= 0) close(fd);
    DorvikDebug::Print("HTTPCacheEntry::%s(%s,%s,%s) failed to open %s with specified mode, errno=%d (%s)\n",
                       "OpenBackingStoreFile", directory ? directory : "(null)", kind ? kind : "(null)", m, path,
                       err, strerror(err));
    return nullptr;
  }
  return file;
}

bool HTTPCacheEntry::DumpCommon(const char* directory, const char* kind, const char* data,
                                unsigned long size) const {
  FILE* file = OpenBackingStoreFile(directory, kind, "w");
  if (!file) return false;
  // An empty block may come with a null pointer, so fwrite is skipped.
  const size_t written = size ? fwrite(data, 1, size, file) : 0;
  // fclose comes first in the test so that the file is closed in every case; it also reports
  // errors of data still buffered.
  const bool ok = fclose(file) == 0 && written == size;
  if (!ok)
    DorvikDebug::Print("HTTPCacheEntry::%s() failed to write %lu bytes to storage\n", "DumpCommon", size);
  return ok;
}

// A missing body is an error and leaves any earlier file untouched, unlike DumpHeader.
bool HTTPCacheEntry::DumpData(const char* directory) const {
  if (!body_) {
    DorvikDebug::Print("HTTPCacheEntry::%s(%s,%s,0x%08lx,%lu) no data to dump\n", "DumpCommon",
                       directory ? directory : "(null)", "Data", Addr(body_), body_size_);
    return false;
  }
  return DumpCommon(directory, "Data", body_, body_size_);
}

bool HTTPCacheEntry::DumpHeader(const char* directory) const {
  // A missing header block leaves an empty file.
  return DumpCommon(directory, "Header", header_, header_size_);
}
