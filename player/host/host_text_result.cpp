// Texts the host hands back: the receiver with its setter and wide-text
// builder records, and the conversion between the engine's and the host's
// encodings that the receiver and the converted texts share.
#include <cstring>

#include "player/core/core_player.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/runtime/allocator.h"
#include "player/runtime/unicode_text.h"

// Collects a text the host delivers through callback records and hands it out in the encoding
// asked for. InitWithEncoding fixes the encoding to expect; the setter or builder record then goes
// to the host, whose calls land in static functions that find the object through the record's
// owner and fill buffer_. TextIn returns buffer_ itself or one converted copy kept in cached_, and
// TakeText gives up whichever of the two it got. Conversions to or from the code page go back
// through the host, with a local HostTextResult as receiver. Without a player handle the host's
// encoding counts as the code page.
uint16_t HostEncoding(CorePlayer* player) {
  ZQ_Object* handle = HandleOf(player);
  return handle && (handle->flags & kCreateUTF16HostStrings) ? kTextUTF16 : kTextCodePage;
}

// Version 5 gives the code page and version 6 gives UTF-8. GetEngineText and TakeEngineText pass 0
// without a player and so get the code page.
uint16_t EngineEncoding(int swf_version) {
  return swf_version >= 6 ? kTextUTF8 : kTextCodePage;
}

namespace {

// UTF-16 to the host code page through the host; null when the host gave
// nothing.
char* HostToCodePage(CorePlayer* player, Allocator* allocator, const uint16_t* text) {
  HostTextResult result;
  result.InitWithEncoding(player, allocator, kTextCodePage);
  HostTextSetter* setter = result.GetSetter();
  if (!setter) return nullptr;
  // The setter points back at the local result, so the host has to deliver before this call
  // returns. Only 1 counts as success.
  if (CallSI_ConvertUTF16StringToCString(player, text, setter) != 1) return nullptr;
  return result.TakeAs1();
}

// The host code page to UTF-16 through the host; null when the host gave
// nothing.
uint16_t* HostToUTF16(CorePlayer* player, Allocator* allocator, const char* text) {
  HostTextResult result;
  // With UTF-16 expected, SetWideText accepts the delivery and SetText refuses it.
  result.InitWithEncoding(player, allocator, kTextUTF16);
  HostTextSetter* setter = result.GetSetter();
  if (!setter) return nullptr;
  if (CallSI_ConvertCStringToUTF16String(player, text, setter) != 1) return nullptr;
  return result.TakeAs2();
}

// A record handed to the host, from the player's engine pool; null
// without memory.
template <typename Record>
Record* NewHostRecord(CorePlayer* player, const Record& value) {
  // The records come from the player's pool and not from the allocator of the texts, so Release
  // has to free them into that same pool.
  Allocator* pool = player ? player->HeapAllocator() : nullptr;
  void* block = pool ? pool->Alloc(sizeof(Record)) : nullptr;
  if (!block) return nullptr;
  Record* record = static_cast<Record*>(block);
  *record = value;
  return record;
}

}  // namespace

// Null stands for equal encodings as well as for failure, so a caller compares the encodings
// first, as TextIn does. Otherwise the result is a new block from allocator, which the caller has
// to free.
void* ConvertTextEncoding(CorePlayer* player, Allocator* allocator, const void* text,
                          uint16_t from, uint16_t to) {
  if (!text || !allocator || from == to) return nullptr;
  switch (from) {
    case kTextUTF16: {
      const uint16_t* wide = static_cast<const uint16_t*>(text);
      if (to == kTextUTF8) return UTF16ToUTF8Alloc(allocator, wide, false);
      if (to == kTextCodePage) return HostToCodePage(player, allocator, wide);
      return nullptr;
    }
    case kTextCodePage: {
      // Checked first, so the host is not called for a target this branch cannot produce.
      if (to != kTextUTF16 && to != kTextUTF8) return nullptr;
      uint16_t* wide = HostToUTF16(player, allocator, static_cast<const char*>(text));
      if (!wide || to == kTextUTF16) return wide;
      // UTF-8 is reached by way of UTF-16. The intermediate copy is freed whether or not this
      // second step worked.
      char* utf8 = UTF16ToUTF8Alloc(allocator, wide, false);
      allocator->Free(wide);
      return utf8;
    }
    case kTextUTF8: {
      if (to != kTextUTF16 && to != kTextCodePage) return nullptr;
      uint16_t* wide = UTF8ToUTF16Alloc(allocator, static_cast<const char*>(text), false);
      if (!wide || to == kTextUTF16) return wide;
      char* bytes = HostToCodePage(player, allocator, wide);
      allocator->Free(wide);
      return bytes;
    }
    default:
      return nullptr;
  }
}

// ---- HostTextResult ----

void HostTextResult::Init(CorePlayer* player, Allocator* allocator) {
  InitWithEncoding(player, allocator, HostEncoding(player));
}

void HostTextResult::InitWithEncoding(CorePlayer* player, Allocator* allocator,
                                      uint16_t encoding) {
  // Has to run before the fields change: it frees the old text with the old allocator_ and the old
  // records with the old player's pool.
  Release();
  player_ = player;
  allocator_ = allocator;
  // Any other encoding becomes kTextNone, and then SetText and SetWideText both refuse.
  expected_ = encoding == kTextCodePage || encoding == kTextUTF16 ? encoding : uint16_t{kTextNone};
}

// Made on first use and kept until Release, so repeated calls return the same record. It holds
// this, so the object must not move while the host can still call back.
HostTextSetter* HostTextResult::GetSetter() {
  if (!setter_) {
    setter_ = NewHostRecord(
        player_, HostTextSetter{&HostTextResult::SetText, &HostTextResult::SetWideText, this});
  }
  return setter_;
}

HostWideTextBuilder* HostTextResult::GetWideBuilder() {
  if (!builder_) {
    builder_ = NewHostRecord(
        player_, HostWideTextBuilder{&HostTextResult::Reserve, &HostTextResult::Append, this});
  }
  return builder_;
}

size_t HostTextResult::UnitSize(int kind) {
  switch (kind) {
    case kWideBuilt:
    case kWide:
      return 2;
    case 2:
      return 4;
    default:
      return 1;
  }
}

// Makes room for count units in total, not for count more. A kept buffer keeps its contents and
// position_, so a later delivery can append; a replaced one loses the old text and starts at 0.
// Example: 8 wide units are 16 bytes, so a request for 5 wide units fits, while one for 9 needs 18
// bytes and allocates anew.
bool HostTextResult::EnsureUnits(size_t count, int kind) {
  if (buffer_ && capacity_ * UnitSize(unit_kind_) >= count * UnitSize(kind)) {
    // Kept: its room counts in the new units.
    capacity_ = capacity_ * UnitSize(unit_kind_) / UnitSize(kind);
    unit_kind_ = kind;
    return true;
  }
  Empty();
  if (!allocator_) return false;
  void* block = allocator_->Alloc(count * UnitSize(kind));
  if (!block) return false;
  std::memset(block, 0, count * UnitSize(kind));
  buffer_ = block;
  capacity_ = count;
  unit_kind_ = kind;
  position_ = 0;
  return true;
}

void HostTextResult::Empty() {
  if (buffer_ && allocator_) allocator_->Free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  unit_kind_ = kEmpty;
  position_ = 0;
  FreeCache();
}

void HostTextResult::FreeCache() {
  if (cached_ && allocator_) allocator_->Free(cached_);
  cached_ = nullptr;
  cached_encoding_ = kTextNone;
}

int32_t HostTextResult::SetText(HostTextSetter* setter, const char* text) {
  HostTextResult* self = setter ? setter->owner : nullptr;
  if (!self || !text || self->expected_ != kTextCodePage) return 0;
  const size_t n = std::strlen(text);
  // Example: "abc" allocates 4 bytes and leaves position_ at 3; a following "d" needs 3 + 2 = 5,
  // so the whole text is dropped and the host gets 0.
  if (!self->EnsureUnits(n + 1, kBytes) || self->position_ + n + 1 > self->capacity_) {
    // Out of memory, or full from an earlier delivery.
    self->Empty();
    return 0;
  }
  char* bytes = static_cast<char*>(self->buffer_);
  std::memcpy(bytes + self->position_, text, n + 1);
  // Stops on the terminator, so a following text overwrites it and the two join.
  self->position_ += n;
  self->FreeCache();
  return 1;
}

int32_t HostTextResult::SetWideText(HostTextSetter* setter, const uint16_t* text) {
  HostTextResult* self = setter ? setter->owner : nullptr;
  if (!self || !text || self->expected_ != kTextUTF16) return 0;
  const size_t n = WideStrLen(text);
  // A text longer than the whole buffer replaces the buffer and the earlier text here; only a
  // shorter one gets as far as the room check below.
  if (!self->EnsureUnits(n + 1, kWide)) {
    self->Empty();
    return 0;
  }
  // A text that no longer fits leaves the first one.
  if (self->position_ + n + 1 > self->capacity_) return 1;
  uint16_t* units = static_cast<uint16_t*>(self->buffer_);
  std::memcpy(units + self->position_, text, (n + 1) * sizeof(uint16_t));
  self->position_ += n;
  self->FreeCache();
  return 1;
}

int32_t HostTextResult::Reserve(HostWideTextBuilder* builder, uint32_t count) {
  HostTextResult* self = builder ? builder->owner : nullptr;
  if (!self) return 0;
  if (count == 0) return 1;
  // One unit more keeps the text terminated.
  if (!self->EnsureUnits(size_t{count} + 1, kWideBuilt)) return 0;
  // Cut to the request even when a larger buffer was kept, so Append takes exactly count units.
  // After Reserve(3) the capacity is 4, and a fourth unit is dropped because 3 + 1 is not below 4.
  self->capacity_ = size_t{count} + 1;
  self->position_ = 0;
  // A kept buffer still holds old units, and Append writes no terminator but relies on these
  // zeros.
  std::memset(self->buffer_, 0, self->capacity_ * sizeof(uint16_t));
  return 1;
}

int32_t HostTextResult::Append(HostWideTextBuilder* builder, uint16_t unit) {
  HostTextResult* self = builder ? builder->owner : nullptr;
  if (!self) return 0;
  if (self->buffer_ && self->unit_kind_ == kWideBuilt && self->position_ + 1 < self->capacity_) {
    static_cast<uint16_t*>(self->buffer_)[self->position_++] = unit;
    self->FreeCache();
  }
  // Stored and dropped units both answer 1; 0 only means that the record leads to no object.
  return 1;
}

// The returned pointer still belongs to this object and ends with the next change of text, a
// request for another converted encoding, or Release. A failed conversion is not remembered, so
// the next call tries again.
const void* HostTextResult::TextIn(uint16_t encoding) {
  if (!HasText()) return nullptr;
  if (encoding == expected_) return buffer_;
  if (cached_ && cached_encoding_ == encoding) return cached_;
  FreeCache();
  cached_ = ConvertTextEncoding(player_, allocator_, buffer_, expected_, encoding);
  if (cached_) cached_encoding_ = encoding;
  return cached_;
}

const char* HostTextResult::GetEngineText() {
  const int version = player_ ? player_->GetActiveSwfVersion() : 0;
  return static_cast<const char*>(TextIn(EngineEncoding(version)));
}

char* HostTextResult::TakeEngineText() {
  const int version = player_ ? player_->GetActiveSwfVersion() : 0;
  return static_cast<char*>(TakeText(EngineEncoding(version)));
}

void* HostTextResult::TakeText(uint16_t encoding) {
  const void* text = TextIn(encoding);
  if (!text) {
    Empty();
    return nullptr;
  }
  void* taken = const_cast<void*>(text);
  // The taken pointer is detached first, so that Empty frees only the other block and not the one
  // the caller now owns.
  if (taken == buffer_) {
    buffer_ = nullptr;
  } else {
    cached_ = nullptr;
    cached_encoding_ = kTextNone;
  }
  Empty();
  return taken;
}

void HostTextResult::Release() {
  Empty();
  Allocator* pool = player_ ? player_->HeapAllocator() : nullptr;
  if (setter_) {
    // Cleared before the free, so a record that stays allocated for lack of a pool no longer leads
    // to this object.
    setter_->owner = nullptr;
    if (pool) pool->Free(setter_);
    setter_ = nullptr;
  }
  if (builder_) {
    builder_->owner = nullptr;
    if (pool) pool->Free(builder_);
    builder_ = nullptr;
  }
}
