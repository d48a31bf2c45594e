// Policy documents: reading one with the XML tokenizer (unknown elements
// skipped by a depth count, never by recursion), the entries it accepts
// with their ports, the site-control and header meta-policies, and the
// match of a requesting host against the entries.
#include "player/core/net/policy_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "player/core/net/policy_file_manager.h"
#include "player/core/net/security_request.h"
#include "player/data/xml_tokenizer.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"

namespace {

// Element names are compared with strcmp, so case counts: a root written in other letters refuses
// the file, while a misspelt element below the root is treated as an unknown one and skipped.
constexpr const char kRoot[] = "cross-domain-policy";
constexpr const char kEntry[] = "allow-access-from";
constexpr const char kSiteControl[] = "site-control";
constexpr int32_t kMaxPort = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A first text token that is only a byte-order mark and whitespace.
bool IsMarkOnly(const char* text) {
  // Read as unsigned bytes, because a plain char may be signed and would then not equal 0xEF or
  // 0xFE. The && chains stop at the terminator, so a text of one or two bytes is not read past its
  // end.
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    p += 3;
  } else if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)) {
    p += 2;
  } else {
    return false;
  }
  while (*p && IsXmlWhite(static_cast<char>(*p))) ++p;
  return *p == 0;
}

// A decimal number that saturates past the port range; false without a
// digit.
bool ReadPort(const char** cursor, int32_t* value) {
  const char* p = *cursor;
  // On failure neither *cursor nor *value is touched.
  if (!IsDigit(*p)) return false;
  int32_t n = 0;
  for (; IsDigit(*p); ++p) {
    // Once n passes 65535 it stops growing, but the remaining digits are still consumed:
    // "99999999" stops at 99999. The largest possible n is 655359, so int32_t cannot overflow, and
    // the caller's range test still sees a number above kMaxPort.
    if (n <= kMaxPort) n = n * 10 + (*p - '0');
  }
  *value = n;
  *cursor = p;
  return true;
}

void FreeRanges(PortRange* range) {
  // The next pointer is read before its node is deleted.
  while (range) {
    PortRange* next = range->next;
    delete range;
    range = next;
  }
}

// The to-ports list for a file on its own port; null (with *ok false) when
// the text is malformed or nothing was left, with *no_memory true when an
// allocation failed.
PortRange* ReadPorts(const char* text, int32_t own_port, bool* ok, bool* no_memory) {
  *ok = false;
  *no_memory = false;
  // A missing attribute is reported like malformed text, with *no_memory false, so AcceptEntry
  // skips the entry instead of refusing the whole file.
  if (!text) return nullptr;
  // The star must be the whole text. Inside a list, as in "80,*", it fails as an item without a
  // digit.
  if (std::strcmp(text, "*") == 0) {
    auto* all = new (std::nothrow) PortRange{true, 0, 0, nullptr};
    *ok = all != nullptr;
    *no_memory = !all;
    return all;
  }
  PortRange* head = nullptr;
  PortRange** tail = &head;
  const char* p = text;
  for (;;) {
    int32_t first = 0;
    // Each item must start with a digit, so "", "80," and "80, 81" are all malformed, and the
    // ranges gathered so far are freed with the rest.
    if (!ReadPort(&p, &first)) {
      FreeRanges(head);
      return nullptr;
    }
    int32_t last = first;
    if (*p == '-') {
      ++p;
      if (!ReadPort(&p, &last)) {
        FreeRanges(head);
        return nullptr;
      }
    }
    if (*p != ',' && *p != '\0') {
      FreeRanges(head);
      return nullptr;
    }
    // A file served from port 1024 or above may not speak for the ports below. A range that
    // straddles the line is trimmed: with own_port 5000, "80-2000" becomes 1024-2000. A range
    // wholly below it is left as it is and dropped by the test that follows.
    if (own_port >= 1024 && first <= 1023 && last > 1023) first = 1024;
    auto allowed = [own_port](int32_t port) {
      return port >= 1 && port <= kMaxPort && (port >= 1024 || own_port < 1024);
    };
    // An item that is well formed but out of range or reversed is dropped without spoiling the
    // others: "0,2000-1000,8080" leaves just 8080. If every item is dropped, head stays null and
    // the list counts as unreadable.
    if (allowed(first) && allowed(last) && last >= first) {
      auto* range = new (std::nothrow) PortRange{false, first, last, nullptr};
      if (!range) {
        FreeRanges(head);
        *no_memory = true;
        return nullptr;
      }
      *tail = range;
      // Holding the address of the last link keeps the ranges in document order and lets the first
      // one set head without a special case.
      tail = &range->next;
    }
    if (*p == '\0') break;
    ++p;
  }
  *ok = head != nullptr;
  return head;
}

bool RangesHold(const PortRange* range, int32_t port) {
  for (; range; range = range->next) {
    // Both ends are included. A "*" range has zero bounds and matches through its flag alone.
    if (range->all || (port >= range->first && port <= range->last)) return true;
  }
  return false;
}

bool EndsWithNoCase(const char* text, size_t length, const char* tail, size_t tail_length) {
  // The length test has to come first: it keeps text + length - tail_length from pointing before
  // the text.
  return length >= tail_length && StrICmp(text + length - tail_length, tail) == 0;
}

}  // namespace

// ---- Text routines ----

char* CopyPolicyText(const char* text) {
  // Null comes back both for null input and for a failed allocation; callers that must tell them
  // apart test the input first. The copy belongs to the caller, who frees it with delete[].
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

bool IsHostName(const char* text) {
  if (!text || !text[0] || text[0] == '.') return false;
  bool letter = false;
  const char* p = text;
  for (; *p; ++p) {
    if (*p == '.' && p[1] == '.') return false;
    if (IsLetter(*p) || *p == '-') letter = true;
  }
  // The text is not empty here, so p[-1] is its last character. A closing dot is refused just as a
  // leading or doubled one is.
  return p[-1] != '.' && letter;
}

bool IsDottedIPv4(const char* text) {
  if (!text) return false;
  int groups = 0;
  int digits = 0;
  int32_t value = 0;
  for (const char* p = text;; ++p) {
    if (IsDigit(*p)) {
      value = value * 10 + (*p - '0');
      if (++digits > 3) return false;
    } else if (*p == '.' || *p == '\0') {
      if (digits == 0 || value > 255) return false;
      ++groups;
      digits = 0;
      value = 0;
      if (*p == '\0') break;
    }
  }
  return groups == 4;
}

bool IsXMLContentType(const char* type) {
  if (!type) return false;
  // The two application types must match whole, while anything under "text/" passes whatever
  // subtype or parameters follow.
  return StrICmp(type, "application/xml") == 0 || StrICmp(type, "application/xhtml+xml") == 0 ||
         StrNICmp(type, "text/", 5) == 0;
}

namespace {

// Where the default port (":80" of http, ":443" of https) that ends a URL's
// host begins, in *at, and its length; 0 when the URL has none.
size_t DefaultPortSpan(const char* url, size_t* at) {
  const char* port = nullptr;
  size_t scheme = 0;
  if (StrNICmp(url, "http://", 7) == 0) {
    port = ":80";
    scheme = 7;
  } else if (StrNICmp(url, "https://", 8) == 0) {
    port = ":443";
    scheme = 8;
  }
  // Any other scheme is treated as having no default port.
  if (!port) return 0;
  const char* host_end = url + scheme;
  while (*host_end && *host_end != ':' && *host_end != '/' && *host_end != '?' &&
         *host_end != '#') {
    ++host_end;
  }
  const size_t n = std::strlen(port);
  const char after = host_end[0] == ':' ? host_end[n] : 'x';
  if (std::strncmp(host_end, port, n) != 0 ||
      !(after == '\0' || after == '/' || after == '?' || after == '#')) {
    // *at is left as the caller set it. Governs depends on this, having preset it to the full
    // length of the URL.
    return 0;
  }
  *at = static_cast<size_t>(host_end - url);
  return n;
}

}  // namespace

char* StripDefaultPort(const char* url) {
  if (!url) return nullptr;
  size_t at = 0;
  const size_t cut = DefaultPortSpan(url, &at);
  // Even with nothing to cut the result is a new array, so the caller can delete[] it in every
  // case. Null means null input or no memory.
  if (!cut) return CopyPolicyText(url);
  const size_t rest = std::strlen(url + at + cut);
  char* out = new (std::nothrow) char[at + rest + 1];
  if (!out) return nullptr;
  std::memcpy(out, url, at);
  std::memcpy(out + at, url + at + cut, rest + 1);
  return out;
}

char* DefaultPolicyURL(const char* url, int kind) {
  if (!url) return nullptr;
  // Kind 2 keeps the URL as it is. Kinds 1 and 3 keep nothing but the host, dropping scheme, port
  // and path. Other kinds, such as the 0 that SetURL passes, keep everything up to the path.
  if (kind == 2) return CopyPolicyText(url);
  if (kind == 1 || kind == 3) {
    const char* host = nullptr;
    int32_t host_length = 0;
    int32_t port = 0;
    const char* scheme_end = std::strstr(url, "://");
    if (!ParseSocketURL(url, &host, &host_length, &port)) {
      // Not a socket URL: the host of any "scheme://host" text.
      if (!scheme_end) return nullptr;
      host = scheme_end + 3;
      host_length = 0;
      while (host[host_length] && host[host_length] != '/' && host[host_length] != ':') {
        ++host_length;
      }
    }
    char* out = new (std::nothrow) char[host_length + 40];
    if (!out) return nullptr;
    if (kind == 1) {
      std::snprintf(out, host_length + 40, "xmlsocket://%.*s:843", host_length, host);
    } else {
      std::snprintf(out, host_length + 40, "http://%.*s/crossdomain.xml", host_length, host);
    }
    return out;
  }
  const char* slashes = std::strstr(url, "//");
  if (!slashes) return CopyPolicyText(url);
  const char* end = slashes[2] ? std::strchr(slashes + 3, '/') : nullptr;
  const size_t head = end ? static_cast<size_t>(end - url) : std::strlen(url);
  static constexpr char kTail[] = "/crossdomain.xml";
  char* out = new (std::nothrow) char[head + sizeof kTail];
  if (!out) return nullptr;
  std::memcpy(out, url, head);
  std::memcpy(out + head, kTail, sizeof kTail);
  return out;
}

char* PolicyDirectory(const char* url) {
  if (!url) return nullptr;
  const size_t length = std::strlen(url);
  // One byte more than a plain copy needs, for the slash added when the URL has no path.
  char* text = new (std::nothrow) char[length + 2];
  if (!text) return nullptr;
  // Escaped dots and slashes count as what they stand for.
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (url[i] == '%' && i + 2 < length && url[i + 1] == '2' &&
        (url[i + 2] == 'e' || url[i + 2] == 'E' || url[i + 2] == 'f' || url[i + 2] == 'F')) {
      text[n++] = (url[i + 2] == 'e' || url[i + 2] == 'E') ? '.' : '/';
      i += 2;
    } else {
      text[n++] = url[i];
    }
  }
  text[n] = '\0';
  const char* slashes = std::strstr(text, "//");
  const char* from = slashes ? slashes + 2 : text;
  const char* stop = from;
  while (*stop && *stop != '?' && *stop != '#') ++stop;
  const char* last_slash = nullptr;
  // The search runs from after "//" up to the query or fragment, so neither the scheme's slashes
  // nor one in "?x=/y" can be taken for the end of the folder.
  for (const char* p = from; p < stop; ++p) {
    if (*p == '/') last_slash = p;
  }
  if (last_slash) {
    text[last_slash - text + 1] = '\0';
  } else {
    const size_t at = static_cast<size_t>(stop - text);
    text[at] = '/';
    text[at + 1] = '\0';
  }
  return text;
}

// ---- The file ----

PolicyFile* PolicyFile::MakeHttp(PolicyFileManager* manager, SecurityDomain* domain,
                                 const char* url, bool explicit_file) {
  if (!domain || !url) return nullptr;
  auto* file = new (std::nothrow) PolicyFile();
  if (!file) return nullptr;
  file->manager = manager;
  file->domain = domain;
  // The reference is taken as soon as domain is stored, so that Destroy, which releases it,
  // balances on every failure path below.
  domain->AddRef();
  file->explicit_file = explicit_file;
  file->requested_url = CopyPolicyText(url);
  // The domain must be in place before SetURL runs, because SetURL may register this file as the
  // domain's master policy.
  if (!file->requested_url || !file->SetURL(url)) {
    Destroy(file);
    return nullptr;
  }
  // Keeps whether the URL first asked for was the master one; a later SetURL can change master but
  // not this.
  file->was_master = file->master;
  return file;
}

PolicyFile* PolicyFile::MakeSocket(PolicyFileManager* manager, SecurityDomain* domain,
                                   const char* host, const IPAddress& address, int32_t port,
                                   bool explicit_file) {
  if (!domain || !host) return nullptr;
  auto* file = new (std::nothrow) PolicyFile();
  if (!file) return nullptr;
  file->manager = manager;
  file->domain = domain;
  domain->AddRef();
  file->socket = true;
  file->explicit_file = explicit_file;
  file->timeout = !explicit_file;
  file->port = port;
  // For a socket file the port alone decides this, and the file is not entered as
  // domain->master_policy; that link is set by SetURL.
  file->master = port == 843;
  file->address = address;
  file->address.port = port;
  const size_t length = std::strlen(host);
  file->host = CopyPolicyText(host);
  file->requested_url = new (std::nothrow) char[length + 24];
  file->location = new (std::nothrow) char[length + 16];
  if (!file->host || !file->requested_url || !file->location) {
    Destroy(file);
    return nullptr;
  }
  std::snprintf(file->requested_url, length + 24, "xmlsocket://%s:%d", host, static_cast<int>(port));
  // The location leaves out the port, so Governs accepts URLs for this host on any port; which
  // ports are granted is settled later by the entries in Allows.
  std::snprintf(file->location, length + 16, "xmlsocket://%s", host);
  file->final_url = CopyPolicyText(file->requested_url);
  if (!file->final_url) {
    Destroy(file);
    return nullptr;
  }
  return file;
}

// Frees just the texts and entries. The references to domain and asker and the queued requests are
// given up in Destroy, so a file has to be ended through Destroy and not by a bare delete.
PolicyFile::~PolicyFile() {
  FreeEntries();
  delete[] location;
  delete[] requested_url;
  delete[] final_url;
  delete[] content_type;
  delete[] host;
}

void PolicyFile::Destroy(PolicyFile* file) {
  if (!file) return;
  while (SecurityRequest* request = file->TakePendingRequest()) SecurityRequest::Destroy(request);
  if (file->domain) {
    // The domain's link back to its master file is cleared while this file still holds its
    // reference, since the domain may not outlive the release.
    if (file->domain->master_policy == file) file->domain->master_policy = nullptr;
    SecurityDomain::Release(file->domain);
    file->domain = nullptr;
  }
  SecurityDomain::Release(file->asker);
  file->asker = nullptr;
  delete file;
}

void PolicyFile::SetAsker(SecurityContext* context) {
  // The first asker stays for the life of the file. If GetDomainForm yields nothing, asker remains
  // null and a later call may still set it.
  if (asker || !context) return;
  asker = context->GetDomainForm(true);
  if (asker) asker->AddRef();
}

void PolicyFile::FreeEntries() {
  while (PolicyEntry* entry = entries) {
    // The head moves on before the entry is deleted, and the list ends up empty, so this can be
    // called repeatedly: Parse uses it before reading and after a failure, the destructor once
    // more.
    entries = entry->next;
    FreeRanges(entry->ports);
    delete[] entry->domain;
    delete entry;
  }
}

bool PolicyFile::SetURL(const char* url) {
  char* directory = PolicyDirectory(url);
  char* master_url = DefaultPolicyURL(url, 0);
  // Both texts are made before any member changes, so a failure leaves the file with its old
  // location and master state.
  if (!directory || !master_url) {
    delete[] directory;
    delete[] master_url;
    return false;
  }
  master = std::strcmp(master_url, url) == 0;
  delete[] master_url;
  if (domain) {
    if (master) {
      domain->master_policy = this;
    } else if (domain->master_policy == this) {
      domain->master_policy = nullptr;
    }
  }
  DV_ASSERT(directory[std::strlen(directory) - 1] == '/');
  delete[] location;
  location = directory;
  return true;
}

int PolicyFile::Kind() const {
  if (socket) return kKindSocket;
  // Once final_url is set it decides the kind, so a file is judged by where it ended up and not by
  // where it was asked for.
  const char* url = final_url ? final_url : requested_url;
  if (!url) return kKindOther;
  if (StrNICmp(url, "http:", 5) == 0) return kKindHttp;
  if (StrNICmp(url, "https:", 6) == 0) return kKindHttps;
  if (StrNICmp(url, "ftp:", 4) == 0) return kKindFtp;
  return kKindOther;
}

void PolicyFile::AddPendingRequest(SecurityRequest* request) {
  // The link lives in the request itself, so a request can stand in only one file's queue at a
  // time.
  request->next_waiting = nullptr;
  if (pending_tail) {
    pending_tail->next_waiting = request;
  } else {
    pending_head = request;
  }
  pending_tail = request;
}

SecurityRequest* PolicyFile::TakePendingRequest() {
  SecurityRequest* request = pending_head;
  if (!request) return nullptr;
  pending_head = request->next();
  // The tail must be cleared along with the head, or the next AddPendingRequest would link onto a
  // request already handed out.
  if (!pending_head) pending_tail = nullptr;
  request->next_waiting = nullptr;
  return request;
}

void PolicyFile::AddWaiter(PolicyFile* file) {
  // Files queue in order of arrival through a link of their own. Neither this method nor Destroy
  // takes ownership of the waiting files.
  file->next_waiter = nullptr;
  if (waiters_tail) {
    waiters_tail->next_waiter = file;
  } else {
    waiters_head = file;
  }
  waiters_tail = file;
}

bool PolicyFile::Governs(const char* url) const {
  if (!url) return false;
  // Made with its location (MakeHttp, MakeSocket), and a new one replaces
  // it only once made.
  DV_ASSERT(location);
  // The URL is read as without its default port, and not copied for it:
  // the answer cannot fail for want of memory.
  const size_t full = std::strlen(url);
  // With no default port this stays at the full length, so begins() compares in one piece.
  size_t at = full;
  const size_t cut = DefaultPortSpan(url, &at);
  const size_t url_length = full - cut;
  const size_t length = std::strlen(location);
  // Whether the URL so read begins with location's first n characters. A
  // location is never shorter than "x://h", so n is never 0, and a URL that
  // long has some characters before any port: head is never 0 either.
  auto begins = [&](size_t n) {
    DV_ASSERT(n > 0);
    if (n > url_length) return false;
    const size_t head = n < at ? n : at;
    if (StrNICmp(url, location, head) != 0) return false;
    return n == head || StrNICmp(url + at + cut, location + head, n - head) == 0;
  };
  // A folder's own name without its closing slash (an HTTP file's location
  // is a folder, ended with one: SetURL); a socket location names a host,
  // which the next character must end.
  bool governs =
      begins(length) || (!socket && url_length + 1 == length && begins(length - 1));
  if (governs && socket) {
    // "xmlsocket://" URLs have no default port to leave out.
    DV_ASSERT(cut == 0);
    governs = url[length] == ':' || url[length] == '/';
  }
  return governs;
}

void PolicyFile::ApplySiteControl(const char* value) {
  // Only a master file may set its domain's meta-policy; in any other file the element is read
  // without effect.
  if (!master || !value || !domain) return;
  const int kind = Kind();
  uint8_t meta = kMetaUnknown;
  if (std::strcmp(value, "all") == 0) {
    meta = kMetaAll;
  } else if (std::strcmp(value, "by-content-type") == 0) {
    // A value that does not fit the file's kind leaves meta unknown and is ignored, just like a
    // misspelt one.
    if (kind == kKindHttp || kind == kKindHttps) meta = kMetaByContentType;
  } else if (std::strcmp(value, "by-ftp-filename") == 0) {
    if (kind == kKindFtp) meta = kMetaByFtpFilename;
  } else if (std::strcmp(value, "master-only") == 0) {
    meta = kMetaMasterOnly;
  } else if (std::strcmp(value, "none") == 0) {
    meta = kMetaNone;
  }
  if (meta == kMetaUnknown) return;
  // Socket and HTTP policies of one domain are kept apart, so a socket file's value does not touch
  // the one for HTTP files.
  uint8_t* value_slot = socket ? &domain->socket_meta_policy : &domain->http_meta_policy;
  uint8_t* source_slot = socket ? &domain->socket_meta_source : &domain->http_meta_source;
  // The first value stands: a document overrides neither an earlier document nor a header.
  if (*value_slot != kMetaUnknown) return;
  *value_slot = meta;
  *source_slot = kMetaFromDocument;
}

bool PolicyFile::AcceptEntry(const char* domain_text, const char* secure, const char* ports,
                             PolicyEntry*** tail) {
  // True means "go on reading", also for an entry that was skipped; false is kept for lack of
  // memory and makes Parse refuse the file.
  if (!domain_text) return true;
  const int kind = Kind();
  // The attribute counts only for sockets and https files; elsewhere it is ignored, even when its
  // value is malformed.
  const char* s = (socket || kind == kKindHttps) ? secure : nullptr;
  bool insecure_allowed;
  if (!s || std::strcmp(s, "default") == 0) {
    // By default an https file admits only secure requesters, while sockets and the other kinds
    // admit insecure ones too.
    insecure_allowed = kind != kKindHttps;
  } else if (StrICmp(s, "true") == 0) {
    insecure_allowed = false;
  } else if (StrICmp(s, "false") == 0) {
    insecure_allowed = true;
  } else {
    return true;
  }
  PortRange* ranges = nullptr;
  if (socket) {
    bool ok = false;
    bool no_memory = false;
    ranges = ReadPorts(ports, port, &ok, &no_memory);
    // Ports that could not be read are an entry skipped; no memory for them
    // is the whole file refused.
    if (!ok) return !no_memory;
  }
  const bool wildcard = domain_text[0] == '*' && domain_text[1] == '.';
  // Accepted are "*", a host name, "*." before a host name, and a dotted address. "*.0.0.1" is
  // skipped, because its tail has no letter and so is no host name.
  if (!(std::strcmp(domain_text, "*") == 0 || (wildcard && IsHostName(domain_text + 2)) ||
        IsHostName(domain_text) || IsDottedIPv4(domain_text))) {
    // No entry has taken the ranges yet, so they are freed here.
    FreeRanges(ranges);
    return true;
  }
  auto* entry = new (std::nothrow) PolicyEntry{ranges, CopyPolicyText(domain_text),
                                               insecure_allowed, nullptr};
  if (!entry || !entry->domain) {
    if (entry) delete entry;
    FreeRanges(ranges);
    return false;
  }
  **tail = entry;
  *tail = &entry->next;
  return true;
}

bool PolicyFile::Parse(const char* text, Allocator* allocator) {
  // Entries of an earlier reading go first, so a failed parse leaves the file granting nothing.
  FreeEntries();
  if (!text || !allocator) return false;
  XmlTokenizer tokenizer(allocator);
  tokenizer.SetInput(text, 6, false, true, true);
  XmlToken token;
  token.Init(allocator);
  PolicyEntry** tail = &entries;
  bool valid = true;
  bool first = true;
  bool root_open = false;
  bool root_closed = false;
  bool in_entry = false;
  bool site_control = false;
  // Depth inside an unknown element being skipped, and its name's token.
  int32_t skip_depth = 0;
  char* skipped_name = nullptr;
  int32_t read = XmlTokenizer::kTokenRead;
  while (valid) {
    read = tokenizer.NextToken(nullptr, &token);
    if (read != XmlTokenizer::kTokenRead) break;
    const bool was_first = first;
    first = false;
    // A tag read without one of its attributes (no memory) would be judged
    // by part of it: the file is refused instead.
    if (token.lost_attribute) {
      valid = false;
      break;
    }
    const int32_t kind = token.kind;
    if (kind == XmlToken::kComment) continue;
    // Inside an unknown element only depth matters: <a><b></b></a> counts 1, 2, 1, 0, and just the
    // last closing name is compared with skipped_name. A declaration or doctype refuses the file
    // even here.
    if (skip_depth > 0) {
      if (kind == XmlToken::kXmlDeclaration || kind == XmlToken::kDoctype) {
        valid = false;
      } else if (kind == XmlToken::kTag && token.text[0] == '/') {
        if (--skip_depth == 0) valid = std::strcmp(token.text + 1, skipped_name) == 0;
      } else if (kind == XmlToken::kTag && !token.empty) {
        ++skip_depth;
      }
      continue;
    }
    if (kind == XmlToken::kText && was_first && IsMarkOnly(token.text)) continue;
    if (kind == XmlToken::kXmlDeclaration || kind == XmlToken::kDoctype) {
      // Declarations are accepted only ahead of the root element.
      valid = !root_open && !root_closed;
      continue;
    }
    // Comments were passed over above, so stray text between tags, or any further token once the
    // root is closed, refuses the file.
    if (kind != XmlToken::kTag || root_closed) {
      valid = false;
      continue;
    }
    const char* name = token.text;
    if (!root_open) {
      valid = std::strcmp(name, kRoot) == 0;
      if (valid) {
        // An empty root tag opens and closes at once, which makes a valid file that grants
        // nothing.
        root_open = !token.empty;
        root_closed = token.empty != 0;
      }
      continue;
    }
    if (name[0] == '/') {
      if (std::strcmp(name + 1, kRoot) == 0 && !in_entry) {
        root_open = false;
        root_closed = true;
      } else if (std::strcmp(name + 1, kEntry) == 0 && in_entry) {
        in_entry = false;
      } else {
        valid = false;
      }
    } else if (std::strcmp(name, kRoot) == 0) {
      valid = false;
    } else if (std::strcmp(name, kSiteControl) == 0) {
      // The element may appear once, must be self-closing and must stand directly under the root.
      if (site_control || !token.empty || in_entry) {
        valid = false;
      } else {
        site_control = true;
        ApplySiteControl(token.GetAttribute("permitted-cross-domain-policies"));
      }
    } else if (std::strcmp(name, kEntry) == 0) {
      if (in_entry) {
        valid = false;
      } else {
        valid = AcceptEntry(token.GetAttribute("domain"), token.GetAttribute("secure"),
                            token.GetAttribute("to-ports"), &tail);
        // An entry written with a separate closing tag stays open until that tag; another entry,
        // site-control or the root's end before it refuses the file. Unknown elements inside it
        // are skipped.
        in_entry = !token.empty;
      }
    } else if (!token.empty) {
      delete[] skipped_name;
      // The name is copied because the token is filled again by the next read. An unknown tag that
      // is empty needs no skipping and is passed over.
      skipped_name = CopyPolicyText(name);
      valid = skipped_name != nullptr;
      skip_depth = 1;
    }
  }
  token.Clear();
  delete[] skipped_name;
  // Reaching the end of the text is not enough: a document cut off inside the root, an entry or a
  // skipped element fails here, and so does one with no tag at all.
  valid = valid && read == XmlTokenizer::kEnd && root_closed && !in_entry && skip_depth == 0;
  if (!valid) FreeEntries();
  return valid;
}

bool PolicyFile::LooksLikePolicy(const char* text, Allocator* allocator) {
  if (!text || !allocator) return false;
  XmlTokenizer tokenizer(allocator);
  tokenizer.SetInput(text, 6, false, true, true);
  XmlToken token;
  token.Init(allocator);
  // Text that runs out before any tag or stray text still counts as looking like a policy. Nothing
  // after the first tag is read, so true does not mean that Parse would accept the text.
  bool looks = true;
  bool first = true;
  while (tokenizer.NextToken(nullptr, &token) == XmlTokenizer::kTokenRead) {
    if (token.kind == XmlToken::kTag) {
      looks = std::strcmp(token.text, kRoot) == 0;
      break;
    }
    if (token.kind == XmlToken::kText && !(first && IsMarkOnly(token.text))) {
      looks = false;
      break;
    }
    first = false;
  }
  token.Clear();
  return looks;
}

bool PolicyFile::Allows(const char* requester, bool insecure_requester, int32_t request_port) const {
  if (!requester) return false;
  // Port 0 means the request names no port, and the port rules are skipped. With a port, only a
  // socket file can answer.
  if (request_port) {
    if (!socket) return false;
    // ReadPorts drops low ports from lists, but a "*" list has no bounds to trim: a file on port
    // 5000 with "*" would otherwise grant port 80.
    if (port >= 1024 && request_port <= 1023) return false;
  }
  const size_t length = std::strlen(requester);
  const bool any_requester = std::strcmp(requester, "*") == 0;
  for (const PolicyEntry* e = entries; e; e = e->next) {
    // An entry that does not fit is passed over, not taken as a refusal; a later one may still
    // grant the request.
    if (insecure_requester && !e->insecure_allowed) continue;
    if (request_port && !RangesHold(e->ports, request_port)) continue;
    const char* d = e->domain;
    if (std::strcmp(d, "*") == 0) return true;
    // A requester given as "*" stands for everyone, so only a "*" entry can satisfy it.
    if (any_requester) continue;
    if (d[0] == '*' && d[1] == '.') {
      const char* name = d + 2;
      const size_t name_length = std::strlen(name);
      if (StrICmp(requester, name) == 0) return true;
      // The character before the tail must be a dot. For "*.b.c", "a.b.c" has one at index 1 and
      // passes, while "ab.c" has 'a' at index 0 and does not. The bare "b.c" was already accepted
      // above.
      if (length > name_length && EndsWithNoCase(requester, length, name, name_length) &&
          requester[length - name_length - 1] == '.') {
        return true;
      }
    } else if (StrICmp(d, requester) == 0) {
      return true;
    }
  }
  return false;
}

void ParseMetaPolicyHeader(PolicyFile* file, const char* value, bool* ignore_response) {
  if (!value) return;
  uint8_t strongest = kMetaUnknown;
  const char* p = value;
  while (*p) {
    while (*p == ',' || *p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p && *p != ',' && *p != ' ' && *p != '\t') ++p;
    const size_t n = static_cast<size_t>(p - start);
    auto is = [start, n](const char* word) {
      // Comparing lengths as well keeps "none" from matching the start of "none-this-response".
      return std::strlen(word) == n && StrNICmp(start, word, n) == 0;
    };
    uint8_t meta = kMetaUnknown;
    // Separators at the end of the value give an empty word; the loop then stops at the
    // terminator.
    if (n == 0) continue;
    if (is("none-this-response")) {
      // The flag is only ever set to true here, so the caller has to start it at false. This word
      // leaves the domain's stored policy alone.
      if (ignore_response) *ignore_response = true;
    } else if (is("all")) {
      meta = kMetaAll;
    } else if (is("by-content-type")) {
      meta = kMetaByContentType;
    } else if (is("master-only")) {
      meta = kMetaMasterOnly;
    } else if (is("none")) {
      meta = kMetaNone;
    }
    // Of several words the one with the largest constant wins, so the order of the constants
    // matters. Unknown words stay at kMetaUnknown and change nothing.
    if (meta > strongest) strongest = meta;
  }
  SecurityDomain* domain = file ? file->domain : nullptr;
  // This comes after the loop, so *ignore_response is filled in even when there is no file or
  // domain to store a policy for.
  if (strongest == kMetaUnknown || !domain) return;
  // A header never loosens what a header set before.
  if (domain->http_meta_source == kMetaFromHeader && strongest < domain->http_meta_policy) return;
  // A value that came from a document is replaced whatever its strength; once stored as a
  // header's, it can no longer be changed by ApplySiteControl.
  domain->http_meta_policy = strongest;
  domain->http_meta_source = kMetaFromHeader;
}
