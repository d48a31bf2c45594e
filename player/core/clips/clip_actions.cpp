/*
 * Turns clip events into queued script work. Attach keeps pointers into a placement's action block
 * without copying it, so the bytes must stay valid while the records are used. Fire checks whether
 * the event may fire now, walks the stored records and queues the matching actions, then from SWF
 * 6 may jump to a labelled frame and queue a method call. HasLoadOrUnloadBlock repeats the same
 * walk to recognise a queued block by its address.
 */
#include "player/core/clips/clip_actions.h"

#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/movies/timeline.h"
#include "player/display/clip_event_names.h"
#include "player/display/display_list.h"
#include "player/script/security_context.h"
#include "player/script/swf_reader.h"

// A single flag shares no bit with itself minus one, so a combination such as 0x41 gives -1.
// Shifting down to bit 0 counts the index: 0x40 gives 6, and the highest accepted flag, 0x40000,
// gives 18.
int ClipEventIndexOf(uint32_t type) {
  if (type == 0 || (type & (type - 1)) != 0 || type > kClipFlagConstruct) return -1;
  int n = 0;
  while (!(type & 1u)) {
    type >>= 1;
    ++n;
  }
  return n;
}

ClipActions::ClipActions() {}

ClipActions::~ClipActions() {
  SecurityContext::Release(context_);
  context_ = nullptr;
}

uint32_t ClipActions::ReadEventFlags(SwfReader* reader) const {
  return swf_version_ < 6 ? reader->ReadU16() : reader->ReadU32();
}

uint32_t ClipActions::Attach(const uint8_t* block_start, const uint8_t* block_end,
                             int32_t version, SecurityContext* context) {
  swf_version_ = version;
  if (!context && timeline_ && timeline_->root_movie) {
    context = timeline_->root_movie->script_object.security_context();
  }
  // The new context gains its reference before the old one loses its own; an unchanged context
  // keeps its count.
  if (context != context_) {
    if (context) context->AddRef();
    SecurityContext::Release(context_);
    context_ = context;
  }
  // The reserved word, then the all-events mask; a block too short for them
  // handles nothing.
  const int32_t flag_bytes = version < 6 ? 2 : 4;
  const int64_t size = block_start && block_end ? block_end - block_start : 0;
  uint32_t mask = 0;
  const uint8_t* first = block_start;
  if (size >= 2 + flag_bytes) {
    mask = block_start[2] | block_start[3] << 8;
    if (flag_bytes == 4) {
      mask |= static_cast<uint32_t>(block_start[4]) << 16 |
              static_cast<uint32_t>(block_start[5]) << 24;
    }
    // Records start at byte 4 for version 5 and at byte 6 for version 6. ReadEventFlags chooses
    // its width by the same version test.
    first = block_start + 2 + flag_bytes;
  }
  inline_record_.data = block_start;
  inline_record_.first_action = first;
  inline_record_.length = size >= 2 + flag_bytes ? static_cast<int32_t>(block_end - first) : 0;
  inline_record_.all_events = mask;
  // Linked on the first call only. A later Attach overwrites the record in place; linking it again
  // would make it its own successor and the walks endless.
  if (head_ != &inline_record_) {
    inline_record_.next = head_;
    head_ = &inline_record_;
    if (!tail_) tail_ = &inline_record_;
  }
  return mask;
}

uint32_t ClipActions::AllEventsMask() const {
  uint32_t mask = 0;
  for (const Record* r = head_; r; r = r->next) mask |= r->all_events;
  return mask;
}

template <typename Visit>
void ClipActions::WalkRecords(const Record* record, Visit visit) const {
  if (!record->first_action || record->length <= 0 || !timeline_) return;
  const Movie* root = timeline_->root_movie;
  const uint8_t* base = root ? root->data() : nullptr;
  const uint8_t* start = record->first_action;
  // Inside the root movie's loaded data the reader keeps the bytes in front
  // of the block, so that queued actions keep the movie's bounds; reads
  // never pass the block's end either way.
  SwfReader reader;
  SwfDataOwner* owner = const_cast<Movie*>(root);
  // With 1000 bytes of movie data, a 100-byte block at offset 900 is read in place with limit
  // 1000; one of 101 bytes is read from its own start instead.
  if (base && start >= base && start - base <= root->data_length &&
      record->length <= root->data_length - (start - base)) {
    const int32_t at = static_cast<int32_t>(start - base);
    reader.Attach(owner, base, at, swf_version_, at + record->length, 0);
  } else {
    reader.Attach(owner, start, 0, swf_version_, record->length, 0);
  }
  const int64_t block_end = reader.upper_limit();
  for (;;) {
    const uint32_t flags = ReadEventFlags(&reader);
    if (!reader.Ok() || flags == 0) return;
    const uint32_t raw_length = reader.ReadU32();
    if (!reader.Ok() || (raw_length & 0x80000000u)) return;
    int64_t length = raw_length;
    // The length includes the key byte, so the end is taken before that byte is read. At position
    // 10 with length 5, the key is at 10, the actions start at 11 and the next record at 15. The
    // 64-bit sum cannot overflow.
    const int64_t record_end = int64_t{reader.Position()} + length;
    if (record_end > block_end) return;
    int key = -1;
    if (flags & kClipFlagKeyPress) {
      key = reader.ReadU8();
      // A record too short for its key byte has no actions to run.
      if (--length < 0 || !reader.Ok()) return;
    }
    if (!visit(flags, key, reader.Here(),
               static_cast<int32_t>(int64_t{reader.Position()} + reader.lower_limit()))) {
      return;
    }
    reader.Seek(static_cast<int32_t>(record_end));
  }
}

bool ClipActions::Fire(uint32_t type, int key_code, int button_arg, bool to_deferred_queue,
                       ActionQueue* queue_override) {
  Timeline* t = timeline_;
  if (!t) return false;
  // Starts a new round: a load sets bit 0x1, and a second load is refused until this clears it.
  // Clearing before the test also means enterFrame never blocks itself.
  if (type == kClipFlagEnterFrame) t->fired_events = 0;
  if (type & kClipOncePerFrame) {
    if (t->fired_events & type) return false;
  } else if (!(type & kClipAnyTime)) {
    return false;
  }
  const int index = ClipEventIndexOf(type);
  t->fired_events |= type;

  CorePlayer* p = t->player();
  DisplayList* list = t->display_list;
  // A missing player counts as having no mouse. Pointer-only events then queue nothing, yet a
  // matching record still makes the result true.
  const bool no_mouse = index >= 0 && IsPointerOnlyEvent(index) && !(p && p->HasMouse());
  ActionQueue* queue = queue_override;
  if (!queue && list) {
    if (type == kClipFlagInitialize) {
      queue = list->queue(DisplayList::kInitQueue);
    } else {
      queue = list->queue(to_deferred_queue ? DisplayList::kDeferredQueue
                                            : DisplayList::kMainQueue);
    }
  }

  bool result = false;
  for (const Record* r = head_; r; r = r->next) {
    if (!(r->all_events & type)) continue;
    WalkRecords(r, [&](uint32_t flags, int key, const uint8_t* actions, int32_t bound) {
      const bool match = (flags & kClipFlagKeyPress) && type == kClipFlagKeyPress
                             ? key == key_code
                             : (flags & type) != 0;
      if (match) {
        if (queue && !no_mouse) {
          queue->Push(p, actions, bound, t, ActionBlock::kActions, context_,
                      ActionBlock::kNoLimit);
        }
        result = true;
      }
      return true;
    });
  }

  Movie* root = t->root_movie;
  if (!root || root->GetSwfVersion() < 6 || index < 0) return result;

  if (const char* label = ButtonEventFrameLabel(index, button_arg != 0)) {
    const int32_t frame = t->FindLabeledFrame(label, 0);
    if (frame >= 0) t->GotoFrame(frame);
  }

  if (!(t->script_object.GetClipEventMask() & type) && type != kClipFlagLoad) return result;
  if ((type == kClipFlagKeyDown || type == kClipFlagKeyUp) &&
      !(p && t->own_instance && p->HoldsInputFocus(t->own_instance))) {
    return result;
  }
  ActionQueue* method_queue = queue_override;
  // The method call does not follow to_deferred_queue, so it can land in the main queue while the
  // records' actions are deferred.
  if (!method_queue && list) {
    method_queue = list->queue(type == kClipFlagInitialize ? DisplayList::kInitQueue
                                                           : DisplayList::kMainQueue);
  }
  if (!method_queue || no_mouse) return result;
  // A method call carries no action bytes; the event index stands where the records pass kActions.
  method_queue->Push(p, nullptr, 0, t, index, nullptr, 0);
  return true;
}

bool ClipActions::HasLoadOrUnloadBlock(const uint8_t* data, int32_t event_code) const {
  if (event_code != ActionBlock::kActions) {
    return event_code == kClipEventLoad || event_code == kClipEventUnload;
  }
  if (!data) return false;
  bool found = false;
  for (const Record* r = head_; r && !found; r = r->next) {
    WalkRecords(r, [&](uint32_t flags, int, const uint8_t* actions, int32_t) {
      // Fire pushed the address this same walk yields, so comparing pointers identifies the
      // record.
      if (actions == data && (flags & (kClipFlagLoad | kClipFlagUnload))) found = true;
      return !found;
    });
  }
  return found;
}

bool CorePlayer::FireClipEventAll(uint32_t type, int key_code) {
  bool any = false;
  // A button-like frame change may remove clips: the walk goes on through
  // the level list's cursor, which a leaving timeline moves on.
  Timeline* outer = levels_.timeline_cursor();
  for (Timeline* t = displayList.timelines(); t; t = levels_.timeline_cursor()) {
    levels_.set_timeline_cursor(t->next_timeline);
    if (t->clip_actions.Fire(type, key_code, 0, false, nullptr)) any = true;
  }
  // An enclosing walk keeps its place in the same cursor. Without putting it back, the null that
  // ends this walk would end the outer one early.
  levels_.set_timeline_cursor(outer);
  return any;
}

bool CorePlayer::ClipActionsOwnBlock(Timeline* timeline, const ActionBlock* block) {
  return timeline && block &&
         timeline->clip_actions.HasLoadOrUnloadBlock(block->data, block->event);
}

void Clips::AppendDeferredQueue() {
  // The deferred queue's blocks go behind the main queue's.
  ActionQueue* main = player_->queue(ScriptMachine::kMainQueue);
  ActionQueue* deferred = player_->queue(ScriptMachine::kDeferredQueue);
  // Main's blocks first go in front of the deferred ones, then the joined run moves to main, which
  // keeps the order within both queues.
  if (deferred->head()) {
    deferred->Prepend(main);
    main->Prepend(deferred);
  }
}
