// The engine object behind every text field: the static, dynamic and input
// fields of a movie's DefineEditText records, fields made by script, and the
// measuring field of TextFormat.getTextExtent.
//
// The text is an array of 4-byte cells (a character and two 8-bit indices
// into the field's run-format and paragraph-format tables), divided into
// lines. In plain-text mode every line is a view into the field's shared
// cell array; in HTML mode each line owns its cells. Format tables only
// grow, so a cell's indices stay valid while the field lives; they hold at
// most 256 entries each (the indices are 8 bits).
//
// Coordinates are twips of the field's own space; colours 0xAABBGGRR.
#ifndef PLAYER_TEXT_EDIT_TEXT_H_
#define PLAYER_TEXT_EDIT_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "player/display/cx_form.h"
#include "player/display/display_text_field.h"
#include "player/runtime/allocator.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"
#include "player/runtime/string_buffer.h"
#include "player/script/as_value.h"
#include "player/text/char_format.h"

class CharacterInstance;
struct KeyEventData;
class DeviceTextRenderer;
class EditText;
class EngineContext;
class Movie;
class RasterContext;
class Timeline;
class AsObject;
class TextFormatData;
class TextPlayer;
struct CharacterEntry;
struct ClipFill;
struct InlineImage;
struct RasterEdge;
struct RasterFill;

struct TextCell {
  uint16_t ch;  // UTF-16, or a host code-page character in SWF 5 and older
  uint8_t run_format;
  uint8_t para_format;
};
static_assert(sizeof(TextCell) == 4, "cells are kept in large arrays");

constexpr uint16_t kCharCR = 13;
constexpr uint16_t kCharLF = 10;
inline bool IsLineEnd(uint16_t ch) { return ch == kCharCR || ch == kCharLF; }

// Paragraph format: margins and indents in twips, tab stops in pixels.
class ParaFormat {
 public:
  enum Align : int32_t { kLeft = 0, kRight = 1, kCenter = 2 };

  explicit ParaFormat(Allocator* allocator);
  ~ParaFormat();
  ParaFormat(const ParaFormat&) = delete;
  ParaFormat& operator=(const ParaFormat&) = delete;

  // Copies every field and array; false (this unchanged) without memory.
  bool CopyFrom(const ParaFormat& other);
  // False (unchanged) without memory; count 0 clears.
  bool SetTabStops(const int32_t* stops, int32_t count);
  bool Equals(const ParaFormat& other) const;
  // No margins, indents, leading or tab stops.
  bool IsPlain() const;
  // Tab stops from a comma-separated list of decimal numbers (other
  // characters ignored, each entry saturating); "" clears them.
  bool ParseTabStops(const char* text);
  // The tab stops as decimal numbers separated by ",".
  void WriteTabStops(StringBuffer* out) const;

  int32_t* tab_stops;
  int32_t tab_count;
  Allocator* allocator;
  int32_t align;
  int32_t left_margin;
  int32_t right_margin;
  int32_t indent;
  int32_t leading;
  int32_t block_indent;
  int32_t bullet;
  StringBuffer text;
};

// One open element of the HTML reader: the formats it saved when it opened.
struct FormatStackEntry {
  enum Display : int32_t { kBlock = 0, kInline = 1, kNone = 2, kUnstyled = 3 };
  FormatStackEntry* next;
  char* name;  // owned; null for an unnamed entry
  TextCharFormat run_format;
  ParaFormat para_format;
  int32_t display;
  explicit FormatStackEntry(Allocator* allocator)
      : next(nullptr), name(nullptr), run_format(allocator), para_format(allocator), display(kBlock) {}
};

// The link under the mouse of a field with a style sheet.
struct LinkHoverState {
  enum Mode : int32_t { kNone = 0, kHover = 1, kActive = 2 };
  int32_t mode = kNone;
  int32_t begin = -1;
  int32_t end = -1;
  TextCell* saved = nullptr;  // the link's cells before styling, 0-terminated
};

// One laid-out line.
class TextLine {
 public:
  explicit TextLine(EditText* owner);
  ~TextLine();
  TextLine(const TextLine&) = delete;
  TextLine& operator=(const TextLine&) = delete;

  bool OwnsCells() const { return capacity > 0; }
  // Points the line at cells (a buffer it owned is freed) and moves the
  // field's text length by the difference.
  void SetCells(TextCell* new_cells, int32_t new_count);
  // Into an owned buffer (a view becomes owned): past the count appends;
  // overwrite replaces cells in place unless the cell at index ends a line.
  // False (unchanged) without memory.
  bool InsertCells(int32_t index, const TextCell* source, int32_t n, bool overwrite);
  // Count clamped to the cells present.
  void DeleteCells(int32_t index, int32_t n);
  // Drops every cached measurement.
  void DropMeasurements();
  // The host's glyphs and sub-lines of a complex-script line.
  void FreeComplexGlyphs();
  bool EndsWithLineEnd() const { return count > 0 && IsLineEnd(cells[count - 1].ch); }

  EditText* owner;
  TextCell* cells;
  int32_t count;
  int32_t capacity;  // 0: a view into the field's shared cells
  void* run_widths;  // cached run measurements of line layout
  int16_t ascent;
  int16_t descent;
  int16_t leading;
  int16_t height;
  uint8_t measured;
  void* cached[2];
  TextCharFormat* bullet_format;
  // Complex-script layout: the visual sub-lines the host divided the line
  // into (the line is drawn that many times), the host's glyph cells and
  // the glyph count of each sub-line.
  uint16_t repeat_count;
  uint32_t* glyphs;
  int32_t glyph_count;
  uint16_t* sub_line_lengths;
  TextCharFormat* line_format;
};

// Field flags: the low 16 bits are the DefineEditText flags word.
enum : uint32_t {
  kEditHasFont = 0x0001,
  kEditHasMaxLength = 0x0002,
  kEditHasColour = 0x0004,
  kEditReadOnly = 0x0008,
  kEditPassword = 0x0010,
  kEditMultiline = 0x0020,
  kEditWordWrap = 0x0040,
  kEditHasText = 0x0080,
  kEditUseOutlines = 0x0100,
  kEditHtml = 0x0200,
  kEditWasStatic = 0x0400,
  kEditBorder = 0x0800,
  kEditNoSelect = 0x1000,
  kEditHasLayout = 0x2000,
  kEditAutoSize = 0x4000,
  kEditBackground = 0x8000,
  kEditHScrollSet = 0x80000,
};

// Creation flag of the player: fonts come from the vector device-font movies.
constexpr uint32_t kEditVectorDeviceFonts = 0x800000;

// The error code handed to the player's fatal-error operation (corrupt
// data goes to the movie that defines the field instead).
constexpr EngineError kEditOutOfMemory = EI_OutOfMemoryError;

// The face of a field without a font.
constexpr const char* kEditDefaultFace = "Times New Roman";
constexpr int32_t kEditDefaultSize = -240;

// Space between the field's box and its text (twips).
constexpr int32_t kEditGutter = 40;

// Formats a field can index with its 8-bit cell fields.
constexpr int32_t kMaxFieldFormats = 256;

class EditText final : public DisplayTextField {
 public:
  // The field of a placed edit-text character of the player's; the record
  // is read here. Null without a player.
  static EditText* New(CharacterInstance* instance, TextPlayer* player);
  // The measuring field of getTextExtent for a movie of the player's,
  // formatted as given.
  static EditText* NewMeasuring(TextPlayer* player, Movie* movie, const TextCharFormat& format);
  // Null is allowed.
  static void Delete(EditText* field);
  // The field of a placed instance, or null.
  static EditText* Of(const CharacterInstance* instance);

  // ---- DisplayTextField ----
  void Destroy() override { Delete(this); }
  void MarkScriptValues() override;

  EditText(const EditText&) = delete;
  EditText& operator=(const EditText&) = delete;

  int GetSwfVersion() const;
  Allocator* allocator() const { return allocator_; }

  // ---- Formats ----
  // The index of an equal entry, else of a copy appended; -1 without
  // memory; once the table is full, the default format's index.
  int32_t InternRunFormat(const TextCharFormat& format);
  int32_t InternParaFormat(const ParaFormat& format);
  // Null outside 0..count-1.
  TextCharFormat* GetRunFormat(int32_t index) const;
  ParaFormat* GetParaFormat(int32_t index) const;
  int32_t run_format_count() const { return run_format_count_; }
  int32_t para_format_count() const { return para_format_count_; }
  // The record's default run format (and with para, for SWF 8 and later,
  // the record's layout into it).
  void SetupDefaultFormat(TextCharFormat* format, ParaFormat* para);
  // 1 single-byte text, else the font's language code (2 Shift-JIS).
  int GetFontLanguage() const;
  void SetAutoSize(int32_t mode);
  void SetTextColor(uint32_t colour);
  // Hands the renderer the field's present flags (after a change of the
  // outline flag).
  void UpdateRendererView();

  // ---- Complex scripts ----
  // Sets the complex-script flag, for good, when a line from first_line up
  // to the last lines_excluded lines holds Hebrew, Arabic, Devanagari or
  // Thai. Returns the flag.
  bool DetectComplexScript(int32_t first_line, int32_t lines_excluded);
  // True when a character of the codes makes the field complex-script.
  static bool HasComplexScript(const uint16_t* codes, int32_t count);
  // Visual lines: the sub-lines of all lines with the flag, else lines - 1.
  int32_t ComplexLineCount() const;
  void ComplexLineToPosition(int32_t visual_line, int32_t* line, int32_t* sub_line) const;
  void SetLineBulletColour(uint32_t colour);
  // Has the host lay out each line from first_line up to the last
  // lines_excluded lines into glyphs and visual sub-lines; the result of
  // the last measurement (false: the line counts no sub-lines).
  bool MeasureComplexLines(int32_t first_line, int32_t lines_excluded);
  // The widest sub-line (password fields measure '*' for each glyph).
  int32_t ComplexTextWidth();
  // Where a line's text starts: the inset, margins and indents of its
  // paragraph, capped at the field's width; and the width left for it.
  void LineEdges(const TextLine* line, int32_t* left, int32_t* available);

  // ---- Lines and positions ----
  int32_t line_count() const { return line_count_; }
  TextLine* line(int32_t i) const { return i >= 0 && i < line_count_ ? lines_[i] : nullptr; }
  int32_t text_length() const { return text_length_; }
  // Counts the changes of the text's characters (insertions, deletions,
  // replacements): a caller compares two readings to see whether its own
  // step changed the text.
  uint32_t text_edits() const { return text_edits_; }
  // The line holding the position and the column in it (see the .cpp).
  void PositionToLine(int32_t position, int32_t* line, int32_t* column) const;
  int32_t LineToPosition(int32_t line, int32_t column) const;
  int32_t LineStart(int32_t line) const;
  // line -1: the caret's line; -1 for a line outside.
  int32_t LineLength(int32_t line) const;
  bool GetCell(int32_t position, TextCell* out) const;
  uint16_t CharAt(int32_t position) const;
  bool InsertLine(int32_t index);
  void DeleteLines(int32_t first, int32_t last);

  // ---- Content ----
  // The font of the default format (found through the renderer), or null.
  CharacterEntry* DefaultGlyphSource();
  // Run and paragraph format indices for inserted text; false without memory.
  bool GetInsertionFormats(int32_t* run_format, int32_t* para_format);
  // A new UTF-16 array (count in *out_count, 0-terminated) of movie text.
  uint16_t* DecodeText(const char* text, size_t byte_length, int32_t* out_count);
  int32_t ConvertInput(TextCell* out, const uint16_t* codes, int32_t count, int32_t run_format,
                       int32_t para_format, bool typed);
  int32_t InsertAtCaret(const uint16_t* codes, int32_t count, int32_t run_format, bool typed);
  int32_t InsertText(const char* text, size_t byte_length, bool typed);
  int32_t InsertCellsAtCaret(const uint16_t* codes, int32_t count, bool typed);
  void DeleteRange(int32_t begin, int32_t end, bool shared_fast_path);
  bool DeleteSelection();
  void ClearText();
  void ReplaceText(int32_t begin, int32_t end, const char* utf8_text);
  // A copy of the cells with every character '*'; null without memory.
  TextCell* MaskCells(const TextCell* source, int32_t n);
  // The restrict string (null: none; "" allows nothing).
  void SetRestrict(const char* text);
  // The restrict string, or null when none is set.
  const char* restrict_text() const { return restrict_set_ ? restrict_text_.c_str() : nullptr; }
  // Whether typed ch passes the restrict set built from the string.
  bool RestrictAllows(uint16_t ch) const;

  // Selection (the caret is its end).
  // Each end clamped to the text; a changed selection scrolls the caret
  // into view unless no_scroll.
  void SetSelection(int32_t begin, int32_t end, bool no_scroll = true);
  int32_t selection_begin() const { return selection_begin_; }
  int32_t selection_end() const { return selection_end_; }

  // ---- Whole text and the bound variable ----
  // Replaces the text (html: as the htmlText setter, the variable and host
  // input do; an equal text then changes nothing).
  void SetText(const char* text, bool html);
  // New text in the field's allocator (free with it): the text property.
  char* GetText();
  // The cells in the range: LF as newline ("\n" when null), CR left out,
  // UTF-8 from SWF 6 on, else code-page bytes. New text, or null.
  char* GetPlainText(int32_t begin, int32_t end, const char* newline);
  bool IsNotEditable() const { return (flags & kEditReadOnly) != 0 || HasStyleSheet(); }
  // Copies the name (a failed copy changes nothing) and binds it.
  void SetVariableName(const char* name);
  void BindVariable();
  // Takes the variable's value, or gives it the initial text.
  void SyncWithVariable() override;
  void CopyTextToVariable();
  // Notes the variable's change stamp: a later synchronisation keeps the
  // field's text (and the user's edits) until the variable is set again.
  void RememberVariableStamp();
  void SetTextFromHostInput(const char* text);
  const char* variable_path() const { return variable_path_ ? variable_path_ : ""; }

  // ---- HTML text, style sheets and links ----
  // Reads HTML into cells at the caret (SetText removed the old text).
  void ReadHtml(const char* text);
  // The htmlText of cells begin..end-1: new text in the field's allocator,
  // or null without memory.
  char* GetHtmlText(int32_t begin, int32_t end);
  // The FONT elements the writer has open.
  struct FontStack {
    static constexpr int32_t kCapacity = 256;
    const TextCharFormat* formats[kCapacity];
    int32_t count = 0;
  };
  void WriteOpenTags(StringBuffer* out, const TextCharFormat* format,
                     const TextCharFormat* previous, FontStack* fonts, int swf_version);
  void WriteCloseTags(StringBuffer* out, const TextCharFormat* format);
  // Keeps a counted copy of the value and sets the text again.
  void SetStyleSheet(const AsValue* value);
  // A counted copy of the stored value into out (released first).
  void GetStyleSheet(AsValue* out) const;
  bool HasStyleSheet() const;
  void ReapplyStyleSheet();
  // The style sheet's "_styles" object, or null.
  AsObject* GetStyles() const;
  // The TextFormat record of a style (by its full selector), or null.
  TextFormatData* FindStyle(const char* selector) const;
  // Applies the style ("name" for a tag, ".name" for a class) to the
  // reader's current formats; false when there is none.
  bool ApplyStyle(const char* name, bool tag_selector, FormatStackEntry* entry);
  // The URL under a point in display units (and its target, or null), or null.
  const char* LinkAtPoint(int32_t x, int32_t y, const char** target);
  // Queues a URL request for the link under the field movie's context.
  void OpenLink(const char* url, const char* target);
  // Restyles the link under the point (fields with a style sheet).
  void UpdateLinkHover(int32_t x, int32_t y);
  // Forgets the hovered link without restoring its cells.
  void ClearLinkHover();
  // A 0-terminated copy of cells begin..end-1, or null.
  TextCell* CopyCells(int32_t begin, int32_t end);
  // Copies cells back from position until their 0 cell or the text's end.
  void RestoreCells(int32_t position, const TextCell* cells);

  AsValue style_sheet;       // counted; undefined when none
  char* style_sheet_source;  // the HTML last set while a sheet is attached
  LinkHoverState link_hover;

  // ---- Line layout (text_layout.cpp) ----
  // Layout units are device pixels when neither the vector device fonts,
  // the outline flag nor UseOutlines holds; twips otherwise.
  bool DeviceSpaceLayout() const;
  // A twips value in layout units (axis 0 x, 1 y); a zero scale counts as 1.
  int32_t ScaleToLayout(int32_t value, int axis) const;
  // Ascent, descent, leading and height of the line (cached in it).
  void MeasureLine(TextLine* line);
  // Line 0's height when the field has one run and one paragraph format.
  int32_t UniformLineHeight();
  // x of position end in the line (relative: to the line's start x), the
  // x after the last measured cell in line_end (may be null).
  int32_t MeasureSpan(int32_t line, int32_t begin, int32_t end, int32_t* line_end, bool relative,
                      bool no_align);
  // x of a column relative to the text rectangle's left edge (placement,
  // tabs and alignment included unless no_align); line_end as above.
  int32_t PositionToX(int32_t line, int32_t column, int32_t* line_end, bool no_align);
  // Where a walk along one line's runs stands: PositionToX of columns that
  // only grow then passes each run once (a long line drawn run by run).
  struct XWalk {
    int32_t line = -1;
    int32_t run = 0;
    int32_t column = 0;
    int32_t x = 0;
  };
  int32_t PositionToX(int32_t line, int32_t column, int32_t* line_end, bool no_align, XWalk* walk);
  // The column at x (same coordinates as PositionToX).
  int32_t XToPosition(int32_t line, int32_t x);
  // The line and column nearest to a point in field (layout) coordinates.
  void PointToLineColumn(int32_t x, int32_t y, int32_t* line, int32_t* column);
  // Lays the lines out again from first_line up to the line count less
  // keep_last (wrapping, splitting at line ends, joining).
  void Relayout(int32_t first_line, int32_t keep_last = 0);
  // Ends an HTML read's held layout: the lines so far are laid out now and
  // each insertion lays out its own lines again.
  void ReleaseHeldLayout();
  // The current wrap (SWF 7 on) from line a; the last line it touched.
  int32_t WrapLines(int32_t line, int32_t average_width);
  // The wrap of SWF 6 and older fields, from the line to the text's end.
  void WrapLinesLegacy(int32_t line);
  // True when layout must stop now (2000 ms outside scripts, the script
  // time limit inside them).
  bool CheckLayoutTime();
  // Drops cached fonts of every format and every line's measurements.
  void InvalidateMeasurements();

  // ---- Bounds, autoSize and scrolling (text_scrolling.cpp) ----
  // The bounds (twips), after autoSize when it is on.
  IntRect GetBounds() override;
  // Matrices and text rectangle from the display object's transform.
  void UpdateTransform();
  // Applies a text rectangle (layout units) and its size; relays out when
  // the size or the word-wrap flag changed.
  void SetTextRect(const IntRect& rect, int32_t width, int32_t height);
  int32_t TextWidth();
  int32_t TextHeight();
  int32_t GetMaxScroll();
  void SetScroll(int32_t line);
  void ScrollBy(int32_t lines);
  int32_t VisibleLineCount();
  int32_t GetMaxHScroll();
  void SetHScroll(int32_t value);
  void ScrollToCaret();
  // Height of the lines above the last reported scroll line.
  int32_t ScrolledHeight();
  // Queues onScroller (SWF 6 on) when scroll, maxscroll, hscroll or
  // maxhscroll changed since they were last reported; true then.
  bool NotifyScrollChanged();
  // The display object changed: autoSize fields measure again.
  void NotifyChanged() override;

  // ---- Selection, mouse and keyboard (text_input.cpp) ----
  // Mouse event types: 0 press, 1 drag, 2 release, 3 ignored; 4 a double
  // click and 5 a re-selection after an auto-scroll step are derived.
  enum MouseEvent : int { kMousePress = 0, kMouseDrag = 1, kMouseRelease = 2, kMouseIgnored = 3,
                          kMouseDoubleClick = 4, kMouseReselect = 5 };
  // A point in display units.
  void OnMouse(int32_t x, int32_t y, int type);
  // The same for a point in layout units, past the link and image checks.
  void MouseAtPoint(int32_t x, int32_t y, int type);
  // Every frame while the mouse is down.
  void AutoScroll();
  // True when the field used the key.
  bool OnKeyPress(KeyEventData* key);
  // A host key without a character (Backspace, Delete, the arrows, Home,
  // End and the rest) on the focused field; true when the field took it.
  bool EditKey(uint16_t code);
  // The position one character before or after (a surrogate pair is one).
  int32_t StepBack(int32_t position) const;
  int32_t StepForward(int32_t position) const;
  // The column of the line nearest to x (PositionToX's coordinates); of
  // columns at the same x, the one nearest to column.
  int32_t NearestColumn(int32_t line_index, int32_t x, int32_t column);
  // One typed code: below 256 a byte of the player's code page, else a
  // double-byte character (lead byte * 256 + trail byte).
  void TypeChar(int32_t code);
  // An editable field was activated: the host's text input for it.
  void BeginHostInput(KeyEventData* key);
  void RequestHostInput(KeyEventData* key);
  bool IsWordBoundary(int32_t position);
  bool IsBreakAfter(int32_t position);
  // A point in display units into layout units (as link points are).
  void DisplayToField(int32_t* x, int32_t* y) const;

  // ---- Inline images (inline_images.cpp) ----
  // The first image of the field (the list is in text order), or null.
  InlineImage* GetInlineImages() const override { return images_; }
  // Layout tracks images unless the HTML reader runs (it lays out once at
  // its end).
  bool TracksImages() const { return images_ != nullptr && !image_layout_paused_; }
  // A new image for the space cell at position with a copy of src (the
  // rest zero, spaces 8); null without memory. Added by AppendImage.
  InlineImage* NewImage(const char* src, int32_t position);
  void AppendImage(InlineImage* image);
  // Frees the record and its texts; its clips stay.
  void FreeImage(InlineImage* image);
  // Places the image's clip inside the field (and loads a file into it).
  void PlaceImage(InlineImage* image);
  // The image's mask clip at the image clip's depth + 10000 (its drawing
  // is made again when it is there already).
  void CreateImageMask(InlineImage* image);
  void PlaceImageX(InlineImage* image);
  void PlaceImageY(InlineImage* image, int32_t scrolled_height);
  // Before a layout from first_line: the images and margins of the lines
  // above it as the layout left them (from line 0 the margins restart).
  void BeginImageTracking(int32_t first_line);
  // After line line_index was laid out: images whose space it holds
  // start, and the next line gets the margins of the active ones.
  void TrackImageMargins(int32_t line_index);
  // After a layout: the images past the laid-out lines, and every image
  // positioned.
  void LayoutImages();
  // Every image positioned again (scrolling, a new text rectangle); with
  // new_masks their masks are made again.
  void PositionImages(bool new_masks);
  // The image under a layout point, or null.
  InlineImage* ImageAtPoint(int32_t x, int32_t y);
  // A file arrived in a clip of the field: its frame size in pixels.
  void OnImageLoaded(CharacterInstance* clip, int32_t width, int32_t height);
  // The image with the clip (as clip or mask) forgets it; the clip goes.
  void UnbindImageClip(CharacterInstance* clip) override;
  // A clip placed instead of the image's (a load into it) shows it now.
  void BindImageClip(InlineImage* image, CharacterInstance* clip);
  // Images whose space lies in begin..end-1 go with their clips; those
  // after move back.
  void RemoveImagesInRange(int32_t begin, int32_t end);
  // Every image goes, with its clips.
  void RemoveAllImages();
  // n cells were inserted at position: the images from there move on.
  void ShiftImages(int32_t position, int32_t n);
  void ResetImageMargins();
  // The margins (twips) images give a line on either side.
  uint16_t ImageLeftMargin(int32_t line_index) const {
    return HasImageMargin(line_index) ? image_left_margins_[line_index] : 0;
  }
  uint16_t ImageRightMargin(int32_t line_index) const {
    return HasImageMargin(line_index) ? image_right_margins_[line_index] : 0;
  }
  bool HasImageMargin(int32_t line_index) const {
    return line_index >= 0 && line_index < image_margin_count_;
  }

  // ---- Drawing (text_drawing.cpp) ----
  // Draws (device text) or builds the cached box, clip and glyph lists;
  // clip in device pixels or null. 1 when processed, 0 for a zero scale.
  int Draw(RasterContext* context, const IntRect* clip) override;
  // Complex-script lines from the scroll line (host glyphs).
  void DrawComplexLines(int32_t first_line, int32_t y_offset);
  // Releases the cached lists.
  void FreeCachedShapes() override;
  void ParkShapes() override;
  // The engine draws the field's outlines (UseOutlines).
  bool MustDrawInEngine() const override { return (flags & kEditUseOutlines) != 0; }
  // The field's own clip layer of the last drawing, or null.
  ClipFill* clip_layer() const override;
  // Shifts the cached lists by device sub-pixels.
  void TranslateShapes(int16_t dx, int16_t dy) override;

  // ---- Members ----
  uint32_t flags;
  bool plain_text;
  int32_t max_chars;
  char* initial_text;  // owned, or null
  char* variable_name;  // as given by the record, owned, or null
  TextCharFormat default_format;
  ParaFormat default_para;
  uint32_t border_colour;
  uint32_t background_colour;
  IntRect bounds;     // twips
  IntRect text_rect;  // layout units
  int32_t text_origin_x;
  int32_t text_origin_y;
  int32_t text_width;
  int32_t text_height;
  FixedMatrix to_device;
  FixedMatrix from_device;
  FixedMatrix world;
  int32_t x_scale;  // 16.16
  int32_t y_scale;
  int32_t rotation;
  int32_t scroll;
  int32_t hscroll;
  int32_t autosize;  // 0 none, 1 left, 2 center, 3 right
  bool mouse_wheel_enabled;
  bool condense_white;
  bool complex_script;
  int32_t pending_lead_byte;  // -1: none
  uint8_t image_tracking;
  // Copied from the player at construction.
  bool outline_fonts;       // the engine's per-player outline flag (never set here)
  CharacterInstance* instance;  // null for the measuring field
  TextPlayer* player;
  Movie* movie;  // the movie that defines the field
  DeviceTextRenderer* renderer;
  uint32_t layout_start_ms;
  bool inserting_byte_pair;
  // Mouse selection: non-zero while a press-drag selection runs; the last
  // point (layout units), the time of the last press or drag and of the
  // last auto-scroll step (ms, 31 bits).
  int32_t mouse_selecting;
  int32_t last_mouse_x;
  int32_t last_mouse_y;
  uint32_t last_press_ms;
  uint32_t last_autoscroll_ms;
  // The cached shapes, the colour transform and the draw matrix are the
  // display list's view of the field (DisplayTextField).
  IntRect device_rect;  // twips layout: the text rectangle on the device
  IntRect clip_rect;    // twips layout: the visible part in field space
  IntRect last_display_clip;
  bool bounds_changed;
  bool last_word_wrap;
  FixedMatrix rotation_matrix;
  int32_t last_scroll;
  int32_t last_max_scroll;
  int32_t last_hscroll;
  int32_t last_max_hscroll;
  // Drawings served by shifting the lists of the one before.
  uint32_t lists_shifted = 0;

 private:
  // What the cached lists were built under, kept when they move with the
  // field: a drawing under the same linear transform, moved by whole device
  // pixels, builds the same lists shifted (the arithmetic of outlines and
  // boxes is exact under such a shift), so they are shifted instead.
  struct ShapeKey {
    bool rigid = false;
    FixedMatrix world;
    CxForm cxform;
    IntRect display_clip;
    IntRect bounds;
    int32_t factor = 0;
    int32_t scroll = 0;
    int32_t hscroll = 0;
    int32_t selection_begin = 0;
    int32_t selection_end = 0;
  };
  // Draw's work (Draw itself first tries the parked lists).
  int DrawShapes(RasterContext* context, const IntRect* clip);
  void FreeParkedShapes();
  // Gives the lists back to the display list's pools and clears them.
  void FreeShapes(TextFieldShapes* lists);
  // The key of the lists just drawn, or none when they do not move with
  // the field.
  void RecordShapeKey();
  // The parked lists shifted into place, when the key allows it.
  bool TakeParkedShapes();
  // The text rectangle lies wholly on the display: neither the device
  // rectangle nor the clip in field space is cut by the display's edges.
  bool TextRectUncut() const;

  ShapeKey shape_key_;
  // The lists set aside by ParkShapes.
  TextFieldShapes parked_;
  // Cleared while drawing when something drawn does not move with the field.
  bool drawing_rigid_ = false;

  friend class TextLine;  // keeps text_length_ the sum of the line counts

  EditText(EngineContext* context, TextPlayer* player, Movie* movie, CharacterInstance* instance);
  ~EditText();
  void Construct(const TextCharFormat* measuring_format);
  // The renderer bound to this field; false without memory.
  bool MakeRenderer();
  bool ReadRecord();
  // Calls the player's fatal-error operation, when there is a player.
  void Fail(EngineError code);
  // Corrupt data of the movie (the one that defines the field, or the font
  // movie the field takes its font from): that movie hears of it (its load
  // fails; level 0's own ends the player) and the field stays empty.
  void FailCorrupt(Movie* whose);
  CharacterEntry* Character() const;
  // The timeline the variable path is relative to.
  Timeline* RootTimeline() const;
  void FreeLines();
  TextLine* NewLine();
  void FreeLine(TextLine* line);
  bool GrowSharedCells(int32_t needed);
  // Plain-text mode: the lines as consecutive views of the shared array.
  void RepointLines();
  // The variable's value or the initial text into the field.
  void SyncText();
  bool SplitAtLineEnd(int32_t line_index);
  // Keeps the first keep cells on the line; the rest moves to a new line
  // after it. False without memory.
  bool SplitLineAt(int32_t line_index, int32_t keep);
  bool JoinNextLine(int32_t line_index);
  bool HasGlyphFor(uint16_t ch);
  bool UsesGlyphPath() const;
  // The codes as code-page bytes, made UTF-16 by the host (terminated);
  // null without memory or the host's answer.
  uint16_t* CodePageToUnicode(const uint16_t* codes, int32_t count);
  void AfterInsert(int32_t first_line, int32_t last_line);
  void AfterDelete(int32_t line);
  // The player's text-edit hook, after a change of text or selection.
  void NoteEdit();
  // Cells a typed insertion may add: maxChars less the text's length (none
  // below 0); count itself without a limit.
  int32_t TypedRoom(int32_t count) const;
  // The restrict set, built from the string (8 KB) for typed text; null
  // allows everything.
  uint8_t* BuildRestrictSet() const;

  EngineContext* context_;
  Allocator* allocator_;
  TextCell* cells_;  // the shared array of plain-text mode
  int32_t cell_capacity_;
  int32_t text_length_;
  uint32_t text_edits_ = 0;
  int32_t selection_begin_;
  int32_t selection_end_;
  TextLine** lines_;
  int32_t line_count_;
  int32_t line_capacity_;
  TextCharFormat** run_formats_;
  int32_t run_format_count_;
  int32_t run_format_capacity_;
  ParaFormat** para_formats_;
  int32_t para_format_count_;
  int32_t para_format_capacity_;
  StringBuffer restrict_text_;
  bool restrict_set_;
  bool failed_;
  char* variable_path_;  // qualified, owned; null or "" when not bound
  int32_t variable_stamp_;  // -1: none remembered  // the record reader stopped
  // Inline images and the per-line margins they give (twips).
  InlineImage* images_;
  uint16_t* image_left_margins_;
  uint16_t* image_right_margins_;
  int32_t image_margin_count_;
  // The layout that runs: cells and height of the lines laid out so far,
  // the next image to start and the active ones.
  int32_t image_run_length_;
  int32_t image_run_height_;
  InlineImage* next_image_;
  InlineImage* active_images_;
  bool image_layout_paused_;
  // Set while the HTML reader inserts: insertions split lines at their line
  // ends but do not wrap them, and the reader lays out once at its end, so
  // reading costs the text's size rather than its square.
  bool layout_held_;
  // Set while the field removes an image's clips itself.
  bool removing_image_clips_;
  // Sets line_index's margins (growing the arrays); false without memory.
  bool SetImageMargins(int32_t line_index, int32_t left, int32_t right);
  // Removes the image's clips from the field.
  void RemoveImageClips(InlineImage* image);
  // Requests the image's file into its clip.
  void LoadImageFile(InlineImage* image);
};

#endif  // PLAYER_TEXT_EDIT_TEXT_H_
