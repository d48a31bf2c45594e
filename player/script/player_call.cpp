/*
 * Packs a player call and everything it needs into one heap block, so one allocation can fail and
 * one free ends it. New takes the arguments off the operand stack and copies the name and bytes.
 * Destroy gives back the counted values first, then the block, and Mark reports the same values to
 * the collector while the call waits.
 */
#include "player/script/player_call.h"

#include <cstring>
#include <new>

#include "player/runtime/allocator.h"
#include "player/script/object_list.h"
#include "player/script/script_machine.h"
#include "player/script/security_context.h"

PlayerCall* PlayerCall::New(ScriptMachine* machine, const AsValue& self, const char* name, int argc,
                            const uint8_t* bytes, int32_t length) {
  Allocator* heap = machine->HeapAllocator();
  Allocator* cells = machine->ScriptAllocator();
  if (argc < 0) argc = 0;
  if (length < 0) length = 0;
  const int32_t have = machine->operandStack.count();
  // Asking for 3 arguments with 2 on the stack takes 2, and argc records the 2 actually held.
  const int32_t take = argc < have ? argc : have;
  const size_t name_size = name ? strlen(name) + 1 : 0;
  // The record, its arguments, its name and its bytes in one block.
  const size_t size = sizeof(PlayerCall) + sizeof(AsValue) * static_cast<size_t>(take) + name_size +
                      static_cast<size_t>(length);
  void* block = heap ? heap->TryAlloc(size) : nullptr;
  if (!block) {
    // The arguments leave the stack on failure too, so its depth afterwards is the same either
    // way.
    machine->operandStack.DropTo(have - take);
    return nullptr;
  }
  auto* call = new (block) PlayerCall();
  call->heap = heap;
  call->cells = cells;
  call->routine = nullptr;
  call->self = AsValue::Undefined();
  call->self.Copy(cells, &self);
  call->args = reinterpret_cast<AsValue*>(call + 1);
  call->argc = take;
  // The first argument is on top.
  for (int32_t i = 0; i < take; ++i) {
    new (&call->args[i]) AsValue(AsValue::Undefined());
    machine->operandStack.Pop(&call->args[i]);
  }
  // The values come straight after the record, and the name and bytes, which need no alignment,
  // fill the rest.
  char* tail = reinterpret_cast<char*>(call->args + take);
  call->name = nullptr;
  if (name) {
    call->name = tail;
    memcpy(tail, name, name_size);
    tail += name_size;
  }
  call->bytes = length > 0 ? reinterpret_cast<uint8_t*>(tail) : nullptr;
  call->length = length;
  if (length > 0) memcpy(call->bytes, bytes, static_cast<size_t>(length));
  call->caller = nullptr;
  call->routine_data = nullptr;
  call->from_event = 0;
  return call;
}

void PlayerCall::Destroy(PlayerCall* call) {
  if (!call) return;
  call->self.Release(call->cells);
  for (int32_t i = 0; i < call->argc; ++i) call->args[i].Release(call->cells);
  SecurityContext::Release(call->caller);
  // The heap pointer lies in the record itself, so it is read before the destructor runs.
  Allocator* heap = call->heap;
  call->~PlayerCall();
  heap->Free(call);
}

void PlayerCall::Mark() const {
  GCMarkValue(&self);
  for (int32_t i = 0; i < argc; ++i) GCMarkValue(&args[i]);
}
