/*
 * Turns script values into marker-prefixed bytes and rebuilds them, recursing through WriteAny and
 * WriteObject on the way out and ReadAny on the way in. Both directions share an object table: a
 * container takes the next index before its contents are handled, so writer and reader number
 * objects alike and a later occurrence is just an index. The table lives as long as the
 * serializer, so successive values may refer back to each other's objects. Errors collect in the
 * stream and in failed_, and the public calls turn either into one failed result. Records wrap the
 * same encoding in a checked header and stage their members before touching the target.
 */
#include "player/data/value_serializer.h"

#include <cstring>

#include "player/data/data_player.h"
#include "player/data/shared_object_links.h"
#include "player/data/xml_document.h"
#include "player/runtime/allocator.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"
#include "player/script/number_cell.h"
#include "player/script/operand_stack.h"
#include "player/script/prototype_walk.h"
#include "player/script/value_call.h"

namespace {

// Counted in UTF-8 bytes without the NUL: 65,535 bytes still go out as a short string, 65,536 as a
// long one.
constexpr uint32_t kShortStringLimit = 65536;
// Being outside enumeration keeps the class link that ReadAny adds to a typed object from being
// written as an ordinary member when that object is serialized again.
constexpr uint16_t kConstructorFlags = kPropDontEnum | kPropDontDelete;
// Strings are stored as UTF-8 and read back as such.
constexpr int kUtf8Version = 8;

// The member of the object or of the nearest prototype that has it.
AsProperty* FindInChain(AsObject* object, const char* name, int version) {
  PrototypeWalk walk(object, version);
  while (AsObject* o = walk.Next()) {
    if (AsProperty* p = o->FindPropertyByName(name)) return p;
  }
  return nullptr;
}

// Whether an object nearer in the chain than `owner` has the name.
bool ShadowedBefore(AsObject* first, AsObject* owner, AsName* name, int version) {
  // The flags of the nearer property are not looked at, so one that is hidden from enumeration
  // still shadows the inherited name. The owner itself is excluded, since it would always match.
  PrototypeWalk walk(first, version);
  for (AsObject* o = walk.Next(); o && o != owner; o = walk.Next()) {
    if (o->FindProperty(name)) return true;
  }
  return false;
}

}  // namespace

ValueSerializer::ValueSerializer(DataPlayer* player, bool strict)
    : player_(player), stream_(player->ScriptAllocator()), strict_(strict) {}

ValueSerializer::ValueSerializer(const uint8_t* data, int32_t size, DataPlayer* player,
                                 bool strict)
    : player_(player), stream_(player->ScriptAllocator(), data, size), strict_(strict) {}

// Objects in the table carry a mark and a reference from this serializer, and both have to be
// given back.
ValueSerializer::~ValueSerializer() { ClearTable(); }

// ---- The object table ----

bool ValueSerializer::AddToTable(AsObject* object) {
  // Position in the table and the index stored on the object are the same number. Growth goes 0,
  // 1024, 2048 and so on, copying before the old block is freed, so a failed allocation leaves the
  // table usable. The reference is taken only once the index is stored, which leaves nothing to
  // undo on failure.
  if (count_ >= kMaxObjects) return false;
  if (count_ == capacity_) {
    Allocator* heap = player_->HeapAllocator();
    const int32_t grown = capacity_ + kTableGrowth;
    auto* table = static_cast<AsObject**>(heap->Alloc(sizeof(AsObject*) * grown));
    if (!table) return false;
    if (table_) {
      std::memcpy(table, table_, sizeof(AsObject*) * count_);
      heap->Free(table_);
    }
    table_ = table;
    capacity_ = grown;
  }
  if (!object->SetSerialIndex(count_)) return false;
  object->AddRef();
  table_[count_++] = object;
  return true;
}

void ValueSerializer::ClearTable() {
  Allocator* cells = player_->ScriptAllocator();
  for (int32_t i = 0; i < count_; ++i) {
    // WriteObject takes an index of 0 or more as "already written", so a mark left behind would
    // make the next serializer emit a reference into a table that is gone. It is cleared before
    // the release because that may drop the last reference.
    table_[i]->SetSerialIndex(-1);
    table_[i]->Release(cells);
  }
  if (table_) player_->HeapAllocator()->Free(table_);
  table_ = nullptr;
  count_ = capacity_ = 0;
}

// ---- Writing ----

const char* ValueSerializer::RegisteredClassName(AsObject* object) {
  const int version = player_->GetActiveSwfVersion();
  // The nearest "constructor" in the chain is preferred, and "__constructor__" is consulted only
  // when there is none at all, not when the first one turns out to be no function.
  AsProperty* p = FindInChain(object, "constructor", version);
  if (!p) p = FindInChain(object, "__constructor__", version);
  AsObject* function = p ? p->value.GetObject() : nullptr;
  if (!function || !function->IsFunction() || !function->extra()) return nullptr;
  const char* name = function->extra()->registered_name;
  if (!name) return nullptr;
  // The name counts only if the running code's lookup leads back to this very function. Otherwise
  // the object is written as a plain one, because the name would denote another class or none.
  return player_->FindRunningCodeClass(name) == function ? name : nullptr;
}

bool ValueSerializer::WriteValue(const AsValue* value, const char* name) {
  // A failed writer appends nothing more, but bytes written before the failure stay in the stream,
  // so its contents are usable only while failed() is false.
  if (failed()) return false;
  if (name) stream_.WriteString(name, ByteStream::kShortString);
  if (!WriteAny(value, 0)) Fail();
  return !failed();
}

bool ValueSerializer::WriteAny(const AsValue* value, int depth) {
  const AsValue& v = value->Plain();
  switch (v.GetType()) {
    case AsValue::kTypeInt:
    case AsValue::kTypeNumber:
      stream_.WriteU8(kNumber);
      stream_.WriteNumber(player_->ValueToNumber(&v));
      return true;
    case AsValue::kTypeBoolean:
      stream_.WriteU8(kBoolean);
      stream_.WriteU8(v.GetBoolean() ? 1 : 0);
      return true;
    case AsValue::kTypeNull:
      stream_.WriteU8(kNull);
      return true;
    // Clips have no stored form here and read back as undefined. Objects with a timeline get the
    // same treatment below.
    case AsValue::kTypeUndefined:
    case AsValue::kTypeClip:
      stream_.WriteU8(kUndefined);
      return true;
    case AsValue::kTypeString: {
      Allocator* cells = player_->ScriptAllocator();
      char* text = v.DupUtf8String(cells);
      // Running out of memory fails the whole value instead of writing an empty string in its
      // place.
      if (!text) return false;
      const bool is_long = std::strlen(text) >= kShortStringLimit;
      stream_.WriteU8(is_long ? kLongString : kString);
      stream_.WriteString(text, is_long ? ByteStream::kLongString : ByteStream::kShortString);
      cells->Free(text);
      return true;
    }
    case AsValue::kTypeObject: {
      AsObject* object = v.GetObject();
      if (!object || object->GetTimeline()) {
        stream_.WriteU8(kUndefined);
        return true;
      }
      return WriteObject(object, depth);
    }
    default:
      stream_.WriteU8(kOther);
      return true;
  }
}

bool ValueSerializer::WriteObject(AsObject* object, int depth) {
  // This test ends recursion on cycles. For an object whose member "self" is itself, the object
  // takes index 0 first, then "self" is written as kReference and 0, three bytes in all. The cast
  // keeps the index whole because the table stops at index 65,535.
  const int32_t index = object->extra() ? object->extra()->serial_index : -1;
  if (index >= 0) {
    stream_.WriteU8(kReference);
    stream_.WriteU16(static_cast<uint16_t>(index));
    return true;
  }
  switch (object->kind()) {
    case AsObject::kKindDate: {
      const FixedNumber* time = NumberCellOf(object, AsObject::kKindDate);
      stream_.WriteU8(kDate);
      // A date without a number cell is still written in full, with NaN as its time, so the reader
      // finds the fields it expects.
      stream_.WriteNumber(time ? *time : FixedNumber().SetNaN());
      stream_.WriteU16(static_cast<uint16_t>(player_->GetTimezoneOffset()));
      return true;
    }
    case AsObject::kKindXml: {
      // XML is stored as its text, obtained by the ordinary string conversion, which needs the
      // object wrapped in a value. The wrapper is released before the null test so that both exits
      // drop it. No table index is used, and the reader uses none for XML either.
      AsValue self = AsValue::Undefined();
      Allocator* cells = player_->ScriptAllocator();
      self.SetObject(cells, object);
      char* text = player_->ValueToString(&self);
      self.Release(cells);
      if (!text) return false;
      stream_.WriteU8(kXml);
      stream_.WriteString(text, ByteStream::kLongString);
      cells->Free(text);
      return true;
    }
    case AsObject::kKindArray:
    case AsObject::kKindPlain:
      break;
    default:
      stream_.WriteU8(kOther);
      return true;
  }
  // Functions can have the plain kind and pass the switch above, so they are sorted out here,
  // before they could take an index.
  if (object->IsFunction()) {
    stream_.WriteU8(kOther);
    return true;
  }
  // The outermost object has depth 0, so depths 0 to 255 pass and 256 fails. Registration has to
  // precede the contents, or a member pointing back here would recurse instead of becoming a
  // reference.
  if (depth >= kMaxDepth || !AddToTable(object)) return false;
  // An unreadable object appears as an empty one: no members, then the end mark. It has already
  // taken its index, as the reader will give one to the empty object, so later references still
  // line up.
  if (reads_as_running_code_ && !object->MayReadMembers()) {
    stream_.WriteU8(kObject);
    stream_.WriteU16(0);
    stream_.WriteU8(kEnd);
    return !stream_.error();
  }
  if (object->kind() == AsObject::kKindArray) {
    const int32_t length = object->GetLength();
    // A negative length is written as 0.
    const uint32_t count = length > 0 ? static_cast<uint32_t>(length) : 0;
    if (strict_) {
      stream_.WriteU8(kStrictArray);
      stream_.WriteU32(count);
      Allocator* cells = player_->ScriptAllocator();
      // Strict arrays carry bare elements in index order with no end mark, so the count alone
      // tells the reader where they stop. A stream error ends the loop early and still returns
      // true; WriteValue and WriteRecord notice it through failed().
      for (uint32_t i = 0; i < count && !stream_.error(); ++i) {
        ScopedValue element(cells);
        object->GetElement(static_cast<int32_t>(i), &element.value);
        if (!WriteAny(&element.value, depth + 1)) return false;
      }
      return true;
    }
    // Here the count is only the length to restore. The elements follow as named members, like
    // those of an object, and end with the same mark.
    stream_.WriteU8(kArray);
    stream_.WriteU32(count);
  } else if (const char* class_name = RegisteredClassName(object)) {
    stream_.WriteU8(kTypedObject);
    stream_.WriteString(class_name, ByteStream::kShortString);
  } else {
    stream_.WriteU8(kObject);
  }
  return WriteMembers(object, depth);
}

bool ValueSerializer::WriteMembers(AsObject* object, int depth) {
  const int version = player_->GetActiveSwfVersion();
  PrototypeWalk walk(object, version);
  // Inherited members are written too, which flattens the prototype chain into one list. The
  // object's own come first, and a prototype's member is skipped when a nearer object has the
  // name: with x on both object and prototype, only the object's x goes out.
  while (AsObject* o = walk.Next()) {
    // The object itself was tested in WriteObject. An unreadable prototype is passed over, but the
    // walk continues to those behind it.
    if (reads_as_running_code_ && o != object && !o->MayReadMembers()) continue;
    for (AsProperty* p = o->first_property(); p; p = p->next) {
      if ((p->flags & kPropDontEnum) || !p->name) continue;
      if (o != object && ShadowedBefore(object, o, p->name, version)) continue;
      stream_.WriteString(p->name->text(), ByteStream::kShortString);
      if (!WriteAny(&p->value, depth + 1) || stream_.error()) return false;
    }
  }
  // A chain the walk could not finish fails the value, as the list of members might be incomplete.
  if (walk.overran()) return false;
  // The end is shaped like one more member: an empty name (two zero bytes) whose value is the kEnd
  // marker. ReadMembers therefore needs no separate test for it.
  stream_.WriteU16(0);
  stream_.WriteU8(kEnd);
  return !stream_.error();
}

int32_t ValueSerializer::WriteRecord(const StoredRecordHeader& header, AsObject* data,
                                     bool* empty) {
  *empty = true;
  if (failed() || !data) return 0;
  stream_.BeginRecord(kRecordCode, true);
  stream_.WriteU8('T');
  stream_.WriteU8('C');
  stream_.WriteU8('S');
  stream_.WriteU8('O');
  // Version 4 is what obliges the next word to be present; readers take it only from versions
  // above 3.
  stream_.WriteU16(kRecordVersion);
  stream_.WriteU32(header.reserved);
  stream_.WriteString(header.name ? header.name : "", ByteStream::kShortString);
  stream_.WriteU32(header.data_word);
  // The data object takes index 0 though no marker is written for it. ReadRecord registers its own
  // data object first as well, so a member that refers to the root resolves to it.
  if (!AddToTable(data)) Fail();
  // Only own members are stored; unlike WriteMembers, this does not follow prototypes.
  for (AsProperty* p = data->first_property(); p && !failed(); p = p->next) {
    if (!p->name) continue;
    const AsValue& v = p->value.Plain();
    // A member hidden from enumeration is left out unless its value is undefined, in which case it
    // is still written.
    if ((p->flags & kPropDontEnum) && v.GetType() != AsValue::kTypeUndefined) continue;
    // A function directly on the data object leaves no trace, while one deeper down is written as
    // kOther and reads back as undefined.
    if (AsObject* o = v.GetObject(); o && o->IsFunction()) continue;
    stream_.WriteString(p->name->text(), ByteStream::kShortString);
    // Depth starts at 1 because the data object stands for level 0.
    if (!WriteAny(&v, 1)) Fail();
    // One flags byte follows each member at this level only; nested members have none.
    stream_.WriteU8(0);
    *empty = false;
  }
  stream_.EndRecord();
  if (failed()) {
    *empty = true;
    return 0;
  }
  return stream_.position();
}

// ---- Reading ----

char* ValueSerializer::ReadName() {
  if (failed()) return nullptr;
  char* name = stream_.ReadString(ByteStream::kShortString);
  // The stream may hand back a text and yet be in error, so the text is freed here and callers get
  // either a whole name or null.
  if (name && stream_.error()) {
    player_->ScriptAllocator()->Free(name);
    return nullptr;
  }
  return name;
}

int ValueSerializer::ReadValue(AsValue* out) {
  Allocator* cells = player_->ScriptAllocator();
  out->SetUndefined(cells);
  if (failed()) return -1;
  const int marker = ReadAny(out, 0);
  // A value that broke off half-way is discarded entirely, and the reader stays failed because the
  // position of the next value is unknown.
  if (marker < 0 || failed()) {
    Fail();
    out->SetUndefined(cells);
    return -1;
  }
  return marker;
}

int ValueSerializer::ReadAny(AsValue* out, int depth) {
  Allocator* cells = player_->ScriptAllocator();
  // The marker is also the result, which lets ReadMembers and ReadRecord tell the end mark from a
  // stored undefined, since both leave the value undefined.
  const int marker = stream_.ReadU8();
  if (stream_.error()) return -1;
  switch (marker) {
    case kNumber: {
      FixedNumber n;
      stream_.ReadNumber(&n);
      out->SetNumber(cells, n);
      break;
    }
    case kBoolean:
      out->SetBoolean(cells, stream_.ReadU8() != 0);
      break;
    case kString:
    case kLongString:
    case kXml:
    case kClip: {
      char* text = stream_.ReadString(marker == kString || marker == kClip
                                          ? ByteStream::kShortString
                                          : ByteStream::kLongString);
      if (!text) return -1;
      if (stream_.error()) {
        cells->Free(text);
        return -1;
      }
      if (marker == kClip) {
        // A path that finds no clip is no error: the text has been consumed, so reading goes on
        // and the value stays as it was. WriteAny never produces this marker.
        AsObject* clip = player_->FindClipByTargetPath(text);
        if (clip) out->SetObject(cells, clip);
      } else if (marker == kXml) {
        // A document as new XML(text) makes one: the object gets its class
        // and a parsed document of its own.
        AsObject* xml = out->NewObject(player_, false);
        if (xml) {
          player_->SetUpClass(xml, "XML");
          XMLNode* document = XmlDocument::New(player_, nullptr);
          if (document && player_->BindXmlDocument(xml, document)) {
            XmlDocument::ParseXML(document, text, player_);
          }
        }
      } else {
        out->SetCString(cells, text, kUtf8Version, player_->PlatformCodePage());
      }
      cells->Free(text);
      break;
    }
    case kNull:
      out->SetNull(cells);
      break;
    case kReference: {
      const uint16_t index = stream_.ReadU16();
      // An index not yet handed out sets nothing and does not fail the stream. A container still
      // being filled is already in the table, so members may point to their own ancestors.
      if (!stream_.error() && index < count_) out->SetObject(cells, table_[index]);
      break;
    }
    case kDate: {
      FixedNumber time;
      stream_.ReadNumber(&time);
      stream_.ReadU16();  // the writer's zone, not needed to keep the time
      if (stream_.error()) return -1;
      AsObject* date = out->NewObject(player_, false);
      if (date) {
        player_->SetUpClass(date, "Date");
        SetNumberCell(date, AsObject::kKindDate, time);
      }
      break;
    }
    case kObject:
    case kTypedObject:
    case kArray:
    case kStrictArray: {
      // Checked before anything of the container is read, with the same bound as the writer, so
      // whatever nesting WriteObject accepts can be read again.
      if (depth >= kMaxDepth) return -1;
      AsObject* klass = nullptr;
      if (marker == kTypedObject) {
        char* name = stream_.ReadString(ByteStream::kShortString);
        if (!name) return -1;
        // A name the running code has no class for leaves klass null, and the object is built as a
        // plain one with its members intact.
        if (!stream_.error()) klass = player_->FindRunningCodeClass(name);
        cells->Free(name);
        if (stream_.error()) return -1;
      }
      uint32_t length = 0;
      AsObject* object = nullptr;
      if (marker == kArray || marker == kStrictArray) {
        length = stream_.ReadU32();
        if (stream_.error()) return -1;
        object = out->NewArray(player_);
      } else {
        object = out->NewObject(player_, false);
        if (object) player_->SetUpClass(object, "Object");
      }
      if (!object) return -1;
      // Constructor link and prototype are in place before the members are read; the constructor
      // itself runs only after them, so it sees the restored members.
      if (klass) {
        AsValue function = AsValue::Undefined();
        function.SetObject(cells, klass);
        object->SetPropertyByName("constructor", &function, 0, kConstructorFlags, true);
        if (AsValue* prototype = klass->GetCommonValue(CommonName::kPrototype)) {
          object->SetPrototype(prototype, kConstructorFlags);
        }
      }
      // A table that cannot take the object only loses later references.
      AddToTable(object);
      if (marker == kStrictArray) {
        if (!ReadStrictElements(object, length, depth)) return -1;
      } else {
        if (!ReadMembers(object, depth)) return -1;
        if (marker == kArray) {
          // The length is set last so that it holds whatever indices the members had. Counts above
          // the signed range are clamped: 0xFFFFFFFF becomes 0x7FFFFFFF.
          object->SetArrayLength(length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length),
                                 true);
        }
      }
      if (klass) {
        ScopedValue function(cells);
        ScopedValue result(cells);
        function.value.SetObject(cells, klass);
        // The class the reading code registered for the type builds it,
        // as a member of the new object: with the rights of the object's
        // movie, the code's own.
        player_->CallForValue(ValueCall::Member(object, nullptr, &function.value), &result.value);
      }
      break;
    }
    // A marker without a case of its own, such as 14, consumes just its one byte and yields
    // undefined.
    case kEnd:
    case kUndefined:
    case kOther:
    default:
      out->SetUndefined(cells);
      break;
  }
  // Catches errors from the cases that did not test the stream themselves, such as a number cut
  // short.
  return stream_.error() ? -1 : marker;
}

bool ValueSerializer::ReadMembers(AsObject* object, int depth) {
  Allocator* cells = player_->ScriptAllocator();
  // Each member takes at least three bytes, so the loop ends with the data.
  while (!failed()) {
    char* name = stream_.ReadString(ByteStream::kShortString);
    if (!name) return false;
    ScopedValue value(cells);
    const int marker = stream_.error() ? -1 : ReadAny(&value.value, depth + 1);
    // The end mark counts whatever name precedes it. Any other way out of the loop, including data
    // that runs out, is a failure.
    if (marker < 0 || marker == kEnd) {
      cells->Free(name);
      return marker == kEnd;
    }
    AsProperty* p = object->SetPropertyByName(name, &value.value, 0, 0, false);
    cells->Free(name);
    if (p && track_links_) LinkTrackedChild(player_, p->value.GetObject(), object);
  }
  return false;
}

bool ValueSerializer::ReadStrictElements(AsObject* array, uint32_t length, int depth) {
  // Every element takes a byte at least: a longer count is no array.
  const int32_t left = stream_.size() - stream_.position();
  // With 12 bytes left, a count of 1000 is refused before the first element is read. The bound
  // also keeps the index within the signed range.
  if (left < 0 || length > static_cast<uint32_t>(left)) return false;
  Allocator* cells = player_->ScriptAllocator();
  for (uint32_t i = 0; i < length; ++i) {
    ScopedValue value(cells);
    // An end mark has no special meaning here: it fills its slot with undefined and the count goes
    // on.
    if (ReadAny(&value.value, depth + 1) < 0) return false;
    array->SetElement(static_cast<int32_t>(i), &value.value, false);
    if (track_links_) LinkTrackedChild(player_, value.value.GetObject(), array);
  }
  return true;
}

bool ValueSerializer::ReadRecord(StoredRecordHeader* header, AsObject* data) {
  if (failed() || !data || stream_.size() < 10) return false;
  uint32_t length = 0;
  const int32_t code = stream_.ReadRecordHeader(&length);
  const int32_t body = stream_.position();
  // The body must fit in the bytes that remain after the header, which also keeps the sum for end
  // from overflowing.
  if (code != static_cast<int32_t>(kRecordCode) ||
      length > static_cast<uint32_t>(stream_.size() - body)) {
    return false;
  }
  const int32_t end = body + static_cast<int32_t>(length);
  const bool magic = stream_.ReadU8() == 'T' && stream_.ReadU8() == 'C' &&
                     stream_.ReadU8() == 'S' && stream_.ReadU8() == 'O';
  const uint16_t version = stream_.ReadU16();
  // Versions 2 to 4 are accepted; 2 and 3 lack the reserved word, so it reads as 0 for them.
  if (!magic || version < 2 || version > 4 || stream_.error()) return false;
  const uint32_t reserved = version > 3 ? stream_.ReadU32() : 0;
  Allocator* cells = player_->ScriptAllocator();
  char* name = stream_.ReadString(ByteStream::kShortString);
  if (!name) return false;
  // The comparison is exact, including case, and a header without a name matches no record.
  const bool same = !stream_.error() && header->name && std::strcmp(name, header->name) == 0;
  cells->Free(name);
  if (!same) return false;
  const uint32_t data_word = stream_.ReadU32();
  // Index 0 goes to the real data object, not to the holding one, so references to the root stay
  // valid once the members have moved.
  if (stream_.error() || !AddToTable(data)) return false;

  // The members go onto a holding object first, so that a record that
  // fails half-way leaves the data as it was.
  ScopedValue holding(cells);
  AsObject* staged = holding.value.NewObject(player_, false);
  if (!staged) return false;
  while (stream_.position() < end && !failed()) {
    char* member = stream_.ReadString(ByteStream::kShortString);
    if (!member) return false;
    ScopedValue value(cells);
    const int marker = stream_.error() ? -1 : ReadAny(&value.value, 1);
    // An end mark before the body's end stops the list without failing, and the members read so
    // far count. A broken value rejects the record.
    if (marker == kEnd || marker < 0) {
      cells->Free(member);
      if (marker < 0) return false;
      break;
    }
    stream_.ReadU8();  // member flags
    // A member that runs past the body is not staged, and the test after the loop then rejects the
    // whole record even if the stream had more bytes.
    if (!stream_.error() && stream_.position() <= end) {
      staged->SetPropertyByName(member, &value.value, 0, 0, false);
    }
    cells->Free(member);
  }
  if (failed() || stream_.position() > end) return false;
  for (AsProperty* p = staged->first_property(); p; p = p->next) {
    if (!p->name) continue;
    // With keep_members_ set, a name the data object already has wins over the stored one.
    if (keep_members_ && data->FindProperty(p->name)) continue;
    AsProperty* set = data->SetProperty(p->name, &p->value, 0, 0, false);
    // Linking happens here whatever track_links_ says, since only now do the nested objects hang
    // on the data object rather than on the holding one.
    if (set) LinkTrackedChild(player_, set->value.GetObject(), data);
  }
  // Header fields change only at this point, after the last check that can reject the record.
  header->reserved = reserved;
  header->data_word = data_word;
  return true;
}
