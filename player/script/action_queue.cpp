/*
 * Keeps the queues of pending script blocks and the stack of frames that run them. A block enters
 * through Push or PushCall with its own reference to a security context, can be relinked into
 * another queue, and leaves through PopFront, which drops what it holds. Frames are chained from
 * the top down through below, and changes of the top raise a script trap so that a running
 * interpreter looks again. Parking sets a whole stack aside while HeldQueues takes over its
 * blocks; unparking brings both back. Popped call blocks are kept as spares for later calls.
 */
#include "player/script/action_queue.h"

#include <new>

#include "player/runtime/allocator.h"
#include "player/script/as_function_object.h"
#include "player/script/as_object.h"
#include "player/script/constant_pool.h"
#include "player/script/context_holds.h"
#include "player/script/decoded_code.h"
#include "player/script/held_input.h"
#include "player/script/player_call.h"
#include "player/script/script_player.h"
#include "player/script/security_context.h"

// ---- Blocks ----

void ActionBlock::Reset() {
  // Gives up everything the block holds but leaves its next link alone, so ResetTimelineBlocks can
  // empty a block that is still queued.
  DropDecoded();
  PlayerCall::Destroy(call);
  call = nullptr;
  // The input is freed through the heap it carries itself, so Reset needs no allocator from the
  // queue.
  if (input) input->heap->Free(input);
  input = nullptr;
  data = nullptr;
  target = nullptr;
  resume = nullptr;
  resume_set = 0;
  event = kActions;
  SecurityContext::Release(context);
  context = nullptr;
}

void ActionBlock::DropDecoded() {
  DecodedCode::Release(decoded);
  decoded = nullptr;
}

// Moves the start of the block past *count consumed bytes. With *count 10, a limit of 50 becomes
// 40 and a bound of 5 becomes 15. The count is then zeroed, so a second call with the same
// variable moves nothing.
void ActionBlock::Advance(int32_t* count) {
  if (!data || !count) return;
  DropDecoded();
  data += *count;
  // kNoLimit is a marker and not a length; arithmetic on it would turn it into an ordinary limit.
  if (limit != kNoLimit) limit -= *count;
  if (bound != kNoLimit) bound += *count;
  *count = 0;
}

// Hands out the resume point once. The flag decides, not the pointer, so a null resume that was
// set still counts.
bool ActionBlock::TakeResume(const uint8_t** out) {
  if (!resume_set) return false;
  resume_set = 0;
  if (out) *out = resume;
  return true;
}

// ---- Queues ----

bool ActionQueue::Push(ScriptPlayer* player, const uint8_t* data, int32_t bound,
                       Timeline* target, int32_t event, SecurityContext* context,
                       int32_t limit, ActionBlock* memory) {
  if (closed_ || !player) return false;
  // Only plain actions are queued for a target whose root movie is version 5 or lower; other
  // events are refused before anything is allocated.
  if (event != ActionBlock::kActions && target && player->TimelineRootSwfVersion(target) <= 5) {
    return false;
  }
  if (!context && target) context = player->TimelineSecurityContext(target);
  if (!context) return false;
  // A context that shares its caller's domain gives way to the current one when that is version 7
  // or later and has the same first domain. During an internal call the given context stays.
  if ((context->flags() & SecurityContext::kSharesCallerDomain) && !player->InInternalCall()) {
    SecurityContext* current = player->CurrentSecurityContext();
    if (current && current->swf_version() >= 7 &&
        current->GetDomain(0) == context->GetDomain(0)) {
      context = current;
    }
  }
  ActionBlock* block = memory;
  if (!block) {
    // The first allocator used stays with the queue, because PopFront later frees the blocks
    // through it.
    Allocator* allocator = allocator_ ? allocator_ : player->HeapAllocator();
    block = allocator ? static_cast<ActionBlock*>(allocator->Alloc(sizeof(ActionBlock))) : nullptr;
    if (!block) return false;
    allocator_ = allocator;
  }
  block->Set(data, bound, target, event, limit);
  // Memory supplied by the caller is marked kept, and PopFront then resets the block without
  // freeing it.
  block->kept = memory ? 1 : 0;
  block->context = context;
  context->AddRef();
  Append(block);
  return true;
}

// Takes over the call whatever the outcome: on success the block destroys it in Reset, on failure
// it is destroyed here, so the caller must not touch it after a false result.
bool ActionQueue::PushCall(ScriptPlayer* player, PlayerCall* call, SecurityContext* context) {
  Allocator* allocator = allocator_ ? allocator_ : (player ? player->HeapAllocator() : nullptr);
  ActionBlock* block =
      !closed_ && context && allocator ? static_cast<ActionBlock*>(allocator->Alloc(sizeof(ActionBlock))) : nullptr;
  if (!block) {
    PlayerCall::Destroy(call);
    return false;
  }
  allocator_ = allocator;
  block->Set(nullptr, -1, nullptr, ActionBlock::kPlayerCall, 0);
  block->context = context;
  context->AddRef();
  block->call = call;
  Append(block);
  return true;
}

// The block is unlinked before Reset, so anything the releases set off finds the queue already
// without it.
void ActionQueue::PopFront() {
  ActionBlock* block = head_;
  if (!block) return;
  head_ = block->next;
  if (!head_) tail_ = nullptr;
  block->Reset();
  if (allocator_ && !block->kept) allocator_->Free(block);
}

void ActionQueue::Clear() {
  while (head_) PopFront();
}

int ActionQueue::Count() const {
  int n = 0;
  for (ActionBlock* b = head_; b; b = b->next) ++n;
  return n;
}

// Puts the other queue's blocks in front in constant time, leaving it empty: 1 2 prepended to 3
// gives 1 2 3. A queue without an allocator adopts the other's, since it must now free those
// blocks.
void ActionQueue::Prepend(ActionQueue* other) {
  if (!other || other == this || !other->head_) return;
  if (!allocator_) allocator_ = other->allocator_;
  other->tail_->next = head_;
  if (!tail_) tail_ = other->tail_;
  head_ = other->head_;
  other->head_ = other->tail_ = nullptr;
}

// A block belongs to a timeline when it targets it directly or when the timeline is the host movie
// of its target.
bool ActionQueue::IsFor(ScriptPlayer* player, const ActionBlock* block, Timeline* timeline) {
  return block->target == timeline ||
         (block->target && player && player->TimelineHostMovie(block->target) == timeline);
}

// Only appends; the caller has to take the block out of this queue, and must read its next link
// beforehand.
void ActionQueue::MoveTo(ActionQueue* destination, ActionBlock* block) {
  if (!destination->allocator_) destination->allocator_ = allocator_;
  destination->Append(block);
}

// Splits the queue in one pass, rebuilding the list of blocks that stay; both groups keep their
// relative order.
void ActionQueue::TakeForTarget(ScriptPlayer* player, Timeline* timeline,
                                ActionQueue* destination, bool skip_head) {
  if (!destination || destination == this || !timeline) return;
  ActionBlock* kept_head = nullptr;
  ActionBlock* kept_tail = nullptr;
  ActionBlock* b = head_;
  bool first = true;
  while (b) {
    ActionBlock* next = b->next;
    // skip_head spares just the first block of the queue. With targets A B A and timeline A, the
    // first A and B stay and the last A moves.
    if (IsFor(player, b, timeline) && !(skip_head && first)) {
      MoveTo(destination, b);
    } else {
      b->next = nullptr;
      if (kept_tail) {
        kept_tail->next = b;
      } else {
        kept_head = b;
      }
      kept_tail = b;
    }
    first = false;
    b = next;
  }
  head_ = kept_head;
  tail_ = kept_tail;
}

void ActionQueue::TakeLeadingForTarget(ScriptPlayer* player, Timeline* timeline,
                                       ActionQueue* destination) {
  if (!destination || destination == this || !timeline) return;
  while (ActionBlock* b = head_) {
    // The first block for another timeline ends the move: from A A B A only the leading two go, so
    // no block overtakes one ahead of it.
    if (!IsFor(player, b, timeline)) break;
    head_ = b->next;
    if (!head_) tail_ = nullptr;
    MoveTo(destination, b);
  }
}

void ActionQueue::MoveHeadTo(ActionQueue* destination) {
  ActionBlock* b = head_;
  if (!b || !destination || destination == this) return;
  head_ = b->next;
  if (!head_) tail_ = nullptr;
  MoveTo(destination, b);
}

// Empties matching blocks in place instead of unlinking them, as one of them may be running. Only
// the exact target matches here, unlike in IsFor, and a null timeline is turned away because it
// would match blocks without a target.
void ActionQueue::ResetTimelineBlocks(ScriptPlayer* player, Timeline* timeline,
                                      bool keep_valid) {
  if (!timeline) return;
  for (ActionBlock* b = head_; b; b = b->next) {
    if (b->target != timeline) continue;
    if (keep_valid) {
      // With keep_valid, events 0 and 2 are spared, as are blocks the timeline's clip actions
      // still own.
      if (b->event == 0 || b->event == 2) continue;
      if (player && player->ClipActionsOwnBlock(timeline, b)) continue;
    }
    b->Reset();
    // The block may be the one that runs: the interpreter looks before its
    // next action.
    if (player) player->script_trap().Raise(ScriptTrap::kRun);
  }
}

// ---- Try records ----

void TryRecord::Init(Allocator* name_allocator) {
  allocator = name_allocator;
  try_start = try_end = catch_start = catch_end = finally_start = finally_end = nullptr;
  stack_depth = 0;
  catch_register = -1;
  finally_running = 0;
  pending_state = 0;
  finally_frame = nullptr;
  catch_name = nullptr;
  next = nullptr;
}

// Frees the catch name only; the record's own memory is left to ScriptFrame::Destroy.
void TryRecord::Destroy() {
  if (catch_name && allocator) allocator->Free(catch_name);
  catch_name = nullptr;
}

// ---- Frames ----

void ScriptFrame::Init(ScriptPlayer* frame_player) {
  // Overwrites every pointer without releasing it, so this is for new frame memory, not for a
  // frame that still holds objects.
  below = nullptr;
  queue = nullptr;
  set_target = nullptr;
  this_timeline = nullptr;
  activation = nullptr;
  kind = kQueue;
  owns_queue = 1;
  has_set_target = 0;
  constant_pool = nullptr;
  self = nullptr;
  player = frame_player;
  scope_chain = nullptr;
  shares_scope_chain = 0;
  swf4 = 0;
  swf_version = 0;
  tries = nullptr;
  args = nullptr;
  arg_count = 0;
  register_count = 0;
  registers = nullptr;
  callee = nullptr;
  arguments_object = nullptr;
  for (AsValue& v : call_registers) v = AsValue::Undefined();
  has_call_registers = 0;
  drops_result = 0;
  code_refs = nullptr;
  code_data = nullptr;
  code_owns_data = 0;
  block = nullptr;
  stack_base = -1;
  exception_base = -1;
}

// Copies the run's registers into the frame and sets state 1, meaning the values are here. State 2
// means they are still in the run, and 0 that there is nothing to take back.
void ScriptFrame::KeepCallRegisters(const AsValue* run_registers) {
  Allocator* small = player ? player->ScriptAllocator() : nullptr;
  for (int i = 0; i < kRunRegisters; ++i) call_registers[i].Copy(small, &run_registers[i]);
  has_call_registers = 1;
}

bool ScriptFrame::TakeCallRegisters(AsValue* run_registers) {
  if (!has_call_registers) return false;
  if (has_call_registers == 2) {
    // They never left the run.
    has_call_registers = 0;
    return true;
  }
  Allocator* small = player ? player->ScriptAllocator() : nullptr;
  for (int i = 0; i < kRunRegisters; ++i) run_registers[i].Move(small, &call_registers[i]);
  has_call_registers = 0;
  return true;
}

void ScriptFrame::DropCallRegisters() {
  // Without registers kept here the slots are undefined.
  if (has_call_registers != 1) {
    has_call_registers = 0;
    return;
  }
  Allocator* small = player ? player->ScriptAllocator() : nullptr;
  for (AsValue& v : call_registers) v.Release(small);
  has_call_registers = 0;
}

// Made on first use; later calls return the same object.
AsObject* ScriptFrame::CreateActivation() {
  if (activation) return activation;
  activation = AsObject::New(player, false);
  return activation;
}

bool ScriptFrame::HasCallContext() const {
  // From version 6 on a call is recognised by its self object, before that by having a frame
  // below.
  return swf_version >= 6 ? self != nullptr : below != nullptr;
}

void ScriptFrame::PushTry(TryRecord* record) {
  // The newest record goes first, so the innermost try is the first one met.
  record->next = tries;
  tries = record;
  if (player) player->script_trap().Raise(ScriptTrap::kUnwind);
}

void ScriptFrame::ReleaseObjects() {
  Allocator* small = player ? player->ScriptAllocator() : nullptr;
  // The field is cleared before the release, so code that the release sets off cannot reach or
  // release the object a second time.
  if (AsObject* a = activation) {
    activation = nullptr;
    a->Release(small);
  }
  if (AsObject* s = self) {
    self = nullptr;
    s->Release(small);
  }
  this_timeline = nullptr;
}

// Three cases: a shared chain is merely forgotten, a chain inside the call block is cleared but
// its memory stays, and any other is cleared and freed.
void ScriptFrame::DropScopeChain() {
  AsScopeChain* chain = scope_chain;
  if (!chain) return;
  scope_chain = nullptr;
  if (shares_scope_chain) {
    shares_scope_chain = 0;
    return;
  }
  chain->Clear();
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  if (heap && !(block && chain == &block->chain)) heap->Free(chain);
}

void ScriptFrame::Destroy() {
  Destroy(player ? player->HeapAllocator() : nullptr, player ? player->ScriptAllocator() : nullptr);
}

// Works with the allocators given, and leaves the block field untouched because PopFrame reads it
// afterwards. Without a heap the values are still released but no memory is freed.
void ScriptFrame::Destroy(Allocator* heap, Allocator* small) {
  while (TryRecord* t = tries) {
    tries = t->next;
    t->Destroy();
    if (heap) heap->Free(t);
  }
  if (AsObject* s = self) {
    self = nullptr;
    s->Release(small);
  }
  DropScopeChain();
  if (AsObject* a = activation) {
    activation = nullptr;
    a->Release(small);
  }
  ConstantPool::Release(constant_pool);
  constant_pool = nullptr;
  if (owns_queue && queue) {
    // A queue inside the call block is destroyed but not freed; TakeCallBlock constructs a new one
    // in the same place.
    queue->~ActionQueue();
    if (heap && !(block && queue == &block->queue)) heap->Free(queue);
  }
  queue = nullptr;
  if (args) {
    for (int32_t i = 0; i < arg_count; ++i) args[i].Release(small);
    if (heap) heap->Free(args);
    args = nullptr;
  }
  if (registers) {
    for (int i = 0; i < register_count; ++i) registers[i].Release(small);
    // Register values are released in either case, but the array is freed only when it lies
    // outside the call block.
    if (heap && !(block && registers == block->registers)) heap->Free(registers);
    registers = nullptr;
  }
  if (AsObject* a = arguments_object) {
    arguments_object = nullptr;
    a->Release(small);
  }
  DropCallRegisters();
  if (AsObject* c = callee) {
    callee = nullptr;
    c->Release(small);
  }
  // Last: the blocks above read the code until the frame goes.
  MovieDataRefs::DropCode(&code_refs, code_data, code_owns_data != 0, heap);
  code_refs = nullptr;
  code_data = nullptr;
}

void ScriptFrameStack::PushFrame(ScriptFrame* frame) {
  if (!frame) return;
  PushFrame(frame, frame->player ? frame->player->GetActiveSwfVersion() : 0);
}

void ScriptFrameStack::PushFrame(ScriptFrame* frame, int32_t swf_version) {
  if (!frame) return;
  frame->swf_version = swf_version;
  frame->below = top_;
  top_ = frame;
  ++depth_;
  // The running block's frame is no longer on top.
  if (frame->player) frame->player->script_trap().Raise(ScriptTrap::kRun);
}

void ScriptFrameStack::PopFrame() {
  ScriptFrame* frame = top_;
  if (!frame) return;
  // The frame leaves the stack before its objects are released, so anything that runs meanwhile
  // sees the frame below as the top.
  top_ = frame->below;
  --depth_;
  if (frame->player) frame->player->script_trap().Raise(ScriptTrap::kRun);
  ScriptPlayer* player = frame->player;
  Allocator* heap = player ? player->HeapAllocator() : nullptr;
  frame->Destroy(heap, player ? player->ScriptAllocator() : nullptr);
  if (CallFrameBlock* block = frame->block) {
    KeepCallBlock(block);
  } else if (heap) {
    heap->Free(frame);
  }
}

void ScriptFrameStack::PopAllFrames() {
  while (depth_ > 0 && top_) PopFrame();
  depth_ = 0;
  // Spares are freed after the frames, because popping a frame can add its block to them.
  while (CallFrameBlock* block = spares_) {
    spares_ = block->next_spare;
    block_heap_->Free(block);
  }
  spare_count_ = 0;
}

CallFrameBlock* ScriptFrameStack::TakeCallBlock(Allocator* heap) {
  CallFrameBlock* block = spares_;
  if (block) {
    spares_ = block->next_spare;
    --spare_count_;
  } else {
    block = heap ? static_cast<CallFrameBlock*>(heap->Alloc(sizeof(CallFrameBlock))) : nullptr;
    if (!block) return nullptr;
    // Remembered so that KeepCallBlock and PopAllFrames can free blocks without being handed a
    // heap.
    block_heap_ = heap;
  }
  new (&block->queue) ActionQueue();
  return block;
}

// Tells whether an equal block is already held, comparing event, target, data and context. Player
// calls and blocks that were entered or have a resume point never count as repeats, since each
// stands for work of its own.
bool HeldQueues::HeldAlready(int index, const ActionBlock* block) const {
  if (block->event == ActionBlock::kPlayerCall || block->resume_set || block->entered) return false;
  for (const ActionBlock* b = queues_[index].head(); b; b = b->next) {
    if (b->event == block->event && b->target == block->target && b->data == block->data && !b->entered &&
        !b->resume_set && b->context == block->context) {
      return true;
    }
  }
  return false;
}

// Moves a block that has begun to run into the held queue and points the frame there, so the frame
// stays with its block while later blocks remain in the live queue.
void HeldQueues::ParkRunFrame(ScriptFrame* frame, int index) {
  ActionBlock* head = frame->queue->head();
  if (head && head->entered) frame->queue->MoveHeadTo(&queues_[index]);
  frame->queue = &queues_[index];
}

// Redirects the frames to the live queues, then puts the held blocks ahead of what was queued
// meanwhile: held A and live B C become A B C.
void HeldQueues::UnparkRunFrames(ScriptFrame* top, ActionQueue* const* queues) {
  for (ScriptFrame* f = top; f; f = f->below) {
    for (int i = 0; i < kCount; ++i) {
      if (f->queue == &queues_[i]) f->queue = queues[i];
    }
  }
  for (int i = 0; i < kCount; ++i) queues[i]->Prepend(&queues_[i]);
}

void HeldQueues::ResetTimelineBlocks(ScriptPlayer* player, Timeline* timeline) {
  for (ActionQueue& q : queues_) q.ResetTimelineBlocks(player, timeline, false);
}

void HeldQueues::Clear() {
  for (ActionQueue& q : queues_) q.Clear();
}

// Saves top and depth in run, adds it at the end of the parked list and leaves an empty stack for
// new frames.
void ScriptFrameStack::Park(ParkedRun* run) {
  run->top = top_;
  run->depth = depth_;
  run->next = nullptr;
  top_ = nullptr;
  depth_ = 0;
  ParkedRun** link = &parked_;
  while (*link) link = &(*link)->next;
  *link = run;
  if (run->top && run->top->player) run->top->player->script_trap().Raise(ScriptTrap::kRun);
}

// Replaces the current top and depth without saving them, so the live stack must be empty or, as
// in PopParkedFrames, remembered by the caller.
void ScriptFrameStack::Unpark(ParkedRun* run) {
  for (ParkedRun** link = &parked_; *link; link = &(*link)->next) {
    if (*link != run) continue;
    *link = run->next;
    break;
  }
  run->next = nullptr;
  top_ = run->top;
  depth_ = run->depth;
  run->top = nullptr;
  run->depth = 0;
  if (top_ && top_->player) top_->player->script_trap().Raise(ScriptTrap::kRun);
}

// Makes the parked stack current for a moment so PopFrame can be used on it. With 2 live and 3
// parked frames, depth goes to 3, down to 0, and back to 2.
void ScriptFrameStack::PopParkedFrames(ParkedRun* run) {
  ScriptFrame* const live_top = top_;
  const int32_t live_depth = depth_;
  Unpark(run);
  while (depth_ > 0 && top_) PopFrame();
  top_ = live_top;
  depth_ = live_depth;
}

void ScriptFrameStack::KeepCallBlock(CallFrameBlock* block) {
  // At most kMaxSpareBlocks are kept for reuse; a block beyond that is freed at once.
  if (spare_count_ < kMaxSpareBlocks) {
    block->next_spare = spares_;
    spares_ = block;
    ++spare_count_;
    return;
  }
  block_heap_->Free(block);
}

// Takes a reference that DropSecurityContext gives back; null is ignored.
void HoldSecurityContext(SecurityContext* context) {
  if (context) context->AddRef();
}

void DropSecurityContext(SecurityContext* context) { SecurityContext::Release(context); }
