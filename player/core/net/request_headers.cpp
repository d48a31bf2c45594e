// Header blocks of data requests. Names are checked by the player (no
// reserved header, no separator characters); values must be plain text, so
// that no value can end its line and start a header of its own.
#include "player/core/net/request_headers.h"

#include <cstring>

#include "player/core/core_player.h"
#include "player/core/native_args.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"

namespace {

constexpr const char kDefaultContentType[] = "application/x-www-form-urlencoded";

}  // namespace

RequestHeaderList::~RequestHeaderList() {
  while (Header* h = head_) {
    // The head moves on first, since next cannot be read once the header is freed.
    head_ = h->next;
    allocator_->Free(h->name);
    allocator_->Free(h->value);
    allocator_->Free(h);
  }
}

// The value is copied before the list is touched, so a failed copy leaves an existing header with
// its old value. A replaced header keeps its place and the spelling of its first name.
bool RequestHeaderList::Put(const char* name, const char* value) {
  char* value_copy = StrDupAlloc(allocator_, value);
  if (!value_copy) return false;
  for (Header* h = head_; h; h = h->next) {
    if (StrICmp(h->name, name) == 0) {
      allocator_->Free(h->value);
      h->value = value_copy;
      return true;
    }
  }
  auto* header = static_cast<Header*>(allocator_->Alloc(sizeof(Header)));
  char* name_copy = header ? StrDupAlloc(allocator_, name) : nullptr;
  if (!name_copy) {
    if (header) allocator_->Free(header);
    allocator_->Free(value_copy);
    return false;
  }
  *header = Header{head_, name_copy, value_copy};
  head_ = header;
  return true;
}

// With "X-A" set to "1", then "X-B" to "2", and content type "text/xml", the block is
// "text/xml\r\nX-B: 2\r\nX-A: 1". No line break follows the last header.
char* RequestHeaderList::Build(const char* content_type) const {
  StringBuffer lines(allocator_, 5);
  for (const Header* h = head_; h; h = h->next) {
    if (StrICmp(h->name, "Content-type") == 0) {
      // Only the pointer is borrowed here; the list still owns the value, and the block below
      // copies it.
      content_type = h->value;
      continue;
    }
    lines.Append("\r\n");
    lines.Append(h->name);
    lines.Append(": ");
    lines.Append(h->value);
  }
  StringBuffer block(allocator_, content_type, 5);
  block.Append(lines.c_str());
  // A block cut short by a failed append would send other headers.
  if (block.length() != strlen(content_type) + lines.length()) return nullptr;
  return block.CopyText();
}

// The bytes are compared unsigned, so those from 128 up, as in UTF-8 letters, pass instead of
// counting as negative and below 32. A tab is refused like a line break.
bool IsPlainHeaderText(const char* text) {
  for (const char* p = text; *p; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c < 32 || c == 127) return false;
  }
  return true;
}

// A pair that fails a test is dropped silently and the request goes on without it. The result of
// Put is not passed on either, so a pair lost for want of memory looks the same to the caller.
void AddHeaderPair(CorePlayer* player, Allocator* /*allocator*/, RequestHeaderList* list,
                   const AsValue* name, const AsValue* value) {
  ScopedText name_text(player, player->ValueToString(name));
  ScopedText value_text(player, player->ValueToString(value));
  if (!name_text.get() || !value_text.get() || !*value_text.get()) return;
  if (!player->IsAllowedRequestHeader(name_text.get())) return;
  if (!IsPlainHeaderText(value_text.get())) return;
  list->Put(name_text.get(), value_text.get());
}

char* BuildRequestHeaders(CorePlayer* player, Allocator* allocator, const char* content_type,
                          AsObject* headers) {
  // An unfit content type is replaced whole, not trimmed, because it opens the block and a line
  // break in it would start a header.
  if (!content_type || !*content_type || !IsPlainHeaderText(content_type)) {
    content_type = kDefaultContentType;
  }
  RequestHeaderList list(allocator);
  const int32_t count = headers ? headers->GetLength() : 0;
  Allocator* cells = player->ScriptAllocator();
  // A name without a value at the end is left out: with 5 elements the pairs are 0 and 1, then 2
  // and 3, and element 4 is never read.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    ScopedValue name(cells);
    ScopedValue value(cells);
    headers->GetElement(i, &name.value);
    headers->GetElement(i + 1, &value.value);
    // Other types are not converted; the whole pair is skipped, and the step of two keeps later
    // names and values matched.
    if (name.value.GetType() != AsValue::kTypeString ||
        value.value.GetType() != AsValue::kTypeString) {
      continue;
    }
    AddHeaderPair(player, allocator, &list, &name.value, &value.value);
  }
  return list.Build(content_type);
}
