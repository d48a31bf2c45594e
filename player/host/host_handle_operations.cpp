// What the host does through the records of data requests: reads host
// values, sets and reads properties of script objects, builds children,
// and reports a request's progress, which reaches the request's object as
// onData and onLoad calls.
#include <climits>
#include <cstdio>
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/net/host_handles.h"
#include "player/data/security_context_scope.h"
#include "player/host/host_text.h"
#include "player/script/as_object.h"
#include "player/script/operand_stack.h"

namespace {

// The floor of the number within 32 bits: larger values and the infinities
// are clamped, never cast out of range.
int32_t ClampedFloor(const FixedNumber& number) {
  if (const int infinite = number.IsInfinite()) return infinite > 0 ? INT32_MAX : INT32_MIN;
  FixedNumber floor;
  FixedNumber::Floor(floor, number);
  if (floor.GreaterThanInt(INT32_MAX)) return INT32_MAX;
  if (floor.LessThanInt(INT32_MIN)) return INT32_MIN;
  // The integer part's low 32 bits: halves 3 and 4.
  const uint32_t bits = (floor.Word(1) >> 16) | (floor.Word(2) << 16);
  return bits <= uint32_t{INT32_MAX} ? static_cast<int32_t>(bits)
                                     : -static_cast<int32_t>(~bits) - 1;
}

// ---- Host values ----

const EI_Text* GetText(HostValue* value) {
  CorePlayer* player = value ? value->player : nullptr;
  if (!player) return nullptr;
  Allocator* heap = player->HeapAllocator();
  if (value->text.text) heap->Free(const_cast<void*>(value->text.text));
  value->text = EI_Text{nullptr, kTextNone, 0};
  Allocator* cells = player->ScriptAllocator();
  char* engine_text = player->ValueToString(&value->value);
  if (!engine_text) return nullptr;
  ConvertedText converted;
  converted.InitFromEngineText(player, heap, engine_text);
  EI_Text host;
  if (converted.GetHostText(&host)) {
    // The record keeps its own copy of the characters.
    const size_t bytes = (size_t{host.length} + 1) * (host.encoding == kTextUTF16 ? 2 : 1);
    if (void* characters = heap->Alloc(bytes)) {
      std::memcpy(characters, host.text, bytes);
      value->text = EI_Text{characters, host.encoding, host.length};
    }
  }
  converted.Release();
  cells->Free(engine_text);
  return value->text.text ? &value->text : nullptr;
}

int32_t GetNumber(HostValue* value, int32_t* out) {
  if (!value || !value->player || !out) return 0;
  const FixedNumber number = value->player->ValueToNumber(&value->value);
  if (number.IsNaN()) return -1;
  *out = ClampedFloor(number);
  return 1;
}

ObjectHandle* GetObject(HostValue* value) {
  if (!value || !value->player || value->value.GetType() != AsValue::kTypeObject) return nullptr;
  return value->player->NewObjectHandle(value->value.GetObject());
}

void ReleaseValue(HostValue* value) {
  if (value && value->player) value->player->FreeHostValue(value);
}

// ---- Properties ----

// The property name: the host's name text in the engine's encoding, or the
// decimal index. False when a name text is given that cannot be used.
bool PropertyName(CorePlayer* player, const EI_Text* name, int32_t index, ConvertedText* holder,
                  char (&digits)[16], const char** out) {
  if (!name) {
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(index));
    *out = digits;
    return true;
  }
  holder->InitFromHostText(player, player->HeapAllocator(), name);
  *out = holder->GetEngineText();
  return *out != nullptr;
}

// A string value of the host's text; false when the text is not in the
// host's encoding.
bool StringValue(CorePlayer* player, const EI_Text* text, AsValue* out) {
  ConvertedText converted;
  converted.InitFromHostText(player, player->HeapAllocator(), text);
  const char* engine_text = converted.GetEngineText();
  if (!engine_text) return false;
  const int code_page = player->PlatformCodePage();
  out->SetCString(player->ScriptAllocator(), engine_text, player->GetActiveSwfVersion(),
                  code_page ? code_page : 1);
  return true;
}

// Stores the value (moved) on the object, or pushes it onto an Array with
// append; false when nothing was stored (the value is released).
bool StoreValue(CorePlayer* player, AsObject* object, const EI_Text* name, int32_t index,
                bool append, AsValue* value) {
  Allocator* cells = player->ScriptAllocator();
  if (append) {
    if (object->kind() != AsObject::kKindArray) {
      value->Release(cells);
      return false;
    }
    object->ArrayPush(value, 0, true);
    return true;
  }
  ConvertedText holder;
  char digits[16];
  const char* text = nullptr;
  if (!PropertyName(player, name, index, &holder, digits, &text)) {
    value->Release(cells);
    return false;
  }
  return object->SetPropertyByName(text, value, 0, 0, true) != nullptr;
}

int32_t SetString(CorePlayer* player, AsObject* object, const EI_Text* name, int32_t index,
                  bool append, const EI_Text* text) {
  if (!player || !object) return 0;
  AsValue value = AsValue::Undefined();
  if (!StringValue(player, text, &value)) return 0;
  return StoreValue(player, object, name, index, append, &value) ? 1 : 0;
}

int32_t SetNumber(CorePlayer* player, AsObject* object, const EI_Text* name, int32_t index,
                  bool append, int32_t number) {
  if (!player || !object) return 0;
  AsValue value = AsValue::Undefined();
  value.SetNumber(player->ScriptAllocator(), FixedNumber(int64_t{number}));
  return StoreValue(player, object, name, index, append, &value) ? 1 : 0;
}

// The child object, made in the parent's security context; an existing
// property of the name is answered instead (null when it holds no object).
AsObject* CreateChild(CorePlayer* player, AsObject* parent, const EI_Text* name, int32_t index,
                      bool append, bool array) {
  if (!player || !parent) return nullptr;
  Allocator* cells = player->ScriptAllocator();
  ConvertedText holder;
  char digits[16];
  const char* text = nullptr;
  if (!append) {
    if (!PropertyName(player, name, index, &holder, digits, &text)) return nullptr;
    if (AsProperty* existing = parent->FindPropertyByName(text)) {
      return existing->value.GetType() == AsValue::kTypeObject ? existing->value.GetObject()
                                                               : nullptr;
    }
  } else if (parent->kind() != AsObject::kKindArray) {
    return nullptr;
  }
  SecurityContextScope scope(player);
  scope.EnterForObject(parent);
  AsValue value = AsValue::Undefined();
  AsObject* child = array ? value.NewArray(player) : value.NewObject(player, false);
  if (!child) {
    value.Release(cells);
    return nullptr;
  }
  if (!array) player->SetObjectClass(child, "Object", false);
  child->SetSecurityContext(parent->security_context());
  if (append) {
    parent->ArrayPush(&value, 0, true);
  } else if (!parent->SetPropertyByName(text, &value, 0, 0, true)) {
    return nullptr;
  }
  // The parent holds it now.
  return child;
}

// ---- Object handles ----

int32_t ObjectSetString(ObjectHandle* handle, const EI_Text* name, int32_t index, int32_t append,
                        const EI_Text* value) {
  return handle ? SetString(handle->player, handle->object, name, index, append != 0, value) : 0;
}

int32_t ObjectSetNumber(ObjectHandle* handle, const EI_Text* name, int32_t index, int32_t append,
                        int32_t value) {
  return handle ? SetNumber(handle->player, handle->object, name, index, append != 0, value) : 0;
}

ObjectHandle* ObjectCreateChild(ObjectHandle* handle, const EI_Text* name, int32_t index,
                                int32_t append, int32_t array) {
  if (!handle) return nullptr;
  AsObject* child =
      CreateChild(handle->player, handle->object, name, index, append != 0, array != 0);
  return child ? handle->player->NewObjectHandle(child) : nullptr;
}

void ObjectRelease(ObjectHandle* handle) {
  if (handle && handle->player) handle->player->FreeObjectHandle(handle);
}

HostValue* ObjectGetProperty(ObjectHandle* handle, const EI_Text* name, int32_t index) {
  if (!handle || !handle->player || !handle->object) return nullptr;
  ConvertedText holder;
  char digits[16];
  const char* text = nullptr;
  if (!PropertyName(handle->player, name, index, &holder, digits, &text)) return nullptr;
  AsProperty* property = handle->object->FindPropertyByName(text);
  return property ? handle->player->NewHostValue(&property->value) : nullptr;
}

// ---- Data-request handles ----

int32_t RequestSetString(DataRequestHandle* handle, const EI_Text* name, const EI_Text* value) {
  return handle ? SetString(handle->player, handle->object, name, 0, false, value) : 0;
}

int32_t RequestSetNumber(DataRequestHandle* handle, const EI_Text* name, int32_t value) {
  return handle ? SetNumber(handle->player, handle->object, name, 0, false, value) : 0;
}

DataRequestHandle* RequestCreateChild(DataRequestHandle* handle, const EI_Text* name) {
  if (!handle) return nullptr;
  AsObject* child = CreateChild(handle->player, handle->object, name, 0, false, false);
  return child ? handle->player->NewDataRequestHandle(child, handle->context) : nullptr;
}

int32_t RequestComplete(DataRequestHandle* handle, int32_t done, int32_t success) {
  CorePlayer* player = handle ? handle->player : nullptr;
  if (!player) return 0;
  PlayerEvent* event =
      PlayerEvent::Create(player->HeapAllocator(),
                          done ? kEventDataRequestComplete : kEventDataRequestNotify,
                          reinterpret_cast<uintptr_t>(handle));
  if (!event) return 0;
  event->value = success ? 1 : 0;
  return player->PostEvent(event, false) ? 1 : 0;
}

ObjectHandle* RequestGetObjectHandle(DataRequestHandle* handle) {
  return handle && handle->player ? handle->player->NewObjectHandle(handle->object) : nullptr;
}

// Calls the method of the request's object with argc arguments on the
// stack, runs what it queued and drops its result; false (arguments
// dropped) when the request can call nothing.
bool CallRequestMethod(DataRequestHandle* handle, const char* name, int argc) {
  CorePlayer* player = handle->player;
  if (!handle->object || !player || !player->ScriptAllocator() || !handle->context) {
    for (int i = 0; player && i < argc; ++i) player->DropValue();
    return false;
  }
  SecurityContextScope scope(player);
  scope.EnterForObject(handle->object);
  player->CallMethodToEnd(handle->object, name, argc);
  return true;
}

}  // namespace

void InitHostValueOperations(HostValue* value) {
  value->get_text = &GetText;
  value->get_number = &GetNumber;
  value->get_object = &GetObject;
  value->release = &ReleaseValue;
}

void InitObjectHandleOperations(ObjectHandle* handle) {
  handle->set_string = &ObjectSetString;
  handle->set_number = &ObjectSetNumber;
  handle->create_child = &ObjectCreateChild;
  handle->release = &ObjectRelease;
  handle->get_property = &ObjectGetProperty;
}

void InitDataRequestHandleOperations(DataRequestHandle* handle) {
  handle->set_string = &RequestSetString;
  handle->set_number = &RequestSetNumber;
  handle->create_child = &RequestCreateChild;
  handle->complete = &RequestComplete;
  handle->get_object_handle = &RequestGetObjectHandle;
}

void DataRequestHandle::CallOnData(DataRequestHandle* handle) {
  if (handle) CallRequestMethod(handle, "onData", 0);
}

void DataRequestHandle::CallOnLoad(DataRequestHandle* handle, bool success) {
  CorePlayer* player = handle ? handle->player : nullptr;
  if (!player) return;
  if (Allocator* cells = player->ScriptAllocator()) {
    AsValue flag = AsValue::Undefined();
    flag.SetBoolean(cells, success);
    player->PushValue(&flag);
    CallRequestMethod(handle, "onLoad", 1);
  }
  // The final completion: the handle goes even when nothing could be
  // called.
  player->FreeDataRequestHandle(handle);
}
