// A request's part in the HTTP cache: deciding at its start whether the
// response comes from the cache, is captured into it or bypasses it;
// serving a cached response through the same stepping and reading
// operations a network response uses; and ending a capture at the end of
// the headers and of the request.
//
// A cached response carries no status line: its status code stays 0, which
// callers count as success. Only Close(true) leaves a usable entry; every
// other end of a capture (failure, cancel, destruction) expires it, so an
// entry is never left "in progress" with nobody filling it.
//
// A redirected response is kept with the URL it came from and given again
// from there, with the location report the network's answer made: the
// entry is found by the URL asked for, but the engine's checks must judge
// the site the data really came from.
#include <cstdlib>
#include <cstring>

#include "dorvik/instance/call_ei.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/http_object.h"
#include "dorvik/system_interface/wide_text.h"
#include "player/host/host_records.h"

int HTTPObject::CacheEntryId() const { return cacheEntry_ ? cacheEntry_->id() : -1; }

bool HTTPObject::AddCacheRef() {
  if (cacheRefs_ || !cacheEntry_) return false;
  cacheRefs_ = 1;
  cacheEntry_->AddRef();
  return true;
}

bool HTTPObject::ReleaseCacheRef() {
  if (!cacheRefs_ || !cacheEntry_) return false;
  cacheEntry_->ReleaseRef();
  cacheRefs_ = 0;
  return true;
}

bool HTTPObject::CheckCacheability() {
  cached_ = false;
  cacheable_ = false;
  if (!cacheManager_ || !url_) return false;
  HTTPCacheEntry* entry = nullptr;
  const int result = cacheManager_->Lookup(url_, static_cast<long>(postLength_), &entry);
  if (g_globalOptions & kOptCacheLog) {
    char shown[1024];
    DorvikDebug::Print("Cache id %d (%.130s) = %d\n", entry ? entry->id() : -1, HTTPLogURL(url_, shown, sizeof shown),
                       result);
  }
  if (g_globalOptions & kOptCacheStatsLog) HTTPCacheObject::Dump(cacheManager_, nullptr, false, nullptr);
  cacheable_ = result != HTTPCacheObject::kPostRequest;
  if (!cacheable_) return false;
  cached_ = result == HTTPCacheObject::kFound;
  if (entry && entry->capture_in_progress()) {
    DorvikDebug::Print("HTTPObject::CheckCacheability() id=%u found cache entry %d but capture is already in "
                       "progress\n",
                       id_, entry->id());
    cached_ = false;
    cacheable_ = false;
    return false;
  }
  cacheEntry_ = entry;
  if (cached_) {
    if (entry->IsStale()) {
      if (entry->ref_count() > 0) {
        // Another reader holds it: the data cannot go, so it is served.
        DorvikDebug::Print("HTTPObject::CheckCacheability() id=%u !!! FORCED TO USE STALE ENTRY %d !!!\n", id_,
                           entry->id());
      } else {
        entry->Expire(false);
        cached_ = false;
      }
    }
    if (cached_) {
      entry->MarkUsed();
      AddCacheRef();
      state_ = kCachedHeadersDue;
      return true;
    }
  }
  if (result == HTTPCacheObject::kNoEntry) {
    HTTPCacheEntry* created = nullptr;
    const int rc = cacheManager_->CreateEntry(url_, nullptr, 0, &created);
    if (rc != HTTPCacheObject::kCreateFailed && created) {
      cacheEntry_ = created;
      created->SetFinalURL(nullptr);
      created->SetCaptureInProgress(true);
    } else {
      cacheEntry_ = nullptr;
      cacheable_ = false;
    }
  } else if (cacheEntry_ && cacheEntry_->freshness().cacheable()) {
    cacheEntry_->ResetFreshness();
    cacheEntry_->SetFinalURL(nullptr);
    cacheEntry_->SetCaptureInProgress(true);
    cacheManager_->CheckCollection(false);
  } else {
    // The last response for this URL forbade caching: its verdict holds
    // until the collection drops the empty record.
    cacheable_ = false;
  }
  return false;
}

void HTTPObject::AbortCapture() {
  if (!cacheable_ || !cacheEntry_) return;
  if (cacheRefs_) ReleaseCacheRef();
  // The capture alone ends: a transport's own Close would end the answer
  // too (the plain transport closes its socket), and a cache that has no
  // room left must not cut the reader's answer off.
  HTTPObject::Close(false);
}

int HTTPObject::AddCacheHeaderData(const void* bytes, uint32_t length) {
  if (!Capturing()) return 0;
  if (cacheEntry_->AddHeaderData(bytes, length)) return 1;
  AbortCapture();
  return -1;
}

int HTTPObject::SetCacheHeaderData(const void* bytes, uint32_t length) {
  if (!Capturing()) return 0;
  if (cacheEntry_->SetHeaderData(bytes, length)) {
    // The caller feeds every header through ParseCacheHeader again.
    cacheEntry_->ResetFreshness();
    return 1;
  }
  AbortCapture();
  return -1;
}

int HTTPObject::AddCacheData(const void* bytes, uint32_t length) {
  if (!Capturing()) return 0;
  if (cacheEntry_->AddData(bytes, length)) return 1;
  AbortCapture();
  return -1;
}

int HTTPObject::SetCacheData(const void* bytes, uint32_t length) {
  if (!Capturing()) return 0;
  if (cacheEntry_->SetData(bytes, length)) return 1;
  AbortCapture();
  return -1;
}

int HTTPObject::ParseCacheHeader(const char* name, const char* value) {
  if (!Capturing() || !name || !value) return 0;
  return cacheEntry_->freshness().Parse(name, value) ? 1 : 0;
}

void HTTPObject::Close(bool complete) {
  if (cacheable_ && cacheEntry_) {
    // An answer from elsewhere is kept only with the URL it came from.
    const bool elsewhere = !cached_ && redirected_ && url_ && strcmp(url_, cacheEntry_->url()) != 0;
    if (complete && elsewhere && !cacheEntry_->SetFinalURL(url_)) {
      DorvikDebug::PrintLevel(kDebugWarning,
                              "HTTPObject::Close(id=%u) no room for the final URL of cache entry %d, not kept\n", id_,
                              cacheEntry_->id());
      complete = false;
    }
    if (complete) {
      cacheEntry_->SetCaptureInProgress(false);
    } else {
      cacheEntry_->Expire(false);
      // Expiry refused by a reader still ends this capture.
      cacheEntry_->SetCaptureInProgress(false);
    }
  }
  cacheable_ = false;
}

bool HTTPObject::CheckEndOfHeaders() {
  if (cached_ || !cacheable_ || !cacheEntry_) return true;
  const char* length = incoming_.Find("Content-Length");
  if (length && strtoul(length, nullptr, 10) > cacheManager_->pool_size()) {
    DorvikDebug::Print("HTTPObject::CheckEndOfHeaders() id=%u - aborting cache capture for entry %d because "
                       "Content-Length: %s exceeds cache pool size of %lu\n",
                       id_, cacheEntry_->id(), length, cacheManager_->pool_size());
    cacheEntry_->Expire(false);
    cacheEntry_->SetCaptureInProgress(false);
    cacheable_ = false;
    return false;
  }
  if (!cacheEntry_->freshness().cacheable()) {
    if (g_globalOptions & kOptCacheLog)
      DorvikDebug::Print("HTTPObject::CheckEndOfHeaders() id=%u - response headers forbid caching entry %d\n", id_,
                         cacheEntry_->id());
    cacheEntry_->Expire(false);
    cacheEntry_->SetCaptureInProgress(false);
    cacheable_ = false;
    return false;
  }
  cacheEntry_->SetExpiry(cacheEntry_->freshness().expiry(), true);
  return true;
}

void HTTPObject::ProcessHeaders() {
  if (!cached_ || !cacheEntry_) {
    DorvikDebug::Print("HTTPObject::ProcessHeaders() - called base class method without cache!\n");
    return;
  }
  const unsigned long size = cacheEntry_->HeaderSize();
  char* block = static_cast<char*>(DV_MALLOC(size + 1));
  size_t copied = 0;
  if (!block || (size && !cacheEntry_->GetHeaderData(block, 0, static_cast<long>(size), &copied))) {
    DorvikDebug::Print("HTTPObject::%s() failed to get header for %d bytes from cache entry %d\n", "ProcessHeaders",
                       static_cast<int>(size), cacheEntry_->id());
    DV_FREE(block);
    return;
  }
  block[copied] = '\0';
  const char* p = block;
  const char* end = block + copied;
  while (p < end) {
    const char* eol = strstr(p, "\r\n");
    const char* line_end = eol ? eol : end;
    const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(line_end - p)));
    if (colon) {
      const char* value = colon + 1;
      while (value < line_end && (*value == ' ' || *value == '\t')) ++value;
      incoming_.Add(p, static_cast<size_t>(colon - p), value, static_cast<size_t>(line_end - value));
    }
    p = eol ? eol + 2 : end;
  }
  DV_FREE(block);
}

bool HTTPObject::Step() {
  if (!cached_) return false;
  if (state_ == kCachedHeadersDue) {
    if (const char* origin = cacheEntry_ ? cacheEntry_->final_url() : nullptr) {
      char asked[1024];
      char shown[1024];
      DorvikDebug::Print("HTTPObject::Step(id=%u) answering %s from cache entry %d, which came from %s\n", id_,
                         HTTPLogURL(url_, asked, sizeof asked), cacheEntry_->id(),
                         HTTPLogURL(origin, shown, sizeof shown));
      // The answer's own URL, as the network's transfer ended on it.
      SetURL(origin, -1);
      if (!url_ || strcmp(url_, origin) != 0) {
        // Given as the URL asked for, the answer would pass for that
        // site's: the request ends as one that got no answer.
        DorvikDebug::PrintLevel(kDebugError, "HTTPObject::Step(id=%u) out of memory: cache entry %d not given\n", id_,
                                cacheEntry_->id());
        ReleaseCacheRef();
        cached_ = false;
        cacheable_ = false;
        statusCode_ = 0;
        state_ = kFinished;
        return false;
      }
      redirected_ = true;
      replayLocationDue_ = true;
    }
    ProcessHeaders();
    state_ = kBodyArriving;
    cacheReadOffset_ = 0;
  }
  return !Done();
}

uint32_t HTTPObject::BytesAvailable() {
  if (!cached_ || state_ <= kTransferring || !cacheEntry_) return totalReceived_;
  const unsigned long size = cacheEntry_->BodySize();
  return size > cacheReadOffset_ ? static_cast<uint32_t>(size - cacheReadOffset_) : 0;
}

uint32_t HTTPObject::ReadData(void* buffer, uint32_t size) {
  if (!cached_ || !cacheEntry_) {
    DorvikDebug::Print("HTTPObject::ReadData(buff,%lu) - invalid call to superclass without cache data!\n",
                       static_cast<unsigned long>(size));
    return 0;
  }
  if (replayLocationDue_) {
    // Where a network answer reports its redirect: before its first data.
    replayLocationDue_ = false;
    if (streamId_ && url_) {
      const WideText text(url_);
      CallEI_SetURLStreamLocation(player_, streamId_, text.record(), 2);
    }
  }
  if (!size || !buffer || cacheEntry_->BodySize() <= cacheReadOffset_) return 0;
  size_t copied = 0;
  if (!cacheEntry_->GetData(buffer, cacheReadOffset_, static_cast<long>(size), &copied)) return 0;
  cacheReadOffset_ += static_cast<uint32_t>(copied);
  return static_cast<uint32_t>(copied);
}

bool HTTPObject::Done() {
  if (!cached_) DorvikDebug::Print("HTTPObject::Done() base method called without cache!\n");
  return true;
}
