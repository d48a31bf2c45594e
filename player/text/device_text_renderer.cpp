/*
 * Turns formats and runs of character cells into text measured and drawn by the host, or into
 * strokes for the rasterizer when the mode is not device mode. SelectFormat comes first: it sets
 * the current format, works out the device size from the field's matrix and, in device mode,
 * attaches a host font that the metric, measuring and drawing methods then read through HostFont.
 * A drawing pass runs from BeginHostDraw, which stores the target surface, to EndDraw, which lets
 * go of the fonts, the target and the glyph buffer. Measuring and drawing both pass their cells
 * through a DeviceTextRun to get one host text, and colours go through the field's colour
 * transform just before use.
 */
#include "player/text/device_text_renderer.h"

#include <cstring>

#include "player/display/curve_segment.h"
#include "player/display/cx_form.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_color.h"
#include "player/runtime/allocator.h"
#include "player/runtime/multibyte_text.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/text/device_font_cache.h"
#include "player/text/device_text_run.h"
#include "player/text/text_host.h"
#include "player/text/text_player.h"

namespace {

constexpr uint32_t kCreationExtendedRecords = 0x20000000;

// Null in, null out: callers test the heap once instead of testing the context and then the heap.
Allocator* HeapOf(EngineContext* context) { return context ? context->HeapAllocator() : nullptr; }

// Format sizes can be negative, since EditText stores the size of a font record negated; the
// renderer needs only the magnitude.
int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }

// The device names and the configured font slot each maps to.
struct DeviceName {
  const char* ascii;
  const char* shift_jis;
  // The index handed to TextHost::ConfiguredFontName.
  int slot;
};
const DeviceName kDeviceNames[] = {
    {"_sans", "\x5F\x83\x53\x83\x56\x83\x62\x83\x4E", 0},
    {"_serif", "\x5F\x96\xBE\x92\xA9", 1},
    {"_typewriter", "\x5F\x93\x99\x95\x9D", 2},
};

// A view into the same bytes, not a copy, so it is good only as long as the original text. Both
// first and count are in units of the encoding: first = 3 skips 6 bytes of UTF-16 but 3 bytes of
// code-page text.
EI_Text SubText(const EI_Text& text, uint32_t first, uint32_t count) {
  const size_t unit = text.encoding == kTextUTF16 ? 2 : 1;
  return EI_Text{static_cast<const uint8_t*>(text.text) + first * unit, text.encoding, count};
}

}  // namespace

// ---------------------------------------------------------------------------

DeviceTextRenderer::DeviceTextRenderer(EngineContext* engine_context)
    : TextRenderer(engine_context), current_(HeapOf(engine_context)) {}

// The glyph buffer normally goes at EndDraw already; this covers a renderer destroyed without a
// finished pass.
DeviceTextRenderer::~DeviceTextRenderer() {
  current_.ReleaseDeviceFont();
  FreeGlyphBuffer();
}

// The result is either the caller's own pointer or the host's configured string; nothing is
// allocated, so there is nothing to free.
const char* DeviceTextRenderer::MapDeviceFontName(const char* name) {
  if (!name || !device_name_mapping_) return name;
  TextHost* host = InstalledTextHost();
  for (const DeviceName& d : kDeviceNames) {
    if (StrICmp(name, d.ascii) == 0 || StrICmp(name, d.shift_jis) == 0) {
      const char* configured = host->ConfiguredFontName(player_, d.slot);
      // A configured name that is null or empty counts as not configured, and the device name
      // itself is passed on.
      return configured && *configured ? configured : name;
    }
  }
  return name;
}

// 0 stands for "no host font", whether the format has no handle or the handle has no record.
// Callers test for it before they ask the host about glyphs or metrics.
uintptr_t DeviceTextRenderer::HostFont() const {
  const DeviceFontHandle* handle = current_.device_font;
  return handle && handle->host_font ? handle->host_font->host_font : 0;
}

// Colours are 0xAABBGGRR, so red is the low byte: 0xFF0000FF is opaque red. The channels are
// widened to 16 bits for the transform and masked back to 8 bits each when packed again.
uint32_t DeviceTextRenderer::TransformColour(uint32_t colour) const {
  if (!view_.cxform || !view_.cxform->flags) return colour;
  RasterColor c{static_cast<uint16_t>((colour >> 16) & 0xFF), static_cast<uint16_t>((colour >> 8) & 0xFF),
                static_cast<uint16_t>(colour & 0xFF), static_cast<uint16_t>(colour >> 24)};
  view_.cxform->ApplyToColors(&c, 1);
  return static_cast<uint32_t>(c.alpha & 0xFF) << 24 | (c.blue & 0xFFu) << 16 |
         (c.green & 0xFFu) << 8 | (c.red & 0xFFu);
}

// ---------------------------------------------------------------------------
// Selection and device fonts

void DeviceTextRenderer::SelectFormat(TextCharFormat* format, int swf_version) {
  // Leaves current_ equal to the format and device_size_ set for it. The device size has to be
  // ready before CreateDeviceFont runs, because the font is requested at that size.
  if (!format) return;
  // The copy is skipped only when the same format is already selected and carries a device font. A
  // format without one is copied again, so current_ does not hold on to a font the format no
  // longer has.
  if (!(format_selected_ && current_.Equals(*format) && format->device_font)) {
    current_.CopyFrom(*format);
  }
  format_selected_ = 1;
  const int32_t size = Abs32(format->size);
  if (field_) {
    const FixedMatrix m = FieldMatrix();
    // With no rotation or skew the vertical scale is d alone; otherwise it is the length of the
    // transformed vertical direction, which keeps the text height right at an angle.
    const int32_t scale = (m.b == 0 && m.c == 0) ? m.d : VectorLength(m.b, m.d);
    // 16.16 product, rounded to the nearest pixel. With scale 3276 (a twentieth) and size 240 the
    // product is 786240, just under 12 * 65536; adding 0x7fff before the shift gives 12 where
    // plain truncation would give 11. A mirrored matrix makes the product negative, so the sign is
    // dropped afterwards.
    const int64_t scaled = (int64_t{scale} * size + 0x7fff) >> 16;
    device_size_ = static_cast<int16_t>(scaled < 0 ? -scaled : scaled);
  } else {
    device_size_ = static_cast<int16_t>(size);
  }
  if (mode_ != kModeDevice) return;
  // Both the format and current_ take the new font, so the next selection of an equal format finds
  // it and creates nothing. When no font can be made, both stay without one and the host is not
  // asked to select.
  if (!format->device_font) {
    DeviceFontHandle* made = CreateDeviceFont(format, swf_version);
    if (made) {
      format->SetDeviceFont(made);
      current_.SetDeviceFont(made);
      ReleaseDeviceFontHandle(made);  // the creation reference
    }
  }
  if (current_.device_font) {
    InstalledTextHost()->SelectDeviceFont(player_, current_.device_font->host_font,
                                          device_size_);
  }
}

// Tries the names of a comma-separated list from left to right and stops at the first that yields
// a handle. For "A,B" where the host has only B, the loop runs twice and the format's name becomes
// "B".
DeviceFontHandle* DeviceTextRenderer::CreateDeviceFont(TextCharFormat* format, int swf_version) {
  Allocator* heap = HeapOf(engine_context_);
  const StringBuffer& names = format->NameFor(swf_version);
  if (!heap || !player_ || names.length() == 0) return nullptr;
  TextHost* host = InstalledTextHost();
  // A private copy, because the loop overwrites each comma with a NUL to make the current name a
  // string of its own. It also keeps name valid while SetFontName below replaces the buffer the
  // list came from.
  char* list = names.CopyText();
  if (!list) return nullptr;
  const bool several = std::strchr(list, ',') != nullptr;
  DeviceFontHandle* handle = nullptr;
  for (char* name = list; name && !handle;) {
    char* comma = std::strchr(name, ',');
    if (comma) *comma = 0;
    DeviceFontDescriptor font;
    std::memset(&font, 0, sizeof font);
    font.size = device_size_;
    font.style[0] = (format->style_flags & kStyleBold) ? 1 : 0;
    font.style[1] = (format->style_flags & kStyleItalic) ? 1 : 0;
    // Movies before version 6 ask with language 0, whatever the field's font says.
    font.extra = static_cast<int16_t>(swf_version >= 6 ? view_.font_language : 0);
    DeviceFontRecord* record = nullptr;
    if (host->CreateDeviceFont(player_, heap, name, swf_version, &font, &record)) {
      if (record) {
        handle = NewDeviceFontHandle(heap, player_, record);
        if (!handle) {
          // The host made the font but no handle could be allocated for it. The record goes back
          // to the host at once, as nothing else refers to it, and the loop goes on with the next
          // name.
          host->ReleaseDeviceFont(player_, record);
        } else if (several) {
          // The list becomes the one name the host took.
          format->SetFontName(name, swf_version);
        }
      }
    }
    name = comma ? comma + 1 : nullptr;
  }
  StringBuffer::FreeText(names.allocator(), list);
  return handle;
}

void DeviceTextRenderer::UpdateCurrentMetrics(int /*swf_version*/, EditText* field) {
  current_.EnsureMetrics(this, field);
}

// Before any format was selected the current one names no font: that is
// no glyph source, not corrupt data.
CharacterEntry* DeviceTextRenderer::GetGlyphSource(int32_t* code_table_offset) {
  // Written before the selection test, so that the caller reads 0 and not an unset value when
  // there is no source.
  if (code_table_offset) *code_table_offset = 0;
  return format_selected_ ? FindGlyphSource(&current_, code_table_offset) : nullptr;
}

uint16_t* DeviceTextRenderer::MapToGlyphs(const uint8_t* cells, int32_t count) {
  return format_selected_ ? MapFormatGlyphs(&current_, cells, count) : nullptr;
}

// ---------------------------------------------------------------------------
// Drawing passes

void DeviceTextRenderer::BeginHostDraw(PixelSurface* surface, EditText* /*field*/) {
  // The surface is kept until EndDraw in device mode. DrawLine, FillHostRect and DrawHostText use
  // it when they are given no surface of their own.
  target_ = surface;
  if (mode_ == kModeDevice) InstalledTextHost()->BeginDeviceText(player_, surface);
}

// When the base class reports false, nothing here is released and the pass counts as not ended.
// Otherwise the device fonts are dropped from the formats the field owns as well as from current_,
// since SelectFormat stored them in both places; the next pass creates them anew.
bool DeviceTextRenderer::EndDraw() {
  if (!TextRenderer::EndDraw()) return false;
  if (field_) {
    ReleaseFormatFont(view_.default_format);
    // The view holds the address of the field's table pointer and of its count, so a table that
    // grew since the view was set is still walked in full.
    if (view_.run_formats && *view_.run_formats && view_.run_format_count) {
      for (int32_t i = 0; i < *view_.run_format_count; ++i) {
        ReleaseFormatFont((*view_.run_formats)[i]);
      }
    }
  }
  current_.ReleaseDeviceFont();
  if (mode_ == kModeDevice) {
    target_ = nullptr;
    InstalledTextHost()->EndDeviceText(player_);
  } else {
    FreeBuilders();
  }
  FreeGlyphBuffer();
  ResetSelection();
  return true;
}

// Device mode draws straight into the target in device pixels. Otherwise the end points go through
// the field matrix and become a stroke in the box or glyph edge list.
void DeviceTextRenderer::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                                  bool use_box_builder) {
  if (mode_ == kModeDevice) {
    rigid_ = false;
    if (!target_ || !target_->Lock()) return;
    const uint32_t c = TransformColour(colour);
    if (y1 == y2) {
      const int32_t lo = x1 < x2 ? x1 : x2, hi = x1 < x2 ? x2 : x1;
      // The clip's far edges are exclusive, the line's ends inclusive, hence xmax - 1. A line from
      // 90 to 120 in a clip ending at 100 is drawn from 90 to 99. One that lies wholly outside
      // gives a > b and is not drawn.
      const int32_t a = lo > clip_.xmin ? lo : clip_.xmin;
      const int32_t b = hi < clip_.xmax - 1 ? hi : clip_.xmax - 1;
      if (y1 >= clip_.ymin && y1 < clip_.ymax && a <= b) target_->DrawHorizontalLine(a, b, y1, c);
    } else if (x1 == x2) {
      const int32_t lo = y1 < y2 ? y1 : y2, hi = y1 < y2 ? y2 : y1;
      const int32_t a = lo > clip_.ymin ? lo : clip_.ymin;
      const int32_t b = hi < clip_.ymax - 1 ? hi : clip_.ymax - 1;
      if (x1 >= clip_.xmin && x1 < clip_.xmax && a <= b) target_->DrawVerticalLine(a, b, x1, c);
    } else {
      target_->DrawLine(x1, y1, x2, y2, c);
    }
    target_->Unlock();
    return;
  }
  EdgeBuilder* builder = use_box_builder ? BoxBuilder() : GlyphBuilder();
  // A missing builder leaves the fill null as well, so the one test below covers both.
  RasterFill* fill =
      builder ? GetColourFill(colour, use_box_builder ? view_.box_fills : view_.glyph_fills) : nullptr;
  if (!fill) return;
  const FixedMatrix m = FieldMatrix();
  IntPoint p0, p1;
  MatrixTransformPoint(m, IntPoint{x1, y1}, &p0);
  MatrixTransformPoint(m, IntPoint{x2, y2}, &p1);
  StrokeSegment(builder, fill, p0, p1);
}

// Intersects the rectangle with the clip before it touches the surface.
void DeviceTextRenderer::FillHostRect(const IntRect& rect, uint32_t colour) {
  if (!target_) return;
  IntRect r = rect;
  if (r.xmin < clip_.xmin) r.xmin = clip_.xmin;
  if (r.xmax > clip_.xmax) r.xmax = clip_.xmax;
  if (r.ymin < clip_.ymin) r.ymin = clip_.ymin;
  if (r.ymax > clip_.ymax) r.ymax = clip_.ymax;
  // Lock comes last in the condition: an empty intersection returns without locking, so there is
  // no unlock to match.
  if (r.xmin >= r.xmax || r.ymin >= r.ymax || !target_->Lock()) return;
  // The transformed alpha is masked off; the surface gets only the three colour bytes.
  target_->FillRect(r, TransformColour(colour) & 0xFFFFFF);
  target_->Unlock();
}

// Any of the three outputs may be null. Without a host font they are all 0, and the third one
// receives the width of a space.
void DeviceTextRenderer::GetHostFontMetrics(int32_t* ascent, int32_t* descent, int32_t* third) {
  DeviceFontMetrics m{0, 0, 0};
  if (HostFont()) {
    InstalledTextHost()->GetDeviceFontMetrics(player_, HostFont(), device_size_, &m);
  }
  if (ascent) *ascent = m.ascent;
  if (descent) *descent = m.descent;
  if (third) *third = m.space_width;
}

// ---------------------------------------------------------------------------
// Measuring

int32_t DeviceTextRenderer::PieceWidth(const EI_Text& piece) {
  // Measures text without line breaks; MeasureHostText does the splitting. The host's own width is
  // used when it is positive, otherwise the glyph advances are added up if the engine draws the
  // glyphs itself.
  if (piece.length == 0) return 0;
  TextHost* host = InstalledTextHost();
  int32_t width = host->GetDeviceTextWidth(player_, &piece);
  if (width > 0) return width;
  EngineContext* context = player_ ? player_->GetEngineContext() : nullptr;
  if (!context || !(context->creation_flags() & kCreateDeviceText) || !HostFont()) return 0;
  // The host cannot measure text: sum the advances of its glyphs.
  const int code_page = player_->PlatformCodePage();
  width = 0;
  for (uint32_t i = 0; i < piece.length; ++i) {
    uint32_t code = HostTextUnit(piece, i);
    // In code-page text a lead byte joins the byte after it: 0x82 then 0xA0 is looked up as
    // 0x82A0. A lead byte at the very end has no partner and is looked up alone.
    if (piece.encoding != kTextUTF16 && IsLeadByte(static_cast<uint8_t>(code), code_page) &&
        i + 1 < piece.length) {
      code = code << 8 | HostTextUnit(piece, ++i);
    }
    DeviceGlyphInfo info{0, 0, 0, 0, 0, 0};
    // A glyph the host does not know adds no width, just as CopyGlyphs does not move the pen for
    // it.
    if (host->GetGlyphInfo(player_, HostFont(), static_cast<uint16_t>(code), &info)) {
      width += info.advance;
    }
  }
  return width;
}

// Sums the pieces between line breaks. A line feed counts as one space and a carriage return as
// nothing, which are the steps CopyGlyphs takes for them, so the measured and the drawn widths
// agree.
int32_t DeviceTextRenderer::MeasureHostText(const uint8_t* cells, int32_t count, int swf_version) {
  if (!cells || count <= 0 || !player_) return 0;
  DeviceTextRun run;
  run.Init(player_, cells, static_cast<uint32_t>(count), swf_version);
  EI_Text text;
  run.GetHostText(&text);
  if (!text.text) return 0;
  int32_t space = 0;
  GetHostFontMetrics(nullptr, nullptr, &space);
  int32_t width = 0;
  uint32_t start = 0;
  // Runs one step past the end so that the last piece is added too. For "ab", line feed, "cd" the
  // pieces start at 0 and 3, and the width is both pieces plus one space.
  for (uint32_t i = 0; i <= text.length; ++i) {
    const uint32_t unit = i < text.length ? HostTextUnit(text, i) : 0;
    if (i < text.length && unit != 10 && unit != 13) continue;
    width += PieceWidth(SubText(text, start, i - start));
    if (unit == 10) width += space;
    start = i + 1;
  }
  return width;
}

// Copies the host's glyph codes and line lengths into arrays from the player's heap, which then
// belong to whoever holds the layout. The indent, the width and the wrap setting are inputs that
// must be set in the layout before the call.
bool DeviceTextRenderer::MeasureHostGlyphs(const uint8_t* cells, int32_t count,
                                           HostGlyphLayout* layout) {
  Allocator* heap = HeapOf(engine_context_);
  if (!cells || count <= 0 || !layout || !player_ || !heap) return false;
  // Cleared first, so a later failure leaves null arrays with counts of 0.
  layout->glyph_codes = nullptr;
  layout->line_lengths = nullptr;
  layout->glyph_count = layout->line_count = 0;
  DeviceTextRun run;
  run.Init(player_, cells, static_cast<uint32_t>(count), swf_version_);
  EI_Text text;
  run.GetHostText(&text);
  if (!text.text) return false;
  DeviceTextMeasure measure{layout->first_line_indent, layout->available_width, layout->wrap,
                            nullptr, 0, nullptr, 0};
  if (!InstalledTextHost()->MeasureDeviceText(player_, &text, &measure)) return false;
  // The counts come from the host and set the sizes of the copies below: a negative count, or a
  // count without its array, is refused.
  if (measure.glyph_count < 0 || measure.line_count < 0 ||
      (measure.glyph_count && !measure.glyph_codes) || (measure.line_count && !measure.line_lengths)) {
    return false;
  }
  const size_t codes_bytes = sizeof(uint32_t) * static_cast<size_t>(measure.glyph_count);
  const size_t lines_bytes = sizeof(uint16_t) * static_cast<size_t>(measure.line_count);
  // At least one byte is requested, so that null means "out of memory" even when the host reports
  // no glyphs or no lines.
  void* codes = AllocatorNewArray(codes_bytes ? codes_bytes : 1, heap, measure.glyph_count);
  void* lines = codes ? AllocatorNewArray(lines_bytes ? lines_bytes : 1, heap, measure.line_count)
                      : nullptr;
  if (!codes || !lines) {
    // Only the first array can exist alone; it is given back so that a failed call leaves nothing
    // allocated.
    if (codes) operator delete(codes);
    return false;
  }
  if (codes_bytes) std::memcpy(codes, measure.glyph_codes, codes_bytes);
  if (lines_bytes) std::memcpy(lines, measure.line_lengths, lines_bytes);
  layout->glyph_codes = static_cast<uint32_t*>(codes);
  layout->glyph_count = measure.glyph_count;
  layout->line_lengths = static_cast<uint16_t*>(lines);
  layout->line_count = measure.line_count;
  return true;
}

// ---------------------------------------------------------------------------
// Device text

void DeviceTextRenderer::DrawHostText(int32_t x, int32_t y, const uint8_t* cells, int32_t count,
                                      uint32_t colour, const FixedMatrix* /*matrix*/, int32_t angle,
                                      PixelSurface* surface, const GlyphBox* box,
                                      bool use_default_colour) {
  // The host draws from a filled record unless the context has creation flag kCreateDeviceText;
  // then CopyGlyphs does the work.
  if (!cells || count <= 0 || !player_) return;
  DeviceTextRun run;
  // The run owns the converted text that the draw record points to, so it has to stay in scope
  // until the host call returns.
  run.Init(player_, cells, static_cast<uint32_t>(count), swf_version_);
  EI_Text text;
  run.GetHostText(&text);
  if (!text.text) return;
  const uint32_t c = TransformColour(colour);
  PixelSurface* target = surface ? surface : target_;
  EngineContext* context = player_->GetEngineContext();
  if (!context || !(context->creation_flags() & kCreateDeviceText)) {
    DeviceTextDrawRecord record{x, y, clip_, static_cast<uint8_t>(c & 0xFF),
                                static_cast<uint8_t>((c >> 8) & 0xFF), static_cast<uint8_t>((c >> 16) & 0xFF),
                                static_cast<uint8_t>(c >> 24), HostFont(), angle, text, target};
    // Without a box the record's box fields keep their initial values.
    if (box) {
      record.box_left = box->left;
      record.box_width = box->width;
      record.box_top = box->top;
      record.box_bottom = box->bottom;
    }
    record.use_default_colour = use_default_colour ? 1 : 0;
    InstalledTextHost()->DrawDeviceText(player_, &record);
    return;
  }
  CopyGlyphs(x, y, text, c, angle, target);
}

// The contents are not carried over, as every glyph overwrites the buffer. The new block is
// allocated before the old one is freed, so on failure the old buffer and its size still match.
bool DeviceTextRenderer::GrowGlyphBuffer(int32_t n) {
  if (n <= glyph_buffer_size_) return true;
  Allocator* heap = HeapOf(engine_context_);
  void* block = heap ? heap->Alloc(static_cast<size_t>(n)) : nullptr;
  if (!block) return false;
  FreeGlyphBuffer();
  glyph_buffer_ = static_cast<uint8_t*>(block);
  glyph_buffer_size_ = n;
  return true;
}

void DeviceTextRenderer::FreeGlyphBuffer() {
  Allocator* heap = HeapOf(engine_context_);
  if (glyph_buffer_ && heap) heap->Free(glyph_buffer_);
  // Pointer and size are reset together; GrowGlyphBuffer trusts the size alone.
  glyph_buffer_ = nullptr;
  glyph_buffer_size_ = 0;
}

// Walks the text with a pen, asks the host for each glyph's size and bitmap, and plots the pixels
// itself, turned by the angle when there is one. Once the surface is locked, every way out has to
// pass an Unlock.
void DeviceTextRenderer::CopyGlyphs(int32_t x, int32_t y, const EI_Text& text, uint32_t colour,
                                    int32_t angle, PixelSurface* surface) {
  if (!surface || !surface->Lock()) return;
  // The drawable area: the clip inside the surface. Every pixel is tested
  // against it, so a glyph across an edge never writes outside.
  IntRect area = clip_;
  if (area.xmin < 0) area.xmin = 0;
  if (area.ymin < 0) area.ymin = 0;
  if (area.xmax > surface->width()) area.xmax = surface->width();
  if (area.ymax > surface->height()) area.ymax = surface->height();
  uint8_t* pixels = surface->pixels();
  // Only surface format 0 is drawn, since the code below writes 16-bit pixels. The surface is
  // already locked here, hence the unlock before returning.
  if (area.xmin >= area.xmax || area.ymin >= area.ymax || surface->format() != 0 || !pixels) {
    surface->Unlock();
    return;
  }
  const uint16_t ink = ColorWordToRgb565(colour);
  int32_t space = 0;
  GetHostFontMetrics(nullptr, nullptr, &space);
  FixedMatrix rotation;
  MatrixFromRotation(angle, &rotation);
  // Exact 1 and 0 for upright text, so that no rounding from the rotation matrix creeps into the
  // pen.
  const int32_t cos16 = angle ? rotation.a : 0x10000;
  const int32_t sin16 = angle ? rotation.b : 0;
  const bool wide = text.encoding == kTextUTF16;
  TextHost* host = InstalledTextHost();
  const int code_page = player_->PlatformCodePage();
  const int32_t row_bytes = surface->bytes_per_row();
  // Pen in 16.16 so that rotated steps keep their fractions.
  int64_t pen_x = int64_t{x} << 16, pen_y = int64_t{y} << 16;
  // Plots one glyph pixel, given as an offset from the pen. Rotated offsets are added to the full
  // 16.16 pen before the shift, so rounding errors do not build up along the line.
  auto put = [&](int32_t gx, int32_t gy, uint16_t pixel) {
    int32_t px, py;
    if (angle) {
      px = static_cast<int32_t>((pen_x + int64_t{gx} * cos16 - int64_t{gy} * sin16) >> 16);
      py = static_cast<int32_t>((pen_y + int64_t{gx} * sin16 + int64_t{gy} * cos16) >> 16);
    } else {
      px = static_cast<int32_t>(pen_x >> 16) + gx;
      py = static_cast<int32_t>(pen_y >> 16) + gy;
    }
    if (px < area.xmin || px >= area.xmax || py < area.ymin || py >= area.ymax) return;
    reinterpret_cast<uint16_t*>(pixels + static_cast<intptr_t>(py) * row_bytes)[px] = pixel;
  };
  const uintptr_t host_font = HostFont();
  for (uint32_t i = 0; i < text.length; ++i) {
    const int32_t px = static_cast<int32_t>(pen_x >> 16);
    // Text running rightwards ends once the pen passes the right edge, text running leftwards once
    // it passes the left edge; later glyphs would only move further out.
    if (cos16 >= 0 ? px >= area.xmax : px < area.xmin) break;
    uint32_t code = HostTextUnit(text, i);
    // -1 marks a character that needs a glyph. The blanks below set a step of 0 or more and
    // thereby skip the lookup.
    int32_t step = -1;
    if (code == 0x20 || code == 0xA0 || (code == 10)) {
      step = space;
    } else if (code == 13) {
      continue;
    } else if (wide && code == 0x3000) {
      step = 2 * space;
    } else if (!wide && i + 1 < text.length &&
               ((code == 0x81 && HostTextUnit(text, i + 1) == 0x40) ||
                (code == 0xA1 && (HostTextUnit(text, i + 1) == 0xA1 || HostTextUnit(text, i + 1) == 0x40)))) {
      step = 2 * space;
      ++i;
    } else if (!wide && IsLeadByte(static_cast<uint8_t>(code), code_page) && i + 1 < text.length) {
      code = code << 8 | HostTextUnit(text, ++i);
    }
    if (step < 0) {
      DeviceGlyphInfo info{0, 0, 0, 0, 0, 0};
      if (!host_font || !host->GetGlyphInfo(player_, host_font, static_cast<uint16_t>(code), &info)) {
        continue;
      }
      step = info.advance;
      // The size limit keeps the buffer size within 32 bits: at most 4096 * 4096 * 2 = 33554432
      // bytes. A glyph that fails this test draws nothing but still moves the pen by its advance.
      if ((info.depth == 1 || info.depth == 16) && info.width > 0 && info.height > 0 &&
          info.width <= 4096 && info.height <= 4096) {
        // One-bit rows are rounded up to whole bytes: a width of 13 takes 2 bytes at depth 1 and
        // 26 bytes at depth 16.
        const int32_t row = info.depth == 1 ? (info.width + 7) / 8 : info.width * 2;
        if (!GrowGlyphBuffer(row * info.height)) break;
        DeviceGlyphBitmap bitmap{glyph_buffer_, glyph_buffer_size_, row, 0};
        // The host may report a wider row than asked for. It is accepted only when all rows still
        // fit in the buffer, because the loops below step by the reported value.
        if (host->GetGlyphBitmap(player_, host_font, static_cast<uint16_t>(code), &bitmap) &&
            bitmap.bytes_per_row >= row && int64_t{bitmap.bytes_per_row} * info.height <= glyph_buffer_size_) {
          for (int32_t gy = 0; gy < info.height; ++gy) {
            const uint8_t* src = glyph_buffer_ + gy * bitmap.bytes_per_row;
            for (int32_t gx = 0; gx < info.width; ++gx) {
              if (info.depth == 1) {
                // The leftmost pixel is the high bit: gx = 10 tests 0x20 in byte 1.
                if (src[gx >> 3] & (0x80 >> (gx & 7))) put(info.origin_x + gx, info.origin_y + gy, ink);
              } else {
                uint16_t pixel;
                std::memcpy(&pixel, src + gx * 2, sizeof pixel);
                // Pixels equal to the host's key colour are holes. The others keep the glyph's own
                // colour, so ink is used for one-bit glyphs only.
                if (pixel != bitmap.transparent_key) put(info.origin_x + gx, info.origin_y + gy, pixel);
              }
            }
          }
        }
      }
    }
    // Moves along the rotated baseline. An advance of 10 in upright text adds 10 * 0x10000 to
    // pen_x and nothing to pen_y.
    pen_x += int64_t{step} * cos16;
    pen_y += int64_t{step} * sin16;
  }
  surface->Unlock();
}

// ---------------------------------------------------------------------------

bool RenderTextLayerHook(TextPlayer* player, TextLayerRecord* record, const IntRect* rect) {
  EngineContext* context = player ? player->GetEngineContext() : nullptr;
  // Without a context no flag is set, so the shape is still drawn.
  const uint32_t flags = context ? context->creation_flags() : 0;
  const uint32_t both = kCreationExtendedRecords | kCreateVectorDeviceFonts;
  // True here means "nothing failed", not "something was drawn"; the same holds for a record
  // without an instance below.
  if ((flags & both) == both || !record) return true;
  if (rect) {
    record->rect = *rect;
    record->has_rect = true;
  }
  return record->instance ? record->instance->DrawShape(record->pair, record->clip) : true;
}
