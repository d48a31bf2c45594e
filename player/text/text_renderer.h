// The drawer and measurer of a text field's glyphs.
//
// Per drawing pass the renderer decides whether the field's text goes to the
// host's device-font functions (mode 1) or is drawn from font outlines
// through the rasterizer (mode 2). Outlines come from the font definitions
// of the field's movie, of the other loaded movies, or of the device font
// movies the host handed over; their tables are read in place
// (font_tables.h) and drawn by the player's shape parser.
//
// Glyph cells are records of kTextCellBytes bytes that start with their
// 16-bit character code (the field's cells, as DeviceTextRun reads them);
// only the code is used here.
//
// The renderer sees its field through a TextFieldView the field fills: its
// movie, version, matrices, colour transform, clip, the cached edge and
// fill lists the drawing goes to, and its run formats. Colours are
// 0xAABBGGRR.
#ifndef PLAYER_TEXT_TEXT_RENDERER_H_
#define PLAYER_TEXT_TEXT_RENDERER_H_

#include <cstddef>
#include <cstdint>

#include "player/display/edge_builder.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/int_rect.h"

class CharFormat;
class CorePlayer;
class TextPlayer;
class DisplayList;
class EditText;
class EngineContext;
class FontTables;
class Movie;
class PixelSurface;
class TextCharFormat;
struct CharacterEntry;
struct CxForm;
struct RasterEdge;
struct RasterFill;

constexpr size_t kTextCellBytes = 4;

// The box a run's glyphs may cover, from the run's origin (the pen at the
// baseline): its left offset and width, its top and bottom.
struct GlyphBox {
  int32_t left = 0;
  int32_t width = 0;
  int32_t top = 0;
  int32_t bottom = 0;
};

// The device font a format without a font name is drawn in.
constexpr const char* kDefaultDeviceFont = "_sans";

// The 16-bit code of cell index of a cell array.
uint16_t TextCellCode(const uint8_t* cells, int32_t index);

// What the renderer needs of the field it draws. Pointers point into the
// field and stay valid while the field is bound.
struct TextFieldView {
  // The movie that defines the field: its fonts come first.
  Movie* movie = nullptr;
  int swf_version = 4;
  // The field draws embedded outlines (DefineEditText flag 0x100, or forced).
  bool uses_outlines = false;
  // The field's language for device fonts (SWF 6 and later).
  int32_t font_language = 0;
  // Field coordinates (twips) to device sub-pixels; null: identity.
  const FixedMatrix* matrix = nullptr;
  // The field's colour transform; null: none.
  const CxForm* cxform = nullptr;
  // Device sub-pixels; glyphs entirely left or right of it are skipped
  // before their outlines are read. Null: no clip.
  const IntRect* clip = nullptr;
  // The display list the edges and fills come from.
  DisplayList* display_list = nullptr;
  // Border and background.
  RasterEdge** box_edges = nullptr;
  RasterFill** box_fills = nullptr;
  // Glyph outlines, highlights and lines.
  RasterEdge** glyph_edges = nullptr;
  RasterFill** glyph_fills = nullptr;
  // The formats whose device fonts are released after drawing: the
  // default one and the field's table of run formats (an array of
  // pointers that may move as it grows, and its count).
  TextCharFormat* default_format = nullptr;
  TextCharFormat** const* run_formats = nullptr;
  const int32_t* run_format_count = nullptr;
};

// Maps the device font names ("_sans", "_serif", "_typewriter") to the
// fonts the host configured.
class DeviceFontMapper {
 public:
  // The configured name, or name itself.
  virtual const char* MapDeviceFontName(const char* name) = 0;

 protected:
  ~DeviceFontMapper() {}
};

struct GlyphOutline;

class TextRenderer {
 public:
  enum Mode : uint8_t { kModeNone = 0, kModeDevice = 1, kModeOutlines = 2 };

  explicit TextRenderer(EngineContext* engine_context);
  virtual ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // ---- Operations each renderer supplies ----
  virtual DeviceFontMapper* GetDeviceFontMapper() = 0;
  virtual void DrawLine(int32_t /*x1*/, int32_t /*y1*/, int32_t /*x2*/, int32_t /*y2*/,
                        uint32_t /*colour*/, bool /*use_box_builder*/) {}
  virtual void BeginHostDraw(PixelSurface* /*surface*/, EditText* /*field*/) {}
  // Ends one drawing level; true when the outermost one ended.
  virtual bool EndDraw();
  virtual int32_t MeasureHostText(const uint8_t* cells, int32_t count, int swf_version) = 0;
  // box may be null; use_default_colour asks the host for its own colour.
  virtual void DrawHostText(int32_t x, int32_t y, const uint8_t* cells, int32_t count,
                            uint32_t colour, const FixedMatrix* matrix, int32_t angle,
                            PixelSurface* surface, const GlyphBox* box,
                            bool use_default_colour) = 0;
  virtual void FillHostRect(const IntRect& rect, uint32_t colour) = 0;
  virtual void GetHostFontMetrics(int32_t* ascent, int32_t* descent, int32_t* third) = 0;
  // Host glyph layout of a run (complex-script lines); false when the host
  // gives none.
  struct HostGlyphLayout {
    int32_t first_line_indent;
    int32_t available_width;
    int32_t wrap;
    // Results, from the engine allocator, the caller's to free.
    uint32_t* glyph_codes;
    int32_t glyph_count;
    uint16_t* line_lengths;
    int32_t line_count;
  };
  virtual bool MeasureHostGlyphs(const uint8_t* cells, int32_t count, HostGlyphLayout* layout) = 0;
  virtual void UpdateCurrentMetrics(int swf_version, EditText* field) = 0;
  // For the current format.
  virtual CharacterEntry* GetGlyphSource(int32_t* code_table_offset) = 0;
  virtual uint16_t* MapToGlyphs(const uint8_t* cells, int32_t count) = 0;
  virtual int32_t GetCurrentSize() = 0;
  // Makes the format the current one (TextCharFormat::Select).
  virtual void SelectFormat(TextCharFormat* format, int swf_version) = 0;

  // ---- Binding ----
  // Takes the device-name mapping from the player's creation flags.
  void SetPlayer(TextPlayer* player);
  // The field, its version and its player (the movie's); null unbinds.
  void SetField(EditText* field, const TextFieldView& view);
  EditText* field() const { return field_; }
  const TextFieldView& view() const { return view_; }

  // ---- Drawing passes ----
  void BeginDraw(PixelSurface* surface);
  void ResetSelection();
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  void DrawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t line_colour,
               uint32_t fill_colour, bool draw_border, bool fill_background);
  // The box and the colour flag go to the host's device text; outlines are
  // drawn in the colour given.
  void DrawGlyphRun(int32_t x, int32_t y, PixelSurface* surface, const uint8_t* cells,
                    int32_t count, uint32_t colour, const FixedMatrix* extra, int32_t angle,
                    const GlyphBox* box = nullptr, bool use_default_colour = false);
  // The solid fill of a text colour in the list: reused when one of that
  // colour is there, else made (translucent colours premultiplied) and
  // pushed in front; null when no fill can be had.
  RasterFill* GetColourFill(uint32_t colour, RasterFill** list);

  // ---- Fonts, glyphs and metrics ----
  CharacterEntry* FindGlyphSource(CharFormat* format, int32_t* code_table_offset);
  // New array of count glyph indices (kNoGlyph where missing), freed with
  // operator delete; null for no cells, no font or no memory.
  uint16_t* MapFormatGlyphs(CharFormat* format, const uint8_t* cells, int32_t count);
  uint16_t LookupGlyph(CharFormat* format, uint16_t code);
  // Of the current format.
  void GetMetrics(int32_t* ascent, int32_t* descent, int32_t* line_metric);
  // Advance width (twips) of a run in the current format.
  void MeasureText(const uint8_t* cells, int32_t count, int32_t* width);
  bool SnapToPixels(const CharacterEntry* font) const;

  uint8_t mode() const { return mode_; }
  int32_t depth() const { return depth_; }
  // Whether what was drawn since BeginRigidCheck moves with the field: only
  // outline fills built under the field's matrix, with no strokes, no
  // extra matrices, no host drawing and no glyph left out for a failure.
  // Such lists, moved by whole device pixels, equal a new drawing.
  void BeginRigidCheck() { rigid_ = true; }
  bool rigid() const { return rigid_; }
  bool device_name_mapping() const { return device_name_mapping_; }
  int swf_version() const { return swf_version_; }
  TextPlayer* player() const { return player_; }
  EngineContext* engine_context() const { return engine_context_; }

 protected:
  // The field draws device fonts (not outlines); true without a field.
  bool FieldUsesDeviceFonts() const { return !field_ || !view_.uses_outlines; }
  // Reports corrupt font data (once per run when a run is drawn).
  void ReportCorruptFont(const CharacterEntry* font);
  // The builders over the field's lists, made on first use; null without
  // those lists.
  EdgeBuilder* BoxBuilder();
  EdgeBuilder* GlyphBuilder();
  void FreeBuilders() { box_builder_ready_ = glyph_builder_ready_ = false; }
  // Field coordinates to device sub-pixels.
  FixedMatrix FieldMatrix() const;
  // A straight segment as a one-pixel stroke of the colour.
  void StrokeSegment(EdgeBuilder* builder, RasterFill* fill, const IntPoint& p0,
                     const IntPoint& p1);

  EngineContext* engine_context_;
  EditText* field_ = nullptr;
  TextFieldView view_;
  TextPlayer* player_ = nullptr;
  int16_t swf_version_ = 4;
  uint8_t mode_ = kModeNone;
  int32_t depth_ = 0;
  uint8_t format_selected_ = 0;
  bool device_name_mapping_ = false;
  bool rigid_ = false;

 private:
  bool DrawGlyphOutlines(int32_t x, int32_t y, const uint8_t* cells, int32_t count,
                         uint32_t colour, const FixedMatrix* extra);
  // The glyph's kept edges moved by m's translation, into the glyph list
  // with the fill.
  void AddKeptEdges(const GlyphOutline& glyph, const FixedMatrix& m, RasterFill* fill);
  // Glyph advance in twips at the size, snapped when asked.
  // corrupt is set when the advance table lies outside the font data.
  uint32_t GlyphAdvance(const FontTables* tables, uint16_t glyph, uint32_t size, bool snap,
                        bool* corrupt) const;
  CharacterEntry* LookUpFontByName(const char* name, uint32_t style);
  // The device sans font (as mapped) among the player's device fonts, with
  // their fallbacks; null without device fonts.
  CharacterEntry* DefaultDeviceFont(uint32_t style);
  EdgeBuilder* ReadyBuilder(EdgeBuilder* builder, bool* ready, RasterEdge** list);

  EdgeBuilder box_builder_;
  EdgeBuilder glyph_builder_;
  bool box_builder_ready_ = false;
  bool glyph_builder_ready_ = false;
  bool corrupt_reported_ = false;
};

// One renderer level (BeginDraw to EndDraw) over a scope, ended however
// the scope leaves; nothing without a renderer. Measurements inside share
// its mode and the device fonts it holds.
class RendererLevel {
 public:
  RendererLevel(TextRenderer* renderer, PixelSurface* surface) : renderer_(renderer) {
    if (renderer_) renderer_->BeginDraw(surface);
  }
  ~RendererLevel() {
    if (renderer_) renderer_->EndDraw();
  }
  RendererLevel(const RendererLevel&) = delete;
  RendererLevel& operator=(const RendererLevel&) = delete;

 private:
  TextRenderer* renderer_;
};

#endif  // PLAYER_TEXT_TEXT_RENDERER_H_
