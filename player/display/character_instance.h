// One placed object of a display list: a character shown at a depth under a
// parent, with its local matrix and colour transform. World transforms are
// never stored; they are concatenated on the way down the tree whenever a
// refresh, a bounds query or a drawing needs them.
//
// Children form a singly linked list in ascending depth; drawing goes in
// list order, so a higher depth lies on top. An instance whose edges are
// cached keeps them until it changes in more than translation: a pure move
// shifts the cached edges instead of rebuilding them.
#ifndef PLAYER_DISPLAY_CHARACTER_INSTANCE_H_
#define PLAYER_DISPLAY_CHARACTER_INSTANCE_H_

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

class AsName;
class DisplayList;
struct DisplayAccount;
class DrawingCommandList;
class DisplayTextField;
class Timeline;
struct CharacterData;
struct CharacterEntry;
struct ClipFill;
struct PlacementRecord;
struct RasterEdge;
struct RasterFill;

// Passed down the tree during a refresh: the translation (sub-pixels) that
// cached edges may be shifted by instead of being rebuilt.
struct MoveRecord {
  int32_t dx;
  int32_t dy;
  int32_t valid;
};

// A movie can nest clips without end (a sprite that places itself). Walks
// of the tree that keep state per level recurse at most this many levels
// (the instance they start from is the first), painting included; a
// placement that would put an instance deeper below the root is refused.
// Walks without state per level go without recursion (NextInSubtree).
constexpr int kMaxTreeDepth = 2048;

// A matrix followed by the colour transform applied with it.
struct TransformPair {
  FixedMatrix matrix;
  CxForm cxform;
};

class CharacterInstance {
 public:
  // flags
  enum : uint8_t {
    kScriptControlled = 0x01,  // timeline moves are ignored
    kDrawn = 0x02,             // drawn bounds are valid and on screen
    kChanged = 0x04,
    kVisible = 0x08,
    kConstructionQueued = 0x10,
    kUnderConstruction = 0x20,
    kIsMask = 0x40,
    kFocusListed = 0x80,
  };

  DisplayList* display_list;
  CharacterInstance* parent;
  CharacterInstance* next_sibling;
  CharacterInstance* first_child;
  CharacterEntry* character;
  int32_t depth;
  uint16_t ratio;       // morph position; 0xFFFF marks a clip made by script
  uint16_t clip_depth;  // non-zero: masks the following siblings up to this depth
  AsName* name;
  Timeline* timeline;
  FixedMatrix matrix;
  CxForm cxform;
  IntRect drawn_bounds;  // sub-pixels; empty while not drawn
  uint8_t flags;
  uint8_t button_state;
  uint8_t move_only;
  uint8_t edges_stale;
  uint8_t rectangle_shape;
  // Cached edges were snapped to whole pixels as rectangles: only a move by
  // whole pixels keeps them.
  uint8_t snapped_edges;
  uint8_t placement;
  // A clip-depth instance painting has made a clip layer of: what it clips
  // has been drawn under it. Until then its first refresh repaints what it
  // is about to clip.
  uint8_t layer_shown;
  // On a masked instance its mask; on the mask the masked instance.
  CharacterInstance* mask_link;
  void* owned_blocks[3];
  RasterEdge* edges;
  RasterFill* fills;
  DisplayTextField* text_field;
  int32_t tab_index;  // -1: none
  DrawingCommandList* drawing;
  int32_t second_word;
  // The clip's own _focusrect: -1 unset, else 0 or 1.
  int32_t focus_rect;
  // The rectangle a drag of this clip keeps to (twips); empty: none.
  IntRect drag_constraint;
  // The slash path of the clip under the pointer when a drag of this clip
  // last looked (display-list allocator); null for none.
  char* drop_target;
  // The display list's index of children by name: the parent the instance
  // is filed under (null: not filed), the hash of its case-folded name and
  // the next instance of the same bucket.
  CharacterInstance* named_under;
  CharacterInstance* next_named;
  uint32_t name_hash;
  // The account of the movie that defined the character, which the record
  // and its cached lists are taken from (display_account.h), and what the
  // lists hold of it now.
  DisplayAccount* account;
  uint32_t held_bytes;
  uint32_t held_slots;

  // Zero-fills and sets the owner, visible, identity transforms, empty
  // drawn bounds, tabIndex -1.
  void Init(DisplayList* owner);

  void Invalidate();
  // Before a timeline move and before a script position change: a move that
  // keeps the linear part keeps the cached edges.
  void NoteMove(const PlacementRecord& placement);
  void NoteMoveTo(int32_t x, int32_t y);
  void SetMatrix(const FixedMatrix& m);
  void SetCxForm(const CxForm& cx);
  void SetTransform(const PlacementRecord& placement);
  void SetTabIndex(int32_t value) { tab_index = value; }
  void MarkEdgesStale() { edges_stale = 1; }

  // Refreshes this subtree under the parent's world matrix (the given
  // number of levels of it: those left below the root for an instance
  // inside the tree).
  void RefreshTree(const FixedMatrix& parent_matrix, bool changed_above, const MoveRecord* record,
                   int levels = kMaxTreeDepth);
  void ComputeDrawnBounds(const FixedMatrix& world);
  // Bounds in the character's own coordinates (twips).
  void GetLocalBounds(IntRect* out) const;
  // Union of the subtree's local bounds, each under its accumulated matrix
  // followed by m (kMaxTreeDepth levels of it).
  void GetTreeBounds(const FixedMatrix& m, IntRect* out) const;
  // In the parent's coordinates, or with stage set in sub-pixel device units.
  void GetBounds(IntRect* out, bool stage) const;
  // Device bounds: sprites and containers as GetBounds on the stage; shapes,
  // static text and morphs have none.
  void GetStageBounds(IntRect* out) const;
  // The matrices of all ancestors below the root, then the camera.
  void GetParentTransform(TransformPair* out) const;
  // Union of the boxes of every cached edge of the subtree.
  void GetEdgeBounds(IntRect* out) const;
  void TranslateEdges(int16_t dx, int16_t dy);
  void FreeCachedEdges();
  // Frees the cached edges of the whole subtree.
  void FreeTreeEdges();
  // True for the ancestor itself too.
  bool IsDescendantOf(const CharacterInstance* ancestor) const;
  // The instance after this one in a depth-first walk of top's subtree
  // (top first), or null at its end: walks without recursion.
  CharacterInstance* NextInSubtree(const CharacterInstance* top);
  const CharacterInstance* NextInSubtree(const CharacterInstance* top) const {
    return const_cast<CharacterInstance*>(this)->NextInSubtree(top);
  }
  // The same walk without this instance's descendants: the instance after
  // its subtree, or null at the end of top's.
  CharacterInstance* NextPastSubtree(const CharacterInstance* top);
  // Whether a child placed under this instance stays within kMaxTreeDepth
  // levels of the tree.
  bool HasRoomForChild() const;
  // 9 without a timeline, else the version of the timeline's movie (0
  // without one).
  int GetSWFVersion() const;
  // The timeline that scripts of this instance see as their clip: below
  // SWF 6 that of the instance owning its timeline; from SWF 6 that of the
  // nearest instance upwards that is neither a button nor a text field.
  Timeline* GetRootTimeline() const;
  // Clips with press, release, roll or drag handlers (events 10 to 17).
  bool HasButtonEvents() const;
  // A variable of the clip's object read as a flag ("focusEnabled"), looked
  // up as the clip's own movie; the default when it is missing or
  // undefined.
  bool GetFlagProperty(const char* name, bool default_value) const;
  // Clips whose unload queued work stay, the rest go; true when any
  // work is pending.
  bool UnloadChildren();

  // Builds the cached edges and fills of the character under the pair (a
  // world matrix in sub-pixels and the colour transform); nothing when they
  // exist. False on corrupt data or missing memory: nothing is drawn this
  // time and the next drawing tries again.
  bool BuildEdges(const TransformPair& pair, bool clip_mode);
  // BuildEdges under its movie's account.
  bool BuildOwnEdges(const TransformPair& pair, bool clip_mode);
  // A solid fill of a text colour (0xAARRGGBB) at the head of the fills,
  // numbered by the counter.
  RasterFill* NewTextFill(uint32_t rgba, const TransformPair& pair, uint32_t* counter);

  // ---- Painting (render_traversal.cpp) ----
  // The subtree under the parent's pair and the current clip (null: none);
  // false when painting must stop (no memory for edges, or an abort).
  bool RenderTree(const TransformPair& parent_pair, ClipFill* clip);
  // The same walk on the device-text path: fields that need not be drawn
  // by the engine go to the host's device fonts (DrawForDevice).
  bool RenderTreeForDevice(const TransformPair& parent_pair, ClipFill* clip);
  bool DrawForDevice(const TransformPair& pair, ClipFill** clip);
  // The instance's own picture; a mask may replace the current clip.
  bool Draw(const TransformPair& pair, ClipFill** clip);
  bool DrawShape(const TransformPair& pair, ClipFill* clip);
  // This clip instance and the following siblings it clips; next receives
  // the first sibling beyond its clip depth.
  bool RenderClipGroup(const TransformPair& parent_pair, ClipFill* clip,
                       CharacterInstance** next);
  // The clip layer of this clip instance (null when it has no clip fill and
  // clips nothing); false when memory runs out.
  bool BeginClip(const TransformPair& parent_pair, ClipFill* clip, ClipFill** layer);
  // The subtree's edges as parts of the layer; each part counts as drawn
  // within its own drawn bounds.
  bool BuildClipEdges(const TransformPair& parent_pair, ClipFill* layer);

  // ---- Point queries (hit_testing.cpp) ----
  // Points are in sub-pixel device units; the pair handed in is the
  // parent's (FindShapeAt, FindMouseTarget) or the instance's own
  // (HitTestShape, HitTestClipLayer). Cached edges are built when missing.
  //
  // The topmost instance of this subtree whose shapes contain the point,
  // masks honoured; false (out null) when none does.
  bool FindShapeAt(CharacterInstance** out, const TransformPair& pair, const IntPoint& point,
                   bool include_invisible, bool clip_mode);
  // The object of this subtree that receives the pointer at the point:
  // buttons by their hit-test records, clips with button handlers by their
  // shapes or their "hitArea" clip, text fields by their boxes. With
  // button_search a clip under the point is an answer of its own.
  bool FindMouseTarget(CharacterInstance** out, const TransformPair& pair, const IntPoint& point,
                       bool clip_mode, bool button_search);
  // Whether the instance's own shape contains the point; in clip mode (or
  // outside the drawn bounds) only a clip with button handlers can be hit,
  // as a clip layer.
  bool HitTestShape(const TransformPair& pair, const IntPoint& point, bool clip_mode);
  // The instance and its descendants as one clip layer. Single: the
  // instance when the point lies inside, else null. Otherwise the sibling
  // to go on with: the next one when inside (the clipped siblings are
  // tested), else the first beyond the clip depth. A counter, when given,
  // sums the winding over several calls.
  CharacterInstance* HitTestClipLayer(const TransformPair& pair, const IntPoint& point, bool single,
                                      int32_t* counter);

  bool IsDrawn() const { return (flags & kDrawn) != 0; }
  // An attached bitmap whose storage the rasterizer is drawing into (its
  // target or its excluded surface): it must not be painted into itself.
  bool ShowsSurfaceBeingDrawn() const;
  int CharacterTypeOrNone() const;

 private:
  // The recursive walks, with the levels they may still go down.
  void RefreshLevels(const FixedMatrix& parent_matrix, bool changed_above, const MoveRecord* record,
                     int levels);
  void GetTreeBoundsLevels(const FixedMatrix& m, IntRect* out, int levels) const;
  bool BuildTextEdges(const TransformPair& pair, const CharacterData& data);
  // The bitmap-filled rectangle of a clip made by attachBitmap.
  bool BuildAttachedBitmapEdges(const TransformPair& pair);
  // Text fields (text_field_drawing.cpp).
  void NotifyTextFieldChanged();
  bool TextFieldBounds(IntRect* out) const;
  // The field's box, clip and glyph lists, built by the field.
  bool BuildTextFieldEdges(const TransformPair& pair);
  // Files the field's lists: the box under the clip, the field's own clip
  // layer under it, the glyphs under that layer.
  bool DrawTextField(const TransformPair& pair, ClipFill* clip);
  // The device-text path: the field draws to the surface itself.
  bool DrawEditText(const TransformPair& pair, ClipFill* clip);
  // The drawn bounds of the records of a button's hit-test state.
  bool ButtonHitBounds(IntRect* out) const;
  // The point queries, with the levels of the tree they may still go down.
  CharacterInstance* ShapeAtLevels(const TransformPair& parent_pair, const IntPoint& point,
                                   bool include_invisible, bool clip_mode, int levels);
  CharacterInstance* MouseTargetLevels(const TransformPair& parent_pair, const IntPoint& point,
                                       bool clip_mode, bool button_search, int levels);
  // What a walk of the children looks for: the mouse target or the
  // topmost shape, with the flags of that query.
  struct PointQuery {
    bool mouse_target;
    bool include_invisible;
    bool clip_mode;
    bool button_search;
  };
  CharacterInstance* QueryAt(const TransformPair& parent_pair, const IntPoint& point,
                             const PointQuery& query, int levels);
  CharacterInstance* QueryChildren(const TransformPair& pair, const IntPoint& point,
                                   const PointQuery& query, int levels);
  bool HitTestShapeLevels(const TransformPair& pair, const IntPoint& point, bool clip_mode,
                          int levels);
  CharacterInstance* ClipLayerLevels(const TransformPair& pair, const IntPoint& point, bool single,
                                     int32_t* counter, int levels);
  bool LayerWinding(const TransformPair& pair, const IntPoint& point, bool layer_edges,
                    int32_t* sum, int levels);
  bool LayerShapeHit(const TransformPair& pair, const IntPoint& point, int levels);
  // Outside its mask a masked instance cannot be hit.
  bool InsideMask(const IntPoint& point, int levels);
  // A button's hit-test records under the button's pair.
  bool ButtonRecordsHit(const TransformPair& pair, const IntPoint& point);
  void Rebuild(const FixedMatrix& world);
  void MoveOrRebuild(const FixedMatrix& world, MoveRecord* record);
  // A text field moved (it or what holds it) and did not change itself: its
  // lists are parked for its next drawing.
  void MoveTextField(const FixedMatrix& world);
  void InvalidateDrawnBounds();
};

// The mask shows the instance through its shape (pairings either had
// before are broken on both sides); both are marked changed.
void PairMask(CharacterInstance* instance, CharacterInstance* mask);
// Breaks the instance's mask pairing on both sides, so that neither keeps a
// link to an instance that may go.
void UnpairMask(CharacterInstance* instance);

#endif  // PLAYER_DISPLAY_CHARACTER_INSTANCE_H_
