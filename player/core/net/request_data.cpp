// Request texts and the argument lists of DataRequest objects.
#include "player/core/net/request_data.h"

#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/runtime/host_records.h"
#include "player/runtime/text_utils.h"
#include "player/runtime/unicode_text.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"

namespace {

// The text of the value in the running version: a new text or null.
char* ValueText(const AsValue* value, CorePlayer* player, bool resolve) {
  char* text = player->ValueToString(value);
  // Without resolve the converted text goes straight back, and a null passes through either way.
  // With it, the first text is only an input and goes back to the script allocator, so the caller
  // has one text to free in both cases.
  if (!text || !resolve) return text;
  char* resolved = player->ResolveURL(text);
  player->ScriptAllocator()->Free(text);
  return resolved;
}

}  // namespace

// The work passes through two allocators: intermediate texts belong to the script allocator and
// are freed on every path, while the data left in out belongs to the engine heap. Since out is
// emptied first, each false return leaves it holding nothing to free.
bool ValueToRequestText(const AsValue* value, CorePlayer* player, RequestText* out,
                        bool resolve) {
  *out = RequestText{nullptr, 0, 0};
  Allocator* cells = player->ScriptAllocator();
  // The record's data comes from the engine heap, where FreeRequestData
  // gives it back.
  Allocator* heap = player->HeapAllocator();
  char* text = ValueText(value, player, resolve);
  if (!text || !heap) {
    if (text) cells->Free(text);
    return false;
  }
  const bool old_text = player->GetActiveSwfVersion() <= 5;
  EngineContext* context = player->GetEngineContext();
  const bool utf16 = context && (context->creation_flags() & kCreateUTF16HostStrings);
  if (utf16) {
    // Old movies keep their texts in the host's code page.
    if (old_text) {
      // UTF8ToUTF16Alloc reads UTF-8, so code page bytes need this extra step first.
      char* utf8 = player->ConvertCodePageToUTF8(cells, text);
      cells->Free(text);
      if (!utf8) return false;
      text = utf8;
    }
    uint16_t* units = UTF8ToUTF16Alloc(heap, text, false);
    cells->Free(text);
    if (!units) return false;
    // Counted in 16-bit units without the closing zero: "abc" gives 3, not 6 bytes.
    uint32_t length = 0;
    while (units[length]) ++length;
    *out = RequestText{units, kTextUTF16, length};
    return true;
  }
  // Text of version 5 or lower is already in the code page, so its bytes are copied unchanged;
  // later text is UTF-8 and has to be converted.
  char* bytes = old_text ? StrDupAlloc(heap, text) : player->ConvertUTF8ToCodePage(heap, text);
  cells->Free(text);
  if (!bytes) return false;
  *out = RequestText{bytes, kTextCodePage, static_cast<uint32_t>(strlen(bytes))};
  return true;
}

// An argc of zero or less also gives null, so a null result does not by itself mean that memory
// ran out.
ValueList* NewValueList(CorePlayer* player, const AsValue* args, int32_t argc) {
  Allocator* heap = player->HeapAllocator();
  if (!heap || argc <= 0) return nullptr;
  auto* list = static_cast<ValueList*>(heap->Alloc(sizeof(ValueList)));
  if (!list) return nullptr;
  list->count = argc;
  list->values = static_cast<AsValue**>(heap->Alloc(sizeof(AsValue*) * static_cast<size_t>(argc)));
  if (!list->values) {
    heap->Free(list);
    return nullptr;
  }
  Allocator* cells = player->ScriptAllocator();
  for (int32_t i = 0; i < argc; ++i) {
    void* block = heap->Alloc(sizeof(AsValue));
    // A cell that cannot be had stays a hole.
    AsValue* cell = block ? new (block) AsValue(AsValue::Undefined()) : nullptr;
    // The cell was built as undefined beforehand because CopyValue works on an existing value. Its
    // block is from the engine heap, but the copy is made with the script allocator.
    if (cell) cell->CopyValue(cells, &args[i]);
    list->values[i] = cell;
  }
  return list;
}

void ReleaseValueList(AsObject* object, uintptr_t data) {
  auto* list = reinterpret_cast<ValueList*>(data);
  ScriptPlayer* player = object ? object->player() : nullptr;
  // Cleared before anything is freed, so the object never points to a list that is partly gone.
  if (object) object->SetNativeData(0);
  if (!list || !player) return;
  Allocator* heap = player->HeapAllocator();
  Allocator* cells = player->ScriptAllocator();
  for (int32_t i = 0; i < list->count; ++i) {
    AsValue* cell = list->values[i];
    if (!cell) continue;
    // What the value holds goes back to the script allocator before its block goes to the engine
    // heap, the reverse of how NewValueList made it.
    cell->Release(cells);
    heap->Free(cell);
  }
  heap->Free(list->values);
  heap->Free(list);
}

// The record itself stays with the caller and ends up empty, so a second call on it frees nothing.
void CorePlayer::FreeRequestData(RequestText* record) {
  if (!record) return;
  if ((record->kind == kTextCodePage || record->kind == kTextUTF16) && record->data) {
    if (Allocator* heap = HeapAllocator()) heap->Free(record->data);
  }
  *record = RequestText{nullptr, 0, 0};
}
