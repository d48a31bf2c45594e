// The request base, its hand-over to the engine, the shared routines and
// the built-in cross-domain policy.
#include "dorvik/net/stream_request.h"

#include <cstdio>
#include <cstring>

#include "dorvik/instance/call_ei.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/net/stream_object.h"
#include "dorvik/system_interface/wide_text.h"
#include "player/host/entry_records.h"
#include "player/host/system_interface.h"

namespace {

// Digits give 0 to 9 and letters of either case give 10 to 15, so UrlDecode can pack two results
// into one byte. Anything else gives 0, so a malformed escape does not fail: "%4G" decodes to
// 0x40, '@'.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A copy of a text that may be absent: null stays null.
bool CopyOptional(const char* text, char** out) {
  *out = nullptr;
  // Absence counts as success, so false from here only means that memory ran out.
  if (!text) return true;
  *out = CopyStreamText(text);
  return *out != nullptr;
}

}  // namespace

// ---- Shared routines ----

StreamHeaderList* NewStreamHeaderList() {
  auto* list = static_cast<StreamHeaderList*>(DV_MALLOC(sizeof(StreamHeaderList)));
  if (!list) return nullptr;
  list->count = 0;
  list->names = nullptr;
  list->values = nullptr;
  return list;
}

bool AppendStreamHeader(StreamHeaderList* list, const char* name, const char* value) {
  // The count stops at 65535 because SendHeaders passes it to the engine as a 16-bit number.
  if (!list || list->count >= 0xFFFF) return false;
  const size_t n = static_cast<size_t>(list->count) + 1;
  auto* names = static_cast<const char**>(DV_REALLOC(list->names, n * sizeof(char*)));
  if (!names) return false;
  // The grown array is stored at once, since the reallocation may have moved it and released the
  // old block. If the second array then fails to grow, names merely has a spare slot: count is
  // raised only at the end, so the list still reads as before.
  list->names = names;
  auto* values = static_cast<const char**>(DV_REALLOC(list->values, n * sizeof(char*)));
  if (!values) return false;
  list->values = values;
  names[n - 1] = name;
  values[n - 1] = value;
  list->count = static_cast<int>(n);
  return true;
}

void FreeStreamHeaderList(StreamHeaderList* list) {
  if (!list) return;
  DV_FREE(list->names);
  DV_FREE(list->values);
  DV_FREE(list);
}

const char* FindStreamHeader(const StreamHeaderList* list, const char* name) {
  if (!list || !name) return nullptr;
  for (int i = 0; i < list->count; ++i)
    if (list->names[i] && strcmp(list->names[i], name) == 0) return list->values[i];
  return nullptr;
}

char* UrlDecode(const char* text) {
  if (!text) return nullptr;
  const size_t length = strlen(text);
  // Decoding never lengthens the text, so the source length plus the NUL is enough.
  auto* out = static_cast<char*>(DV_MALLOC(length + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < length;) {
    // A "%" without two characters after it stays as it is.
    if (text[i] != '%' || i + 2 >= length) {
      out[o++] = text[i++];
      continue;
    }
    // The first digit fills the high half of the byte: "%4a" gives (4 << 4) | 10 = 0x4a, 'J'.
    out[o++] = static_cast<char>((HexValue(text[i + 1]) << 4) | HexValue(text[i + 2]));
    i += 3;
  }
  out[o] = '\0';
  return out;
}

char* JoinURLPath(const char* scheme, const char* host, const char* path) {
  auto* out = static_cast<char*>(DV_MALLOC(kMaxJoinedURL + 1));
  if (!out) return nullptr;
  size_t used = 0;
  auto append = [&](const char* part) {
    if (!part) return;
    // Each part may take only what is left of the 2047 characters. Once they are used up strnlen
    // gives 0 and later parts add nothing; the extra byte allocated above is for the NUL.
    const size_t n = strnlen(part, kMaxJoinedURL - used);
    memcpy(out + used, part, n);
    used += n;
  };
  append(scheme);
  append(host);
  if (host && *host) append("/");
  append(path);
  out[used] = '\0';
  return out;
}

char* JoinDecodedHostPath(const char* host, const char* path) {
  // Empty and null parts become fresh empty copies, so a null pointer below can only mean that
  // memory ran out. Both parts are decoded before the join, so its length limit counts decoded
  // bytes: "my%20dir" and "a" give "my dir/a".
  char* decoded_host = host && *host ? UrlDecode(host) : CopyStreamText("");
  char* decoded_path = path && *path ? UrlDecode(path) : CopyStreamText("");
  char* joined = decoded_host && decoded_path ? JoinURLPath(nullptr, decoded_host, decoded_path) : nullptr;
  DV_FREE(decoded_host);
  DV_FREE(decoded_path);
  return joined;
}

char* CopyStreamText(const char* text) {
  if (!text) text = "";
  const size_t n = strlen(text);
  auto* copy = static_cast<char*>(DV_MALLOC(n + 1));
  if (copy) memcpy(copy, text, n + 1);
  return copy;
}

// ---- StreamRequest ----

namespace {

// The record's path, taken once as the device reads it. The engine gives a
// local file's path without the slash after "file://" ("file:///tmp/a" has
// the path "tmp/a"): on this device every such path starts at the top. A
// path that already does ('/', or '\\' before its conversion) or names a
// drive ("C:") is left as it is.
char* CopyLocation(const SI_URLStreamOpen* url) {
  const char* location = url->location ? url->location : "";
  // Only a file URL without a host gets the slash here; with a host, JoinURLPath puts one between
  // the two parts.
  const bool file = url->protocol && strcmp(url->protocol, "file://") == 0 && (!url->host || !*url->host);
  // The first character is tested before the second is read, so an empty path is not read past its
  // end. An empty path is not rooted either, so for a file URL without a host it becomes "/".
  const bool rooted = location[0] == '/' || location[0] == '\\' || (location[0] && location[1] == ':');
  if (!file || rooted) return CopyStreamText(location);
  const size_t n = strlen(location);
  // Two bytes more than the path: one for the leading slash and one for the NUL, which the copy of
  // n + 1 bytes brings along.
  auto* absolute = static_cast<char*>(DV_MALLOC(n + 2));
  if (!absolute) return nullptr;
  absolute[0] = '/';
  memcpy(absolute + 1, location, n + 1);
  return absolute;
}

}  // namespace

StreamRequest::StreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url, uint16_t stream_id,
                             StreamObject* owner, ClientSettings* settings)
    : player_(player),
      url_(),
      streamId_(stream_id),
      next_(nullptr),
      owner_(owner),
      buffer_(nullptr),
      lastDescriptor_(nullptr),
      done_(false),
      settings_(settings),
      cache_(HTTPCacheObject::GetGlobalInstance()),
      valid_(false) {
  // The request is linked before any copy can fail, so an invalid one is in the list too and the
  // destructor unlinks it like the others.
  if (owner_) {
    StreamRequest** head = owner_->requestListHead();
    next_ = *head;
    *head = this;
  }
  if (!url) return;
  url_.port = url->port;
  url_.post = url->post != 0;
  // The copies form a chain that stops at the first failure. url_ starts zeroed, so the parts not
  // reached stay null when the destructor comes to free them.
  bool ok = (url_.protocol = CopyStreamText(url->protocol)) != nullptr;
  ok = ok && (url_.host = CopyStreamText(url->host)) != nullptr;
  ok = ok && (url_.path = CopyLocation(url)) != nullptr;
  ok = ok && CopyOptional(url->content_type, &url_.contentType);
  ok = ok && CopyOptional(url->second_content_type, &url_.secondContentType);
  if (ok && url->post_data) {
    // A length of 0 means the data is a NUL-terminated text.
    const uint32_t n = url->post_length ? url->post_length
                                        : static_cast<uint32_t>(strlen(url->post_data));
    // At least one byte is requested, so empty post data still gives a non-null pointer with
    // postLength 0, distinct from a request that has no post data.
    url_.postData = static_cast<uint8_t*>(DV_MALLOC(n ? n : 1));
    ok = url_.postData != nullptr;
    if (ok) {
      memcpy(url_.postData, url->post_data, n);
      url_.postLength = n;
    }
  }
  valid_ = ok;
}

StreamRequest::~StreamRequest() {
  if (owner_) {
    // The walk goes over the links rather than the requests, so removing the head needs no special
    // case. It reads the owner's list, so the owner must still exist when its requests are
    // deleted.
    for (StreamRequest** link = owner_->requestListHead(); *link; link = &(*link)->next_) {
      if (*link == this) {
        *link = next_;
        break;
      }
    }
  }
  if (cache_) HTTPCacheObject::ReleaseGlobalInstance();
  DV_FREE(url_.protocol);
  DV_FREE(url_.host);
  DV_FREE(url_.path);
  DV_FREE(url_.postData);
  DV_FREE(url_.contentType);
  DV_FREE(url_.secondContentType);
}

// The base versions of Open, Load, Cancel and Step only log, so a kind that fails to override one
// shows up in the log. The 0 returned here reports that no stream started.
int StreamRequest::Open() {
  DorvikDebug::Print("StreamRequest::Open() - illegal call to base class!\n");
  return 0;
}

void StreamRequest::Load(EI_URLStreamBuffer* /*descriptor*/) {
  DorvikDebug::Print("StreamRequest::Load() - illegal call to base class!\n");
}

void StreamRequest::Cancel() {
  DorvikDebug::Print("StreamRequest::Cancel() - illegal call to base class!\n");
}

void StreamRequest::Step() {
  DorvikDebug::Print("StreamRequest::Step() - illegal call to base class!\n");
}

bool StreamRequest::IsDone() { return done_; }

bool StreamRequest::GetMimeType(const char** /*type*/) { return false; }

void StreamRequest::DumpRow() {
  DorvikDebug::Print("<tr><td>&nbsp;</td><td>0x%08lx</td><td>&nbsp;</td><td>%d</td></tr>\n",
                     Addr(this), streamId_);
}

bool StreamRequest::HasRoom(const EI_URLStreamBuffer* descriptor) {
  return descriptor && descriptor->buffer && descriptor->capacity > 0;
}

void StreamRequest::KeepDescriptor(EI_URLStreamBuffer* descriptor) {
  // A null answer leaves the previous descriptor in place, so a later offer made without one can
  // still be matched to it.
  if (descriptor) lastDescriptor_ = descriptor;
}

EI_URLStreamBuffer* StreamRequest::SendHeaders(const StreamHeaderList* list) {
  // The record borrows the list's arrays, so the list must stay alive until the engine's call
  // returns. A null list is sent as zero pairs.
  EI_URLStreamHeaders headers = {static_cast<uint16_t>(list ? list->count : 0),
                                 list ? list->names : nullptr, list ? list->values : nullptr};
  int16_t ok = 0;
  EI_URLStreamBuffer* answer = CallEI_SetURLStreamHeaders(player_, streamId_, &headers, &ok);
  KeepDescriptor(answer);
  // A nonzero ok without a buffer is not a refusal, and the request lives on. done_ is tested
  // because the engine may have cancelled the stream during the call.
  if (!ok && !answer && !done_) {
    // Refused (past its bound, no room for it, its load gone): the engine
    // has forgotten the stream and will neither offer a buffer nor cancel
    // it, so it ends here as a cancelled one does, and the pump reaps it.
    DorvikDebug::Print("StreamRequest::SendHeaders(%d) the engine refused the stream: it ends\n", streamId_);
    Cancel();
  }
  return answer;
}

void StreamRequest::SendLocation(const char* location) {
  // The converted text is a local that lives until the function ends, so its record stays valid
  // throughout the engine's call.
  const WideText text(location);
  CallEI_SetURLStreamLocation(player_, streamId_, text.record(), 1);
}

EI_URLStreamBuffer* StreamRequest::SendData(EI_URLStreamBuffer* descriptor, uint32_t length) {
  descriptor->length = length;
  EI_URLStreamBuffer* answer = CallEI_WriteURLStreamData(player_, streamId_, descriptor);
  KeepDescriptor(answer);
  return answer;
}

void StreamRequest::SendClose(int success, int status) {
  // This only tells the engine; the caller sets done_ itself so that the pump deletes the request.
  CallEI_CloseURLStream(player_, streamId_, success, status);
}

// ---- CrossDomainStreamRequest ----

// The system identifier is one of our own: the engine does not fetch it.
const char CrossDomainStreamRequest::kPolicyText[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE cross-domain-policy SYSTEM "
    "'http://services.dorvikvorla.net/dtds/cross-domain-policy.dtd'>\n"
    "<cross-domain-policy>\n"
    "  <allow-access-from domain='*' secure='false'/>\n"
    "</cross-domain-policy>\n";

// The header declares kPolicyText without a size, so sizeof works here only because the definition
// stands above. The 1 taken off leaves out the closing NUL, which is not sent.
CrossDomainStreamRequest::CrossDomainStreamRequest(ZQ_Object* player, const SI_URLStreamOpen* url,
                                                   uint16_t stream_id, StreamObject* owner,
                                                   ClientSettings* settings)
    : StreamRequest(player, url, stream_id, owner, settings),
      position_(0),
      remaining_(sizeof kPolicyText - 1),
      headersSent_(false) {}

void CrossDomainStreamRequest::Load(EI_URLStreamBuffer* descriptor) { KeepDescriptor(descriptor); }

// Sends the headers once, then at most one piece per step, and the close in the same step as the
// last piece. With 250 bytes left and buffers of 100, three steps send 100, 100 and 50.
void CrossDomainStreamRequest::Step() {
  if (done_ || remaining_ == 0) return;
  if (!headersSent_) {
    char length[24];
    snprintf(length, sizeof length, "%ld", static_cast<long>(remaining_));
    StreamHeaderList* list = NewStreamHeaderList();
    // Nothing has been sent at this point, so the next step simply tries again.
    if (!list) return;
    if (AppendStreamHeader(list, "Content-Length", length) &&
        AppendStreamHeader(list, "Content-Type", "text/xml")) {
      // The flag is set before the call because the engine may call back from inside it. The list
      // borrows the local length text, so the headers have to be sent within this block.
      headersSent_ = true;
      buffer_ = SendHeaders(list);
    }
    FreeStreamHeaderList(list);
    // A failed append leaves headersSent_ false and the next step starts over; a refusal has
    // already cancelled the request inside SendHeaders.
    if (!headersSent_ || done_) return;
  }
  if (!HasRoom(buffer_)) return;
  const size_t piece = remaining_ < buffer_->capacity ? remaining_ : buffer_->capacity;
  memcpy(buffer_->buffer, kPolicyText + position_, piece);
  // Both counters move before the hand-over, so they are already right if the engine calls back
  // during it.
  position_ += piece;
  remaining_ -= piece;
  buffer_ = SendData(buffer_, static_cast<uint32_t>(piece));
  if (!buffer_) DorvikDebug::Print("CrossDomainStreamRequest::Step(%d) got NULL m_bufferInfo\n", streamId_);
  // A stream the engine cancelled meanwhile hears nothing more.
  if (remaining_ == 0 && !done_) {
    // The object is still valid after the engine calls above, since a callback can mark it done
    // but only the pump or the owner's destructor deletes it.
    SendClose(1, 200);
    done_ = true;
  }
}
