// Table 402: DataRequest (0 the constructor, 1 request, 2 cancel). The
// constructor keeps copies of its arguments; request hands them to the host
// in one call and lets them go, so a second request sends nothing. A
// request the host refuses completes at once with onLoad(false).
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/net/host_handles.h"
#include "player/core/native_args.h"
#include "player/core/net/request_data.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"

namespace {

enum DataRequestMethod : int32_t { kConstruct = 0, kRequest = 1, kCancel = 2 };

// The host's answer when it has no value-based call.
constexpr int32_t kNoValueCall = -1;

AsObject* RequestObject(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  return self && self->kind() == AsObject::kKindDataRequest ? self : nullptr;
}

ValueList* ListOf(AsObject* object) {
  const AsObjectExtra* extra = object->extra();
  return extra ? reinterpret_cast<ValueList*>(extra->native_data) : nullptr;
}

void Construct(const NativeArgs& c) {
  AsObject* self = c.call->self.GetObject();
  if (!c.call->constructing || !self) return;
  self->set_kind(AsObject::kKindDataRequest);
  self->SetNativeFinalizer(ReleaseValueList);
  if (c.argc() < 1) return;
  if (ValueList* list = NewValueList(c.player, c.call->args, c.argc())) {
    self->SetNativeData(reinterpret_cast<uintptr_t>(list));
  }
}

// The arguments as texts in one call; the host's answer, 0 when the array
// cannot be had.
int32_t SendAsTexts(const NativeArgs& c, DataRequestHandle* handle, const ValueList* list) {
  Allocator* heap = c.player->HeapAllocator();
  auto* texts = static_cast<EI_Text*>(heap->Alloc(sizeof(EI_Text) * list->count));
  if (!texts) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    RequestText text{nullptr, 0, 0};
    if (list->values[i]) ValueToRequestText(list->values[i], c.player, &text, false);
    texts[i] = EI_Text{text.data, text.kind, text.length};
  }
  const int32_t answer = c.player->host().SendDataRequest(list->count, texts, handle);
  for (int32_t i = 0; i < list->count; ++i) {
    RequestText text{const_cast<void*>(texts[i].text), texts[i].encoding, texts[i].length};
    c.player->FreeRequestData(&text);
  }
  heap->Free(texts);
  return answer;
}

// Sends the list; false when the request failed at once.
bool Send(const NativeArgs& c, DataRequestHandle* handle, const ValueList* list) {
  EngineContext* context = c.player->GetEngineContext();
  if (!context || !(context->creation_flags() & CorePlayer::kCreateExtendedClient)) return false;
  Allocator* heap = c.player->HeapAllocator();
  auto* values = static_cast<HostValue**>(heap->Alloc(sizeof(HostValue*) * list->count));
  if (!values) return false;
  for (int32_t i = 0; i < list->count; ++i) {
    values[i] = list->values[i] ? c.player->NewHostValue(list->values[i]) : nullptr;
  }
  int32_t answer = c.player->host().SendDataRequestValues(list->count, values, handle);
  for (int32_t i = 0; i < list->count; ++i) {
    if (values[i]) c.player->FreeHostValue(values[i]);
  }
  heap->Free(values);
  if (answer == kNoValueCall) answer = SendAsTexts(c, handle, list);
  return static_cast<int16_t>(answer) >= 1;
}

void Request(const NativeArgs& c, AsObject* self) {
  // The handle is made whether or not anything is sent.
  Timeline* caller = c.call->caller ? c.call->caller : c.player->level_zero();
  DataRequestHandle* handle =
      c.player->NewDataRequestHandle(self, reinterpret_cast<uintptr_t>(caller));
  ValueList* list = ListOf(self);
  if (list && handle && !Send(c, handle, list)) {
    c.player->host().CallDataRequestOnLoad(handle, false);
  }
  if (list) ReleaseValueList(self, reinterpret_cast<uintptr_t>(list));
}

void Cancel(const NativeArgs& c, AsObject* self) {
  for (DataRequestHandle* h = *c.player->net().host_handles().requests(); h; h = h->next) {
    if (h->object == self) {
      c.player->CancelDataRequest(h);
      return;
    }
  }
}

}  // namespace

void DataRequestProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  const NativeArgs c(call);
  if (call->index == kConstruct) {
    Construct(c);
    return;
  }
  AsObject* self = RequestObject(c);
  if (!self) return;
  if (call->index == kRequest) {
    Request(c, self);
  } else if (call->index == kCancel) {
    Cancel(c, self);
  }
}
