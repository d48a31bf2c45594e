// Key navigation: moving the keyboard focus by tab order, by the automatic
// reading order or in an arrow's direction, over two stages of a key
// press. Stage 2 chooses a candidate (watched, so that it follows an object
// the timeline places again) and releases the old focus; stage 3 gives the
// candidate the focus, sends the focus events and pans the view so that it
// shows. The arithmetic is navigation_geometry's; this file gathers the
// focusable objects into plain records for it.
#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/input_stage_support.h"
#include "player/core/input/instance_holder.h"
#include "player/core/input/key_tracker.h"
#include "player/core/input/mouse_tracker.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/display/key_input_rules.h"
#include "player/display/navigation_geometry.h"
#include "player/runtime/allocator.h"
#include "player/script/engine_context.h"
#include "player/text/key_event_data.h"

namespace {

constexpr int32_t kStopCheckEvery = 16;

// Holders that follow a re-created object and need nothing else.
void IgnoreWatch(InstanceHolder* /*holder*/, intptr_t /*value*/, CharacterInstance* /*previous*/,
                 int /*code*/) {}

// Releases the holder's object through a watched copy, so that the copy
// follows the object if the release re-creates it.
void ReleaseWatched(const InstanceHolder& holder) {
  // The release runs on the copy, so the caller's holder is neither watched nor changed. The watch
  // has to be in place before Release to catch an object placed again during it.
  InstanceHolder copy(holder);
  copy.Watch(&IgnoreWatch, 0);
  copy.Release();
  copy.Unwatch();
}

uint32_t CreationFlags(CorePlayer* player) {
  EngineContext* context = player->GetEngineContext();
  return context ? context->creation_flags() : 0;
}

IntRect DisplayRectPixels(CorePlayer* player) {
  IntRect display;
  display.SetEmpty();
  player->GetDisplayRect(&display, 0);
  return display;
}

// The level-0 stage through the device matrix.
IntRect StageRectPixels(CorePlayer* player) {
  FixedMatrix device;
  player->display_list()->GetDeviceMatrix(&device);
  IntRect stage;
  MatrixTransformRect(device, &player->level_zero()->frame_rect, &stage);
  return stage;
}

// Working arrays of one search, from the engine allocator; all null when
// one cannot be had.
class NavWork {
 public:
  NavWork(Allocator* allocator, int32_t count) : allocator_(allocator) {
    // With no entries or no allocator the arrays stay null, so ok() is false and a search ends
    // before it writes a record.
    if (count <= 0 || !allocator) return;
    const size_t n = static_cast<size_t>(count);
    list_ = static_cast<NavCandidate*>(allocator->Alloc(sizeof(NavCandidate) * n));
    index_ = static_cast<int32_t*>(allocator->Alloc(sizeof(int32_t) * n));
    order_ = static_cast<int*>(allocator->Alloc(sizeof(int) * n));
    entries_ = static_cast<NavEntry*>(allocator->Alloc(sizeof(NavEntry) * n));
    lines_ = static_cast<NavLine*>(allocator->Alloc(sizeof(NavLine) * n));
  }
  ~NavWork() {
    // Each array is tested by itself, since one allocation can fail while others succeed.
    if (!allocator_) return;
    if (list_) allocator_->Free(list_);
    if (index_) allocator_->Free(index_);
    if (order_) allocator_->Free(order_);
    if (entries_) allocator_->Free(entries_);
    if (lines_) allocator_->Free(lines_);
  }
  NavWork(const NavWork&) = delete;
  NavWork& operator=(const NavWork&) = delete;

  bool ok() const { return list_ && index_ && order_ && entries_ && lines_; }
  NavCandidate* list() const { return list_; }
  int32_t* index() const { return index_; }
  // Hands out pointers only; the arrays still belong to this object and are gone once it is
  // destroyed.
  TabOrderWork tab_work() const { return TabOrderWork{order_, entries_, lines_}; }

 private:
  Allocator* allocator_;
  NavCandidate* list_ = nullptr;
  int32_t* index_ = nullptr;
  int* order_ = nullptr;
  NavEntry* entries_ = nullptr;
  NavLine* lines_ = nullptr;
};

NavCandidate Candidate(const InstanceHolder& entry, const IntRect& bounds,
                       const CharacterInstance* current) {
  NavCandidate c;
  c.bounds = bounds;
  c.tab_index = entry.object ? entry.object->tab_index : -1;
  c.active = entry.IsActive() != 0;
  c.shown = entry.IsShown() != 0;
  // Matched by object, so a null current marks no entry; FindNearest relies on this.
  c.is_current = entry.object && entry.object == current;
  c.is_reference = c.is_current;
  return c;
}

}  // namespace

void KeyTracker::EnterMode(int /*old_mode*/, int /*flag*/) {
  nav_active_ = 1;
  // The starting position while nothing has the focus.
  router_->focus_rect() = IntRect{0, 0, 0, 0};
}

void KeyTracker::LeaveMode() {
  nav_active_ = 0;
  router_->current().Release();
}

// With null, this drops whichever remembered objects no longer take input; otherwise it drops only
// the one named. candidate_rect_ is kept, so CompleteFocusMove can still look for a neighbour of
// the lost candidate.
void KeyTracker::ForgetInstance(CharacterInstance* instance) {
  if (!instance) {
    if (!candidate_.IsActive()) candidate_.SetObject(nullptr, false);
    if (!previous_focus_.IsActive()) previous_focus_.SetObject(nullptr, false);
    return;
  }
  if (candidate_.object == instance) candidate_.SetObject(nullptr, false);
  if (previous_focus_.object == instance) previous_focus_.SetObject(nullptr, false);
}

int KeyTracker::Navigate(KeyEventData* key) {
  // Key navigation needs both the flag set by EnterMode and the router in key mode; otherwise the
  // key counts as unused.
  if (!nav_active_ || router_->mode() != InputRouter::kModeKeys || !key) return 0;
  const bool shift = (key->flags & KeyEventData::kShift) != 0;
  const NavChoice choice = ChooseNavigation(key->key, shift, CreationFlags(router_->player()),
                                            router_->current().IsActive() != 0);
  switch (choice.kind) {
    case NavChoice::kTabOrder:
      return TabNavigate(choice.backward, choice.use_tab_index, choice.row_order);
    case NavChoice::kDirection:
      return DirectionalNavigate(key);
    default:
      return 0;
  }
}

// The object chosen by a search becomes the candidate of stage 3.
int KeyTracker::TakeCandidate(const InstanceHolder& chosen) {
  if (!chosen.IsActive()) return 0;
  // The old watch is removed before the object changes, so SetObject needs no refresh: the Watch
  // call below records the new identity.
  candidate_.Unwatch();
  candidate_.SetObject(chosen.object, false);
  // Kept apart from the holder, as the starting place for FindNearest if the candidate is gone by
  // stage 3.
  chosen.GetBounds(&candidate_rect_);
  return candidate_.Watch(&IgnoreWatch, 0) ? 1 : 0;
}

// The old focus is released for the move, and remembered for the focus
// events.
void KeyTracker::ReleaseForMove(const InstanceHolder& current) {
  // Stored before the release, while the object is still at hand; stage 3 passes it to
  // FireFocusChange.
  previous_focus_.SetObject(current.object, false);
  ReleaseWatched(current);
}

int KeyTracker::TabNavigate(bool backward, bool use_tab_index, bool row_order) {
  CorePlayer* player = router_->player();
  // A copy, because the release below can change the router's current holder while the search must
  // still recognise the old object.
  InstanceHolder current(router_->current());
  FocusableList* list = router_->GetFocusableList();
  if (!list || InputStopped(router_)) return 0;
  IntRect reference = router_->focus_rect();
  if (current.IsActive()) {
    // Measured before the release. With nothing active, the search starts from the router's focus
    // rectangle instead.
    current.GetBounds(&reference);
    ReleaseForMove(current);
  }
  IntRect display = DisplayRectPixels(player);
  // GetBounds answers in raster units, so the display rectangle is converted to match before the
  // overlap test.
  router_->ToRaster(&display);
  const int32_t count = list->count();
  NavWork work(player->HeapAllocator(), count);
  if (!work.ok()) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    InstanceHolder* entry = list->HolderAt(i);
    if (!entry || !entry->object || !entry->IsActive()) continue;
    IntRect bounds;
    entry->GetBounds(&bounds);
    // Entries wholly off the display take no part in tab order, whereas DirectionalNavigate
    // gathers them too.
    if (!RectsOverlap(&display, &bounds)) continue;
    work.list()[n] = Candidate(*entry, bounds, current.object);
    // Skipped entries make the two numberings differ. If list positions 0, 2 and 5 are kept, index
    // holds 0, 2, 5, and a choice of 1 means the holder at position 2.
    work.index()[n] = i;
    ++n;
  }
  const int chosen =
      ChooseTabOrder(work.list(), n, reference, backward, use_tab_index, row_order, work.tab_work());
  // The old focus has already been released here, even though no candidate follows.
  if (chosen < 0) return 0;
  return TakeCandidate(*list->HolderAt(work.index()[chosen]));
}

int KeyTracker::DirectionalNavigate(KeyEventData* key) {
  CorePlayer* player = router_->player();
  InstanceHolder current(router_->current());
  FocusableList* list = router_->GetFocusableList();
  if (!list || InputStopped(router_)) return 0;
  IntRect reference = router_->focus_rect();
  if (current.IsActive()) current.GetBounds(&reference);
  // An empty focus rectangle starts from nothing focused.
  if (reference.IsEmpty()) reference = IntRect{0, 0, 0, 0};
  const IntRect region = player->display_list()->dirty().screen();
  // Works once: a set flag uses up a single arrow move and is cleared, and the focus stays where
  // it is.
  if (skip_arrow_move_) {
    skip_arrow_move_ = 0;
    return 0;
  }
  const int direction = NavDirectionOfKey(key->key);
  const int32_t count = list->count();
  NavWork work(player->HeapAllocator(), count);
  // A negative direction means the key is not a navigation arrow. An empty list also ends here,
  // through ok().
  if (direction < 0 || !work.ok()) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Tests at entries 0, 16, 32 and so on, so a long list can be left early without asking the
    // player for each entry. Nothing has been released yet, so leaving is harmless to the focus.
    if (i % kStopCheckEvery == 0 && InputStopped(router_)) return 0;
    InstanceHolder* entry = list->HolderAt(i);
    if (!entry || !entry->object) continue;
    IntRect bounds;
    entry->GetBounds(&bounds);
    // Inactive and hidden entries are gathered as well; their active and shown fields carry that
    // to FindInDirection.
    work.list()[n] = Candidate(*entry, bounds, current.object);
    work.index()[n] = i;
    ++n;
  }
  const int found = FindInDirection(work.list(), n, static_cast<NavDirection>(direction),
                                    reference, region);
  skip_arrow_move_ = 0;
  if (found < 0) return 0;
  InstanceHolder chosen(*list->HolderAt(work.index()[found]));
  // Released only after a target is found, so an arrow with nothing in its direction leaves the
  // focus alone. TakeCandidate then tests the chosen object again, as the release may have changed
  // it.
  if (current.IsActive()) ReleaseForMove(current);
  return TakeCandidate(chosen);
}

int32_t KeyTracker::FindNearest(FocusableList* list, const IntRect& rect, bool only_in_view) {
  CorePlayer* player = router_->player();
  // A null list counts as empty and yields -1, so a caller that gets an index of 0 or more knows
  // the list exists.
  const int32_t count = list ? list->count() : 0;
  NavWork work(player->HeapAllocator(), count);
  if (!work.ok()) return -1;
  IntRect pixels = rect;
  if (!pixels.IsEmpty()) router_->ToPixels(&pixels);
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    InstanceHolder* entry = list->HolderAt(i);
    if (!entry || !entry->object) continue;
    IntRect bounds;
    // Pixels here, unlike the other two searches, to match the display and stage rectangles passed
    // below.
    entry->GetPixelBounds(&bounds);
    work.list()[n] = Candidate(*entry, bounds, nullptr);
    work.index()[n] = i;
    ++n;
  }
  const int found = FindNearestEntry(work.list(), n, pixels, DisplayRectPixels(player),
                                     StageRectPixels(player), only_in_view);
  return found < 0 ? -1 : work.index()[found];
}

void KeyTracker::CompleteFocusMove() {
  // The watch served to follow the object between the stages; from here on the candidate is used
  // directly.
  candidate_.Unwatch();
  if (!candidate_.IsActive()) {
    // The candidate went before its move: the nearest object takes its place.
    FocusableList* list = router_->GetFocusableList();
    const int32_t nearest = FindNearest(list, candidate_rect_, false);
    candidate_.SetObject(nearest >= 0 ? list->At(nearest) : nullptr, false);
  }
  if (candidate_.IsActive()) {
    // The copy takes the focus, while candidate_ stays as the object to compare with the router's
    // current one afterwards.
    InstanceHolder focus(candidate_);
    focus.Focus();
  } else {
    router_->InvalidateFocusRect();
  }
  // Focus can leave the current object unchanged, for instance when a button was not up, so the
  // event is sent only if the candidate really became current.
  if (candidate_.object && candidate_.IsCurrent()) router_->FireFocusChange(previous_focus_);
  // Follows Focus because it reads the router's current holder, not the candidate.
  ScrollIntoView();
  candidate_.SetObject(nullptr, false);
  previous_focus_.SetObject(nullptr, false);
}

void KeyTracker::ScrollIntoView() {
  const InstanceHolder& current = router_->current();
  if (!current.IsActive()) return;
  IntRect bounds;
  current.GetPixelBounds(&bounds);
  // Empty bounds include an object outside the screen clip, which gives no place to scroll to.
  if (bounds.IsEmpty()) return;
  int32_t dx = 0;
  int32_t dy = 0;
  ScrollDelta(bounds, DisplayRectPixels(router_->player()), &dx, &dy);
  if (dx || dy) router_->PanView(dx, dy);
}

void InputRouter::PanView(int32_t dx, int32_t dy) {
  // Takes both distances by address, so the values used below are those it leaves; a false result
  // means no pan at all.
  if (!ClampPan(StageRectPixels(player_), DisplayRectPixels(player_), &dx, &dy)) return;
  DisplayList* list = player_->display_list();
  FixedMatrix view = list->view_matrix();
  // Subtracted because the view moves against the content: a dx of 30 lowers tx by 30 and shifts
  // the picture left.
  view.tx -= dx;
  view.ty -= dy;
  list->set_view_matrix(view);
  player_->UpdateView(2, false);
  // The content has moved under a resting pointer, so a move is posted at the last known position
  // to have the target worked out again.
  if (mode_ == kModePointer) MouseTracker::PostMouseMove(player_, pointer_x_, pointer_y_);
}

void KeyTracker::Tick(int after_input) {
  if (!router_->player()->input().AcceptsInput()) return;
  InstanceHolder& current = router_->current();
  if (!current.IsActive()) {
    // Records afresh the identity of whatever object the holder still names; without a watch this
    // does nothing.
    current.RefreshIdentity();
    return;
  }
  IntRect bounds;
  current.GetBounds(&bounds);
  if (!bounds.IsEmpty() && after_input) {
    const IntRect& screen = router_->player()->display_list()->dirty().screen();
    // Still at least partly on screen, so the object keeps the focus and the rectangle is not
    // compared on this path.
    if (RectsOverlap(&screen, &bounds)) return;
    // Scrolled off: a button held in a state other than over keeps it.
    const bool keeps = current.GetKind() == InstanceHolder::kKindButton &&
                       current.GetState() != InstanceHolder::kStateOver;
    if (!keeps) ReleaseWatched(current);
    return;
  }
  // Reached without preceding input or with empty bounds. An object that moved, say by animation,
  // no longer matches the stored rectangle, which is then invalidated.
  if (!RectsEqual(bounds, router_->focus_rect())) router_->InvalidateFocusRect();
}

int KeyTracker::SetFocus(InstanceHolder* holder) {
  if (!holder || !holder->IsActive()) return 0;
  if (!holder->IsCurrent()) {
    InstanceHolder old(router_->current());
    // Watched across both the release and the new focus, so that FireFocusChange gets the old
    // object's new instance if it was placed again meanwhile.
    old.Watch(&IgnoreWatch, 0);
    if (old.IsActive()) old.Release();
    // Focusing through a copy leaves the caller's holder untouched, and IsCurrent then tells
    // whether the focus was taken.
    InstanceHolder focus(*holder);
    focus.Focus();
    if (focus.IsCurrent()) router_->FireFocusChange(old);
    old.Unwatch();
  }
  // Also done when the holder was already current, so asking again brings a focused object back
  // into view. The result is 1 for any active holder, even if the focus did not move.
  ScrollIntoView();
  return 1;
}
