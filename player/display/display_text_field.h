// What the display list asks of the text field of a placed edit-text
// character: its bounds, its picture and the two links it keeps to the tree
// (the bound variable and the clips of its inline images). The text field of
// the text layer (EditText) implements it; the display list has fields made
// by its host (DisplayHost::NewTextField) and lets them go through Destroy.
//
// The field's picture is kept here, as the display list files it: border
// and background, the field's own clip layer, and the glyphs, each a list
// of edges with its fills, drawn under the matrix and colour transform the
// display list hands over.
#ifndef PLAYER_DISPLAY_DISPLAY_TEXT_FIELD_H_
#define PLAYER_DISPLAY_DISPLAY_TEXT_FIELD_H_

#include <cstdint>

#include "player/display/cx_form.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

class CharacterInstance;
class RasterContext;
struct ClipFill;
struct InlineImage;
struct RasterEdge;
struct RasterFill;

// The edge and fill lists a text field is drawn from: border and
// background, the text's clip layer, glyphs.
struct TextFieldShapes {
  RasterEdge* box_edges = nullptr;
  RasterFill* box_fills = nullptr;
  RasterEdge* clip_edges = nullptr;
  RasterFill* clip_fills = nullptr;
  RasterEdge* glyph_edges = nullptr;
  RasterFill* glyph_fills = nullptr;

  bool Any() const {
    return box_edges || box_fills || clip_edges || clip_fills || glyph_edges || glyph_fills;
  }
};

class DisplayTextField {
 public:
  // Frees the field and what it owns.
  virtual void Destroy() = 0;

  // The bounds (twips), after autoSize when it is on.
  virtual IntRect GetBounds() = 0;
  // The display object changed: autoSize fields measure again.
  virtual void NotifyChanged() = 0;
  // Takes the bound variable's value, or gives it the initial text.
  virtual void SyncWithVariable() = 0;
  // Marks the script values the field keeps (its style sheet).
  virtual void MarkScriptValues() = 0;

  // The first inline image of the field (in text order), or null.
  virtual InlineImage* GetInlineImages() const = 0;
  // The image with the clip (as clip or mask) forgets it; the clip goes.
  virtual void UnbindImageClip(CharacterInstance* clip) = 0;

  // Draws (device text) or builds the cached lists; clip in device pixels
  // or null. 1 when processed, 0 for a zero scale.
  virtual int Draw(RasterContext* context, const IntRect* clip) = 0;
  // Releases the cached lists.
  virtual void FreeCachedShapes() = 0;
  // The field (or what holds it) moved and nothing else changed: the lists
  // are set aside for the next drawing, which shifts them into place when
  // that gives what drawing them again would (else it frees them).
  virtual void ParkShapes() = 0;
  // Shifts the cached lists by device sub-pixels.
  virtual void TranslateShapes(int16_t dx, int16_t dy) = 0;
  // The field's own clip layer of the last drawing, or null.
  virtual ClipFill* clip_layer() const = 0;
  // The engine draws the field's outlines (UseOutlines).
  virtual bool MustDrawInEngine() const = 0;

  bool HasNoCachedShapes() const { return shapes.box_edges == nullptr; }
  bool HasEdges() const { return shapes.box_edges != nullptr || shapes.clip_edges != nullptr; }

  // The cached shapes of the last drawing.
  TextFieldShapes shapes;
  CxForm cxform;  // handed over by the display list before drawing
  // The world matrix the display list draws the field under (null: the
  // field takes it from its instance's ancestors).
  const FixedMatrix* draw_matrix = nullptr;
  // Fonts come from the vector device-font movies (creation flag 0x800000):
  // the field is drawn as shapes, never on the device-text path.
  bool vector_device_fonts = false;
  // onScroller is queued; an updated field may queue its next one.
  bool scroll_event_queued = false;

 protected:
  DisplayTextField() { cxform.SetIdentity(); }
  ~DisplayTextField() = default;
  DisplayTextField(const DisplayTextField&) = delete;
  DisplayTextField& operator=(const DisplayTextField&) = delete;
};

#endif  // PLAYER_DISPLAY_DISPLAY_TEXT_FIELD_H_
