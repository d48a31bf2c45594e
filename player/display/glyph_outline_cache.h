// Font glyph outlines read once: each glyph's records decoded from the
// font's bits into a short list of moves, lines, curves and fill changes in
// font units, kept per font and glyph, so that text drawn again (a field
// moved, scrolled or changed) builds its edges without reading bits.
//
// The cache is bounded (its entries' bytes, least recently used first out),
// takes its memory from the engine allocator, and is emptied by the
// memory-pressure purge. A font that goes tells the cache through the
// pointer it holds while it has entries (outline_cache).
#ifndef PLAYER_DISPLAY_GLYPH_OUTLINE_CACHE_H_
#define PLAYER_DISPLAY_GLYPH_OUTLINE_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/fixed_matrix.h"

class Allocator;
struct CharacterEntry;
struct RasterEdge;

// One decoded glyph: ops of 1 + 2 (move, line), 1 + 4 (curve) or 1 + 2
// (fill change: fill 0 and fill 1 indices) words.
//
// With it the edges it built last, less the translation they were built
// at, for one linear transform: building edges is exact under a whole
// translation (points are transformed by adding the translation last, and
// every later step works on differences or halves of sums), so under the
// same linear transform they are these edges moved.
struct GlyphOutline {
  enum : int32_t { kMove = 0, kLine = 1, kCurve = 2, kFill = 3 };
  // Edge words: x0, y0, cx, cy, x1, y1 and the flags in two halves, the
  // fill fields 1 where the glyph's fill was and 0 where none was.
  static constexpr uint32_t kEdgeWords = 8;
  GlyphOutline* next_in_bucket;
  GlyphOutline* older;
  GlyphOutline* newer;
  CharacterEntry* font;
  int16_t* edges;  // edge_count * kEdgeWords, list order; null when none kept
  int32_t edge_key[4];  // the linear part (a, b, c, d) they were built under
  uint32_t edge_count;
  size_t edge_bytes;
  int32_t reach;  // the largest magnitude of a coordinate in ops
  uint32_t glyph;
  uint32_t count;  // words in ops
  size_t bytes;
  int32_t ops[1];
};

class GlyphOutlineCache {
 public:
  static constexpr size_t kDefaultLimit = 128 * 1024;
  static constexpr uint32_t kBuckets = 256;
  // Words a glyph may decode to; a longer glyph is read from its bits each
  // time.
  static constexpr uint32_t kScratchWords = 4096;

  GlyphOutlineCache() = default;
  ~GlyphOutlineCache();
  GlyphOutlineCache(const GlyphOutlineCache&) = delete;
  GlyphOutlineCache& operator=(const GlyphOutlineCache&) = delete;

  void Attach(Allocator* allocator) { allocator_ = allocator; }

  // The glyph's outline, now the most recently used; null when absent or
  // when the cache is off (limit 0).
  const GlyphOutline* Find(const CharacterEntry* font, uint32_t glyph);
  // Room for a glyph to decode into (kScratchWords), or null (no memory, or
  // the cache is off, or the font is another cache's).
  int32_t* BeginDecode(const CharacterEntry* font);
  // Files the words decoded into the scratch room (evicting the least used
  // to stay within the limit); null when no memory is left for it.
  const GlyphOutline* EndDecode(CharacterEntry* font, uint32_t glyph, uint32_t count);

  // The outline's kept edges, when they were built under m's linear part.
  static bool HasEdgesFor(const GlyphOutline* g, const FixedMatrix& m) {
    return g->edges && g->edge_key[0] == m.a && g->edge_key[1] == m.b && g->edge_key[2] == m.c &&
           g->edge_key[3] == m.d && MayKeepEdges(g, m);
  }
  // Within these bounds no sum in building the glyph's edges wraps, so
  // they are exact under any translation inside them.
  static bool MayKeepEdges(const GlyphOutline* g, const FixedMatrix& m) {
    auto in = [](int32_t v) { return v > -(1 << 24) && v < (1 << 24); };
    return g->reach < (1 << 16) && in(m.a) && in(m.b) && in(m.c) && in(m.d) && in(m.tx) && in(m.ty);
  }
  // Keeps the edges from first up to (not including) end, built for the
  // outline under m with the fill of table index fill_index (the cache's
  // bound counts them); nothing when an edge names another fill or no
  // memory is left.
  void KeepEdges(const GlyphOutline* g, const FixedMatrix& m, const RasterEdge* first,
                 const RasterEdge* end, uint32_t fill_index);

  // While an outline is drawn a purge keeps it.
  void Pin(const GlyphOutline* g) { pinned_ = g; }
  void Unpin() { pinned_ = nullptr; }

  // The font goes: its outlines go.
  void ForgetFont(CharacterEntry* font);
  // Everything goes (but a pinned outline), the scratch room too: what the
  // memory-pressure purge calls.
  void Purge();
  // Everything and the buckets: the owner's shutdown.
  void Release();

  size_t bytes() const { return bytes_; }
  uint32_t entries() const { return entries_; }
  // Outlines that keep edges.
  uint32_t edge_lists() const { return edge_lists_; }
  size_t limit() const { return limit_; }
  // 0 turns the cache off (and empties it).
  void set_limit(size_t bytes);

 private:
  GlyphOutline** BucketFor(const CharacterEntry* font, uint32_t glyph);
  void Remove(GlyphOutline* g);
  // The least used go (not a pinned one) until at most bytes are held.
  void EvictTo(size_t bytes);
  void FreeScratch();
  void DropEdges(GlyphOutline* g);

  Allocator* allocator_ = nullptr;
  GlyphOutline** buckets_ = nullptr;
  int32_t* scratch_ = nullptr;
  bool decoding_ = false;
  GlyphOutline* oldest_ = nullptr;
  GlyphOutline* newest_ = nullptr;
  const GlyphOutline* pinned_ = nullptr;
  size_t bytes_ = 0;
  uint32_t entries_ = 0;
  uint32_t edge_lists_ = 0;
  size_t limit_ = kDefaultLimit;
};

#endif  // PLAYER_DISPLAY_GLYPH_OUTLINE_CACHE_H_
