// What a script drew on a clip with the drawing methods (beginFill, lineTo,
// curveTo, ...): a growable array of commands in the clip's own twips, the
// running bounds of everything drawn, and the conversion of the commands
// into fills and edges when the clip is drawn.
//
// Every command that opens a path (a fill or a moveTo) is preceded by a
// close-path placeholder; while edges are built, a placeholder that comes
// after an open, unclosed fill is rewritten into the line that closes it.
#ifndef PLAYER_DISPLAY_DRAWING_COMMAND_LIST_H_
#define PLAYER_DISPLAY_DRAWING_COMMAND_LIST_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

class CharacterInstance;
class DisplayBitmapRef;
struct EdgeBuilder;
struct RasterFill;
struct TransformPair;

enum DrawingCommandCode : int32_t {
  kDrawBeginFill = 0,          // no-fill flag, 0xRRGGBB, alpha 0..100
  kDrawBeginGradientFill = 1,  // no-fill flag, matrix copy, 1 linear / 0 radial, gradient
  kDrawMoveTo = 2,             // x, y
  kDrawLineTo = 3,             // x, y, pen flag (1: the pen moves to the end)
  kDrawCurveTo = 4,            // control x, y, anchor x, y
  kDrawLineStyle = 5,          // width in twips, 0xRRGGBB, alpha 0..100, no-line flag
  kDrawEndFill = 6,
  kDrawClosePath = 7,          // placeholder
  kDrawBeginBitmapFill = 8,    // matrix copy, bitmap reference, no-repeat, smoothing
};

// Arguments are words that can hold the addresses of owned records.
struct DrawingCommand {
  int32_t code;
  intptr_t args[4];
};
static_assert(sizeof(DrawingCommand) == 5 * sizeof(intptr_t), "a code and four words");

// The stops of a beginGradientFill, as stored with the command.
struct DrawingGradient {
  uint8_t count;
  uint8_t ratios[19];
  uint8_t stops[16][4];  // red, green, blue, alpha 0..255
};
static_assert(sizeof(DrawingGradient) == 84, "84-byte gradient record");

class DrawingCommandList {
 public:
  static constexpr int32_t kGrowth = 50;
  static constexpr int kMaxGradientStops = 16;

  // A new empty list for the owner through its engine allocator, or null.
  static DrawingCommandList* Create(CharacterInstance* owner);
  // Clears and frees the list.
  static void Destroy(DrawingCommandList* list);

  explicit DrawingCommandList(CharacterInstance* owner);
  ~DrawingCommandList() { Clear(); }

  // Stores one command, growing the array when full: by 50, and from 100
  // on by half its size. When the array
  // cannot grow only this command is dropped (false); what it owns stays the
  // caller's.
  bool Append(int32_t code, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4);

  void BeginFill(uint32_t color, int32_t alpha, bool no_fill);
  // Alphas are clamped to 0..100 in the caller's array; a ratio above 255
  // (or negative) drops the fill. At most 16 stops are kept.
  void BeginGradientFill(int32_t type, int32_t count, const uint32_t* colors, int32_t* alphas,
                         const int32_t* ratios, const int32_t matrix[6], bool no_fill);
  // A fill of the referenced bitmap under the matrix (bitmap pixels to
  // twips); clip: no repeat. The list takes the reference (null: none).
  void BeginBitmapFill(DisplayBitmapRef* bitmap, const FixedMatrix& matrix, bool clip, bool smoothing);
  // Thickness in pixels, clamped to 0..255 and stored in twips.
  void LineStyle(int32_t thickness, uint32_t color, int32_t alpha, bool no_line);
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y, bool move_pen);
  void CurveTo(int32_t control_x, int32_t control_y, int32_t anchor_x, int32_t anchor_y);
  void EndFill();
  // Frees the commands and what they own; invalidates the owner.
  void Clear();
  // A list for a duplicate of the owner with its own copies of what the
  // commands own; a command whose copy fails is left out.
  DrawingCommandList* CopyFor(CharacterInstance* new_owner) const;

  // Turns the commands into the owner's cached fills and edges under the
  // pair; an open fill is closed back to the start of its subpath. False
  // when a gradient record cannot be made.
  bool ToEdges(const TransformPair& pair, bool clip_mode);

  const DrawingCommand* commands() const { return commands_; }
  DrawingCommand* commands() { return commands_; }
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  const IntRect& bounds() const { return bounds_; }
  CharacterInstance* owner() const { return owner_; }
  void set_invalidate_on_append(bool on) { invalidate_on_append_ = on ? 1 : 0; }

 private:
  DrawingCommandList(const DrawingCommandList&) = delete;
  DrawingCommandList& operator=(const DrawingCommandList&) = delete;

  RasterFill* NewFill(uint32_t* counter);
  void UpdateBounds(int32_t code, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4);
  void AddBox(IntRect box);
  void FreeOwned(DrawingCommand* command);
  void* AllocBytes(size_t n) const;
  void FreeBytes(void* p) const;

  DrawingCommand* commands_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  IntRect bounds_;
  CharacterInstance* owner_;
  int32_t pen_x_ = 0;
  int32_t pen_y_ = 0;
  int32_t line_width_ = 0;
  uint8_t invalidate_on_append_ = 1;
};

#endif  // PLAYER_DISPLAY_DRAWING_COMMAND_LIST_H_
