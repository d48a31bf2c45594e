// The tree of placed objects of one player, with the camera that maps the
// stage onto the display, the rasterizer state and the pools of cached edges
// and fills that the instances' edges are built from.
//
// Cached edges and fills are pool elements: an instance's lists go back to
// the pools one element at a time, without touching the engine heap, so
// building and dropping edges allocates nothing per edge once the pools hold
// blocks.
#ifndef PLAYER_DISPLAY_DISPLAY_LIST_H_
#define PLAYER_DISPLAY_DISPLAY_LIST_H_

#include <cstdint>

#include "player/display/character_instance.h"
#include "player/display/cx_form.h"
#include "player/display/dirty_region.h"
#include "player/display/display_account.h"
#include "player/display/display_host.h"
#include "player/display/display_timelines.h"
#include "player/display/edge_builder.h"
#include "player/display/glyph_outline_cache.h"
#include "player/display/shape_parser.h"
#include "player/runtime/block_pool.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"
#include "player/script/action_queue.h"

class Allocator;
class CharacterDataSource;
class ScriptPlayer;
class PixelSurface;
class RasterContext;
class Movie;
class Timeline;
struct ClipFill;
struct InlineImage;
struct RasterEnvironment;
struct RasterEdge;
struct RasterFill;

class DisplayList : public EdgeSupply {
 public:
  // Queue indices, in the order the script machine runs them.
  enum QueueIndex { kInitQueue = 0, kConstructQueue = 1, kMainQueue = 2, kDeferredQueue = 3 };
  static constexpr int kQueueCount = 4;
  // Timeline depths; a clip waiting for its unload actions is parked at
  // -depth - 1.
  static constexpr int32_t kScriptDepthBase = 0x4000;

  // The pools and the rasterizer come from the player's raster environment:
  // its engine allocator and its pool heap. Without memory for the
  // rasterizer the list has none (raster() is null) and draws nothing. A
  // list made without an environment gets one later through Attach (the
  // player's, whose environment is filled after the list exists).
  explicit DisplayList(RasterEnvironment* env);
  ~DisplayList();
  // Once: pools and rasterizer over the environment.
  void Attach(RasterEnvironment* env);
  // Destroys the tree, detaches the running timelines, empties the queues
  // and frees the rasterizer; the destructor does it when nobody did. The
  // player calls it while its script machinery still exists.
  void Shutdown();

  // Placement. PlaceObject gives the new instance, or null: a missing
  // character (reported as corrupt data), a depth already taken in SWF 6 and
  // later, or no memory. In SWF 5 and earlier two instances may share a
  // depth; the newer one goes in front of the older, which draws it below.
  CharacterInstance* PlaceObject(CharacterInstance* parent, const PlacementRecord& placement);
  // A PlaceObject2 move of the child at the placement's depth; null when
  // there is none or a script moved it.
  CharacterInstance* UpdateObject(CharacterInstance* parent, const PlacementRecord& placement);
  bool RemoveObject(CharacterInstance* parent, int32_t depth);
  // Removes the instance the link points to (a parent's first-child or a
  // sibling's next link). A clip whose unload event queued work is parked
  // at -depth - 1 instead, until FinishDeferredRemovals.
  void UnlinkObject(CharacterInstance** link);
  // Removes the parked clips once the script ran their unload work.
  void FinishDeferredRemovals();
  bool removals_pending() const { return deferred_removal_pending_ != 0; }
  // Exchanges the children at two depths, or moves the one child to the
  // other depth; nothing for equal depths, a missing parent, or a move that
  // would put an instance below itself.
  void SwapDepths(CharacterInstance* parent_a, int32_t depth_a, CharacterInstance* parent_b,
                  int32_t depth_b);
  // Around a backward seek: the parent's children are set aside, the seek
  // places the frames' children anew, and the merge keeps old instances
  // where they match the new ones.
  void BeginRebuild(CharacterInstance* parent);
  void MergeRebuiltChildren();
  bool rebuilding() const { return rebuild_parent_ != nullptr; }
  // Destroys every child of the instance, depth first (at any depth).
  void DestroyChildren(CharacterInstance* instance);
  // Destroys the children of an instance that stays where it is (the
  // container of a movie loaded into a clip, whose content goes), and
  // repaints where they were drawn.
  void EmptyInstance(CharacterInstance* instance);
  // Unloads the children of the instance (kMaxTreeDepth levels of them):
  // clips whose unload event queued work stay (unloading), the rest go.
  // True when any work is pending.
  bool UnloadChildren(CharacterInstance* instance);
  // Construction of a new clip of a SWF 6 or later movie: at once for
  // buttons, text fields and clips a running script made, else through a
  // block on the construct queue. During a rebuild the children too.
  void QueueInitActions(CharacterInstance* instance);
  // Whether the construction of a new clip waits for a block on the
  // construct queue (the clip's construct event must then be queued ahead
  // of its initialize event), or happens at placement.
  bool ConstructionWaits(const CharacterInstance* instance) const;
  // The list of running timelines (newest first), kept by the player's
  // DisplayTimelines; a timeline already running stays where it is.
  void AddTimeline(Timeline* timeline);
  // A timeline goes: its blocks in every queue and script frame are reset,
  // the frames forget it and it leaves the running list.
  void RemoveTimeline(Timeline* timeline);
  // The timeline's blocks in every queue and script frame are reset (the one
  // that runs ends before its next action): the data they point into goes.
  void DropTimelineBlocks(Timeline* timeline);
  // The newest running timeline; the rest follow through its links.
  Timeline* timelines() const;
  // Marks the script objects the tree and the script frames reach; false
  // when the frame ran out of time (the walk starts again next time).
  bool MarkReachable();
  // The inline-image record of a text field bound to its child at exactly
  // that depth, or null; and dropping every record that shows the instance.
  InlineImage* FindInlineImageAtDepth(CharacterInstance* field, int32_t depth);
  void UnbindInlineImage(CharacterInstance* instance);
  // The camera scaled from sub-pixels to device pixels.
  void GetDeviceMatrix(FixedMatrix* out) const;

  // The script machine's queues and frame stack.
  ActionQueue* queue(int index) { return &queues_[index]; }
  ScriptFrameStack* script_frames() { return &frames_; }
  // What an instance owns, given back before it is freed.
  void ReleaseContents(CharacterInstance* instance);
  // The SWF version of the movie that defined the character (9 without one).
  int CharacterVersion(const CharacterEntry* character);

  // ---- Children by name (display_list_names.cpp) ----
  // The child of the parent named name (exactly, or ignoring ASCII case)
  // that accept takes, as the first such child in depth order: found
  // through a hash of the named children, kept as they are placed, renamed,
  // moved to another parent and released. Where the hash cannot tell the
  // order (two children of one name) the children are walked.
  using ChildFilter = bool (*)(const CharacterInstance* child);
  CharacterInstance* FindNamedChild(CharacterInstance* parent, const char* name, bool exact,
                                    ChildFilter accept);
  // Files a named instance under its parent; UnfileName takes it out (before
  // its name or its parent changes, and before it goes).
  void FileName(CharacterInstance* instance);
  void UnfileName(CharacterInstance* instance);
  void FreeNameIndex();

  // The player's names: "instanceN" names are interned there.
  void set_script_player(ScriptPlayer* player) { script_player_ = player; }
  int32_t instance_name_counter() const { return instance_name_counter_; }

  // One instance at a time through the engine allocator; cleared flag 0x80
  // and name.
  CharacterInstance* AllocInstance();
  // The object the pointer hits at a device point (pixels), or null; none
  // outside the screen (its edges are inside). With button_search a clip
  // under the point is an answer of its own.
  CharacterInstance* FindMouseTarget(int32_t x, int32_t y, bool button_search = false);
  // The topmost visible instance whose shape contains the device point.
  CharacterInstance* FindInstanceAtPoint(int32_t x, int32_t y);
  void FreeInstance(CharacterInstance* instance);

  // Pool elements. New ones are uninitialised; null when memory runs out.
  RasterEdge* NewEdge() override;
  int AntialiasFactor() override;
  // A fill record with room for a clip layer's members.
  RasterFill* NewFill();
  // Give back a whole list (linked through next / next_in_shape); fills are
  // released from the rasterizer first.
  void FreeEdges(RasterEdge* list);
  // ---- What each movie's placements hold (display_account.h) ----
  // The one door of the builders: a placement takes its instance record,
  // and while a BuildCharge lives NewEdge and NewFill take each element (a
  // fill its slot too) from the built instance's account; what is refused
  // is not made.
  DisplayAccounts& accounts() { return accounts_; }
  class BuildCharge {
   public:
    // counted: the elements made are charged (a text field keeps lists of
    // its own, which it frees by itself: its build is the movie's work,
    // but its elements are not counted).
    BuildCharge(DisplayList* list, CharacterInstance* instance, bool counted);
    ~BuildCharge();
    BuildCharge(const BuildCharge&) = delete;
    BuildCharge& operator=(const BuildCharge&) = delete;

   private:
    DisplayList* list_;
    CharacterInstance* saved_;
    uint8_t saved_counted_;
    uint8_t saved_fatal_;
    uint8_t began_;
  };
  // The instance's cached lists went: what they took goes back.
  void GiveBackLists(CharacterInstance* instance);
  // A gradient fill's record and ramp, charged through the door as the
  // fill is built (each fill as if its ramp were its own); false: refused.
  bool ChargeGradient();
  // The heap refused the build under way: its movie, if bounded, is
  // refused as at its bound.
  void RefuseBuild();
  // Whether the instance's movie was refused: nothing more is built for it.
  static bool AccountOver(const CharacterInstance* instance) {
    return instance->account && instance->account->over;
  }
  void FreeFills(RasterFill* list);
  // Iteratively, for a whole subtree (the instance included).
  void FreeSubtreeEdges(CharacterInstance* instance);
  // The whole tree's, and the gradient ramps no fill uses any more.
  void FreeAllCachedEdges();
  // Instances whose cached edges and fills were moved rather than built
  // again (a count that wraps; tests compare it).
  uint32_t shapes_shifted = 0;

  // Marks a sub-pixel rectangle for redraw (nothing for none); widened by
  // two device pixels when asked (antialiased edges reach beyond their box).
  void InvalidateRect(const IntRect* rect, bool widen) {
    if (rect) dirty_.InvalidateRect(*rect, widen);
  }
  DirtyRegion& dirty() { return dirty_; }
  const DirtyRegion& dirty() const { return dirty_; }
  // How far the strokes of the shape parsed last reach beyond their boxes:
  // what a painted rectangle is widened by. (Only the last shape counts, so
  // a wide stroke of an earlier shape can be cut at a rectangle's edge.)
  int32_t StrokeMargin() const { return shape_parser_.LargestStrokeMargin(); }

  // ---- Dirty region and camera (display_list_screen.cpp) ----
  void AddDeferredRect(const IntRect& rect) { dirty_.AddDeferredRect(rect); }
  void FlushDeferredRects() { dirty_.FlushDeferredRects(); }
  // A pixel rectangle from the host; deferred while an update runs.
  void InvalidateHostRect(const IntRect& pixels) { dirty_.InvalidateFromHost(pixels); }
  // The whole screen, and the root marked changed.
  void InvalidateAll();
  void SetSurface(PixelSurface* surface);
  PixelSurface* surface() const { return surface_; }
  // Colours are 0xAABBGGRR words (red in the low byte).
  void SetBackgroundColor(uint32_t color, int32_t priority);
  // The movie whose tag set the colour is gone (level 0 is replaced): the
  // next movie's tag applies again, unless the host set a colour.
  void ForgetMovieBackground() { background_priority_ = host_background_ ? 1 : 0; }
  uint32_t background_color() const { return background_color_; }
  void GetBackgroundColor(uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha) const {
    // The colour word holds red in its low byte.
    *red = static_cast<uint8_t>(background_color_);
    *green = static_cast<uint8_t>(background_color_ >> 8);
    *blue = static_cast<uint8_t>(background_color_ >> 16);
    *alpha = background_alpha_;
  }
  void SetBackgroundAlpha(uint8_t alpha, bool transparent) {
    background_alpha_ = alpha;
    transparent_background_ = transparent ? 1 : 0;
  }
  uint8_t background_alpha() const { return background_alpha_; }
  bool transparent_background() const { return transparent_background_ != 0; }
  // Stage in twips, display in pixels, antialias level 0 to 2, the Stage
  // scale mode and alignment bits.
  void SetCamera(const IntRect& stage, const IntRect& display, int level, uint32_t flags);
  void set_view_matrix(const FixedMatrix& m) { view_matrix_ = m; }
  const FixedMatrix& view_matrix() const { return view_matrix_; }
  void set_camera_lock(int32_t lock) { camera_lock_ = lock; }
  void set_antialias_mode(uint8_t mode) { antialias_mode_ = mode; }
  // Sub-pixels to pixels, widened by the stroke margin of the shape parsed
  // last.
  IntRect RectToPixels(const IntRect& rect) const;
  // The per-frame screen update.
  void UpdateScreen();
  // The player's answers (null: a list without a player).
  void set_host(DisplayHost* host) { host_ = host; }
  DisplayHost* host() const { return host_; }
  // A clip layer that comes, goes or changes depth shows or hides the
  // siblings it clips beyond its own area: their drawn bounds (and those of
  // what is drawn below them) are repainted. Nothing for an instance
  // without a clip depth.
  void InvalidateClippedContent(const CharacterInstance* layer);
  // The player's work on the clips' timelines (null: a list without a
  // player, whose clips get none).
  void set_timelines(DisplayTimelines* timelines) { timelines_ = timelines; }
  DisplayTimelines* clip_timelines() const { return timelines_; }

  // ---- Painting (render_traversal.cpp) ----
  // Paints one pixel rectangle; false when painting was interrupted.
  bool RenderRect(const IntRect& pixels);
  bool DrawTree();
  void SetupBackground();
  void DrawFocusRect();
  bool BuildFocusRectEdges(const IntRect& focus);
  void ReleaseFrameFills();
  bool HasFocusRect();
  // The focus rectangle grown by the stroke width; empty stays empty.
  IntRect FocusRectBounds(const IntRect& rect) const;
  void InvalidateFocusRectAt(const IntRect& rect);
  void InvalidateFocusRect();
  int32_t FocusRectThickness() const;
  // The focus rectangle's colour (yellow at first).
  void GetFocusColor(uint8_t* red, uint8_t* green, uint8_t* blue) const {
    *red = static_cast<uint8_t>(focus_color_);
    *green = static_cast<uint8_t>(focus_color_ >> 8);
    *blue = static_cast<uint8_t>(focus_color_ >> 16);
  }
  void SetFocusColor(uint8_t red, uint8_t green, uint8_t blue) {
    focus_color_ = 0xFF000000u | static_cast<uint32_t>(blue) << 16 |
                   static_cast<uint32_t>(green) << 8 | red;
  }
  // Makes the instance and its descendants one clip layer under the current
  // clip (with the given parent pair, or the instance's own parent
  // transform); null when memory runs out.
  ClipFill* BeginClipLayer(CharacterInstance* instance, ClipFill* current,
                           const TransformPair* parent_pair);
  // Files a clip layer's edges, after its enclosing layers.
  void AddClipLayer(CharacterInstance* instance, ClipFill* clip, ClipFill* enclosing);
  // When set, only this instance and its descendants are drawn.
  void set_solo(CharacterInstance* instance) { solo_ = instance; }
  CharacterInstance* solo() const { return solo_; }
  IntRect* clip_bounds() const { return clip_bounds_; }
  void set_clip_bounds(IntRect* bounds) { clip_bounds_ = bounds; }

  // Recomputes the world transforms and the cached edges of the tree when
  // an instance changed since the last refresh.
  void UpdateMatrices();
  // The same for the branch a point query of the instance's subtree reads
  // between two refreshes (a script's shape test): the subtree of the
  // topmost instance changed since the last refresh on the way from it up
  // to the root, or else its own subtree. Nothing when nothing changed.
  void RefreshBranch(CharacterInstance* instance);

  // ---- Buttons (button_display.cpp) ----
  // A button appeared: the input router's holders take it, then the
  // records of its state are placed (a pressed state comes back as up;
  // display_list_input.cpp).
  void ShowButton(CharacterInstance* instance);
  // The state byte becomes new_state; a button's records shown in old_state
  // and not in new_state are removed, those shown only in new_state are
  // placed. Corrupt records are reported to the button's movie and end the
  // change.
  void SetButtonRecords(CharacterInstance* instance, int new_state, int old_state);

  // Corrupt data read by the display: the movie whose data it is hears of it
  // (it fails alone unless it is level 0's own). Data of no movie fails only
  // what was read from it (nothing is drawn of it) and ends nothing.
  static void ReportCorruptData(SwfDataOwner* owner);
  // Corrupt data in a character's definition: reported to the movie that
  // defined it.
  void ReportCorruptCharacter(const CharacterEntry* character);
  // True while the player stops or aborts its script.
  bool IsAborting() const { return abort_flag_ && *abort_flag_; }
  void SetAbortFlag(const int* flag) { abort_flag_ = flag; }

  // A clip layer's fill (kind 3) linked at the head of the list; null when
  // memory runs out.
  RasterFill* NewClipFill(RasterFill** list, CharacterInstance* instance);
  RasterContext* raster() const { return raster_; }
  // Installs another rasterizer (a render into a bitmap) and answers the
  // one it replaces.
  RasterContext* SwapRaster(RasterContext* raster) {
    RasterContext* old = raster_;
    raster_ = raster;
    return old;
  }
  Allocator* allocator() const { return allocator_; }
  CharacterInstance* root() { return &root_; }
  const FixedMatrix& camera() const { return camera_; }
  void set_camera(const FixedMatrix& m) { camera_ = m; }
  bool static_text_fills() const { return static_text_fills_ != 0; }
  // A movie defines text fields that draw with the host's device fonts (a
  // player without the vector device fonts sets it): the tree is walked on
  // the device-text path, where such fields draw straight to the surface.
  void SetUsesDeviceFonts() { device_text_[0] = 1; }
  bool uses_device_fonts() const { return device_text_[0] != 0 || device_text_[1] != 0; }
  // True while the tree is walked on the device-text path.
  bool device_walk() const { return device_walk_ != 0; }
  void set_device_walk(bool on) { device_walk_ = on ? 1 : 0; }
  void MarkMatricesStale() { matrices_stale_ = 1; }
  bool matrices_stale() const { return matrices_stale_ != 0; }
  CharacterInstance* focus() const { return focus_; }
  void set_focus(CharacterInstance* instance) { focus_ = instance; }
  RasterEnvironment* environment() const { return env_; }
  // The player's shape parser, shared by every instance.
  ShapeParser* shape_parser() { return &shape_parser_; }
  // Font glyphs decoded once (the text renderer's).
  GlyphOutlineCache* glyph_outlines() { return &glyph_outlines_; }
  CharacterDataSource* character_source() const { return character_source_; }
  void set_character_source(CharacterDataSource* source) { character_source_ = source; }

 private:
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;

  // Camera and its colour transform.
  FixedMatrix camera_;
  CxForm camera_cxform_;
  int32_t camera_lock_ = 0;
  CharacterInstance root_;
  uint32_t background_color_ = 0xFFFFFFFFu;
  int32_t background_priority_ = 0;
  uint8_t host_background_ = 0;  // the host set the colour
  PixelSurface* surface_ = nullptr;
  uint8_t antialias_mode_ = 0;
  uint8_t device_text_[2] = {0, 0};
  uint8_t device_walk_ = 0;
  uint8_t static_text_fills_ = 0;
  uint8_t matrices_stale_ = 0;
  uint8_t text_sync_pending_ = 0;
  DirtyRegion dirty_;
  int32_t camera_level_ = -1;
  uint8_t camera_smoothing_ = 0;
  RasterContext* raster_ = nullptr;
  // Rebuild state of a backward seek.
  CharacterInstance* rebuild_old_children_ = nullptr;
  CharacterInstance* rebuild_parent_ = nullptr;
  DisplayTimelines* timelines_ = nullptr;
  // Focus-rectangle and background drawing state.
  RasterEdge* focus_edges_ = nullptr;
  RasterFill* focus_fill_ = nullptr;
  RasterFill* background_fill_ = nullptr;
  uint8_t background_alpha_ = 255;
  uint8_t transparent_background_ = 1;
  uint32_t focus_color_ = 0xFF00FFFFu;
  CharacterInstance* solo_ = nullptr;
  IntRect* clip_bounds_ = nullptr;
  CharacterInstance* focus_ = nullptr;
  IntRect last_focus_rect_;
  int32_t instance_name_counter_ = 0;
  uint8_t deferred_removal_pending_ = 0;
  uint8_t finishing_removals_ = 0;
  FixedMatrix view_matrix_;
  BlockPool edge_pool_;
  BlockPool fill_pool_;
  Allocator* allocator_ = nullptr;
  DisplayAccounts accounts_;
  // The instance whose build is charged, and whether its elements count.
  CharacterInstance* charging_ = nullptr;
  uint8_t charge_counted_ = 0;
  bool TakeForBuild(size_t bytes, uint32_t slots);
  DisplayAccount* AccountOfCharacter(const CharacterEntry* character);
  void GiveForBuild(size_t bytes, uint32_t slots);
  // Buckets of the name index (a power of two of them), the instances filed,
  // and whether an instance went unfiled for want of memory (the index then
  // answers nothing and the children are walked).
  CharacterInstance** name_buckets_ = nullptr;
  // The child the last depth walk ended behind; forgotten whenever a child
  // leaves a list or changes depth.
  CharacterInstance* depth_hint_ = nullptr;
  uint32_t name_bucket_count_ = 0;
  uint32_t named_count_ = 0;
  uint8_t name_index_broken_ = 0;
  RasterEnvironment* env_ = nullptr;
  const int* abort_flag_ = nullptr;
  CharacterDataSource* character_source_ = nullptr;
  ScriptPlayer* script_player_ = nullptr;
  DisplayHost* host_ = nullptr;
  ShapeParser shape_parser_;
  GlyphOutlineCache glyph_outlines_;
  ActionQueue queues_[kQueueCount];
  ScriptFrameStack frames_;
  uint8_t shut_down_ = 0;

  // The link that points to the first child of parent whose depth is not
  // below depth (the end link when none is).
  CharacterInstance** FindDepthLink(CharacterInstance* parent, int32_t depth);
  void ForgetDepthHint() { depth_hint_ = nullptr; }
  void NameInstance(CharacterInstance* instance, const PlacementRecord& placement, int version);
  void DestroyInstance(CharacterInstance* instance);
  // DestroyInstance of an instance whose children are gone.
  void DestroyLeaf(CharacterInstance* instance);
  // The steps of PlaceObject by character type; null (the instance
  // destroyed) when something it needs cannot be had.
  CharacterInstance* PlaceButton(CharacterInstance* instance, Movie* host_movie, int version);
  CharacterInstance* PlaceSprite(CharacterInstance* instance, const PlacementRecord& placement,
                                 Movie* host_movie, int version);
  CharacterInstance* PlaceTextField(CharacterInstance* instance, Movie* host_movie, int version);
  CharacterInstance* PlaceLoadedMovie(CharacterInstance* instance,
                                      const PlacementRecord& placement, Movie* host_movie,
                                      int version);
  // Shared ending of sprites and containers: construction, then frame 0.
  CharacterInstance* FinishClipPlacement(CharacterInstance* instance);
  CharacterInstance* FailPlacement(CharacterInstance* instance);
  // The timeline the instance shows when it is its own (not its parent's).
  Timeline* OwnTimeline(const CharacterInstance* instance) const;
  // The movie a timeline placed below parent plays in (DisplayTimelines).
  Movie* HostMovie(CharacterInstance* parent, const CharacterEntry* character, int version);
  // UnloadChildren down to the given number of levels below the instance.
  bool UnloadChildLevels(CharacterInstance* instance, int levels);
  // The unload of a clip: its event fired, its timeline marked unloading
  // and its queued blocks reset. True when the event queued work.
  bool UnloadClip(CharacterInstance* instance);
  // The unlinked instance in its parent's list again, sorted by depth.
  void InsertChild(CharacterInstance* parent, CharacterInstance* instance);
  void DestroyDetached(CharacterInstance* instance);
  // Construction of one instance (QueueInitActions without the children).
  void QueueOwnInitActions(CharacterInstance* instance);
  void SyncTextFieldsBelow(CharacterInstance* instance);
  // Removes an old child set aside by a rebuild; false when it must stay in
  // the list (a clip already waiting for its unload work). old_rest: the
  // old children still to be merged after it.
  bool RemoveMergedOld(CharacterInstance* old, const CharacterInstance* old_rest);
  void InvalidateDrawnSiblings(const CharacterInstance* first, int32_t after, int32_t last);

  // ---- Calls into text fields, input routing and bitmap data, whose parts
  // come later (display_list_pending.cpp until then) ----
  // Makes the text field of a type-9 instance; false without memory.
  bool CreateTextField(CharacterInstance* instance);
  void DestroyTextField(CharacterInstance* instance);
  void SyncTextField(CharacterInstance* instance);
  void MarkTextFieldVariable(CharacterInstance* instance);
  void ForgetInputInstance(CharacterInstance* instance);
  void ReplaceInputInstance(CharacterInstance* old_instance, CharacterInstance* new_instance);
  // The character of an attached bitmap and its reference on the bitmap go
  // with the instance (attached_bitmap.cpp).
  void ReleaseAttachedBitmap(CharacterInstance* instance);
};

// Rounds a value to the nearest multiple of step (halves up) and answers the
// change; a rectangle's minimum is snapped and its maximum moved with it,
// then the maximum is snapped too.
int32_t SnapToGrid(int32_t* value, int32_t step);
void SnapRectToGrid(IntRect* rect, int32_t step);

#endif  // PLAYER_DISPLAY_DISPLAY_LIST_H_
