/*
 * Stores decoded glyphs in entries that sit in two structures at once: a hash bucket for lookup
 * and a use list from oldest_ to newest_ for eviction. After Find misses, BeginDecode lends the
 * scratch room and EndDecode copies the decoded words into a new entry. KeepEdges can then attach
 * built edges to an entry. Outlines and edges are both counted in bytes_, and Remove undoes the
 * links, counts and font pointer together.
 */
#include "player/display/glyph_outline_cache.h"

#include <cstdint>
#include <cstring>

#include "player/display/character_entry.h"
#include "player/display/raster_edge.h"
#include "player/runtime/allocator.h"

GlyphOutlineCache::~GlyphOutlineCache() { Release(); }

// The pin is cleared first so that Purge takes every entry. The buckets are freed last because
// Remove still looks entries up in them.
void GlyphOutlineCache::Release() {
  pinned_ = nullptr;
  Purge();
  if (buckets_ && allocator_) allocator_->Free(buckets_);
  buckets_ = nullptr;
}

GlyphOutline** GlyphOutlineCache::BucketFor(const CharacterEntry* font, uint32_t glyph) {
  const uint64_t p = reinterpret_cast<uintptr_t>(font);
  uint32_t h = static_cast<uint32_t>(p >> 4) * 0x9E3779B1u ^ glyph * 0x85EBCA77u;
  // Only the low 8 bits choose among the 256 buckets, so the high half is folded into them.
  h ^= h >> 16;
  return &buckets_[h & (kBuckets - 1)];
}

const GlyphOutline* GlyphOutlineCache::Find(const CharacterEntry* font, uint32_t glyph) {
  if (!buckets_ || limit_ == 0) return nullptr;
  for (GlyphOutline* g = *BucketFor(font, glyph); g; g = g->next_in_bucket) {
    if (g->font != font || g->glyph != glyph) continue;
    if (g != newest_) {
      // To the new end of the use list.
      if (g->older) g->older->newer = g->newer; else oldest_ = g->newer;
      // An entry other than newest_ has a newer neighbour, so this pointer needs no null test.
      g->newer->older = g->older;
      g->older = newest_;
      g->newer = nullptr;
      newest_->newer = g;
      newest_ = g;
    }
    return g;
  }
  return nullptr;
}

int32_t* GlyphOutlineCache::BeginDecode(const CharacterEntry* font) {
  if (!allocator_ || limit_ == 0 || !font) return nullptr;
  // A font has room for one cache pointer and one count, so a font held by another cache is
  // refused.
  if (font->u.font.outline_cache && font->u.font.outline_cache != this) return nullptr;
  if (!buckets_) {
    void* mem = allocator_->Alloc(kBuckets * sizeof(GlyphOutline*));
    if (!mem) return nullptr;
    buckets_ = static_cast<GlyphOutline**>(mem);
    memset(buckets_, 0, kBuckets * sizeof(GlyphOutline*));
  }
  if (!scratch_) scratch_ = static_cast<int32_t*>(allocator_->Alloc(kScratchWords * sizeof(int32_t)));
  return scratch_;
}

const GlyphOutline* GlyphOutlineCache::EndDecode(CharacterEntry* font, uint32_t glyph, uint32_t count) {
  if (!scratch_ || !buckets_ || count > kScratchWords) return nullptr;
  // ops is declared with one element and allocated to its real length, with room for one word even
  // when count is 0.
  const size_t bytes = offsetof(GlyphOutline, ops) + static_cast<size_t>(count ? count : 1) * sizeof(int32_t);
  // This also keeps limit_ - bytes from wrapping below zero in the unsigned subtraction that
  // follows.
  if (bytes > limit_) return nullptr;
  EvictTo(limit_ - bytes);
  // A purge during this allocation keeps the scratch room.
  decoding_ = true;
  GlyphOutline* g = static_cast<GlyphOutline*>(allocator_->Alloc(bytes));
  decoding_ = false;
  // The allocation can set off a purge, so the buckets and scratch are tested again before use.
  if (!g || !buckets_ || !scratch_) {
    if (g) allocator_->Free(g);
    return nullptr;
  }
  g->font = font;
  g->edges = nullptr;
  g->edge_count = 0;
  g->edge_bytes = 0;
  g->reach = 0;
  g->glyph = glyph;
  g->count = count;
  g->bytes = bytes;
  memcpy(g->ops, scratch_, count * sizeof(int32_t));
  // Steps 5 words for a curve and 3 for anything else. Fill changes hold indices, not coordinates,
  // so they leave reach alone; a line to (40, -900) raises it to 900.
  for (uint32_t i = 0; i < count;) {
    const int32_t op = g->ops[i];
    const uint32_t words = op == GlyphOutline::kCurve ? 5 : 3;
    if (op != GlyphOutline::kFill) {
      for (uint32_t k = 1; k < words && i + k < count; ++k) {
        const int32_t v = g->ops[i + k];
        // INT32_MIN cannot be negated in 32 bits, so it counts as INT32_MAX.
        const int32_t magnitude = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
        if (magnitude > g->reach) g->reach = magnitude;
      }
    }
    i += words;
  }
  GlyphOutline** head = BucketFor(font, glyph);
  g->next_in_bucket = *head;
  *head = g;
  g->older = newest_;
  g->newer = nullptr;
  if (newest_) newest_->newer = g; else oldest_ = g;
  newest_ = g;
  bytes_ += bytes;
  ++entries_;
  font->u.font.outline_cache = this;
  ++font->u.font.outline_count;
  return g;
}

void GlyphOutlineCache::Remove(GlyphOutline* g) {
  GlyphOutline** link = BucketFor(g->font, g->glyph);
  while (*link && *link != g) link = &(*link)->next_in_bucket;
  if (*link) *link = g->next_in_bucket;
  if (g->older) g->older->newer = g->newer; else oldest_ = g->newer;
  if (g->newer) g->newer->older = g->older; else newest_ = g->older;
  CharacterEntry* font = g->font;
  // When the font's last outline goes its pointer is cleared, which also lets another cache take
  // the font.
  if (font->u.font.outline_count > 0 && --font->u.font.outline_count == 0) {
    font->u.font.outline_cache = nullptr;
  }
  // Edge bytes are counted apart from g->bytes, so they must be given back before the entry is
  // freed.
  DropEdges(g);
  bytes_ -= g->bytes;
  --entries_;
  allocator_->Free(g);
}

void GlyphOutlineCache::DropEdges(GlyphOutline* g) {
  if (!g->edges) return;
  allocator_->Free(g->edges);
  bytes_ -= g->edge_bytes;
  --edge_lists_;
  g->edges = nullptr;
  g->edge_count = 0;
  g->edge_bytes = 0;
}

void GlyphOutlineCache::KeepEdges(const GlyphOutline* outline, const FixedMatrix& m,
                                  const RasterEdge* first, const RasterEdge* end,
                                  uint32_t fill_index) {
  if (!allocator_ || !outline || fill_index == 0 || limit_ == 0 || !MayKeepEdges(outline, m)) return;
  GlyphOutline* g = const_cast<GlyphOutline*>(outline);
  uint32_t n = 0;
  for (const RasterEdge* e = first; e && e != end; e = e->next) {
    const uint32_t a = e->flags & kEdgeFillMask, b = (e->flags >> kEdgeFillBShift) & kEdgeFillMask;
    // Each edge is checked before the old list is dropped, so a refusal here leaves the earlier
    // edges in place. A field of 0 means no fill on that side.
    if ((a && a != fill_index) || (b && b != fill_index)) return;
    ++n;
  }
  DropEdges(g);
  // The extra edge of room keeps the size above zero for an empty list: 10 edges take 11 * 8 * 2 =
  // 176 bytes.
  const size_t bytes = (static_cast<size_t>(n) + 1) * GlyphOutline::kEdgeWords * sizeof(int16_t);
  if (bytes_ + bytes > limit_) {
    // The outline itself stays (it is pinned while drawn).
    if (bytes > limit_) return;
    EvictTo(limit_ - bytes);
    if (bytes_ + bytes > limit_) return;
  }
  int16_t* words = static_cast<int16_t*>(allocator_->Alloc(bytes));
  if (!words) return;
  // A purge while allocating may have taken the outline's neighbours, never
  // the outline: it is pinned.
  int16_t* w = words;
  const int32_t tx = m.tx, ty = m.ty;
  for (const RasterEdge* e = first; e && e != end; e = e->next, w += GlyphOutline::kEdgeWords) {
    // Points are stored relative to the translation: x0 of 1040 under a tx of 1000 is kept as 40.
    w[0] = static_cast<int16_t>(e->x0 - tx);
    w[1] = static_cast<int16_t>(e->y0 - ty);
    w[2] = static_cast<int16_t>(e->cx - tx);
    w[3] = static_cast<int16_t>(e->cy - ty);
    w[4] = static_cast<int16_t>(e->x1 - tx);
    w[5] = static_cast<int16_t>(e->y1 - ty);
    // The fill's table index is reduced to 1, so the kept edges do not depend on the index it had
    // in this drawing.
    uint32_t flags = e->flags & ~(kEdgeFillMask | kEdgeFillMask << kEdgeFillBShift);
    if (e->flags & kEdgeFillMask) flags |= 1;
    if ((e->flags >> kEdgeFillBShift) & kEdgeFillMask) flags |= 1u << kEdgeFillBShift;
    w[6] = static_cast<int16_t>(flags & 0xFFFF);
    w[7] = static_cast<int16_t>(flags >> 16);
  }
  g->edges = words;
  g->edge_count = n;
  g->edge_bytes = bytes;
  g->edge_key[0] = m.a;
  g->edge_key[1] = m.b;
  g->edge_key[2] = m.c;
  g->edge_key[3] = m.d;
  bytes_ += bytes;
  ++edge_lists_;
}

void GlyphOutlineCache::EvictTo(size_t bytes) {
  while (oldest_ && bytes_ > bytes) {
    // At most one entry is pinned, so the next newer one can go. If the pinned entry is alone the
    // loop ends with bytes_ possibly still above the target.
    GlyphOutline* victim = oldest_ != pinned_ ? oldest_ : oldest_->newer;
    if (!victim) break;
    Remove(victim);
  }
}

void GlyphOutlineCache::ForgetFont(CharacterEntry* font) {
  for (GlyphOutline* g = oldest_; g;) {
    GlyphOutline* next = g->newer;
    if (g->font == font) {
      // The entry is about to be freed, so a pin on it must not outlive it.
      if (g == pinned_) pinned_ = nullptr;
      Remove(g);
    }
    g = next;
  }
  font->u.font.outline_cache = nullptr;
  font->u.font.outline_count = 0;
}

void GlyphOutlineCache::FreeScratch() {
  if (scratch_ && !decoding_ && allocator_) {
    allocator_->Free(scratch_);
    scratch_ = nullptr;
  }
}

void GlyphOutlineCache::Purge() {
  for (GlyphOutline* g = oldest_; g;) {
    GlyphOutline* next = g->newer;
    if (g != pinned_) Remove(g);
    g = next;
  }
  FreeScratch();
}

void GlyphOutlineCache::set_limit(size_t bytes) {
  limit_ = bytes;
  EvictTo(limit_);
  if (limit_ == 0) FreeScratch();
}
