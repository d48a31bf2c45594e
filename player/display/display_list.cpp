#include "player/display/display_list.h"

#include <new>

#include "player/display/clip_fill.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/display/raster_environment.h"
#include "player/runtime/allocator.h"
#include "player/runtime/buddy_heap.h"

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
  FreeSubtreeEdges(&root_);
  shape_parser_.FreeFills();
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
