// The extra headers a LoadVars or XML send adds to its request: the content
// type and the object's custom headers, as one header block (the content
// type, then "\r\n" name ": " value for each other header).
#ifndef PLAYER_CORE_REQUEST_HEADERS_H_
#define PLAYER_CORE_REQUEST_HEADERS_H_

#include "player/runtime/allocator.h"

class AsObject;
class CorePlayer;
struct AsValue;

class RequestHeaderList {
 public:
  explicit RequestHeaderList(Allocator* allocator) : allocator_(allocator) {}
  ~RequestHeaderList();
  RequestHeaderList(const RequestHeaderList&) = delete;
  RequestHeaderList& operator=(const RequestHeaderList&) = delete;

  // A header of the same name (ignoring case) gets the value; another name
  // goes in front. False without memory (nothing changes).
  bool Put(const char* name, const char* value);
  // The block: content type, which a "Content-type" header replaces, then
  // the other headers, the most recently added first. A new text, or null
  // without memory.
  char* Build(const char* content_type) const;

 private:
  struct Header {
    Header* next;
    char* name;
    char* value;
  };
  Header* head_ = nullptr;
  Allocator* allocator_;
};

// Text that cannot add lines to a header block: no character below 32 and
// no 127.
bool IsPlainHeaderText(const char* text);

// The header block of a content type (null or empty keeps
// "application/x-www-form-urlencoded") and an array of name, value, name,
// value... (null for none); a new text of the allocator, or null.
char* BuildRequestHeaders(CorePlayer* player, Allocator* allocator, const char* content_type,
                          AsObject* headers);
// One name and value of the custom headers into the list, when the name is
// a header a script may set and the value is plain non-empty text.
void AddHeaderPair(CorePlayer* player, Allocator* allocator, RequestHeaderList* list,
                   const AsValue* name, const AsValue* value);

#endif  // PLAYER_CORE_REQUEST_HEADERS_H_
