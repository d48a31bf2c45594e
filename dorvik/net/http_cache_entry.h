// HTTPCacheEntry: one cached URL. The record, its URL, its header block and
// its body all live in the cache's own heap. An entry can lose its data
// (expiry) while the record stays, so that the URL, the counters and the
// last caching verdict survive until the collection removes the record.
//
// A request that fills the entry sets capture in progress; while it is set
// the cache never expires or removes the entry under it. Readers hold
// references; a referenced entry is never freed.
//
// Sizes as reported: while absent, the sizes held just before the last
// expiry; HeldBytes is what the entry holds now.
//
// An answer that came through a redirect keeps the URL it came from (its
// final URL) with its data: the entry is found by the URL asked for, but
// the answer is given again as coming from where it really came from.
#ifndef DORVIK_NET_HTTP_CACHE_ENTRY_H_
#define DORVIK_NET_HTTP_CACHE_ENTRY_H_

#include <cstddef>
#include <cstdio>
#include <ctime>

#include "dorvik/net/http_cache_header_parse.h"

class DorvikMem;
class HTTPCacheObject;

class HTTPCacheEntry {
 public:
  enum : size_t { kFormulaMax = 64 };

  // Builds the record for url inside the global cache's heap; init_failed()
  // tells when the URL could not be copied.
  explicit HTTPCacheEntry(const char* url);
  // Gives back the URL copy and both buffers.
  ~HTTPCacheEntry();

  void CommonInit(const char* url);

  bool IsPresent() const { return !absent_; }
  bool IsStale() const;
  void MarkUsed();
  void AddRef() { ++ref_count_; }
  void ReleaseRef();

  // Copies count bytes (count -1: up to the end) from offset, clamped to
  // the end; *copied (when given) receives the bytes copied. False when
  // offset is at or past the end.
  bool GetData(void* buffer, size_t offset, long count, size_t* copied = nullptr) const;
  bool GetHeaderData(void* buffer, size_t offset, long count, size_t* copied = nullptr) const;

  // Expiry time = time when absolute, else now + time.
  void SetExpiry(time_t time, bool absolute);
  long SecondsSinceEmptied() const;
  long AgeSinceModified() const;
  long RemainingFreshness() const;

  // Capture. Each returns the buffer on success, null on failure.
  char* AddHeaderData(const void* bytes, size_t length);
  char* SetHeaderData(const void* bytes, size_t length);
  char* AddData(const void* bytes, size_t length);
  char* SetData(const void* bytes, size_t length);
  // The URL the answer came from, when a redirect led elsewhere; null
  // clears it. It goes with the data. False when memory ran out (it is
  // then cleared).
  bool SetFinalURL(const char* url);

  // Frees the data, keeping the record; bytes freed, 0 when refused
  // because readers hold the entry. forced only shows in the log.
  unsigned long Expire(bool forced);
  // The eviction value: large, long-fresh, quickly filled entries score
  // high. formula (kFormulaMax bytes, or null) receives how it was made.
  unsigned long EvictionValue(char* formula) const;

  // Backing files "<directory>/_cache<kind>.<id>", written for inspection.
  FILE* OpenBackingStoreFile(const char* directory, const char* kind, const char* mode) const;
  bool DumpData(const char* directory) const;
  bool DumpHeader(const char* directory) const;

  void ResetFreshness() { freshness_.Reset(); }
  HTTPCacheHeaderParse& freshness() { return freshness_; }
  const HTTPCacheHeaderParse& freshness() const { return freshness_; }

  void SetCaptureInProgress(bool on) { capture_in_progress_ = on; }
  bool capture_in_progress() const { return capture_in_progress_; }

  // The home-service domain text: URLs containing it weigh more in the
  // eviction value. Empty or null: no URL is favoured.
  static void SetHomeServiceText(const char* text);
  static const char* HomeServiceText();

  bool init_failed() const { return init_failed_; }
  int id() const { return id_; }
  const char* url() const { return url_; }
  // Null when the answer came from the URL itself.
  const char* final_url() const { return final_url_; }
  size_t url_length() const { return url_length_; }
  const char* header() const { return header_; }
  const char* body() const { return body_; }
  // Reported sizes (the saved ones while absent).
  unsigned long HeaderSize() const { return absent_ ? saved_header_size_ : header_size_; }
  unsigned long BodySize() const { return absent_ ? saved_body_size_ : body_size_; }
  unsigned long TotalSize() const { return HeaderSize() + BodySize(); }
  // Bytes held now.
  unsigned long HeldBytes() const { return header_size_ + body_size_; }
  unsigned long value() const { return value_; }
  const char* formula() const { return formula_; }
  time_t last_modified() const { return last_modified_; }
  time_t last_used() const { return last_used_; }
  time_t expiry_time() const { return expiry_time_; }
  time_t created() const { return created_; }
  time_t emptied() const { return emptied_; }
  int use_count() const { return use_count_; }
  int ref_count() const { return ref_count_; }
  int lookup_count() const { return lookup_count_; }
  HTTPCacheEntry* next() const { return next_; }
  HTTPCacheEntry* previous() const { return previous_; }
  HTTPCacheEntry* next_candidate() const { return next_candidate_; }

 private:
  friend class HTTPCacheObject;
  HTTPCacheEntry(const HTTPCacheEntry&) = delete;
  HTTPCacheEntry& operator=(const HTTPCacheEntry&) = delete;

  // Grows *buffer by length bytes (plus the NUL) and appends; false when
  // no memory could be had.
  bool Append(char** buffer, unsigned long* size, const void* bytes, size_t length);
  void FreeBuffers();
  void NoteModified();
  bool DumpCommon(const char* directory, const char* kind, const char* data, unsigned long size) const;

  DorvikMem* heap_;
  bool init_failed_;
  HTTPCacheEntry* next_;
  HTTPCacheEntry* previous_;
  HTTPCacheEntry* next_candidate_;
  HTTPCacheEntry* previous_candidate_;
  unsigned long value_;
  char formula_[kFormulaMax];
  char* url_;
  size_t url_length_;
  char* final_url_;
  unsigned long header_size_;
  unsigned long body_size_;
  char* header_;
  char* body_;
  int id_;
  HTTPCacheHeaderParse freshness_;
  bool absent_;
  time_t last_modified_;
  time_t last_used_;
  time_t expiry_time_;
  time_t created_;
  time_t emptied_;
  unsigned long saved_header_size_;
  unsigned long saved_body_size_;
  int use_count_;
  int ref_count_;
  int lookup_count_;
  bool capture_in_progress_;
};

#endif  // DORVIK_NET_HTTP_CACHE_ENTRY_H_
