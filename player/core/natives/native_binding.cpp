// Native functions and the binding natives of tables 1 and 4. None of them
// raises a script error: a missing table, missing arguments or a failed
// conversion end the call with undefined, and a failed allocation leaves
// the property it was for unset.
#include "player/core/natives/native_binding.h"

#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"

namespace {

// Flags a version digit in front of a name gives a native method; accessors
// take the digit off without a flag.
uint16_t VersionDigitFlag(char digit) {
  switch (digit) {
    case '6':
      return kPropHiddenSwf5;
    case '7':
      return kPropHiddenSwf6Down;
    case '8':
      return kPropSwf8Member;
    default:
      return 0;
  }
}

// A new text of the value (script allocator), freed on leaving.
class TextCopy {
 public:
  TextCopy(CorePlayer* player, const AsValue* value)
      : allocator_(player->ScriptAllocator()), text_(player->ValueToString(value)) {}
  TextCopy(Allocator* allocator, char* text) : allocator_(allocator), text_(text) {}
  ~TextCopy() {
    if (text_) allocator_->Free(text_);
  }
  TextCopy(const TextCopy&) = delete;
  TextCopy& operator=(const TextCopy&) = delete;
  char* get() const { return text_; }

 private:
  Allocator* allocator_;
  char* text_;
};

// Calls visit(name, index) for every element of the comma-separated list,
// empty ones included, in order; the list is cut in place.
template <typename Visit>
void ForEachListItem(char* list, Visit visit) {
  int32_t k = 0;
  char* item = list;
  for (;;) {
    char* comma = std::strchr(item, ',');
    if (comma) *comma = 0;
    visit(item, k++);
    if (!comma) break;
    item = comma + 1;
  }
}

// The names argument of ASSetPropFlags as one text: an Array's elements
// joined by ",", anything else converted.
char* NameListText(CorePlayer* player, AsValue* names) {
  AsObject* array = player->ObjectOfValue(names);
  if (!array || array->kind() != AsObject::kKindArray) return player->ValueToString(names);
  Allocator* cells = player->ScriptAllocator();
  StringBuffer joined(cells, 5);
  const int32_t length = array->GetLength();
  ScopedValue element(cells);
  for (int32_t i = 0; i < length; ++i) {
    if (i > 0) joined.Append(",");
    array->GetElement(i, &element.value);
    player->ValueToStringBuffer(&element.value, &joined);
  }
  size_t size = 0;
  return joined.Detach(&size);
}

// The integer of the argument, or 0 when it was not given.
int32_t IntArgument(const AsNativeCall* call, int32_t n) {
  return n < call->argc ? call->player->ValueToInt(&call->args[n]) : 0;
}

// The method index k steps of the given size after the first: a script may
// give any first index, so the sum wraps as the 32-bit index it names.
int32_t IndexAfter(int32_t first, int32_t k, int32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(first) +
                              static_cast<uint32_t>(k) * static_cast<uint32_t>(step));
}

}  // namespace

bool MakeNativeFunction(CorePlayer* player, int32_t table, int32_t index, bool constructing,
                        AsValue* out) {
  EngineContext* context = player ? player->GetEngineContext() : nullptr;
  AsNativeDispatcher dispatcher = context ? context->FindNative(table) : nullptr;
  if (!dispatcher) return false;
  Allocator* cells = player->ScriptAllocator();
  ScopedValue function_value(cells);
  AsObject* function = function_value.value.NewObject(player, false);
  if (!function || !function->SetNativeFunction(dispatcher) ||
      !function->SetNativeData(static_cast<uintptr_t>(static_cast<uint32_t>(index)))) {
    return false;
  }
  if (constructing) {
    ScopedValue prototype_value(cells);
    AsObject* prototype = prototype_value.value.NewObject(player, false);
    if (!prototype) return false;
    player->SetObjectClass(prototype, "Object", false);
    constexpr uint16_t kHidden = kPropDontEnum | kPropDontDelete;
    if (!prototype->SetCommonProperty(CommonName::kConstructor, &function_value.value, 0, kHidden,
                                      false) ||
        !function->SetCommonProperty(CommonName::kPrototype, &prototype_value.value, 0, kHidden,
                                     false)) {
      return false;
    }
  }
  player->SetObjectClass(function, "Function", true);
  out->Move(cells, &function_value.value);
  return true;
}

void ASnativeProc(AsNativeCall* call) {
  if (!call || !call->player || call->argc != 2) return;
  MakeNativeFunction(call->player, IntArgument(call, 0), IntArgument(call, 1), call->index == 1,
                     &call->result);
}

// ASSetNative (index 0) and ASSetNativeAccessor (index 1):
// (object, table, names [, first index]).
void SetNativeProc(AsNativeCall* call) {
  if (!call || !call->player || call->argc < 3) return;
  CorePlayer* player = call->player;
  AsObject* object = player->ValueToObject(&call->args[0]);
  if (!object) return;
  TextCopy names(player, &call->args[2]);
  if (!names.get()) return;
  const int32_t table = IntArgument(call, 1);
  const int32_t first = IntArgument(call, 3);
  const bool accessors = call->index == 1;
  Allocator* cells = player->ScriptAllocator();
  ForEachListItem(names.get(), [&](char* name, int32_t k) {
    const uint16_t flag = VersionDigitFlag(name[0]);
    if (flag) ++name;
    if (accessors) {
      ScopedValue getter(cells);
      ScopedValue setter(cells);
      const int32_t index = IndexAfter(first, k, 2);
      MakeNativeFunction(player, table, index, false, &getter.value);
      MakeNativeFunction(player, table, IndexAfter(index, 1, 1), false, &setter.value);
      object->AddAccessorProperty(name, &getter.value, &setter.value);
      return;
    }
    ScopedValue function(cells);
    MakeNativeFunction(player, table, IndexAfter(first, k, 1), false, &function.value);
    object->SetPropertyByName(name, &function.value, 0, flag, true);
  });
}

// ASSetPropFlags(object, names, set [, clear]).
void SetPropFlagsProc(AsNativeCall* call) {
  if (!call || !call->player || call->argc < 3) return;
  CorePlayer* player = call->player;
  AsObject* object = player->ValueToObject(&call->args[0]);
  if (!object) return;
  const uint16_t set = static_cast<uint16_t>(IntArgument(call, 2));
  const uint16_t clear = static_cast<uint16_t>(IntArgument(call, 3));
  if (set == 0 && clear == 0) {
    object->SetArrayLength(0, true);
    return;
  }
  auto update = [set, clear](AsProperty* property) {
    property->flags = static_cast<uint16_t>((property->flags & ~clear) | set);
  };
  if (call->args[1].GetType() == AsValue::kTypeNull) {
    for (AsProperty* p = object->first_property(); p; p = p->next) update(p);
    return;
  }
  TextCopy names(player->ScriptAllocator(), NameListText(player, &call->args[1]));
  if (!names.get()) return;
  ForEachListItem(names.get(), [&](char* name, int32_t) {
    if (AsProperty* p = name[0] ? object->FindPropertyByName(name) : nullptr) update(p);
  });
}
