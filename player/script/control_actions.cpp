// Stack, register, constant-pool, branch and timeline-control actions.

#include <new>

#include "player/runtime/engine_error_report.h"
#include "player/script/action_records.h"
#include "player/script/action_run.h"
#include "player/script/constant_pool.h"
#include "player/script/swf_data_owner.h"

namespace {

constexpr int kTagShowFrame = 1;
constexpr int kTagDoAction = 12;
constexpr int kTagEnd = 0;

inline uint16_t PayloadU16(ActionRun* run, int offset) {
  const uint8_t* p = run->Payload() + offset;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The branch target; false (reported as corrupt code) outside the data.
bool Branch(ActionRun* run, int16_t offset) {
  int64_t next = static_cast<int64_t>(run->next) + offset;
  if (!run->Inside(next)) {
    run->machine->ReportCorruptCode();
    return false;
  }
  run->next = static_cast<int32_t>(next);
  return true;
}

// A payload field of size bytes at offset must lie inside the record.
bool HasPayload(ActionRun* run, int offset, int size) { return offset + size <= run->length; }

// The override from a path relative to the block's own target.
void SetTargetPath(ActionRun* run, const char* path, bool raise_path_word) {
  ScriptFrame* frame = run->frame;
  if (!path || !*path) {
    frame->has_set_target = 0;
    frame->set_target = nullptr;
    return;
  }
  frame->has_set_target = 1;
  Timeline* base = run->block->target;
  frame->set_target = base ? run->machine->FindTarget(base, path, raise_path_word) : nullptr;
}

// The frame reference on top, resolved relative to the target.
bool PopFrameReference(ActionRun* run, Timeline** timeline, int* frame) {
  ScriptMachine* m = run->machine;
  char* text = m->PopString();
  bool ok = text && run->target && m->ResolveFrame(text, run->target, timeline, frame);
  if (text) m->ScriptAllocator()->Free(text);
  return ok && *timeline;
}

ConstantPool* BuildConstantPool(ActionRun* run) {
  ScriptMachine* m = run->machine;
  SwfReader& reader = run->reader;
  const int32_t payload_at = run->record_start + 3;
  // A record too short for its count is corrupt: the count read past it
  // would be the next action's bytes.
  if (run->length < 2 || !reader.IsInsideLimits(payload_at) || run->ReadableEnd() - payload_at < 2) {
    m->ReportCorruptCode();
    return nullptr;
  }
  uint16_t count = PayloadU16(run, 0);
  if (count == 0) return nullptr;
  Allocator* cells = m->ScriptAllocator();
  auto* pool = static_cast<ConstantPool*>(cells->Alloc(sizeof(ConstantPool)));
  if (!pool) return nullptr;
  pool->refs = 1;
  pool->count = count;
  pool->swf_version = run->swf_version;
  pool->payload = run->Payload();
  pool->allocator = cells;
  pool->player = m;
  pool->values = static_cast<AsValue*>(cells->Alloc(sizeof(AsValue) * count));
  if (!pool->values) {
    cells->Free(pool);
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) pool->values[i] = AsValue::Undefined();
  // Entries keep the offset of their text until first used; texts that run
  // out of the data leave their entry undefined and stop the player.
  int64_t end = run->ReadableEnd();
  int64_t p = payload_at + 2;
  for (int32_t i = 0; i < count; ++i) {
    int64_t q = p;
    while (q < end && reader.data()[q]) ++q;
    if (q >= end) {
      m->ReportCorruptCode();
      break;
    }
    int32_t offset = static_cast<int32_t>(p - payload_at);
    if (m->timeChecksOff) {
      pool->values[i].SetCString(cells, reinterpret_cast<const char*>(reader.data() + p),
                                 run->swf_version, run->code_page);
    } else {
      pool->values[i].word = static_cast<uintptr_t>(offset) << 3;
    }
    p = q + 1;
  }
  return pool;
}

}  // namespace

void ActionNextFrame(ActionRun* run) {
  if (Timeline* t = run->target) {
    run->machine->TimelineGotoFrame(t, run->machine->TimelineCurrentFrame(t) + 1);
  }
}

void ActionPreviousFrame(ActionRun* run) {
  if (Timeline* t = run->target) {
    run->machine->TimelineGotoFrame(t, run->machine->TimelineCurrentFrame(t) - 1);
  }
}

void ActionPlay(ActionRun* run) {
  if (run->target) run->machine->TimelinePlay(run->target);
}

void ActionStop(ActionRun* run) {
  if (run->target) run->machine->TimelineStop(run->target);
}

void ActionToggleQuality(ActionRun* run) {
  ScriptMachine* m = run->machine;
  m->ChangeQuality(m->GetQuality() == 2 ? 0 : 2);
}

void ActionStopSounds(ActionRun* run) { run->machine->StopAllSounds(); }

void ActionPop(ActionRun* run) { run->machine->DropValue(); }

void ActionSetTarget2(ActionRun* run) {
  ScriptMachine* m = run->machine;
  char* path = m->PopString();
  SetTargetPath(run, path, true);
  if (path) m->ScriptAllocator()->Free(path);
}

void ActionPushDuplicate(ActionRun* run) {
  OperandStack& stack = run->machine->operandStack;
  if (stack.count() == 0) {
    stack.PushUndefined();
    return;
  }
  // The copy is made before the slot array can move.
  AsValue copy = AsValue::Undefined();
  copy.Copy(run->cells(), stack.Top());
  stack.Push(&copy);
}

void ActionStackSwap(ActionRun* run) {
  ScriptMachine* m = run->machine;
  AsValue* a = &run->temps[0];
  AsValue* b = &run->temps[1];
  m->PopValue(a);
  m->PopValue(b);
  m->PushValue(a);
  m->PushValue(b);
}

void ActionGotoFrame(ActionRun* run) {
  if (!run->target || !HasPayload(run, 0, 2)) return;
  run->machine->TimelineGotoFrame(run->target, PayloadU16(run, 0));
}

void ActionStoreRegister(ActionRun* run) {
  if (!HasPayload(run, 0, 1)) return;
  AsValue* slot = run->Register(run->Payload()[0]);
  if (!slot) return;
  OperandStack& stack = run->machine->operandStack;
  const SwfReader& reader = run->reader;
  if (run->next < run->ReadableEnd() && reader.data()[run->next] == kActionPop) {
    // Store and Pop together: the value moves and the Pop is not run.
    stack.Pop(slot);
    run->next += 1;
    return;
  }
  if (stack.count() > 0) {
    slot->Copy(run->cells(), stack.Top());
  } else {
    slot->Release(run->cells());
  }
}

void ActionConstantPool(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScriptFrame* frame = run->frame;
  Movie* movie = run->block->target ? run->movie : nullptr;
  const uint8_t* record = run->reader.data() + run->record_start;
  // Only a record inside the movie's data is cached under its address: code
  // elsewhere (another movie's, a private copy) may go while the movie stays.
  const uint8_t* data_start = movie ? m->MovieDataStart(movie) : nullptr;
  const uint8_t* data_end = movie ? m->MovieDataEnd(movie) : nullptr;
  bool cacheable = data_start && data_end && record >= data_start &&
                   record + 3 + run->length <= data_end;
  // An empty pool is a valid one: the frame simply has no constants.
  bool empty = run->length >= 2 && PayloadU16(run, 0) == 0;
  ConstantPool* pool = cacheable ? m->FindCachedConstantPool(movie, record) : nullptr;
  if (!pool && !empty) {
    pool = BuildConstantPool(run);
    if (pool && cacheable) {
      m->CacheConstantPool(movie, record, pool);
    } else if (pool) {
      // No movie turns these entries into strings before the code goes, and
      // functions defined here keep the pool: make them strings now.
      pool->MaterializeAll();
    }
  }
  ConstantPool::Release(frame->constant_pool);
  frame->constant_pool = pool;
  // The loop looks again at which pool its decoded Pushes may take.
  m->script_trap().Raise(ScriptTrap::kPool);
  if (!pool && !empty) m->AbortScript();
}

void ActionStrictMode(ActionRun*) {}

void ActionWaitForFrame(ActionRun* run) {
  if (!run->target || !HasPayload(run, 0, 3)) return;
  // The 0-based frame has arrived once more frames than its number did.
  int frame = PayloadU16(run, 0);
  if (frame >= run->machine->TimelineFramesLoaded(run->target)) {
    run->SkipActions(run->Payload()[2]);
  }
}

void ActionSetTarget(ActionRun* run) {
  // The path must end inside the record.
  const char* path = reinterpret_cast<const char*>(run->Payload());
  int n = 0;
  while (n < run->length && path[n]) ++n;
  SetTargetPath(run, n < run->length ? path : "", false);
}

void ActionGoToLabel(ActionRun* run) {
  if (!run->target) return;
  const char* label = reinterpret_cast<const char*>(run->Payload());
  int n = 0;
  while (n < run->length && label[n]) ++n;
  if (n >= run->length) return;
  ScriptMachine* m = run->machine;
  int frame = m->TimelineFindLabeledFrame(run->target, label);
  if (frame >= 0) m->TimelineGotoFrame(run->target, frame);
}

void ActionWaitForFrame2(ActionRun* run) {
  if (!HasPayload(run, 0, 1)) return;
  Timeline* timeline = nullptr;
  int frame = 0;
  if (PopFrameReference(run, &timeline, &frame) &&
      frame >= run->machine->TimelineFramesLoaded(run->target)) {
    run->SkipActions(run->Payload()[0]);
  }
}

void ActionPush(ActionRun* run) {
  ScriptMachine* m = run->machine;
  OperandStack& stack = m->operandStack;
  const uint8_t* data = run->reader.data();
  int32_t p = run->reader.Position();
  const int32_t end = run->next;
  while (p < end && !m->stopping() && stack.Grow()) {
    PushEntry e;
    if (!ReadPushEntry(data, &p, end, &e)) {
      // The last entry runs past the record: the slot stays undefined.
      m->ReportCorruptCode();
      return;
    }
    FixedNumber number;
    if (e.type == kPushFloat) number.FromFloat(e.low);
    if (e.type == kPushDouble) number.FromDouble(e.low, e.high);
    SetPushedValue(run, stack.Top(), e.type, e.integer, number, e.text);
  }
  run->reader.Seek(p);
}

void ActionJump(ActionRun* run) {
  if (!HasPayload(run, 0, 2)) return;
  Branch(run, static_cast<int16_t>(PayloadU16(run, 0)));
}

void ActionIf(ActionRun* run) {
  ScriptMachine* m = run->machine;
  AsValue* v = &run->temps[0];
  m->PopValue(v);
  bool taken = m->ValueToBoolean(v);
  v->Release(run->cells());
  if (taken && HasPayload(run, 0, 2)) Branch(run, static_cast<int16_t>(PayloadU16(run, 0)));
}

void ActionCall(ActionRun* run) {
  ScriptMachine* m = run->machine;
  if (m->frames()->depth() >= m->maxRecursion) {
    m->ReportStackOverflow();
    return;
  }
  if (m->PastOwnDepthLimit()) return;
  Timeline* timeline = nullptr;
  int frame_number = 0;
  if (!PopFrameReference(run, &timeline, &frame_number)) return;

  // The frame's DoAction tags, in tag order, on a queue of their own.
  const uint8_t* tags = nullptr;
  const uint8_t* movie_start = nullptr;
  int32_t loaded = 0;
  Movie* movie = nullptr;
  if (!m->TimelineTags(timeline, &tags, &movie_start, &loaded, &movie) || !tags) return;
  Allocator* heap = m->HeapAllocator();
  void* queue_block = heap->Alloc(sizeof(ActionQueue));
  if (!queue_block) return;
  ActionQueue* queue = new (queue_block) ActionQueue();
  queue->Init();
  SwfReader reader;
  reader.Attach(movie ? m->MovieDataOwner(movie) : nullptr, tags, 0, run->swf_version, loaded,
                static_cast<int32_t>(tags - movie_start));
  int shows = 0;
  bool malformed = false;
  for (;;) {
    // A malformed tag: the reader reported it to the movie, and the frame's
    // actions do not run.
    int code = reader.NextTag(loaded);
    malformed = code == SwfReader::kTagMalformed;
    if (code < 0 || code == kTagEnd) break;
    int32_t body = reader.Position();
    reader.SkipToTagEnd();
    if (code == kTagShowFrame) {
      if (shows++ >= frame_number) break;
      continue;
    }
    if (code == kTagDoAction && shows == frame_number) {
      const uint8_t* data = tags + body;
      queue->Push(m, data, static_cast<int32_t>(data - movie_start), timeline,
                  ActionBlock::kActions, nullptr, ActionBlock::kNoLimit);
    }
  }
  ScriptFrame* frame = m->stopping() || malformed ? nullptr : m->PushQueueFrame(queue);
  if (!frame) {
    queue->~ActionQueue();
    heap->Free(queue);
    return;
  }
  frame->owns_queue = 1;
  // The calling block goes on after this action once the frame is done.
  int32_t count = run->next;
  run->block->Advance(&count);
}

void ActionGotoFrame2(ActionRun* run) {
  if (!HasPayload(run, 0, 1)) return;
  uint8_t flags = run->Payload()[0];
  int bias = flags & 2 && HasPayload(run, 1, 2) ? PayloadU16(run, 1) : 0;
  Timeline* timeline = nullptr;
  int frame = 0;
  if (!PopFrameReference(run, &timeline, &frame)) return;
  ScriptMachine* m = run->machine;
  // The bias wraps at 32 bits instead of overflowing a huge frame number.
  m->TimelineGotoFrame(timeline, static_cast<int>(static_cast<uint32_t>(frame) +
                                                  static_cast<uint32_t>(bias)));
  if (flags & 1) m->TimelinePlay(timeline);
}
