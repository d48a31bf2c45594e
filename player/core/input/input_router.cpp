// The router's life and its routing: the trackers it makes, the mode it
// switches on each event, the stages it hands out, the events it drops and
// the per-frame step.
#include "player/core/input/input_router.h"

#include <new>

#include "player/core/core_player.h"
#include "player/core/input/input_event.h"
#include "player/core/input/key_tracker.h"
#include "player/core/input/mouse_tracker.h"
#include "player/display/character_instance.h"
#include "player/runtime/allocator.h"
#include "player/text/edit_text.h"

namespace {

bool IsPointerType(uint32_t code) {
  switch (code) {
    case kEventMouseMove:
    case kEventMouseDown:
    case kEventMouseUp:
    case kEventMouseDragOver:
    case kEventMouseDragOut:
    case kEventMouseDrag:
      return true;
    default:
      return false;
  }
}

// A delayed selection counts as a key event, so RouteEvent gives it to the key tracker, whatever
// the mode.
bool IsKeyType(uint32_t code) {
  return code == kEventKeyDownEvent || code == kEventKeyUpEvent || code == kEventKeyPressEvent ||
         code == kEventDelayedSelection;
}

template <typename T>
T* NewTracker(Allocator* allocator, InputRouter* router) {
  void* block = AllocatorNew(sizeof(T), allocator, 1);
  // Without memory the result is null, and the router then runs without that tracker.
  return block ? new (block) T(router) : nullptr;
}

}  // namespace

InputRouter::InputRouter() : current_(this), drag_holder_(this) {
  focus_rect_.SetEmpty();
  drag_constraint_.SetEmpty();
}

InputRouter::~InputRouter() { Detach(); }

// The watches go first, so that no callback arrives while the trackers are being deleted. The
// destructor runs this again after a shutdown; the trackers are null and the list is empty by
// then.
void InputRouter::Detach() {
  current_.Unwatch();
  drag_holder_.Unwatch();
  delete mouse_tracker_;
  delete key_tracker_;
  mouse_tracker_ = nullptr;
  key_tracker_ = nullptr;
  focusable_.Free();
  mode_ = kModeNone;
}

int InputRouter::Attach(CorePlayer* player) {
  player_ = player;
  Allocator* allocator = player->HeapAllocator();
  if (!mouse_tracker_) mouse_tracker_ = NewTracker<MouseTracker>(allocator, this);
  if (!key_tracker_) key_tracker_ = NewTracker<KeyTracker>(allocator, this);
  // On a second Attach the trackers are kept, but the active one leaves its mode, so that routing
  // starts from kModeNone.
  if (mode_ == kModePointer && mouse_tracker_) mouse_tracker_->LeaveMode();
  if (mode_ == kModeKeys && key_tracker_) key_tracker_->LeaveMode();
  mode_ = kModeNone;
  focusable_.Init(this, allocator);
  // The result depends on the two watches alone; a tracker that could not be made is not reported,
  // and its uses in this file test for null.
  int ok = current_.Watch(&InputRouter::OnCurrentGone, 0) != nullptr;
  if (!drag_holder_.Watch(&InputRouter::OnDraggedGone, 0)) ok = 0;
  // The pointer starts at the stage's top-left corner.
  // (The view's rectangle: the platform player cannot be asked yet.)
  const IntRect& stage = player->render_view().display_rect();
  set_pointer(stage.xmin, stage.ymin);
  return ok;
}

void InputRouter::InstallTrackers(MouseTracker* mouse, KeyTracker* keys) {
  // The active tracker must leave its mode before it is deleted.
  if (mode_ != kModeNone) SetMode(kModeNone);
  delete mouse_tracker_;
  delete key_tracker_;
  mouse_tracker_ = mouse;
  key_tracker_ = keys;
}

void InputRouter::RouteEvent(PlayerEvent* event) {
  const uint32_t code = event->code;
  // Only InputEvent::Create makes events of the input codes.
  InputEvent* input = static_cast<InputEvent*>(event);
  if (IsPointerType(code)) {
    if (mouse_tracker_) mouse_tracker_->HandleEvent(input);
  } else if (IsKeyType(code)) {
    if (key_tracker_) key_tracker_->HandleEvent(player_->HeapAllocator(), input);
  }
}

// After 1 the event is deleted and the caller must not touch it. After 0 it still exists: in key
// mode, for example, a mouse move is not dropped here.
int InputRouter::DiscardEvent(PlayerEvent* event) {
  const uint32_t code = event->code;
  bool ours = false;
  switch (mode_) {
    case kModePointer:
      ours = code == kEventMouseMove || code == kEventMouseDown || code == kEventMouseUp ||
             code == kEventMouseDrag || code == kEventDelayedSelection;
      break;
    case kModeKeys:
    case kModeNone:
      ours = IsKeyType(code);
      break;
    default:
      break;
  }
  if (!ours) return 0;
  delete static_cast<InputEvent*>(event);
  return 1;
}

void InputRouter::SetMode(int new_mode) {
  if (new_mode == mode_) return;
  if (mode_ == kModePointer && mouse_tracker_) mouse_tracker_->LeaveMode();
  if (mode_ == kModeKeys && key_tracker_) key_tracker_->LeaveMode();
  const int old_mode = mode_;
  // The old tracker leaves while mode_ still names it, and the new one enters while mode_ is
  // kModeNone. If the new tracker is missing, the mode stays kModeNone.
  mode_ = kModeNone;
  if (new_mode == kModePointer && mouse_tracker_) {
    mouse_tracker_->EnterMode();
    mode_ = kModePointer;
  } else if (new_mode == kModeKeys && key_tracker_) {
    key_tracker_->EnterMode(old_mode, 0);
    mode_ = kModeKeys;
  }
}

void InputRouter::Tick(int after_input) {
  // Focus events held back during tree changes go out first, now that script may run.
  ApplyPendingFocusChange();
  if (drag_pending_) {
    // However many times drag_pending_ was set since the last step, there is one update, at the
    // latest pointer position.
    DragUpdate(pointer_x_, pointer_y_);
    drag_pending_ = 0;
  }
  if (mode_ == kModeKeys && key_tracker_) key_tracker_->Tick(after_input);
  // A selection drag that left its field scrolls it while the button is down.
  EditText* field = current_.object && current_.GetKind() == InstanceHolder::kKindTextField
                        ? EditText::Of(current_.object)
                        : nullptr;
  if (button_state_ && field) field->AutoScroll();
}

void InputRouter::OnEventsProcessed() {
  if (mode_ == kModePointer && mouse_tracker_) mouse_tracker_->OnEventsProcessed();
  if (mode_ == kModeKeys && key_tracker_) key_tracker_->OnEventsProcessed();
}

void InputRouter::ForgetPointer() {
  set_pointer(kPointUnknown, kPointUnknown);
  // 0 here means up, whereas ResetFocus sets -1.
  button_state_ = 0;
}

// ---- The focusable list ----

void FocusableList::Init(InputRouter* owner, Allocator* allocator) {
  owner_ = owner;
  allocator_ = allocator;
}

CharacterInstance* FocusableList::At(int32_t index) const {
  const InstanceHolder* holder = HolderAt(index);
  return holder ? holder->object : nullptr;
}

InstanceHolder* FocusableList::HolderAt(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  // Entry 35 is slot 3 of chunk 2.
  return &chunks_[index / kChunk][index % kChunk];
}

bool FocusableList::Add(CharacterInstance* instance) {
  if (!allocator_) return false;
  // Each chunk in use is full. After Clear the old chunks remain, so refilling the list needs no
  // memory until it outgrows them.
  if (count_ == chunk_count_ * kChunk) {
    // The table has 16 slots at first, so it grows next when entry 257 is added.
    if (chunk_count_ == chunk_slots_) {
      const int32_t slots = chunk_slots_ + kChunk;
      auto** table = static_cast<InstanceHolder**>(allocator_->Alloc(sizeof(void*) * slots));
      if (!table) return false;
      // Only the chunk pointers are copied. The holders stay where they are, so pointers from
      // HolderAt outlive the growth.
      for (int32_t i = 0; i < chunk_count_; ++i) table[i] = chunks_[i];
      if (chunks_) allocator_->Free(chunks_);
      chunks_ = table;
      chunk_slots_ = slots;
    }
    void* block = allocator_->Alloc(sizeof(InstanceHolder) * kChunk);
    if (!block) return false;
    auto* chunk = static_cast<InstanceHolder*>(block);
    // All 16 holders are constructed at once, since Free destroys all 16 of each chunk, used or
    // not.
    for (int32_t i = 0; i < kChunk; ++i) new (&chunk[i]) InstanceHolder(owner_);
    chunks_[chunk_count_++] = chunk;
  }
  chunks_[count_ / kChunk][count_ % kChunk].object = instance;
  ++count_;
  return true;
}

void FocusableList::Clear() {
  for (int32_t i = 0; i < count_; ++i) {
    InstanceHolder* holder = HolderAt(i);
    // The bit goes together with the entry; left set, it would claim that the object is still
    // listed.
    if (holder->object) holder->object->flags &= static_cast<uint8_t>(~CharacterInstance::kFocusListed);
    holder->object = nullptr;
  }
  count_ = 0;
}

// The entry stays as a null one and count_ is unchanged, so the indices of the other entries still
// hold.
void FocusableList::Forget(CharacterInstance* instance) {
  for (int32_t i = 0; i < count_; ++i) {
    InstanceHolder* holder = HolderAt(i);
    if (holder->object == instance) holder->object = nullptr;
  }
}

void FocusableList::Free() {
  // Without Init nothing was ever allocated. Unlike Clear, this leaves the objects' kFocusListed
  // bits alone.
  if (!allocator_) return;
  for (int32_t i = 0; i < chunk_count_; ++i) {
    for (int32_t j = 0; j < kChunk; ++j) chunks_[i][j].~InstanceHolder();
    allocator_->Free(chunks_[i]);
  }
  if (chunks_) allocator_->Free(chunks_);
  chunks_ = nullptr;
  chunk_slots_ = chunk_count_ = count_ = 0;
}
