// The request object every transport shares: construction from URL parts,
// the registry, the header lists, URL splitting and laundering, and the
// request headers a caller adds.
//
// Request headers are checked as they are added: a name must be an HTTP
// token and neither name nor value may hold CR, LF or another control byte
// (tab is allowed in values), since either would let a caller's text start
// a header or a request of its own on the wire. A URL holding control bytes
// is refused the same way: the transport completes it without a response.
#include "dorvik/net/http_object.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_curl_object.h"
#include "dorvik/net/http_socket_object.h"
#include "dorvik/net/transfer_budget.h"

// Keeps a request's address in two forms, the split parts and the full text in url_, and rebuilds
// the text whenever the parts change. An absolute URL given to SetURL replaces the parts, while a
// bare path is resolved against the current ones; BuildURL then joins them and decides whether the
// result is valid. Construction links the object into a process-wide list and destruction unlinks
// it. No lock guards that list, the id counter or the option word, so callers must serialize their
// use. Headers from either entry point pass through AddHeader before they are stored.
const char HTTPObject::kUserAgent[] = "Mozilla/5.0 (compatible; U; Dorvik; Linux) Vorla Lite 3.1.7";

// 9 is kOptUseLibcurl (1) plus kOptThrottle (8), so new objects use the curl transport until
// SetGlobalOptions changes the word.
uint32_t HTTPObject::g_globalOptions = 9;
HTTPObject* HTTPObject::s_registry = nullptr;
uint32_t HTTPObject::s_nextId = 1;

namespace {

// "Started" until a first request ends: nothing has failed yet.
int g_networkRequestStatus = HTTPObject::kNetStarted;
// In seconds, and kept above zero: SetStallTimeout turns 0 or a negative number into the default.
int g_stallTimeout = HTTPObject::kDefaultStallTimeout;

// Returns a terminated copy that the caller must release with DV_FREE, or null when memory runs
// out. The source need not be terminated, so a slice of a longer text can be passed with its
// length.
char* CopyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(DV_MALLOC(length + 1));
  if (!copy) return nullptr;
  if (length) memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// RFC 7230 token characters.
bool IsTokenChar(unsigned char c) {
  // The range test comes first for a reason beyond control bytes: strchr would find a zero byte at
  // the end of its own list.
  if (c <= 32 || c >= 127) return false;
  return !strchr("\"(),/:;<=>?@[\\]{}", c);
}

// An empty or null name is refused, since a header line cannot begin with its colon.
bool IsToken(const char* s) {
  if (!s || !*s) return false;
  for (; *s; ++s)
    if (!IsTokenChar(static_cast<unsigned char>(*s))) return false;
  return true;
}

// An empty value is accepted but null is not, so AddHeader turns null into "" first. Bytes from
// 128 up pass.
bool IsSafeValue(const char* s) {
  if (!s) return false;
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

// Stricter than IsSafeValue, since a tab counts here too. A blank does not, which leaves it for
// LaunderInvalidChars to encode.
bool HasControlBytes(const char* s) {
  for (; s && *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < 32 || c == 127) return true;
  }
  return false;
}

}  // namespace

// Returns buffer, cut to fit size, so the text lasts only as long as the caller's buffer. With no
// buffer or a zero size it returns an empty literal and can still be passed to a print call.
const char* HTTPLogURL(const char* url, char* buffer, size_t size) {
  if (!buffer || size == 0) return "";
  if (!url) {
    snprintf(buffer, size, "(null)");
    return buffer;
  }
  // User-info sits between "://" and the first '@' before the path.
  const char* start = strstr(url, "://");
  const char* at = nullptr;
  if (start) {
    start += 3;
    const size_t authority = strcspn(start, "/?#");
    for (const char* p = start; p < start + authority; ++p)
      if (*p == '@') at = p;
  }
  if (!at) {
    snprintf(buffer, size, "%s", url);
  } else {
    snprintf(buffer, size, "%.*s***@%s", static_cast<int>(start - url), url, at + 1);
  }
  return buffer;
}

// ---- HTTPHeaderList ----

HTTPHeaderList::HTTPHeaderList() : count_(0), capacity_(0), names_(nullptr), values_(nullptr) {}

// Clear frees the texts but keeps the two arrays for reuse, so they are freed separately here.
HTTPHeaderList::~HTTPHeaderList() {
  Clear();
  DV_FREE(names_);
  DV_FREE(values_);
}

bool HTTPHeaderList::Add(const char* name, const char* value) {
  if (!name) return false;
  if (!value) value = "";
  return Add(name, strlen(name), value, strlen(value));
}

bool HTTPHeaderList::Add(const char* name, size_t name_length, const char* value,
                         size_t value_length) {
  if (count_ == capacity_) {
    // Doubling keeps a long header block linear.
    const int grown = capacity_ ? capacity_ * 2 : 8;
    if (grown <= capacity_ || static_cast<size_t>(grown) > SIZE_MAX / sizeof(char*)) return false;
    // Each grown array is stored at once because the old block may be gone after a successful
    // realloc. capacity_ rises only when both have grown; if the second fails, names_ merely has
    // spare room and the next Add tries again.
    char** names = static_cast<char**>(DV_REALLOC(names_, grown * sizeof(char*)));
    if (!names) return false;
    names_ = names;
    char** values = static_cast<char**>(DV_REALLOC(values_, grown * sizeof(char*)));
    if (!values) return false;
    values_ = values;
    capacity_ = grown;
  }
  // Both copies are made before either array is touched, so a failure leaves the list as it was
  // and names_ and values_ stay paired by index.
  char* n = CopyText(name, name_length);
  char* v = n ? CopyText(value, value_length) : nullptr;
  if (!v) {
    DV_FREE(n);
    return false;
  }
  names_[count_] = n;
  values_[count_] = v;
  ++count_;
  return true;
}

// A negative from is taken as 0 and one at or past the end yields -1, so the loops below can pass
// i + 1 without checking it.
int HTTPHeaderList::IndexOf(const char* name, int from) const {
  if (!name) return -1;
  for (int i = from < 0 ? 0 : from; i < count_; ++i)
    if (strcasecmp(names_[i], name) == 0) return i;
  return -1;
}

// The text belongs to the list and is valid until that header is removed or the list is cleared or
// destroyed.
const char* HTTPHeaderList::Find(const char* name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : values_[i];
}

int HTTPHeaderList::CountOf(const char* name) const {
  int n = 0;
  for (int i = IndexOf(name); i >= 0; i = IndexOf(name, i + 1)) ++n;
  return n;
}

// Later headers slide down by one, so arrival order holds but indices above i change. An index out
// of range is ignored.
void HTTPHeaderList::RemoveAt(int i) {
  if (i < 0 || i >= count_) return;
  DV_FREE(names_[i]);
  DV_FREE(values_[i]);
  memmove(names_ + i, names_ + i + 1, (count_ - i - 1) * sizeof(char*));
  memmove(values_ + i, values_ + i + 1, (count_ - i - 1) * sizeof(char*));
  --count_;
}

int HTTPHeaderList::RemoveAll(const char* name) {
  int removed = 0;
  // The search resumes at i, not i + 1, because RemoveAt has moved the next header into that slot;
  // skipping it would miss adjacent duplicates.
  for (int i = IndexOf(name); i >= 0; i = IndexOf(name, i)) {
    RemoveAt(i);
    ++removed;
  }
  return removed;
}

int HTTPHeaderList::KeepLast(const char* name) {
  int removed = 0;
  for (int i = IndexOf(name); i >= 0;) {
    const int next = IndexOf(name, i + 1);
    if (next < 0) break;
    RemoveAt(i);
    ++removed;
    // The removal shifted the next match down by one. With matches at 0, 2 and 5, removing 0 puts
    // the others at 1 and 4, removing 1 leaves the last at 3, and the loop ends having removed
    // two.
    i = next - 1;
  }
  return removed;
}

void HTTPHeaderList::Clear() {
  for (int i = 0; i < count_; ++i) {
    DV_FREE(names_[i]);
    DV_FREE(values_[i]);
  }
  count_ = 0;
}

// ---- HTTPObject ----

bool HTTPObject::SetText(char** slot, const char* text, size_t length) {
  // The copy is made before the old text is freed, so text may point into *slot. When memory runs
  // out the slot becomes null and the result is false; a null text also empties the slot but
  // counts as success.
  char* copy = text ? CopyText(text, length) : nullptr;
  DV_FREE(*slot);
  *slot = copy;
  return copy != nullptr || !text;
}

bool HTTPObject::SetText(char** slot, const char* text) {
  return SetText(slot, text, text ? strlen(text) : 0);
}

HTTPObject::HTTPObject(ZQ_Object* player, const char* scheme, const char* host, int port,
                       const char* path, int method, const void* post_data, uint32_t post_length)
    : type_(0),
      cacheable_(false),
      cached_(false),
      cacheEntry_(nullptr),
      cacheReadOffset_(0),
      capturedChunks_(0),
      cacheRefs_(0),
      streamId_(0),
      id_(s_nextId++),
      throttleRestoreSpeed_(0),
      errorCount_(0),
      player_(player),
      next_(nullptr),
      cacheManager_(nullptr),
      scheme_(nullptr),
      host_(nullptr),
      port_(port),
      path_(nullptr),
      method_(method),
      postData_(nullptr),
      postLength_(0),
      state_(kCreated),
      statusVersion_(nullptr),
      statusCode_(0),
      statusReason_(nullptr),
      receiveBuffer_(nullptr),
      buffered_(0),
      totalReceived_(0),
      url_(nullptr),
      urlValid_(true) {
  // The constructor cannot return an error, so each failure is gathered in complete_. SetText
  // stands left of the && so that it runs even after an earlier failure.
  complete_ = SetText(&scheme_, scheme);
  complete_ = SetText(&host_, host) && complete_;
  complete_ = SetText(&path_, path && *path ? path : "/") && complete_;
  if (post_data && post_length) {
    postData_ = static_cast<uint8_t*>(DV_MALLOC(post_length));
    if (postData_) {
      memcpy(postData_, post_data, post_length);
      postLength_ = post_length;
    } else {
      complete_ = false;
    }
  }
  complete_ = BuildURL() && complete_;
  // The object enters the registry at its head even when incomplete, so code walking the list can
  // meet it before its maker has checked complete().
  next_ = s_registry;
  s_registry = this;
}

HTTPObject::~HTTPObject() {
  if (cacheRefs_ > 0 && cacheEntry_) {
    DorvikDebug::Print(
        "HTTPObject::~HTTPObject() this=%lx id=%u cache %d has ref=%d - ReleaseCacheRef() was not "
        "called!\n",
        reinterpret_cast<unsigned long>(this), id_, CacheEntryId(), cacheRefs_);
    ReleaseCacheRef();
  }
  DV_FREE(scheme_);
  DV_FREE(host_);
  DV_FREE(path_);
  DV_FREE(url_);
  DV_FREE(statusVersion_);
  DV_FREE(statusReason_);
  DV_FREE(postData_);
  DV_FREE(receiveBuffer_);
  // Gives the buffer's bytes back to the budget; otherwise they would stay counted after the
  // object is gone.
  CountReceiveBuffer(0);
  // The walk follows the links themselves, starting with s_registry, so unlinking the newest
  // object needs no special case.
  for (HTTPObject** link = &s_registry; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

HTTPObject* HTTPObject::CreateHTTPObject(ZQ_Object* player, const char* scheme, const char* host,
                                         int port, const char* path, int method,
                                         const void* post_data, uint32_t post_length) {
  // The option is read at creation only; changing it later leaves existing objects on their
  // transport. Null means the object itself could not be allocated, while a missing text or body
  // shows in complete().
  if (!(g_globalOptions & kOptUseLibcurl))
    return new (std::nothrow) HTTPSocketObject(player, scheme, host, port, path, method, post_data, post_length);
  return new (std::nothrow) HTTPCurlObject(player, scheme, host, port, path, method, post_data, post_length);
}

HTTPObject* HTTPObject::CreateHTTPObject(ZQ_Object* player, const char* url, int method,
                                         const void* post_data, uint32_t post_length) {
  // The object starts with the path "/" so that a relative url has a folder to be joined to:
  // "a.swf" becomes "/a.swf".
  HTTPObject* object = CreateHTTPObject(player, nullptr, nullptr, 0, "/", method, post_data, post_length);
  if (!object) return nullptr;
  object->SetURL(url ? url : "", -1);
  return object;
}

void HTTPObject::DestroyHTTPObject(HTTPObject* object) {
  if (!object) return;
  // type_ is 0 after the base constructor, so an object whose type was never set ends in the
  // default branch and stays allocated and registered.
  switch (object->type_) {
    case kCurlObject:
    case kSocketObject:
      break;
    default:
      DorvikDebug::Print("HTTPObject::DestroyHTTPObject(%08lx id=%d) undefined type %d !!!\n",
                         reinterpret_cast<unsigned long>(object), object->id_, object->type_);
      return;
  }
  // A capture nobody completed must not stay "in progress" for good.
  if (object->Capturing()) object->HTTPObject::Close(false);
  delete object;
}

// Both the old and the new figure are passed on, and the new one is remembered, so repeated calls
// replace this object's share instead of adding to it.
void HTTPObject::CountReceiveBuffer(uint32_t capacity) {
  TransferBudget::Recount(budgeted_, capacity);
  budgeted_ = capacity;
}

// Replaces the whole word. A caller changing one bit must start from GlobalOptions(), or it clears
// the others, the transport choice included.
void HTTPObject::SetGlobalOptions(uint32_t bits) {
  g_globalOptions = bits;
  DorvikMem::SetMallocTrace((bits & kOptReportFailedAlloc) != 0);
}

// A transfer is never held without end: no value means "never".
void HTTPObject::SetStallTimeout(int seconds) { g_stallTimeout = seconds > 0 ? seconds : kDefaultStallTimeout; }
int HTTPObject::StallTimeout() { return g_stallTimeout; }

// One word serves the whole process, so it reflects the latest write and not any particular
// request.
int HTTPObject::NetworkRequestStatus() { return g_networkRequestStatus; }
void HTTPObject::SetNetworkRequestStatus(int status) { g_networkRequestStatus = status; }

bool HTTPObject::BuildURL() {
  const char* scheme = scheme_ ? scheme_ : "";
  const char* host = host_ ? host_ : "";
  const char* path = path_ ? path_ : "/";
  // The first pass only measures. Its count leaves out the terminator, hence the + 1 below.
  const int n = snprintf(nullptr, 0, "%s%s:%d%s", scheme, host, port_, path);
  if (n < 0) return false;
  char* url = static_cast<char*>(DV_MALLOC(static_cast<size_t>(n) + 1));
  if (!url) return false;
  snprintf(url, static_cast<size_t>(n) + 1, "%s%s:%d%s", scheme, host, port_, path);
  // The old text is freed only once the new one is written, so a failed rebuild leaves url_ as it
  // was.
  DV_FREE(url_);
  url_ = url;
  // Judged afresh at each rebuild, so a later clean URL makes the object valid again.
  urlValid_ = !HasControlBytes(url_);
  return true;
}

// Changes only the parts; the caller must run BuildURL afterwards to bring url_ in line, as SetURL
// does.
void HTTPObject::ParseURLPartial(const char* text) {
  if (!text) text = "";
  const char* sep = strstr(text, "://");
  if (!sep) {
    // A path on the current host. A relative one is taken from the folder
    // of the current path, as a browser would, so that it never runs into
    // the port number.
    if (text[0] == '/' || !path_) {
      SetText(&path_, *text ? text : "/");
    } else {
      const char* slash = strrchr(path_, '/');
      // Counts the characters up to and including the last slash: for "/a/b.swf" that is 3, so
      // "c.swf" gives "/a/c.swf". An empty text gives the folder itself, "/a/".
      const size_t folder = slash ? static_cast<size_t>(slash - path_) + 1 : 0;
      const size_t length = strlen(text);
      char* joined = static_cast<char*>(DV_MALLOC(folder + length + 2));
      if (joined) {
        size_t at = 0;
        // A current path without any slash has no folder, so one slash is supplied. The + 2 in the
        // allocation covers it and the terminator.
        if (folder == 0) joined[at++] = '/';
        memcpy(joined + at, path_, folder);
        memcpy(joined + at + folder, text, length + 1);
        DV_FREE(path_);
        path_ = joined;
      }
    }
    if (!scheme_) {
      DorvikDebug::Print("HTTPObject::ParseURLPartial(%s) id=%u missing schema\n", text, id_);
      SetText(&scheme_, "http://");
    }
    return;
  }
  // The + 3 keeps "://" in the stored scheme, which BuildURL relies on because it adds no
  // separator of its own.
  SetText(&scheme_, text, static_cast<size_t>(sep - text) + 3);
  const char* host = sep + 3;
  const char* slash = strchr(host, '/');
  const size_t host_length = slash ? static_cast<size_t>(slash - host) : strlen(host);
  SetText(&path_, slash ? slash : "/");
  // The port follows the last ':' after any user-info.
  const char* at = nullptr;
  // Looking past the last '@' keeps the colon of "user:pw@h:8080" from being read as the start of
  // the port.
  for (const char* p = host; p < host + host_length; ++p)
    if (*p == '@') at = p;
  const char* hostname = at ? at + 1 : host;
  const char* colon = static_cast<const char*>(
      memchr(hostname, ':', static_cast<size_t>(host + host_length - hostname)));
  if (colon) {
    // host_ keeps any user-info, so the example gives "user:pw@h" with port 8080.
    SetText(&host_, host, static_cast<size_t>(colon - host));
    long port = 0;
    for (const char* p = colon + 1; p < host + host_length && isdigit(static_cast<unsigned char>(*p));
         ++p) {
      port = port * 10 + (*p - '0');
      // Stopping here keeps a long run of digits from overflowing. A port above 65535 is stored as
      // 0, and so is an empty one, as in "h:".
      if (port > 65535) break;
    }
    port_ = port > 65535 ? 0 : static_cast<int>(port);
  } else {
    SetText(&host_, host, host_length);
    // The scheme is compared without regard to case; any scheme other than https gets port 80.
    port_ = strcasecmp(scheme_ ? scheme_ : "", "https://") == 0 ? 443 : 80;
  }
}

void HTTPObject::SetURL(const char* text, int length) {
  if (!text) text = "";
  // strnlen stops at a terminator before length, so a length larger than the text does no harm.
  const size_t n = length < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(length));
  // Copied before anything is freed, since text may be this object's own url_.
  char* copy = CopyText(text, n);
  // A path alone is on the current host: scheme, host and port stay.
  const bool absolute = copy && strstr(copy, "://");
  if (absolute) {
    DV_FREE(scheme_);
    DV_FREE(host_);
    scheme_ = host_ = nullptr;
  }
  // A relative path is taken from the folder of the current one.
  DV_FREE(url_);
  url_ = nullptr;
  ParseURLPartial(copy ? copy : "");
  DV_FREE(copy);
  BuildURL();
}

// Only url_ is changed. path_ keeps its blanks, so a later BuildURL brings them back and this has
// to be called again.
void HTTPObject::LaunderInvalidChars() {
  if (!url_) return;
  int blanks = 0;
  for (const char* p = url_; *p; ++p)
    if (*p == ' ') ++blanks;
  if (!blanks) return;
  const size_t length = strlen(url_);
  // Each blank grows from one byte to three, so two more are needed for each: "/a b c" goes from 6
  // to 10 characters. If the allocation fails, the blanks stay.
  char* clean = static_cast<char*>(DV_MALLOC(length + 2 * static_cast<size_t>(blanks) + 1));
  if (!clean) return;
  char* out = clean;
  for (const char* p = url_; *p; ++p) {
    if (*p == ' ') {
      memcpy(out, "%20", 3);
      out += 3;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  // Two buffers are needed because both masked texts are used in the same print call.
  char before[1024], after[1024];
  DorvikDebug::Print("HTTPObject::LaunderInvalidChars(%s) -> %s - removed %d violations! Bad bad bad!!!\n",
                     HTTPLogURL(url_, before, sizeof before), HTTPLogURL(clean, after, sizeof after),
                     blanks);
  DV_FREE(url_);
  url_ = clean;
}

// False means either a refused header or no memory. A repeated name is added again, not replaced.
bool HTTPObject::AddHeader(const char* name, const char* value) {
  if (!value) value = "";
  if (!IsToken(name) || !IsSafeValue(value)) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "HTTPObject::AddHeader(id=%u) dropped a header with a bad name or control "
                            "bytes\n",
                            id_);
    return false;
  }
  return outgoing_.Add(name, value);
}

// Takes one or more lines separated by CR, LF or both and returns how many were added. "A:
// 1\r\nbad\r\nB:2" gives 2, because a line without a colon is skipped.
int HTTPObject::AddHeaderLine(const char* text) {
  int added = 0;
  const char* p = text;
  while (p && *p) {
    while (*p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    const size_t line = strcspn(p, "\r\n");
    const char* colon = static_cast<const char*>(memchr(p, ':', line));
    if (colon) {
      const char* value = colon + 1;
      while (value < p + line && (*value == ' ' || *value == '\t')) ++value;
      char* name = CopyText(p, static_cast<size_t>(colon - p));
      char* val = CopyText(value, static_cast<size_t>(p + line - value));
      // A blank before the colon stays in the name, so AddHeader refuses that line. The call is
      // virtual, so a transport's own AddHeader sees these headers too.
      if (name && val && AddHeader(name, val)) ++added;
      DV_FREE(name);
      DV_FREE(val);
    }
    p += line;
  }
  return added;
}

// Resets the state and the cache and capture positions but opens no connection. Headers added
// earlier are kept, so they may be set before this call.
bool HTTPObject::Begin() {
  capturedChunks_ = 0;
  state_ = kStarted;
  cached_ = false;
  cacheReadOffset_ = 0;
  return true;
}

// The base holds no connection, so there is nothing to stop or to report as closed; a transport
// that has one must override both.
void HTTPObject::Cancel() {}
bool HTTPObject::IsClosed() { return false; }
