#include "player/display/display_list.h"

#include <cstring>
#include <new>

#include "player/display/character_data_source.h"
#include "player/display/character_entry.h"
#include "player/display/clip_fill.h"
#include "player/display/drawing_command_list.h"
#include "player/display/gradient_fill.h"
#include "player/display/placement_record.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/display/raster_environment.h"
#include "player/runtime/allocator.h"
#include "player/runtime/buddy_heap.h"
#include "player/runtime/dv_assert.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_scope_chain.h"
#include "player/script/swf_data_owner.h"

DisplayList::DisplayList(RasterEnvironment* env) {
  camera_.SetIdentity();
  camera_cxform_.SetIdentity();
  view_matrix_.SetIdentity();
  last_focus_rect_.SetEmpty();
  root_.Init(this);
  for (ActionQueue& q : queues_) q.Init();
  if (env) Attach(env);
}

void DisplayList::Attach(RasterEnvironment* env) {
  if (!env || env_) return;
  env_ = env;
  allocator_ = env->allocator;
  accounts_.set_allocator(allocator_);
  glyph_outlines_.Attach(allocator_);
  if (env->pool_heap) {
    // Blocks of the largest size the pool heap hands out.
    edge_pool_.Init(env->pool_heap, sizeof(RasterEdge), BuddyHeap::kLargestBlock, true);
    fill_pool_.Init(env->pool_heap, sizeof(ClipFill), BuddyHeap::kLargestBlock, true);
  }
  void* mem = AllocatorNew(sizeof(RasterContext), allocator_, 1);
  if (mem) raster_ = new (mem) RasterContext(env);
}

DisplayList::~DisplayList() { Shutdown(); }

void DisplayList::Shutdown() {
  if (shut_down_) return;
  shut_down_ = 1;
  ReleaseFrameFills();
  // Parked clips go at once with everything else.
  finishing_removals_ = 1;
  DestroyChildren(&root_);
  finishing_removals_ = 0;
  deferred_removal_pending_ = 0;
  FreeSubtreeEdges(&root_);
  FreeNameIndex();
  // Timelines that outlive the list (levels) forget it.
  if (timelines_) timelines_->DetachAll();
  frames_.PopAllFrames();
  for (int i = kQueueCount - 1; i >= 0; --i) queues_[i].Clear();
  shape_parser_.FreeFills();
  glyph_outlines_.Release();
  if (root_.name) {
    root_.name->DropRef();
    root_.name = nullptr;
  }
  if (raster_) {
    raster_->~RasterContext();
    operator delete(raster_);
    raster_ = nullptr;
  }
  accounts_.Clear();
}

DisplayAccount* DisplayList::AccountOfCharacter(const CharacterEntry* character) {
  const Movie* movie = character ? character->owner : nullptr;
  if (!movie) return nullptr;
  uint64_t each = 0, together = 0;
  // Asked once a movie: its account keeps the answer.
  if (DisplayAccount* known = accounts_.Find(movie)) return known;
  const bool bounded = host_ && host_->DisplayBounded(movie, &each, &together);
  if (bounded) accounts_.SetByteShares(each, together);
  return accounts_.For(movie, bounded);
}

CharacterInstance* DisplayList::AllocInstance() {
  void* mem = AllocatorNew(sizeof(CharacterInstance), allocator_, 1);
  if (!mem) return nullptr;
  CharacterInstance* instance = static_cast<CharacterInstance*>(mem);
  instance->flags = 0;
  instance->name = nullptr;
  return instance;
}

void DisplayList::FreeInstance(CharacterInstance* instance) {
  if (instance == depth_hint_) depth_hint_ = nullptr;
  if (!instance) return;
  // Filed names go with the instance, whatever path freed it.
  UnfileName(instance);
  if (instance == charging_) charging_ = nullptr;
  if (DisplayAccount* account = instance->account) {
    accounts_.Give(account, instance->held_bytes + sizeof(CharacterInstance), instance->held_slots);
    accounts_.Release(account);
  }
  operator delete(instance);
}

// ---------------------------------------------------------------------------
// The door of the builders

bool DisplayList::TakeForBuild(size_t bytes, uint32_t slots) {
  CharacterInstance* i = charging_;
  if (!accounts_.Take(i->account, bytes, slots)) return false;
  i->held_bytes += static_cast<uint32_t>(bytes);
  i->held_slots += slots;
  return true;
}

void DisplayList::GiveForBuild(size_t bytes, uint32_t slots) {
  CharacterInstance* i = charging_;
  accounts_.Give(i->account, bytes, slots);
  i->held_bytes -= static_cast<uint32_t>(bytes);
  i->held_slots -= slots;
  // The heap refused a bounded movie's work: that movie fails as at its
  // bound.
  if (i->account && i->account->bounded) accounts_.MarkOver(i->account, false);
}

bool DisplayList::ChargeGradient() {
  if (!charging_ || !charge_counted_) return true;
  return TakeForBuild(sizeof(GradientFillRecord) + sizeof(GradientRamp), 0);
}

void DisplayList::RefuseBuild() {
  if (charging_ && charging_->account && charging_->account->bounded) accounts_.MarkOver(charging_->account, false);
}

void DisplayList::GiveBackLists(CharacterInstance* instance) {
  if (!instance->account) return;
  accounts_.Give(instance->account, instance->held_bytes, instance->held_slots);
  instance->held_bytes = 0;
  instance->held_slots = 0;
}

DisplayList::BuildCharge::BuildCharge(DisplayList* list, CharacterInstance* instance, bool counted)
    : list_(list), saved_(list->charging_), saved_counted_(list->charge_counted_), saved_fatal_(1), began_(0) {
  RasterContext* raster = list->raster_;
  if (raster) saved_fatal_ = raster->fill_table_fatal() ? 1 : 0;
  DisplayAccount* account = instance ? instance->account : nullptr;
  if (!account) return;
  list->charging_ = instance;
  list->charge_counted_ = counted ? 1 : 0;
  if (!account->bounded) return;
  if (raster) raster->set_fill_table_fatal(false);
  if (!saved_ && list->host_ && account->movie) {
    list->host_->BeginMovieBuild(account->movie);
    began_ = 1;
  }
}

DisplayList::BuildCharge::~BuildCharge() {
  CharacterInstance* instance = list_->charging_;
  RasterContext* raster = list_->raster_;
  // A fill the full table gave no slot fails the movie as its bound does.
  if (raster && raster->TakeRefusedSlot() && instance && instance->account && instance->account->bounded) {
    list_->accounts_.MarkOver(instance->account, true);
  }
  if (raster) raster->set_fill_table_fatal(saved_fatal_ != 0);
  if (began_ && list_->host_) list_->host_->EndMovieBuild();
  list_->charging_ = saved_;
  list_->charge_counted_ = saved_counted_;
}

RasterEdge* DisplayList::NewEdge() {
  if (!env_ || !env_->pool_heap) return nullptr;
  if (!charging_ || !charge_counted_) return static_cast<RasterEdge*>(edge_pool_.Alloc());
  if (!TakeForBuild(sizeof(RasterEdge), 0)) return nullptr;
  RasterEdge* e = static_cast<RasterEdge*>(edge_pool_.Alloc());
  if (!e) GiveForBuild(sizeof(RasterEdge), 0);
  return e;
}

RasterFill* DisplayList::NewFill() {
  if (!env_ || !env_->pool_heap) return nullptr;
  if (!charging_ || !charge_counted_) return static_cast<RasterFill*>(fill_pool_.Alloc());
  if (!TakeForBuild(sizeof(ClipFill), 1)) return nullptr;
  RasterFill* f = static_cast<RasterFill*>(fill_pool_.Alloc());
  if (!f) GiveForBuild(sizeof(ClipFill), 1);
  return f;
}

void DisplayList::FreeEdges(RasterEdge* list) {
  while (list) {
    RasterEdge* next = list->next;
    edge_pool_.Free(list);
    list = next;
  }
}

void DisplayList::FreeFills(RasterFill* list) {
  while (list) {
    RasterFill* next = list->next_in_shape;
    list->Release();
    fill_pool_.Free(list);
    list = next;
  }
}

void DisplayList::FreeSubtreeEdges(CharacterInstance* instance) {
  if (instance) instance->FreeTreeEdges();
}

void DisplayList::FreeAllCachedEdges() {
  FreeSubtreeEdges(&root_);
  // Ramps that only the freed fills used go with them.
  if (raster_) raster_->ClearGradientCache();
}

int DisplayList::AntialiasFactor() { return raster_ ? raster_->factor() : 1; }

RasterFill* DisplayList::NewClipFill(RasterFill** list, CharacterInstance* instance) {
  ClipFill* clip = reinterpret_cast<ClipFill*>(NewFill());
  if (!clip) return nullptr;
  clip->fill.Init(raster_);
  clip->fill.kind = kFillClip;
  clip->fill.transparent = 1;
  clip->fill.color = RasterColor{0, 0, 0, 0};
  clip->fill.order = 0;
  clip->rect = IntRect{0, 0, 0, 0};
  clip->rect_only = 1;
  clip->instance = instance;
  clip->enclosing = reinterpret_cast<ClipFill*>(ClipChainEnd());
  clip->added = 0;
  clip->fill.next_in_shape = *list;
  *list = &clip->fill;
  clip->fill.Prepare();
  return &clip->fill;
}

void DisplayList::GetDeviceMatrix(FixedMatrix* out) const {
  if (raster_) {
    ScaleMatrixForRasterLevel(raster_, &camera_, out);
  } else {
    *out = camera_;
  }
}

void DisplayList::UpdateMatrices() {
  if (!matrices_stale_) return;
  root_.RefreshTree(camera_, false, nullptr);
  matrices_stale_ = 0;
}

// An instance whose ancestors are all unchanged gets no move record from
// above in a refresh of the whole tree, so refreshing its subtree alone does
// there what that refresh would; the changed flags it clears are not seen
// again, and the rest of the tree waits for the next whole refresh. The
// cost is a walk up the branch and one of the subtree refreshed, not of the
// whole tree: a script that moves and tests many clips a frame stays linear.
void DisplayList::RefreshBranch(CharacterInstance* instance) {
  if (!matrices_stale_ || !instance) return;
  CharacterInstance* top = instance;
  int levels_up = 0;  // from the instance to the root
  int top_up = 0;     // from the instance to top
  CharacterInstance* p = instance;
  for (; p->parent; p = p->parent, ++levels_up) {
    if (p->flags & CharacterInstance::kChanged) {
      top = p;
      top_up = levels_up;
    }
  }
  // Not in this list's tree (being drawn into a bitmap, or going).
  if (p != &root_) return;
  if (root_.flags & CharacterInstance::kChanged) {
    UpdateMatrices();
    return;
  }
  const int depth = levels_up - top_up;  // top's level below the root
  if (depth >= kMaxTreeDepth) return;
  FixedMatrix world;
  world.SetIdentity();
  for (const CharacterInstance* q = top->parent; q; q = q->parent) MatrixConcat(world, q->matrix, &world);
  MatrixConcat(world, camera_, &world);
  top->RefreshTree(world, false, nullptr, kMaxTreeDepth - depth);
}

void DisplayList::ReportCorruptData(SwfDataOwner* owner) {
  if (owner) owner->ReportCorruptData();
}

void DisplayList::ReportCorruptCharacter(const CharacterEntry* character) {
  CharacterData data{};
  if (character && character_source_ && character_source_->DescribeCharacter(character, &data)) {
    ReportCorruptData(data.owner);
  }
}

// ---------------------------------------------------------------------------
// Placement

namespace {

bool IsSpriteLike(int type) { return type == kCharacterSprite || type == kCharacterLoadedMovie; }
bool IsSpriteOrButton(int type) { return type == kCharacterSprite || type == kCharacterButton; }

bool SameTransform(const CharacterInstance* a, const CharacterInstance* b) {
  return memcmp(&a->matrix, &b->matrix, sizeof(FixedMatrix)) == 0 && a->cxform.Equals(b->cxform);
}

// -depth - 1 without overflow.
int32_t ParkedDepth(int32_t depth) { return ~depth; }

void FormatInstanceName(int32_t n, char* out) {
  static const char kPrefix[] = "instance";
  memcpy(out, kPrefix, sizeof(kPrefix) - 1);
  char digits[12];
  int len = 0;
  uint32_t v = static_cast<uint32_t>(n);
  do {
    digits[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  char* p = out + sizeof(kPrefix) - 1;
  while (len) *p++ = digits[--len];
  *p = '\0';
}

}  // namespace

Timeline* DisplayList::OwnTimeline(const CharacterInstance* instance) const {
  Timeline* t = instance->timeline;
  return t && timelines_ && host_ && host_->TimelineOwnInstance(t) == instance ? t : nullptr;
}

Movie* DisplayList::HostMovie(CharacterInstance* parent, const CharacterEntry* character,
                              int version) {
  return timelines_ ? timelines_->HostMovie(parent, character, version) : nullptr;
}

CharacterInstance** DisplayList::FindDepthLink(CharacterInstance* parent, int32_t depth) {
  CharacterInstance** link = &parent->first_child;
  // Scripts place clip after clip at rising depths: the walk goes on from
  // the child the last walk of the parent ended behind, when it lies below.
  CharacterInstance* before = depth_hint_;
  if (before && before->parent == parent && before->depth < depth) {
    link = &before->next_sibling;
  } else {
    before = nullptr;
  }
  while (*link && (*link)->depth < depth) {
    before = *link;
    link = &before->next_sibling;
  }
  // Children lie in rising depth order, so the walk may start at the hint.
  DV_ASSERT(!before || before->depth < depth);
  DV_ASSERT(!*link || (*link)->depth >= depth);
  depth_hint_ = before;
  return link;
}

int DisplayList::CharacterVersion(const CharacterEntry* character) {
  CharacterData data;
  if (character && character_source_ && character_source_->DescribeCharacter(character, &data)) {
    return data.version;
  }
  return 9;
}

void DisplayList::NameInstance(CharacterInstance* instance, const PlacementRecord& placement,
                               int version) {
  if (!script_player_) return;
  const int type = instance->character->type;
  if (placement.name) {
    instance->name = AsNameTable::Intern(placement.name, script_player_);
    return;
  }
  // Only sprites, buttons and (from SWF 6) text fields get made-up names,
  // so only they count.
  if (type == kCharacterSprite || type == kCharacterLoadedMovie || type == kCharacterButton ||
      (type == kCharacterEditText && version >= 6)) {
    char text[24];
    FormatInstanceName(++instance_name_counter_, text);
    instance->name = AsNameTable::Intern(text, script_player_);
  }
}

CharacterInstance* DisplayList::PlaceObject(CharacterInstance* parent,
                                            const PlacementRecord& placement) {
  // A placement of nothing: the timeline that read it reported its movie's
  // corrupt data before it came here (Timeline::PlaceObject2).
  if (!placement.character) return nullptr;
  if (!parent) return nullptr;
  // A clip that places itself would nest one level deeper every frame.
  if (!parent->HasRoomForChild()) return nullptr;
  CharacterInstance** link = FindDepthLink(parent, placement.depth);
  CharacterInstance* found = *link;
  if (found && found->depth == placement.depth && found->character && found->character->owner) {
    // A depth is taken for good from SWF 6 on; older movies stack the new
    // instance in front of the old one, so it draws below it.
    if (CharacterVersion(found->character) >= 6) return nullptr;
  }
  // The record is the placing movie's: the movie that defined the
  // character (a bounded one may be refused).
  DisplayAccount* account = AccountOfCharacter(placement.character);
  if (account && !accounts_.Take(account, sizeof(CharacterInstance), 0)) return nullptr;
  CharacterInstance* instance = AllocInstance();
  if (!instance) {
    accounts_.Give(account, sizeof(CharacterInstance), 0);
    return nullptr;
  }
  instance->Init(this);
  if (account) {
    instance->account = account;
    accounts_.Hold(account);
  }
  instance->parent = parent;
  instance->next_sibling = *link;
  *link = instance;
  CharacterEntry* character = placement.character;
  instance->character = character;
  ++character->use_count;
  instance->matrix = placement.matrix;
  instance->cxform = placement.color_transform;
  instance->depth = placement.depth;
  DV_ASSERT(!instance->next_sibling || instance->next_sibling->depth >= instance->depth);
  instance->ratio = placement.ratio;
  if (placement.script_controlled & 1) instance->flags |= CharacterInstance::kScriptControlled;
  instance->placement = placement.placement;
  const int version = CharacterVersion(character);
  NameInstance(instance, placement, version);
  FileName(instance);
  instance->timeline = parent->timeline;
  instance->clip_depth = (placement.flags & PlacementRecord::kHasClipDepth) ? placement.clip_depth : 0;
  instance->Invalidate();
  CharacterInstance* placed = instance;
  switch (character->type) {
    case kCharacterButton:
      // Told the input router while it shows its first state.
      return PlaceButton(instance, HostMovie(parent, character, version), version);
    case kCharacterSprite:
      placed = PlaceSprite(instance, placement, HostMovie(parent, character, version), version);
      break;
    case kCharacterEditText:
      placed = PlaceTextField(instance, HostMovie(parent, character, version), version);
      break;
    case kCharacterLoadedMovie:
      placed = PlaceLoadedMovie(instance, placement, HostMovie(parent, character, version),
                                version);
      break;
    default:
      return instance;
  }
  // The input router's holders may remember this object from before.
  if (placed && host_) host_->OnInstanceAppeared(placed);
  return placed;
}

CharacterInstance* DisplayList::FailPlacement(CharacterInstance* instance) {
  CharacterInstance** link = &instance->parent->first_child;
  while (*link && *link != instance) link = &(*link)->next_sibling;
  if (*link) *link = instance->next_sibling;
  ForgetDepthHint();
  DestroyDetached(instance);
  return nullptr;
}

CharacterInstance* DisplayList::PlaceButton(CharacterInstance* instance, Movie* host_movie,
                                            int version) {
  instance->button_state = 1;
  if (version < 6) {
    ShowButton(instance);
    return instance;
  }
  // From SWF 6 a button is a script object of its own: a timeline that
  // never plays. The records it shows are placed under that timeline.
  Timeline* t = timelines_ ? timelines_->NewObjectTimeline(instance, host_movie, false) : nullptr;
  if (!t) return FailPlacement(instance);
  ShowButton(instance);
  if (!rebuilding()) QueueInitActions(instance);
  return instance;
}

CharacterInstance* DisplayList::PlaceSprite(CharacterInstance* instance,
                                            const PlacementRecord& placement, Movie* host_movie,
                                            int version) {
  Timeline* t =
      timelines_ ? timelines_->NewSpriteTimeline(instance, placement, host_movie, version) : nullptr;
  if (!t) return FailPlacement(instance);
  return FinishClipPlacement(instance);
}

CharacterInstance* DisplayList::PlaceTextField(CharacterInstance* instance, Movie* host_movie,
                                               int version) {
  if (!CreateTextField(instance)) return FailPlacement(instance);
  bool defer_sync = false;
  if (rebuild_parent_) {
    for (CharacterInstance* p = instance->parent; p; p = p->parent) {
      if (p == rebuild_parent_) {
        defer_sync = true;
        break;
      }
    }
  }
  if (defer_sync) text_sync_pending_ = 1;
  if (version < 6) {
    if (!defer_sync) SyncTextField(instance);
    return instance;
  }
  Timeline* t = timelines_ ? timelines_->NewObjectTimeline(instance, host_movie, true) : nullptr;
  if (!t) return FailPlacement(instance);
  if (!defer_sync) SyncTextField(instance);
  if (!rebuilding()) QueueInitActions(instance);
  return instance;
}

CharacterInstance* DisplayList::PlaceLoadedMovie(CharacterInstance* instance,
                                                 const PlacementRecord& placement,
                                                 Movie* host_movie, int version) {
  Timeline* movie =
      timelines_ ? timelines_->ShowLoadedMovie(instance, placement, host_movie, version) : nullptr;
  if (!movie) return instance;
  return FinishClipPlacement(instance);
}

CharacterInstance* DisplayList::FinishClipPlacement(CharacterInstance* instance) {
  if (!rebuilding()) QueueInitActions(instance);
  Timeline* t = OwnTimeline(instance);
  // A clip constructed at once already shows frame 0 and keeps the mark,
  // so that the next advance does not move it on; any other clip shows
  // frame 0 now.
  if (t) timelines_->ShowFirstFrame(t, instance);
  return instance;
}

CharacterInstance* DisplayList::UpdateObject(CharacterInstance* parent,
                                             const PlacementRecord& placement) {
  if (!parent) return nullptr;
  CharacterInstance* instance = *FindDepthLink(parent, placement.depth);
  if (!instance || instance->depth != placement.depth) return nullptr;
  if (instance->flags & CharacterInstance::kScriptControlled) return nullptr;
  instance->NoteMove(placement);
  if ((placement.flags & PlacementRecord::kHasCharacter) && placement.character) {
    instance->FreeCachedEdges();
    CharacterEntry* now = instance->character;
    const int old_type = now ? now->type : -1;
    const int new_type = placement.character->type;
    // A sprite or button only ever shows a character of its own type.
    if (old_type == new_type || !(IsSpriteOrButton(old_type) || IsSpriteOrButton(new_type))) {
      ++placement.character->use_count;
      if (now) --now->use_count;
      instance->character = placement.character;
    }
  }
  if (placement.flags & PlacementRecord::kHasMatrix) instance->SetMatrix(placement.matrix);
  if (placement.flags & PlacementRecord::kHasColorTransform) instance->SetCxForm(placement.color_transform);
  if (placement.flags & PlacementRecord::kHasRatio) instance->ratio = placement.ratio;
  return instance;
}

// ---------------------------------------------------------------------------
// Removal

bool DisplayList::RemoveObject(CharacterInstance* parent, int32_t depth) {
  if (!parent) return false;
  CharacterInstance** link = FindDepthLink(parent, depth);
  CharacterInstance* instance = *link;
  if (!instance || instance->depth != depth) return false;
  if (instance->flags & CharacterInstance::kUnderConstruction) return false;
  UnlinkObject(link);
  return true;
}

bool DisplayList::UnloadClip(CharacterInstance* instance) {
  Timeline* t = OwnTimeline(instance);
  if (!t) return false;
  return timelines_->Unload(t);
}

void DisplayList::InsertChild(CharacterInstance* parent, CharacterInstance* instance) {
  CharacterInstance** to = FindDepthLink(parent, instance->depth);
  instance->next_sibling = *to;
  *to = instance;
  DV_ASSERT(!instance->next_sibling || instance->next_sibling->depth >= instance->depth);
  if (instance->parent != parent) {
    UnfileName(instance);
    instance->parent = parent;
    FileName(instance);
  }
}

void DisplayList::UnlinkObject(CharacterInstance** link) {
  CharacterInstance* instance = link ? *link : nullptr;
  if (!instance) return;
  Timeline* t = OwnTimeline(instance);
  if (t && IsSpriteLike(instance->CharacterTypeOrNone()) && !finishing_removals_) {
    // Unloading already: removed when its unload work has run.
    if (timelines_->Unloaded(t)) return;
    bool pending = UnloadChildren(instance);
    pending = UnloadClip(instance) || pending;
    ActionQueue* main = &queues_[kMainQueue];
    main->ResetTimelineBlocks(script_player_, t, pending);
    queues_[kDeferredQueue].ResetTimelineBlocks(script_player_, t, pending);
    if (pending) {
      // Shown below everything the timeline places until the work ran.
      InvalidateClippedContent(instance);
      *link = instance->next_sibling;
      ForgetDepthHint();
      instance->Invalidate();
      instance->depth = ParkedDepth(instance->depth);
      InsertChild(instance->parent, instance);
      InvalidateClippedContent(instance);
      deferred_removal_pending_ = 1;
      return;
    }
  }
  if (instance->IsDrawn()) {
    InvalidateRect(&instance->drawn_bounds, true);
    instance->flags &= static_cast<uint8_t>(~CharacterInstance::kDrawn);
  }
  InvalidateClippedContent(instance);
  UnbindInlineImage(instance);
  DestroyChildren(instance);
  ReleaseContents(instance);
  if (focus_ == instance) focus_ = nullptr;
  // The unload above may have moved it; find its link again.
  CharacterInstance** at = link;
  if (*at != instance && instance->parent) {
    at = &instance->parent->first_child;
    while (*at && *at != instance) at = &(*at)->next_sibling;
  }
  if (*at == instance) *at = instance->next_sibling;
  ForgetDepthHint();
  FreeInstance(instance);
}

void DisplayList::FinishDeferredRemovals() {
  if (!deferred_removal_pending_ || finishing_removals_) return;
  finishing_removals_ = 1;
  // A removal can take other timelines of the list with it, so the walk
  // starts again from the head after each one.
  bool removed = true;
  while (removed) {
    removed = false;
    for (Timeline* t = timelines(); t; t = timelines_->NextRunning(t)) {
      CharacterInstance* instance = host_ ? host_->TimelineOwnInstance(t) : nullptr;
      if (!timelines_->Unloaded(t) || !instance || !instance->parent) continue;
      if (RemoveObject(instance->parent, instance->depth)) {
        removed = true;
        break;
      }
    }
  }
  finishing_removals_ = 0;
  deferred_removal_pending_ = 0;
}

bool DisplayList::UnloadChildren(CharacterInstance* instance) {
  return UnloadChildLevels(instance, kMaxTreeDepth - 1);
}

// Clips more levels down are not unloaded one by one: the clip above them
// that goes takes them with it (DestroyDetached), one that stays keeps
// them until it goes.
bool DisplayList::UnloadChildLevels(CharacterInstance* instance, int levels) {
  if (levels <= 0) return false;
  bool pending = false;
  CharacterInstance** link = &instance->first_child;
  while (CharacterInstance* child = *link) {
    if (UnloadChildLevels(child, levels - 1)) pending = true;
    if (child->IsDrawn()) {
      InvalidateRect(&child->drawn_bounds, true);
      child->flags &= static_cast<uint8_t>(~CharacterInstance::kDrawn);
    }
    InvalidateClippedContent(child);
    if (focus_ == child) focus_ = nullptr;
    Timeline* t = OwnTimeline(child);
    const bool clip = t && IsSpriteLike(child->CharacterTypeOrNone());
    if (clip) {
      if (timelines_->Unloaded(t)) {
        pending = true;
      } else {
        const bool queued = UnloadClip(child);
        queues_[kMainQueue].ResetTimelineBlocks(script_player_, t, queued);
        if (queued) pending = true;
      }
    }
    if (pending && clip) {
      link = &child->next_sibling;
      continue;
    }
    *link = child->next_sibling;
    ForgetDepthHint();
    DestroyDetached(child);
  }
  return pending;
}

void DisplayList::DestroyInstance(CharacterInstance* instance) {
  DestroyChildren(instance);
  DestroyLeaf(instance);
}

void DisplayList::DestroyLeaf(CharacterInstance* instance) {
  // A field's image clip that goes with its field, or alone, leaves no
  // record behind.
  if (instance->parent && instance->parent->text_field) UnbindInlineImage(instance);
  if (instance->IsDrawn()) {
    InvalidateRect(&instance->drawn_bounds, true);
    instance->flags &= static_cast<uint8_t>(~CharacterInstance::kDrawn);
  }
  if (focus_ == instance) focus_ = nullptr;
  ReleaseContents(instance);
  FreeInstance(instance);
}

void DisplayList::DestroyDetached(CharacterInstance* instance) {
  // Children kept by an unload go too, at once.
  const uint8_t finishing = finishing_removals_;
  finishing_removals_ = 1;
  DestroyInstance(instance);
  finishing_removals_ = finishing;
}

void DisplayList::EmptyInstance(CharacterInstance* instance) {
  if (!instance) return;
  if (instance->IsDrawn()) InvalidateRect(&instance->drawn_bounds, true);
  InvalidateClippedContent(instance);
  DestroyChildren(instance);
}

void DisplayList::DestroyChildren(CharacterInstance* instance) {
  // Depth first without recursion: down to an instance without children,
  // which goes; then its next sibling, or else its parent, whose children
  // are all gone by then. Each list is detached as the walk enters it, so
  // nothing walks a half-destroyed list; the siblings and parents still to
  // come are found through the links of the instances being destroyed.
  CharacterInstance* p = instance->first_child;
  instance->first_child = nullptr;
  ForgetDepthHint();
  size_t below = 0;  // levels below the instance's own children
  while (p) {
    while (CharacterInstance* child = p->first_child) {
      p->first_child = nullptr;
      p = child;
      ++below;
    }
    CharacterInstance* next = p->next_sibling;
    CharacterInstance* up = p->parent;
    DestroyLeaf(p);
    if (next) {
      p = next;
    } else if (below) {
      p = up;
      --below;
    } else {
      p = nullptr;
    }
  }
}

void DisplayList::ReleaseContents(CharacterInstance* instance) {
  if (CharacterInstance* partner = instance->mask_link) {
    partner->mask_link = nullptr;
    partner->flags &= static_cast<uint8_t>(~CharacterInstance::kIsMask);
    if (partner->display_list) partner->Invalidate();
    instance->mask_link = nullptr;
  }
  instance->FreeCachedEdges();
  ForgetInputInstance(instance);
  if (instance->drop_target) {
    allocator_->Free(instance->drop_target);
    instance->drop_target = nullptr;
  }
  if (instance->text_field) DestroyTextField(instance);
  const int type = instance->CharacterTypeOrNone();
  Timeline* own = OwnTimeline(instance);
  Movie* loaded = own ? timelines_->ReleaseOwnTimeline(instance, own, type) : nullptr;
  instance->timeline = nullptr;
  if (type == kCharacterAttachedBitmap) ReleaseAttachedBitmap(instance);
  // The character goes before a loaded movie that may hold it.
  if (CharacterEntry* character = instance->character) {
    instance->character = nullptr;
    if (--character->use_count <= 0 && character->standalone &&
        (character->id == kCharIdEmptySprite || character->id == kCharIdLoadedMovie)) {
      // The empty sprite a script made, and the container of a movie
      // loaded into a clip, live only as long as their users.
      character->use_count = 0;
      operator delete(character);
    }
  }
  if (loaded) timelines_->DestroyLoadedMovie(loaded);
  for (void*& block : instance->owned_blocks) {
    if (block && allocator_) allocator_->Free(block);
    block = nullptr;
  }
  UnfileName(instance);
  if (instance->name) {
    instance->name->DropRef();
    instance->name = nullptr;
  }
  if (instance->drawing) {
    DrawingCommandList::Destroy(instance->drawing);
    instance->drawing = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Depths

void DisplayList::SwapDepths(CharacterInstance* parent_a, int32_t depth_a, CharacterInstance* parent_b,
                             int32_t depth_b) {
  if (!parent_a || !parent_b || depth_a == depth_b) return;
  CharacterInstance** link_a = FindDepthLink(parent_a, depth_a);
  CharacterInstance* a = *link_a;
  if (!a || a->depth != depth_a) return;
  CharacterInstance** link_b = FindDepthLink(parent_b, depth_b);
  CharacterInstance* b = *link_b;
  if (b && b->depth != depth_b) b = nullptr;
  // Neither may go below itself: the tree would become a loop.
  if (parent_b->IsDescendantOf(a) || (b && parent_a->IsDescendantOf(b))) return;
  InvalidateClippedContent(a);
  if (b) InvalidateClippedContent(b);
  a->Invalidate();
  a->flags |= CharacterInstance::kScriptControlled;
  if (b) {
    b->Invalidate();
    b->flags |= CharacterInstance::kScriptControlled;
    // Exchange the list positions: unlink both, then put each where the
    // other was.
    *link_a = a->next_sibling;
    ForgetDepthHint();
    link_b = FindDepthLink(parent_b, depth_b);
    *link_b = b->next_sibling;
    ForgetDepthHint();
    a->depth = depth_b;
    b->depth = depth_a;
    InsertChild(parent_b, a);
    InsertChild(parent_a, b);
    if (Timeline* t = OwnTimeline(b)) timelines_->SetDepth(t, b->depth);
  } else {
    *link_a = a->next_sibling;
    ForgetDepthHint();
    a->depth = depth_b;
    InsertChild(parent_b, a);
  }
  ForgetDepthHint();
  if (Timeline* t = OwnTimeline(a)) timelines_->SetDepth(t, a->depth);
  InvalidateClippedContent(a);
  if (b) InvalidateClippedContent(b);
}

void DisplayList::InvalidateClippedContent(const CharacterInstance* layer) {
  if (!layer || !layer->clip_depth) return;
  InvalidateDrawnSiblings(layer->next_sibling, layer->depth, layer->clip_depth);
}

void DisplayList::InvalidateDrawnSiblings(const CharacterInstance* first, int32_t after,
                                          int32_t last) {
  for (const CharacterInstance* s = first; s && s->depth <= last; s = s->next_sibling) {
    if (s->depth <= after) continue;
    for (const CharacterInstance* p = s; p; p = p->NextInSubtree(s)) {
      if (p->IsDrawn()) InvalidateRect(&p->drawn_bounds, true);
    }
  }
}

// ---------------------------------------------------------------------------
// Rebuild after a backward seek

void DisplayList::BeginRebuild(CharacterInstance* parent) {
  rebuild_parent_ = parent;
  rebuild_old_children_ = parent ? parent->first_child : nullptr;
  if (parent) parent->first_child = nullptr;
  ForgetDepthHint();
  text_sync_pending_ = 0;
}

void DisplayList::MergeRebuiltChildren() {
  CharacterInstance* parent = rebuild_parent_;
  if (!parent) return;
  CharacterInstance* old_list = rebuild_old_children_;
  rebuild_old_children_ = nullptr;
  // The merge relinks and drops children all through.
  ForgetDepthHint();
  CharacterInstance** link = &parent->first_child;
  while (old_list) {
    CharacterInstance* old = old_list;
    old_list = old->next_sibling;
    old->next_sibling = nullptr;
    // New children at lower depths than the old one stay as they are.
    while (*link && (*link)->depth < old->depth) {
      QueueInitActions(*link);
      link = &(*link)->next_sibling;
    }
    CharacterInstance* fresh = *link;
    if (!fresh || fresh->depth != old->depth) {
      // Placed by the timeline and gone from this frame; one placed by a
      // script stays, and so does a clip still waiting for its unload work.
      if (old->depth >= kScriptDepthBase || !RemoveMergedOld(old, old_list)) {
        old->next_sibling = fresh;
        *link = old;
        link = &old->next_sibling;
      }
      continue;
    }
    bool keep_old = false;
    bool hand_over = false;
    const bool same_transform = SameTransform(old, fresh);
    if (old->ratio != fresh->ratio) {
      keep_old = false;
    } else if (old->character == fresh->character && old->clip_depth == fresh->clip_depth) {
      const int type = old->CharacterTypeOrNone();
      const int version = CharacterVersion(old->character);
      keep_old = type == kCharacterSprite ||
                 (version >= 6 && (type == kCharacterButton || type == kCharacterEditText)) ||
                 same_transform;
      hand_over = true;
    } else if (IsSpriteLike(old->CharacterTypeOrNone()) && IsSpriteLike(fresh->CharacterTypeOrNone())) {
      // Different characters (or clip depths): two clips still match.
      keep_old = true;
    }
    if (keep_old) {
      if (!same_transform && !(old->flags & CharacterInstance::kScriptControlled)) {
        old->Invalidate();
        old->matrix = fresh->matrix;
        old->cxform = fresh->cxform;
      }
      if (hand_over) {
        if (focus_ == fresh) focus_ = old;
        ReplaceInputInstance(fresh, old);
      }
      old->next_sibling = fresh->next_sibling;
      *link = old;
      link = &old->next_sibling;
      // The new instance goes at once: its unload is never deferred.
      DestroyDetached(fresh);
    } else {
      if (!RemoveMergedOld(old, old_list)) {
        // Still unloading: it stays, in front of the new one.
        old->next_sibling = fresh;
        *link = old;
      }
      QueueInitActions(fresh);
      link = &fresh->next_sibling;
    }
  }
  // New children that no old one matched are constructed now.
  for (CharacterInstance* c = *link; c; c = c->next_sibling) QueueInitActions(c);
  rebuild_parent_ = nullptr;
  ForgetDepthHint();
  if (text_sync_pending_) {
    text_sync_pending_ = 0;
    SyncTextFieldsBelow(parent);
  }
}

bool DisplayList::RemoveMergedOld(CharacterInstance* old, const CharacterInstance* old_rest) {
  // A layer that goes leaves the old children it clipped (those still to be
  // merged) unclipped.
  if (old->clip_depth) InvalidateDrawnSiblings(old_rest, old->depth, old->clip_depth);
  // The old child is in no list: UnlinkObject clears the holder when it
  // freed or parked it, and leaves it alone for a clip already unloading.
  CharacterInstance* holder = old;
  UnlinkObject(&holder);
  return holder != old;
}

void DisplayList::SyncTextFieldsBelow(CharacterInstance* instance) {
  CharacterInstance* c = instance->NextInSubtree(instance);
  for (; c; c = c->NextInSubtree(instance)) {
    if (c->text_field) SyncTextField(c);
  }
}

// ---------------------------------------------------------------------------
// Construction of new clips

void DisplayList::QueueInitActions(CharacterInstance* instance) {
  // During a rebuild the subtree, depth first; a construction that ends the
  // rebuild (a script seeking backwards) leaves the children of the
  // instance it constructed, and of those after it, alone.
  for (CharacterInstance* p = instance; p;) {
    QueueOwnInitActions(p);
    p = rebuild_parent_ ? p->NextInSubtree(instance) : p->NextPastSubtree(instance);
  }
}

bool DisplayList::ConstructionWaits(const CharacterInstance* instance) const {
  const int type = instance->CharacterTypeOrNone();
  if (type == kCharacterButton || type == kCharacterEditText) return false;
  return !(instance->ratio == 0xFFFF && host_ && host_->ScriptRunning());
}

void DisplayList::QueueOwnInitActions(CharacterInstance* instance) {
  Timeline* t = OwnTimeline(instance);
  if (!t || !host_ || !timelines_ || !script_player_ || instance->GetSWFVersion() < 6) return;
  if (instance->flags & CharacterInstance::kConstructionQueued) return;
  instance->flags |= CharacterInstance::kConstructionQueued;
  const bool clip = IsSpriteLike(instance->CharacterTypeOrNone());
  if (!ConstructionWaits(instance)) {
    if (clip) timelines_->ShowAtCreation(t, instance);
    // Under construction, a script cannot remove it from under us.
    instance->flags |= CharacterInstance::kUnderConstruction;
    host_->ConstructClip(t);
    instance->flags &= static_cast<uint8_t>(~CharacterInstance::kUnderConstruction);
  } else if (clip) {
    queues_[kConstructQueue].Push(script_player_, nullptr, 0, t, ActionBlock::kActions, nullptr,
                                  ActionBlock::kNoLimit);
  }
}

// ---------------------------------------------------------------------------
// Running timelines, the collector and the queues

void DisplayList::AddTimeline(Timeline* timeline) {
  if (timeline && timelines_) timelines_->AddRunning(timeline);
}

Timeline* DisplayList::timelines() const {
  return timelines_ ? timelines_->FirstRunning() : nullptr;
}

void DisplayList::DropTimelineBlocks(Timeline* timeline) {
  if (!timeline) return;
  static const int kOrder[kQueueCount] = {kMainQueue, kDeferredQueue, kInitQueue, kConstructQueue};
  for (int index : kOrder) queues_[index].ResetTimelineBlocks(script_player_, timeline, false);
  frames_.ForEachFrame([this, timeline](ScriptFrame* f) {
    if (f->owns_queue && f->queue) f->queue->ResetTimelineBlocks(script_player_, timeline, false);
  });
  // The blocks of runs set aside (their frames run these queues).
  for (ParkedRun* run = frames_.parked(); run; run = run->next) {
    run->held.ResetTimelineBlocks(script_player_, timeline);
  }
}

void DisplayList::RemoveTimeline(Timeline* timeline) {
  if (!timeline) return;
  DropTimelineBlocks(timeline);
  frames_.ForEachFrame([timeline](ScriptFrame* f) {
    if (f->set_target == timeline) {
      f->set_target = nullptr;
      f->has_set_target = 0;
    }
    if (f->this_timeline == timeline) f->this_timeline = nullptr;
    // A clip's object lives in its timeline and goes with it; releasing it
    // is nothing, so a frame whose `this` it was just forgets it.
    if (f->self && f->self->GetTimeline() == timeline) f->self = nullptr;
  });
  if (timelines_) timelines_->RemoveRunning(timeline);
}

bool DisplayList::MarkReachable() {
  int32_t with_timeline = 0;
  for (CharacterInstance* p = &root_; p; p = p->NextInSubtree(&root_)) {
    MarkTextFieldVariable(p);
    if (p->timeline) {
      if (timelines_) timelines_->Mark(p->timeline);
      ++with_timeline;
    }
    if ((with_timeline & 3) == 0 && script_player_ && script_player_->IsFrameOverTime()) {
      return false;
    }
  }
  frames_.ForEachFrame([](ScriptFrame* f) {
    if (f->scope_chain) f->scope_chain->MarkEntries();
  });
  return true;
}
