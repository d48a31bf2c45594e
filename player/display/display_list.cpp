#include "player/display/display_list.h"

#include <cstring>
#include <new>

#include "player/core/character_entry.h"
#include "player/display/character_data_source.h"
#include "player/display/clip_fill.h"
#include "player/display/drawing_command_list.h"
#include "player/display/placement_record.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/display/raster_environment.h"
#include "player/runtime/allocator.h"
#include "player/runtime/buddy_heap.h"
#include "player/runtime/engine_error_report.h"
#include "player/script/as_name.h"

DisplayList::DisplayList(RasterEnvironment* env) : env_(env) {
  camera_.SetIdentity();
  camera_cxform_.SetIdentity();
  view_matrix_.SetIdentity();
  screen_rect_.SetEmpty();
  last_focus_rect_.SetEmpty();
  root_.Init(this);
  if (!env) return;
  allocator_ = env->allocator;
  if (env->pool_heap) {
    // Blocks of the largest size the pool heap hands out.
    edge_pool_.Init(env->pool_heap, sizeof(RasterEdge), BuddyHeap::kLargestBlock, true);
    fill_pool_.Init(env->pool_heap, sizeof(ClipFill), BuddyHeap::kLargestBlock, true);
  }
  void* mem = AllocatorNew(sizeof(RasterContext), allocator_, 1);
  if (mem) raster_ = new (mem) RasterContext(env);
}

DisplayList::~DisplayList() {
  ReleaseFrameFills();
  DestroyChildren(&root_);
  FreeSubtreeEdges(&root_);
  shape_parser_.FreeFills();
  if (root_.name) {
    root_.name->DropRef();
    root_.name = nullptr;
  }
  if (raster_) {
    raster_->~RasterContext();
    operator delete(raster_);
    raster_ = nullptr;
  }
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
  if (instance) operator delete(instance);
}

RasterEdge* DisplayList::NewEdge() {
  if (!env_ || !env_->pool_heap) return nullptr;
  return static_cast<RasterEdge*>(edge_pool_.Alloc());
}

RasterFill* DisplayList::NewFill() {
  if (!env_ || !env_->pool_heap) return nullptr;
  return static_cast<RasterFill*>(fill_pool_.Alloc());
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
  // Depth-first without recursion: down through first children, then on to
  // the next sibling of the nearest ancestor that has one.
  CharacterInstance* top = instance;
  CharacterInstance* p = instance;
  while (p) {
    p->FreeCachedEdges();
    if (p->first_child) {
      p = p->first_child;
      continue;
    }
    while (p != top && !p->next_sibling) p = p->parent;
    if (p == top) break;
    p = p->next_sibling;
  }
}

void DisplayList::FreeAllCachedEdges() { FreeSubtreeEdges(&root_); }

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

void DisplayList::UpdateMatrices() {
  if (!matrices_stale_) return;
  root_.RefreshTree(camera_, false, nullptr);
  matrices_stale_ = 0;
}

void DisplayList::ReportError(int32_t code) {
  if (env_ && env_->fatal_error) env_->fatal_error(env_->player, code, 0);
}

// ---------------------------------------------------------------------------
// Placement

namespace {

constexpr int32_t kScriptDepthBase = 0x4000;

bool IsSpriteLike(int type) { return type == kCharacterSprite || type == kCharacterLoadedMovie; }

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

CharacterInstance** DisplayList::FindDepthLink(CharacterInstance* parent, int32_t depth) {
  CharacterInstance** link = &parent->first_child;
  while (*link && (*link)->depth < depth) link = &(*link)->next_sibling;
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
  if (!placement.character) {
    ReportError(EI_CorruptSWFDataError);
    return nullptr;
  }
  if (!parent) return nullptr;
  CharacterInstance** link = FindDepthLink(parent, placement.depth);
  CharacterInstance* found = *link;
  if (found && found->depth == placement.depth && found->character && found->character->owner) {
    // A depth is taken for good from SWF 6 on; older movies stack the new
    // instance in front of the old one, so it draws below it.
    if (CharacterVersion(found->character) >= 6) return nullptr;
  }
  CharacterInstance* instance = AllocInstance();
  if (!instance) return nullptr;
  instance->Init(this);
  instance->parent = parent;
  instance->next_sibling = *link;
  *link = instance;
  CharacterEntry* character = placement.character;
  instance->character = character;
  ++character->use_count;
  instance->matrix = placement.matrix;
  instance->cxform = placement.color_transform;
  instance->depth = placement.depth;
  instance->ratio = placement.ratio;
  if (placement.script_controlled & 1) instance->flags |= CharacterInstance::kScriptControlled;
  instance->placement = placement.placement;
  const int version = CharacterVersion(character);
  NameInstance(instance, placement, version);
  instance->timeline = parent->timeline;
  instance->clip_depth = (placement.flags & PlacementRecord::kHasClipDepth) ? placement.clip_depth : 0;
  instance->Invalidate();
  if (character->type == kCharacterButton) instance->button_state = 1;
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
    const bool special = [](int t) { return t == kCharacterSprite || t == kCharacterButton; }(old_type) ||
                         new_type == kCharacterSprite || new_type == kCharacterButton;
    if (old_type == new_type || !special) {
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

bool DisplayList::RemoveObject(CharacterInstance* parent, int32_t depth) {
  if (!parent) return false;
  CharacterInstance** link = FindDepthLink(parent, depth);
  CharacterInstance* instance = *link;
  if (!instance || instance->depth != depth) return false;
  if (instance->flags & CharacterInstance::kUnderConstruction) return false;
  UnlinkObject(link);
  return true;
}

void DisplayList::UnlinkObject(CharacterInstance** link) {
  CharacterInstance* instance = link ? *link : nullptr;
  if (!instance) return;
  if (instance->IsDrawn()) {
    InvalidateRect(&instance->drawn_bounds, true);
    instance->flags &= static_cast<uint8_t>(~CharacterInstance::kDrawn);
  }
  DestroyChildren(instance);
  ReleaseContents(instance);
  if (focus_ == instance) focus_ = nullptr;
  *link = instance->next_sibling;
  FreeInstance(instance);
}

void DisplayList::DestroyInstance(CharacterInstance* instance) {
  DestroyChildren(instance);
  if (instance->IsDrawn()) {
    InvalidateRect(&instance->drawn_bounds, true);
    instance->flags &= static_cast<uint8_t>(~CharacterInstance::kDrawn);
  }
  if (focus_ == instance) focus_ = nullptr;
  ReleaseContents(instance);
  FreeInstance(instance);
}

void DisplayList::DestroyChildren(CharacterInstance* instance) {
  // The list is detached first, so nothing walks a half-destroyed list.
  CharacterInstance* child = instance->first_child;
  instance->first_child = nullptr;
  while (child) {
    CharacterInstance* next = child->next_sibling;
    DestroyInstance(child);
    child = next;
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
  if (CharacterEntry* character = instance->character) {
    instance->character = nullptr;
    if (--character->use_count <= 0 && character->standalone && character->id == kCharIdEmptySprite) {
      // The empty sprite a script made lives only as long as its users.
      character->use_count = 0;
      operator delete(character);
    }
  }
  for (void*& block : instance->owned_blocks) {
    if (block && allocator_) allocator_->Free(block);
    block = nullptr;
  }
  if (instance->name) {
    instance->name->DropRef();
    instance->name = nullptr;
  }
  if (instance->drawing) {
    DrawingCommandList::Destroy(instance->drawing);
    instance->drawing = nullptr;
  }
}

void DisplayList::SwapDepths(CharacterInstance* parent_a, int32_t depth_a, CharacterInstance* parent_b,
                             int32_t depth_b) {
  if (!parent_a || !parent_b || depth_a == depth_b) return;
  CharacterInstance** link_a = FindDepthLink(parent_a, depth_a);
  CharacterInstance* a = *link_a;
  if (!a || a->depth != depth_a) return;
  CharacterInstance** link_b = FindDepthLink(parent_b, depth_b);
  CharacterInstance* b = *link_b;
  a->Invalidate();
  a->flags |= CharacterInstance::kScriptControlled;
  if (b && b->depth == depth_b) {
    b->Invalidate();
    b->flags |= CharacterInstance::kScriptControlled;
    // Exchange the list positions: unlink both, then put each where the
    // other was.
    *link_a = a->next_sibling;
    link_b = FindDepthLink(parent_b, depth_b);
    *link_b = b->next_sibling;
    a->depth = depth_b;
    b->depth = depth_a;
    CharacterInstance** to_b = FindDepthLink(parent_b, depth_b);
    a->next_sibling = *to_b;
    *to_b = a;
    a->parent = parent_b;
    CharacterInstance** to_a = FindDepthLink(parent_a, depth_a);
    b->next_sibling = *to_a;
    *to_a = b;
    b->parent = parent_a;
    return;
  }
  *link_a = a->next_sibling;
  a->depth = depth_b;
  CharacterInstance** to = FindDepthLink(parent_b, depth_b);
  a->next_sibling = *to;
  *to = a;
  a->parent = parent_b;
}

void DisplayList::BeginRebuild(CharacterInstance* parent) {
  rebuild_parent_ = parent;
  rebuild_old_children_ = parent ? parent->first_child : nullptr;
  if (parent) parent->first_child = nullptr;
  text_sync_pending_ = 0;
}

void DisplayList::MergeRebuiltChildren() {
  CharacterInstance* parent = rebuild_parent_;
  if (!parent) return;
  CharacterInstance* old_list = rebuild_old_children_;
  rebuild_old_children_ = nullptr;
  CharacterInstance** link = &parent->first_child;
  while (old_list) {
    CharacterInstance* old = old_list;
    old_list = old->next_sibling;
    old->next_sibling = nullptr;
    // New children at lower depths than the old one stay as they are.
    while (*link && (*link)->depth < old->depth) link = &(*link)->next_sibling;
    CharacterInstance* fresh = *link;
    if (!fresh || fresh->depth != old->depth) {
      if (old->depth < kScriptDepthBase) {
        // Placed by the timeline and gone from this frame.
        old->next_sibling = nullptr;
        CharacterInstance* holder = old;
        UnlinkObject(&holder);
      } else {
        // Placed by a script: it stays.
        old->next_sibling = fresh;
        *link = old;
        link = &old->next_sibling;
      }
      continue;
    }
    bool keep_old = false;
    bool hand_over = false;
    if (old->ratio != fresh->ratio) {
      keep_old = false;
    } else if (old->character == fresh->character && old->clip_depth == fresh->clip_depth) {
      const int type = old->character ? old->character->type : -1;
      const int version = CharacterVersion(old->character);
      const bool same_transform = memcmp(&old->matrix, &fresh->matrix, sizeof(FixedMatrix)) == 0 &&
                                  old->cxform.Equals(fresh->cxform);
      keep_old = type == kCharacterSprite ||
                 (version >= 6 && (type == kCharacterButton || type == kCharacterEditText)) ||
                 same_transform;
      hand_over = true;
    } else if (old->character && fresh->character && IsSpriteLike(old->character->type) &&
               IsSpriteLike(fresh->character->type)) {
      // Different characters (or clip depths): two clips still match.
      keep_old = true;
    }
    if (keep_old) {
      const bool same_transform = memcmp(&old->matrix, &fresh->matrix, sizeof(FixedMatrix)) == 0 &&
                                  old->cxform.Equals(fresh->cxform);
      if (!same_transform && !(old->flags & CharacterInstance::kScriptControlled)) {
        old->Invalidate();
        old->matrix = fresh->matrix;
        old->cxform = fresh->cxform;
      }
      if (hand_over && focus_ == fresh) focus_ = old;
      old->next_sibling = fresh->next_sibling;
      *link = old;
      link = &old->next_sibling;
      // The new instance goes at once: its unload is never deferred.
      const uint8_t finishing = finishing_removals_;
      finishing_removals_ = 1;
      DestroyInstance(fresh);
      finishing_removals_ = finishing;
    } else {
      CharacterInstance* holder = old;
      UnlinkObject(&holder);
      link = &fresh->next_sibling;
    }
  }
  rebuild_parent_ = nullptr;
  text_sync_pending_ = 0;
}
