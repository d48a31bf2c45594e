// The renderer a field holds while it measures: begun for the whole
// procedure (and ended after it), selecting a run format only when the
// format changes, password cells measured as stars.
#ifndef PLAYER_TEXT_LINE_MEASURER_H_
#define PLAYER_TEXT_LINE_MEASURER_H_

#include <cstdint>

#include "player/text/device_text_renderer.h"
#include "player/text/edit_text.h"

// The renderer held for one measuring procedure, with the run format it has
// selected: measuring selects a format only when the run's format changes.
class LineMeasurer {
 public:
  explicit LineMeasurer(EditText* field)
      : field_(field),
        renderer_(field->renderer),
        version_(field->GetSwfVersion()),
        password_((field->flags & kEditPassword) != 0) {
    if (renderer_) renderer_->BeginDraw(nullptr);
  }
  ~LineMeasurer() {
    if (renderer_) renderer_->EndDraw();
  }
  LineMeasurer(const LineMeasurer&) = delete;
  LineMeasurer& operator=(const LineMeasurer&) = delete;

  TextCharFormat* Format(uint8_t index) {
    TextCharFormat* f = field_->GetRunFormat(index);
    return f ? f : &field_->default_format;
  }
  void Select(TextCharFormat* format) {
    if (!renderer_ || format == selected_) return;
    format->Select(renderer_, version_);
    selected_ = format;
    // The outline font found for the copy is kept in the format itself, so
    // the next selection does not look the name up again.
    if (!format->glyph_source && renderer_->mode() != TextRenderer::kModeDevice &&
        format->NameFor(version_).length() > 0) {
      int32_t offset = 0;
      if (CharacterEntry* font = renderer_->GetGlyphSource(&offset)) {
        format->glyph_source = font;
        format->glyph_code_offset = offset;
      }
    }
  }
  // Ascent, descent and line metric cached in the format.
  void Metrics(TextCharFormat* format) {
    if (!renderer_ || (format->style_flags & kStyleMetricsCached)) return;
    Select(format);
    format->EnsureMetrics(renderer_, field_);
  }
  int32_t Width(TextCharFormat* format, const TextCell* cells, int32_t n) {
    if (!renderer_ || n <= 0) return 0;
    Select(format);
    int32_t width = 0;
    if (!password_) {
      renderer_->MeasureText(reinterpret_cast<const uint8_t*>(cells), n, &width);
      return width;
    }
    TextCell stars[kStarChunk];
    for (TextCell& c : stars) c = TextCell{kPasswordChar, 0, 0};
    while (n > 0) {
      const int32_t k = n < kStarChunk ? n : kStarChunk;
      int32_t w = 0;
      renderer_->MeasureText(reinterpret_cast<const uint8_t*>(stars), k, &w);
      width += w;
      n -= k;
    }
    return width;
  }
  bool password() const { return password_; }

 private:
  EditText* field_;
  DeviceTextRenderer* renderer_;
  int version_;
  bool password_;
  TextCharFormat* selected_ = nullptr;

  // Password cells are measured as stars in chunks of this many.
  static constexpr int32_t kStarChunk = 64;
  static constexpr uint16_t kPasswordChar = '*';
};


#endif  // PLAYER_TEXT_LINE_MEASURER_H_
