// The instance's two queues for a safe moment: deferred engine calls and
// soft events, delivered after the frame was played and shown (at most one
// soft event a step), and view transforms, run just before the next frame;
// and the configured screen rotation, applied once the movie is there.
#include <cstdint>
#include <cstring>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

// The kind selects the case in DeliverDeferredEvents and which fields carry the payload: a soft
// event uses the three texts, the other two kinds use only args. Only soft events count towards
// the limit of one a step.
enum DeferredKind { kSoftEvent = 0, kBackgroundAlpha = 1, kDisplayRect = 2 };

// Drain accepts opcodes by range, from kOpResetView to kOpPan, and treats anything past the named
// cases as a pan. A new opcode therefore needs the range check, the argument count and the switch
// changed together.
enum TransformOp { kOpResetView = 0, kOpRotate = 1, kOpScale = 2, kOpPan = 3 };
// Lies below every opcode, so if reading ever slips out of step and an end word is taken for an
// opcode, Drain's range check catches it.
constexpr int32_t kEndWord = -1;

// The two endings of a refused deferred event's line.
constexpr char kQueueFull[] = "- discarding, queue full!";
constexpr char kNewFailed[] = "- new failed";

// Half of a pixel count in 16.16, kept within 32 bits.
int32_t HalfInFixed(int pixels) {
  // Half of a pixel in 16.16 is 32768, so 320 pixels give 10485760, which is 160.0. The product is
  // taken in 64 bits because from 65536 pixels on it no longer fits in 32 and has to be clamped.
  const int64_t v = static_cast<int64_t>(pixels) * 32768;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

// ---- Deferred events ----

DeferredEvent* InstanceEvents::NewDeferredEvent(int kind) {
  // A plain block of the heap, as its texts are: FreeEvent gives both back
  // to that heap.
  static_assert(alignof(DeferredEvent) <= DorvikMem::kAlign, "the heap's blocks hold an event");
  void* block = owner_.heap()->Alloc(sizeof(DeferredEvent));
  if (!block) return nullptr;
  DeferredEvent* e = static_cast<DeferredEvent*>(block);
  // No constructor runs on the block. The zeroed text pointers let FreeEvent take an event whose
  // texts were never set or only partly copied.
  memset(e, 0, sizeof *e);
  e->kind = kind;
  // The event remembers its heap, and FreeEvent returns the block and its texts there.
  e->heap = owner_.heap();
  return e;
}

// Takes ownership of the event and returns the new count. It does not test for a full ring: each
// caller does so before making the event, otherwise an undelivered one would be overwritten here.
int InstanceEvents::StoreDeferredEvent(DeferredEvent* e) {
  deferred_[deferred_tail_] = e;
  deferred_tail_ = (deferred_tail_ + 1) % kSlots;
  return ++deferred_count_;
}

// Returns the number of events now queued, or 0 when the rectangle was dropped. A full ring is a
// warning and a failed allocation an error, and both share one log line.
int InstanceEvents::QueueDeferredEvent(const EI_Rect& rect) {
  const bool full = deferred_count_ > kSlots - 1;
  DeferredEvent* e = full ? nullptr : NewDeferredEvent(kDisplayRect);
  if (!e) {
    const char* what = full ? kQueueFull : kNewFailed;
    DorvikDebug::PrintLevel(full ? kDebugWarning : kDebugError,
                            "ClientObject::QueueDeferredEvent(rc{%u,%u,%u,%u}) %s\n",
                            static_cast<unsigned>(static_cast<uint16_t>(rect.xmin)),
                            static_cast<unsigned>(static_cast<uint16_t>(rect.xmax)),
                            static_cast<unsigned>(static_cast<uint16_t>(rect.ymin)),
                            static_cast<unsigned>(static_cast<uint16_t>(rect.ymax)), what);
    return 0;
  }
  // DeliverDeferredEvents reads the four values back in this same order. They were 16-bit, so its
  // casts lose nothing; the log shows them unsigned, so -1 appears as 65535.
  e->args[0] = rect.xmin;
  e->args[1] = rect.xmax;
  e->args[2] = rect.ymin;
  e->args[3] = rect.ymax;
  return StoreDeferredEvent(e);
}

// Keeps only the low byte of each value, so a transparent of 256 is queued as 0. The result is the
// new count, or 0 when nothing was queued.
int InstanceEvents::QueueDeferredEvent(uint32_t alpha, int transparent) {
  const bool full = deferred_count_ > kSlots - 1;
  DeferredEvent* e = full ? nullptr : NewDeferredEvent(kBackgroundAlpha);
  if (!e) {
    const char* what = full ? kQueueFull : kNewFailed;
    DorvikDebug::PrintLevel(full ? kDebugWarning : kDebugError,
                            "ClientObject::QueueDeferredEvent(%02x,%u) %s\n", alpha & 0xFF,
                            static_cast<unsigned>(transparent & 0xFF), what);
    return 0;
  }
  e->args[0] = static_cast<int32_t>(alpha & 0xFF);
  e->args[1] = transparent & 0xFF;
  return StoreDeferredEvent(e);
}

// The texts are copied, so the caller may release its own as soon as this returns. A null text is
// queued as an empty one. Unlike the other two overloads, success returns 1 and not the count.
int InstanceEvents::QueueDeferredEvent(const char* type, const char* value, const char* comment) {
  const bool full = deferred_count_ > kSlots - 1;
  DeferredEvent* e = full ? nullptr : NewDeferredEvent(kSoftEvent);
  if (e) {
    e->type = owner_.heap()->Strdup(type ? type : "");
    e->value = owner_.heap()->Strdup(value ? value : "");
    e->comment = owner_.heap()->Strdup(comment ? comment : "");
    // An event is queued with all three copies or not at all. Clearing e after the release leads
    // into the refusal below, which reports a failed allocation since the ring was not full.
    if (!e->type || !e->value || !e->comment) {
      FreeEvent(e);
      e = nullptr;
    }
  }
  if (!e) {
    const char* what = full ? kQueueFull : kNewFailed;
    DorvikDebug::PrintLevel(full ? kDebugWarning : kDebugError,
                            "ClientObject::QueueDeferredEvent(%s,%s,%s) %s\n", type ? type : "",
                            value ? value : "", comment ? comment : "", what);
    return 0;
  }
  StoreDeferredEvent(e);
  return 1;
}

// Walks the ring from the read position, running engine calls and at most one successful soft
// event. With soft A, a rectangle and soft B queued, A and the rectangle are handled, B stays, and
// the count goes from 3 to 1. Returns the number of soft events delivered, 0 or 1.
int InstanceEvents::DeliverDeferredEvents() {
  int delivered = 0, failed = 0, visited = 0;
  int index = deferred_head_;
  bool deferred = false;
  // The count is read anew on each turn and lowered only after the loop, so an event queued while
  // another is being processed is also reached in this pass.
  while (visited < deferred_count_) {
    DeferredEvent* e = deferred_[index];
    if (e) {
      // One soft event a step: the next waits at the read position.
      if (delivered > 0 && e->kind == kSoftEvent) {
        deferred = true;
        break;
      }
      // The slot is emptied before the event runs, so the ring no longer points at an event that
      // is about to be freed, even if the call below comes back to this queue.
      deferred_[index] = nullptr;
      switch (e->kind) {
        case kBackgroundAlpha:
          DorvikDebug::Print("%s() executing deferred EI_SetBackgroundAlpha(%02x,%u)\n",
                             "DeliverDeferredEvents", static_cast<unsigned>(e->args[0]),
                             static_cast<unsigned>(e->args[1]));
          CallEI_SetBackgroundAlpha(owner_.handle(), static_cast<uint32_t>(e->args[0]), e->args[1]);
          break;
        case kDisplayRect: {
          const EI_Rect rect = {static_cast<int16_t>(e->args[0]), static_cast<int16_t>(e->args[1]),
                                static_cast<int16_t>(e->args[2]), static_cast<int16_t>(e->args[3])};
          const int result = CallEI_SetDisplayRect(owner_.handle(), &rect);
          DorvikDebug::Print("%s() deferred EI_SetDisplayRect(rc{%u,%u,%u,%u}) returned %d\n",
                             "DeliverDeferredEvents", static_cast<unsigned>(static_cast<uint16_t>(rect.xmin)),
                             static_cast<unsigned>(static_cast<uint16_t>(rect.xmax)),
                             static_cast<unsigned>(static_cast<uint16_t>(rect.ymin)),
                             static_cast<unsigned>(static_cast<uint16_t>(rect.ymax)), result);
          break;
        }
        case kSoftEvent:
          // A soft event that fails is freed and not retried. It leaves delivered at 0, so the
          // next soft event in the ring still gets its turn in this step.
          if (owner_.ProcessSoftEvent(e->type, e->value, e->comment))
            ++delivered;
          else
            ++failed;
          break;
        default:
          DorvikDebug::PrintLevel(kDebugError, "%s() invalid queued event type %d\n",
                                  "DeliverDeferredEvents", e->kind);
          break;
      }
      FreeEvent(e);
    }
    index = (index + 1) % kSlots;
    ++visited;
  }
  // The index stands on the event that was held back or, after a full pass, on the write position.
  // The event that ended the loop was not counted as visited, so it stays in the count.
  deferred_head_ = index;
  deferred_count_ -= visited;
  if (deferred_count_ < 0) {
    DorvikDebug::Print("ClientObject::%s() - mismatched delivery event queue count %d went negative\n",
                       "DeliverDeferredEvents", deferred_count_);
    deferred_count_ = 0;
  }
  if (failed > 0) {
    DorvikDebug::PrintLevel(kDebugWarning,
                            "ClientObject::DeliverDeferredEvents() - %d/%d deliveries failed, %d skipped\n",
                            failed, failed + delivered, deferred ? 1 : 0);
  } else if (deferred) {
    DorvikDebug::Print("ClientObject::%s() %d delivery deferred for next update cycle\n",
                       "DeliverDeferredEvents", 1);
  } else if (deferred_head_ != deferred_tail_) {
    DorvikDebug::Print("ClientObject::%s() warning: head=%d, tail=%d with skipCount=0\n",
                       "DeliverDeferredEvents", deferred_head_, deferred_tail_);
  }
  return delivered;
}

// Frees what is still queued without running it and returns how many slots were released. Both
// positions go back to 0, so the queue can be used again afterwards.
int InstanceEvents::DestroyDeferredEvents() {
  if (deferred_count_ <= 0) {
    deferred_count_ = 0;
    return 0;
  }
  const int count = deferred_count_ > kSlots ? kSlots : deferred_count_;
  int index = deferred_head_;
  for (int i = 0; i < count; ++i) {
    FreeEvent(deferred_[index]);
    deferred_[index] = nullptr;
    index = (index + 1) % kSlots;
  }
  deferred_count_ = 0;
  deferred_head_ = deferred_tail_ = 0;
  DorvikDebug::Print("ClientObject::DestroyDeferredEvents() - %d queued events discarded\n", count);
  return count;
}

// ---- The transform queue ----

void ViewTransforms::PushWord(int32_t word) {
  const int next = (head_ + 1) % kSlots;
  if (next == tail_) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::%s(%ld) failed - queue is already full\n",
                            "PushTransformQueue", static_cast<long>(word));
    return;
  }
  queue_[head_] = word;
  head_ = next;
}

// The -1 for an empty ring looks the same as an end word, so callers compare head_ with tail_
// first. Here head_ is the write position and tail_ the read position, the reverse of the deferred
// events.
int32_t ViewTransforms::PopWord() {
  if (head_ == tail_) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::%s() failed - queue is empty\n",
                            "PopTransformQueue");
    return -1;
  }
  const int32_t word = queue_[tail_];
  tail_ = (tail_ + 1) % kSlots;
  return word;
}

int ViewTransforms::Push(int32_t opcode, int argc, const int32_t* args) {
  // Room for the opcode, the arguments and the end word, with one slot kept
  // free to tell a full ring from an empty one.
  const int room = kSlots - TransformWordsQueued();
  // A record goes in whole or not at all, because Drain relies on complete ones. A rotation takes
  // 5 words, so at least 6 slots must be free; with 5 the call returns 0 and the ring is
  // unchanged.
  if (room <= argc + 2) return 0;
  PushWord(opcode);
  for (int i = 0; i < argc; ++i) PushWord(args[i]);
  PushWord(kEndWord);
  return 1;
}

int ViewTransforms::PushResetView() { return Push(kOpResetView, 0, nullptr); }

int ViewTransforms::PushRotate(int32_t angle, int32_t x, int32_t y) {
  const int32_t args[] = {angle, x, y};
  return Push(kOpRotate, 3, args);
}

int ViewTransforms::PushScale(int32_t factor, int32_t x, int32_t y) {
  const int32_t args[] = {factor, x, y};
  return Push(kOpScale, 3, args);
}

int ViewTransforms::PushPan(int32_t dx, int32_t dy) {
  const int32_t args[] = {dx, dy};
  return Push(kOpPan, 2, args);
}

// Runs the queued records in the order they were pushed and returns how many were taken off,
// including those the engine refused. A refusal is logged and the next record still runs.
int ViewTransforms::Drain(ZQ_Object* player) {
  int count = 0;
  while (head_ != tail_) {
    const int32_t opcode = PopWord();
    if (opcode < kOpResetView || opcode > kOpPan) {
      DorvikDebug::PrintLevel(kDebugError,
                              "ClientObject::%s() got invalid opcode %ld, discarding remainder of queue\n",
                              "DrainTransformQueue", static_cast<long>(opcode));
      // Without a valid opcode the length of the record is unknown, so the start of the next one
      // cannot be found and the rest is dropped.
      tail_ = head_;
      break;
    }
    // Must agree with the counts the Push functions pass, or the following word would be read as
    // an opcode.
    const int argc = opcode == kOpResetView ? 0 : opcode == kOpPan ? 2 : 3;
    int32_t args[3] = {0, 0, 0};
    for (int i = 0; i < argc; ++i) args[i] = PopWord();
    PopWord();  // the end word
    int result = 1;
    switch (opcode) {
      case kOpResetView:
        CallEI_ResetView(player);
        break;
      case kOpRotate:
        result = CallEI_Rotate(player, args[0], args[1], args[2]);
        break;
      case kOpScale:
        result = CallEI_Scale(player, args[0], args[1], args[2]);
        break;
      default:
        result = CallEI_Pan(player, args[0], args[1]);
        break;
    }
    if (result == 0) {
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::%s() opcode %ld failed return %d\n",
                              "DrainTransformQueue", static_cast<long>(opcode), result);
    }
    ++count;
  }
  return count;
}

void ClientObject::FixRotation() {
  // Returning here leaves the rotation pending, so a later call can apply it once the load has
  // reached status 4.
  if (m_settings && m_settings->asynchronousLoad && m_loadStatus < 4) return;
  const int rotation = m_view.pendingRotation();
  if (rotation == 0) return;
  if (rotation != 90 && rotation != 180 && rotation != 270) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::FixRotation(zqobj=%08lx) - invalid rotation %d\n",
                            Addr(m_mmobj), rotation);
    return;
  }
  const int width = m_settings ? m_settings->screenWidth : 320;
  const int height = m_settings ? m_settings->screenHeight : 240;
  // The screen's centre in 16.16.
  const int32_t cx = HalfInFixed(width);
  const int32_t cy = HalfInFixed(height);
  DorvikDebug::Print(rotation == 180 ? "ClientObject::FixRotation(zqobj=%08lx) rotate %dd\n"
                                     : "ClientObject::FixRotation(zqobj=%08lx) rotate scaled %dd\n",
                     Addr(m_mmobj), rotation);
  // Cleared before the engine is called, so the rotation is tried once: a refusal is logged and
  // not repeated, and a second call does not turn the view again.
  m_view.ClearPendingRotation();
  if (!CallEI_Rotate(m_mmobj, rotation * 65536, cx, cy)) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::FixRotation() - failed to rotate\n");
  }
  // Half a turn keeps the stage's width and height in place and needs no scaling. The width test
  // also guards the division below.
  if (rotation == 180 || width <= 0) return;
  // On its side the stage fits the screen's height in its width.
  const int32_t factor = static_cast<int32_t>((static_cast<int64_t>(height) * 65536) / width);
  if (!CallEI_Scale(m_mmobj, factor, cx, cy)) {
    DorvikDebug::PrintLevel(kDebugError, "ClientObject::FixRotation() - failed to scale, factor = %ld (%.1f%%)\n",
                            static_cast<long>(factor), factor / 655.36);
  }
}
