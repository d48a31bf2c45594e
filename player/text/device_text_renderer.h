// The text renderer every text field owns. In outline mode it leaves the
// work to TextRenderer and the rasterizer; in device mode it measures and
// draws through the host's device-font functions (SI_DeviceFontFunctions),
// either by the host's own draw call or, under creation flag 0x2, by
// copying the host's glyph bitmaps into the player's pixel surface itself.
//
// The port offers no device-font functions and sets the device-name
// mapping flag (0x800000), so there fields always draw outlines and the
// device font names map to the fonts of the font movies it hands over.
//
// Device-mode coordinates are device pixels.
#ifndef PLAYER_TEXT_DEVICE_TEXT_RENDERER_H_
#define PLAYER_TEXT_DEVICE_TEXT_RENDERER_H_

#include <cstdint>

#include "player/display/character_instance.h"
#include "player/runtime/host_records.h"
#include "player/runtime/int_rect.h"
#include "player/text/char_format.h"
#include "player/text/device_font_cache.h"
#include "player/text/device_text_records.h"
#include "player/text/text_renderer.h"

class Allocator;
struct ClipFill;

class DeviceTextRenderer : public TextRenderer, public DeviceFontMapper {
 public:
  explicit DeviceTextRenderer(EngineContext* engine_context);
  ~DeviceTextRenderer() override;

  DeviceFontMapper* GetDeviceFontMapper() override { return this; }
  // "_sans", "_serif", "_typewriter" (any case) and their Shift-JIS names
  // to the configured fonts, with the device-name mapping on and a font
  // configured; any other name unchanged.
  const char* MapDeviceFontName(const char* name) override;
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                bool use_box_builder) override;
  void BeginHostDraw(PixelSurface* surface, EditText* field) override;
  bool EndDraw() override;
  int32_t MeasureHostText(const uint8_t* cells, int32_t count, int swf_version) override;
  void DrawHostText(int32_t x, int32_t y, const uint8_t* cells, int32_t count, uint32_t colour,
                    const FixedMatrix* matrix, int32_t angle, PixelSurface* surface,
                    const GlyphBox* box, bool use_default_colour) override;
  void FillHostRect(const IntRect& rect, uint32_t colour) override;
  void GetHostFontMetrics(int32_t* ascent, int32_t* descent, int32_t* third) override;
  bool MeasureHostGlyphs(const uint8_t* cells, int32_t count, HostGlyphLayout* layout) override;
  void UpdateCurrentMetrics(int swf_version, EditText* field) override;
  CharacterEntry* GetGlyphSource(int32_t* code_table_offset) override;
  uint16_t* MapToGlyphs(const uint8_t* cells, int32_t count) override;
  int32_t GetCurrentSize() override { return current_.size; }
  void SelectFormat(TextCharFormat* format, int swf_version) override;

  // Device pixels. Outside device mode, with a field and unless locked, the
  // clip is not added as edges: the display list keeps no clip fill for
  // text fields.
  void SetClip(const IntRect& rect) { clip_ = rect; }
  void set_clip_locked(bool locked) { clip_locked_ = locked; }
  // What the field uses while it picks its default font's language and
  // name: both stay as they are.
  int32_t ChooseFontLanguage(int32_t language) const { return language; }
  const char* ChooseFontName(const char* name) const { return name; }
  // Releases the device font of a format the renderer is handed.
  static void ReleaseFormatFont(TextCharFormat* format) {
    if (format) format->ReleaseDeviceFont();
  }

  TextCharFormat& current_format() { return current_; }
  const IntRect& clip() const { return clip_; }
  int16_t device_size() const { return device_size_; }
  PixelSurface* target() const { return target_; }

 private:
  uintptr_t HostFont() const;
  // A device font for the format's first name the host can make; null when
  // none.
  DeviceFontHandle* CreateDeviceFont(TextCharFormat* format, int swf_version);
  uint32_t TransformColour(uint32_t colour) const;
  int32_t PieceWidth(const EI_Text& piece);
  // Engine-drawn device text (creation flag 0x2).
  void CopyGlyphs(int32_t x, int32_t y, const EI_Text& text, uint32_t colour, int32_t angle,
                  PixelSurface* surface);
  // The glyph buffer holds at least n bytes; false when memory runs out.
  bool GrowGlyphBuffer(int32_t n);
  void FreeGlyphBuffer();

  TextCharFormat current_;
  PixelSurface* target_ = nullptr;
  IntRect clip_{0, 0x7FFFFFFF, 0, 0x7FFFFFFF};
  int16_t device_size_ = 0;
  bool clip_locked_ = false;
  uint8_t* glyph_buffer_ = nullptr;
  int32_t glyph_buffer_size_ = 0;
};

// What the display list hands the text layer while it renders: the
// instance, its pair and clip, and the rectangle the layer covers.
struct TextLayerRecord {
  CharacterInstance* instance;
  TransformPair pair;
  ClipFill* clip;
  IntRect rect;
  bool has_rect;
};

// Keeps the rectangle (when given) in the record and draws the instance's
// shape; nothing under creation flags 0x20000000 and 0x800000 together.
// False when drawing failed.
bool RenderTextLayerHook(TextPlayer* player, TextLayerRecord* record, const IntRect* rect);

#endif  // PLAYER_TEXT_DEVICE_TEXT_RENDERER_H_
