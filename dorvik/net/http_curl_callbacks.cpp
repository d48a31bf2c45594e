// The library's callbacks: one per header line, one per body chunk. They
// keep the incoming header list and the expected length, notice the
// redirects the library follows by itself, repair the header list and the
// cache capture after one (what belonged to the redirect response goes),
// store the body and throttle very large transfers. They only record and
// copy: the redirect notice is queued for the end of the pump, since the
// library refuses multi-handle calls from inside its callbacks and the
// notice may run script.
//
// A length is believed only when the header bytes plus 2 are below it:
// after a redirect, a Content-Length no larger than the headers most likely
// belonged to the redirect response itself.
//
// Only a Location of a redirect response (3xx) is a redirect, and the final
// location is the URL the library then fetches, read from the library when
// the next response starts: the site named by a Location header of any
// other answer, or by a second Location the library did not follow, is not
// where the data comes from, and the engine judges the data by it.
#include <curl/curl.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/transfer_budget.h"

namespace {

const char* const kCacheHeaders[] = {"Cache-Control", "Age", "Pragma", "Expires", "Discarded"};

bool Is(const char* name, const char* wanted) { return strcasecmp(name, wanted) == 0; }

// A decimal length, saturating at the largest u32 (a longer body is cut by
// the library's own limits long before).
uint32_t ParseLength(const char* text) {
  uint64_t value = 0;
  while (*text == ' ' || *text == '\t') ++text;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

size_t HTTPCurlObject::gReceiveHeader(char* data, size_t size, size_t count, void* object) {
  if (g_globalOptions & kOptVerboseProgressLog)
    DorvikDebug::Print("HTTPCurlObject::gReceiveHeader(data=%08lx,%u,%u,%08lx)\n", reinterpret_cast<unsigned long>(data),
                       static_cast<unsigned>(size), static_cast<unsigned>(count),
                       reinterpret_cast<unsigned long>(object));
  return static_cast<HTTPCurlObject*>(object)->ReceiveHeader(data, size, count);
}

size_t HTTPCurlObject::gReceiveData(char* data, size_t size, size_t count, void* object) {
  return static_cast<HTTPCurlObject*>(object)->ReceiveData(data, size, count);
}

size_t HTTPCurlObject::ReceiveHeader(const char* data, size_t size, size_t count) {
  if (size && count > SIZE_MAX / size) return 0;
  const size_t n = size * count;
  // A server streaming header lines without end would fill the memory.
  if (n > kMaxHeaderBytes || headerBytes_ + n > kMaxHeaderBytes) {
    DorvikDebug::PrintLevel(kDebugError, "HTTPCurlObject::ReceiveHeader(id=%u) header block over %u bytes, aborting\n",
                            id_, kMaxHeaderBytes);
    return 0;
  }
  AddCacheHeaderData(data, static_cast<uint32_t>(n));
  headerBytes_ += static_cast<uint32_t>(n);
  char* copy = static_cast<char*>(DV_MALLOC(n + 1));
  if (!copy) return 0;
  memcpy(copy, data, n);
  copy[n] = '\0';

  if (!memchr(copy, ':', n)) {
    if (n >= 5 && strncmp(copy, "HTTP/", 5) == 0) {
      // A new response: version, code, reason.
      char* p = copy;
      const size_t vlen = strcspn(p, " \t\r\n");
      SetText(&statusVersion_, p, vlen);
      p += vlen;
      while (*p == ' ' || *p == '\t') ++p;
      const size_t clen = strcspn(p, " \t\r\n");
      int code = 0;
      for (size_t i = 0; i < clen && i < 4 && p[i] >= '0' && p[i] <= '9'; ++i) code = code * 10 + (p[i] - '0');
      statusCode_ = code;
      char* codeText = p;
      p += clen;
      while (*p == ' ' || *p == '\t') ++p;
      SetText(&statusReason_, p, strcspn(p, "\r\n"));
      if (statusVersion_ && strcmp(statusVersion_, "HTTP/0.9") == 0)
        DorvikDebug::Print("HTTPCurlObject::%s() got %s-%.*s-%s\n", "ReceiveHeader", statusVersion_,
                           static_cast<int>(clen), codeText, statusReason_ ? statusReason_ : "");
      TakeFollowedLocation();
      if (redirectSeen_) {
        int discarded = 0;
        for (const char* name : kCacheHeaders) discarded += incoming_.RemoveAll(name);
        if (g_globalOptions & kOptCacheLog)
          DorvikDebug::Print("HTTPCurlObject::%s() discarded %d cache-related headers on post-Location start of "
                             "headers\n",
                             "ReceiveHeader", discarded);
      }
    }
    DV_FREE(copy);
    return n;
  }

  if (!lfOnlyNoted_ && !memchr(copy, '\r', n) && memchr(copy, '\n', n)) {
    lfOnlyNoted_ = true;
    DorvikDebug::PrintLevel(kDebugWarning,
                            "HTTPCurlObject::ReceiveHeader(%s,%d) WARNING - BROKEN server using LF ONLY to "
                            "terminate headers!\n",
                            url_ ? url_ : "", static_cast<int>(n));
  }

  // The name: the first token delimited by ':', blank, tab, CR or LF.
  char* p = copy;
  p += strspn(p, ": \t\r\n");
  char* name = p;
  p += strcspn(p, ": \t\r\n");
  char* value = nullptr;
  if (*p) {
    *p++ = '\0';
    // The value: the next token delimited by CR or LF.
    p += strspn(p, "\r\n");
    if (*p) {
      value = p;
      p[strcspn(p, "\r\n")] = '\0';
    }
  }
  if (!value) {
    // "Name:" and nothing after it ends the header block.
    endOfHeadersSeen_ = true;
    state_ = kBodyArriving;
    DorvikDebug::Print("HTTPCurlObject::ReceiveHeader(id=%d) end, capture=%c\n", id_, Capturing() ? 'Y' : 'N');
    CheckEndOfHeaders();
    DV_FREE(copy);
    return n;
  }
  while (*value == ' ' || *value == '\t') ++value;
  state_ = kReceivingHeaders;
  incoming_.Add(name, value);
  const int related = ParseCacheHeader(name, value);
  if (g_globalOptions & kOptVerboseProgressLog)
    DorvikDebug::Print("HTTPCurlObject::ReceiveHeader(%s,%s) id=%d cache related? %c\n", name, value, id_,
                       related ? 'Y' : 'N');
  if (!*name) {
    DV_FREE(copy);
    return n;
  }
  if (Is(name, "Content-Length") && *value) {
    lengthSuspect_ = redirectSeen_;
    if (lengthSuspect_)
      DorvikDebug::Print("HTTPCurlObject::ReceiveHeader(id=%u) flagging length %lu as suspect because Location is "
                         "changing\n",
                         id_, static_cast<unsigned long>(ParseLength(value)));
    contentLength_ = ParseLength(value);
    if (g_globalOptions & kOptProgressLog)
      DorvikDebug::Print("HTTPCurlObject::ReceiveHeader(id=%u) got length = %lu (%s)(%s) from %s\n", id_,
                         static_cast<unsigned long>(contentLength_), name, value, url_ ? url_ : "");
  } else if (Is(name, "Location") && *value && statusCode_ >= 300 && statusCode_ <= 399 && !locationPending_) {
    if (g_globalOptions & kOptProgressLog)
      DorvikDebug::Print("HTTPCurlObject::ReceiveHeader(id=%u) got redirect to %s (expected length was %lu, now "
                         "suspect)\n",
                         id_, value, static_cast<unsigned long>(contentLength_));
    QueueRedirectNotice(value);
    locationPending_ = true;
    lengthSuspect_ = contentLength_ != 0;
    redirectSeen_ = true;
  } else if (Is(name, "Transfer-Encoding")) {
    transferEncoded_ = true;
  }
  DV_FREE(copy);
  return n;
}

void HTTPCurlObject::TakeFollowedLocation() {
  if (!locationPending_ || !easy_) return;
  locationPending_ = false;
  char* effective = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective || !*effective) return;
  SetFinalLocation(effective);
}

void HTTPCurlObject::SetFinalLocation(const char* url) {
  ParseURLPartial(url);
  BuildURL();
  char shown[1024];
  DorvikDebug::Print("HTTPCurlObject::SetFinalLocation(id=%d, %s) reassembled as %s\n", id_, url,
                     HTTPLogURL(url_, shown, sizeof shown));
  SetText(&finalLocation_, url_);
  finalLocationPassed_ = false;
  redirected_ = true;
}

void HTTPCurlObject::RebuildCacheHeaders() {
  if (g_globalOptions & kOptCacheLog)
    DorvikDebug::Print("HTTPCurlObject::%s(id=%d) rebuilding cache headers for cache entry %d\n", "ReceiveData", id_,
                       CacheEntryId());
  size_t total = 3;
  for (int i = 0; i < incoming_.count(); ++i)
    total += strlen(incoming_.Name(i)) + strlen(incoming_.Value(i)) + 4;
  char* block = static_cast<char*>(DV_MALLOC(total));
  if (!block) {
    DorvikDebug::PrintLevel(kDebugWarning, "HTTPCurlObject::%s(id=%d) failed to rebuild header block\n",
                            "ReceiveData", id_);
    return;
  }
  size_t at = 0;
  for (int i = 0; i < incoming_.count(); ++i)
    at += static_cast<size_t>(
        snprintf(block + at, total - at, "%s: %s\r\n", incoming_.Name(i), incoming_.Value(i)));
  at += static_cast<size_t>(snprintf(block + at, total - at, "\r\n"));
  if (SetCacheHeaderData(block, static_cast<uint32_t>(at)) > 0) {
    for (int i = 0; i < incoming_.count(); ++i) ParseCacheHeader(incoming_.Name(i), incoming_.Value(i));
  }
  DV_FREE(block);
}

size_t HTTPCurlObject::ReceiveData(const char* data, size_t size, size_t count) {
  if (size && count > SIZE_MAX / size) return 0;
  const size_t n = size * count;
  // A redirect to a scheme without status lines shows first with its data.
  TakeFollowedLocation();
  if (redirectSeen_) {
    const int removed = incoming_.KeepLast("Content-Type");
    if (removed)
      DorvikDebug::Print("HTTPCurlObject::ReceiveData(id=%d) after redirect - removed %d duplicate Content-Type "
                         "values\n",
                         id_, removed);
    if (Capturing()) {
      rebuildPlanned_ = true;
      if (g_globalOptions & kOptCacheLog) {
        DorvikDebug::Print("HTTPCurlObject::ReceivedData(id=%d) discarding cache header data if capturing\n", id_);
        DorvikDebug::Print("Headers:\n");
        for (int i = 0; i < incoming_.count(); ++i)
          DorvikDebug::Print(" %s: %s\n", incoming_.Name(i), incoming_.Value(i));
      }
    }
    redirectSeen_ = false;
  }
  if (lengthSuspect_) {
    if (headerBytes_ + 2 < contentLength_) {
      const int removed = incoming_.KeepLast("Content-Length");
      const char* final_length = incoming_.Find("Content-Length");
      DorvikDebug::Print("HTTPCurlObject::ReceiveData(id=%d) keeping content length %lu - suspicions allayed, size "
                         "is > header length %lu, %d duplicates removed, final Content-Length: %s\n",
                         id_, static_cast<unsigned long>(contentLength_), static_cast<unsigned long>(headerBytes_),
                         removed, final_length ? final_length : "");
    } else {
      const int at = incoming_.IndexOf("Content-Length");
      if (at >= 0) incoming_.RemoveAt(at);
      DorvikDebug::Print("HTTPCurlObject::ReceiveData(id=%d) removed content length %lu (header length %lu) from "
                         "redirected fetch%s\n",
                         id_, static_cast<unsigned long>(contentLength_), static_cast<unsigned long>(headerBytes_),
                         at >= 0 ? " (OK)" : " (FAILED!)");
      if (at >= 0) contentLength_ = 0;
    }
    lengthSuspect_ = false;
  }
  if (rebuildPlanned_) {
    rebuildPlanned_ = false;
    if (Capturing()) RebuildCacheHeaders();
  }
  if (n == 0) {
    DorvikDebug::Print("HTTPCurlObject::ReceiveData(id=%u) end of data detected\n", id_);
    state_ = kFinished;
    return 0;
  }
  if (!endOfHeadersSeen_) {
    endOfHeadersSeen_ = true;
    state_ = kBodyArriving;
    CheckEndOfHeaders();
  }
  if (n > UINT32_MAX - totalReceived_) {
    state_ = kFinished;
    return 0;
  }
  if (wholeLimit_ && totalReceived_ + n > wholeLimit_) {
    DorvikDebug::PrintLevel(kDebugError, "HTTPCurlObject::ReceiveData(id=%u) the answer passes %lu bytes, more than "
                            "its reader keeps: it fails\n",
                            id_, static_cast<unsigned long>(wholeLimit_));
    state_ = kFinished;
    return 0;
  }
  // The chunk is taken whole or not at all: held back, the library keeps it
  // and gives it again on resuming (so nothing below has run for it yet).
  if (!MayTake(static_cast<uint32_t>(n))) {
    HoldBack();
    return CURL_WRITEFUNC_PAUSE;
  }
  if (Capturing()) {
    if (AddCacheData(data, static_cast<uint32_t>(n)) > 0) {
      ++capturedChunks_;
    } else {
      capturedChunks_ = 0;
      DorvikDebug::Print("HTTPCurlObject::ReceiveData(id=%d) cache capture disabled (probably out of cache memory\n",
                         id_);
    }
  }
  if (g_globalOptions & kOptVerboseProgressLog)
    DorvikDebug::Print("HTTPCurlObject::ReceiveData(%08lx,%u,%u) size=%lu new size=%lu incoming hdrs=%08lx\n",
                       reinterpret_cast<unsigned long>(data), static_cast<unsigned>(size),
                       static_cast<unsigned>(count), static_cast<unsigned long>(buffered_),
                       static_cast<unsigned long>(buffered_ + n), reinterpret_cast<unsigned long>(&incoming_));
  if (!AppendReceived(data, static_cast<uint32_t>(n))) {
    DorvikDebug::PrintLevel(kDebugError, "HTTPCurlObject::ReceiveData(0x%08lx,%u,%u) ERROR: realloc(0x%08lx,%u) "
                            "failed, errno = %d\n",
                            reinterpret_cast<unsigned long>(data), static_cast<unsigned>(size),
                            static_cast<unsigned>(count), reinterpret_cast<unsigned long>(lastPiece_),
                            static_cast<unsigned>(sizeof(ReceivePiece)), errno);
    state_ = kFinished;
    return 0;
  }
  totalReceived_ += static_cast<uint32_t>(n);
  if (contentLength_ && totalReceived_ >= contentLength_) {
    if (g_globalOptions & kOptProgressLog)
      DorvikDebug::Print("HTTPCurlObject::ReceiveData(%08lx,%u,%u) all data received\n",
                         reinterpret_cast<unsigned long>(data), static_cast<unsigned>(size),
                         static_cast<unsigned>(count));
    state_ = kFinished;
    return n;
  }
  if (buffered_ > kThrottleThreshold && (g_globalOptions & kOptThrottle)) {
    if (!throttleRestoreSpeed_) {
      DorvikDebug::Print("HTTPCurlObject::ReceiveData(%08lx,%u,%u) new size=%lu throttling down\n",
                         reinterpret_cast<unsigned long>(data), static_cast<unsigned>(size),
                         static_cast<unsigned>(count), static_cast<unsigned long>(buffered_));
      SetRecvSpeed(kThrottledSpeed);
      throttleRestoreSpeed_ = kRestoreSpeed;
    }
  } else if (throttleRestoreSpeed_ && buffered_ < kResumeThreshold) {
    DorvikDebug::Print("HTTPCurlObject::ReceiveData(%08lx,%u,%u) new size=%lu throttling back up to %lu\n",
                       reinterpret_cast<unsigned long>(data), static_cast<unsigned>(size),
                       static_cast<unsigned>(count), static_cast<unsigned long>(buffered_),
                       static_cast<unsigned long>(throttleRestoreSpeed_));
    SetRecvSpeed(throttleRestoreSpeed_);
    throttleRestoreSpeed_ = 0;
  }
  return n;
}

bool HTTPCurlObject::MayTake(uint32_t n) const {
  const uint32_t room_in_last = lastPiece_ ? kReceivePiece - lastPiece_->used : 0;
  if (n <= room_in_last || wholeLimit_ || Unread() == 0) return true;
  const uint64_t more = uint64_t{(n - room_in_last + kReceivePiece - 1) / kReceivePiece} * kReceivePiece;
  return more <= TransferBudget::Room();
}

bool HTTPCurlObject::AppendReceived(const char* data, uint32_t n) {
  while (n > 0) {
    if (!lastPiece_ || lastPiece_->used == kReceivePiece) {
      auto* piece = static_cast<ReceivePiece*>(DV_MALLOC(sizeof(ReceivePiece)));
      if (!piece) return false;
      piece->next = nullptr;
      piece->used = 0;
      if (lastPiece_) {
        lastPiece_->next = piece;
      } else {
        firstPiece_ = piece;
      }
      lastPiece_ = piece;
      capacity_ += kReceivePiece;
      CountReceiveBuffer(capacity_);
    }
    const uint32_t room = kReceivePiece - lastPiece_->used;
    const uint32_t take = n < room ? n : room;
    memcpy(lastPiece_->bytes + lastPiece_->used, data, take);
    lastPiece_->used += take;
    buffered_ += take;
    data += take;
    n -= take;
  }
  return true;
}
